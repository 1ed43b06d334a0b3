#include "streamarchive.h"

#include "broadcast_main.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "hv_thread.h"
#include "hv_utils_persist.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "service_hooks.h"
#include "sound.h"
#include "cast/encoder.h"
#include "timer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace snd = platform::sound;
namespace cast = platform::sound::cast;

namespace streamarchive {

namespace {

TArchiveSources& Sources() {
    static TArchiveSources s;
    return s;
}
QString& ProgramFolder() {
    static QString f;
    return f;
}

std::uint32_t Handle(const std::function<std::uint32_t()>& f) { return f ? f() : 0; }

void Log(const QString& Text, TReportType Kind) { cv_report::AddReport(Text, Kind); }

// The main mix's tap comes after every effect of the main mixer; the microphone queue's
// making-up after that.
constexpr int kMainTapPriority = -100000;
constexpr int kLaneTapPriority = kMainTapPriority - 1;
// An old encoder that has taken no input for this long is killed when its recording ends.
constexpr std::int64_t kStalledEncoderMs = 10000;
// After the quick restarts, the main archive tries again this often, and an attempt whose
// encoder still runs this long after its start counts as the archive being back.
constexpr std::int64_t kSilentRetryMs = 60000;

} // namespace

void SetSources(TArchiveSources S) { Sources() = std::move(S); }
void SetProgramFolder(const QString& Folder) { ProgramFolder() = Folder; }

QStringList EncoderProcessArguments(const QString& CmdLine, const QString& FileName, int SampleRate) {
    // The line is cut into arguments before anything is filled in, so a file name stays one
    // argument whatever it holds; it goes in last, so no "%SR" of its own is taken for the rate.
    QStringList args = broadcast_main::EncoderArguments(CmdLine, ProgramFolder());
    if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QLatin1String("lame"))
        args.removeAll(QStringLiteral("-x")); // Debian's lame would byte-swap our little-endian samples
    const QString hz = QString::number(SampleRate);
    const QString khz = QString::asprintf("%.1f", SampleRate / 1000.0);
    for (int i = 1; i < args.size(); ++i) {
        QString a = args[i];
        a.replace(QLatin1String("%SRh"), hz);
        a.replace(QLatin1String("%SR"), khz);
        a.replace(QLatin1String("::s"), FileName);
        args[i] = a;
    }
    return args;
}

// The audio a recording has taken in, counted where it enters: the frames of the main tap
// (at the tapped mixer's rate), less the frames the reader dropped from the recording mixer (at
// its rate) while the encoder took nothing. Nothing is tapped while nothing plays, so this and
// not the clock says where in the file a track begins.
//
// The tap's last blocks are kept with the time each was mixed: a sound whose first frame was
// mixed at a given time (a mixer tells it) is found in the block mixed then, however large the
// blocks the sound card takes and however late the question comes.
struct TRecordedAudio {
    std::int64_t TapRate = 0; // 0: no tap (a line input)
    std::int64_t RecRate = 0;
    std::atomic<std::int64_t> DroppedFrames{0};

    // The tap took a block of `Frames` frames (audio thread).
    void Took(std::int64_t Frames) {
        const std::int64_t now = platform::Clock::instance().monotonicMs();
        std::lock_guard g(FLock);
        FBlocks[FCount++ % kBlocks] = {now, FTapped, Frames};
        FTapped += Frames;
    }
    std::int64_t Tapped() {
        std::lock_guard g(FLock);
        return FTapped;
    }
    // The frames tapped before the moment `AtMs` (monotonic ms) of the mixing clock: a moment
    // inside a block falls the same share into it; one before the recording gives 0, one not
    // yet mixed everything tapped.
    std::int64_t TappedBefore(std::int64_t AtMs) {
        std::lock_guard g(FLock);
        const std::uint64_t kept = std::min<std::uint64_t>(FCount, kBlocks);
        for (std::uint64_t i = 0; i < kept && TapRate > 0; ++i) {
            const TBlock& b = FBlocks[(FCount - kept + i) % kBlocks];
            if (b.Ms + b.Frames * 1000 / TapRate <= AtMs) continue;
            std::int64_t into = (AtMs - b.Ms) * TapRate / 1000;
            // Before the oldest block kept of a long recording: back from it at the mix's pace.
            if (i > 0 || FCount <= kBlocks) into = std::max<std::int64_t>(0, into);
            return std::max<std::int64_t>(0, b.Before + std::min(into, b.Frames));
        }
        return FTapped;
    }

private:
    struct TBlock {
        std::int64_t Ms = 0;     // when it was mixed
        std::int64_t Before = 0; // the frames tapped before it
        std::int64_t Frames = 0;
    };
    static constexpr std::uint64_t kBlocks = 1024;
    std::mutex FLock;
    std::array<TBlock, kBlocks> FBlocks{};
    std::uint64_t FCount = 0;
    std::int64_t FTapped = 0;
};

} // namespace streamarchive

