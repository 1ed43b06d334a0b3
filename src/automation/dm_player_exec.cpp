// The command executor: TdmPlayer::ExecCmd carries out one command line by its number and
// hands every line, also one that is no command, to the main window's after-command hook.
#include "dm_player.h"

#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "audio_shaping.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_mainplayer.h"
#include "cv_utils_commands.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_utils_system.h"
#include "service_hooks.h"
#include "thrd_createplaylist.h"
#include "timer.h"
#include "ui_service.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

namespace {

// Turns one text line into an action on the player: the line is stripped of quotes, parsed to a
// command number, checked against the limits for remote callers and dispatched by a switch. Short
// commands act directly on the playback objects, the settings or an optional service hook, while
// longer ones go to the Exec helpers, several of which report through the caller's result. The
// text is stored in FLastCmdText before the dispatch, because the option helper reads it back for
// its original case. The free functions locate the companion programs and hold the bus id those
// programs receive when started.
const QString kRemoteRefused = QStringLiteral("Command not allowed for remote control.");

// Whole decimal number, else the default (blanks around are ignored).
qint32 IntDef(const QString& S, qint32 ADefault) {
    // toInt also clears ok when the value does not fit 32 bits, so an overflowing number yields
    // the default just as plain text does.
    bool ok = false;
    const qint32 v = S.trimmed().toInt(&ok, 10);
    return ok ? v : ADefault;
}

// A command's number argument: a whole decimal number (blanks around ignored), ADefault when
// there is none; nothing for any other text, which the command refuses (Refuse) rather than
// taking it for the default.
std::optional<qint32> NumberArg(const QString& S, qint32 ADefault) {
    // Three outcomes: "" gives ADefault, "250" gives 250, and "abc" or "99999999999" (too big for
    // 32 bits) gives nullopt. A negative number passes, so a caller with a lower limit has to test
    // it itself.
    const QString t = S.trimmed();
    if (t.isEmpty()) return ADefault;
    bool ok = false;
    const qint32 v = t.toInt(&ok, 10);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

// Doubles as a marker: ExecCmd recognises a refused argument by this prefix in ErrMsg and then
// keeps the line from the window's hook. A refusal worded differently would still reach the hook.
const QLatin1StringView kInvalidNumber("Invalid number in command: ");

// The line is not carried out: its argument is not a number.
void Refuse(TScheduleCmdRes& ARes, const QString& ALine) {
    // Both fields are needed, since ExecCmd tests Failed together with the message prefix.
    ARes.ErrMsg = kInvalidNumber + ALine;
    ARes.Failed = true;
}

// Fade used when a play, next or prev command brings no number of its own: the profile's value, or
// 1500 while no profile is loaded.
qint32 NextFadeDefault() {
    const TProfile* p = com_settings::CurrentProfile();
    return p ? p->NextTrackFadeOut : 1500;
}

void LogPlayback(const QString& S) {
    cv_report::AddReport(S, rtPlayback);
}

// A command that needs the main player's current playlist found none.
void LogMissing(const QString& ACmd, const char* AWhat) {
    // Writes to the report and leaves the command's result untouched, so a line that found no
    // player or playlist still goes on to the after-command hook.
    cv_report::AddReport(QStringLiteral("%1: %2").arg(ACmd, QLatin1String(AWhat)), rtError);
}

// Stays 0 until SetMainWindowBusId is called. Started companion programs get it as their -player
// argument, so it has to be set before the first of them is launched.
qint64 g_busId = 0;

// The file name with its extension (the part after the last dot of the name) replaced.
QString ChangeExt(const QString& AFile, const QString& AExt) {
    // Both slash kinds are searched because a path may come in either style. A dot counts only
    // behind the last slash: "my.dir/list" with ".zip" becomes "my.dir/list.zip", while
    // "my.dir/list.txt" loses its ".txt" first. AExt has to bring its own dot.
    const qsizetype slash = std::max(AFile.lastIndexOf(QLatin1Char('/')), AFile.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = AFile.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? AFile.left(dot) : AFile) + AExt;
}

// Starts a sibling program with an argument list; a start failure is ignored.
void StartSibling(const QString& AProgram, const QStringList& AArgs) {
    ui::ProcessRequest r;
    r.program = AProgram;
    r.arguments = AArgs;
    // The program runs in its own folder, not in the player's current one, so relative paths
    // inside it resolve next to its executable.
    r.workingFolder = QFileInfo(AProgram).absolutePath();
    ui::service().startProcess(r, nullptr);
}

} // namespace

namespace dm_player {

void SetMainWindowBusId(qint64 AId) { g_busId = AId; }
qint64 MainWindowBusId() { return g_busId; }

// A path from the system settings wins; without settings, or with an empty entry, the program is
// expected in the player's own folder. Folder and name are joined without a separator, so
// ProgramDir() has to end with one. The other path getters follow the same rule.
QString AdsProgramPath() {
    const TSystemIni* s = com_settings::SystemIni();
    return s && !s->AdsProgramPath.isEmpty() ? s->AdsProgramPath : com_settings::ProgramDir() + QStringLiteral("Spotwell");
}

QString PlaylistGeneratorPath() {
    const TSystemIni* s = com_settings::SystemIni();
    return s && !s->PlaylistGeneratorPath.isEmpty() ? s->PlaylistGeneratorPath
                                                     : com_settings::ProgramDir() + QStringLiteral("Quorrin");
}

QString MusicLibraryPath() {
    const TSystemIni* s = com_settings::SystemIni();
    return s && !s->MusicLibraryPath.isEmpty() ? s->MusicLibraryPath : com_settings::ProgramDir() + QStringLiteral("MusicLibrary");
}

QString ReportViewerPath() {
    const TSystemIni* s = com_settings::SystemIni();
    return s && !s->ReportViewerPath.isEmpty() ? s->ReportViewerPath : com_settings::ProgramDir() + QStringLiteral("ReportGenerator");
}

namespace {
// Shared form of the lookup: the member pointer selects which settings entry is read, and AName is
// the file name used when that entry is empty or no settings exist.
QString SettingOrProgramDir(QString TSystemIni::*ASetting, const char* AName) {
    const TSystemIni* s = com_settings::SystemIni();
    return s && !(s->*ASetting).isEmpty() ? s->*ASetting : com_settings::ProgramDir() + QLatin1String(AName);
}
} // namespace

QString SegueEditorPath() { return SettingOrProgramDir(&TSystemIni::SegueEditorPath, "SegueEditor"); }
QString CuemarkPath() { return SettingOrProgramDir(&TSystemIni::CuemarkPath, "Cuemark"); }
QString ConverterPath() { return SettingOrProgramDir(&TSystemIni::ConverterPath, "Converter"); }

// Maps a program given by name or full path to the place where this installation keeps it. Folder,
// case and a trailing ".exe" are ignored, so a path written for another machine still matches. An
// unknown program gives a null string, which the caller has to test for.
QString SiblingProgramPath(const QString& AProgram) {
    // QFileInfo treats a backslash as a separator only on Windows, so the path is converted first;
    // elsewhere the whole Windows path would count as the file name.
    QString name = QFileInfo(QString(AProgram).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
    if (name.compare(QLatin1String("Spotwell"), Qt::CaseInsensitive) == 0) return AdsProgramPath();
    if (name.compare(QLatin1String("Quorrin"), Qt::CaseInsensitive) == 0) return PlaylistGeneratorPath();
    return QString();
}

// Tells which commands a remote caller may not run unless the settings allow it. ALower must be
// the lowercased, quote-stripped line that ACode was parsed from, as the fixed offsets skip the
// command word. The default lets a command pass, so a new command that reaches the system or
// stores an address needs its own case here.
bool IsRemoteRestricted(qint32 ACode, const QString& ALower) {
    switch (ACode) {
    case 9:  // poweroff
    case 10: // reboot
    case 21: // run
    case 25: // createbackup
    case 26: // download
    case 33: // send
        return true;
    case 7: { // set/clr com...
        // Skips "set " or "clr ", both four characters long. Serial port lines are restricted,
        // while options such as shuffle or repeat_list stay open to remote callers.
        QString rest = ALower.mid(4);
        return rest.startsWith(QLatin1String("com"));
    }
    case 22: { // streamarchive with a file
        // Switching the archive on or off is allowed, and so is the bare word; any other argument
        // names a file to record to and is restricted.
        const QString t = ALower.mid(14).trimmed();
        return !t.isEmpty() && t != QLatin1String("on") && t != QLatin1String("off");
    }
    case 34: { // setdtmfsource with an address: a stored setting would point the detector anywhere
        const QString t = ALower.mid(14);
        return t != QLatin1String("1") && t != QLatin1String("2") && t != QLatin1String("3");
    }
    default:
        return false;
    }
}

} // namespace dm_player

// Runs the line and returns its parsed code, with a text result, an error message or the failed
// flag where the command sets them. Idx is merely passed on to the random playlist and generator
// commands. AOrigin decides on the remote limits and on the path rule for loading a playlist.
TScheduleCmdRes TdmPlayer::ExecCmd(const QString& Cmd, qint32 Idx, TCmdOrigin AOrigin) {
    // The service hooks are optional functions. Each one is tested before it is called, so a
    // command whose hook is not installed does nothing here.
    auto& svc = dm_services::Services();
    QString text = Cmd;
    cv_utils::StripQuotes(text);
    const QString lower = text.toLower();
    // Has to be set before the dispatch: ExecOption takes the show name from it, as its own
    // argument is already lowercased.
    FLastCmdText = text;
    TScheduleCmdRes res;
    res.Code = cv_utils::ParseCommand(text);
    TPlayback* player = dm_player::MainPlayback();
    TPlaybackControl* control = dm_player::PlaybackControl();
    // Null without a main player too, so the cases that need a playlist test this one pointer.
    TPlaylist* playlist = player ? player->GetCurrentPlaylistP() : nullptr;
    TPlayerIni* pini = com_settings::PlayerIni();
    TProfile* profile = com_settings::CurrentProfile();

    // Lines of any other origin skip the check. When no player settings are loaded, the permission
    // counts as not given and the restricted commands stay refused.
    const bool refused = AOrigin == TCmdOrigin::Remote && dm_player::IsRemoteRestricted(res.Code, lower) &&
                         !(pini && pini->RemoteAllowSystemCommands);
    if (refused) {
        res.ErrMsg = kRemoteRefused;
    } else {
        switch (res.Code) {
        case 1: // stop
            if (control && player) control->DoStop(msAlways, -1);
            else LogMissing(text, "no main player");
            break;
        case 2: // next
            ExecNext(lower, res);
            break;
        case 5: { // setvol: carried out by the window's hook; its numbers are checked here
            const QString rest = text.mid(7).trimmed();
            const qsizetype blank = rest.indexOf(QLatin1Char(' '));
            // Splits at the first blank: "setvol 50 2000" checks "50" and "2000", and a bare
            // "setvol" passes through the default. The numbers are only tested here; a bad one
            // refuses the line, which keeps the hook from acting on it.
            if (!NumberArg(blank >= 0 ? rest.left(blank) : rest, 100) || (blank >= 0 && !NumberArg(rest.mid(blank + 1), 0)))
                Refuse(res, text);
            break;
        }
        case 6: { // play
            const std::optional<qint32> arg = NumberArg(text.mid(5), 1);
            if (!arg) {
                Refuse(res, text);
                break;
            }
            const qint32 n = *arg;
            if (!playlist || !control) {
                LogMissing(text, "no current playlist");
                break;
            }
            // Track numbers start at 1 and playlist indexes at 0, so "play 3" starts index 2 and a
            // bare "play" index 0. A number outside the list, or any number on an empty list, is
            // ignored without a report.
            if (n >= 1 && n <= playlist->Count()) {
                LogPlayback(QStringLiteral("Play track #%1").arg(n));
                control->DoStartPlayback(n - 1, NextFadeDefault());
            }
            break;
        }
        case 7:
            ExecOption(lower, res);
            break;
        case 8:
            // Passes the original text and not the lowercased copy, since file names can be
            // case-sensitive.
            ExecLoad(text.mid(5), AOrigin, res);
            break;
        case 9:
            hv_utils::PowerOffComputer();
            break;
        case 10:
            hv_utils::RestartComputer();
            break;
        case 12: { // clearplaylist
            if (!playlist) {
                LogMissing(text, "no current playlist");
                break;
            }
            const QString a = text.mid(14).toLower();
            // Only the exact words "up" and "down" limit the clearing; an empty or any other
            // argument takes cfAll.
            playlist->ClearPlaylist(a == QLatin1String("up") ? cfAbove : a == QLatin1String("down") ? cfBelow : cfAll);
            break;
        }
        case 13:
            if (svc.Commands.GetRandomPlaylist) res.StrRes = svc.Commands.GetRandomPlaylist(text, Idx);
            break;
        case 14: { // fadeout
            const std::optional<qint32> ms = NumberArg(text.mid(8), 0);
            if (!ms) Refuse(res, text);
            else if (control && player) control->DoStop(msNone, *ms);
            else LogMissing(text, "no main player");
            break;
        }
        case 16:
            ExecGenerate(text.mid(9), Idx);
            break;
        case 17: // pause
            if (control && player) control->DoPause(-1);
            else LogMissing(text, "no main player");
            break;
        case 18:
            dm_player::ConnectOutputs(lower);
            break;
        case 19:
            dm_player::DisconnectOutputs(lower);
            break;
        case 20:
            ExecScheduler(lower.mid(10).trimmed(), res);
            break;
        case 21:
            if (svc.Commands.ProcessRunCommand) svc.Commands.ProcessRunCommand(text);
            break;
        case 22:
            ExecStreamArchive(text.mid(14));
            break;
        case 23:
            if (svc.Library.StartMakeLibrary) svc.Library.StartMakeLibrary(text.mid(12));
            break;
        case 24: { // adsupdate
            QStringList args = {QStringLiteral("-player=%1").arg(dm_player::MainWindowBusId()), QStringLiteral("-hidden")};
            // Arguments written after the command word follow the two fixed ones and are split
            // like a command line.
            args += hv_utils::SplitCommandLine(text.mid(10));
            StartSibling(dm_player::AdsProgramPath(), args);
            break;
        }
        case 25:
            ExecCreateBackup(text.mid(13));
            break;
        case 26:
            if (svc.Commands.StartDownload) svc.Commands.StartDownload(text);
            break;
        case 27: { // setencodersource
            // The default of -1 lies outside the accepted 0 to 3, so a missing argument and a
            // non-number end in the same error as a number out of range.
            const qint32 n = IntDef(text.mid(17), -1);
            if (n < 0 || n > 3) {
                cv_utils::ReportPlaybackError(QStringLiteral("setencodersource: invalid parameter"));
                res.Failed = true;
                break;
            }
            if (pini) pini->BroadcastSource = n;
            cv_cast::UpdateEncoderSource();
            if (pini && svc.Broadcast.ResetEncoderSource) {
                // The lock object lives to the end of this block and so spans the loop over all
                // outputs.
                TBroadcastLock lock;
                for (int i = 0; i < pini->BOutputs()->Count(); ++i) svc.Broadcast.ResetEncoderSource(i);
            }
            break;
        }
        case 28: { // silencedetector
            const QString a = lower.mid(16);
            // The detector's settings belong to the profile; without one the command ends
            // silently.
            if (!profile) break;
            if (a == QLatin1String("on") || a == QLatin1String("off")) {
                profile->QOn = a == QLatin1String("on");
                dm_player::UpdateSilenceDetector();
            } else if (a.startsWith(QLatin1String("timeout"))) {
                // The offset 8 skips "timeout" and its blank: "timeout 20" stores 20, a bare
                // "timeout" stores 1, and "timeout abc" leaves the old interval and refuses the
                // line.
                if (const std::optional<qint32> v = NumberArg(a.mid(8), 1)) profile->QInterval = *v;
                else Refuse(res, text);
            } else if (a.startsWith(QLatin1String("playlist"))) {
                profile->QList = a.mid(9);
            }
            break;
        }
        case 29: {
            const std::optional<qint32> minutes = NumberArg(lower.mid(18), 0);
            if (!minutes) Refuse(res, text);
            else if (svc.Commands.TakeNextRequestedSong)
                res.StrRes = svc.Commands.TakeNextRequestedSong(qint64(*minutes) * 60000);
            break;
        }
        case 30:
            if (svc.Commands.ProcessGetfileCommand) res.StrRes = svc.Commands.ProcessGetfileCommand(text);
            // An empty result is the only sign of failure, so this message also appears when no
            // hook is installed.
            if (res.StrRes.isEmpty()) res.ErrMsg = QStringLiteral("getfile failed: Folder is empty");
            break;
        case 31:
            if (svc.Commands.ProcessWeatherCommand) svc.Commands.ProcessWeatherCommand(lower);
            break;
        case 32:
            if (svc.Commands.ProcessSeriesCommand) svc.Commands.ProcessSeriesCommand(text);
            break;
        case 33:
            if (svc.Commands.ProcessSendCommand) svc.Commands.ProcessSendCommand(lower);
            break;
        case 34: { // setdtmfsource
            const QString t = text.mid(14);
            if (pini) {
                // The command's numbers are not the stored ones: "1" is stored as 0, because 1 is
                // the stored value for an address. Any other text is taken as that address, with
                // its case kept.
                if (t == QLatin1String("1")) pini->DTMFSource = 0;
                else if (t == QLatin1String("2")) pini->DTMFSource = 2;
                else if (t == QLatin1String("3")) pini->DTMFSource = 3;
                else {
                    pini->DTMFSource = 1;
                    pini->DTMFUrl = t;
                }
            }
            // Comes after the new source is stored, so a detector that reads the settings on
            // restart finds the new values.
            if (svc.Live.RestartDTMFDetector) svc.Live.RestartDTMFDetector();
            break;
        }
        case 35:
            if (svc.Live.CloseAllOverlays) svc.Live.CloseAllOverlays();
            break;
        case 36:
        case 37:
            // One call serves both commands: code 36 enables and 37 disables. The offsets differ
            // by one because the second command word is one letter longer.
            if (svc.Commands.SetGroupEnabled) svc.Commands.SetGroupEnabled(lower.mid(res.Code == 36 ? 12 : 13), res.Code == 36);
            break;
        case 38:
        case 39:
            audio_shaping::VoiceInsertsEnabled = res.Code == 38;
            break;
        case 40:
            if (svc.Commands.ProcessAutoIntroCommand) svc.Commands.ProcessAutoIntroCommand(lower);
            break;
        case 41: { // relaystart
            const QString t = text.mid(11);
            if (t == QLatin1String("1") || t == QLatin1String("2") || t == QLatin1String("3")) {
                if (svc.Live.StartRelayLine) svc.Live.StartRelayLine(t.toInt() - 1);
            } else if (svc.Live.StartRelay) {
                svc.Live.StartRelay(t);
            }
            break;
        }
        case 42:
            if (svc.Live.StopRelay) svc.Live.StopRelay(true);
            break;
        case 43:
            if (svc.Commands.ProcessEqPresetCommand) svc.Commands.ProcessEqPresetCommand(lower);
            break;
        case 45: // resetplayedstate
            if (!playlist) {
                LogMissing(text, "no current playlist");
                break;
            }
            for (qint32 i = 0; i < playlist->Count(); ++i) playlist->Items(i)->Played = false;
            break;
        case 46:
            StartSibling(dm_player::AdsProgramPath(),
                         {QStringLiteral("-player=%1").arg(dm_player::MainWindowBusId()), QStringLiteral("-hidden"),
                          QStringLiteral("-remote")});
            break;
        case 47:
        case 48:
            if (svc.Commands.SetEventEnabled) svc.Commands.SetEventEnabled(lower.mid(res.Code == 47 ? 12 : 13), res.Code == 47);
            break;
        case 49: { // prev
            // The argument is checked before anything is logged or played, so a bad number leaves
            // the current track alone.
            const std::optional<qint32> fade = NumberArg(text.mid(5), NextFadeDefault());
            if (!fade) {
                Refuse(res, text);
                break;
            }
            LogPlayback(QStringLiteral("Prev track"));
            if (player) player->Prev(*fade);
            else LogMissing(text, "no main player");
            break;
        }
        case 50:
            if (svc.Commands.RunEventByName) svc.Commands.RunEventByName(lower.mid(9));
            break;
        case 51:
            dm_player::DoSetCastTitle(text.mid(13));
            break;
        case 52:
            if (svc.Commands.ProcessDSPCommand) svc.Commands.ProcessDSPCommand(lower);
            break;
        default: // 0, 3, 4, 5, 11, 15, 44: nothing here
            break;
        }
    }
    // A line refused for its arguments is not carried out by the window either.
    const bool argumentRefused = res.Failed && res.ErrMsg.startsWith(kInvalidNumber);
    // Lines refused for remote control and commands that failed for another reason, such as a
    // playlist that did not load, still reach the hook with their code and message.
    if (IPlayerForm* form = dm_player::GetMainForm(); form && !argumentRefused) {
        FLastCmdOrigin = AOrigin; // the line's own origin, also after nested commands ran
        form->AfterExecCmd(text, res.Code, res.ErrMsg);
    }
    return res;
}

// Skips to the next track at once, or with "cuenextonend" lets the current one run into the normal
// mix. "next 2000" fades over 2000 ms, a bare "next" uses the profile's fade, and "next 2000
// cuenextonend" prepares the marks with a 2000 ms fade.
void TdmPlayer::ExecNext(const QString& ALower, TScheduleCmdRes& ARes) {
    const QString a = ALower.mid(5).trimmed();
    const qsizetype blank = a.indexOf(QLatin1Char(' '));
    // The word counts only behind a first argument. "next cuenextonend" has no blank left after
    // the command word is cut off, so the word itself is read as the number and the line is
    // refused.
    const bool cueNext = blank >= 0 && a.mid(blank + 1) == QLatin1String("cuenextonend");
    const std::optional<qint32> fade = NumberArg(cueNext ? a.left(blank) : a, cueNext ? 0 : NextFadeDefault());
    if (!fade) {
        Refuse(ARes, ALower);
        return;
    }
    LogPlayback(QStringLiteral("Next track"));
    TPlayback* player = dm_player::MainPlayback();
    if (!player) {
        LogMissing(ALower, "no main player");
        return;
    }
    TPlaybackEngine* e = player->GetMainStream();
    if (cueNext) {
        if (!e) return; // nothing plays: only the log line
        // The current item ends by itself with a W ms fade; the next one follows through the
        // player's normal mix.
        const qint32 w = *fade;
        // The engine is paused while its marks change and resumed once they are processed, so it
        // does not play on with a half-changed set.
        e->Pause(0);
        e->TimeMarkFixed = TTimeMarkTypes{tmFadeOut, tmFadeOutDuration, tmMix, tmCueOut};
        e->SetTimeMark(tmFadeOutDuration, w);
        e->SetTimeMark(tmFadeOut, e->GetPlaybackLen() - e->GetPlaybackPos());
        // The order of these calls matters: the mix mark is computed from the two marks set before
        // it, and cue-out copies the mix. A fade-out mark of 60000 with a duration of 5000 puts
        // both at 55000.
        e->SetTimeMark(tmMix, e->TimeMark(tmFadeOut) - e->TimeMark(tmFadeOutDuration));
        e->SetTimeMark(tmCueOut, e->TimeMark(tmMix));
        e->ProcessTimeMarks();
        e->Unpause(0);
        return;
    }
    player->Next(*fade);
}

// Switches one option. The first word gives the state, and a trailing "on" or "off" overrides it:
// "set shuffle off" clears shuffle and "clr shuffle on" sets it. Options are matched by the start
// of their name, tested in the order written here.
void TdmPlayer::ExecOption(const QString& ALower, TScheduleCmdRes& ARes) {
    QString s = ALower;
    bool set = s.startsWith(QLatin1String("set"));
    const QStringList words = s.split(QLatin1Char(' '));
    // At least three words are required so that the last one can be a state and not the option's
    // own name. The word is cut off together with its blank, 3 characters for " on" and 4 for "
    // off".
    if (words.size() >= 3) {
        if (words.last() == QLatin1String("on")) {
            set = true;
            s.chop(3);
        } else if (words.last() == QLatin1String("off")) {
            set = false;
            s.chop(4);
        }
    }
    const QString rest = s.mid(4);
    auto& svc = dm_services::Services();
    // Handled before the player is looked up, so the serial port lines work without a main player.
    if (rest.startsWith(QLatin1String("com"))) {
        if (svc.Commands.SetSerialPortLine) svc.Commands.SetSerialPortLine(rest, set);
        return;
    }
    TPlayback* player = dm_player::MainPlayback();
    TPlaybackOptions* o = player ? player->Options() : nullptr;
    // Only the four playback options below call this; the remaining ones change settings or
    // services and work without a player.
    auto needPlayer = [&] {
        if (!o) LogMissing(ALower, "no main player");
        return o != nullptr;
    };
    if (rest.startsWith(QLatin1String("shuffle"))) {
        if (!needPlayer()) return;
        o->SetShuffle(set);
        // Shuffle and repeat_list exclude each other, as do repeat_track and break further down.
        // Setting one clears its partner, while clearing one leaves the partner as it was.
        if (set) o->SetRepeatList(false);
    } else if (rest.startsWith(QLatin1String("repeat_list"))) {
        if (!needPlayer()) return;
        o->SetRepeatList(set);
        if (set) o->SetShuffle(false);
    } else if (rest.startsWith(QLatin1String("repeat_track"))) {
        if (!needPlayer()) return;
        o->SetRepeatTrack(set);
        if (set) o->SetBreak(false);
    } else if (rest.startsWith(QLatin1String("break"))) {
        if (!needPlayer()) return;
        o->SetBreak(set);
        if (set) o->SetRepeatTrack(false);
    } else if (rest.startsWith(QLatin1String("autoamp"))) {
        com_settings::FXParams().AutoAmpOn = set;
        DoUpdateAutoAmp();
    } else if (rest.startsWith(QLatin1String("http_request"))) {
        if (TPlayerIni* p = com_settings::PlayerIni()) p->bHTTPOn = set;
    } else if (rest.startsWith(QLatin1String("%showname="))) {
        // Case kept, from the original line; a trailing " on" / " off" stays in the name.
        cv_utils::SetShowName(FLastCmdText.mid(14));
    } else if (rest.startsWith(QLatin1String("manual"))) {
        dm_services::SetSchedulerManual(set);
    } else if (rest.startsWith(QLatin1String("autointro"))) {
        if (TProfile* p = com_settings::CurrentProfile()) p->AutoJinglesEnabled = set;
    } else {
        // Only the message is set, so the line still goes on to the after-command hook.
        ARes.ErrMsg = QStringLiteral("Invalid command syntax.");
    }
}

// Loads an .m3u or .m3u8 list into the current playlist frame; the suffix alone decides whether
// the file is handled here. The steps run from name to full path, then the path rule, then the
// frame, and the first that fails ends the command with Failed set.
void TdmPlayer::ExecLoad(const QString& AFile, TCmdOrigin AOrigin, TScheduleCmdRes& ARes) {
    QString file = AFile;
    // Marks the command as failed and picks the report: a playback error for a file that cannot be
    // loaded, a plain error entry when no frame can take it. ErrMsg stays empty, so the hook still
    // sees the line.
    auto failed = [&ARes](const QString& AText, bool APlaybackError) {
        if (APlaybackError) cv_utils::ReportPlaybackError(AText);
        else cv_report::AddReport(AText, rtError);
        ARes.Failed = true;
    };
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext != QLatin1String("m3u") && ext != QLatin1String("m3u8")) {
        // Profiles, event files and notepad texts are the after-command hook's; nothing loads
        // any other file (nor an empty name).
        if (!file.startsWith(QLatin1String("text "), Qt::CaseInsensitive) && ext != QLatin1String("prf") &&
            ext != QLatin1String("sdl"))
            failed(QStringLiteral("Unable to load playlist ") + AFile, true);
        return;
    }
    // The converted copy serves only to look for a folder part; the path that is opened keeps its
    // own spelling. "morning.m3u" becomes "Playlist/morning.m3u" below the data folder, while a
    // name with any slash is used as given.
    const QString norm = QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!norm.contains(QLatin1Char('/'))) file = com_settings::DataFolder() + QStringLiteral("Playlist/") + file;
    // The list as it is opened follows the caller's path rule (a bare name in the data folder's
    // playlists).
    if (!com_settings::IsPathAllowed(file, AOrigin == TCmdOrigin::Remote ? com_settings::kPathFromRemote : 0)) {
        failed(QStringLiteral("Unable to load playlist ") + AFile, true);
        return;
    }
    TPlaybackControl* control = dm_player::PlaybackControl();
    IPlaylistFrame* frame = nullptr;
    // An exception while the frame is fetched counts as having no frame, so the command reports a
    // failure instead of throwing out of ExecCmd.
    try {
        if (control && control->MainPlayback()) frame = control->GetCurPlaylistFr();
    } catch (const std::exception&) {
        frame = nullptr;
    }
    if (!frame) {
        failed(QStringLiteral("Unable to load playlist %1: no playlist frame plays").arg(file), false);
        return;
    }
    // A negative return value means the load failed; zero is a success.
    if (frame->LoadFromPlaylist(file, false) < 0) failed(QStringLiteral("Unable to load playlist ") + file, true);
}

