// The stream archive: what the station sends (the output mix, or a line input) recorded
// through a command-line encoder into files named from a date-time template, cut into
// segments, with a cue sheet of the aired titles beside each file. Two recorders: the main
// archive (settings, record panel, microphone, "streamarchive on/off") and the command
// archive ("streamarchive <seconds> <file>").
//
// All control runs on the main thread; a reader thread pulls the recording mixer into the
// encoder, and the tap on the output mix runs on the audio thread.
#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}
class TStreamReaderThread;

namespace streamarchive {

struct TCodecParams {
    QString FriendlyName;
    int FormatIdx = 0; // 0 MP3, 1 OGG, 2 AAC+, 3 FLAC, 4 OPUS
    int Bitrate = 0;   // kbit/s
    int Channels = 1;
    QString Ext;       // without the point
};

// The template with %y %m %d %hh %nn %ss %t (any letter case) filled from the station clock,
// then "." + Ext when Ext is not empty.
QString ExpandFileNameTemplate(const QString& Template, const QString& Ext);
// The encoder command line (with ::s, %SRh, %SR placeholders) of a format; empty for another.
QString BuildEncoderCmdLine(int Format, int Bitrate, int Channels);
TCodecParams ParseEncoderCmdLine(const QString& CmdLine);
// The file extension of a format (mp3, ogg, aac, flac, opus); "mp3" for any other index.
QString FormatExtension(int Format);

// Where the archive takes its audio from (the program fills these from its audio set-up;
// an empty member gives 0).
struct TArchiveSources {
    std::function<std::uint32_t()> MainMixer;
    std::function<std::uint32_t()> MusicMixer;
    std::function<std::uint32_t()> MicMixer;
    // A new decoding channel of line input 0..2 (0 = none).
    std::function<std::uint32_t(int Line)> LineChannel;
    // Title and artist of the main player's current item; false when there is none.
    std::function<bool(QString& Title, QString& Artist)> CurrentItem;
    // The current broadcast title.
    std::function<QString()> CastTitle;
    // The sound of the main player's current item: its channel (0 when none) and the process
    // clock's monotonic ms at which its first frame was mixed (-1 when unknown).
    struct TItemSound {
        std::uint32_t Channel = 0;
        qint64 StartedMs = -1;
    };
    std::function<TItemSound()> CurrentSound;
};
void SetSources(TArchiveSources Sources);
// Folder holding "Plugins/" (encoders looked up there first, then on PATH).
void SetProgramFolder(const QString& Folder);
// The program and arguments of an encoder line of BuildEncoderCmdLine's form: the line is cut
// into arguments first, then "%SRh" / "%SR" become the rate in Hz / kHz and last "::s" becomes
// FileName inside single arguments, so no file name can change the command or be changed; the program is looked up
// in "Plugins/" of the program folder, then on PATH. Empty when it is not found.
QStringList EncoderProcessArguments(const QString& CmdLine, const QString& FileName, int SampleRate);

struct TMicLane;
struct TRecordedAudio;

class TStreamArchive {
public:
    TStreamArchive();
    ~TStreamArchive();
    TStreamArchive(const TStreamArchive&) = delete;
    TStreamArchive& operator=(const TStreamArchive&) = delete;

    void SetArchiveMode(bool ARecord, bool AResetErrCnt, bool ASplit);
    bool GetArchiveState() const { return hSrcChan != 0; }
    // Monotonic ms when the current file started.
    qint64 GetRecordingStarted() const { return RecStarted; }
    qint64 GetDurationLimit() const { return Push_Duration; }
    void SetStreamArchiveParams(const QString& FN, qint64 Duration);
    void UpdateTrackTitle(const QString& ATitle, const QString& AArtist, const QString& ABroadcastTitle);
    void SetArchiveStateCallback(std::function<void()> Callback) { StateCallback = std::move(Callback); }

    // The file being written (empty when not recording).
    QString RecordFileName() const { return FRecordFN; }
    // Process id of the encoder program (0 when none).
    int EncoderPid() const;
    int ErrorCount() const { return ErrCnt; }
    bool RequestedState() const { return FState; }