// ---- The reader thread ----------------------------------------------------------------------

// Pulls the recording mixer into the encoder. Asked to end, it first takes what is queued.
// While the encoder takes no input (a hung disk or share, a stopped program) the reader waits
// in short steps, and the tap's queue keeps only the newest kMaxQueuedSeconds.
class TStreamReaderThread : public THvThread {
public:
    // Push and MicPush (0 when none): the queues whose shorter one says how much is read.
    TStreamReaderThread(std::uint32_t SrcChan, std::uint32_t Push, std::uint32_t MicPush, std::uint32_t Queue,
                        std::uint32_t Encoder, std::shared_ptr<streamarchive::TRecordedAudio> Recorded)
        : FSrcChan(SrcChan), FPush(Push), FMicPush(MicPush), FQueue(Queue), FEncoder(Encoder),
          FRecorded(std::move(Recorded)) {}
    void SetEnd() {
        std::lock_guard g(FLock);
        FEnd = true;
        FCond.notify_all();
    }
    static constexpr double kMaxQueuedSeconds = 30.0;

protected:
    void Execute() override {
        std::vector<float> buf(51200 / sizeof(float));
        snd::ChannelInfo ci;
        if (!snd::getInfo(FSrcChan, ci) || ci.channels <= 0) return;
        const int frameBytes = ci.channels * int(sizeof(float));
        for (;;) {
            bool ending;
            {
                std::lock_guard g(FLock);
                ending = FEnd;
            }
            if (!cast::encodeReady(FEncoder, kWaitMs)) {
                if (cast::lastError() != cast::CastErrTimeout) return; // the encoder is gone
                DropOldest(buf, frameBytes);
                if (Terminated()) return;
                continue;
            }
            const std::int64_t got = ReadOnce(buf, frameBytes, ending);
            if (got > 0) {
                if (!cast::encodeWrite(FEncoder, buf.data(), int(got / frameBytes), kWaitMs)) return;
                continue;
            }
            if (ending || Terminated()) {
                // What the last write left over goes in before the reader ends.
                while (!cast::encodeReady(FEncoder, kWaitMs))
                    if (cast::lastError() != cast::CastErrTimeout) break;
                return;
            }
            std::unique_lock g(FLock);
            FCond.wait_for(g, std::chrono::milliseconds(80), [this] { return FEnd; });
        }
    }

private:
    static constexpr int kWaitMs = 80;

    // Ending (the taps are gone), the main queue alone says how much: the microphone's
    // queue may lack the making-up of the last block.
    std::int64_t ReadOnce(std::vector<float>& buf, int frameBytes, bool ending) {
        std::int64_t want = 51200;
        if (FPush) {
            // Only what the taps have queued, so the mixer never pads with silence.
            const std::int64_t q = snd::pushData(FPush, nullptr, 0);
            if (q <= 0) return 0;
            double seconds = snd::bytesToSeconds(FPush, q);
            if (FMicPush && !ending) seconds = std::min(seconds, snd::bytesToSeconds(FMicPush, snd::pushData(FMicPush, nullptr, 0)));
            want = std::min<std::int64_t>(want, snd::secondsToBytes(FSrcChan, seconds));
        }
        want -= want % frameBytes;
        if (want <= 0) return 0;
        return snd::getData(FSrcChan, buf.data(), std::uint32_t(want));
    }
    // Keeps the queue of the source at most kMaxQueuedSeconds long: the oldest audio goes,
    // taken through the recording mixer so that every source of it loses the same stretch.
    void DropOldest(std::vector<float>& buf, int frameBytes) {
        if (!FQueue) return;
        const std::int64_t q = snd::pushData(FQueue, nullptr, 0);
        if (q <= 0) return;
        const double excess = snd::bytesToSeconds(FQueue, q) - kMaxQueuedSeconds;
        if (excess <= 0) return;
        std::int64_t drop = snd::secondsToBytes(FSrcChan, excess);
        while (drop > 0) {
            const std::int64_t n = snd::getData(FSrcChan, buf.data(),
                                                std::uint32_t(std::min<std::int64_t>(drop, std::int64_t(buf.size() * sizeof(float)))));
            if (n <= 0) break;
            drop -= n;
            if (FRecorded) FRecorded->DroppedFrames.fetch_add(n / frameBytes);
        }
    }