// Switches the scheduler on, or off with an optional pause in minutes. AText arrives lowercased
// and trimmed; text that starts with neither word is ignored.
void TdmPlayer::ExecScheduler(const QString& AText, TScheduleCmdRes& ARes) {
    if (AText == QLatin1String("on")) {
        dm_player::SwitchSchedulerOn();
    } else if (AText.startsWith(QLatin1String("off"))) {
        // Parsed before any state changes, so "off abc" leaves the scheduler as it was. A bare
        // "off" gives -1.
        const std::optional<qint32> minutes = NumberArg(AText.mid(4), -1);
        if (!minutes) {
            Refuse(ARes, QStringLiteral("scheduler ") + AText);
            return;
        }
        dm_services::SetSchedulerOn(dm_services::cbGrayed);
        const qint32 m = *minutes;
        // Without a positive number the timer is disabled too, so one left over from an earlier
        // "off 30" cannot fire later.
        if (m < 1) {
            FSchedulerOn->setEnabled(false);
        } else {
            // The interval is a 32-bit count of milliseconds: longer pauses are cut to the
            // longest it holds (about 24.8 days) instead of wrapping to a timer that never fires.
            FSchedulerOn->setInterval(std::min(m, qint32(INT32_MAX / 60000)) * 60000);
            FSchedulerOn->setEnabled(true);
        }
    }
}

