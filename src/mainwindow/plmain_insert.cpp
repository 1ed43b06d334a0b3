// The Playlist menu's insert commands and toolbar buttons: files, a folder's files, a list file
// as one item or as its tracks, the special items from their dialogs, and the voice-track
// recorder's start. Every command but the recorder's asks the editing right first, then needs
// a shown playlist, then its dialog; the item goes in after the first selected row (appended
// without a selection) as one undo step.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "audio_main.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "frames_services.h"
#include "frm_addURL.h"
#include "frm_addcommand.h"
#include "frm_addlinein.h"
#include "frm_addsaytime.h"
#include "frm_addtracklist.h"
#include "frm_addtts.h"
#include "frm_container.h"
#include "frm_dtmfgen.h"
#include "frm_pause.h"
#include "frm_teaser.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QDir>
#include <QFileInfo>


namespace {

// Shared by the two list-file commands, N47Click and N58Click, so both offer the same files. The
// label stands before the bar and the patterns after it, parted by semicolons.
const QString kPlaylistFilter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");

// A one-file dialog; empty when cancelled.
QString PickFile(const QString& AFilter, const QString& ADefaultExt, const QString& AFolder = QString()) {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = AFilter;
    r.defaultExt = ADefaultExt;
    r.folder = AFolder;
    QStringList files;
    // A cancelled dialog and an accepted one without files give the same empty string, so callers
    // test only isEmpty().
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return QString();
    return files.first();
}

} // namespace

// Has to run once, after the window's ui is built: a second run would connect each action again,
// and one click would then insert twice.
void TForm1::SetUpInsertCommands() {
    const std::pair<QAction*, void (TForm1::*)()> items[] = {
        {ui->N25, &TForm1::N25Click},
        {ui->Addfolder1, &TForm1::ToolButton16Click},
        {ui->AddURL1, &TForm1::AddURL1Click},
        {ui->N65, &TForm1::N65Click},
        {ui->Addcommandbeta1, &TForm1::Addcommandbeta1Click},
        {ui->Insertsilence1, &TForm1::Insertsilence1Click},
        {ui->Addteaser1, &TForm1::Addteaser1Click},
        {ui->AddTimeannouncement1, &TForm1::AddTimeannouncement1Click},
        {ui->Addcomment1, &TForm1::Addcomment1Click},
        {ui->Addcontainer1, &TForm1::Addcontainer1Click},
        {ui->Insertvoicetrack1, &TForm1::Insertvoicetrack1Click},
        {ui->Recordvoicetrack1, &TForm1::Recordvoicetrack1Click},
        {ui->N77, &TForm1::N77Click},
        {ui->N47, &TForm1::N47Click},
        {ui->N58, &TForm1::N58Click},
        {ui->AddTexttoSpeech1, &TForm1::AddTexttoSpeech1Click},
        {ui->AddDTMFGenerator1, &TForm1::AddDTMFGenerator1Click},
    };
    // The handler is copied into the lambda because the table is a local array that is gone when
    // the action fires. Having the window as context object ends the connection with the window.
    for (const auto& [action, handler] : items) connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
    for (auto [button, action] : {std::pair{ui->ToolButton6, ui->N25}, std::pair{ui->ToolButton16, ui->Addfolder1},
                                  std::pair{ui->ToolButton15, ui->N47}, std::pair{ui->addplaylisttracks, ui->N58}}) {
        // The action has to be set before the update call, which gets no action passed and can
        // only work from the button's own BaseAction.
        button->BaseAction = action;
        button->UpdateBaseActionValues();
    }
}

// Null means either that the right is missing or that no playlist is shown. Callers don't tell the
// two apart, they just stop. The right is asked first, so without it the shown page is not even
// looked up.
TPlaylistFr* TForm1::InsertTarget() const {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return nullptr;
    return ShownPlaylistFr();
}