    std::uint32_t FSrcChan, FPush, FMicPush, FQueue, FEncoder;
    std::shared_ptr<streamarchive::TRecordedAudio> FRecorded;
    std::mutex FLock;
    std::condition_variable FCond;
    bool FEnd = false;
};

namespace streamarchive {

namespace {

// Recordings being finished in the background (their count, for the program's end).
std::mutex gFinishLock;
std::condition_variable gFinishCond;
int gFinishing = 0;

// Ends one recording without holding the caller: the reader takes what the tap queued into
// the encoder, the encoder's input ends and the program finishes its file, then the channels
// go. An encoder that has taken no input for kStalledEncoderMs is killed, with one
// "Streamarchive error[stop]" line; so is a finish that fails.
void FinishInBackground(TStreamReaderThread* Thrd, cast::EncHandle Enc, std::vector<std::uint32_t> Channels) {
    {
        std::lock_guard g(gFinishLock);
        ++gFinishing;
    }
    THvThread* finisher = THvThread::CreateAnonymousThread([Thrd, Enc, Channels] {
        bool killed = false;
        if (Thrd) {
            Thrd->SetEnd();
            while (!Thrd->WaitFor(100)) {
                if (Enc && !killed && cast::encodeInputStalledMs(Enc) >= kStalledEncoderMs) {
                    killed = true;
                    cast::encodeStop(Enc);
                    const QString why = hv_utils::GetErrorText(cast::CastErrTimeout, true);
                    hv_utils::QueueInMainThread(
                        [why] { Log(QStringLiteral("Streamarchive error[stop]: %1").arg(why), rtError); });
                }
            }
            delete Thrd;
        }
        if (Enc && !killed && !cast::encodeFinish(Enc, 5000)) {
            const QString why = hv_utils::GetErrorText(cast::lastError(), true);
            hv_utils::QueueInMainThread([why] { Log(QStringLiteral("Streamarchive error[stop]: %1").arg(why), rtError); });
        }
        for (std::uint32_t h : Channels)
            if (h) snd::freeChannel(h);
        std::lock_guard g(gFinishLock);
        --gFinishing;
        gFinishCond.notify_all();
    });
    finisher->Start();
}

} // namespace

bool WaitForFinishedRecordings(int TimeoutMs) {
    std::unique_lock g(gFinishLock);
    return gFinishCond.wait_for(g, std::chrono::milliseconds(std::max(0, TimeoutMs)), [] { return gFinishing == 0; });
}

// ---- TStreamArchive -------------------------------------------------------------------------

TStreamArchive::TStreamArchive() : FAlive(std::make_shared<int>(0)) {}

TStreamArchive::~TStreamArchive() {
    FState = false;
    StopRecording(false);
}

int TStreamArchive::EncoderPid() const { return hSAENC ? cast::encodePid(hSAENC) : 0; }

void TStreamArchive::SetStreamArchiveParams(const QString& FN, qint64 Duration) {
    Push_FileName = FN;
    Push_Duration = Duration;
}

void TStreamArchive::SetArchiveMode(bool ARecord, bool AResetErrCnt, bool ASplit) {
    CancelRestarts();
    SetMode(ARecord, AResetErrCnt, ASplit);
}

void TStreamArchive::SetMode(bool ARecord, bool AResetErrCnt, bool ASplit) {
    if (AResetErrCnt) ErrCnt = 0;
    if (!FState) StopRecording(ASplit);
    if (ARecord == FState) return;
    StopRecording(ASplit);
    FState = ARecord;
    if (ARecord) {
        if (!FPushSkipReport) Log(QStringLiteral("Stream archive: start recording"), rtSystem);
        StartRecording();
    } else if (!FPushSkipReport) {
        Log(QStringLiteral("Stream archive: stop recording"), rtSystem);
    }
    FPushSkipReport = false;
}

void TStreamArchive::ReportError(const QString& Text) const {
    if (!FSilent) cv_utils::ReportPlaybackError(Text);
}

void TStreamArchive::CancelRestarts() {
    FRestartWanted = false;
    if (RestartTimer) RestartTimer->stop();
    if (RetryTimer) RetryTimer->stop();
    if (ConfirmTimer) ConfirmTimer->stop();
    FSilent = false;
}

void TStreamArchive::ScheduleSilentAttempt() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (this != &MainArchive() || !p || !p->StreamArchiveOn) return;
    if (!RetryTimer) {
        RetryTimer = std::make_unique<platform::Timer>(int(kSilentRetryMs), [this] { SilentAttempt(); });
        RetryTimer->setSingleShot(true);
    }
    RetryTimer->start();
}

