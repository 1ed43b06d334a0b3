#include "broadcast_main.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "broadcast_stats.h"
#include "broadcast_title.h"
#include "cast/encoder.h"
#include "com_settings_types.h"
#include "hv_inifile.h"
#include "hv_logger.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "sound.h"
#include "timer.h"

namespace cast = platform::sound::cast;
namespace snd = platform::sound;

namespace broadcast_main {

namespace {

// Wakes one feed thread; shared between the tap and the thread. No mutex: the tap never
// waits for a feed thread that was preempted while it held one. The thread waits on the
// flag's futex with a time-out, so it also looks at the clock while nothing wakes it.
struct TFeedWake {
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    std::atomic<int> Signalled{0};
    // The tap feeds the thread's output (its snapshot holds it): only then does the thread
    // make up for a stalled source with silence.
    std::atomic<bool> Fed{false};
    void Set()
    {
        if (Signalled.exchange(1, std::memory_order_acq_rel) == 0) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
    // True when set, false when `ms` passed first.
    bool Wait(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Signalled.exchange(0, std::memory_order_acq_rel) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const timespec ts{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
            Futex(FUTEX_WAIT_PRIVATE, 0, &ts);
        }
        return true;
    }

private:
    void Futex(int op, int value, const timespec* timeout)
    {
        syscall(SYS_futex, reinterpret_cast<int*>(&Signalled), op, value, timeout, nullptr, 0);
    }
};

struct TTap {
    snd::Handle Split = 0;
    std::shared_ptr<TFeedWake> Wake;
    std::int64_t WakeBytes = 0; // queued bytes that wake the feed thread
};

// The feed thread is woken once this much audio waits, not for every block: four times a
// second instead of once per block, for a stream whose listeners buffer seconds.
constexpr double kFeedWakeSeconds = 0.25;
// The longest the feed thread waits for an encoder to take input before it looks at the
// backlog again.
constexpr int kEncoderWaitMs = 200;
// A source that has stalled (nothing plays and the mix produces no silence, or its device is
// gone) is made up for with silence paced by the clock, so the server keeps the source and its
// listeners, and a connection the server closes is noticed. A mix says when it stalls (its
// pull gets nothing): the silence then follows its audio at once, and the stream keeps its
// pace across the hand-over. A source that says nothing (nobody pulls it any more: its device
// is gone) has stalled once it has given no block for this long: longer than the gaps of a mix
// that plays (a busy no-sound device makes up for up to a second at once).
constexpr std::int64_t kSourceStallNs = 1000 * 1000000LL;
// What may stay in an output's source queue when everything has been sent: the frame or two
// its resampler cannot take without the next block.
constexpr double kSourceLeftSeconds = 0.01;
// How often a feed thread looks at the clock while the tap does not wake it.
constexpr int kSilenceCheckMs = 250;
// The most silence written at once: an encoder that took nothing for a long time is not
// flooded with all it missed.
constexpr std::int64_t kMostSilenceNs = 2000 * 1000000LL;

struct TUnit {
    TBroadcastSettings* Settings = nullptr;
    TReportProc ReportProc;
    QString ProgramFolder;
    QString DataFolder;
    TMicSeparateFunc MicSeparate;
    platform::MessageWindow::Handle PlayerWindow;
    snd::Handle SourceChannel = 0;
    snd::DspHandle SourceDsp = 0;
    snd::SyncHandle SourceStallSync = 0;
    snd::Handle SplitSource = 0;
    QHash<int, platform::Timer*> Timers; // output ID -> reconnect timer (main thread)
    QString CastTitle;
    std::mutex CastTitleLock;
    std::unique_ptr<TLog> ServerLog;
    std::mutex ServerLogLock;
};
TUnit& U()
{
    static TUnit u;
    return u;
}

// The tap reads a snapshot of the connected outputs, so the audio thread never waits for
// the outputs lock; the snapshot is rebuilt under that lock whenever a connection changes.
// gTapsLock guards only the pointer: it is held for a copy or a swap, nothing else.
// gTapsVersion counts the swaps: the tap keeps its own copy and takes the pointer lock only
// after a change, and then only when it is free (else it keeps its copy for one more block).
std::mutex gTapsLock;
std::shared_ptr<const std::vector<TTap>> gTaps;
std::atomic<std::uint64_t> gTapsVersion{0};
// Where the audio of the latest block the tap saw ends (steady clock, ns; 0: none yet), and
// when that block came.
std::atomic<std::int64_t> gSourceEndNs{0};
std::atomic<std::int64_t> gSourceAtNs{0};
// Where the first block after a stall begins (the time it came): the broadcast's silence for
// the stall ends there. Stored before gSourceEndNs, so that a reader that sees the block's end
// sees this too.
std::atomic<std::int64_t> gSourceResumedNs{0};
// Where the audio before that stall ended: the stall's silence begins there. Stored before
// gSourceResumedNs.
std::atomic<std::int64_t> gSourceStallFromNs{0};
// The source said that it stalled, and no block has come since.
std::atomic<bool> gSourceStalled{false};
// The source channel's sample rate (0: not known).
std::atomic<int> gSourceRate{0};
// The tap's copy and the version it was taken at (audio thread only).
std::shared_ptr<const std::vector<TTap>> gTapCopy;
std::uint64_t gTapCopyVersion = 0;
// Snapshots replaced while the tap may still hold them. They are freed by a later rebuild
// once nobody else holds them, so the audio thread never frees one. Guarded by the outputs
// lock (RebuildTaps' callers hold it).
std::vector<std::shared_ptr<const std::vector<TTap>>> gRetiredTaps;

// Histogram of nanosecond times with 16 steps per power of two (6% wide), written with
// relaxed atomic adds only, so the audio thread can record into it.
class TWaitHistogram {
public:
    void Add(std::int64_t ns)
    {
        if (ns < 0) ns = 0;
        Counts[size_t(Index(std::uint64_t(ns)))].fetch_add(1, std::memory_order_relaxed);
        std::int64_t m = Max.load(std::memory_order_relaxed);
        while (ns > m && !Max.compare_exchange_weak(m, ns, std::memory_order_relaxed)) {
        }
    }
    void Reset()
    {
        for (auto& c : Counts) c.store(0, std::memory_order_relaxed);
        Max.store(0, std::memory_order_relaxed);
    }
    TTapWaitFigures Figures() const
    {
        std::vector<std::uint64_t> c(kBuckets);
        std::uint64_t n = 0;
        for (int i = 0; i < kBuckets; ++i) n += (c[size_t(i)] = Counts[size_t(i)].load(std::memory_order_relaxed));
        TTapWaitFigures f;
        f.Count = n;
        f.MaxUs = double(Max.load(std::memory_order_relaxed)) / 1000.0;
        // The upper edge of the bucket holding the rank (never below the true value), capped at
        // the largest time seen.
        const auto at = [&](double p) {
            if (!n) return 0.0;
            const std::uint64_t rank = std::min<std::uint64_t>(n, std::uint64_t(std::ceil(p * double(n))));
            std::uint64_t seen = 0;
            for (int i = 0; i < kBuckets; ++i) {
                seen += c[size_t(i)];
                if (seen >= std::max<std::uint64_t>(rank, 1)) return std::min(f.MaxUs, double(UpperEdge(i)) / 1000.0);
            }
            return f.MaxUs;
        };
        f.P50Us = at(0.5);
        f.P99Us = at(0.99);
        f.P9999Us = at(0.9999);
        return f;
    }

private:
    static constexpr int kSub = 16;                 // steps per power of two
    static constexpr int kBuckets = (64 - 3) * kSub; // enough for any 64-bit time
    static int Index(std::uint64_t v)
    {
        if (v < kSub) return int(v);
        const int octave = 63 - __builtin_clzll(v); // >= 4
        return (octave - 3) * kSub + int((v >> (octave - 4)) & (kSub - 1));
    }
    static std::uint64_t UpperEdge(int i)
    {
        if (i < kSub) return std::uint64_t(i);
        const int octave = i / kSub + 3, sub = i % kSub;
        return ((std::uint64_t(kSub + sub) + 1) << (octave - 4)) - 1;
    }
    std::array<std::atomic<std::uint64_t>, kBuckets> Counts{};
    std::atomic<std::int64_t> Max{0};
};
TWaitHistogram gSnapshotWait; // the tap's copy of the snapshot, lock included
TWaitHistogram gTapTime;      // the whole tap: snapshot, pushes and wake-ups

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex gReportLock;
// Counts InitBroadcast/FinalizeBroadcast: calls queued to the main thread by a former
// set-up find it changed and do nothing.
std::atomic<int> gGeneration{0};

void Report(const QString& s)
{
    TReportProc proc;
    {
        std::lock_guard lock(gReportLock);
        proc = U().ReportProc;
    }
    if (proc) proc(s);
}

TReportProc ReportProcCopy()
{
    std::lock_guard lock(gReportLock);
    return U().ReportProc;
}

TBroadcastOutput* OutputAt(int i)
{
    auto* s = U().Settings;
    if (!s || i < 0 || i >= s->BOutputs()->Count()) return nullptr;
    return s->BOutputs()->GetItem(i);
}

int IndexOfId(int id)
{
    auto* s = U().Settings;
    if (!s) return -1;
    for (int i = 0; i < s->BOutputs()->Count(); ++i)
        if (s->BOutputs()->GetItem(i)->ID == id) return i;
    return -1;
}

std::string Ansi(const QString& s) { return hv_inifile::UnicodeToAnsi(s).toStdString(); }

} // namespace

// ---- Feed thread ------------------------------------------------------------------------------

class TBroadcastFeedEncoderThrd : public THvThread {
public:
    TBroadcastFeedEncoderThrd() : THvThread(true) { FreeOnTerminate = true; }
    std::atomic<snd::Handle> SrcChan{0};
    snd::Handle MixChan = 0;
    cast::EncHandle Encoder = 0;
    int OutputId = 0;
    std::shared_ptr<TFeedWake> ReadEvent = std::make_shared<TFeedWake>();

protected:
    void TerminatedSet() override { ReadEvent->Set(); }
    void Execute() override
    {
        std::vector<float> buf;
        snd::ChannelInfo mi;
        snd::getInfo(MixChan, mi);
        const int frameBytes = std::max(1, mi.channels) * 4;
        // The stream has had the source's audio or silence up to here (steady clock, ns). An
        // output that connects while the source has stalled starts with the stall's last
        // seconds of silence (kMostSilenceNs), at once: encoders that hold audio before their
        // first page (opusenc two seconds) then send it before a server gives up on the source.
        std::int64_t silenceUntil = std::max(gSourceEndNs.load(std::memory_order_acquire), NowNs() - kMostSilenceNs);
        while (!Terminated()) {
            ReadEvent->Wait(kSilenceCheckMs);
            if (Terminated()) break;
            const snd::Handle src = SrcChan.load();
            if (!FeedSilence(mi, silenceUntil)) continue;
            // Backlog: more than 30 s waiting means the server takes the stream too slowly;
            // 20 s are dropped and the stream goes on.
            const std::int64_t queued = snd::pushData(src, nullptr, 0);
            if (queued > 0 && snd::bytesToSeconds(src, queued) > 30.0) {
                std::int64_t drop = snd::secondsToBytes(src, 20.0);
                std::vector<char> sink(65536);
                bool ended = false;
                while (drop > 0) {
                    const std::int64_t n = snd::getData(src, sink.data(), std::uint32_t(std::min<std::int64_t>(drop, 65536)));
                    if (n < 0) {
                        ended = true;
                        break;
                    }
                    if (n == 0) break;
                    drop -= n;
                }
                if (ended) break;
                int idx;
                {
                    TBroadcastLock lock;
                    idx = IndexOfId(OutputId);
                }
                Report(QStringLiteral("Sending data to a server is slow. Please check network upload speed (Output %1)")
                           .arg(idx + 1));
            }
            for (int chunk = 1; chunk <= 50 && !Terminated(); ++chunk) {
                // An encoder that takes no input (its server stopped reading) holds the
                // thread only briefly: the audio waits in the source queue, where the
                // backlog rule above bounds it.
                if (!cast::encodeReady(Encoder, kEncoderWaitMs)) break;
                const std::int64_t q = snd::pushData(SrcChan.load(), nullptr, 0);
                if (q <= 0) break;
                std::int64_t want = snd::secondsToBytes(MixChan, snd::bytesToSeconds(SrcChan.load(), q));
                if (want <= 0) break;
                want = std::min<std::int64_t>(want, 51200);
                want -= want % frameBytes;
                if (want <= 0) break;
                buf.resize(size_t(want) / 4);
                const std::int64_t got = snd::getData(MixChan, buf.data(), std::uint32_t(want));
                if (got <= 0) break;
                // A mix that plays silence (one that produces it while nothing plays) gives
                // the encoder the broadcast's silence, which it does not make almost nothing of.
                if (IsDigitalSilence(buf.data(), size_t(got) / 4)) Quiet(buf.data(), size_t(got) / 4);
                if (!cast::encodeWrite(Encoder, buf.data(), int(got / frameBytes), kEncoderWaitMs)) break;
                // The source's audio has gone in: silence for a stall before it would now land
                // after it, so none is written any more (what a busy encoder did not take).
                silenceUntil = std::max(silenceUntil, gSourceResumedNs.load(std::memory_order_acquire));
                if (chunk % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        TBroadcastLock lock;
        if (auto* s = U().Settings)
            for (int i = 0; i < s->BOutputs()->Count(); ++i)
                if (s->BOutputs()->GetItem(i)->ReaderThrd == this) s->BOutputs()->GetItem(i)->ReaderThrd = nullptr;
    }

private:
    // While the tap feeds this output and its source has stalled with nothing left to send,
    // the encoder gets the broadcast's silence for the time since the source's audio ended (or
    // since the last silence), as the clock counts it; when the source comes back, the silence
    // runs on up to where the source's first block begins, so a stop and a start leave the
    // stream as long as the air. The silence goes in by this thread only, before anything the
    // source gives later, so it never lands inside the source's audio. False when the encoder
    // is gone.
    bool FeedSilence(const snd::ChannelInfo& mi, std::int64_t& silenceUntil)
    {
        const std::int64_t now = NowNs();
        const std::int64_t end = gSourceEndNs.load(std::memory_order_acquire);
        const std::int64_t resumed = gSourceResumedNs.load(std::memory_order_acquire);
        const bool stalled = gSourceStalled.load(std::memory_order_acquire);
        const snd::Handle src = SrcChan.load();
        std::int64_t from, until;
        if (!ReadEvent->Fed.load(std::memory_order_acquire)) {
            silenceUntil = std::max(silenceUntil, end);
            return true;
        }
        const double queued = snd::bytesToSeconds(src, snd::pushData(src, nullptr, 0));
        if (resumed > silenceUntil && queued <= double(end - resumed) / 1e9 + kSourceLeftSeconds) {
            // Back after a stall, with nothing from before it waiting: the silence from where
            // the audio before the stall ended up to the source's first block.
            from = std::max({silenceUntil, gSourceStallFromNs.load(std::memory_order_relaxed), resumed - kMostSilenceNs});
            until = resumed;
        } else if ((stalled || now - end >= kSourceStallNs) && queued < kSourceLeftSeconds) {
            from = std::max({silenceUntil, end, now - kMostSilenceNs});
            until = now;
        } else {
            silenceUntil = std::max(silenceUntil, end);
            return true;
        }
        const int rate = std::max(1, mi.rate), chans = std::max(1, mi.channels);
        const std::int64_t frames = std::max<std::int64_t>(0, (until - from) * rate / 1000000000);
        const int chunk = 51200 / (4 * chans);
        std::int64_t written = 0;
        while (written < frames && !Terminated()) {
            if (!cast::encodeReady(Encoder, kEncoderWaitMs)) break;
            const int n = int(std::min<std::int64_t>(chunk, frames - written));
            if (Silence.size() < size_t(n) * size_t(chans)) Silence.resize(size_t(n) * size_t(chans));
            Quiet(Silence.data(), size_t(n) * size_t(chans));
            if (!cast::encodeWrite(Encoder, Silence.data(), n, kEncoderWaitMs)) return false;
            written += n;
        }
        silenceUntil = written == frames && until == resumed ? until : from + written * 1000000000 / rate;
        return true;
    }
    // The broadcast's silence in out[0 .. count): each sample at random 0 or one step of the
    // encoders' 16-bit input up or down (about -93 dBFS, far below hearing). Exact zeros would
    // not keep every stream going: encoders make almost nothing of them (Ogg Vorbis one 4 KiB
    // page in six seconds, AAC frames of a few bytes that a server passes on to its listeners
    // seconds apart), and a server drops a source that sends nothing for its time-out.
    void Quiet(float* out, size_t count)
    {
        constexpr float kStep = 1.0f / 32767.0f;
        for (size_t i = 0; i < count;) {
            NoiseState ^= NoiseState << 13; // xorshift64: two bits a sample, their difference
            NoiseState ^= NoiseState >> 7;
            NoiseState ^= NoiseState << 17;
            std::uint64_t bits = NoiseState;
            for (const size_t end = std::min(count, i + 32); i < end; ++i, bits >>= 2)
                out[i] = float(int(bits & 1) - int((bits >> 1) & 1)) * kStep;
        }
    }
    // Every sample zero (either sign); audio stops at its first other sample.
    static bool IsDigitalSilence(const float* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (samples[i] != 0.0f) return false;
        return true;
    }
    std::vector<float> Silence;
    std::uint64_t NoiseState = 0x9E3779B97F4A7C15ull;
};

namespace {

// Caller holds the outputs lock.
void RebuildTaps()
{
    auto taps = std::make_shared<std::vector<TTap>>();
    auto* s = U().Settings;
    for (int i = 0; s && i < s->BOutputs()->Count(); ++i) {
        TBroadcastOutput* o = s->BOutputs()->GetItem(i);
        auto* t = static_cast<TBroadcastFeedEncoderThrd*>(o->ReaderThrd);
        if (!t) continue;
        const bool fed = s->bEnableBroadcast && o->bEnabled && o->SplitChan && o->hEncoder && !o->StatsOnly();
        if (fed) taps->push_back({o->SplitChan, t->ReadEvent, snd::secondsToBytes(o->SplitChan, kFeedWakeSeconds)});
        t->ReadEvent->Fed.store(fed, std::memory_order_release);
    }
    std::shared_ptr<const std::vector<TTap>> old = std::move(taps);
    {
        std::lock_guard lock(gTapsLock);
        gTaps.swap(old);
        gTapsVersion.fetch_add(1, std::memory_order_release);
    }
    // The tap may still be using the old snapshot: keep it until only this list holds it.
    std::erase_if(gRetiredTaps, [](const auto& t) { return t.use_count() == 1; });
    if (old) gRetiredTaps.push_back(std::move(old));
}

void StopFeedThread(TBroadcastOutput* o)
{
    auto* t = static_cast<TBroadcastFeedEncoderThrd*>(o->ReaderThrd);
    o->ReaderThrd = nullptr;
    if (t) t->Terminate();
    RebuildTaps();
}

// The tap's copy of the snapshot, taken again after a change when the pointer lock is free.
// Only the thread that pulls the source uses it (the tap, and the source's stall procedure,
// which run inside the same pull).
const std::vector<TTap>* TapCopy()
{
    if (gTapsVersion.load(std::memory_order_acquire) != gTapCopyVersion) {
        std::unique_lock lock(gTapsLock, std::try_to_lock);
        if (lock.owns_lock()) {
            // The copy it replaces is still held by the retired list: never freed here.
            gTapCopy = gTaps;
            gTapCopyVersion = gTapsVersion.load(std::memory_order_relaxed);
        }
    }
    return gTapCopy.get();
}

// The source's pull got nothing (the mix stopped: its last track ended): every feed thread is
// woken to go on with silence from where the audio ended.
void SourceStallProc(snd::SyncHandle, snd::Handle, std::int64_t Data)
{
    if (Data != 0) return;
    gSourceStalled.store(true, std::memory_order_release);
    if (const auto* taps = TapCopy())
        for (const TTap& t : *taps) t.Wake->Set();
}

void SourceDSPProc(snd::DspHandle, snd::Handle, float* samples, int frames, int channels)
{
    const std::int64_t t0 = NowNs();
    // Only this procedure writes the source's times (one block after the other). A device
    // mixes a few blocks in a row and then waits for its card: a block that comes right after
    // the one before begins where that one's audio ends; one that comes after a pause begins
    // when it comes.
    const int rate = gSourceRate.load(std::memory_order_relaxed);
    const std::int64_t len = rate > 0 ? std::int64_t(frames) * 1000000000 / rate : 0;
    const std::int64_t end = gSourceEndNs.load(std::memory_order_relaxed);
    // The first block after a stall: the stall's silence ends where it begins.
    if (gSourceStalled.exchange(false, std::memory_order_acq_rel) || t0 - end >= kSourceStallNs) {
        gSourceStallFromNs.store(end, std::memory_order_relaxed);
        gSourceResumedNs.store(t0, std::memory_order_release);
    }
    const std::int64_t begin = t0 - gSourceAtNs.exchange(t0, std::memory_order_relaxed) < len / 2 ? end : t0;
    gSourceEndNs.store(begin + len, std::memory_order_release);
    const auto* taps = TapCopy();
    gSnapshotWait.Add(NowNs() - t0);
    if (taps) {
        const std::uint32_t bytes = std::uint32_t(frames) * std::uint32_t(channels) * 4u;
        for (const TTap& t : *taps) {
            const std::int64_t queued = snd::pushData(t.Split, samples, bytes);
            if (queued < 0 || queued >= t.WakeBytes) t.Wake->Set();
        }
    }
    gTapTime.Add(NowNs() - t0);
}

// ---- Stop thread ------------------------------------------------------------------------------

void StopEncoderInBackground(cast::EncHandle enc)
{
    THvThread* t = THvThread::CreateAnonymousThread([enc] { cast::encodeStop(enc); });
    t->Start();
}

} // namespace

// ---- Connection thread -------------------------------------------------------------------------

class TBroadcastInitThrd : public THvThread {
public:
    TBroadcastInitThrd(const QByteArray& Acontent, int AoutIdx, platform::MessageWindow::Handle AhwndPlayer)
        : THvThread(true), content(Acontent), outIdx(AoutIdx), hwndPlayer(AhwndPlayer)
    {
        FreeOnTerminate = true;
        TBroadcastLock lock;
        if (TBroadcastOutput* o = OutputAt(outIdx)) {
            FId = o->ID;
            FEnc = o->hEncoder;
        }
        if (auto* s = U().Settings) {
            GTitle = s->sStreamTitle;
            GStreamURL = s->sStreamUrl;
            GGenre = s->sStreamGenre;
            GDescription = s->sStreamDescription;
        }
    }

protected:
    void Execute() override;

private:
    bool FindOutput()
    {
        outIdx = IndexOfId(FId);
        return outIdx >= 0;
    }
    void PlayIntro(TBroadcastOutput* o);

    QByteArray content;
    int outIdx;
    platform::MessageWindow::Handle hwndPlayer;
    int FId = -1;
    std::uint32_t FEnc = 0; // the encoder this thread connects
    QString GTitle, GStreamURL, GGenre, GDescription;
};

void TBroadcastInitThrd::Execute()
{
    // Snapshot under the lock; the network work runs without it.
    QString server, password, title, url, genre, desc, icq, aim, irc;
    int format, bitrate, encoding, kind;
    bool isPublic, statsOnly, isWma;
    cast::EncHandle enc;
    int bufferMs;
    {
        TBroadcastLock lock;
        if (!FindOutput()) {
            // Deleted before the connection began: its encoder goes with it.
            if (FEnc) StopEncoderInBackground(FEnc);
            return;
        }
        TBroadcastOutput* o = OutputAt(outIdx);
        if (o->hEncoder != FEnc) return; // restarted meanwhile: a newer thread connects it
        o->EncNotifyObj.FiOutIdx = outIdx;
        server = o->sServer.trimmed();
        password = o->sPassword;
        format = o->iFormat;
        bitrate = format == 4 ? FlacBitrate(o->iSampleRate, o->iChannels) : o->iBitrate;
        encoding = o->iEncoding;
        isPublic = o->bPublic;
        statsOnly = o->StatsOnly();
        isWma = o->IsWMA();
        enc = o->hEncoder;
        const bool own = o->OverrideInfo;
        title = own ? o->sStreamTitle : GTitle;
        url = own ? o->sStreamUrl : GStreamURL;
        genre = own ? o->sStreamGenre : GGenre;
        desc = own ? o->sStreamDescription : GDescription;
        auto* s = U().Settings;
        icq = own ? o->sBroadcastICQ : s->sBroadcastICQ;
        aim = own ? o->sBroadcastAIM : s->sBroadcastAIM;
        irc = own ? o->sBroadcastIRC : s->sBroadcastIRC;
        bufferMs = s->InternalServerBufferSizeMs;
    }
    kind = hv_utils::GetServerType(server);
    const bool utf8 = kind != 0 && encoding != 1;
    auto meta = [&](const QString& t) { return EncodeMetaText(t, utf8).toStdString(); };

    bool ok = false;
    int code = 0;
    if (server.isEmpty()) {
        ok = true; // statistics only
    } else if (server.startsWith(QLatin1String("[I"))) {
        const QStringList f = server.split(u':');
        cast::ServerInfo si;
        bool portOk = false;
        si.port = f.value(1).trimmed().toInt(&portOk);
        if (!portOk) si.port = 0;
        si.localOnly = f.value(0).startsWith(QLatin1String("[IL"), Qt::CaseInsensitive);
        const qint64 size = format == 4 ? std::llround(double(qint64(bufferMs) * 1400) / 8000.0) * 1024
                                        : std::llround(double(qint64(bufferMs) * bitrate) / 8000.0) * 1024;
        si.bufferBytes = int(std::clamp<qint64>(2 * size, 4096, 64 << 20));
        si.burstBytes = si.bufferBytes;
        si.contentType = content.toStdString();
        si.name = meta(title);
        si.genre = meta(genre);
        si.url = meta(url);
        si.bitrate = bitrate;
        ok = cast::serverInit(enc, si, ClientConnectProc);
        code = ok ? 0 : cast::lastError();
    } else if (isWma) {
        // No Windows Media library on this platform.
        Report(QStringLiteral("Unable to start encoder: WMA library is not loaded."));
        code = cast::CastErrCreate;
    } else {
        cast::CastInfo ci;
        ci.server = Ansi(server);
        ci.password = Ansi(password);
        ci.contentType = content.toStdString();
        ci.name = meta(title);
        ci.url = meta(url);
        ci.genre = meta(genre);
        ci.description = meta(desc);
        ci.headers = Ansi(QStringLiteral("icy-icq:%1\r\nicy-aim:%2\r\nicy-irc:%3\r\n").arg(icq, aim, irc));
        ci.bitrate = bitrate;
        ci.isPublic = isPublic;
        ok = cast::castInit(enc, ci);
        code = ok ? 0 : cast::lastError();
    }

    QString failure;
    int failedIdx = -1, failedId = -1;
    {
        TBroadcastLock lock;
        if (!FindOutput()) {
            // The output went away meanwhile: nothing of this connection may stay behind.
            if (enc) StopEncoderInBackground(enc);
            return;
        }
        TBroadcastOutput* o = OutputAt(outIdx);
        if (o->hEncoder != enc) {
            // Restarted meanwhile: this connection is stale.
            if (enc) StopEncoderInBackground(enc);
            return;
        }
        if (ok) {
            o->ConnectError.clear();
            if (!statsOnly) {
                auto* t = new TBroadcastFeedEncoderThrd;
                t->SrcChan = o->SplitChan;
                t->MixChan = o->MixChan;
                t->Encoder = enc;
                t->OutputId = o->ID;
                o->ReaderThrd = t;
                t->Start();
                const int id = o->ID;
                cast::encodeSetNotify(enc, [id](cast::EncHandle e, int status) { EncoderNotify(e, status, id); });
                cast::encodeSetPaused(enc, false);
                PlayIntro(o);
                RebuildTaps();
                hwndPlayer.post(WM_OUTPUT_CONNECT_RESULT, quintptr(outIdx), 0);
            }
            // The current title follows on the new connection once the server has seen the
            // stream's first pages (an Ogg mount ignores titles before that).
            const int generation = gGeneration;
            hv_utils::QueueInMainThread([generation] {
                if (generation != gGeneration) return;
                auto* t = new platform::Timer(1500, nullptr);
                t->setSingleShot(true);
                t->setOnTimer([t] {
                    broadcast_title::StartTitleUpdate();
                    t->deleteLater();
                });
                t->start();
            });
        } else {
            o->ConnectError = QStringLiteral("[E%1] Cannot start broadcasting (output %2) Error %3 (%4)")
                                  .arg(code)
                                  .arg(outIdx + 1)
                                  .arg(code)
                                  .arg(hv_utils::GetErrorText(code, false));
            failure = o->ConnectError;
            failedIdx = outIdx;
            failedId = o->ID;
        }
    }
    if (failedIdx < 0) return;
    // Reported without the outputs lock: the report waits for the main thread, which may be
    // waiting for the lock itself (a reconnect timer starting another output).
    Report(failure);
    hwndPlayer.post(WM_OUTPUT_CONNECT_RESULT, quintptr(failedIdx), 1);
    // Stops the encoder and schedules the reconnect, without a message.
    std::thread([enc, failedId] { EncoderNotify(enc, 0, failedId); }).detach();
}

void TBroadcastInitThrd::PlayIntro(TBroadcastOutput* o)
{
    auto* s = U().Settings;
    if (!s->PlayIntro || o->StatsOnly() || s->IntroFile.isEmpty()) return;
    const snd::Handle intro =
        snd::createFileStream(s->IntroFile.toStdString(), snd::FlagDecode | snd::FlagFloat);
    if (!intro) return;
    const std::int64_t len = snd::getLength(intro);
    if (len < 1) {
        snd::freeChannel(intro);
        return;
    }
    if (!snd::mixerAddChannel(o->MixChan, intro, snd::FlagAutoFree)) {
        snd::freeChannel(intro);
        return;
    }
    if (snd::mixerRemoveChannel(o->SplitChan)) {
        const std::int64_t delay = snd::secondsToBytes(o->MixChan, snd::bytesToSeconds(intro, len));
        snd::mixerAddChannel(o->MixChan, o->SplitChan, 0, delay);
        snd::mixerSetEnvelope(o->SplitChan, {{0, 0.0f}, {snd::secondsToBytes(o->MixChan, 1.0), 1.0f}});
    }
}

// ---- Unit --------------------------------------------------------------------------------------

void InitBroadcast(TBroadcastSettings* Settings, TReportProc ReportProc, const QString& ProgramFolder,
                   const QString& DataFolder, TMicSeparateFunc MicSeparate,
                   platform::MessageWindow::Handle PlayerWindow)
{
    TBroadcastLock lock;
    ++gGeneration;
    auto& u = U();
    u.Settings = Settings;
    {
        std::lock_guard l2(gReportLock);
        u.ReportProc = std::move(ReportProc);
    }
    u.ProgramFolder = ProgramFolder;
    u.DataFolder = DataFolder;
    u.MicSeparate = std::move(MicSeparate);
    u.PlayerWindow = PlayerWindow;
}

void FinalizeBroadcast()
{
    StopReconnectTimer(-1);
    broadcast_stats::StopStatsReader();
    broadcast_title::StopTitleUpdate();
    RemoveSourceDSP();
    {
        TBroadcastLock lock;
        if (auto* s = U().Settings)
            for (int i = 0; i < s->BOutputs()->Count(); ++i) StopOutput(i);
    }
    StopReconnectTimer(-1);
    {
        // Threads still ending (connections, feeds) find no settings and leave everything alone.
        TBroadcastLock lock;
        ++gGeneration;
        U().Settings = nullptr;
        std::lock_guard l2(gReportLock);
        U().ReportProc = nullptr;
    }
    std::lock_guard lock(U().ServerLogLock);
    U().ServerLog.reset();
}

TEncoderBytes EncoderBytes(std::uint32_t Encoder) {
    TEncoderBytes b;
    if (Encoder == 0) return b;
    b.Encoded = cast::encodeGetCount(Encoder, cast::EncodeCount::Out);
    if (b.Encoded >= 0) b.Sent = cast::encodeGetCount(Encoder, cast::EncodeCount::Cast);
    return b;
}

QString KSampleRate(int SampleRate) { return QString::asprintf("%.1f", SampleRate / 1000.0); }

int FlacBitrate(int SampleRate, int Channels) { return int(std::trunc(SampleRate * Channels / 62.5)); }

TEncoderCommand BuildEncoderCommand(const TBroadcastOutput& o, const TBroadcastSettings& s,
                                    const QString& ProgramFolder)
{
    QString plugins = ProgramFolder;
    if (!plugins.isEmpty() && !plugins.endsWith(u'/')) plugins += u'/';
    plugins += QStringLiteral("Plugins/");
    // The program's path is one word of the line, whatever the folder's name holds.
    const auto line = [&plugins](const QString& Program, const QString& Arguments) {
        return hv_utils::QuoteCommandWord(plugins + Program) + u' ' + Arguments;
    };
    TEncoderCommand c;
    c.CommandLine = hv_utils::QuoteCommandWord(plugins);
    c.ContentType = QStringLiteral("audio/unknown");
    const int R = o.iSampleRate, B = o.iBitrate, C = o.iChannels;
    const QString K = KSampleRate(R);
    switch (o.iFormat) {
    case 0:
        c.CommandLine = line(QStringLiteral("lame.exe"), QStringLiteral("%1-r -s %2 %3 -b %4 --resample %5 - -")
                                                             .arg(C == 1 ? QStringLiteral("-m m -a ") : QString(), K, s.EncLame)
                                                             .arg(B)
                                                             .arg(K));
        c.ContentType = QStringLiteral("audio/mpeg");
        break;
    case 1:
        c.CommandLine = line(QStringLiteral("oggenc2.exe"),
                             QStringLiteral("-Q %1--ignorelength -r --raw-rate=%2 --raw-chan=2 --raw-bits=16 -b %3 -")
                                 .arg(C == 1 ? QStringLiteral("--downmix ") : QString())
                                 .arg(R)
                                 .arg(B));
        c.ContentType = QStringLiteral("audio/ogg");
        break;
    case 2:
    case 3: {
        QString last;
        if (o.iFormat == 2) {
            last = QStringLiteral(" -c:a aac");
            c.ContentType = QStringLiteral("audio/aac");
        } else {
            last = QStringLiteral(" -c:a libfdk_aac");
            if (B >= 80 && B < 128) last += QStringLiteral(" -cutoff 18000");
            else if (B >= 128) last += QStringLiteral(" -cutoff 20000");
            last += (B > 56 || C != 2) ? QStringLiteral(" -profile:a aac_he") : QStringLiteral(" -profile:a aac_he_v2");
            c.ContentType = QStringLiteral("audio/aacp");
        }
        c.CommandLine = line(QStringLiteral("ffmpeg.exe"),
                             QStringLiteral("-loglevel -8 -f s16le -ac %1 -ar %2 -i - -f adts -b:a %3k %4 -")
                                 .arg(C)
                                 .arg(R)
                                 .arg(B)
                                 .arg(last));
        break;
    }
    case 4:
        c.CommandLine = QStringLiteral("flac");
        c.ContentType = QStringLiteral("audio/ogg");
        break;
    case 5:
        c.CommandLine = line(QStringLiteral("opusenc.exe"),
                             QStringLiteral("%1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%3 --raw-chan=2 --ignorelength --raw-endianness 0 - -")
                                 .arg(C == 1 ? QStringLiteral("--downmix-mono") : QString())
                                 .arg(B)
                                 .arg(R));
        c.ContentType = QStringLiteral("audio/ogg");
        break;
    case 6:
        break;
    default: {
        const int k = o.iFormat - 7;
        if (k >= 0 && k < s.CustomEncoders()->Count()) {
            const TCustomEncoder* e = s.CustomEncoders()->GetItem(k);
            c.CommandLine = e->CommandLine;
            c.ContentType = e->ContentType;
        }
        break;
    }
    }
    return c;
}

namespace {

// A program named by its whole path: that file when it can run here.
QString RunnableAt(const QString& path)
{
    if (!path.contains(u'/') || path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) return {};
    const QFileInfo direct(path);
    return direct.isAbsolute() && direct.isFile() && direct.isExecutable() ? direct.absoluteFilePath() : QString();
}

QString FindProgram(const QString& token, const QString& ProgramFolder)
{
    // A backslash is a path separator in a line written on Windows, and a character of a
    // folder's name here ("/opt/enc\\tools/lame"): the path as written is tried first.
    if (const QString asWritten = RunnableAt(token); !asWritten.isEmpty()) return asWritten;
    QString t = token;
    t.replace(u'\\', u'/');
    if (t.endsWith(u'/')) return {};
    QString name = t.section(u'/', -1);
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
    if (name.compare(QLatin1String("oggenc2"), Qt::CaseInsensitive) == 0) name = QStringLiteral("oggenc");
    if (name.isEmpty()) return {};
    if (const QString direct = RunnableAt(t); !direct.isEmpty()) return direct;
    QString folder = ProgramFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    const QFileInfo plugin(folder + QStringLiteral("Plugins/") + name);
    if (plugin.isFile() && plugin.isExecutable()) return plugin.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

} // namespace

QStringList EncoderArguments(const QString& CommandLine, const QString& ProgramFolder, int SampleRate, int Channels)
{
    if (CommandLine == QLatin1String("flac")) {
        const QString prog = FindProgram(QStringLiteral("flac"), ProgramFolder);
        if (prog.isEmpty()) return {};
        return {prog,
                QStringLiteral("--ogg"),
                QStringLiteral("--no-padding"),
                QStringLiteral("--no-seektable"),
                QStringLiteral("--limit-min-bitrate"),
                QStringLiteral("-s"),
                QStringLiteral("--force-raw-format"),
                QStringLiteral("--endian=little"),
                QStringLiteral("--sign=signed"),
                QStringLiteral("--channels=%1").arg(Channels),
                QStringLiteral("--bps=24"),
                QStringLiteral("--sample-rate=%1").arg(SampleRate),
                QStringLiteral("-c"),
                QStringLiteral("-")};
    }
    QStringList args = hv_utils::SplitCommandLine(CommandLine);
    if (args.isEmpty()) return {};
    const QString prog = FindProgram(args.first(), ProgramFolder);
    if (prog.isEmpty()) return {};
    args.first() = prog;
    return args;
}

QByteArray EncodeMetaText(const QString& Text, bool Utf8)
{
    return Utf8 ? Text.toUtf8() : hv_inifile::UnicodeToAnsi(Text);
}

namespace {

// Fills the placeholders of a custom encoder line inside single arguments.
void FillPlaceholders(QStringList& args, const TBroadcastOutput& o)
{
    static const QRegularExpression re(QStringLiteral("\\{(bitrate|channels|samplerate|ksamplerate)\\}"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (int i = 1; i < args.size(); ++i) {
        QString a = args[i];
        QString out;
        qsizetype last = 0;
        auto it = re.globalMatch(a);
        while (it.hasNext()) {
            const auto m = it.next();
            out += a.mid(last, m.capturedStart() - last);
            const QString key = m.captured(1).toLower();
            if (key == QLatin1String("bitrate")) out += QString::number(o.iBitrate);
            else if (key == QLatin1String("channels")) out += QString::number(o.iChannels);
            else if (key == QLatin1String("samplerate")) out += QString::number(o.iSampleRate);
            else out += KSampleRate(o.iSampleRate);
            last = m.capturedEnd();
        }
        out += a.mid(last);
        args[i] = out;
    }
}

} // namespace

// ---- Outputs ---------------------------------------------------------------------------------

void StopOutput(int i)
{
    cast::EncHandle enc = 0;
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = OutputAt(i);
        if (!o) return;
        if (o->hEncoder) cast::encodeSetNotify(o->hEncoder, nullptr);
        if (o->SplitChan) snd::freeChannel(o->SplitChan);
        if (o->MixChan) snd::freeChannel(o->MixChan);
        o->SplitChan = 0;
        o->MixChan = 0;
        StopFeedThread(o);
        enc = o->hEncoder;
        o->hEncoder = 0;
        o->SetListeners(0);
        o->SetPeakListeners(0);
        o->LastCastTitle.clear();
    }
    if (enc) StopEncoderInBackground(enc);
}

void ResetEncoderSource(int i)
{
    TBroadcastLock lock;
    TBroadcastOutput* o = OutputAt(i);
    if (!o || !o->bEnabled || !o->MixChan || o->StatsOnly()) return;
    if (o->SplitChan) snd::freeChannel(o->SplitChan);
    o->SplitChan = 0;
    snd::ChannelInfo ci;
    int rate = 44100, chans = 2;
    if (U().SourceChannel && snd::getInfo(U().SourceChannel, ci)) {
        rate = ci.rate;
        chans = ci.channels;
    }
    o->SplitChan = snd::createPushStream(rate, chans, snd::FlagDecode | snd::FlagFloat);
    snd::mixerAddChannel(o->MixChan, o->SplitChan, 0);
    if (auto* t = static_cast<TBroadcastFeedEncoderThrd*>(o->ReaderThrd)) t->SrcChan = o->SplitChan;
    RebuildTaps();
}

void StartOutput(int i)
{
    StopOutput(i);
    TBroadcastLock lock;
    TBroadcastOutput* o = OutputAt(i);
    if (!o || !o->bEnabled) return;
    auto* s = U().Settings;
    const TEncoderCommand cmd = BuildEncoderCommand(*o, *s, U().ProgramFolder);
    o->LastCastTitle.clear();
    const bool statsOnly = o->StatsOnly();
    const bool wma = o->IsWMA();
    int mixChans = 2;
    if (statsOnly) {
        o->MixChan = snd::createMixer(44100, 2, snd::FlagDecode | snd::FlagFloat);
        o->SplitChan = 0;
    } else {
        if (wma || o->iFormat == 2 || o->iFormat == 3 || o->iFormat == 4) mixChans = std::clamp(o->iChannels, 1, 2);
        o->MixChan = snd::createMixer(std::max(8000, o->iSampleRate), mixChans, snd::FlagDecode | snd::FlagFloat);
        ResetEncoderSource(i);
        if (U().MicSeparate && U().MicSeparate() && U().SplitSource) {
            const snd::Handle split = snd::createSplit(U().SplitSource, snd::FlagDecode);
            if (split) snd::mixerAddChannel(o->MixChan, split, snd::FlagAutoFree);
        }
        o->StationLogoSent = false;
    }
    if (!wma) {
        cast::EncoderSpec spec;
        spec.channels = mixChans;
        spec.rate = o->iSampleRate;
        int code = 0;
        if (!statsOnly) {
            QStringList args = EncoderArguments(cmd.CommandLine, U().ProgramFolder, o->iSampleRate, mixChans);
            if (o->iFormat >= 7) FillPlaceholders(args, *o);
            spec.bits = cmd.CommandLine == QLatin1String("flac") ? 24 : 16;
            // Pages and frames go to the server as the encoder makes them.
            spec.unbufferedOutput = true;
            for (const QString& a : args) spec.argv.push_back(a.toStdString());
            if (spec.argv.empty()) code = cast::CastErrCreate;
        }
        if (!code) {
            o->hEncoder = cast::encodeStart(spec);
            if (!o->hEncoder) code = cast::lastError();
        }
        if (o->hEncoder) {
            // The encoder goes with its mixer: freed by anything but StopOutput (which removes
            // the notification first), its output hears "Encoder terminated" and reconnects.
            const cast::EncHandle enc = o->hEncoder;
            snd::setSync(o->MixChan, snd::SyncType::Free, 0, snd::SyncOnce,
                         [enc](snd::SyncHandle, snd::Handle, std::int64_t) { StopEncoderInBackground(enc); });
        } else {
            o->ConnectError = QStringLiteral("Cannot start encoder for broadcasting (output %1). Error code: %2")
                                  .arg(i + 1)
                                  .arg(code);
            Report(o->ConnectError);
            StartReconnectTimer(o->ReconnectMS, o->ID);
            return;
        }
    }
    o->FConnectedTS = hv_utils::TickCount64();
    auto* t = new TBroadcastInitThrd(EncodeMetaText(cmd.ContentType, false), i, U().PlayerWindow);
    t->Start();
}

void SetSourceChannel(std::uint32_t Channel, std::uint32_t SplitSource)
{
    RemoveSourceDSP();
    TBroadcastLock lock;
    U().SourceChannel = Channel;
    U().SplitSource = SplitSource;
    snd::ChannelInfo ci;
    gSourceRate.store(snd::getInfo(Channel, ci) ? ci.rate : 0, std::memory_order_relaxed);
    U().SourceDsp = snd::setDsp(Channel, SourceDSPProc, 0);
    // The sync tells of a stall from now on; a source that has already stalled says so now.
    U().SourceStallSync = snd::setSync(Channel, snd::SyncType::Stall, 0, 0, SourceStallProc);
    if (snd::isActive(Channel) == snd::ActiveState::Stalled) gSourceStalled.store(true, std::memory_order_release);
}

void RemoveSourceDSP()
{
    TBroadcastLock lock;
    if (U().SourceChannel && U().SourceDsp) snd::removeDsp(U().SourceChannel, U().SourceDsp);
    if (U().SourceChannel && U().SourceStallSync) snd::removeSync(U().SourceChannel, U().SourceStallSync);
    U().SourceDsp = 0;
    U().SourceStallSync = 0;
    gSourceStalled.store(false, std::memory_order_release);
    U().SourceChannel = 0;
}

TTapWaitFigures TapSnapshotWait() { return gSnapshotWait.Figures(); }

TTapWaitFigures TapBlockTime() { return gTapTime.Figures(); }

void ResetTapFigures()
{
    gSnapshotWait.Reset();
    gTapTime.Reset();
}

QString GetCastTitle()
{
    std::lock_guard lock(U().CastTitleLock);
    return U().CastTitle;
}

void SetCastTitle(const QString& Title)
{
    broadcast_title::EnsureTitleThread(U().Settings, ReportProcCopy());
    {
        std::lock_guard lock(U().CastTitleLock);
        U().CastTitle = Title;
    }
    broadcast_title::StartTitleUpdate();
}

void SetCastArtwork(const QByteArray& Picture)
{
    broadcast_title::EnsureTitleThread(U().Settings, ReportProcCopy());
    broadcast_title::SetTitleArtwork(Picture);
}

// ---- Reconnect timers ---------------------------------------------------------------------------

namespace {
void ReconnectTimerProc(int OutputId)
{
    if (platform::Timer* t = U().Timers.take(OutputId)) {
        t->stop();
        t->deleteLater();
    }
    auto* s = U().Settings;
    if (!s || !s->bEnableBroadcast) return;
    TBroadcastLock lock;
    for (int i = 0; i < s->BOutputs()->Count(); ++i) {
        TBroadcastOutput* o = s->BOutputs()->GetItem(i);
        if (o->bEnabled && !o->hEncoder && (OutputId == -1 || o->ID == OutputId)) StartOutput(i);
    }
}
} // namespace

void StartReconnectTimer(int Elapse, int OutputId)
{
    StopReconnectTimer(OutputId);
    auto* t = new platform::Timer(std::max(1, Elapse), nullptr);
    t->setSingleShot(true);
    t->setOnTimer([OutputId] { ReconnectTimerProc(OutputId); });
    U().Timers.insert(OutputId, t);
    t->start();
}

void StopReconnectTimer(int OutputId)
{
    auto stopOne = [](platform::Timer* t) {
        t->stop();
        t->deleteLater();
    };
    if (OutputId == -1) {
        for (platform::Timer* t : std::as_const(U().Timers)) stopOne(t);
        U().Timers.clear();
    } else if (platform::Timer* t = U().Timers.take(OutputId)) {
        stopOne(t);
    }
}

int PendingReconnectTimers() { return int(U().Timers.size()); }

int FindOutputByNotify(const TEncoderNotifyData* NotifyData)
{
    TBroadcastLock lock;
    auto* s = U().Settings;
    if (!s) return -1;
    for (int i = 0; i < s->BOutputs()->Count(); ++i)
        if (&s->BOutputs()->GetItem(i)->EncNotifyObj == NotifyData) return i;
    return -1;
}

void EncoderNotify(std::uint32_t Encoder, int Status, int OutputId)
{
    if (Status == cast::NotifyCastTimeout) return;
    cast::EncHandle enc;
    int reconnectMs, idx, generation;
    {
        TBroadcastLock lock;
        generation = gGeneration;
        idx = IndexOfId(OutputId);
        if (idx < 0) {
            if (Encoder) {
                cast::encodeSetNotify(Encoder, nullptr);
                cast::encodeStop(Encoder);
            }
            return;
        }
        TBroadcastOutput* o = OutputAt(idx);
        o->EncNotifyObj.FiOutIdx = idx;
        enc = o->hEncoder;
        if (Encoder && enc && enc != Encoder) {
            // A notification of an encoder the output has already replaced: the newer one
            // runs, nothing is to be restarted.
            cast::encodeSetNotify(Encoder, nullptr);
            cast::encodeStop(Encoder);
            return;
        }
        // No encoder runs (the player window may have stopped the output on the failed
        // result first): the reconnect is still queued; the timer decides whether the
        // output is to run again.
        if (!enc) enc = Encoder;
        reconnectMs = o->ReconnectMS;
    }
    if (enc) {
        cast::encodeSetNotify(enc, nullptr);
        cast::encodeStop(enc);
    }
    bool immediately;
    {
        TBroadcastLock lock;
        idx = IndexOfId(OutputId);
        if (idx >= 0) {
            TBroadcastOutput* o = OutputAt(idx);
            if (o->hEncoder == enc) {
                o->hEncoder = 0;
                StopFeedThread(o);
            }
        }
        immediately = U().Settings && U().Settings->ReconnectImmediatelyFirstTime;
    }
    const int delay = (Status == cast::NotifyCastClosed && immediately) ? 1000 : reconnectMs;
    hv_utils::QueueInMainThread([delay, OutputId, generation] {
        if (generation == gGeneration) StartReconnectTimer(delay, OutputId);
    });
    const QString restarting = QStringLiteral("Restarting...");
    if (Status == cast::NotifyEncoderEnded)
        Report(QStringLiteral("Encoder closed (output %1) - possibly unsupported format. %2").arg(idx + 1).arg(restarting));
    else if (Status == cast::NotifyCastClosed)
        Report(QStringLiteral("Server connection closed (output %1) %2").arg(idx + 1).arg(restarting));
    else if (Status == cast::NotifyFreed)
        Report(QStringLiteral("Encoder terminated (output %1) %2").arg(idx + 1).arg(restarting));
}

// ---- Built-in server ----------------------------------------------------------------------------

void InternalServerLog(const QString& Text)
{
    std::lock_guard lock(U().ServerLogLock);
    if (!U().ServerLog) {
        const QString dir = U().DataFolder.isEmpty() ? QDir::currentPath() : U().DataFolder;
        QDir().mkpath(dir + QStringLiteral("/Log"));
        U().ServerLog = std::make_unique<TLog>(dir + QStringLiteral("/Log/internalserver.txt"), 2);
    }
    U().ServerLog->Log(Text);
}

bool ClientConnectProc(std::uint32_t Encoder, bool Connect, const std::string& Client)
{
    const QString client = QString::fromStdString(Client);
    InternalServerLog(QStringLiteral("%1 ClientConnect [%2]").arg(client, Connect ? QStringLiteral("True") : QStringLiteral("False")));
    int idx = -1, count = 0;
    {
        TBroadcastLock lock;
        auto* s = U().Settings;
        for (int i = 0; s && i < s->BOutputs()->Count(); ++i)
            if (Encoder && s->BOutputs()->GetItem(i)->hEncoder == Encoder) idx = i;
        if (idx < 0) {
            InternalServerLog(QStringLiteral("%1 Encoder not found").arg(client));
            return false;
        }
        TBroadcastOutput* o = OutputAt(idx);
        count = o->Listeners() + (Connect ? 1 : -1);
        InternalServerLog(QStringLiteral("%1 (%2) %3").arg(client).arg(idx).arg(Connect ? QStringLiteral("CONN") : QStringLiteral("DCON")));
        const int limit = o->sServer.section(u':', 2, 2).trimmed().toInt();
        if (Connect && limit > 0 && limit < count) {
            InternalServerLog(QStringLiteral("%1 (%2) ERROR Listener limit reached").arg(client).arg(idx));
            return false;
        }
        count = std::max(0, count);
        o->SetListeners(count);
        if (o->PeakListeners() < count) o->SetPeakListeners(count);
    }
    InternalServerLog(QStringLiteral("%1 (%2) ClientConnect-Out").arg(client).arg(idx));
    return true;
}

} // namespace broadcast_main
