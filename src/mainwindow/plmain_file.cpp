// The File menu on the shown playlist: new, open, save, save as, the nine recent playlists and
// exit; the toolbar's Save and Save as buttons. A command that needs a shown playlist does
// nothing, silently, while a web page or cart wall is shown.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "timer.h"
#include "ui_service.h"

#include <QFileInfo>

namespace {

QString FolderOf(const QString& AFileName) { return QFileInfo(AFileName).absolutePath(); }

// A load into the shown playlist as Open and the recent items do it: the file is read before
// the rows are replaced, so a failed load leaves them.
bool LoadInto(TPlaylistFr* AFrame, const QString& AFileName) {
    if (AFrame->LoadFromPlaylist(AFileName, TPlaylistStateLoadFlags{}, true, false, false)) return true;
    (void)hv_utils::MyMessageBox(QStringLiteral("Failed to load playlist."), QStringLiteral("Error"), ui::MB_ICONERROR);
    return false;
}

} // namespace

void TForm1::SetUpFileCommands() {
    connect(ui->aNew, &QAction::triggered, this, [this] { aNewExecute(); });
    connect(ui->aOpen, &QAction::triggered, this, [this] { aOpenExecute(); });
    connect(ui->aSave, &QAction::triggered, this, [this] { aSaveExecute(); });
    connect(ui->aSaveAs, &QAction::triggered, this, [this] { aSaveAsExecute(); });
    for (QAction* h : {ui->h1, ui->h2, ui->h3, ui->h4, ui->h5, ui->h6, ui->h7, ui->h8, ui->h9})
        connect(h, &QAction::triggered, this, [this, h] { h9Click(h); });
    connect(ui->N20, &QAction::triggered, this, [this] { N20Click(); });
    ui->tbSave->BaseAction = ui->aSave;
    ui->tbSave->UpdateBaseActionValues();
    ui->tbSaveAs->BaseAction = ui->aSaveAs;
    ui->tbSaveAs->UpdateBaseActionValues();
}

TPlaylistFr* TForm1::ShownPlaylistFr() const {
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (!c || c->PageControl() != this || c->GetPlaylistIdx() < 0) return nullptr;
    return dynamic_cast<TPlaylistFr*>(c->GetPlaylistFr());
}

TPlaylistTab* TForm1::ShownPlaylistTab() const {
    TPlaybackControl* c = dm_player::PlaybackControl();
    TProfile* p = Profile();
    if (!c || !p || !ShownPlaylistFr()) return nullptr;
    const qint32 idx = c->GetPlaylistIdx();
    return idx < p->PlaylistTabs()->Count() ? p->PlaylistTabs()->GetItem(idx) : nullptr;
}

void TForm1::RefreshTrackInfo(bool AForce) {
    if (FtmrUpdateTagInfo) FtmrUpdateTagInfo->setEnabled(false);
    if (UpdateTagEdit) UpdateTagEdit(AForce);
}

void TForm1::aNewExecute() {
    TPlaylistFr* frame = ShownPlaylistFr();
    TPlaylistTab* tab = ShownPlaylistTab();
    if (!frame || !tab || !UAC::HasPerm(ucEditPlaylist, true)) return;
    QString question = com_settings::LangStrings[1];
    if (!tab->FileName.isEmpty()) question += QStringLiteral(" (%1)").arg(tab->FileName);
    switch (ui::service().messageBox(question, QStringLiteral("Corvanta"), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION)) {
    case ui::IDYES:
        // A cancelled Save as or a failed write keeps the list.
        if (!SaveCurrentPlaylist()) return;
        break;
    case ui::IDNO:
        break;
    default:
        return;
    }
    frame->Playlist()->ClearPlaylist(cfAll);
    tab->FileName.clear();
    UpdateStatusInfo();
    RefreshTrackInfo(true);
}