void TStreamArchive::SilentAttempt() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !p->StreamArchiveOn || GetArchiveState()) return;
    FSilent = true;
    FPushSkipReport = true;
    SetMode(true, false, false);
    if (!GetArchiveState()) {
        // Not even started (the folder cannot be made, say): nothing was logged; the next
        // attempt comes in a minute.
        FState = false;
        FSilent = false;
        ScheduleSilentAttempt();
        return;
    }
    if (!ConfirmTimer) {
        ConfirmTimer = std::make_unique<platform::Timer>(int(kSilentRetryMs), [this] { ConfirmSilentAttempt(); });
        ConfirmTimer->setSingleShot(true);
    }
    ConfirmTimer->start();
}

void TStreamArchive::ConfirmSilentAttempt() {
    if (!FSilent || !hSAENC || !cast::encodeIsActive(hSAENC)) return;
    // Recording for a minute: the archive is back, with its count of failures reset.
    FSilent = false;
    ErrCnt = 0;
    Log(QStringLiteral("Stream archive: start recording"), rtSystem);
}

// The microphone's queue beside the main mix's (a recording of the main mix whose microphone
// is taken apart). The microphone mixer stalls while nothing plays on it and its tap pushes
// nothing while the microphone is closed; after every block of the main mixer the queue is
// made up with silence to the main tap's length, so each second of the microphone is mixed
// into the recording beside the second of the main mix it was heard with, and whatever is
// queued when the microphone goes off was heard while it was on.
struct TMicLane {
    std::atomic<bool> Open{true};
    std::atomic<std::int64_t> MainFrames{0}; // pushed by the main tap
    std::atomic<std::int64_t> MicFrames{0};  // pushed to the microphone's queue, silence included
};

namespace {

// Pushes `Frames` frames of silence to a float push stream of `Channels` channels.
void PushSilence(std::uint32_t Push, int Channels, std::int64_t Frames) {
    static const std::vector<float> zeros(8192, 0.0f);
    const std::int64_t chunk = std::int64_t(zeros.size()) / std::max(1, Channels);
    while (Frames > 0) {
        const std::int64_t n = std::min(Frames, chunk);
        snd::pushData(Push, zeros.data(), std::uint32_t(n * Channels * std::int64_t(sizeof(float))));
        Frames -= n;
    }
}

} // namespace

std::uint32_t TStreamArchive::CreateTap(std::uint32_t Mixer, int Priority, std::uint32_t& Tap, std::uint32_t& Push,
                                        bool Mic) {
    snd::ChannelInfo ci;
    if (!Mixer || !snd::getInfo(Mixer, ci) || ci.rate <= 0 || ci.channels <= 0) return 0;
    Push = snd::createPushStream(ci.rate, ci.channels, snd::FlagFloat | snd::FlagDecode);
    if (!Push) return 0;
    const std::uint32_t push = Push;
    std::shared_ptr<TMicLane> lane = FMicLane;
    std::shared_ptr<TRecordedAudio> recorded = Mic ? nullptr : FRecorded;
    if (recorded) recorded->TapRate = ci.rate;
    Tap = snd::setDsp(
        Mixer,
        [push, lane, Mic, recorded](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
            if (Mic && lane && !lane->Open.load()) return;
            snd::pushData(push, samples, std::uint32_t(frames * channels * int(sizeof(float))));
            if (lane) (Mic ? lane->MicFrames : lane->MainFrames).fetch_add(frames);
            if (recorded) recorded->Took(frames);
        },
        Priority);
    if (!Tap) {
        snd::freeChannel(Push);
        Push = 0;
        return 0;
    }
    return Push;
}

