/*
 * Runs the DTMF detector's worker loop and manages the single detector with its source channel.
 * The loop pulls audio through a mono mixer, whose DSP applies the delay line, and passes each
 * block to TDTMFAnalysis; recognised keys go to the shared detection list, which the scheduler
 * reads through the hooks. A network stream is first copied into a push stream, while a line
 * input's channel is attached directly. A detector must have stopped before its source channel is
 * released, because the loop reads that channel until it ends.
 */
#include "cv_dtmf.h"

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "HvInput.h"
#include "audio_main.h"
#include "audio_netstreamreader.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_scheduler.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "mainthread.h"
#include "sound.h"

namespace snd = platform::sound;

namespace cv_dtmf {

namespace {

std::unique_ptr<TDTMFChecker> g_checker;
quint32 g_lastSource = 0;
// The line input that created g_lastSource and has to free it; null when the detector reads a
// network stream.
THvInput* g_lastSourceInput = nullptr;

} // namespace

bool AttachSource(quint32 AMixer, quint32 ASource, int AMode) {
    snd::ChannelInfo info;
    if (!snd::getInfo(ASource, info)) return false;
    if (AMode != 0 && info.channels != 2) {
        cv_utils::ReportPlaybackError(QStringLiteral(
            "Warning: DTMF source is not stereo. Stereo processing settings are ignored. Using left channel only. "));
    } else if (info.channels == 2) {
        // The wanted mix goes to both channels, so the mono mixer hears it however it folds
        // stereo down: 0 left (as it is), 1 right, 2 both mixed, 3 the difference.
        const int mode = AMode >= 0 && AMode <= 3 ? AMode : 0;
        // With l = 0.6 and r = 0.2, mode 1 writes 0.2 to both channels, mode 2 writes 0.4 and mode
        // 3 writes 0.2, half the difference.
        snd::setDsp(
            ASource,
            [mode](snd::DspHandle, snd::Handle, float* s, int frames, int channels) {
                if (channels != 2) return;
                for (int i = 0; i < frames; ++i) {
                    const float l = s[2 * i], r = s[2 * i + 1];
                    s[2 * i] = s[2 * i + 1] = mode == 0 ? l : mode == 1 ? r : mode == 2 ? 0.5f * (l + r) : 0.5f * (l - r);
                }
            },
            0);
    }
    // A source that is already in the mixer counts as attached.
    return snd::mixerAddChannel(AMixer, ASource, 0) || snd::lastError() == snd::ErrAlready;
}

// ---------------------------------------------------------------------------------------

TDTMFChecker::TDTMFChecker(quint32 ASourceChan, const QString& ASourceURL)
    : FSrcChan(ASourceChan), FNetSource(ASourceChan == 0) {
    // The net reader supplies the worker thread for both kinds of source, since OnExecute runs
    // Loop in it. With a line input nothing here calls Connect, so the URL goes unused.
    FNetReader = std::make_unique<TNetStreamReader>(ASourceURL, nullptr, nullptr, QStringLiteral("DtmfReader"));
    FNetReader->OnExecute = [this] { Loop(); };
    if (const TPlayerIni* p = com_settings::PlayerIni()) {
        FChannelMode = p->DTMFChannelMode;
        FThreshold = p->DTMFThreshold;
    }
}

TDTMFChecker::~TDTMFChecker() {
    Stop();
}

void TDTMFChecker::Start() {
    FNetReader->Start();
}

void TDTMFChecker::Stop() {
    // The destructor calls Stop again after an explicit stop, and this flag makes the second call
    // return at once.
    if (FStopped) return;
    FStopped = true;
    FNetReader->StopThread();
    TNetStreamReader* r = FNetReader.get();
    // The loop uses this object's members, so the thread has to be finished before the object may
    // go.
    platform::waitServingMainThread([r] { return r->Finished(); }, -1, {r});
}

QString TDTMFChecker::Status() {
    // A line input reports "undefined" too, even while it works, because only a network source has
    // a stream state and a caption.
    if (FFailed || !FNetSource || !FStreamActive) return QStringLiteral("undefined");
    return QStringLiteral("[OK]") + FNetReader->Caption();
}

// Replaces the push stream with one in the rate and channel count of the newly connected stream.
// On failure FSrcChan stays 0, which makes attach do nothing and sends the loop into its
// one-second retry.
bool TDTMFChecker::ConnectNet() {
    if (FSrcChan) snd::freeChannel(FSrcChan);
    FSrcChan = 0;
    FNetReader->Connect();
    const quint32 m = FNetReader->Chan();
    snd::ChannelInfo info;
    if (!m || !FNetReader->StreamReady() || !snd::getInfo(m, info)) return false;
    FSrcChan = snd::createPushStream(info.rate, info.channels, snd::FlagDecode | snd::FlagFloat);
    return FSrcChan != 0;
}

void TDTMFChecker::Loop() {
    // Any stop request ends the sleeps at once.
    auto sleep = [this](int ms) {
        // Sleeping in 10 ms steps lets a stop request cut even the one-second retry pause short.
        for (int t = 0; t < ms && !FNetReader->Terminated(); t += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const snd::Handle mixer = snd::createMixer(kAnalysisRate, 1, snd::FlagFloat | snd::FlagDecode);
    if (!mixer) {
        cv_utils::ReportPlaybackError(QStringLiteral("DTMF detector stopped: source error %1").arg(snd::lastError()));
        FFailed = true;
        return;
    }
    auto attach = [&] {
        if (!FSrcChan) return;
        snd::ChannelInfo info;
        // Bytes per frame of the source, needed to turn the frame limit below into bytes: stereo
        // float gives 2 * 4 = 8.
        if (snd::getInfo(FSrcChan, info)) FFrameBytes = info.channels * (info.bitsPerSample == 32 ? 4 : 2);
        AttachSource(mixer, FSrcChan, FChannelMode);
    };
    if (FNetSource) ConnectNet();
    attach();
    // The delay line is shared state that outlives a detector, so it is cleared here before the
    // new mixer's DSP starts to use it.
    SetDTMFWindow(DelayMsOfSetting(com_settings::PlayerIni() ? com_settings::PlayerIni()->DTMFDelay : 0));
    const snd::DspHandle dsp = snd::setDsp(
        mixer, [](snd::DspHandle, snd::Handle, float* s, int frames, int channels) { DelayLineProcess(s, frames * channels); },
        0);
    TDTMFAnalysis analysis(FThreshold);
    float block[platform::sound::Fft512::kSize];
    std::vector<char> transfer;
    while (!FNetReader->Terminated()) {
        if (FNetSource) {
            const quint32 src = FNetReader->Chan();
            bool active = src && FSrcChan && FNetReader->IsStreamActive();
            FStreamActive = active;
            if (active) {
                const qint64 size = snd::secondsToBytes(src, 0.1);
                if (size > 0) transfer.resize(size_t(size));
                // Drains what the stream has ready, a tenth of a second per read. An empty read
                // ends only this round, while a negative one marks the stream as lost.
                while (!FNetReader->Terminated() && size > 0) {
                    const std::int64_t got = snd::getData(src, transfer.data(), std::uint32_t(size));
                    if (got < 0) {
                        active = false;
                        break;
                    }
                    if (got == 0) break;
                    snd::pushData(FSrcChan, transfer.data(), std::uint32_t(got));
                }
            }
            if (!active) {
                FStreamActive = false;
                sleep(1000);
                if (FNetReader->Terminated()) break;
                // Each reconnect makes a new push stream, so it has to be attached to the mixer
                // again.
                ConnectNet();
                attach();
                continue;
            }
        }
        // Pushing no data changes nothing and returns the number of bytes queued in the source, or
        // a negative value on error.
        const std::int64_t queued = snd::pushData(FSrcChan, nullptr, 0);
        if (queued < 0) {
            cv_utils::ReportPlaybackError(QStringLiteral("DTMF detector stopped: source error %1").arg(snd::lastError()));
            FFailed = true;
            break;
        }
        // One block is 512 samples at 16 kHz, or 32 ms, which takes 1536 frames from a 48 kHz
        // source. Waiting for 4096 frames keeps the mixer from running out of source audio within
        // a block.
        if (queued < 4096 * FFrameBytes) {
            sleep(50);
            continue;
        }
        // A partial block is not analysed, because the FFT needs all 512 samples.
        if (snd::getData(mixer, block, sizeof block) != std::int64_t(sizeof block)) continue;
        if (const char key = analysis.AnalyseBlock(block)) AddDetection(key);
    }
    FStreamActive = false;
    if (dsp) snd::removeDsp(mixer, dsp);
    snd::freeChannel(mixer);
    // Only the push stream belongs to the loop; a line input's channel is left for ReleaseSource.
    if (FNetSource && FSrcChan) {
        snd::freeChannel(FSrcChan);
        FSrcChan = 0;
    }
}

// ---------------------------------------------------------------------------------------

namespace {
// The source channel is released with its detector: a line input's channel that nobody reads
// would otherwise keep queueing recorded audio.
void ReleaseSource() {
    if (g_lastSource) {
        if (g_lastSourceInput) g_lastSourceInput->FreeChan(g_lastSource, false);
        else snd::freeChannel(g_lastSource);
    }
    g_lastSource = 0;
    g_lastSourceInput = nullptr;
}
} // namespace

void StopDTMFChecker() {
    if (g_checker) {
        // Stop returns only after the loop has ended, so ReleaseSource cannot free a channel that
        // is still being read.
        g_checker->Stop();
        g_checker.reset();
    }
    ReleaseSource();
}

void StartDTMFChecker(quint32 ASourceChan, const QString& AURL, THvInput* AInput) {
    // Must come before the assignments below, which would otherwise overwrite the old source
    // channel before it is released.
    StopDTMFChecker();
    g_lastSource = ASourceChan;
    g_lastSourceInput = ASourceChan ? AInput : nullptr;
    g_checker = std::make_unique<TDTMFChecker>(ASourceChan, AURL);
    g_checker->Start();
}

bool IsDTMFCheckerActive() {
    // A network detector that is waiting to reconnect still counts as active; only a source error
    // sets Failed.
    return g_checker && !g_checker->Failed();
}

QString GetDTMFSourceStatus() {
    return g_checker ? g_checker->Status() : QStringLiteral("undefined");
}

void InstallHooks() {
    auto& h = cv_scheduler::Hooks();
    h.IsDTMFCheckerActive = [] { return IsDTMFCheckerActive(); };
    h.StopDTMFChecker = [] { StopDTMFChecker(); };
    // The list is not cleared, so a digit stays visible to later scheduler ticks until it is 1.5 s
    // old.
    h.GetDetectedDigits = [](int) { return GetDetectedDigits(false); };
    h.StartDTMFChecker = [](int ASource, const QString& AUrl) {
        if (ASource == 1) {
            StartDTMFChecker(0, AUrl);
            return;
        }
        const int line = ASource == 0 ? 0 : ASource - 1;
        TAudio* audio = dm_player::Audio();
        THvInput* in = audio ? audio->GetLine(line) : nullptr;
        const quint32 chan = in ? in->CreateChan(snd::FlagDecode | snd::FlagFloat) : 0;
        // Returning here leaves a detector that is already running untouched, as only
        // StartDTMFChecker stops it.
        if (!chan) {
            cv_utils::ReportPlaybackError(QStringLiteral("DTMF detector: line input %1 is not available").arg(line + 1));
            return;
        }
        StartDTMFChecker(chan, QString(), in);
    };
    dm_services::Services().Live.RestartDTMFDetector = [] {
        StopDTMFChecker();
        cv_scheduler::UpdateDTMFChecker();
    };
}

} // namespace cv_dtmf