void TForm1::N25Click() {
    TPlaylistFr* f = InsertTarget();
    if (!f) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::OpenMultiple;
    r.defaultExt = QStringLiteral("mp3");
    // The extra filter entry matches the literal name line.in, so the line input can be picked
    // through the same dialog as audio files.
    r.filter = cv_utils::GetAudioFilesFilter() + QStringLiteral("|Line Input (line.in)|line.in");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    // The whole selection goes over in one call. A call per file would look up the selected row
    // anew each time and would not be one insert.
    f->InsertAfterSelected(files, QString());
}

void TForm1::ToolButton16Click() {
    // The frame is only tested here, not kept: AddDirCallback looks up the playlist again once the
    // scan is over.
    if (!InsertTarget()) return;
    QString folder;
    if (!hv_utils::SelectFolder(folder)) return;
    AddDir(folder);
}

void TForm1::AddDir(const QString& ADir) {
    QStringList files;
    // A false result ends the command before anything is inserted, so files found up to then are
    // dropped.
    if (!frames_services::Services().ScanFolderWithProgress(ADir, com_settings::LangStrings[44], files)) return;
    AddDirCallback(files);
}

// Inserts into the playlist shown now and does not ask the editing right again, so that check has
// to come before the scan, as in ToolButton16Click. With no playlist shown, or an empty list,
// nothing happens.
void TForm1::AddDirCallback(const QStringList& AList) {
    // The scan ran behind a modal window: the shown tab may have changed meanwhile.
    if (TPlaylistFr* f = ShownPlaylistFr(); f && !AList.isEmpty()) f->InsertAfterSelected(AList, QString());
}

void TForm1::AddURL1Click() {
    TPlaylistFr* f = InsertTarget();
    TProfile* p = Profile();
    QString item, title;
    // The order of the tests matters: the dialog opens only with both a playlist and a profile,
    // since its history is read from the profile.
    if (!f || !p || !frm_addURL::ShowAddURLDialog(item, title, p->UrlHistory, false, QString(), QString())) return;
    f->InsertAfterSelected(item, title);
    // Reached only after an accepted dialog, so a cancelled address never enters the history. The
    // address is stored, not the title.
    p->UrlHistory = cv_utils::AddToRecentList(item, p->UrlHistory);
}

void TForm1::N65Click() {
    TPlaylistFr* f = InsertTarget();
    QString item, title;
    if (!f || !frm_addlinein::ShowAddLineInDialog(item, title, false, QString(), QString())) return;
    f->InsertAfterSelected(item, title);
}

void TForm1::Addcommandbeta1Click() {
    TPlaylistFr* f = InsertTarget();
    if (!f) return;
    // The dialog lives on the stack, so it is destroyed on return, before its parent window could
    // delete it. FName is read while it still exists.
    TInsCommandFrm dlg(this);
    if (dlg.exec() != QDialog::Accepted) return;
    f->InsertAfterSelected(dlg.FName, QString());
}

void TForm1::Insertsilence1Click() {
    TPlaylistFr* f = InsertTarget();
    QString item, title;
    // The dialog fills both the item string and its title, so the title is passed on here, unlike
    // in the commands that pass an empty one.
    if (!f || !frm_pause::ShowTimedPauseDialog(item, title, QString(), QString())) return;
    f->InsertAfterSelected(item, title);
}

void TForm1::Addteaser1Click() {
    TPlaylistFr* f = InsertTarget();
    const TProfile* p = Profile();
    // The profile is needed as well as the playlist, because EditTeaser is handed its TeaserLast.
    if (!f || !p) return;
    QString teaser;
    if (!frm_teaser::EditTeaser(teaser, p->TeaserLast, 0, this)) return;
    f->InsertAfterSelected(teaser, QString());
}

void TForm1::AddTimeannouncement1Click() {
    TPlaylistFr* f = InsertTarget();
    QString item;
    if (!f || !frm_addsaytime::ShowAddSayTimeDialog(item, this)) return;
    f->InsertAfterSelected(item, QString());
}