    // The microphone's state (main archive).
    void MicStateChanged(bool MicOn);

private:
    friend class ::TStreamReaderThread;
    bool StartRecording();
    bool InitChannels();
    std::uint32_t CreateMainSource();
    bool CreateMicLane();
    // Milliseconds of audio in the file being written up to now, or up to the moment AtMs of
    // the process's monotonic clock (>= 0) at which a mixer mixed it: the tapped mix taken in,
    // less what a stalled encoder made the reader drop; for a line input, which never stops,
    // the time since the file began.
    qint64 RecordedMs(qint64 AtMs = -1) const;
    std::uint32_t CreateTap(std::uint32_t Mixer, int Priority, std::uint32_t& Tap, std::uint32_t& Push, bool Mic);
    QString BuildCommandLine(QStringList& Args);
    void StopRecording(bool KeepDurationTimer);
    void SaveCueSheet();
    void SplitTimerTimer();
    void StopTimerTimer();
    void EncoderEnded();
    // SetArchiveMode without cancelling the restarts (which call it).
    void SetMode(bool ARecord, bool AResetErrCnt, bool ASplit);
    // An error line, unless a quiet restart is being tried.
    void ReportError(const QString& Text) const;
    // Any mode change ends the pending restarts: the 2-s one and the quiet ones.
    void CancelRestarts();
    void ScheduleSilentAttempt();
    void SilentAttempt();
    void ConfirmSilentAttempt();

    QString Curencext;
    std::uint32_t hSAENC = 0;
    std::unique_ptr<platform::Timer> SplitTimer, StopTimer, RestartTimer, RetryTimer, ConfirmTimer;
    bool FState = false;
    std::uint32_t hSrcChan = 0;
    std::uint32_t hMainSplit = 0;  // push stream of the output-mix tap, or the line channel
    std::uint32_t hMainTap = 0;    // DSP on the tapped mixer (0 for a line input)
    std::uint32_t hMainTapped = 0; // the mixer carrying hMainTap
    std::uint32_t hMicSplit = 0;   // push stream of the microphone tap
    std::uint32_t hMicTap = 0;
    std::uint32_t hMicTapped = 0;
    std::uint32_t hLaneTap = 0;    // DSP on the main mixer keeping the microphone's queue in step
    std::uint32_t hLaneTapped = 0;
    std::shared_ptr<TMicLane> FMicLane;
    std::shared_ptr<TRecordedAudio> FRecorded; // how much of the tapped mix the file holds
    bool FMicOn = false; // the microphone's state as last told (it starts off)
    TStreamReaderThread* Thrd = nullptr;
    int ErrCnt = 0;
    qint64 RecStarted = 0;
    QString Push_FileName;
    qint64 Push_Duration = -1;
    std::function<void()> StateCallback;
    std::unique_ptr<QStringList> FCueSheet;
    int FCueTrackIdx = 0;
    std::uint32_t FCueSound = 0; // the item sound whose start the last INDEX marks
    qint64 FCueLastMs = 0;       // the last INDEX
    QString FCuePrevBroadcastTitle;
    QString FRecordFN;
    bool FPushSkipReport = false;
    bool FRestartWanted = false;
    bool FSilent = false; // the recording is a quiet restart: its failures log nothing
    std::shared_ptr<int> FAlive;
};

// The two recorders of the process (created on first use, main thread).
TStreamArchive& MainArchive();
TStreamArchive& CommandArchive();
// Stops both (program end).
void StopAll();
// A stop hands the recording's reader, encoder and channels to a background finisher and
// returns at once. This waits until every recording stopped so far is finished (the
// program's end); false when TimeoutMs passed first.
bool WaitForFinishedRecordings(int TimeoutMs);
// The microphone's state callback: the main archive's MicStateChanged.
void MicStateChanged(bool MicOn);
// The same as the microphone controller takes it (state 1 on, 0 off).
std::function<void(qint32 AState)> MicrophoneStateCallback();

} // namespace streamarchive
