// Services of other units that the player data module (dm_player) calls: the scheduler
// engine, the scheduler's commands and jobs, the live sources (overlays, relay, microphone,
// no-sound reader, DTMF), fillers and teasers, the reports (start-up log, played history,
// settings backup), the broadcasting side (cast titles, outputs, encoder source, stream
// archive, now-playing export), track lists and the library. Each owning unit fills its
// member at start-up, on the main thread, before the data module is created; an empty member
// does nothing (or gives the stated default), so the player runs with any subset installed.
// Tests replace members with recorders.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "BaseType.h"
#include "cv_scheduler.h"
#include "m3u_playlist.h"

class IPlaylistFrame;
class TPlaylistItem;
class TMicrophoneBase;

// Who issued a command line: decides what a remote caller may run.
enum class TCmdOrigin { Scheduler, Playlist, Cart, Startup, Remote };

namespace dm_services {

// The scheduler switch: cv_scheduler's states (on, off, suspended: only "scheduler ..." events run).
using TSchedulerSwitch = cv_scheduler::TCheckBoxState;
using cv_scheduler::cbChecked;
using cv_scheduler::cbGrayed;
using cv_scheduler::cbUnchecked;

// The scheduler's commands and background jobs (event start, scheduler commands, download
// and generator jobs, song requests). Texts are the command forms the executor passes.
struct TSchedulerCommands {
    std::function<QString(const QString& ACmd, qint32 AIdx)> GetRandomPlaylist;           // 13
    // 16: the generator program, its arguments, the untrimmed preset, R and the event index.
    std::function<void(const QString& AProgram, const QStringList& AArgs, const QString& APreset, qint32 AR, qint32 AIdx)>
        StartGenerator;
    std::function<void(const QString& ACmd)> ProcessRunCommand;                             // 21
    std::function<void(const QString& ACmd)> StartDownload;                                 // 26
    std::function<QString(qint64 AMinAgeMs)> TakeNextRequestedSong;                         // 29
    std::function<QString(const QString& ACmd)> ProcessGetfileCommand;                      // 30
    std::function<void(const QString& ACmd)> ProcessWeatherCommand;                         // 31
    std::function<void(const QString& ACmd)> ProcessSeriesCommand;                          // 32
    std::function<void(const QString& ACmd)> ProcessSendCommand;                            // 33
    std::function<void(const QString& ARest, bool ASet)> SetSerialPortLine;                 // set/clr com...
    std::function<void(const QString& AGroups, bool AEnabled)> SetGroupEnabled;             // 36, 37 (tag not yet cut)
    std::function<void(const QString& ACmd)> ProcessAutoIntroCommand;                       // 40
    std::function<void(const QString& ACmd)> ProcessEqPresetCommand;                        // 43
    std::function<void(const QString& ANames, bool AEnabled)> SetEventEnabled;              // 47, 48
    std::function<void(const QString& ANameOrId)> RunEventByName;                           // 50
    std::function<void(const QString& ACmd)> ProcessDSPCommand;                             // 52
    // A played or taken-in getfile file may be deleted; the used ones are deleted.
    std::function<void(const QString& AFileName)> MarkGetfileFileUsed;
    std::function<void()> DeleteUsedGetfileFiles;
};

// Overlays, relay, microphone, no-sound reader, DTMF detector.
struct TLiveSources {
    std::function<void()> CloseAllOverlays;                 // 35
    // Overlays whose DTMF exit code is ACode are closed (the transport control's DTMF exit).
    std::function<void(const QString& ACode)> CloseOverlaysByDtmf;
    std::function<void(qint32 ALine)> StartRelayLine;       // 41 with 1, 2 or 3 (0-based line)
    std::function<void(const QString& AUrl)> StartRelay;    // 41 with an address
    std::function<void(bool ANotify)> StopRelay;            // 42
    std::function<void()> RestartDTMFDetector;              // 34
    std::function<bool()> IsRelayActive;                    // false when empty
    std::function<TMicrophoneBase*()> Microphone;           // nullptr when empty
    // The no-sound stream reader on the main mixer; the default (installed by the program)
    // pulls the main mixer on the no-sound device.
    std::function<void(quint32 AMainMixer)> StartStreamReader;
    std::function<void()> StopStreamReader;
};

// Fillers, teasers, weather.
struct TFillers {
    std::function<QString(const QString& AEntry)> GetTeaserDescription;
};

// A played-track record as the data module makes it.
struct TPlayedTrackRecord {
    TPlaylistEntry T;
    TDateTime TS = 0;
    bool TitleSent = false;
    QString PlaylistTitle;
    QString Title;
    const TPlaylistItem* PlaylistItem = nullptr; // identity only; may be gone later
};

// Start-up log, played history, settings backup.
struct TReports {
    // One start-up log line. The program installs its start-up log here.
    std::function<void(const QString& AText)> StartupLog;
    std::function<void()> LoadPlayedTracks;
    std::function<void()> SavePlayedTracks;
    // Adds the record (newest first) and gives its id (from 1).
    std::function<qint32(const TPlayedTrackRecord& ARecord)> AddPlayedTrack;
    // Under the history's write lock: when the newest record belongs to AItem, its Title := ATitle.
    std::function<void(const TPlaylistItem* AItem, const QString& ATitle)> UpdateNewestTitle;
    std::function<qint32()> GetLastArtworkId;
    // Exports the played list with the current artwork and the id.
    std::function<void(qint32 AId)> ExportPlayed;
    // Zips the settings into the file; false on failure.
    std::function<bool(const QString& AFileName, bool ASilent)> SettingsBackupCreate;
};

// Now-playing export data of one track.
struct TExportTrack {
    TPlaylistEntry T;
};

// Streaming outputs, titles, artwork, encoder source, stream archive, export.
struct TBroadcast {
    std::function<void(const QString& ATitle)> SetCastTitle;        // to the title sender
    std::function<void(const QByteArray* APicture)> SetCastArtwork; // nullptr: none
    std::function<void(qint32 AIndex)> StartOutput;
    std::function<void(qint32 AIndex)> StopOutput;
    std::function<void(qint32 AIndex)> ResetEncoderSource;
    std::function<void(quint32 ASource, quint32 AMicMixer)> SetSourceChannel;
    std::function<qint32()> GetPeakListeners;
    // The continuous archive (AOn) and the command recorder.
    std::function<void(bool AOn)> SetArchiveMode;
    std::function<void(const QString& AFileName, qint32 ADurationMs)> StartCommandRecorder;
    std::function<void()> StopCommandRecorder;
    // The now-playing export: current, next, previous (nullptr = none), flags.
    std::function<void(const TPlaylistEntry* ACurrent, const TPlaylistEntry* ANext, const TPlaylistEntry* APrev,
                       qint32 AFlags)>
        ExportNowPlaying;
    // The last exported data (current, next, previous); false when nothing was exported yet.
    std::function<bool(TPlaylistEntry& ACurrent, TPlaylistEntry& ANext, bool& AHasNext, TPlaylistEntry& APrev,
                       bool& AHasPrev)>
        GetLastExportData;
    // The export's current artwork (AStored: also as the stored artwork).
    std::function<void(const QByteArray* APicture, bool AStored, bool ACurrent)> SetExportArtwork;
    std::function<QByteArray()> GetExportCurrentTrackPicture;
    std::function<void()> DoExportCurrent;
};

// Track lists and the library.
struct TLibrary {
    // The process-wide track list the main player selects from (none: no track lists).
    std::function<TTrackListBase*()> TrackList;
    std::function<void()> LoadTrackListState;
    std::function<void()> SaveTrackListState;
    std::function<bool(const QString& AFN)> TrackSelected;
    std::function<bool(const QString& AFileName)> DatabaseBackup;
    std::function<void(const QString& AText)> StartMakeLibrary;
    // The save of the playing frame's playlist as the resume playlist (flags of the playlist
    // writer): taken on the main thread, written by the resume point's writer thread; nothing
    // when the frame cannot give one.
    std::function<std::optional<m3u_playlist::TPlaylistSave>(IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags)>
        SavePlaylistFrame;
    // The picture file of the tag-editor parameters (default artwork), empty when none.
    std::function<QString()> DefaultArtworkFile;
};

struct TServices {
    TSchedulerCommands Commands;
    TLiveSources Live;
    TFillers Fillers;
    TReports Reports;
    TBroadcast Broadcast;
    TLibrary Library;
};

// The one table of the process.
TServices& Services();
// Clears every member and the plain scheduler state (tests).
void ResetServices();

// The scheduler switch and manual flag of the scheduler engine's state.
TSchedulerSwitch SchedulerOn();
void SetSchedulerOn(TSchedulerSwitch AState);
bool SchedulerManual();
void SetSchedulerManual(bool AManual);

// One start-up log line (nothing when no log is installed).
void StartupLog(const QString& AText);
bool IsRelayActive();

} // namespace dm_services
