// Track hand-over: the messages through which other programs of the system insert tracks from a
// temporary list, fetch the rest of the playing playlist and step through the shown playlist
// for the track editor; the reload of files that editor changed; and the playlist frame's
// "Move to", "Copy to" and "Move under playing track" between the playlist tabs. Messages of
// other programs arrive over the message bus (only the numbers the main window's endpoint
// accepts); everything runs on the main thread.
#include "plmain.h"

#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "plmain_heartbeat.h"
#include "plmain_onair.h"
#include "TagEdit.h"
#include "thrd_CuemarkLauncher.h"

#include <QAction>
#include <QMenu>
#include <QSet>

#include <exception>

// ---- Messages ------------------------------------------------------------------------------------

qintptr TForm1::HandOverMessage(quint32 AMsg, quintptr AWParam, qintptr ALParam) {
    using namespace platform::msg;
    switch (AMsg) {
    case WM_INSERT_TEMP_PLAYLIST:
        InsertTempPlaylistMsg(AWParam, ALParam);
        return 0;
    case WM_SAVE_FOR_GENERATOR:
        ExportPlaylistWindowMsg();
        return 0;
    case WM_STEP_TRACK_REQUEST:
        CuemarkStepMsg(qintptr(AWParam), ALParam);
        return 0;
    case WM_TRACK_EDITOR_DONE:
        UpdateTrackFromCuemark();
        return 0;
    default:
        // A number not handled above goes on to the handler kept in FPreviousOperationMessage;
        // with none set the answer is 0, the same as for a handled message.
        return FPreviousOperationMessage ? FPreviousOperationMessage(AMsg, AWParam, ALParam) : 0;
    }
}

// AWParam chooses the temporary file (0 or 1, another value ends the call) and ALParam the place
// in the shown playlist: 2 after its current track, 3 after the first selected row, 4 in place of
// the whole list. With another value, or with no current track or selection, Position stays as
// InitAddParams set it.
void TForm1::InsertTempPlaylistMsg(quintptr AWParam, qintptr ALParam) {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f) return;
    const QString fn = AWParam == 0 ? com_settings::GetGNTempFileName(0)
                       : AWParam == 1 ? com_settings::GetLBTempFileName()
                                      : QString();
    if (fn.isEmpty()) return;
    TPlaylist* list = f->Playlist();
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.UserDir = com_settings::DataFolder();
    const qint32 where = qint32(ALParam);
    if (where == 2) {
        if (TPlaylistItem* cur = list->CurrentTrack()) params.Position = list->IndexOf(cur) + 1;
    } else if (where == 3) {
        const QList<qint32> rows = f->SelectedRows();
        if (!rows.isEmpty()) params.Position = rows.first() + 1;
    } else if (where == 4) {
        // The list is emptied only for a list that can be read: an unreadable file keeps it.
        TPlaylist probe;
        if (probe.InsertTracks(fn, params) < 0) return;
        list->ClearPlaylist(cfAll);
    }
    // The rows selected before stay selected after the insert (the list's reset drops them).
    QList<TPlaylistItem*> selected;
    // Items are remembered instead of row numbers, because the insert shifts the rows below it.
    if (ALParam == 3)
        for (qint32 r : f->SelectedRows()) selected << list->Items(r);
    const qint32 n = list->InsertTracks(fn, params);
    if (ALParam == 3 && params.Position >= 0 && n >= 0) {
        // The last inserted row: with Position 3 and two tracks added they take rows 3 and 4, and
        // 3 + 2 - 1 gives 4. When nothing was added the result is row 2, the one selected first
        // before. A negative count does not get here.
        const qint32 row = params.Position + n - 1;
        if (row >= 0 && row < list->Count()) {
            f->UpdateTree(false);
            for (TPlaylistItem* item : selected)
                if (const qint32 i = list->IndexOf(item); i >= 0) f->SelectIndex(i, false);
            f->SelectIndex(row, true);
        }
    }
}

// Saves from the frame the playback control calls current, which need not be the shown tab. A
// missing control, no frame and a frame of another class all end in the one exception below, which
// is reported here and does not reach the message handler.
void TForm1::ExportPlaylistWindowMsg() {
    try {
        TPlaybackControl* c = dm_player::PlaybackControl();
        auto* f = c ? dynamic_cast<TPlaylistFr*>(c->GetCurPlaylistFr()) : nullptr;
        if (!f) throw std::runtime_error("Playlist frame not found");
        (void)f->SavePlaylist(com_settings::GetPlaylistWindowFileName(), m3u_playlist::spFromPlaying);
    } catch (const std::exception& e) {
        cv_utils::ReportPlaybackError(QStringLiteral("Error loading playlist to Quorrin: ") + QString::fromUtf8(e.what()));
    }
}

