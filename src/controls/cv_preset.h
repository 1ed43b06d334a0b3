// The preset menus of a dialog: a folder of preset files (one extension) listed as a "Load"
// menu, whose entries hand the chosen file to the dialog, and a "Delete" menu, whose entries
// delete their file. The manager neither reads nor writes preset contents: the dialog does in
// its load handler and its own save command, then asks for UpdateMenus. Entries are listed by
// name ignoring case; each keeps its file's full path (captions show "&" as typed). Also the
// name prompt of the preset dialogs (the program's input box, installed by the tool dialogs).
// Main thread only.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QObject;

// Load and delete notifications: the preset file (empty for the default entry).
using TPresetManagerEvent = std::function<void(const QString& AFileName)>;
// Asked before a delete; AAllow false keeps the file.
using TPresetManagerEventConfirm = std::function<void(bool& AAllow)>;

class TPresetManager {
public:
    // APresetFolder ends with a separator; APresetExt has no dot. The entries are owned by
    // AOwner (by the menus when nullptr).
    TPresetManager(QString APresetFolder, QMenu* ALoadMenu, QMenu* ADelMenu, QObject* AOwner,
                   TPresetManagerEvent AOnLoadPreset, QString APresetExt);
    TPresetManager(const TPresetManager&) = delete;
    TPresetManager& operator=(const TPresetManager&) = delete;

    // Rebuilds both menus from the folder.
    void UpdateMenus();
    // Full paths of the "*.<ext>" files directly in the folder (no subfolders), by name
    // ignoring case; empty when the folder is missing.
    static QStringList GetPresetList(const QString& APresetFolder, const QString& APresetExt);

    const QString& PresetFolder() const { return FPresetFolder; }
    const QString& PresetExt() const { return FPresetExt; }

    TPresetManagerEvent OnDeletePreset;
    TPresetManagerEventConfirm OnBeforeDeletePreset;
    bool IncludeDefaultPreset = false;
    QString DefaultPresetCaption = QStringLiteral("(Default)");

private:
    void LoadClick(QAction* AEntry);
    void DeleteClick(QAction* AEntry);
    QAction* NewEntry(QMenu* AMenu, const QString& ACaption);

    QMenu* FLoadMenu;
    QMenu* FDelMenu;
    QObject* FOwner;
    TPresetManagerEvent FOnLoadPreset;
    QString FPresetFolder;
    QString FPresetExt;
};

namespace cv_preset {

// Asks for a preset name (caption, prompt, value): true with AValue on OK. The program installs
// its input box; without one the question is answered "cancelled".
using TNamePrompt = std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue)>;
void SetNamePrompt(TNamePrompt APrompt);
bool AskPresetName(const QString& ACaption, const QString& APrompt, QString& AValue);

} // namespace cv_preset
