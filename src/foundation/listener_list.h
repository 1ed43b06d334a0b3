// A notification with any number of listeners. Each listener is added through a handle that
// removes it (only it) when the handle goes, whichever of the list and the handle goes first.
// Listeners are called in the order they were added; one removed during a call is not called.
// Thread: the owner's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TListenerList {
    struct TListeners {
        std::map<std::uint64_t, std::function<void()>> Fns;
        std::uint64_t Next = 0;
    };

public:
    class THandle {
    public:
        THandle() = default;
        THandle(THandle&& AOther) noexcept : FList(std::move(AOther.FList)), FId(AOther.FId) { AOther.FList.reset(); }
        THandle& operator=(THandle&& AOther) noexcept {
            if (this != &AOther) {
                Reset();
                FList = std::move(AOther.FList);
                FId = AOther.FId;
                AOther.FList.reset();
            }
            return *this;
        }
        THandle(const THandle&) = delete;
        THandle& operator=(const THandle&) = delete;
        ~THandle() { Reset(); }
        // Removes the listener now.
        void Reset() {
            if (auto l = FList.lock()) l->Fns.erase(FId);
            FList.reset();
        }
        bool Active() const {
            auto l = FList.lock();
            return l && l->Fns.count(FId) != 0;
        }

    private:
        friend class TListenerList;
        THandle(std::weak_ptr<TListeners> AList, std::uint64_t AId) : FList(std::move(AList)), FId(AId) {}
        std::weak_ptr<TListeners> FList;
        std::uint64_t FId = 0;
    };

    TListenerList() = default;
    TListenerList(const TListenerList&) = delete;
    TListenerList& operator=(const TListenerList&) = delete;

    [[nodiscard]] THandle Add(std::function<void()> AListener) {
        const std::uint64_t id = ++FListeners->Next;
        FListeners->Fns.emplace(id, std::move(AListener));
        return THandle(FListeners, id);
    }

    void operator()() const {
        // Ids first: a listener may add or remove listeners (or itself) while it runs.
        std::vector<std::uint64_t> ids;
        ids.reserve(FListeners->Fns.size());
        for (const auto& [id, fn] : FListeners->Fns) ids.push_back(id);
        const std::shared_ptr<TListeners> keep = FListeners;
        for (std::uint64_t id : ids) {
            auto it = keep->Fns.find(id);
            if (it == keep->Fns.end() || !it->second) continue;
            const std::function<void()> fn = it->second;
            fn();
        }
    }

    std::size_t Count() const { return FListeners->Fns.size(); }

private:
    std::shared_ptr<TListeners> FListeners = std::make_shared<TListeners>();
};