void TForm1::CuemarkStepMsg(qintptr AWParam, qintptr ALParam) {
    TPlaylistFr* f = ShownPlaylistFr();
    const QList<qint32> rows = f ? f->SelectedRows() : QList<qint32>();
    TPlaylist* list = f ? f->Playlist() : nullptr;
    // Without a shown playlist the request is still passed on, with row -1 and a count of 0. The
    // launcher gets the names through the callback and returns the row to move to; a negative one
    // leaves the selection as it is.
    const qint32 row = thrd_CuemarkLauncher::AnswerStepRequest(
        AWParam, ALParam, quint32(dm_player::MainWindowBusId()), rows.isEmpty() ? -1 : rows.first(), list ? list->Count() : 0,
        [list](qint32 R) { return list->Items(R)->T.Filename; });
    if (row < 0) return;
    // The old selection goes first, so that the new row is the one the next step request starts
    // from.
    f->ClearSelection();
    f->SelectIndex(row, true);
    f->update();
}

// Visits the lists of all playlist frames, since a changed file may stand in several tabs.
// Matching rows are marked for reloading; the item a player has on air also takes its new marks
// and level at once.
void TForm1::UpdateTrackFromCuemark() {
    const QStringList changed = thrd_CuemarkLauncher::TakeUpdatedFiles();
    QSet<QString> folded;
    // File names are compared without regard to case: "Jingle.MP3" and "jingle.mp3" are the same
    // entry.
    for (const QString& s : changed) folded.insert(s.toCaseFolded());
    TPlayback* mainPlayer = dm_player::MainPlayback();
    try {
        TPlaylistFr::ProcessAllFrames([&](TPlaylistFr* AFrame) {
            TPlaylist* list = AFrame->Playlist();
            if (!list) return;
            TPlayback* player = AFrame->Playback();
            // This also guarantees the main stream that the preamp step below uses without a
            // further test.
            const bool playing = player && player->GetMainStream() && player->GetCurrentPlaylistP() == list;
            for (qint32 i = 0; i < list->Count(); ++i) {
                TPlaylistItem* item = list->Items(i);
                const QString key = item->T.Filename.toCaseFolded();
                if (!folded.contains(key)) continue;
                item->InfoLoaded = false;
                // Compared by item, not by name: a second row with the same file is reloaded but
                // does not touch the running playback.
                if (!playing || list->CurrentTrack() != item) continue;
                TPlaylistEntry e;
                // The tags are read into a fresh entry, so the item keeps its values when bit 2 of
                // the result is missing: 3 goes on, 1 does not.
                if ((TagEdit::ReadTrackInfo(item->T.Filename, e, 1) & 2) == 0) continue;
                if (TPreampValues* pre = player->GetMainStream()->Preamp()) pre->SetByIndex(4, e.Level);
                TPlaylistEntry& t = item->T;
                // Copied field by field; what is not listed here, such as Filename, stays as the
                // item has it.
                t.CueIn = e.CueIn;
                t.CueOut = e.CueOut;
                t.FadeIn = e.FadeIn;
                t.FadeOut = e.FadeOut;
                t.MixPoint = e.MixPoint;
                t.Level = e.Level;
                t.Intro = e.Intro;
                t.Outro = e.Outro;
                t.VoiceIns = e.VoiceIns;
                t.VoiceInsParams = e.VoiceInsParams;
                t.MixStart = e.MixStart;
                // Comes after the copy, when the current track already holds the new marks. The
                // now-playing bar follows the main player alone, hence the test below.
                player->UpdateCurrentTrackMixFade(true);
                if (player == mainPlayer) OnAir()->UpdateNowPlayingBarMarks();
            }
            list->LoadTrackInfo();
        });
    } catch (...) {
        // A failure may come after some items have changed, so the display is refreshed before the
        // exception goes on.
        RefreshTrackInfo(true);
        throw;
    }
    RefreshTrackInfo(true);
}

// ---- Between the playlist tabs -------------------------------------------------------------------

