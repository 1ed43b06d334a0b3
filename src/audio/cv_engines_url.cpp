/*
 * Keeps a network item's clock apart from its connection: CreateStream makes the silent mixer
 * once, while StartStream can attach a fresh TNetworkStream to it again and again. Timer and
 * stream go through one cycle: StartChecker arms both, a failed check disarms the timer and
 * restarts the stream, and the next "connected" has to call StartChecker again. Reaching the end
 * or the mix point disarms the timer too, so that a tick does not reconnect an item that is
 * finishing.
 */
#include "cv_engines_url.h"

#include "audio_netstream.h"
#include "audio_playback_host.h"
#include "com_settings.h"
#include "hv_utils_items.h"
#include "timer.h"

namespace snd = platform::sound;

TPlaybackEngineURL::TPlaybackEngineURL(const QString& AFN, quint32 AMixer) : TPlaybackEngineBassCustomSeek(AFN, AMixer) {
    FCheckTimer = std::make_unique<platform::Timer>(300, [this] { CheckTimer(); });
}

TPlaybackEngineURL::~TPlaybackEngineURL() {
    // The timer goes first because its callback captures this and reaches FNetworkStream.
    FCheckTimer.reset();
    FNetworkStream.reset();
}

void TPlaybackEngineURL::CreateStream() {
    // Silence while the stream connects or reconnects, so the item's clock (and a duration
    // mark) runs on whatever the connection does.
    FStream = snd::createMixer(96000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
    if (!FStream) return;
    StartStream();
    FLength = qint32(hv_utils::GetPauseDuration(FFN));
}

void TPlaybackEngineURL::StartStream() {
    // Dropped before the new one is built; a plain assignment would construct the second stream
    // while the first still fed the same mixer.
    FNetworkStream.reset();
    const TPlayerSettings& s = Settings();
    FNetworkStream = std::make_unique<TNetworkStream>(FFN, ItemId(), GetMsgWnd(), s.NetBuffer, s.NetReadTimeout);
    // Ends the item from the engine's own window, never inside the stream's message.
    const auto wnd = IntWnd();
    FNetworkStream->OnError = [wnd](TNetworkStream*) { cv_engines::PostEngineMessage(wnd, engine_msg::EndSync); };
    FNetworkStream->DisableTitleSync = s.DisableTitleSync;
    FNetworkStream->StreamCreate(snd::FlagDecode | snd::FlagFloat, s.StreamRestartAttempts, s.StreamRestartTimeoutMS, FStream);
    FNetworkStream->StallTimeout = s.StreamStallTimeout;
}

void TPlaybackEngineURL::StartChecker() {
    FCheckTimer->setEnabled(true);
    if (FNetworkStream) FNetworkStream->BufferStateCheckEnabled = true;
}

bool TPlaybackEngineURL::CheckerEnabled() const { return FCheckTimer && FCheckTimer->enabled(); }

bool TPlaybackEngineURL::CheckStream() { return FNetworkStream && FNetworkStream->CheckStream(); }

void TPlaybackEngineURL::CheckTimer() {
    if (!FCheckTimer->enabled() || CheckStream()) return;
    // No length means an open-ended item, so a lost connection ends it; with a length of 600000 ms
    // the code goes on to reconnect.
    if (GetPlaybackLen() <= 0) {
        ProcessEndSync();
        return;
    }
    if (FPlayback) FPlayback->ReportEvent(QStringLiteral("Stream connection lost/unstable: reconnecting"), 0);
    // Off while connecting, or the tick 300 ms later could find the new stream not ready and
    // restart it again.
    FCheckTimer->setEnabled(false);
    StartStream();
}

void TPlaybackEngineURL::SetPlaybackPos(qint32 Value) {
    if (CheckerEnabled()) TPlaybackEngineBassCustomSeek::SetPlaybackPos(Value);
}

void TPlaybackEngineURL::ProcessEndSync() {
    FCheckTimer->setEnabled(false);
    TPlaybackEngineBassCustomSeek::ProcessEndSync();
}

void TPlaybackEngineURL::ProcessMixSync() {
    FCheckTimer->setEnabled(false);
    TPlaybackEngineBassCustomSeek::ProcessMixSync();
}

void TPlaybackEngineURL::DoStop() {
    FNetworkStream.reset();
    TPlaybackEngineBassCustomSeek::DoStop();
}

const QByteArray* TPlaybackEngineURL::GetNSArtwork() const { return FNetworkStream ? &FNetworkStream->Artwork() : nullptr; }
qint32 TPlaybackEngineURL::GetNSErrCode() const { return FNetworkStream ? FNetworkStream->ErrCode() : 0; }
QString TPlaybackEngineURL::GetNSSongTitle() const { return FNetworkStream ? FNetworkStream->SongTitle() : QString(); }
QString TPlaybackEngineURL::GetNSStatus() const { return FNetworkStream ? FNetworkStream->Status() : QString(); }
QString TPlaybackEngineURL::GetNSStreamName() const { return FNetworkStream ? FNetworkStream->StreamName() : QString(); }
