// The Playlist menu's Alt+F, Alt+D, Alt+U, Alt+C and Alt+W come before the menu bar: a menu
// title (translated ones too) whose mnemonic is one of those letters loses its mnemonic.
#include "plmain.h"

#include <QMenu>
#include <QMenuBar>

QString plmain::WithoutTakenMnemonic(const QString& ATitle) {
    static const QString kTaken = QStringLiteral("FDUCW");
    for (int i = 0; i + 1 < ATitle.size(); ++i) {
        if (ATitle[i] != QLatin1Char('&')) continue;
        if (ATitle[i + 1] == QLatin1Char('&')) {
            ++i; // a literal "&"
            continue;
        }
        if (!kTaken.contains(ATitle[i + 1].toUpper())) return ATitle;
        QString out = ATitle;
        out.remove(i, 1);
        return out;
    }
    return ATitle;
}

void TForm1::FreePlaylistMnemonics() {
    for (QMenuBar* bar : findChildren<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (QMenu* m = a->menu()) {
                const QString title = plmain::WithoutTakenMnemonic(m->title());
                if (title != m->title()) m->setTitle(title);
            }
}
