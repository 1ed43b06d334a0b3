/*
 * Carries out a due or manually started event: runs its command lines, opens an overlay player, or
 * inserts its tracks into the current playlist and starts or queues them. StartEventItems applies
 * the refusal rules, expands the event's text and executes commands; what remains to be played
 * goes to InsertEventItems. Commands may reload the schedule, so between steps an event is held by
 * its Id rather than by pointer. The replaceable services, last event name and event counter live
 * in one shared unit state. InstallEventStart must have set the StartEvent hook before starts
 * reach this code.
 */
#include "cv_scheduler_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_overlay.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_views.h"
#include "cv_songrequest.h"
#include "cv_utils_commands.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_checked.h"
#include "hv_utils_items.h"
#include "service_hooks.h"

namespace cv_scheduler {

namespace {

// Prefix that lets InsertEventItems accept an event object that is not in the schedule list. It is
// cut off before the rest is used as a file name.
const QString kApiTemp = QStringLiteral("*api_temp*");

// Unit state shared by the functions below. ResetEventStart replaces it as a whole, so installed
// services are dropped and the counter returns to 1000.
struct TStartUnit {
    TEventStartServices Services;
    QString LastEvent;
    // Incremented before use, so the first insertion gets 1001. The tracks of one insertion share
    // the number.
    qint32 EventId = 1000;
};

// A function-local static is built on first use, so there is no dependence on the initialisation
// order of other units.
TStartUnit& SU() {
    static TStartUnit u;
    return u;
}

// An installed service wins over the data module. The result can be null, and callers test it
// before use.
TPlayback* StartPlayback() {
    const auto& f = SU().Services.MainPlayback;
    return f ? f() : dm_player::MainPlayback();
}

TPlaybackControl* Control() {
    const auto& f = SU().Services.Control;
    return f ? f() : dm_player::PlaybackControl();
}

// With neither a service nor a data module nothing is executed: the result carries the parsed code
// with no text and no error. Callers that branch on Code, such as the test for 8, still take the
// same path.
TScheduleCmdRes Exec(const QString& Cmd, qint32 Idx) {
    const auto& f = SU().Services.ExecCmd;
    if (f) return f(Cmd, Idx);
    if (TdmPlayer* dm = dm_player::Module()) return dm->ExecCmd(Cmd, Idx, TCmdOrigin::Scheduler);
    TScheduleCmdRes r;
    r.Code = cv_utils::ParseCommand(Cmd);
    return r;
}

bool MicOn() {
    const auto& f = SU().Services.MicOn;
    if (f) return f();
    IPlayerForm* form = dm_player::GetMainForm();
    return form && form->GetMicButtonState();
}

// An overlay event's player: the installed request, else the program's overlay manager.
// A program without an overlay area (its manager makes no frames) says so.
void OpenOverlay(const TOverlayRequest& R) {
    if (const auto& f = SU().Services.NewPlaybackWnd) {
        f(R);
        return;
    }
    TOverlayManager* m = cv_overlay::OverlayManager();
    IOverlayFrame* frame =
        m ? m->NewPlaybackWnd(R.FileName, R.Caption, R.Volume, R.FadeTime, stSchedule, R.EventIndex) : nullptr;
    if (!frame) {
        cv_utils::ReportPlaybackError(QStringLiteral("%1: no overlay player available").arg(R.Caption));
        return;
    }
    frame->SetDtmfOut(R.DTMFExit);
    frame->SetExpires(R.Expires);
    frame->SetExpireAction(R.ExpireAction);
    frame->SetWaitTimerEnabled(R.WaitTimer);
}

// A track-list reference of an overlay event plays the list's next track (taken); other
// names stay as they are.
QString ResolveOverlayName(const QString& FileName) {
    // An empty result means "keep the name as it is", which is also the outcome when there is no
    // track list. An installed service replaces the track-list test too, so it receives every
    // name.
    if (const auto& f = SU().Services.ResolveTrackList) return f(FileName);
    if (!hv_utils::IsTrackListEntry(FileName)) return QString();
    const auto& tl = dm_services::Services().Library.TrackList;
    TTrackListBase* list = tl ? tl() : nullptr;
    return list ? list->GetNextTrack(FileName, true, false) : QString();
}

bool Playing(TPlayback* P) { return P && P->GetPlaybackState() == psPlay; }

void Log(const QString& Text, TReportType Kind, const QString& FileName = QString()) {
    cv_report::AddReport(Text, Kind, FileName);
}

// Logins in addresses never reach the log.
QString Masked(const QString& S) { return hv_utils::IsURL(S) ? hv_utils::CleanStreamURL(S, true) : S; }

void LogCommand(const QString& Line) {
    // A code 29 line is left out of the log when its song check fails. That affects logging alone;
    // the caller still executes the line.
    if (cv_utils::ParseCommand(Line) == 29 && !cv_songrequest::CheckPlayRequestedSong(Line)) return;
    Log(QStringLiteral("Command \"%1\"").arg(Masked(Line)), rtScheduler);
}

// -1 covers both a missing playlist and a playlist without a current track.
qint32 CurIdx(TPlaylist* pl) { return pl && pl->CurrentTrack() ? pl->IndexOf(pl->CurrentTrack()) : -1; }

// Accepts LF and CRLF endings. Empty parts are kept, so "a" followed by a line break gives two
// entries, which is enough for StartEventItems to treat the event as a list; an empty string gives
// one empty entry.
QStringList SplitLines(const QString& S) {
    QStringList l = S.split(QLatin1Char('\n'));
    for (QString& x : l)
        if (x.endsWith(QLatin1Char('\r'))) x.chop(1);
    return l;
}

// Empty on success, else the reason.
QString WriteUtf8List(const QString& FileName, const QStringList& Lines) {
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    QByteArray data;
    for (const QString& l : Lines) data += l.toUtf8() + "\r\n";
    return hv_utils::WriteFileAtomic(FileName, data);
}

} // namespace

TEventStartServices& StartServices() { return SU().Services; }

// One fixed path, overwritten by each event of several lines. The list has to be loaded before the
// next such event starts. InsertEventItems also compares against this path to leave the temporary
// list out of the "Schedule:" log line.
QString GetTmpEventFileName() { return com_settings::DataFolder() + QStringLiteral("Temp/tmpevent.m3u8"); }

// Decides by the first line alone, before macros are expanded; later lines have no influence on
// the exemption from manual mode.
bool IsManualExemptCommand(const TSchedule& Q) {
    switch (cv_utils::ParseCommand(SplitLines(Q.FileName).value(0))) {
    case 23: case 24: case 25: case 26: case 31:
        return true;
    default:
        return false;
    }
}

QString LastInsertedEventName() { return SU().LastEvent; }
qint32 LastEventId() { return SU().EventId; }

// A true answer from CheckUniqueId means that no event has this Id, so the search is skipped. The
// comparison is case-sensitive, unlike the one in RunEventByName.
int IndexOfEventId(const QString& AId) {
    if (Events().CheckUniqueId(AId)) return -1;
    for (int i = 0; i < Events().Count(); ++i)
        if (Events()[i]->Id == AId) return i;
    return -1;
}

// Index must be valid, as it is used unchecked. Returns 1 when InsertEventItems reached the end of
// its insertion or a command had code 8; refusals, overlays and other commands give 0.
int StartEventItems(int Index, bool Manual) {
    TSchedule* Q = Events().Items(Index);
    const QString id = Q->Id;
    // The event is looked up again by its Id after every command: a "load x.sdl" among its
    // lines frees it.
    auto current = [&id]() -> TSchedule* {
        const int i = IndexOfEventId(id);
        return i < 0 ? nullptr : Events()[i];
    };
    // Looked up afresh for each command, because an earlier one may have moved or removed the
    // event; -1 then tells the executor that there is no event.
    auto currentIndex = [&id] { return IndexOfEventId(id); };
    const QString display = EventDisplayName(*Q);

    if (IsManualMode() && !Manual && !IsManualExemptCommand(*Q)) {
        RefreshScheduleViews();
        Log(QStringLiteral("Event was not started because \"Manual\" option is enabled (%1)").arg(display), rtScheduler);
        // Remembers when manual mode held the event back. The stamp is cleared as soon as a start
        // passes this check, even if one of the later conditions refuses it.
        Q->ManualStart = SchedulerNow();
        return 0;
    }
    Q->ManualStart = 0;

    TPlayback* player = StartPlayback();
    if (!Manual) {
        const TPlayerIni* pini = com_settings::PlayerIni();
        // The legacy setting and a manual start both bypass this refusal. Commands then run on a
        // stopped player, but InsertEventItems tests DoNotRunIfStopped again: it inserts the
        // tracks without starting them and drops an overlay.
        if (!(pini && pini->DoNotActionWhenStoppedLegacy) && Q->DoNotRunIfStopped && !Playing(player)) {
            RefreshScheduleViews();
            Log(QStringLiteral("Event was not started because the \"Do not action when the playlist is stopped\" flag "
                               "is enabled (%1)")
                    .arg(display),
                rtScheduler);
            return 0;
        }
        TPlaylist* pl = player ? player->GetCurrentPlaylistP() : nullptr;
        const bool hasScheduled = pl && pl->CheckHasUnplayedScheduledTracks();
        if (Q->DoNotRunIfHasScheduled && hasScheduled) {
            RefreshScheduleViews();
            Log(QStringLiteral("Event was not started because the \"Do not action when there are scheduled tracks in "
                               "the playlist\" flag is enabled (%1)")
                    .arg(display),
                rtScheduler);
            return 0;
        }
    }

    // Work on a copy of the event's data: commands may free it.
    const QString fileName = Q->FileName;
    const bool imm = Q->Imm;
    QString target = fileName;
    bool cueNext = false;
    bool tempList = false;
    bool allCommands = false;
    QStringList lines = SplitLines(fileName);
    // Several lines are sorted into commands and tracks. Commands stay in the list with a
    // ".command" suffix so that they keep their place between the tracks, except for the two kinds
    // below that run at once.
    if (lines.size() >= 2) {
        QStringList out;
        bool needsPlaylist = false;
        bool onlyCommands = true;
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (!hv_utils::IsURL(line)) line = cv_utils::ExpandFileMacros(line, true, false);
            const qint32 code = cv_utils::ParseCommand(line);
            if (code != 0) {
                if (line.startsWith(QLatin1String("playlist "), Qt::CaseInsensitive)) {
                    // Runs during the scan, before InsertEventItems asks for the current playlist,
                    // so a change made here decides where the tracks go. Index -1 is passed in
                    // place of the event's own.
                    Exec(line, -1);
                    continue;
                }
                // Only the first line of an immediate event qualifies. "next 5 cuenextonend"
                // leaves "5 cuenextonend" after the cut; the text behind the first blank matches,
                // so the line leaves the list and cueNext keeps the inserted tracks from being
                // started directly.
                if (i == 0 && imm && line.startsWith(QLatin1String("next "), Qt::CaseInsensitive)) {
                    const QString rest = line.mid(5);
                    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
                    if (blank >= 0 && rest.mid(blank + 1).compare(QLatin1String("cuenextonend"), Qt::CaseInsensitive) == 0) {
                        if (player && player->GetMainStream() && Playing(player)) Exec(line, -1);
                        cueNext = true;
                        continue;
                    }
                }
                // A file command yields something to play, so the list must go through the
                // playlist even if it holds nothing but commands.
                if (cv_utils::IsFileCommand(line)) needsPlaylist = true;
                out << line + QStringLiteral(".command");
            } else {
                onlyCommands = false;
                out << line;
            }
        }
        target = GetTmpEventFileName();
        if (const QString error = WriteUtf8List(target, out); !error.isEmpty())
            cv_utils::ReportPlaybackError(QStringLiteral("Unable to write the event list %1 (%2)").arg(target, error));
        tempList = true;
        // Command-only lists skip the playlist and run directly below. If the scan consumed every
        // line, the list is empty, the loop does nothing and the result is 0.
        allCommands = onlyCommands && !needsPlaylist;
        lines = out;
    }
    if (!hv_utils::IsURL(target)) target = cv_utils::ExpandFileMacros(target, true, false);