bool TStreamArchive::CreateMicLane() {
    const std::uint32_t mainMixer = Handle(Sources().MainMixer);
    snd::ChannelInfo tapped, mic;
    if (!mainMixer || !snd::getInfo(hMainTapped, tapped) || !snd::getInfo(hMicTapped, mic) || tapped.rate <= 0)
        return false;
    // Both taps have run when the main mixer's block reaches its last DSP: the main tap is
    // on it or on one of its sources, and the microphone mixer is one of its sources.
    const std::shared_ptr<TMicLane> lane = FMicLane;
    const std::uint32_t push = hMicSplit;
    const std::int64_t micRate = mic.rate, mainRate = tapped.rate;
    const int channels = mic.channels;
    hLaneTapped = mainMixer;
    hLaneTap = snd::setDsp(
        mainMixer,
        [lane, push, micRate, mainRate, channels](snd::DspHandle, snd::Handle, float*, int, int) {
            const std::int64_t due = lane->MainFrames.load() * micRate / mainRate;
            const std::int64_t missing = due - lane->MicFrames.load();
            if (missing <= 0) return;
            PushSilence(push, channels, missing);
            lane->MicFrames.fetch_add(missing);
        },
        kLaneTapPriority);
    return hLaneTap != 0;
}

std::uint32_t TStreamArchive::CreateMainSource() {
    const TPlayerIni* p = com_settings::PlayerIni();
    const TSystemIni* sys = com_settings::SystemIni();
    std::uint32_t mixer = Handle(Sources().MainMixer);
    int priority = kMainTapPriority; // after every effect: the mix as it is sent
    if (p && p->StreamArchiveNoDSP) {
        if (sys && sys->SeparateMicAndMusicDSP) mixer = Handle(Sources().MusicMixer);
        priority = 1000;    // before the main effects chain
    }
    hMainTapped = mixer;
    return CreateTap(mixer, priority, hMainTap, hMainSplit, false);
}

bool TStreamArchive::InitChannels() {
    const TPlayerIni* p = com_settings::PlayerIni();
    const TSystemIni* sys = com_settings::SystemIni();
    if (!p) return false;
    try {
        const TCodecParams c = ParseEncoderCmdLine(p->SAEncoderCmdLine);
        Curencext = c.Ext;
        const int channels = (c.FormatIdx == 0 || c.FormatIdx == 1 || c.FormatIdx == 4) ? 2 : c.Channels;
        auto check = [](bool ok) {
            if (!ok) throw snd::lastError();
        };
        hSrcChan = snd::createMixer(p->SASampleRate, channels, snd::FlagFloat | snd::FlagDecode);
        check(hSrcChan != 0);
        FRecorded = std::make_shared<TRecordedAudio>();
        snd::ChannelInfo rec;
        if (snd::getInfo(hSrcChan, rec)) FRecorded->RecRate = rec.rate;
        const bool micLocalMute = sys && sys->MicLocalMute;
        const bool separate = sys && sys->SeparateMicAndMusicDSP;
        const bool micApart = (micLocalMute && p->SASource == 0) || (p->StreamArchiveNoDSP && separate);
        if (micApart) {
            FMicLane = std::make_shared<TMicLane>();
            // Taken apart for the local mute, the main archive records the microphone only
            // while it is on (it is told of every switch).
            if (micLocalMute && p->SASource == 0 && this == &MainArchive()) FMicLane->Open.store(FMicOn);
        }
        std::uint32_t src = 0;
        if (p->SASource == 0) {
            src = CreateMainSource();
        } else if (p->SASource >= 1 && p->SASource <= 3) {
            src = Sources().LineChannel ? Sources().LineChannel(p->SASource - 1) : 0;
            hMainSplit = src;
        }
        if (!src) throw -1;
        check(snd::mixerAddChannel(hSrcChan, src, snd::FlagSourceDownmix));
        if (micApart) {
            const std::uint32_t mic = Handle(Sources().MicMixer);
            hMicTapped = mic;
            check(CreateTap(mic, 1000, hMicTap, hMicSplit, true) != 0);
            check(snd::mixerAddChannel(hSrcChan, hMicSplit, snd::FlagSourceDownmix));
            if (hMainTap) check(CreateMicLane());
        }
        return true;
    } catch (int code) {
        ReportError(QStringLiteral("Stream Archive: init failed, error code: %1 (%2)")
                        .arg(code)
                        .arg(hv_utils::GetErrorText(code, false)));
        StopRecording(false);
        FState = false;
        return false;
    }
}

