#include "cv_engines.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QThread>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio_dtmfgen.h"
#include "audio_levels.h"
#include "audio_playback_host.h"
#include "audio_shaping.h"
#include "com_settings.h"
#include "cv_engines_url.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "timer.h"

namespace snd = platform::sound;
namespace em = engine_msg;


namespace cv_engines {

std::atomic<bool> EngineWatchdogEnabled{false};
std::function<void()> OnEngineStopped;

namespace {
std::mutex GMsgThreadLock;
std::atomic<TMsgThread*> GMsgThread{nullptr};

// Played seconds per scheduler event; entries stay for the whole run.
std::mutex DurationLimitLock;
QHash<qint32, double>& DurationLimitTotals() {
    static QHash<qint32, double> totals;
    return totals;
}

const TPlayerSettings& DefaultSettings() {
    static const TPlayerSettings defaults;
    return defaults;
}
} // namespace

TMsgThread& MsgThread() {
    TMsgThread* t = GMsgThread.load();
    if (t) return *t;
    std::lock_guard lock(GMsgThreadLock);
    t = GMsgThread.load();
    if (!t) {
        // Lives until the process ends: syncs of channels still playing may send to it.
        t = new TMsgThread;
        GMsgThread.store(t);
    }
    return *t;
}

void PostEngineMessage(const platform::MessageWindow::Handle& AWnd, quint32 AMsg, quintptr AWParam,
                       qintptr ALParam) {
    MsgThread().Send(AWnd, AMsg, AWParam, ALParam);
}

int CheckBassError() {
    const int code = snd::lastError();
    if (!snd::isSuccessCode(code)) throw EAudioException(code);
    return code;
}

std::uint32_t SilenceStreamProc(void* ABuffer, std::uint32_t ALength) {
    std::memset(ABuffer, 0, ALength);
    return ALength;
}

TPlaybackEngineClass DefaultEngineClass(const QString& AFN) {
    if (hv_utils::IsPauseEntry(AFN)) return EngineClassOf<TPlaybackEnginePause>();
    if (hv_utils::IsDTMFEntry(AFN)) return EngineClassOf<TPlaybackEngineDTMF>();
    const QString l = AFN.trimmed().toLower();
    if (l.startsWith(QLatin1String("http://")) || l.startsWith(QLatin1String("https://")) ||
        l.startsWith(QLatin1String("ftp://")) || l.startsWith(QLatin1String("mms://")))
        return EngineClassOf<TPlaybackEngineURL>();
    return EngineClassOf<TPlaybackEngineFile>();
}

double DurationLimitTotal(qint32 AEventID) {
    std::lock_guard lock(DurationLimitLock);
    return DurationLimitTotals().value(AEventID, 0.0);
}

} // namespace cv_engines

using namespace cv_engines;

// ---- TMsgThread ----------------------------------------------------------------------

namespace {
constexpr quint32 kDeliverMsg = platform::msg::WM_APP + 1;
// How far ahead of its mix point an item tells its owner where the point will play (for the
// next item's sound to be set up there): more than the player's thread is late on a busy machine.
constexpr qint64 kHandOverLeadMs = 500;
}

TMsgThread::TMsgThread() {
    FWnd = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr) -> qintptr {
        if (msg == kDeliverMsg) Deliver();
        return 0;
    });
    if (auto* app = QCoreApplication::instance(); app && FWnd->thread() != app->thread())
        FWnd->moveToThread(app->thread());
}

TMsgThread::~TMsgThread() { Terminate(); }

void TMsgThread::Send(const platform::MessageWindow::Handle& AWnd, quint32 AMsg, quintptr AWParam,
                      qintptr ALParam) {
    bool post = false;
    {
        std::lock_guard lock(FSync);
        if (FTerminated) return;
        FList.push_back({AWnd, AMsg, AWParam, ALParam});
        FCount.store(int(FList.size()));
        post = !FDeliveryPosted;
        FDeliveryPosted = true;
    }
    if (post) FWnd->post(kDeliverMsg);
}

void TMsgThread::Terminate() {
    std::lock_guard lock(FSync);
    FTerminated = true;
    FList.clear();
    FCount.store(0);
}