// Starts the playlist generator for a preset. The drawn list number fixes the output file and is
// also passed to the hook with AIdx, so both sides refer to the same list.
void TdmPlayer::ExecGenerate(const QString& AText, qint32 AIdx) {
    QString preset = AText;
    // The prefix is matched in any case and its six characters are dropped, so "[PRO] Morning"
    // runs the preset "Morning".
    if (preset.toLower().startsWith(QLatin1String("[pro] "))) preset = preset.mid(6);
    // The generated list's number: one that no running generator job holds, so that two
    // jobs never write, insert or delete each other's list.
    const qint32 r = thrd_createplaylist::DrawListNumber();
    // A negative number means that no list is free; the command stops here without starting a
    // program.
    if (r < 0) {
        cv_utils::ReportPlaybackError(QStringLiteral("PlGen Error: every generated-list file is in use. preset: \"%1\"").arg(preset));
        return;
    }
    const QStringList args = {QStringLiteral("-preset=%1").arg(preset.trimmed()),
                              QStringLiteral("-out=%1").arg(com_settings::GetGNTempFileName(r)),
                              QStringLiteral("-player=%1").arg(dm_player::MainWindowBusId())};
    if (const auto& f = dm_services::Services().Commands.StartGenerator) f(dm_player::PlaylistGeneratorPath(), args, preset, r, AIdx);
}

