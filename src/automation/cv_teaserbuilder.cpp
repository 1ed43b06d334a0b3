/*
 * Builds a teaser as one continuous stream: a start part, track hooks with transitions between
 * them and an end part. CreateTeaserStream puts the start part into a decoding mixer and starts
 * two threads: a TTeaserLoader that prepares the later parts into a queue, and a read-ahead that
 * pulls the mixer into the output the caller plays. Pulling fires the syncs set on the parts,
 * which call NextChannel to move the next queued part into the mixer. Loader list, part queue and
 * log have separate locks. Freeing the output releases the loader and ends the read-ahead, which
 * frees the mixer.
 */
#include "cv_teaserbuilder.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MT19937.h"
#include "audio_playback_player.h"
#include "audio_trackscan.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_teaser.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "funcs_bass.h"
#include "hv_logger.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "playlist_services.h"
#include "sound.h"

namespace snd = platform::sound;

namespace cv_teaserbuilder {
namespace {

// Rate of mixer and output. With two float channels it makes 384 bytes per ms, the base of the
// byte lengths below.
constexpr int kRate = 48000;
// Tracks take the odd steps, transitions and the end part the even ones, so 50 steps hold at most
// 25 tracks with the end part at step 50.
constexpr int kMaxSteps = 50;
// Bad hooks are counted over the whole teaser, not per track.
constexpr int kMaxAttempts = 30;
// Must stay below kReadAheadMinMs: a hand-over that waits this long is bridged by what the output
// still holds.
constexpr int kNextChannelLimitMs = 1500;

// Kept per thread, so GetTeaserError has to be called on the thread that called
// CreateTeaserStream.
thread_local quint32 t_error = 0;

// The times of a teaser (ms), taken from the player settings when it is made.
struct TSnapshot {
    // The loader works with this copy, so a changed time takes effect with the next teaser. Gain
    // and silence thresholds are not part of it; they are read from the settings for each part.
    qint32 FadeIn = 400, Mix = 500, FadeOut = 300, ExcludeShort = 50000, ExcludeLong = 1200000, MaxHook = 21000;
};

TTeaserServices& Svc() {
    static TTeaserServices s;
    return s;
}

// ---- teaser log ---------------------------------------------------------------------------

std::mutex g_logLock;
std::unique_ptr<TLog> g_log;

void TLogLine(const QString& S) {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !p->TeaserLog) return;
    std::lock_guard l(g_logLock);
    const QString fn = com_settings::DataFolder() + QString::fromLatin1(hv_logger::TeaserLog.Name);
    // A changed data folder gives another file name; the old log is then closed before the new one
    // is opened.
    if (!g_log || g_log->FN() != fn) {
        g_log.reset();
        QDir().mkpath(QFileInfo(fn).absolutePath());
        g_log = std::make_unique<TLog>(fn, hv_logger::TeaserLog.MaxMiB, hv_logger::TeaserLog.Encoding);
    }
    g_log->Log(QString::asprintf("[%10lld] ", static_cast<long long>(platform::Clock::instance().monotonicMs())) + S, false);
}

// ---- parts --------------------------------------------------------------------------------

struct TChan {
    // Owned by the loader's queue until NextChannel gives it to the mixer.
    snd::Handle H = 0;
    qint64 MS = 0;       // ms to play from the start position; 0 = to the end
    qint64 FullLen = 0;  // ms from the start position
    qint64 StartPos = 0; // ms
};

// Rounds down, so a converted length does not reach past the end of the stream.
qint64 BytesToMs(snd::Handle h, std::int64_t bytes) {
    return static_cast<qint64>(std::trunc(snd::bytesToSeconds(h, bytes) * 1000.0));
}
std::int64_t MsToBytes(snd::Handle h, qint64 ms) { return snd::secondsToBytes(h, ms / 1000.0); }

TTeaserServices Resolved() {
    TTeaserServices s = Svc();
    // The player is asked at each call, not once here, and the result may be null; callers have to
    // test it.
    if (!s.TrackList)
        s.TrackList = []() -> TTrackListBase* {
            TPlayback* p = dm_player::MainPlayback();
            return p ? p->TrackList() : nullptr;
        };
    if (!s.ReadTrackInfo)
        s.ReadTrackInfo = [](const QString& FN, TPlaylistEntry& T) { playlist_services::ReadTrackInfo(FN, T, 1); };
    if (!s.GetTrackDuration) s.GetTrackDuration = [](const QString& FN) { return funcs_bass::GetTrackDuration(FN, -1); };
    return s;
}

// A trailing '*' is ignored for the test, and a source that consists of nothing else is no
// reference.
bool IsReference(const QString& Src) {
    QString s = Src;
    if (s.endsWith(QLatin1Char('*'))) s.chop(1);
    return !s.isEmpty() && (hv_utils::IsPlaylistFile(s) || QFileInfo(s).isDir());
}

// Sample multiplier and fade-in ramp of a part, applied in one DSP.
struct TPartDsp {
    float Gain = 1.0f;
    bool Ramp = false;
    double Step = 0;
    double Value = 0;
};

// Installs the gain and, when wanted, a linear fade-in on a part. It must come after any silence
// scan of the same stream, because a DSP would change the samples the scan measures.
void ApplyGainAndRamp(snd::Handle H, const TPlaylistEntry& T, bool FadeIn, const TSnapshot& Snap) {
    const TPlayerIni* p = com_settings::PlayerIni();
    double rg = 0;
    if (p && !cv_utils::GetReplayGain(T, p->ReplayGainType, p->ReplayGainPreampRG, p->ReplayGainPreampNoRG, rg)) rg = 0;
    // Rounded to whole dB and limited to 50 either way. Example: a replay gain of -6.4 with Level
    // 0 gives -6 dB, a factor of about 0.501.
    const double dB = std::clamp(std::round(rg + T.Level), -50.0, 50.0);
    auto st = std::make_shared<TPartDsp>();
    st->Gain = static_cast<float>(std::pow(10.0, dB / 20.0));
    if (FadeIn) {
        snd::ChannelInfo info;
        snd::getInfo(H, info);
        const double fadeSec = (Snap.FadeIn > 0 ? Snap.FadeIn : 30) / 1000.0;
        st->Ramp = true;
        // The ramp advances per sample, not per frame, so the channels count too: 400 ms at 44100
        // Hz stereo are 35280 steps from 0 to 1.
        st->Step = 1.0 / (fadeSec * std::max(1, info.rate) * std::max(1, info.channels));
    }
    if (st->Gain == 1.0f && !st->Ramp) return;
    snd::setDsp(H,
                [st](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
                    const int n = frames * channels;
                    // A ramp that ends inside a block stays at 1 for the rest of it through the
                    // min; later blocks take the plain gain path below.
                    if (st->Ramp && st->Value < 1.0) {
                        for (int i = 0; i < n; ++i) {
                            samples[i] *= static_cast<float>(std::min(1.0, st->Value)) * st->Gain;
                            st->Value += st->Step;
                        }
                        if (st->Value >= 1.0) st->Ramp = false;
                        return;
                    }
                    if (st->Gain != 1.0f)
                        for (int i = 0; i < n; ++i) samples[i] *= st->Gain;
                },
                0);
}

// At AtBytes the volume starts to slide to 0. A point before the start, as in a part shorter than
// its fade, becomes 0, so the fade begins at once.
void SetFadeOut(snd::Handle H, std::int64_t AtBytes, qint32 FadeOutMs) {
    if (AtBytes < 0) AtBytes = 0;
    snd::setSync(H, snd::SyncType::Position, AtBytes, snd::SyncOnce, [FadeOutMs](snd::SyncHandle, snd::Handle ch, std::int64_t) {
        snd::slideAttribute(ch, snd::Attribute::Volume, 0.0f, std::max(1, FadeOutMs));
    });
}

// Scans the stream that is already open. This moves its position, so callers seek before the part
// is played.
bool ScanSilence(snd::Handle H, const QString& FN, const TPlaylistEntry& T, double& Lead, double& Trail) {
    const TPlayerIni* p = com_settings::PlayerIni();
    const TPlayerIni defaults;
    if (!p) p = &defaults;
    TTrackScanner scanner(p->Threshold, p->ThresholdEnd, 0, 0, p->PrescanMP3, T.Level, 0);
    scanner.SetChannel(H);
    TTrackScanType type;
    type.include(stSilence);
    const TTrackScanData d = scanner.Scan(FN, type);
    Lead = std::max(0.0, d.start_sec);
    Trail = std::max(0.0, d.end_sec);
    return true;
}

// Decoding float streams, so one sample takes 4 bytes in the byte calculations. An empty name
// gives 0, like a failed open.
snd::Handle OpenFile(const QString& FN) {
    if (FN.isEmpty()) return 0;
    return snd::createFileStream(FN.toStdString(), snd::FlagDecode | snd::FlagFloat);
}

// The automatic hook of an open track (see FindAutoHook).
bool AutoHookOn(snd::Handle H, const QString& FN, qint32 HookMs, TPlaylistEntry& T) {
    const qint64 h = HookMs;
    double lead = 0, trail = 0;
    ScanSilence(H, FN, T, lead, trail);
    const std::int64_t len = snd::getLength(H);
    snd::ChannelInfo info;
    snd::getInfo(H, info);
    // Positions and lengths are kept to whole frames; a cut inside a frame would swap the
    // channels.
    const std::int64_t frameBytes = std::int64_t(4) * std::max(1, info.channels);
    const std::int64_t leadB = snd::secondsToBytes(H, lead), trailB = snd::secondsToBytes(H, trail);
    // At least one frame, so the buffer is never empty. It holds the complete hook: 20 s at 44100
    // Hz stereo are 7056000 bytes.
    const std::int64_t Hb = std::max<std::int64_t>(MsToBytes(H, h) / frameBytes * frameBytes, frameBytes);
    const std::int64_t audible = len - leadB - trailB;
    // Leaves out a tenth at both ends of the track. Example without silence: for 200 s and a 20 s
    // hook w is 20 s and r 160 s, so starts fall between 20 and 160 s and the hook ends by 180 s.
    const std::int64_t w = leadB + audible / 10;
    const std::int64_t r = std::max<std::int64_t>(0, audible - w - audible / 10);
    std::int64_t best = -1;
    double bestRms = -1;
    std::vector<float> buf(static_cast<std::size_t>(Hb / 4));
    for (int i = 0; i < 5; ++i) {
        const std::int64_t span = r - Hb;
        // A negative span means the hook is longer than the range, and the start then moves to
        // before w. Example: 25 s with a 21 s hook give w 2.5 s, r 20 s and a span of -1 s, so
        // starts lie between 1.5 and 2.5 s.
        const std::int64_t rnd = span >= 0 ? MT19937::RandomInt(span) : span + MT19937::RandomInt(-span);
        std::int64_t cand = std::max<std::int64_t>(0, w + rnd) / frameBytes * frameBytes;
        if (!snd::setPosition(H, cand)) continue;
        const std::int64_t got = snd::getData(H, buf.data(), static_cast<std::uint32_t>(Hb));
        if (got <= 0) continue;
        double sum = 0;
        const std::size_t n = static_cast<std::size_t>(got / 4);
        for (std::size_t k = 0; k < n; ++k) sum += double(buf[k]) * buf[k];
        const double rms = std::sqrt(sum / double(n));
        // The loudest of the five windows by RMS wins; on a tie the earlier one stays.
        if (rms > bestRms) {
            bestRms = rms;
            best = cand;
        }
    }
    // No window could be read: the marks of T are left untouched.
    if (best < 0) return false;
    const qint64 lenMs = BytesToMs(H, len);
    T.HookIn = static_cast<qint32>(std::min(BytesToMs(H, best), lenMs));
    // Both marks are limited to the length of the track, so a hook near the end gets shorter
    // instead of running past it.
    T.HookOut = static_cast<qint32>(std::min<qint64>(T.HookIn + h, lenMs));
    return true;
}

class TTeaserLoader;
// Milliseconds held by the read-ahead output, not yet heard.
qint64 QueuedMs(snd::Handle Output);
std::mutex g_teaserLock; // guards the loader list
std::vector<std::shared_ptr<TTeaserLoader>> g_loaders;

// Prepares the parts on its own thread, while NextChannel and EndInfo are called from others. It
// has to live in a shared_ptr: g_loaders holds the owning reference and the syncs hold weak ones,
// so a late sync finds either a living loader or none.
class TTeaserLoader : public THvThread, public std::enable_shared_from_this<TTeaserLoader> {
public:
    TTeaserLoader(const TTeaser& ATeaser, snd::Handle AMixer, TSnapshot ASnap, TTeaserServices AServices)
        : THvThread(true), Q(ATeaser), FMixer(AMixer), FSnap(ASnap), FServices(std::move(AServices)) {}
    // The thread must be over before the members go. Only parts still queued are freed here; those
    // handed over were added to the mixer with FlagAutoFree.
    ~TTeaserLoader() override {
        Terminate();
        WaitFor();
        for (const TChan& c : FChanList) snd::freeChannel(c.H);
    }