void TMsgThread::Deliver() {
    for (;;) {
        TMessageItem item;
        {
            std::lock_guard lock(FSync);
            if (FList.empty()) {
                FDeliveryPosted = false;
                FCount2.store(0);
                return;
            }
            item = std::move(FList.front());
            FList.pop_front();
            // Counted as being delivered before it leaves the queue count.
            FCount2.store(1);
            FCount.store(int(FList.size()));
        }
        try {
            item.Wnd.send(item.Msg, item.WParam, item.LParam);
        } catch (const std::exception& e) {
            qWarning("Engine event %u failed: %s", item.Msg, e.what());
        } catch (...) {
            qWarning("Engine event %u failed", item.Msg);
        }
    }
}

// ---- TPlaybackEngineBass -------------------------------------------------------------

TPlaybackEngineBass::TPlaybackEngineBass(const QString& AFN, quint32 AMixer) : TPlaybackEngine(AFN, AMixer) {
    MsgThread(); // the carrier is made on the main thread
    FIntWnd = std::make_unique<platform::MessageWindow>(
        [this](quint32 m, quintptr w, qintptr l) { return WndProc(m, w, l); });
    FPreamp->OnChange = [this](TPreampValues*) { PreampChanged(); };
    if (EngineWatchdogEnabled.load()) {
        FWatchdog = std::make_unique<platform::Timer>(200, [this] { WatchdogTimer(); });
        FWatchdog->start();
        EngineDebugLog(QStringLiteral("Watchdog timer enabled"));
    }
}

TPlaybackEngineBass::~TPlaybackEngineBass() {
    FWatchdog.reset();
    FIntWnd.reset(); // messages still queued for this engine are dropped from here on
    DoStop();
    FreeFades();
    if (FDurationLimitData) FDurationLimitData->FDone = true;
}

platform::MessageWindow::Handle TPlaybackEngineBass::IntWnd() const {
    return FIntWnd ? FIntWnd->handle() : platform::MessageWindow::Handle();
}

bool TPlaybackEngineBass::CheckQueuedEvents() {
    TMsgThread* t = GMsgThread.load();
    return t && t->GetCount() != 0;
}

const TPlayerSettings& TPlaybackEngineBass::Settings() const {
    if (FPlayback)
        if (const TPlayerSettings* s = FPlayback->GetPlayerSettings()) return *s;
    if (const TPlayerSettings* s = com_settings::PlayerIni()) return *s;
    return DefaultSettings();
}

bool TPlaybackEngineBass::IsMixDown() const { return FPlayback && FPlayback->GetMixDown(); }

qintptr TPlaybackEngineBass::WndProc(quint32 AMsg, quintptr AWParam, qintptr) {
    switch (AMsg) {
    case em::WM_TIMER: WatchdogTimer(); break;
    case em::MixSync:
        if (AWParam == em::MixAhead)
            ProcessMixAhead();
        else
            ProcessMixSync();
        break;
    case em::EndSync:
        FEndFromChannel = AWParam == em::EndOfChannel;
        FForceEnd = AWParam == em::StopNow;
        ProcessEndSync();
        FEndFromChannel = FForceEnd = false;
        break;
    case em::FadeOutSync: this->FadeOutSync(AWParam); break;
    case em::FadeDone:
    case em::VoiceInsertStart:
    case em::VoiceInsertEnd:
    case em::AutoIntroStart:
    case em::AutoIntroEnd: FadesMessage(AMsg, AWParam); break;
    case em::OutroSync: this->OutroSync(); break;
    case em::StartSilenceEnd: this->StartSilenceEnd(); break;
    case em::PreloadSync: this->PreloadSync(); break;
    case em::DurationLimit: DurationLimitReached(); break;
    default: break;
    }
    return 0;
}

void TPlaybackEngineBass::InitPlayback() {
    CreateStream();
    if (FStream) {
        snd::getInfo(FStream, FChanInfo);
    } else {
        FErrorCode = GetLastErrorCode();
        FPlaybackState = psEnd;
    }
}

void TPlaybackEngineBass::Play() {
    if (!FStream) {
        // Nothing was opened (InitPlayback failed): the mixer cannot take it.
        FPlaybackState = psEnd;
        if (!FErrorCode) FErrorCode = snd::ErrHandle;
        throw EAudioException(qint32(FErrorCode));
    }
    // A booked item sounds already, or will from its point on: it only becomes the playing one.
    if (FBooked)
        SetMixAheadSync(); // its owner hears of its own mix point from now on
    else
        StartSound(-1);
    FBooked = false;
    FPlaybackState = psPlay;
    ProcessTimeMarks();
    if (GetKind() == pkNetworkStream || NoPositionSyncs()) return;
    // Points that lie before where the item starts (its cue-in) are never reached by
    // decoding: their events come now.
    const qint32 startPos = std::max<qint32>(0, GetPlaybackPos());
    if (FLength - GetTimeMark(tmMix) - Settings().PreloadTime <= startPos && !IsMixDown())
        PostEngineMessage(IntWnd(), em::PreloadSync);
    if (GetTimeMark(tmOutro) >= 1 && OutroPoint() <= startPos) PostEngineMessage(IntWnd(), em::OutroSync);
}