    if (tempList && allCommands) {
        int result = 0;
        for (QString line : std::as_const(lines)) {
            // Removes the 8 characters added during the scan. The loop variable is a copy, so the
            // stored line keeps its suffix.
            line.chop(8); // ".command"
            LogCommand(line);
            const TScheduleCmdRes r = Exec(line, currentIndex());
            RefreshScheduleViews();
            if (!r.ErrMsg.isEmpty()) cv_utils::ReportPlaybackError(r.ErrMsg);
            // Code 8 sets the result but does not end the loop; the remaining commands still run.
            // A single-line event returns at once instead.
            if (r.Code == 8) result = 1;
        }
        return result;
    }

    // The temporary list's path is a file to load and must not be parsed as a command. Code 1 is
    // not executed here either; it becomes a "stop.command" entry further down.
    const qint32 code = tempList ? 0 : cv_utils::ParseCommand(target);
    if (code != 0 && code != 1) {
        LogCommand(target);
        const TScheduleCmdRes r = Exec(target, currentIndex());
        RefreshScheduleViews();
        if (!r.ErrMsg.isEmpty()) cv_utils::ReportPlaybackError(r.ErrMsg);
        if (r.Code == 8) return 1;
        // For these codes StrRes names what to play and replaces the command as the target.
        // Without a result there is nothing to insert and the start ends with 0.
        if ((code == 13 || code == 29 || code == 30) && !r.StrRes.isEmpty())
            target = r.StrRes;
        else
            return 0;
    }
    // Places the line-input entry in the data folder and keeps whatever follows the name: 7
    // characters are cut for "line.in", 8 for "line2.in".
    if (target.startsWith(QLatin1String("line.in"), Qt::CaseInsensitive))
        target = com_settings::DataFolder() + QStringLiteral("line.in") + target.mid(7);
    else if (target.startsWith(QLatin1String("line2.in"), Qt::CaseInsensitive))
        target = com_settings::DataFolder() + QStringLiteral("line2.in") + target.mid(8);
    if (code == 1) target = QStringLiteral("stop.command");
    // The event is fetched again here because a command above may have freed Q. If it is gone,
    // InsertEventItems receives null, logs that and returns 0.
    return InsertEventItems(current(), target, currentIndex(), cueNext);
}