void TForm1::Addcomment1Click() {
    TPlaylistFr* f = InsertTarget();
    QString text;
    if (!f || !frames_services::Services().MyInputQuery(QStringLiteral("Comment text"), QString(), text)) return;
    // The suffix is what marks the item as a comment: the text "News at ten" becomes the item
    // "News at ten.comment".
    f->InsertAfterSelected(text + QStringLiteral(".comment"), QString());
}

void TForm1::Addcontainer1Click() {
    TPlaylistFr* f = InsertTarget();
    QString item;
    if (!f || !frm_container::ShowContainerDialog(item, QString())) return;
    f->InsertAfterSelected(item, QString());
}

void TForm1::Insertvoicetrack1Click() {
    TPlaylistFr* f = InsertTarget();
    if (!f) return;
    const QString folder = com_settings::GetVoiceTracksFolder();
    // Creates the folder with its missing parents before the dialog opens there; an existing
    // folder is left as it is. An empty name is skipped, and the dialog then gets no start folder.
    if (!folder.isEmpty()) QDir().mkpath(folder);
    const QString fn =
        PickFile(QStringLiteral("Audio Files|*.wav;*.mp3;*.aac;*.mp4;*.flac;*.ogg"), QStringLiteral("wav"), folder);
    if (!fn.isEmpty()) f->InsertAfterSelected(fn, QString());
}

// Starts a separate program and inserts nothing itself, so it needs neither InsertTarget nor a
// shown playlist.
void TForm1::Recordvoicetrack1Click() {
    // An input captured through method 2 cannot be shared with the recorder.
    if (const TSystemIni* sys = com_settings::SystemIni(); sys && sys->Inputs() && sys->Inputs()->Count() > 0 &&
                                                           sys->Inputs()->Items(0)->Method == 2)
        if (TAudio* a = dm_player::Audio()) a->FreeMic(0);
    ui::ProcessRequest r;
    // The name is joined without a separator, so ProgramDir() has to end with one.
    r.program = com_settings::ProgramDir() + QStringLiteral("cuebooth");
    r.arguments << QString::number(dm_player::MainWindowBusId());
    (void)ui::service().startProcess(r, nullptr);
}

void TForm1::N77Click() {
    TPlaylistFr* f = InsertTarget();
    QString item;
    if (!f || !frm_addtracklist::ShowAddTrackListDialog(item, QString())) return;
    f->InsertAfterSelected(item, QString());
}

void TForm1::N47Click() {
    TPlaylistFr* f = InsertTarget();
    if (!f) return;
    // The list file itself becomes one playlist item; N58Click asks for the same kind of file but
    // adds its tracks.
    const QString fn = PickFile(kPlaylistFilter, QStringLiteral("m3u"));
    if (!fn.isEmpty()) f->InsertAfterSelected(fn, QString());
}

void TForm1::N58Click() {
    TPlaylistFr* f = InsertTarget();
    if (!f) return;
    const QString fn = PickFile(kPlaylistFilter, QStringLiteral("m3u"));
    if (fn.isEmpty()) return;
    TPlaylistAddParams params;
    // The defaults come first, so that the position set below is not overwritten by them.
    audio_playback::InitAddParams(params);
    const QList<qint32> rows = f->SelectedRows();
    // Rows count from 0 and the tracks go below the first selected one: with rows 4 and 7
    // selected, Position is 5. Without a selection the value from InitAddParams stays.
    if (!rows.isEmpty()) params.Position = rows.first() + 1;
    (void)f->Playlist()->InsertTracks(fn, params);
}

void TForm1::AddTexttoSpeech1Click() {
    TPlaylistFr* f = InsertTarget();
    QString item;
    // The test for a playlist stands before the dialog, so nobody types a text that has nowhere to
    // go.
    if (!f || !frm_addtts::ShowAddTTSDialog(item, QString(), this)) return;
    f->InsertAfterSelected(item, QString());
}

void TForm1::AddDTMFGenerator1Click() {
    TPlaylistFr* f = InsertTarget();
    QString item;
    if (!f || !frm_dtmfgen::ShowDTMFGenDialog(item, QString())) return;
    f->InsertAfterSelected(item, QString());
}
