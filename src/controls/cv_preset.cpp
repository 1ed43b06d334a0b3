/*
 * Lists the preset files of a folder and mirrors them in a load menu and a delete menu.
 * UpdateMenus rebuilds both from disk; each preset's entry carries its file path as action data,
 * which the click handlers read back. A delete click rebuilds the menus before it notifies the
 * owner. Apart from that, one program-wide name prompt serves AskPresetName.
 */
#include "cv_preset.h"

#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QAction>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace {

cv_preset::TNamePrompt& NamePrompt() {
    static cv_preset::TNamePrompt prompt;
    return prompt;
}

// The path the entry stands for (empty for the default entry and "(no presets)").
QString EntryFile(const QAction* AEntry) { return AEntry->data().toString(); }

// Old entries go after the current event: a delete entry rebuilds the menus from its own click.
void ClearMenu(QMenu* AMenu) {
    if (!AMenu) return;
    // actions() returns a list of its own, so removing entries from the menu does not disturb the
    // loop.
    for (QAction* a : AMenu->actions()) {
        AMenu->removeAction(a);
        a->deleteLater();
    }
}

} // namespace

TPresetManager::TPresetManager(QString APresetFolder, QMenu* ALoadMenu, QMenu* ADelMenu, QObject* AOwner,
                               TPresetManagerEvent AOnLoadPreset, QString APresetExt)
    : FLoadMenu(ALoadMenu), FDelMenu(ADelMenu), FOwner(AOwner), FOnLoadPreset(std::move(AOnLoadPreset)),
      FPresetFolder(std::move(APresetFolder)), FPresetExt(std::move(APresetExt)) {}

QStringList TPresetManager::GetPresetList(const QString& APresetFolder, const QString& APresetExt) {
    // QDir reads an empty path as the current directory, so an empty folder name has to stop here.
    if (APresetFolder.isEmpty() || APresetExt.isEmpty()) return {};
    const QDir dir(APresetFolder);
    if (!dir.exists()) return {};
    // With the extension "ini", "a.ini" and "A.INI" count, "aini" does not for want of the dot,
    // and a bare ".ini" is dropped by the size test.
    const QString suffix = QLatin1Char('.') + APresetExt;
    QStringList names;
    // QDir's name filters are case-insensitive here; only the exact extension counts, as on the
    // file system that holds the presets.
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (n.endsWith(suffix, Qt::CaseInsensitive) && n.size() > suffix.size()) names << n;
    // Sorted by the name the menus show: "rock.live.ini" compares as "rock.live". The stable sort
    // leaves names that compare equal in directory order.
    QCollator byName;
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(), [&byName](const QString& a, const QString& b) {
        return byName.compare(QFileInfo(a).completeBaseName(), QFileInfo(b).completeBaseName()) < 0;
    });
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names) out << dir.filePath(n);
    return out;
}

QAction* TPresetManager::NewEntry(QMenu* AMenu, const QString& ACaption) {
    // A bare "&" in a file name would become a keyboard mnemonic. Without an owner the menu is the
    // parent and destroys the entry with itself.
    auto* a = new QAction(hv_utils::EscapeAmpersands(ACaption), FOwner ? FOwner : static_cast<QObject*>(AMenu));
    AMenu->addAction(a);
    return a;
}

void TPresetManager::UpdateMenus() {
    // Each menu is emptied even if the other is missing, but filling them needs both.
    ClearMenu(FLoadMenu);
    ClearMenu(FDelMenu);
    if (!FLoadMenu || !FDelMenu) return;
    const QStringList files = GetPresetList(FPresetFolder, FPresetExt);
    for (const QString& f : files) {
        const QString name = QFileInfo(f).completeBaseName();
        QAction* load = NewEntry(FLoadMenu, name);
        load->setData(f);
        // With the action as context object, the connection ends when the action does. The lambda
        // also captures this, so the manager must outlive its entries.
        QObject::connect(load, &QAction::triggered, load, [this, load] { LoadClick(load); });
        QAction* del = NewEntry(FDelMenu, name);
        del->setData(f);
        QObject::connect(del, &QAction::triggered, del, [this, del] { DeleteClick(del); });
    }
    if (files.isEmpty()) {
        for (QMenu* m : {FLoadMenu, FDelMenu}) NewEntry(m, QStringLiteral("(no presets)"))->setEnabled(false);
    }
    if (IncludeDefaultPreset) {
        auto* def = new QAction(DefaultPresetCaption, FOwner ? FOwner : static_cast<QObject*>(FLoadMenu));
        QObject::connect(def, &QAction::triggered, def, [this, def] { LoadClick(def); });
        // Both insertions go in front of the same entry, which gives the order default, separator,
        // presets.
        const QList<QAction*> entries = FLoadMenu->actions();
        QAction* first = entries.isEmpty() ? nullptr : entries.first();
        FLoadMenu->insertAction(first, def);
        FLoadMenu->insertSeparator(first);
    }
}

void TPresetManager::LoadClick(QAction* AEntry) {
    if (FOnLoadPreset) FOnLoadPreset(EntryFile(AEntry));
}

void TPresetManager::DeleteClick(QAction* AEntry) {
    bool allow = true;
    // The handler can veto the deletion by clearing allow.
    if (OnBeforeDeletePreset) OnBeforeDeletePreset(allow);
    if (!allow) return;
    // Taken before UpdateMenus, which removes this very entry; OnDeletePreset still needs the path
    // afterwards.
    const QString file = EntryFile(AEntry);
    if (!QFile::remove(file))
        hv_utils::MyMessageBox(QStringLiteral("Unable to delete preset"), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    UpdateMenus();
    if (OnDeletePreset) OnDeletePreset(file);
}

namespace cv_preset {

void SetNamePrompt(TNamePrompt APrompt) { NamePrompt() = std::move(APrompt); }

bool AskPresetName(const QString& ACaption, const QString& APrompt, QString& AValue) {
    // Without a prompt the answer is false and AValue stays untouched.
    return NamePrompt() && NamePrompt()(ACaption, APrompt, AValue);
}

} // namespace cv_preset