void TPlaybackEngineBass::StartSound(qint64 AAtBytes) {
    if (GetKind() != pkVideo) PrepareExtras();
    LoopChanged();
    SeekToCueIn();
    FJoinPos = snd::getPosition(FStream);
    SetLevelDSP();
    SetAllSyncs();
    FadeIn();
    const bool joined = AAtBytes >= 0 ? snd::mixerAddChannelAt(FPlaybackMixer, GetStream(), snd::FlagSourceNoRampIn, AAtBytes)
                                      : snd::mixerAddChannel(FPlaybackMixer, GetStream(), snd::FlagSourceNoRampIn);
    if (!joined) {
        FPlaybackState = psEnd;
        FErrorCode = quint32(snd::lastError());
        throw EAudioException(qint32(FErrorCode));
    }
}

bool TPlaybackEngineFile::PlayAt(qint64 AAtBytes) {
    if (!FStream || FBooked || FPlaybackState != psNone || AAtBytes < 0) return false;
    try {
        StartSound(AAtBytes);
    } catch (const EAudioException& e) {
        EngineDebugLog(QStringLiteral("Not set up ahead: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    FBooked = true;
    EngineDebugLog(QStringLiteral("Set up to start at the previous item's mix point"));
    return true;
}

void TPlaybackEngineBass::SeekToCueIn() {
    const qint32 cueIn = GetTimeMark(tmCueIn);
    if (cueIn <= 0) return;
    if (FLength > 0 && cueIn >= FLength) {
        // A cue-in of a longer version of the file: there is nothing after it, so the item
        // plays from its start, MPEG or not (the pre-roll would reach the end before the
        // stream joins the mixer, and nothing would ever end the item).
        EngineDebugLog(QStringLiteral("Cue-in %1 at or after the end (%2): ignored").arg(cueIn).arg(FLength));
        return;
    }
    const std::int64_t c = MsToBytes(cueIn);
    const bool mpeg = FChanInfo.type == snd::ChannelType::FileMp1 || FChanInfo.type == snd::ChannelType::FileMp2 ||
                      FChanInfo.type == snd::ChannelType::FileMp3;
    if (!mpeg) {
        snd::setPosition(FStream, c);
        return;
    }
    // MPEG frames depend on the ones before: start 3 s early and decode up to the cue-in.
    const std::int64_t p = std::clamp<std::int64_t>(snd::secondsToBytes(FStream, 3.0), 0, c);
    if (!snd::setPosition(FStream, c - p)) return;
    // Decoded to be thrown away: not counted against a duration limit.
    THoldDurationLimit hold(FDurationLimitData.get());
    std::vector<char> buf(64 * 1024);
    std::int64_t left = p;
    while (left > 0) {
        const std::int64_t got = snd::getData(FStream, buf.data(), std::uint32_t(std::min<std::int64_t>(left, buf.size())));
        if (got <= 0) break;
        left -= got;
    }
}

qint64 TPlaybackEngineBass::MsToBytes(qint64 AMs) const {
    const std::int64_t b = snd::secondsToBytes(FStream, double(AMs) / 1000.0);
    return b < 0 ? 0 : b;
}

bool TPlaybackEngineBass::NoPositionSyncs() {
    return (GetKind() == pkNetworkStream && FLength == 0) || FNoDuration;
}

snd::SyncHandle TPlaybackEngineBass::PosSync(qint64 AMs, quint32 AMsg) {
    const auto wnd = IntWnd();
    return snd::setSync(FStream, snd::SyncType::Position, MsToBytes(AMs), snd::SyncOnce,
                        [wnd, AMsg](snd::SyncHandle, snd::Handle, std::int64_t) { PostEngineMessage(wnd, AMsg); });
}

void TPlaybackEngineBass::SetCueOutSync() {
    if (FSyncCueOut) snd::removeSync(FStream, FSyncCueOut);
    FSyncCueOut = 0;
    if (NoPositionSyncs()) return;
    // The item is silent from the cue-out's frame on (the sync fires there, on the thread
    // that pulls it), not only once its end message has been handled; a looping item plays
    // on from its start.
    const auto wnd = IntWnd();
    const snd::Handle stream = FStream;
    const bool loop = FLoop;
    FSyncCueOut = snd::setSync(FStream, snd::SyncType::Position, MsToBytes(GetTimeMark(tmCueOut) - GetPosAdjust()),
                               snd::SyncOnce, [wnd, stream, loop](snd::SyncHandle, snd::Handle, std::int64_t) {
                                   if (!loop) snd::setAttribute(stream, snd::Attribute::Volume, 0);
                                   PostEngineMessage(wnd, em::EndSync);
                               });
    // A moved cue-out may move the point the next item joins at.
    if (FHandOverAt >= 0 && MixPointAt() != FHandOverAt) WithdrawHandOver();
    SetMixAheadSync();
}

void TPlaybackEngineBass::SetFadeOutSync() {
    if (FSyncFadeOut) snd::removeSync(FStream, FSyncFadeOut);
    FSyncFadeOut = 0;
    if (NoPositionSyncs()) return;
    FSyncFadeOutPos = qint32(FLength - GetTimeMark(tmFadeOut) - GetPosAdjust());
    // The sync tells where it fired, so that the fade can make up for the time its message
    // takes to reach the main thread (the stream plays on meanwhile).
    const auto wnd = IntWnd();
    FSyncFadeOut = snd::setSync(FStream, snd::SyncType::Position, MsToBytes(FSyncFadeOutPos), snd::SyncOnce,
                                [wnd](snd::SyncHandle, snd::Handle, std::int64_t AFiredAt) {
                                    PostEngineMessage(wnd, em::FadeOutSync, quintptr(AFiredAt) + 1);
                                });
}

void TPlaybackEngineBass::SetMixPointSync() {
    if (FSyncMix) snd::removeSync(FStream, FSyncMix);
    if (FSyncPreload) snd::removeSync(FStream, FSyncPreload);
    FSyncMix = FSyncPreload = 0;
    if (NoPositionSyncs()) return;
    FSyncMixPos = qint32(FLength - GetTimeMark(tmMix) - GetPosAdjust());
    FSyncMix = PosSync(FSyncMixPos, em::MixSync);
    if (!FSyncMix) EngineDebugLog(QStringLiteral("SetMixPointSync filed %1").arg(snd::lastError()));
    // A moved mix mark moves the point the next item was set up to join at.
    if (FHandOverAt >= 0 && MixPointAt() != FHandOverAt) WithdrawHandOver();
    SetMixAheadSync();
    if (!IsMixDown())
        FSyncPreload = PosSync(FLength - GetTimeMark(tmMix) - Settings().PreloadTime - GetPosAdjust(), em::PreloadSync);
}

// The owner is told where the mix point will play ahead of it, so that the next item's sound
// can be set up to begin at that frame: the player's own thread may be late by more than a
// block on a busy machine, which a start at the mix point itself would let be heard as a gap.
// Files only (their positions map onto the mixer's frames). The mix event itself still comes
// from the mix point's own sync, when the point is mixed.
void TPlaybackEngineBass::SetMixAheadSync() {
    if (FSyncMixAhead && FStream) snd::removeSync(FStream, FSyncMixAhead);
    FSyncMixAhead = 0;
    if (!OnHandOver || GetKind() != pkDefault || IsMixDown() || FLoop || FJoinPos < 0) return;
    const std::int64_t now = snd::getPosition(FStream);
    const qint64 point = JoinPointMs();
    const std::int64_t mix = MsToBytes(point);
    if (now < 0 || mix <= now) return;
    const std::int64_t at = std::max<std::int64_t>(MsToBytes(std::max<qint64>(0, point - kHandOverLeadMs)), now);
    const auto wnd = IntWnd();
    FSyncMixAhead = snd::setSync(FStream, snd::SyncType::Position, at, snd::SyncOnce,
                                 [wnd](snd::SyncHandle, snd::Handle, std::int64_t) { PostEngineMessage(wnd, em::MixSync, em::MixAhead); });
}

qint64 TPlaybackEngineBass::JoinPointMs() {
    // The mix point, or the cue-out or the end when the item stops before it (the end event
    // then brings the mix event).
    qint64 point = FSyncMixPos;
    if (const qint32 cueOut = GetTimeMark(tmCueOut); cueOut > 0) point = std::min<qint64>(point, cueOut - GetPosAdjust());
    if (FLength > 0) point = std::min<qint64>(point, FLength - GetPosAdjust());
    return point;
}

qint64 TPlaybackEngineBass::MixPointAt() {
    if (FJoinPos < 0 || FLoop || !FPlaybackMixer || snd::mixerOf(GetStream()) != FPlaybackMixer) return -1;
    const std::int64_t origin = snd::mixerSourceStart(GetStream());
    const std::int64_t mix = MsToBytes(JoinPointMs());
    if (origin < 0 || mix < FJoinPos) return -1;
    const double ms = double(FItemOffset) + snd::bytesToSeconds(FStream, mix - FJoinPos) * 1000.0;
    return origin + audio_shaping::MixerBytes(FPlaybackMixer, ms);
}

void TPlaybackEngineBass::ProcessMixAhead() {
    if (FMixSyncCalled || FPlaybackState != psPlay || !OnHandOver) return;
    const qint64 at = MixPointAt();
    if (at < 0) return; // the mix point's own sync starts the next item as it comes
    EngineDebugLog(QStringLiteral("Hands over at the mix point"));
    FHandOverAt = at;
    OnHandOver(this, at);
}

void TPlaybackEngineBass::WithdrawHandOver() {
    if (FHandOverAt < 0) return;
    FHandOverAt = -1;
    if (FMixSyncCalled) return; // the next item has started at the point
    EngineDebugLog(QStringLiteral("The mix point moved: hand-over withdrawn"));
    if (OnHandOver) OnHandOver(this, -1);
}

void TPlaybackEngineBass::SetOutroSync() {
    if (FSyncOutro) snd::removeSync(FStream, FSyncOutro);
    FSyncOutro = 0;
    if (NoPositionSyncs() || GetTimeMark(tmOutro) < 1) return;
    FSyncOutro = PosSync(OutroPoint() - GetPosAdjust(), em::OutroSync);
}

void TPlaybackEngineBass::SetEndPointSync(bool AWithoutDuration) {
    if (FSyncEnd) snd::removeSync(FStream, FSyncEnd);
    FSyncEnd = 0;
    if (FNoDuration && !AWithoutDuration) return;
    const auto wnd = IntWnd();
    FSyncEnd = snd::setSync(FStream, snd::SyncType::End, 0, snd::SyncOnce,
                            [wnd](snd::SyncHandle, snd::Handle, std::int64_t) { PostEngineMessage(wnd, em::EndSync, em::EndOfChannel); });
    if (!FSyncEnd) EngineDebugLog(QStringLiteral("SetEndPointSync filed %1").arg(snd::lastError()));
}

void TPlaybackEngineBass::SetAllSyncs() {
    SetCueOutSync();
    SetEndPointSync();
    SetMixPointSync();
    SetFadeOutSync();
    SetOutroSync();
}

void TPlaybackEngineBass::RemoveSyncs() {
    FMixSyncCalled = true; // no mix event can follow
    for (snd::SyncHandle* s : {&FSyncMix, &FSyncMixAhead, &FSyncEnd, &FSyncCueOut, &FSyncOutro, &FSyncPreload}) {
        if (*s && FStream) snd::removeSync(FStream, *s);
        *s = 0;
    }
}

void TPlaybackEngineBass::SetTimeMark(TTimeMarkType AIndex, qint32 Value) {
    TPlaybackEngine::SetTimeMark(AIndex, Value);
    if (!FStream) return;
    switch (AIndex) {
    case tmFadeOut: SetFadeOutSync(); break;
    case tmMix: SetMixPointSync(); break;
    case tmCueOut: SetCueOutSync(); break;
    case tmOutro: SetOutroSync(); break;
    default: break;
    }
}

void TPlaybackEngineBass::ProcessTimeMarks() {
    if (GetKind() == pkNetworkStream || NoPositionSyncs()) return;
    const qint32 pos = GetPlaybackPos();
    if (FLength - GetTimeMark(tmMix) <= 0 || (pos > 0 && pos > FSyncMixPos && FSyncMix))
        PostEngineMessage(IntWnd(), em::MixSync);
    if (FLength - GetTimeMark(tmFadeOut) <= 0 || (pos > 0 && pos > FSyncFadeOutPos && FSyncFadeOut))
        PostEngineMessage(IntWnd(), em::FadeOutSync);
}

void TPlaybackEngineBass::LoopChanged() {
    if (!FStream) return;
    if (FLoop) WithdrawHandOver(); // a looping item reaches no mix point
    snd::channelFlags(FStream, FLoop ? std::uint32_t(snd::FlagLoop) : 0u, snd::FlagLoop);
    if (FSyncCueOut) SetCueOutSync();
}

qint32 TPlaybackEngineBass::GetPlaybackPos() {
    const std::int64_t b = snd::getPosition(FStream);
    if (b < 0) return 0;
    return qint32(std::trunc(snd::bytesToSeconds(FStream, b) * 1000));
}

void TPlaybackEngineBass::SetPlaybackPos(qint32 Value) {
    EngineDebugLog(QStringLiteral("SetPlaybackPos"));
    FJoinPos = -1; // the item's positions no longer map onto the mixer's frames
    WithdrawHandOver();
    const std::int64_t target = MsToBytes(Value);
    bool smooth = Settings().SmoothSeek && FPlaybackState == psPlay &&
                  !snd::isSliding(FStream, snd::Attribute::Volume);
    if (FRegularSeek) {
        FRegularSeek = false;
        smooth = false;
    }
    if (!smooth) {
        snd::setPosition(FStream, target);
        return;
    }
    // Crossfade: half a second of the old position fades out in the player's mixer while
    // the new position fades in. The copy is float whatever the stream's own format, and
    // carries the item's level terms and fades when they sit on the engine's mixer.
    const snd::Handle push = snd::createPushStream(FChanInfo.rate, FChanInfo.channels, snd::FlagFloat | snd::FlagDecode);
    float v = 1.0f;
    if (!snd::getAttribute(FStream, snd::Attribute::Volume, v)) v = 1.0f;
    // Only the item's stream holds still while it is read; a bed or overlay in the engine's
    // mixer plays on.
    snd::channelFlags(FStream, snd::FlagSourcePause, snd::FlagSourcePause);
    const std::int64_t frames = std::int64_t(FChanInfo.rate) / 2;
    if (push) {
        snd::setAttribute(push, snd::Attribute::Volume, v);
        std::vector<float> copy;
        if (frames > 0 && FChanInfo.channels > 0) {
            const std::size_t samples = std::size_t(frames) * std::size_t(FChanInfo.channels);
            THoldDurationLimit hold(FDurationLimitData.get());
            if (FChanInfo.bitsPerSample == 16) {
                std::vector<qint16> raw(samples);
                const std::int64_t got = snd::getData(FStream, raw.data(), std::uint32_t(samples * sizeof(qint16)));
                const std::size_t n = got > 0 ? std::size_t(got) / sizeof(qint16) : 0;
                copy.resize(n);
                for (std::size_t i = 0; i < n; ++i) copy[i] = float(raw[i]) / 32768.0f;
            } else {
                copy.resize(samples);
                const std::int64_t got = snd::getData(FStream, copy.data(), std::uint32_t(samples * sizeof(float)));
                copy.resize(got > 0 ? std::size_t(got) / sizeof(float) : 0);
            }
            copy.resize(copy.size() - copy.size() % std::size_t(FChanInfo.channels)); // whole frames
        }
        if (!copy.empty()) {
            snd::pushData(push, copy.data(), std::uint32_t(copy.size() * sizeof(float)), true);
            if (FMixer) {
                const double fade = FSliders.GetFadeValue(1);
                audio_shaping::SetLevelDsp(push, [p = FPreamp, fade] { return p->GetSampleMultiplier() * fade; }, 2);
            }
            // No ramp-in: the copy continues audio that is already playing.
            snd::mixerAddChannel(FPlaybackMixer, push, snd::FlagAutoFree | snd::FlagSourceNoRampIn);
            snd::slideAttribute(push, snd::Attribute::Volume, -1, 500);
        } else {
            snd::freeChannel(push);
        }
    }
    snd::setPosition(FStream, target);
    snd::setAttribute(FStream, snd::Attribute::Volume, 0);
    snd::slideAttribute(FStream, snd::Attribute::Volume, v, 500);
    snd::channelFlags(FStream, 0, snd::FlagSourcePause);
}

void TPlaybackEngineBass::WatchdogTimer() {
    if (FPlaybackState != psPlay || GetKind() != pkDefault || FEndSyncCalled || !WatchdogApplies()) return;
    const snd::ActiveState a = snd::isActive(FStream);
    const std::int64_t p = snd::getPosition(FStream), l = snd::getLength(FStream);
    const bool ended = a == snd::ActiveState::Stopped || a == snd::ActiveState::Stalled || (l >= 0 && p >= l);
    if (!ended) return;
    EngineDebugLog(QStringLiteral("WatchdogTimer - stream end detected. A = %1 P = %2 L = %3")
                       .arg(int(a))
                       .arg(p)
                       .arg(l));
    ProcessEndSync();
}

void TPlaybackEngineBass::FadeOutSync(quintptr AFiredAt) {
    if (FFadeOutSyncCalled) return;
    FFadeOutSyncCalled = true;
    // Begun by its sync, the fade starts as many samples late as the stream has played since
    // the sync fired, and is that much shorter: it still ends at the cue-out (or where the
    // fade-out length puts its end), never cutting the item above silence. A point found
    // passed when the marks changed gets the whole fade from here.
    qint64 late = 0;
    if (AFiredAt != 0) {
        const std::int64_t now = snd::getPosition(FStream), fired = std::int64_t(AFiredAt - 1);
        if (now > fired)
            late = std::llround(snd::bytesToSeconds(FStream, now - fired) * FChanInfo.rate * FChanInfo.channels);
    }
    DoFadeOut(GetTimeMark(tmFadeOutDuration), true, late);
    Fire(OnFadeOutEvent);
}

void TPlaybackEngineBass::OutroSync() {
    if (FOutroSyncCalled) return;
    FOutroSyncCalled = true;
    Fire(OnOutroEvent);
}

void TPlaybackEngineBass::PreloadSync() {
    if (FPreloadSyncCalled || IsMixDown()) return;
    FPreloadSyncCalled = true;
    Fire(OnPreloadEvent);
}

void TPlaybackEngineBass::StartSilenceEnd() {
    FSilenceNow = false;
    Fire(OnStartSilenceEnd);
}

void TPlaybackEngineBass::DurationLimitReached() {
    if (FDurationEventCalled) return;
    FDurationEventCalled = true;
    Fire(OnDurationLimit);
}

void TPlaybackEngineBass::ProcessMixSync() {
    EngineDebugLog(QStringLiteral("ProcessMixSync"));
    if (FMixSyncCalled) return;
    EngineDebugLog(QStringLiteral("ProcessMixSync-call"));
    FMixSyncCalled = true;
    Fire(OnMixEvent);
}

void TPlaybackEngineBass::ProcessEndSync() {
    EngineDebugLog(QStringLiteral("ProcessEndSync"));
    if (FEndSyncCalled) return;
    if (FLoop && !FForceEnd) {
        // A stream that reached its end has already started again at frame 0 (LoopChanged);
        // a cue-out before the end seeks back here.
        if (!FEndFromChannel) {
            FRegularSeek = true;
            SetPlaybackPos(0);
        }
        SetEndPointSync();
        return;
    }
    EngineDebugLog(QStringLiteral("ProcessEndSync - call"));
    FEndSyncCalled = true;
    ProcessMixSync();
    FPlaybackState = psEnd;
    Fire(OnEndEvent);
    DoStop();
}

void TPlaybackEngineBass::DoStop() {
    EngineDebugLog(QStringLiteral("DoStop"));
    RemoveSyncs();
    DetachFades();
    if (FStream) snd::freeChannel(FStream);
    FStream = 0;
    for (snd::Handle* h : {&FVOChan, &FAJChan, &FMixer}) {
        if (*h) snd::freeChannel(*h);
        *h = 0;
    }
    FPlaybackState = psEnd;
    FLevelDSP = 0;
    FDurationLimitDSP = 0;
    if (OnEngineStopped) OnEngineStopped();
}

void TPlaybackEngineBass::SetDurationLimit(qint32 AEventID, qint32 ADurationLimit) {
    if (FDurationLimitData) {
        FDurationLimitData->FDone = true;
        if (FDurationLimitDSP && FStream) snd::removeDsp(FStream, FDurationLimitDSP);
        FDurationLimitDSP = 0;
    }
    auto data = std::make_shared<TDurationLimitData>();
    data->FLimit = ADurationLimit;
    data->FEventID = AEventID;
    data->FWnd = IntWnd();
    FDurationLimitData = data;
    FDurationLimitEventId = AEventID;
    if (!FStream) return;
    const double rate = FChanInfo.rate > 0 ? FChanInfo.rate : 44100;
    // The data is shared with the callback, which may still run once after the engine went.
    FDurationLimitDSP = snd::setDsp(
        FStream,
        [data, rate](snd::DspHandle, snd::Handle, float*, int frames, int) {
            if (data->FDone || data->FHold) return;
            double total;
            {
                std::lock_guard lock(DurationLimitLock);
                total = DurationLimitTotals()[data->FEventID] += frames / rate;
            }
            if (total > data->FLimit && !data->FDone.exchange(true))
                PostEngineMessage(data->FWnd, em::DurationLimit);
        },
        0);
}

void TPlaybackEngineBass::ConvertToMixer() {
    EngineDebugLog(QStringLiteral("ConvertToMixer"));
    if (FMixer) return;
    if (snd::mixerOf(FStream)) throw EAudioException(snd::ErrAlready, QStringLiteral("Stream already uses a mixer."));
    FMixer = snd::createMixer(FChanInfo.rate, FChanInfo.channels, snd::FlagFloat | snd::FlagMixerEnd);
    if (!FMixer) throw EAudioException(snd::lastError());
    if (!snd::mixerAddChannel(FMixer, FStream, snd::FlagAutoFree | snd::FlagSourceNoRampIn)) {
        const int code = snd::lastError();
        snd::freeChannel(FMixer);
        FMixer = 0;
        throw EAudioException(code);
    }
}

// ---- Engines -------------------------------------------------------------------------

qint32 TPlaybackEngineBassCustomSeek::GetPlaybackPos() {
    return qint32(TPlaybackEngineBass::GetPlaybackPos() + FPosAdjust);
}

void TPlaybackEngineBassCustomSeek::SetPlaybackPos(qint32 Value) {
    FJoinPos = -1;
    WithdrawHandOver();
    FPosAdjust = 0;
    FPosAdjust = Value - GetPlaybackPos();
    SetAllSyncs();
    if ((FPlaybackState != psPlay && FPlaybackState != psPause) || NoPositionSyncs()) return;
    // Marks the seek jumped over are never reached: their events come now, the end last.
    if (!IsMixDown() && Value >= FLength - GetTimeMark(tmMix) - Settings().PreloadTime)
        PostEngineMessage(IntWnd(), em::PreloadSync);
    if (Value >= FLength - GetTimeMark(tmMix)) PostEngineMessage(IntWnd(), em::MixSync);
    if (Value >= FLength - GetTimeMark(tmFadeOut)) PostEngineMessage(IntWnd(), em::FadeOutSync);
    if (Value >= GetTimeMark(tmCueOut)) PostEngineMessage(IntWnd(), em::EndSync);
}

TPlaybackEngineFile::~TPlaybackEngineFile() {
    if (FPreparedStream) snd::freeChannel(FPreparedStream);
}

void TPlaybackEngineFile::SetPreparedStream(snd::Handle AStream, int AError) {
    if (FPreparedStream) snd::freeChannel(FPreparedStream);
    FPrepared = true;
    FPreparedStream = AStream;
    FPreparedError = AStream ? 0 : (AError ? AError : int(snd::ErrFileOpen));
}

void TPlaybackEngineFile::CreateStream() {
    if (FPrepared) {
        FStream = std::exchange(FPreparedStream, 0);
    } else {
        FStream = snd::createFileStream(FFN.toStdString(), snd::FlagDecode | snd::FlagFloat);
    }
    if (FStream) FLength = qint32(std::trunc(snd::bytesToSeconds(FStream, snd::getLength(FStream)) * 1000));
}

quint32 TPlaybackEngineFile::GetLastErrorCode() {
    if (FPrepared && !FStream) return quint32(FPreparedError);
    return TPlaybackEngineBass::GetLastErrorCode();
}

void TPlaybackEnginePause::CreateStream() {
    FStream = snd::createProcStream(44100, 2, snd::FlagDecode, &SilenceStreamProc);
    if (FStream) FLength = qint32(hv_utils::GetPauseDuration(FFN));
}

void TPlaybackEngineDTMF::CreateStream() {
    FStream = audio_dtmfgen::CreateDTMFStream(FFN, snd::FlagDecode);
    FLength = qint32(160 * hv_utils::GetDTMFSequence(FFN).size() + 200);
}