QString TStreamArchive::BuildCommandLine(QStringList& Args) {
    const TPlayerIni* p = com_settings::PlayerIni();
    snd::ChannelInfo ci;
    snd::getInfo(hSrcChan, ci);
    const int f = ci.rate;
    QString file;
    if (!Push_FileName.isEmpty()) {
        file = Push_FileName;
        Push_FileName.clear();
    } else {
        file = ExpandFileNameTemplate(p ? p->SAPath : QString(), Curencext);
    }
    file.replace(u'\\', u'/'); // stored Windows-style names
    if (QFileInfo::exists(file)) QFile::remove(file);
    Args = EncoderProcessArguments(p ? p->SAEncoderCmdLine : QString(), file, f);
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        ReportError(QStringLiteral("StreamArchive error: Unable to create folder \"%1\"").arg(folder));
        return {};
    }
    FRecordFN = file;
    return file;
}

bool TStreamArchive::StartRecording() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !InitChannels()) return false;
    const bool pushed = !Push_FileName.isEmpty();
    QStringList args;
    if (BuildCommandLine(args).isEmpty()) {
        StopRecording(false); // the requested state stays as reached
        return false;
    }
    snd::ChannelInfo ci;
    snd::getInfo(hSrcChan, ci);
    cast::EncoderSpec spec;
    for (const QString& a : args) spec.argv.push_back(a.toStdString());
    spec.bits = 16;
    spec.channels = ci.channels;
    spec.rate = ci.rate;
    hSAENC = spec.argv.empty() ? 0 : cast::encodeStart(spec);
    if (!hSAENC) {
        const int code = spec.argv.empty() ? int(cast::CastErrCreate) : cast::lastError();
        if (!FSilent) Log(QStringLiteral("StreamArchive error: %1. Please check recording format.").arg(code), rtError);
        StopRecording(false);
        FState = false;
        return false;
    }
    cast::encodeSetPaused(hSAENC, false);
    if (p->SACreateCue) {
        FCueSheet = std::make_unique<QStringList>();
        FCueTrackIdx = 0;
        FCuePrevBroadcastTitle = QStringLiteral(" ");
        FCueSound = 0;
        FCueLastMs = 0;
        const QFileInfo fi(FRecordFN);
        *FCueSheet << QStringLiteral("REM DATE %1").arg(platform::fromTDateTime(com_settings::NowTZ()).date().year())
                   << QStringLiteral("REM COMMENT  \"Created in Corvanta (Stream Archive)\"")
                   << QStringLiteral("FILE \"%1\" %2").arg(hv_utils::CueFileText(fi.fileName()), fi.suffix().toUpper());
    }
    std::weak_ptr<int> alive = FAlive;
    const std::uint32_t enc = hSAENC;
    cast::encodeSetNotify(hSAENC, [this, alive, enc](cast::EncHandle, int status) {
        if (status != cast::NotifyEncoderEnded) return;
        hv_utils::QueueInMainThread([this, alive, enc] {
            if (alive.expired() || hSAENC != enc) return;
            EncoderEnded();
        });
    });
    Thrd = new TStreamReaderThread(hSrcChan, p->SASource == 0 ? hMainSplit : 0, hLaneTap ? hMicSplit : 0, hMainSplit,
                                   hSAENC, FRecorded);
    Thrd->Start();
    if (p->SASplitOn && !pushed) {
        SplitTimer = std::make_unique<platform::Timer>(p->SASplitInterval * 60000, [this] { SplitTimerTimer(); });
        SplitTimer->setEnabled(true);
    }
    RecStarted = platform::Clock::instance().monotonicMs();
    QString title, artist;
    if (Sources().CurrentItem && Sources().CurrentItem(title, artist))
        UpdateTrackTitle(title, artist, Sources().CastTitle ? Sources().CastTitle() : broadcast_main::GetCastTitle());
    if (Push_Duration != -1) {
        StopTimer = std::make_unique<platform::Timer>(int(Push_Duration), [this] { StopTimerTimer(); });
        StopTimer->setEnabled(true);
    }
    return true;
}