// Expects an event from the schedule list unless the name carries the *api_temp* prefix; a null
// event ends with 0 in both cases. Index is used just for the overlay request.
int InsertEventItems(TSchedule* Q, const QString& AFileName, int Index, bool CueNextOnEnd) {
    QString fileName = AFileName;
    const bool apiTemp = fileName.startsWith(kApiTemp);
    if ((!Q || Events().IndexOf(Q) < 0) && !apiTemp) {
        Log(QStringLiteral("Unable to load generated playlist: Event does not exist"), rtError);
        return 0;
    }
    if (apiTemp) fileName = fileName.mid(kApiTemp.size());
    if (!Q) return 0;

    TPlayback* player = StartPlayback();
    const TProfile* profile = com_settings::CurrentProfile();
    const TPlaybackState state = player ? player->GetPlaybackState() : psNone;
    const bool playing = state == psPlay;
    // The effect depends on the kind of event: an overlay is dropped with a log line, whereas
    // playlist tracks are still inserted and merely not started.
    const bool skip = (profile && profile->DoNotStartEventsWhenMicOn && MicOn()) || (Q->DoNotRunIfStopped && !playing) ||
                      (profile && profile->DonotStartEventsWhenPaused && state == psPause) ||
                      (profile && profile->DoNotStartEventsWhenPlaylistStopped && (state == psNone || state == psEnd));
    // TDateTime counts days, hence the division by the 86400 seconds of a day: a limit of 90 s
    // adds about 0.00104. 0 stands for no limit.
    const TDateTime expires = Q->MaxTimeWaitOn ? SchedulerNow() + Q->MaxTimeWaitSec / 86400.0 : 0;
    const QString namePart = hv_utils::ExtractFileName(fileName);

    if (Q->Above) {
        if (skip) {
            Log(QStringLiteral("Event skipped: ") + namePart, rtScheduler);
            return 0;
        }
        TOverlayRequest r;
        r.FileName = fileName;
        if (const QString t = ResolveOverlayName(fileName); !t.isEmpty()) r.FileName = t;
        if (hv_utils::IsTTSEntry(r.FileName)) {
            // A speech item whose text is a file speaks the file's text, with the title macros
            // ("%artist", "%title", ...) of the track on air filled in.
            QString entry = r.FileName;
            hv_utils::LoadTTSTextFile(entry, com_settings::kPathFromRemote);
            if (entry != r.FileName) {
                const TPlaylistItem* cur = player ? player->GetCurrentTrack() : nullptr;
                // "tts=" and the optional "rate:voice;" stay as the entry had them.
                const qsizetype semi = r.FileName.indexOf(QLatin1Char(';'));
                // The head is measured on the original entry, since the loaded text may contain
                // semicolons of its own. In "tts=2:Anna;x.txt" the semicolon is at 10, so macros
                // are filled in from 11; without one, they start after the 4 characters of "tts=".
                const qsizetype head = semi < 0 ? 4 : semi + 1;
                if (cur) entry = entry.left(head) + cv_utils::FormatTitle(entry.mid(head), cur->T, cv_utils::ftfNoFileNameGuess);
                r.FileName = entry;
            }
        }
        r.Caption = QStringLiteral("Schedule: ") + namePart;
        r.Volume = Q->MuteLev;
        r.FadeTime = profile ? profile->ScheduleFadeTime : 600;
        r.EventIndex = Index;
        if (Q->DTMFExitOn) r.DTMFExit = Q->DTMFExitString;
        r.Expires = expires;
        r.ExpireAction = Q->MaxTimeWaitAction;
        // With action 1, a wait of 30 s and 20000 ms left in the main player, 20000 < 30000
        // replaces the computed expiry with the fixed 1.0. The cast to 64 bits comes before the
        // multiplication so that long waits do not overflow.
        if (Q->MaxTimeWaitAction == 1 && player &&
            player->GetPlaybackEndPos() - player->GetPlaybackPos() < qint64(Q->MaxTimeWaitSec) * 1000)
            r.Expires = 1.0;
        r.WaitTimer = Q->MaxTimeWaitOn;
        OpenOverlay(r);
        return 0;
    }

    const bool isTempList = QFileInfo(fileName) == QFileInfo(GetTmpEventFileName());
    const bool isGenList = com_settings::IsGNTempFileName(fileName);
    if (isGenList) {
        Log(QStringLiteral("Loading generated playlist"), rtScheduler, fileName);
    } else if (!isTempList) {
        const QString task = Q->TaskName.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(Q->TaskName);
        Log(QStringLiteral("Schedule: %1%2").arg(task, Masked(EventFileDisplayName(fileName))), rtScheduler, fileName);
    }

    TPlaylist* pl = player ? player->GetCurrentPlaylistP() : nullptr;
    if (!pl) {
        cv_utils::ReportPlaybackError(QStringLiteral("Schedule: no current playlist for %1").arg(namePart));
        return 0;
    }
    TPlaybackQueue* queue = player->PlaybackQueue();

    // Insertion position.
    qint32 P = CurIdx(pl);
    if (player->LastStartedIndex() != -1 && P == -1) P = player->LastStartedIndex() + 1;
    bool currentRemoved = false;
    bool vtPassed = false;
    if (Q->DelPrev && !Q->ClearMainPlaylist) {
        // Kept because the deletion can shift the player's last started index; a changed value
        // shows below that P must follow it.
        const qint32 lastBefore = player->LastStartedIndex();
        const TScheduleDelRes del = pl->ClearScheduledTracks(stAll);
        SU().LastEvent.clear();
        if (del.PlayingDeleted) {
            // Moves P to the slot the deleted current track leaves behind. With the current track
            // at 5 and two deleted before it, P becomes 3, where its former successor now stands.
            P -= del.DeletedBeforePlaying;
            currentRemoved = true;
        } else if (CurIdx(pl) != -1) {
            P = CurIdx(pl);
        } else if (player->LastStartedIndex() != lastBefore && player->LastStartedIndex() != -1) {
            P = player->LastStartedIndex() + 1;
        }
    }
    if (Q->ClearMainPlaylist) pl->ClearPlaylist(cfAll);
    // Computed after the deletions, because they change the current index. If both values are -1
    // the comparison gives 1, which the P == -1 branch resets so that insertion begins at the top.
    qint32 A = P == CurIdx(pl) ? 1 : 0;
    P = std::min(P, pl->Count());
    if (P == -1) {
        P = 0;
        A = 0;
    }
    if (Q->Enqueue && !Q->DelPrev && !Q->Imm) {
        const bool hasCur = CurIdx(pl) != -1;
        qint32 i = hasCur ? P + 1 : P;
        // Passes scheduled and unplayable entries so that earlier events keep their turn. With the
        // current track at 2 and scheduled ones at 3 and 4, i stops at 5 and A is 0, so insertion
        // is at 5.
        while (i < pl->Count() && (!pl->Items(i)->Playable() || pl->Items(i)->Scheduled)) {
            A = 0;
            ++i;
        }
        // If nothing was passed, P stays on the current track with A = 1: current track 2 gives
        // position 3. In the other cases i is already the final slot.
        if (!(hasCur && i == P + 1 && i < pl->Count())) P = i;
        P = std::clamp(P, 0, pl->Count());
    }
    // Keeps a voice track together with what follows it. If the current track 4 is a voice track,
    // P becomes 5 and, with A = 1, the insertion is at 6.
    if (!Q->Imm && P < pl->Count() && cv_utils::IsVoiceTrack(pl->Items(P)->FN, &pl->Items(P)->T)) {
        ++P;
        vtPassed = true;
        P = std::clamp(P, 0, pl->Count());
    }
    // Comes after the other rules and so overrides them, including the positions found for Enqueue
    // and voice tracks.
    if (Q->AddToPlaylistEnd) P = pl->Count();
    // At the end of the list there is nothing to insert after.
    if (P >= pl->Count()) A = 0;

    // An immediate event interrupts playback; any other one starts by itself just when nothing is
    // playing. A cued event waits for the running track to end.
    bool startNow = (Q->Imm || !playing) && !skip && !CueNextOnEnd;

    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Position = P + A;
    params.Scheduled = !Q->DoNotMarkAsScheduled;
    if (Q->DTMFExitOn) params.DTMFExit = Q->DTMFExitString;
    params.Expires = expires;
    params.ExpireAction = Q->MaxTimeWaitAction;
    params.Shuffle = Q->Shuffle;
    params.EventId = ++SU().EventId;
    params.DurationLimit = Q->IsDurationLimit ? Q->DurationLimit : 0;
    if (Q->TaskNameAsTitle) params.BroadcastTitle = Q->TaskName;

    pl->AddUndo();
    const bool isFolder = !hv_utils::IsURL(fileName) && QFileInfo(fileName).isDir();
    if (!hv_utils::IsURL(fileName) && (hv_utils::IsPlaylistFile(fileName) || isFolder)) {
        params.IsFolder = isFolder;
        // A negative result counts as no tracks. startNow is then withdrawn below, as P would
        // point at a track that does not belong to this event.
        const qint32 n = std::max(pl->InsertTracks(fileName, params), 0);
        QString line = QStringLiteral("Inserted %1 tracks from %2").arg(n).arg(namePart);
        if (queue && queue->ActiveQueue()) line += QStringLiteral(" (queue size: %1)").arg(queue->Count());
        Log(line, rtScheduler, fileName);
        cv_scheduler::MarkGetfileFileUsed(fileName);
        startNow = startNow && n > 0;
        // A generated list serves a single load, so it is deleted after its tracks are in the
        // playlist.
        if (isGenList) QFile::remove(fileName);
    } else {
        pl->AddTrack(fileName, params);
    }

    // P now points at the first inserted track, for example 2 + 1 = 3 after current track 2.
    P = std::min(P + A, pl->Count());
    if (P < pl->Count() && queue) {
        const bool onlyFirst = !queue->ActiveQueue();
        bool queued = false;
        // Tracks that do not start now are queued if the current track was deleted, even with an
        // inactive queue, or if the active queue is not restricted to scheduled tracks.
        if (!startNow) queued = currentRemoved || (queue->ActiveQueue() && !queue->QueuedScheduledOnly());
        if (queued) {
            // Steps back to the track before the insertion, so that the one kept with the voice
            // track plays before the event.
            if (vtPassed && P > 0) --P;
            queue->AddScheduled(pl, P, Q->Enqueue, onlyFirst);
            player->SetLastStartedIndex(P);
        }
    }
    if (startNow && pl->Count() > 0) {
        // The clamp keeps the index valid when P equals the count, which is possible after min(P +
        // A, Count).
        if (TPlaybackControl* c = Control())
            c->DoStartPlayback(std::clamp(P, 0, pl->Count() - 1), profile ? profile->NextTrackFadeOut : 1500);
    }
    SU().LastEvent = Q->TaskName.isEmpty() ? QFileInfo(fileName).completeBaseName() : Q->TaskName;
    SchedulerState().CallStatusCallback();
    RefreshScheduleViews();
    return 1;
}

