/*
 * Carries a window's placement to and from an INI section. RestorePos must run before SavePos,
 * because it sets the flag that permits writing; both do nothing once the form is gone.
 */
#include "HvPosSave.h"

#include "hv_inifile.h"

#include <stdexcept>

THvPosSave::THvPosSave(QObject* AOwner) : QObject(AOwner) {
    auto* form = qobject_cast<QWidget*>(AOwner);
    if (!form || !form->isWindow())
        throw std::invalid_argument("THvPosSave: the owner must be a form (a top-level window)");
    FForm = form;
}

void THvPosSave::RestorePos() {
    if (!FForm) return;
    QWidget* f = FForm;
    const TIniFile ini(IniFileName);
    // The current geometry serves as the default, so a missing key leaves that value as it is.
    const int x = ini.ReadInteger(Key, QStringLiteral("X"), f->x());
    const int y = ini.ReadInteger(Key, QStringLiteral("Y"), f->y());
    const int w = ini.ReadInteger(Key, QStringLiteral("W"), f->width());
    const int h = ini.ReadInteger(Key, QStringLiteral("H"), f->height());
    const int s = ini.ReadInteger(Key, QStringLiteral("S"), 0);
    f->move(x, y);
    if (s == 1) {
        f->setWindowState(f->windowState() | Qt::WindowMaximized);
    } else {
        f->setWindowState(f->windowState() & ~Qt::WindowMaximized);
        // Position and size are applied after the maximised state is cleared, since leaving that
        // state can bring back older geometry.
        f->move(x, y);
        f->resize(w, h);
    }
    CanWrite = true;
}

void THvPosSave::SavePos() {
    if (!FForm || !CanWrite || IniFileName.isEmpty()) return;
    QWidget* f = FForm;
    const bool maximised = f->windowState() & Qt::WindowMaximized;
    TIniFile ini(IniFileName);
    if (ini.ReadError()) return;
    ini.WriteInteger(Key, QStringLiteral("X"), f->x());
    ini.WriteInteger(Key, QStringLiteral("Y"), f->y());
    ini.WriteInteger(Key, QStringLiteral("W"), maximised ? 0 : f->width());
    // The zeros written for a maximised form are never used as a size, because RestorePos skips
    // the resize when S is 1.
    ini.WriteInteger(Key, QStringLiteral("H"), maximised ? 0 : f->height());
    ini.WriteInteger(Key, QStringLiteral("S"), maximised ? 1 : 0);
    (void)ini.UpdateFile(); // a file that cannot be written is ignored; the next save tries again
}