void TStreamArchive::SaveCueSheet() {
    if (!FCueSheet) return;
    const QString fn = QFileInfo(FRecordFN).path() + u'/' + QFileInfo(FRecordFN).completeBaseName() +
                       QStringLiteral(".cue");
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& l : *FCueSheet) bytes += (l + QStringLiteral("\r\n")).toUtf8();
    // Checked to the last flush before it takes the place of any older file: a full disk
    // leaves no empty cue sheet.
    const QString error = hv_utils::WriteFileAtomic(fn, bytes);
    if (!error.isEmpty()) ReportError(QStringLiteral("StreamArchive error: %1").arg(error));
}

void TStreamArchive::StopRecording(bool KeepDurationTimer) {
    if (FCueSheet) {
        SaveCueSheet();
        FCueSheet.reset();
    }
    // The tap goes first, so the reader can take everything queued before it ends. Reader,
    // encoder and channels are then finished in the background: a cut never waits for them.
    if (hMainTap) snd::removeDsp(hMainTapped, hMainTap);
    if (hMicTap) snd::removeDsp(hMicTapped, hMicTap);
    if (hLaneTap) snd::removeDsp(hLaneTapped, hLaneTap);
    hMainTap = hMicTap = hLaneTap = 0;
    SplitTimer.reset();
    if (!KeepDurationTimer) StopTimer.reset();
    if (hSAENC) cast::encodeSetNotify(hSAENC, nullptr);
    if (Thrd || hSAENC || hSrcChan || hMainSplit || hMicSplit)
        FinishInBackground(Thrd, hSAENC, {hSrcChan, hMainSplit, hMicSplit});
    Thrd = nullptr;
    hSAENC = 0;
    hSrcChan = hMainSplit = hMicSplit = 0;
    hMainTapped = hMicTapped = hLaneTapped = 0;
    FMicLane.reset();
    FRecorded.reset();
    FRecordFN.clear();
}

void TStreamArchive::SplitTimerTimer() {
    if (FSilent) ConfirmSilentAttempt(); // a quiet restart that has recorded a whole segment
    FPushSkipReport = true;
    SetArchiveMode(false, true, true);
    const TPlayerIni* p = com_settings::PlayerIni();
    if (p && p->StreamArchiveOn) {
        Log(QStringLiteral("Stream archive: split recording"), rtSystem);
        FPushSkipReport = true;
        SetArchiveMode(true, true, false);
    }
    RecStarted = platform::Clock::instance().monotonicMs();
}

void TStreamArchive::StopTimerTimer() {
    SetArchiveMode(false, true, false);
    if (StateCallback) StateCallback();
    Log(QStringLiteral("StreamArchive: stop (record duration limit reached)"), rtSystem);
}

void TStreamArchive::UpdateTrackTitle(const QString& ATitle, const QString& AArtist, const QString& ABroadcastTitle) {
    if (!FCueSheet) return;
    const TPlayerIni* p = com_settings::PlayerIni();
    ++FCueTrackIdx;
    *FCueSheet << QString::asprintf("  TRACK %.2d AUDIO", FCueTrackIdx);
    auto quoted = [](const QString& s) { return u'"' + hv_utils::CueText(s) + u'"'; };
    if (!p || p->SACueFileUseCastTitle) {
        if (ABroadcastTitle != FCuePrevBroadcastTitle) *FCueSheet << QStringLiteral("    TITLE ") + quoted(ABroadcastTitle);
        FCuePrevBroadcastTitle = ABroadcastTitle;
    } else {
        *FCueSheet << QStringLiteral("    TITLE ") + quoted(ATitle) << QStringLiteral("    PERFORMER ") + quoted(AArtist);
    }
    // A title of the item that has just begun goes where the item began to sound in the file
    // (the title comes a little after); one within an item (a stream's) where it came.
    const TArchiveSources::TItemSound sound = Sources().CurrentSound ? Sources().CurrentSound() : TArchiveSources::TItemSound{};
    const bool begun = sound.Channel && sound.Channel != FCueSound;
    if (sound.Channel) FCueSound = sound.Channel;
    const qint64 at = RecordedMs(begun ? sound.StartedMs : -1);
    FCueLastMs = std::max(at, FCueLastMs);
    *FCueSheet << QStringLiteral("    INDEX 01 ") + hv_utils::FormatCueTime(FCueLastMs);
}

