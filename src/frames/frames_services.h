// What the frames ask of the tool dialogs and windows that the work areas provide: one hook
// per routine. Unset hooks answer as a cancelled dialog would; the folder scan lists the
// folder itself (off the main thread) until a progress window is installed.
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class IPrelistenTrackEnum;
class QObject;
class QWidget;

namespace frames_services {

// The sweepers of an event as the sweepers dialog edits them.
struct TFillersValues {
    QString Source;
    qint32 MaxAmount = 120;
    bool Recurse = true;
    bool AllowMax = false;
};

// The special items that have a dialog of their own.
enum class TSpecialKind { TTS, TrackList, Stream, Pause, DTMF, Teaser, LineIn, Container };

// What an item dialog starts from and what it gives back when confirmed.
struct TSpecialItemEdit {
    QString Item;
    QString Title;
    bool HideTitle = false;          // network streams: the title controls are hidden
    bool ShowTeaserSettings = false; // teasers: the Settings button is shown
    QStringList UrlHistory;          // network streams: the profile's recent URLs
    bool EventRes = false;           // track lists: "Create event..." closes with the event's command line
    QString NewItem;
    QString NewTitle;
};

// How the schedule wizard is offered: as it is; with "save the generated playlist" ticked and
// locked (the event actions dialog); without its "Generate a playlist" choice (command items).
enum class TWizardMode { Normal, GenOnly, NoGenerate };

struct TFramesServices {
    // Lists every playable file of AFolder and its subfolders behind a modal progress window
    // titled ATitle; false (AFiles untouched) when the scan was cancelled.
    std::function<bool(const QString& AFolder, const QString& ATitle, QStringList& AFiles)> ScanFolderWithProgress;
    // A one-line input box: the text entered, or ADefault when cancelled.
    std::function<QString(const QString& ACaption, const QString& APrompt, const QString& ADefault)> MyInputBox;
    // A one-line input box: true with AValue changed when confirmed.
    std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue)> MyInputQuery;
    // The pre-listen window for AFN, stepping through AEnum's tracks.
    std::function<void(const QString& AFN, IPrelistenTrackEnum* AEnum)> ShowPrelistenWindow;
    // The special-item editor on AItem (a playlist item string); its modal result, 0 when
    // cancelled (AItem then unchanged).
    std::function<int(QString& AItem)> EditSpecialItem;
    // The entries a drag from a list the frames do not know carries (the library search
    // results, the event log): empty by default.
    std::function<QStringList(QObject* ASource)> DragSourceEntries;
    // The sweepers dialog ("Fillers"): true with AValues replaced on OK.
    std::function<bool(TFillersValues& AValues)> FillersDialog;
    // The command dialog ("Insert command") owned by AOwner: true with the command line
    // (ending ".command") on OK.
    std::function<bool(QWidget* AOwner, QString& AFName)> CommandDialog;
    // The schedule wizard owned by AOwner in AMode: true with the wizard's action line on OK.
    std::function<bool(QWidget* AOwner, TWizardMode AMode, QString& ARes)> ScheduleWizard;
    // The dialog of a special item kind: true with NewItem / NewTitle set on OK.
    std::function<bool(TSpecialKind AKind, TSpecialItemEdit& AEdit)> SpecialItemDialog;
    // The time-announcement dialog owned by AOwner: true with the "saytime=" item on OK.
    std::function<bool(QWidget* AOwner, QString& AItem)> SayTimeDialog;
    // "Select program" owned by AOwner: true with the program, document or address on OK.
    std::function<bool(QWidget* AOwner, QString& AProgram)> SelectProgramDialog;
};

// The process-wide hooks; main thread.
TFramesServices& Services();
// Every hook back to its default.
void ResetServices();

// The folder scan's default: the playable files of AFolder and its subfolders, listed on a
// worker thread while the caller's events go on; what could be read of a folder is kept.
QStringList ScanFolder(const QString& AFolder);
// Folder scan order: by folder path ignoring case, then by file name, numbers by value
// ("track2" before "track10").
void SortScannedFiles(QStringList& AFiles);

} // namespace frames_services
