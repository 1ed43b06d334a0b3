/*
 * Runs a consumer's work loop on its own thread while the network stream it reads is created,
 * checked and destroyed on the main thread. Connect hands ConnectStep to the main thread, then
 * sleeps on an event; the stream's posted status messages arrive in WndProc, which sets the ready
 * or error flag and wakes it. The mixer outlives each single stream, so the channel number the
 * consumer reads stays the same across reconnects. Captions pass between the threads under a lock.
 */
#include "audio_netstreamreader.h"

#include <stdexcept>

#include "audio_netstream.h"
#include "audio_playback_host.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "hv_utils_system.h"
#include "hv_utils_thread.h"
#include "mainthread.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {
constexpr qint64 kConnectWaitMs = 20000;

// Falls back from the host's settings to the program's, then to defaults; these are static so that
// the returned reference stays valid.
const TPlayerSettings& settingsOf(IPlaybackHost* APlayback) {
    if (APlayback)
        if (const TPlayerSettings* s = APlayback->GetPlayerSettings()) return *s;
    if (const TPlayerSettings* s = com_settings::PlayerIni()) return *s;
    static const TPlayerSettings defaults;
    return defaults;
}
} // namespace

TNetStreamReader::TNetStreamReader(const QString& ASourceURL, TNetStreamTitleNotifyEvent ATitleNotifyEvent,
                                   IPlaybackHost* APlayback, const QString& AThreadName)
    : THvThread(true), FSourceURL(ASourceURL), FPlayback(APlayback), FTitleNotify(std::move(ATitleNotifyEvent)),
      FThreadName(AThreadName) {
    FWnd = std::make_unique<platform::MessageWindow>([this](quint32 m, quintptr w, qintptr l) { return WndProc(m, w, l); });
    FMixer = snd::createMixer(96000, 2, snd::FlagDecode | snd::FlagFloat);
}

TNetStreamReader::~TNetStreamReader() {
    if (!FStopped) {
        cv_utils::ReportPlaybackError(QStringLiteral("Thread was not properly stopped."));
        StopThread();
    }
    // Serves the reader's pending main-thread call while waiting.
    if (Started()) WaitFor();
    // The stream goes first, since it still holds the window's handle and the mixer.
    FNetworkStream.reset();
    FWnd.reset();
    if (FMixer) snd::freeChannel(FMixer);
}

void TNetStreamReader::Execute() {
    NameThreadForDebugging(FThreadName.toStdString());
    if (!OnExecute) throw std::runtime_error("Execute method not defined.");
    OnExecute();
}

QString TNetStreamReader::Caption() const {
    std::lock_guard lock(FLock);
    return FCaption;
}

void TNetStreamReader::SetCaption(const QString& S) {
    {
        // The lock ends before the callback runs, so a handler may call Caption(), which takes the
        // same non-recursive mutex.
        std::lock_guard lock(FLock);
        FCaption = S;
    }
    if (OnCaptionChange) OnCaptionChange(S);
}

void TNetStreamReader::SetEvent() {
    std::lock_guard lock(FEventLock);
    // The flag keeps a wake-up that comes before the wait has begun.
    FEventSet = true;
    FEvent.notify_all();
}

void TNetStreamReader::Connect() {
    if (platform::isMainThread()) throw std::logic_error("NetStreamReader connect from main thread");
    // Cleared before the new stream exists, so its outcome cannot be overwritten here. After a
    // time-out or a stop both flags are still false.
    FStreamReady = false;
    FStreamError = false;
    hv_utils::SyncMethod([this] { ConnectStep(); });
    const qint64 t0 = hv_utils::TickCount64();
    // The flags decide, not the event: a leftover event costs one extra pass. Time is checked
    // between waits of up to 100 ms, so a wait begun at 19950 ms may end near 20050.
    while (!FStreamReady && !FStreamError && !Terminated() && hv_utils::TickCount64() - t0 < kConnectWaitMs) {
        std::unique_lock lock(FEventLock);
        FEvent.wait_for(lock, std::chrono::milliseconds(100), [this] { return FEventSet; });
        FEventSet = false; // auto-reset
    }
}

void TNetStreamReader::ConnectStep() {
    // The old stream is destroyed before its successor joins the same mixer.
    FNetworkStream.reset();
    SetCaption(QStringLiteral("connecting"));
    const TPlayerSettings& s = settingsOf(FPlayback);
    FNetworkStream = std::make_unique<TNetworkStream>(FSourceURL, 0, FWnd->handle(), s.NetBuffer, s.NetReadTimeout);
    FNetworkStream->DisableTitleSync = s.DisableTitleSync;
    FNetworkStream->StreamCreate(snd::FlagDecode | snd::FlagFloat, 1, 0, FMixer);
    FNetworkStream->StallTimeout = s.StreamStallTimeout;
}

bool TNetStreamReader::IsStreamActive() {
    // The stream belongs to the main thread: its check runs there.
    bool active = false;
    hv_utils::SyncMethod([this, &active] { active = FNetworkStream && FNetworkStream->CheckStream(); });
    return active;
}

void TNetStreamReader::StopThread() {
    if (FStopped.exchange(true)) throw std::logic_error("NetReaderThread already stopped");
    // Terminate comes before the event, so that a woken Connect finds the thread terminated and
    // leaves its loop.
    Terminate();
    SetEvent();
}

qintptr TNetStreamReader::WndProc(quint32 AMsg, quintptr AWParam, qintptr) {
    // Messages are posted, so one may arrive when no stream is left; texts are read from the
    // stream as it stands now.
    if (AMsg != platform::msg::WM_NETSTREAM_STATUS || !FNetworkStream) return 0;
    switch (AWParam) {
    case audio_netstream::NsStatus:
        SetCaption(FNetworkStream->Status().isEmpty() ? QStringLiteral("buffering")
                                                      : QStringLiteral("[%1]").arg(FNetworkStream->Status()));
        break;
    case audio_netstream::NsConnected:
        FStreamReady = true;
        SetCaption(QStringLiteral("stream ready"));
        FNetworkStream->BufferStateCheckEnabled = true;
        SetEvent();
        break;
    case audio_netstream::NsTitle:
        SetCaption(FNetworkStream->SongTitle());
        if (FTitleNotify) FTitleNotify(FNetworkStream->SongTitle());
        break;
    case audio_netstream::NsError:
        FStreamError = true;
        SetCaption(QStringLiteral("Error code = %1").arg(FNetworkStream->ErrCode()));
        SetEvent();
        break;
    default: break;
    }
    return 0;
}