// "on" and "off" switch the archive in the settings and in the running broadcast; other text
// starts a command recorder. Empty text changes nothing.
void TdmPlayer::ExecStreamArchive(const QString& AText) {
    auto& b = dm_services::Services().Broadcast;
    TPlayerIni* p = com_settings::PlayerIni();
    if (AText.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0) {
        if (p) p->StreamArchiveOn = true;
        if (b.SetArchiveMode) b.SetArchiveMode(true);
    } else if (AText.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        if (p) p->StreamArchiveOn = false;
        if (b.SetArchiveMode) b.SetArchiveMode(false);
        // Switching off also ends a recorder that was started by the file form of this command.
        if (b.StopCommandRecorder) b.StopCommandRecorder();
    } else if (!AText.isEmpty()) {
        QString rest = AText;
        qint32 ms = -1;
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            // With a blank in the text, the first word is the duration in seconds: "30 show.mp3"
            // records "show.mp3" for 30000 ms. A name without a blank keeps ms at -1.
            const qint32 sec = IntDef(rest.left(blank), -1);
            ms = sec < 0 ? -1 : sec * 1000;
            rest = rest.mid(blank + 1);
        }
        if (b.StartCommandRecorder) b.StartCommandRecorder(rest.trimmed(), ms);
    }
}

// Backs up the settings to a .zip and, for four kinds of info storage, the database to a file of
// the same name beside it.
void TdmPlayer::ExecCreateBackup(const QString& AText) {
    QString f = cv_utils::ExpandFileMacros(AText, false, false);
    QFileInfo fi(f);
    // Any other extension is replaced and a missing one added: "daily" and "daily.bak" both become
    // "daily.zip". The database file name is derived from this result, here "daily.db".
    if (fi.suffix().toLower() != QLatin1String("zip")) f = ChangeExt(f, QStringLiteral(".zip"));
    auto& svc = dm_services::Services();
    if (svc.Reports.SettingsBackupCreate) svc.Reports.SettingsBackupCreate(f, true);
    const TSystemIni* s = com_settings::SystemIni();
    // The storage kind is unknown without system settings, so the command ends after the settings
    // backup.
    if (!s) return;
    switch (s->AdditionalInfoStorage) {
    case aiAPE:
    case aiSQLite:
    case aiFile:
    case aiFileSubdir:
        if (svc.Library.DatabaseBackup) svc.Library.DatabaseBackup(ChangeExt(f, QStringLiteral(".db")));
        break;
    default:
        break;
    }
}