// The start may reload the schedule, so the event to be skipped next time is found by Id and not
// by Index. The mark is set whatever the start returned.
void RunEventNow(int Index) {
    if (Index < 0 || Index >= Events().Count()) return;
    const QString id = Events()[Index]->Id;
    StartEvent(Index, true);
    if (SchedulerState().SkipNextRun()) {
        const int i = IndexOfEventId(id);
        if (i >= 0) Events()[i]->SkipNextRun = true;
    }
}

// The first match in list order wins, by task name or Id. Unlike RunEventNow, it does not mark the
// event's next run to be skipped.
void RunEventByName(const QString& Name) {
    // An empty name names no event (not the first one without a task name).
    if (Name.trimmed().isEmpty()) return;
    for (int i = 0; i < Events().Count(); ++i) {
        const TSchedule* Q = Events()[i];
        if (Q->TaskName.compare(Name, Qt::CaseInsensitive) == 0 || Q->Id.compare(Name, Qt::CaseInsensitive) == 0) {
            StartEvent(i, true);
            return;
        }
    }
}

void InstallEventStart() {
    Hooks().StartEvent = [](int Index, bool Manual) { return StartEventItems(Index, Manual); };
    InstallSchedulerCommands();
    InstallScheduleViews();
}

// Clears this unit's state alone; the StartEvent hook and the installed commands and views stay in
// place.
void ResetEventStart() {
    SU() = TStartUnit{};
}

} // namespace cv_scheduler