void TForm1::aOpenExecute() {
    TPlaylistFr* frame = ShownPlaylistFr();
    TPlaylistTab* tab = ShownPlaylistTab();
    TProfile* p = Profile();
    if (!frame || !tab || !p || !UAC::HasPerm(ucEditPlaylist, true)) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.folder = p->PlaylistSaveDir;
    r.filter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
    r.defaultExt = QStringLiteral("m3u");
    QStringList files;
    if (ui::service().fileDialog(r, files) && !files.isEmpty()) {
        const QString fn = files.first();
        if (LoadInto(frame, fn)) {
            AddRecentPlaylist(fn);
            const TPlayerIni* pi = com_settings::PlayerIni();
            if (pi && pi->OpenPlaylistChangeTabFilename) tab->FileName = fn;
        }
        p->PlaylistSaveDir = FolderOf(fn);
        RefreshTrackInfo(true);
    }
    UpdateStatusInfo();
}

void TForm1::aSaveExecute() { (void)SaveCurrentPlaylist(); }

void TForm1::aSaveAsExecute() { (void)SaveCurrentPlaylistAs(); }

bool TForm1::SaveCurrentPlaylist() {
    TPlaylistFr* frame = ShownPlaylistFr();
    TPlaylistTab* tab = ShownPlaylistTab();
    if (!frame || !tab) return false;
    bool result;
    if (!tab->FileName.isEmpty()) {
        bool ok = false;
        (void)frame->SavePlaylist(tab->FileName, m3u_playlist::spSaveState | m3u_playlist::spUseCommonPath, &ok);
        // The write reports its own error; a failed one is no success for the caller.
        result = ok;
    } else {
        result = SaveCurrentPlaylistAs();
    }
    UpdateStatusInfo();
    return result;
}

bool TForm1::SaveCurrentPlaylistAs() {
    TPlaylistFr* frame = ShownPlaylistFr();
    TPlaylistTab* tab = ShownPlaylistTab();
    TProfile* p = Profile();
    if (!frame || !tab || !p) return false;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Save;
    r.defaultExt = QStringLiteral("m3u8");
    r.filter = QStringLiteral("M3U Playlist (UTF-8)|*.m3u8|M3U Playlist|*.m3u");
    if (!tab->FileName.isEmpty()) {
        r.folder = FolderOf(tab->FileName);
        r.fileName = QFileInfo(tab->FileName).fileName();
    } else {
        r.folder = p->PlaylistSaveDir;
    }
    QStringList files;
    bool result = false;
    if (ui::service().fileDialog(r, files) && !files.isEmpty()) {
        const QString fn = files.first();
        bool ok = false;
        (void)frame->SavePlaylist(fn, m3u_playlist::spSaveState | m3u_playlist::spUseCommonPath, &ok);
        // Only a written file binds the tab (and names the window); a failed write keeps the
        // file it had.
        if (ok) tab->FileName = fn;
        p->PlaylistSaveDir = FolderOf(fn);
        result = ok;
    }
    UpdateStatusInfo();
    return result;
}

void TForm1::AddRecentPlaylist(const QString& AFileName) {
    TProfile* p = Profile();
    if (!p || AFileName.isEmpty()) return;
    QStringList& list = p->PlaylistHistory;
    bool known = false;
    for (const QString& s : list) known = known || s.compare(AFileName, Qt::CaseInsensitive) == 0;
    if (!known) list.insert(0, AFileName);
    while (list.size() > 9) list.removeLast();
    UpdateRecentFilesMenu();
}

void TForm1::h9Click(QAction* AItem) {
    TPlaylistFr* frame = ShownPlaylistFr();
    TPlaylistTab* tab = ShownPlaylistTab();
    const TProfile* p = Profile();
    // The item replaces the shown list, as Open does: it needs the editing right as well.
    if (!AItem || !frame || !tab || !p || !UAC::HasPerm(ucPlayback, true) || !UAC::HasPerm(ucEditPlaylist, true)) return;
    const QString name = AItem->objectName();
    const int n = name.size() == 2 ? name.at(1).digitValue() : -1;
    if (n < 1 || n > p->PlaylistHistory.size()) return;
    // The tab is bound to the file only once it was read: a following Save must not write the
    // shown list over a file that could not be read. A folder gives its tracks but is no file
    // to save to.
    const QString fn = p->PlaylistHistory.at(n - 1);
    if (LoadInto(frame, fn) && !QFileInfo(fn).isDir()) tab->FileName = fn;
    UpdateStatusInfo();
}

void TForm1::N20Click() {
    if (!UAC::HasPerm(ucClose, true)) return;
    dm_player::SetCloseReason(2);
    close();
}
