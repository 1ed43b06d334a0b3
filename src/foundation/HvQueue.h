// Fixed-capacity ring buffer: fills up to its capacity, then each Add replaces the oldest
// element. No lock of its own; its users serialise access.
#pragma once
#include <QString>
#include <stdexcept>
#include <vector>

template <typename T>
class THvQueue {
public:
    THvQueue() = default;

    // Capacity. Setting a different value empties the queue; the same value keeps it.
    int Size() const { return FSize; }
    void SetSize(int n) {
        if (n == FSize) return;
        if (n < 0) n = 0;
        FSize = n;
        L.assign(static_cast<size_t>(n), T{});
        FStart = 0;
        FPos = -1;
    }

    void Add(const T& Value) {
        if (FSize == 0) throw std::runtime_error("Queue size is zero.");
        const int oldPos = FPos;
        FPos = (oldPos + 1) % FSize;
        if (FPos < 0 || FPos >= static_cast<int>(L.size()))
            throw std::out_of_range(QString::asprintf("Index out of range (%d/%d)", FPos, static_cast<int>(L.size()))
                                        .toStdString());
        L[static_cast<size_t>(FPos)] = Value;
        if (oldPos >= 0 && FPos == FStart) FStart = (FStart + 1) % FSize;
    }

    int Count() const {
        if (FPos == -1 || FSize == 0) return 0;
        return ((FPos + FSize - FStart) % FSize) + 1;
    }

    // Element at logical index i, 0 = oldest, Count-1 = newest. An index at or above Count is
    // not an error: it gives the slot's older or default element, so a view may walk the whole
    // capacity of a queue not yet full. A negative index, or one without storage, raises
    // "Index out of range (%d %d/%d/%d)" (slot, index, start, storage length).
    const T& Item(int i) const { return L[static_cast<size_t>(Slot(i))]; }
    T& Item(int i) { return L[static_cast<size_t>(Slot(i))]; }

private:
    int Slot(int i) const {
        const int slot = FSize > 0 ? (FStart + i) % FSize : i;
        if (i < 0 || slot < 0 || slot >= static_cast<int>(L.size()))
            throw std::out_of_range(QString::asprintf("Index out of range (%d %d/%d/%d)", slot, i, FStart,
                                                      static_cast<int>(L.size()))
                                        .toStdString());
        return slot;
    }

    std::vector<T> L;
    int FSize = 0;
    int FStart = 0;
    int FPos = -1;
};