void TForm1::MoveSelectedToTab(qint32 ATarget, bool ACopy) {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f || !UAC::HasPerm(ucEditPlaylist, true)) return;
    const TProfile* p = Profile();
    // The menu entries carry the tab index from the time they were built, so the target is checked
    // again here. The range test must stand before GetItem, which is called with that index.
    if (!p || ATarget == ActivePageIndex() || f->SelectedCount() == 0 || ATarget < 0 ||
        ATarget >= p->PlaylistTabs()->Count() || p->PlaylistTabs()->GetItem(ATarget)->TabType != 0)
        return;
    auto* target = dynamic_cast<TPlaylistFr*>(PageFrame(ATarget));
    if (!target) return;
    TPlaylist* to = target->Playlist();
    TPlaylist* from = f->Playlist();
    const QList<qint32> rows = f->SelectedRows();
    QList<TPlaylistItem*> clones;
    clones.reserve(rows.size());
    // The target list receives clones and the originals stay in the source, so a copy and a move
    // differ only in the deletion afterwards. That deletion works on the selection, which must
    // therefore still be the one read above.
    for (qint32 r : rows) clones << from->Items(r)->Clone();
    to->InsertItems(clones, -1);
    if (!ACopy) f->DeleteSelected();
    if (plmain::TMainHeartbeat* h = Heartbeat()) h->UpdateTimeLabels();
    RefreshTrackInfo(false);
}

// Moves one track, the first selected row, to the place right after the main player's current
// track, whichever tab that list is in.
void TForm1::OnMoveUnderPlayingClick() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f || !UAC::HasPerm(ucEditPlaylist, true) || f->SelectedCount() == 0) return;
    TPlayback* player = dm_player::MainPlayback();
    TPlaylist* playing = player ? player->GetCurrentPlaylistP() : nullptr;
    TPlaylistItem* cur = playing ? playing->CurrentTrack() : nullptr;
    if (!cur) return;
    TPlaylist* shown = f->Playlist();
    TPlaylistItem* s = shown->Items(f->SelectedRows().first());
    if (shown == playing) {
        if (s == cur) return;
        playing->BeginUpdate();
        // The clone goes in first and the original is then removed by item, so shifted rows do not
        // matter. With A B C D, B playing and D selected: A B D' C D, then A B D' C. With A
        // selected: A B A' C D, then B A' C D.
        playing->InsertItem(s->Clone(), playing->IndexOf(cur) + 1);
        playing->Remove(s);
        playing->EndUpdate();
    } else {
        // Two lists are involved here, each with its own update bracket; the clone is in the
        // playing list before the original leaves the shown one.
        playing->BeginUpdate();
        playing->InsertItem(s->Clone(), playing->IndexOf(cur) + 1);
        playing->EndUpdate();
        shown->BeginUpdate();
        shown->Remove(s);
        shown->EndUpdate();
    }
}

void TForm1::RebuildMoveToMenus(TPlaylistFr* AFrame) {
    const TProfile* p = Profile();
    if (!AFrame || !p) return;
    QAction* moveUnder = AFrame->MenuAction(QStringLiteral("Moveunderplayingtrack1"));
    // The menus may be rebuilt many times for one frame. The property marks the action as
    // connected; without it a single click would run the move once per rebuild.
    if (moveUnder && !moveUnder->property("cvHandOver").toBool()) {
        moveUnder->setProperty("cvHandOver", true);
        connect(moveUnder, &QAction::triggered, this, [this] { OnMoveUnderPlayingClick(); });
    }
    const qint32 shown = ActivePageIndex();
    for (const auto& [name, copy] : {std::pair{"Moveto1", false}, std::pair{"Copyto1", true}}) {
        QAction* sub = AFrame->MenuAction(QLatin1String(name));
        QMenu* menu = sub ? sub->menu() : nullptr;
        if (!menu) continue;
        // Clearing also deletes the entries the menu owns, and their connections with them.
        menu->clear();
        for (qint32 i = 0; i < p->PlaylistTabs()->Count(); ++i) {
            const TPlaylistTab* t = p->PlaylistTabs()->GetItem(i);
            // Skipped tabs do not renumber the others: with four playlist tabs and tab 1 shown,
            // the entries carry 0, 2 and 3, the indexes MoveSelectedToTab expects.
            if (t->TabType != 0 || i == shown) continue;
            // A single ampersand in a menu text marks a shortcut letter, so a caption like "R&B"
            // would otherwise lose it.
            QAction* a = menu->addAction(hv_utils::EscapeAmpersands(t->Caption));
            a->setData(i);
            // Before C++20 a lambda may not capture a structured binding, but it can capture this
            // plain copy.
            const bool c = copy;
            connect(a, &QAction::triggered, this, [this, i, c] { MoveSelectedToTab(i, c); });
        }
    }
}