qint64 TStreamArchive::RecordedMs(qint64 AtMs) const {
    if (!FRecorded || FRecorded->TapRate <= 0)
        return std::max<qint64>(0, (AtMs >= 0 ? AtMs : platform::Clock::instance().monotonicMs()) - RecStarted);
    const std::int64_t tapped =
        (AtMs >= 0 ? FRecorded->TappedBefore(AtMs) : FRecorded->Tapped()) * 1000 / FRecorded->TapRate;
    const std::int64_t dropped =
        FRecorded->RecRate > 0 ? FRecorded->DroppedFrames.load() * 1000 / FRecorded->RecRate : 0;
    return std::max<std::int64_t>(0, tapped - dropped);
}

void TStreamArchive::EncoderEnded() {
    // The encoder is gone: a file it left empty (a full disk, a folder it could not write) is
    // no recording. Neither that file nor a cue sheet for it is kept, on a quick restart as
    // on a quiet one, so a disk that stays full does not fill up with empty files.
    const QString file = FRecordFN;
    const auto isEmpty = [&file] {
        const QFileInfo fi(file);
        return !file.isEmpty() && fi.exists() && fi.size() == 0;
    };
    const bool empty = isEmpty();
    if (FSilent || empty) FCueSheet.reset();
    if (FSilent) {
        // A quiet restart that failed: no line; the next attempt comes in a minute.
        FPushSkipReport = true;
        SetMode(false, false, false);
        if (isEmpty()) QFile::remove(file);
        if (ConfirmTimer) ConfirmTimer->stop();
        FSilent = false;
        ScheduleSilentAttempt();
        return;
    }
    ++ErrCnt;
    QString msg = QStringLiteral("Stream Recording: encoder exited with an error. Please check stream archive settings.");
    if (ErrCnt <= 2) msg += QStringLiteral(" Attempting to restart.");
    cv_utils::ReportPlaybackError(msg);
    const bool was = FState;
    SetArchiveMode(false, false, false);
    if (empty && isEmpty()) QFile::remove(file);
    if (!was) return;
    if (ErrCnt >= 3) {
        // The main archive, still meant to record, tries again quietly once a minute (a share
        // or disk back after a restart is caught) until a mode change.
        ScheduleSilentAttempt();
        return;
    }
    // The restart waits 2 s on a main-thread timer; any mode change meanwhile cancels it.
    FRestartWanted = true;
    if (!RestartTimer) {
        RestartTimer = std::make_unique<platform::Timer>(2000, [this] {
            if (!FRestartWanted) return;
            FRestartWanted = false;
            SetArchiveMode(true, false, false);
        });
        RestartTimer->setSingleShot(true);
    }
    RestartTimer->start();
}

void TStreamArchive::MicStateChanged(bool MicOn) {
    FMicOn = MicOn; // for the recordings started later
    const TPlayerIni* p = com_settings::PlayerIni();
    const TSystemIni* sys = com_settings::SystemIni();
    if (!p || !sys || !sys->MicLocalMute || p->SASource != 0 || !hMicSplit || !GetArchiveState()) return;
    // While the microphone is off its tap queues nothing (its queue is made up with silence);
    // what it queued while on was heard then, and is recorded.
    if (FMicLane) FMicLane->Open.store(MicOn);
}

// Never freed: they may still hold channels when static destruction runs; StopAll ends them.
TStreamArchive& MainArchive() {
    static auto* a = new TStreamArchive;
    return *a;
}
TStreamArchive& CommandArchive() {
    static auto* a = new TStreamArchive;
    return *a;
}

void StopAll() {
    MainArchive().SetArchiveMode(false, true, false);
    CommandArchive().SetArchiveMode(false, true, false);
}

void MicStateChanged(bool MicOn) { MainArchive().MicStateChanged(MicOn); }

std::function<void(qint32 AState)> MicrophoneStateCallback() {
    return [](qint32 AState) { MicStateChanged(AState != 0); };
}

} // namespace streamarchive
