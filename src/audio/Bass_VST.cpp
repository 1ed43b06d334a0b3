#include "Bass_VST.h"

namespace Bass_VST {

namespace {

TAddOnLoader& loader() {
    static TAddOnLoader l;
    return l;
}

std::unique_ptr<TVSTAddOn>& loaded() {
    static std::unique_ptr<TVSTAddOn> a;
    return a;
}

} // namespace

void SetAddOnLoader(TAddOnLoader l) { loader() = std::move(l); }

bool LoadBassVST() {
    if (loaded()) return true; // loading again binds the same calls: running plug-ins stay
    if (!loader()) return false; // the platform has no VST bridge
    loaded() = loader()();
    return loaded() != nullptr;
}

void UnloadBassVST() { loaded().reset(); }

bool IsBassVSTLoaded() { return loaded() != nullptr; }

TVSTAddOn* AddOn() { return loaded().get(); }

} // namespace Bass_VST
