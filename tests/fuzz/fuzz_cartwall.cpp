// Cart-wall files (".cart"): read into a cart panel as the cart-wall commands do, then written
// back. A file without a usable cart set raises the typed error and leaves the panel alone.
// fuzz-cap: none
#include "fuzz_common.h"

#include "HvCartPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static TCartPanel* panel = new TCartPanel;
    const QString fn = fuzz::WriteInput(QStringLiteral("wall.cart"), data, size);
    try {
        HvCartPanel::LoadCartWall(fn, panel);
    } catch (const ECartWallError&) {
        // the caller shows it
    }
    if (panel->Items()->Count() != panel->ColCount() * panel->RowCount()) __builtin_trap();
    HvCartPanel::SaveCartWall(fuzz::TempDir().filePath(QStringLiteral("saved.cart")), panel);
    return 0;
}