    // Hands the next prepared part to the mixer (mixing thread).
    void NextChannel(bool FromMixerEnd);
    void StopThread() { Terminate(); }
    bool EndInfo(qint64& PosMs, qint64& EndMs);
    // Installs the hand-over point of a part at AtBytes of its own stream (or at its end).
    void SetHandOver(snd::Handle H, std::int64_t AtBytes, bool AtEnd);
    snd::Handle Mixer() const { return FMixer; }
    // The stream the engine plays (the read-ahead output), 0 until set.
    std::atomic<snd::Handle> FOutput{0};

    const TTeaser Q;

protected:
    void Execute() override;

private:
    QString Draw(const QString& Src, bool Random);
    QString NextTrack();
    bool PrepareEnd(TChan& C);
    bool PrepareTransition(TChan& C);
    // 1 prepared, 0 no track left, -1 bad hook (an attempt).
    int PrepareTrack(TChan& C);

    // Guards FChanList and FChanList2.
    std::mutex FLock;
    // Parts waiting for the mixer, in playing order; NextChannel takes them from the front.
    std::deque<TChan> FChanList;
    // Copies of the queued parts that stay after the hand-over, so EndInfo can still find the
    // times of the end part. The handles are not owned here.
    std::vector<TChan> FChanList2;
    const snd::Handle FMixer;
    const TSnapshot FSnap;
    const TTeaserServices FServices;
    // Used by the loader thread alone, hence without a lock.
    QStringList FUpcoming;
    // Set after the end step, whether or not an end part could be prepared: nothing more will be
    // queued.
    std::atomic<bool> FComplete{false};
    // 0 while the last part is unknown, -1 when no part was prepared, otherwise the handle of the
    // part that ends the teaser.
    std::atomic<qint64> FEndChan{0};
};

// A plain file comes back unchanged at each call; a folder or playlist yields its next item, or an
// empty name without a track list.
QString TTeaserLoader::Draw(const QString& Src, bool Random) {
    if (!IsReference(Src)) return Src;
    TTrackListBase* tl = FServices.TrackList();
    return tl ? tl->GetNextTrack(ItemReference(Src, Random), true, true) : QString();
}

// Returns the next existing file of suitable length. An empty result means that the source has run
// out, that its single file does not fit or that the thread is to stop.
QString TTeaserLoader::NextTrack() {
    TLogLine(QStringLiteral("TL_GNT-In"));
    QString fn;
    const bool upcoming = Q.TrackSrcType.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0;
    for (;;) {
        if (Terminated()) return QString();
        QString cand;
        if (upcoming) {
            if (!FUpcoming.isEmpty()) cand = FUpcoming.takeFirst();
        } else {
            cand = Draw(Q.TrackSrc, Q.Shuffle);
        }
        if (cand.isEmpty()) break;
        if (QFileInfo::exists(cand)) {
            const qint64 len = FServices.GetTrackDuration(cand);
            // Both limits are exclusive: with the default of 50000 a track of exactly 50 s is
            // refused.
            if (FSnap.ExcludeShort < len && len < FSnap.ExcludeLong) {
                fn = cand;
                break;
            }
        }
        // A plain file as the source comes every time: one look is enough.
        if (!upcoming && !IsReference(Q.TrackSrc)) break;
    }
    TLogLine(QStringLiteral("TL_GNT-Out. FN = ") + fn);
    return fn;
}

// The end part gets no hand-over point. When it runs out the mixer ends, and NextChannel then
// finds the queue complete and adds nothing.
bool TTeaserLoader::PrepareEnd(TChan& C) {
    const QString fn = Draw(Q.E, true);
    const snd::Handle h = OpenFile(fn);
    if (!h) {
        TLogLine(QStringLiteral("Ending insert error: %1 (%2)").arg(snd::lastError()).arg(fn));
        return false;
    }
    TPlaylistEntry t;
    FServices.ReadTrackInfo(fn, t);
    // The scan reads the stream: gain and ramp go on afterwards.
    double lead = 0, trail = 0;
    ScanSilence(h, fn, t, lead, trail);
    const std::int64_t leadB = snd::secondsToBytes(h, lead);
    snd::setPosition(h, leadB);
    ApplyGainAndRamp(h, t, true, FSnap);
    const std::int64_t len = snd::getLength(h);
    C.H = h;
    C.StartPos = static_cast<qint64>(std::llround(lead * 1000.0));
    // Only the audible part counts, so neither the mixer nor EndInfo waits for trailing silence.
    C.MS = C.FullLen = std::max<qint64>(0, BytesToMs(h, len - leadB - snd::secondsToBytes(h, trail)));
    return true;
}

bool TTeaserLoader::PrepareTransition(TChan& C) {
    const QString fn = Draw(Q.T, Q.ShuffleTransition);
    const snd::Handle h = OpenFile(fn);
    if (!h) {
        TLogLine(QStringLiteral("Transition insert error: %1 (%2)").arg(snd::lastError()).arg(fn));
        return false;
    }
    TPlaylistEntry t;
    FServices.ReadTrackInfo(fn, t);
    ApplyGainAndRamp(h, t, true, FSnap);
    // The next part starts when the transition has ended, without the overlap that tracks get. For
    // the same reason MS is 0, which plays it to its end.
    SetHandOver(h, 0, true);
    C.H = h;
    C.MS = 0;
    C.FullLen = BytesToMs(h, snd::getLength(h));
    C.StartPos = 0;
    return true;
}

int TTeaserLoader::PrepareTrack(TChan& C) {
    const QString fn = NextTrack();
    if (fn.isEmpty()) return 0;
    TPlaylistEntry t;
    FServices.ReadTrackInfo(fn, t);
    // One missing mark is enough to search a new hook, and the search then replaces both.
    const bool needAuto = Q.AutoHook > 0 && (t.HookIn < 0 || t.HookOut < 0);
    const auto valid = [&] {
        return t.HookIn >= 0 && t.HookOut >= 0 && t.HookIn < t.HookOut && t.HookOut - t.HookIn < FSnap.MaxHook;
    };
    // Marks that cannot make a hook are rejected without opening the file.
    if (!needAuto && !valid()) {
        TLogLine(QStringLiteral("TL-BadHook: ") + fn);
        return -1;
    }
    const snd::Handle h = OpenFile(fn);
    if (h && needAuto) AutoHookOn(h, fn, Q.AutoHook, t);
    // Tested again because the search may have failed or its hook may be too long. A file that did
    // not open also ends here when it needed the search, and so counts as an attempt.
    if (!valid()) {
        if (h) snd::freeChannel(h);
        TLogLine(QStringLiteral("TL-BadHook: ") + fn);
        return -1;
    }
    if (!h) {
        TLogLine(QStringLiteral("Track insert error: %1 (%2)").arg(snd::lastError()).arg(fn));
        return 0;
    }
    ApplyGainAndRamp(h, t, true, FSnap);
    // The hook search leaves the stream somewhere else, so the seek is needed even when HookIn is
    // 0.
    snd::setPosition(h, MsToBytes(h, t.HookIn));
    C.H = h;
    C.MS = C.FullLen = t.HookOut - t.HookIn;
    C.StartPos = t.HookIn;
    SetFadeOut(h, MsToBytes(h, t.HookOut - FSnap.FadeOut), FSnap.FadeOut);
    // Example: HookOut 80000, FadeOut 300 and Mix 500 start the next part at 79500 and the fade at
    // 79700, so both sound together for the last 500 ms.
    SetHandOver(h, MsToBytes(h, t.HookOut - FSnap.Mix), false);
    return 1;
}

void TTeaserLoader::SetHandOver(snd::Handle H, std::int64_t AtBytes, bool AtEnd) {
    // A weak reference, because a strong one in the sync would keep the loader alive as long as
    // the stream. It requires that a shared_ptr already owns the loader.
    std::weak_ptr<TTeaserLoader> self = weak_from_this();
    auto proc = [self](snd::SyncHandle, snd::Handle, std::int64_t) {
        if (auto l = self.lock()) l->NextChannel(false);
    };
    if (AtEnd)
        snd::setSync(H, snd::SyncType::End, 0, snd::SyncOnce, proc);
    else
        snd::setSync(H, snd::SyncType::Position, std::max<std::int64_t>(0, AtBytes), snd::SyncOnce, proc);
}

// Fills the queue in playing order, starting after the start part. For Cnt 3 the steps 1 to 6 give
// track, transition, track, transition, track, end.
void TTeaserLoader::Execute() {
    NameThreadForDebugging("TeaserLoader");
    FUpcoming = Q.Upcoming.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines of blanks become empty by the trim and are removed next; NextTrack would take an empty
    // name for the end of the list.
    for (QString& s : FUpcoming) s = s.trimmed();
    FUpcoming.removeAll(QString());
    if (Q.Shuffle)
        for (qsizetype i = FUpcoming.size() - 1; i >= 1; --i) FUpcoming.swapItemsAt(i, MT19937::RandomInt(i + 1));
    int attempts = 0;
    bool endReached = false;
    for (int step = 1; step <= kMaxSteps && !Terminated() && !endReached; ++step) {
        TChan c;
        bool have = false;
        const bool even = step % 2 == 0;
        if (even && step / 2 == Q.Cnt) {
            have = PrepareEnd(c);
            endReached = true;
            TLogLine(QStringLiteral("TL-E"));
        } else if (even || attempts >= kMaxAttempts) {
            have = PrepareTransition(c);
            TLogLine(QStringLiteral("TL-T"));
        } else {
            int r;
            // Only a bad hook (-1) is tried again. A result of 0 leaves the slot empty and the
            // loop goes on with the next step.
            while ((r = PrepareTrack(c)) < 0 && !Terminated()) {
                if (++attempts >= kMaxAttempts) {
                    TLogLine(QStringLiteral("Too many attempts to find a track; giving up."));
                    break;
                }
            }
            if (r < 0 && attempts >= kMaxAttempts && !Terminated()) {
                have = PrepareTransition(c); // the slot goes to a transition
                TLogLine(QStringLiteral("TL-T"));
            } else {
                have = r > 0;
                TLogLine(QStringLiteral("TL-M"));
            }
        }
        if (have && c.MS >= 0) {
            std::lock_guard l(FLock);
            FChanList.push_back(c);
            FChanList2.push_back(c);
            // The end part is known the moment it is queued: its mixer may take and play it
            // before this loop gets round to its close.
            if (endReached) FEndChan = c.H;
        }
        // Set after the part was queued, so a NextChannel that sees it with an empty queue can
        // stop waiting.
        if (endReached) FComplete = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TLogLine(QStringLiteral("TL-Done"));
    // Without a prepared end part the last queued part marks the end of the teaser. This covers a
    // failed end part as well as a loop that stopped earlier.
    std::lock_guard l(FLock);
    if (FChanList2.empty())
        FEndChan = -1;
    else if (FEndChan == 0)
        FEndChan = FChanList2.back().H;
}

// Runs inside the pull of the mixer, so the wait holds up the read-ahead thread. If no part comes
// the mixer stays as it is, and once it has run empty the read-ahead ends the output.
void TTeaserLoader::NextChannel(bool FromMixerEnd) {
    TLogLine(QStringLiteral("S-NextIn"));
    TChan c;
    bool got = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard l(FLock);
            if (!FChanList.empty()) {
                c = FChanList.front();
                FChanList.pop_front();
                got = true;
                break;
            }
            // Checked under the lock and only when the queue is empty, so a part queued before
            // completion is still taken.
            if (FComplete) break;
        }
        // A loader that stopped before its end step never sets FComplete; its finished thread ends
        // the wait instead.
        if (Finished()) {
            TLogLine(QStringLiteral("NC-Finished"));
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kNextChannelLimitMs)) {
            TLogLine(QStringLiteral("NC-Timeout"));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (got) {
        // Length in bytes of the mixer's format, 0 for no limit: 20000 ms are 7680000 bytes.
        const std::int64_t len = c.MS > 0 ? std::int64_t(c.MS) * kRate / 1000 * 2 * 4 : 0;
        snd::mixerAddChannel(FMixer, c.H, snd::FlagAutoFree | snd::FlagSourceNoRampIn, 0, len);
        // The mixer had already run out; its position is reset so that it goes on with the new
        // part.
        if (FromMixerEnd) snd::setPosition(FMixer, 0);
    }
    TLogLine(QStringLiteral("S-NextOut"));
}

// Gives position and end of the last part, both counted from the start of its file. False means
// that the end part is not known yet or not heard yet.
bool TTeaserLoader::EndInfo(qint64& PosMs, qint64& EndMs) {
    const qint64 endChan = FEndChan;
    if (endChan == 0) return false;
    // A teaser without later parts reports position 1 behind end 0, so it counts as already over.
    if (endChan == -1) {
        EndMs = 0;
        PosMs = 1;
        return true;
    }
    std::lock_guard l(FLock);
    EndMs = -1;
    qint64 startPos = 0;
    // Searched from the back because the wanted part is normally the last one.
    for (auto it = FChanList2.rbegin(); it != FChanList2.rend(); ++it)
        if (qint64(it->H) == endChan) {
            EndMs = it->StartPos + it->FullLen;
            startPos = it->StartPos;
            break;
        }
    if (EndMs == -1) return false;
    // Once the read-ahead has taken the whole end part, the teaser's mixer is freed with its
    // channels while the output still holds up to 2.5 s of it: the part was read to its end.
    const std::int64_t pos = snd::getPosition(static_cast<snd::Handle>(endChan));
    const qint64 readMs = pos >= 0 ? BytesToMs(static_cast<snd::Handle>(endChan), pos) : EndMs;
    // Heard position: what the output still holds has not been played yet.
    PosMs = readMs - QueuedMs(FOutput);
    // While the output still plays earlier parts the difference lies at or before the start
    // position, and the end part has not begun for the listener.
    return PosMs > startPos;
}

// Callers may pass the mixer or the output; CreateTeaserStream returns the output.
std::shared_ptr<TTeaserLoader> FindLoader(snd::Handle Mixer) {
    std::lock_guard l(g_teaserLock);
    for (const auto& p : g_loaders)
        if (p->Mixer() == Mixer || p->FOutput == Mixer) return p;
    return nullptr;
}

void ReleaseLoader(const std::shared_ptr<TTeaserLoader>& L) {
    TLogLine(QStringLiteral("S-ReleaseIn"));
    {
        std::lock_guard l(g_teaserLock);
        // Finds nothing to erase after StopAllLoaders has emptied the list, which does no harm.
        g_loaders.erase(std::remove(g_loaders.begin(), g_loaders.end(), L), g_loaders.end());
    }
    L->StopThread();
    // The last reference goes on a thread of its own: the destructor waits for the loader.
    std::shared_ptr<TTeaserLoader> last = L;
    std::thread([last]() mutable { last.reset(); }).detach();
    TLogLine(QStringLiteral("S-ReleaseOut"));
}

// The read-ahead: a thread pulls the teaser's mixer into the output stream and keeps it
// 2 to 2.5 s ahead, so that a hand-over that waits for its part (up to 1.5 s) stalls only
// this thread, never the consumer of the output.
constexpr qint64 kReadAheadMinMs = 2000;
constexpr qint64 kReadAheadMaxMs = 2500;
// 48000 frames of two 4-byte samples per second are 384 bytes per ms, so the limits above are
// 768000 and 960000 bytes.
constexpr std::int64_t kBytesPerMs = std::int64_t(kRate) * 2 * 4 / 1000;

// Shared by the read-ahead thread and the output's Free sync, so it outlives whichever of them
// ends first.
struct TReadAhead {
    std::atomic<bool> Stop{false};
    snd::Handle Mixer = 0;
    snd::Handle Output = 0;
};
std::mutex g_readersLock;
std::condition_variable g_readersDone;
// Read-ahead threads that have not finished. They are detached, so this count is the only way to
// wait for them.
int g_readers = 0;

// Owns the mixer from its start and frees it at the end. It stops on request, when the output is
// gone or when the mixer delivers no more data.
void ReadAheadLoop(const std::shared_ptr<TReadAhead>& R) {
    THvThread::NameThreadForDebugging("TeaserReadAhead");
    // 5 ms blocks: a part handed over inside a block starts with the next one, so the block
    // is the precision of every mix point.
    std::vector<float> buf(std::size_t(kRate / 200) * 2);
    bool ended = false;
    while (!R->Stop && !ended) {
        // A push without data only asks how much is queued.
        const std::int64_t queued = snd::pushData(R->Output, nullptr, 0);
        if (queued < 0) break; // the output is gone
        if (queued >= kReadAheadMaxMs * kBytesPerMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Below the minimum: fill without pausing.
        do {
            // Syncs of the parts fire during this call, so NextChannel runs here and may add a
            // part while the block is being mixed.
            const std::int64_t got = snd::getData(R->Mixer, buf.data(), std::uint32_t(buf.size() * 4));
            if (got <= 0) {
                ended = true;
                // Marks the end of the data; the output still plays what it holds.
                snd::pushData(R->Output, nullptr, 0, true);
                break;
            }
            if (snd::pushData(R->Output, buf.data(), std::uint32_t(got)) < 0) {
                ended = true;
                break;
            }
        } while (!R->Stop && snd::pushData(R->Output, nullptr, 0) < kReadAheadMinMs * kBytesPerMs);
    }
    // Freed before the count goes down, so StopAllLoaders returns after the mixers are gone,
    // unless its wait runs out.
    snd::freeChannel(R->Mixer);
    std::lock_guard l(g_readersLock);
    --g_readers;
    g_readersDone.notify_all();
}

qint64 QueuedMs(snd::Handle Output) {
    const std::int64_t q = Output ? snd::pushData(Output, nullptr, 0) : 0;
    return q > 0 ? q / kBytesPerMs : 0;
}

} // namespace

TTeaserServices& Services() { return Svc(); }

// Appends '*' and one hex digit: 8, plus 4 when the source ended in '*', plus 1 for Random. For an
// existing folder "Music*" with Random gives "Music*D", and "Music" without it gives "Music*8".
QString ItemReference(const QString& Source, bool Random) {
    if (!IsReference(Source)) return Source;
    QString s = Source;
    int flag = 8;
    if (s.endsWith(QLatin1Char('*'))) {
        s.chop(1);
        flag += 4;
    }
    if (Random) flag += 1;
    return s + QLatin1Char('*') + QString::number(flag, 16).toUpper();
}

quint32 GetTeaserError() { return t_error; }

// Returns the output stream, or 0 with the reason in t_error. Everything the syncs need is in
// place before the loader starts, and the read-ahead comes last because it begins to pull at once.
quint32 CreateTeaserStream(const QString& TeaserStr, std::uint32_t Flags, const QString& Upcoming) {
    const TPlayerIni* p = com_settings::PlayerIni();
    const TPlayerIni defaults;
    if (!p) p = &defaults;
    t_error = cv_teaser::kTeaserBuilding;
    TLogLine(TeaserStr);
    TTeaser q;
    if (!TeaserStr.startsWith(QLatin1String("TEASER="), Qt::CaseInsensitive) || !cv_utils::ParseTeaser(TeaserStr, q)) {
        t_error = cv_teaser::kTeaserBadString;
        return 0;
    }
    const QStringList lines = Upcoming.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An upcoming list has to offer at least Cnt lines; whether the files exist and fit is found
    // out only by the loader.
    if (q.TrackSrcType.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0 && lines.size() < q.Cnt) {
        t_error = cv_teaser::kTeaserNotEnoughTracks;
        return 0;
    }
    q.Upcoming = Upcoming;
    TSnapshot snap;
    snap.FadeIn = p->VOFadeIn;
    snap.Mix = p->VOMix;
    snap.FadeOut = p->VOFadeOut;
    snap.ExcludeShort = p->VOExcludeShort;
    snap.ExcludeLong = p->VOExcludeLong;
    snap.MaxHook = std::clamp(p->MaxHookDuration, 0, 180000);
    const snd::Handle mixer = snd::createMixer(kRate, 2, snd::FlagFloat | snd::FlagDecode | snd::FlagMixerEnd);
    if (!mixer) {
        t_error = static_cast<quint32>(snd::lastError());
        return 0;
    }
    const snd::Handle output = snd::createPushStream(kRate, 2, (Flags & 0x7FFFFFFFu) | snd::FlagFloat);
    if (!output) {
        t_error = static_cast<quint32>(snd::lastError());
        snd::freeChannel(mixer);
        return 0;
    }
    TTeaserServices services = Resolved();
    if (TTrackListBase* tl = services.TrackList()) {
        // The references are built with the same Random flag that the later draws use, so both
        // calls name the same list.
        for (const QString& src : {q.S, q.T, q.E})
            if (IsReference(src)) tl->InvalidateTL(ItemReference(src, src == q.T ? q.ShuffleTransition : true));
        if (!q.Shuffle && IsReference(q.TrackSrc)) tl->InvalidateTL(ItemReference(q.TrackSrc, false));
    }
    auto loader = std::make_shared<TTeaserLoader>(q, mixer, snap, services);
    {
        std::lock_guard l(g_teaserLock);
        // This entry keeps the loader alive; the local pointer goes at the end of the function and
        // the syncs hold only weak ones.
        g_loaders.push_back(loader);
    }
    loader->FOutput = output;
    auto reader = std::make_shared<TReadAhead>();
    reader->Mixer = mixer;
    reader->Output = output;
    std::weak_ptr<TTeaserLoader> weak = loader;
    // Freeing the output releases the loader and ends the read-ahead, which frees the mixer.
    snd::setSync(output, snd::SyncType::Free, 0, 0, [weak, reader](snd::SyncHandle, snd::Handle, std::int64_t) {
        reader->Stop = true;
        if (auto l = weak.lock()) ReleaseLoader(l);
    });
    // Not a one-time sync: it fires each time the mixer runs empty, for instance when a part ended
    // before its hand-over brought the next one.
    snd::setSync(mixer, snd::SyncType::End, 0, 0, [weak](snd::SyncHandle, snd::Handle, std::int64_t) {
        if (auto l = weak.lock()) l->NextChannel(true);
    });

    // Start part.
    const TProfile* prof = com_settings::CurrentProfile();
    QString startFn = IsReference(q.S) && services.TrackList() ? services.TrackList()->GetNextTrack(ItemReference(q.S, true), true, true) : q.S;
    snd::Handle h = OpenFile(startFn);
    std::int64_t endPos = 0, maxBytes = 0;
    if (h) {
        TPlaylistEntry t;
        services.ReadTrackInfo(startFn, t);
        double lead = 0, trail = 0;
        // The start part is trimmed only if the profile cuts silence, whereas the end part is
        // always scanned.
        if (prof && prof->CutSilence) ScanSilence(h, startFn, t, lead, trail);
        const std::int64_t leadB = snd::secondsToBytes(h, lead);
        snd::setPosition(h, leadB);
        endPos = snd::getLength(h) - snd::secondsToBytes(h, trail);
        const qint64 audibleMs = BytesToMs(h, endPos - leadB);
        // The limit leaves room beyond the audible end for fade and mix: 5000 ms with 300 and 500
        // give 5800 ms, that is 2227200 bytes.
        maxBytes = std::int64_t(audibleMs + snap.FadeOut + snap.Mix) * kRate / 1000 * 2 * 4;
        ApplyGainAndRamp(h, t, false, snap);
    } else {
        // 0.1 s of silence stands in for a missing start jingle.
        h = snd::createProcStream(44100, 2, snd::FlagDecode | snd::FlagFloat, [](void* buf, std::uint32_t bytes) {
            std::fill_n(static_cast<char*>(buf), bytes, 0);
            return bytes;
        });
        endPos = snd::secondsToBytes(h, 0.1);
        maxBytes = std::int64_t(kRate) * 2 * 4; // 1 s
    }
    const std::int64_t mixB = MsToBytes(h, snap.Mix);
    // A start part that is not longer than the mix time hands over at its end; this is the case
    // for the 0.1 s of silence with a Mix of 500.
    loader->SetHandOver(h, endPos - mixB > 0 ? endPos - mixB : endPos, false);
    SetFadeOut(h, endPos - MsToBytes(h, snap.FadeOut), snap.FadeOut);
    snd::mixerAddChannel(mixer, h, snd::FlagAutoFree, 0, maxBytes);
    loader->Start();
    {
        // Counted before the thread exists, so StopAllLoaders cannot miss one that is just
        // starting.
        std::lock_guard l(g_readersLock);
        ++g_readers;
    }
    std::thread([reader] { ReadAheadLoop(reader); }).detach();
    t_error = 0;
    return output;
}

bool GetTeaserEndInfo(quint32 Mixer, qint64& PosMs, qint64& EndMs) {
    const auto l = FindLoader(Mixer);
    return l ? l->EndInfo(PosMs, EndMs) : false;
}

// Example: three upcoming tracks with TrackAhead 5, shuffled and with AutoHook 15000, read
// "(Teaser) upcoming 3/5T shuffle AutoHook 15s" when there are no player settings.
QString GetTeaserDescription(const TTeaser& Teaser) {
    const TPlayerIni* p = com_settings::PlayerIni();
    const QString prefix = p ? p->StrTeaser : QStringLiteral("(Teaser)");
    const bool upcoming = Teaser.TrackSrcType.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0;
    return prefix + QStringLiteral(" %1 %2%3T %4 %5")
                        .arg(upcoming ? QStringLiteral("upcoming") : QStringLiteral("folder"))
                        .arg(Teaser.Cnt)
                        .arg(upcoming ? QStringLiteral("/%1").arg(Teaser.TrackAhead) : QString())
                        .arg(Teaser.Shuffle ? QStringLiteral("shuffle") : QStringLiteral("order"))
                        .arg(Teaser.AutoHook > 0 ? QStringLiteral("AutoHook %1s").arg(Teaser.AutoHook / 1000) : QString());
}

QString GetTeaserDescription(const QString& Entry) {
    TTeaser t;
    if (!cv_utils::ParseTeaser(Entry, t)) return QString();
    return GetTeaserDescription(t);
}

// Works on a stream of its own, which is freed in either case. T supplies the level for the
// silence scan and gets new marks only on success.
bool FindAutoHook(const QString& FileName, qint32 HookMs, TPlaylistEntry& T) {
    const snd::Handle h = OpenFile(FileName);
    if (!h) return false;
    const bool ok = AutoHookOn(h, FileName, HookMs, T);
    snd::freeChannel(h);
    return ok;
}

int LoaderCount() {
    std::lock_guard l(g_teaserLock);
    return static_cast<int>(g_loaders.size());
}

void StopAllLoaders() {
    std::vector<std::shared_ptr<TTeaserLoader>> all;
    {
        std::lock_guard l(g_teaserLock);
        // The list is emptied under the lock and the outputs are freed after it, because their
        // Free sync calls ReleaseLoader, which takes the same lock.
        all.swap(g_loaders);
    }
    for (auto& l : all) {
        if (const snd::Handle out = l->FOutput) snd::freeChannel(out); // ends its read-ahead
        l->StopThread();
        // Each wait is bounded; a loader that takes longer is waited for by its destructor when
        // the last reference goes.
        l->WaitFor(5000);
    }
    {
        // The read-ahead threads may still write log lines through NextChannel, so they are waited
        // for before the log closes.
        std::unique_lock l(g_readersLock);
        g_readersDone.wait_for(l, std::chrono::seconds(5), [] { return g_readers == 0; });
    }
    // The log writes what it holds and closes.
    std::lock_guard l(g_logLock);
    g_log.reset();
}

void InstallTeaserBuilder() {
    cv_teaser::TTeaserBuilder b;
    b.CreateTeaserStream = [](const QString& S, std::uint32_t F, const QString& U) { return CreateTeaserStream(S, F, U); };
    b.GetTeaserEndInfo = [](quint32 M, qint64& P, qint64& E) { return GetTeaserEndInfo(M, P, E); };
    b.GetTeaserError = [] { return GetTeaserError(); };
    cv_teaser::SetTeaserBuilder(b);
    // The description goes to the filler services and not into the builder, so both have to be set
    // here.
    dm_services::Services().Fillers.GetTeaserDescription = [](const QString& E) { return GetTeaserDescription(E); };
}

} // namespace cv_teaserbuilder
