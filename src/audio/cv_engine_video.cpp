#include "cv_engine_video.h"

#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "devices/devices.h"
#include "frm_VideoWindow.h"
#include "funcs_bass.h"
#include "hv_logger.h"
#include "libvlc.h"
#include "timer.h"

namespace snd = platform::sound;

namespace cv_engine_video {

std::atomic<bool> NextVideoOnSecondary{false};

namespace {

std::atomic<qint32> GAudioDelayMs{0};
std::vector<TPlaybackEngineVideoVLC*> GLive; // main thread

std::mutex GLogLock;
std::unique_ptr<TLog>& logObject() {
    static std::unique_ptr<TLog> log;
    return log;
}

bool logEnabled() {
    const TPlayerIni* s = com_settings::PlayerIni();
    return s && s->VideoLog;
}

void writeLog(const QString& AText) {
    std::lock_guard lock(GLogLock);
    std::unique_ptr<TLog>& log = logObject();
    if (!log)
        log = std::make_unique<TLog>(com_settings::DataFolder() + QString::fromLatin1(hv_logger::VideoLog.Name),
                                     hv_logger::VideoLog.MaxMiB, hv_logger::VideoLog.Encoding);
    log->Log(AText);
}

// Zero bytes for the silence pushed in front of the sound (no allocation on the audio thread).
constexpr std::uint32_t kZeroBlock = 64 * 1024;
const char* zeroes() {
    static const std::vector<char> z(kZeroBlock, 0);
    return z.data();
}

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo
constexpr qint64 kMaxSilenceBytes = 20971520;
// Blocks of the old position dropped after a seek before libVLC's flush (about a third of a
// second; a stream that cannot seek goes on after them).
constexpr int kSeekDropBlocks = 16;

qint64 vlcClock() {
    const auto f = libvlc::Api().libvlc_clock;
    return f ? qint64(f()) : 0;
}

} // namespace

void VideoLog(const QString& AText) {
    if (logEnabled()) writeLog(AText);
}

void CloseVideoLog() {
    std::unique_ptr<TLog> log;
    {
        std::lock_guard lock(GLogLock);
        log = std::move(logObject());
    }
}

int LiveEngineCount() { return int(GLive.size()); }

} // namespace cv_engine_video

using namespace cv_engine_video;

// ---- TPlaybackEngineVideoVLC ---------------------------------------------------------------

TPlaybackEngineVideoVLC::TPlaybackEngineVideoVLC(const QString& AFN, quint32 AMixer)
    : TPlaybackEngineBass(AFN, AMixer) {
    // One video at a time on the main surface: the others are stopped when this one starts
    // playing (Play), not here, so a preloaded video never cuts the one still on air.
    FSecondaryHandle = NextVideoOnSecondary.exchange(false);
    GLive.push_back(this);
    FTimer = std::make_unique<platform::Timer>(50, [this] { PlaybackWatch(); });
    FData = std::make_unique<TAudioCallbackData>();
}

TPlaybackEngineVideoVLC::~TPlaybackEngineVideoVLC() {
    GLive.erase(std::remove(GLive.begin(), GLive.end(), this), GLive.end());
    FTimer.reset();
    // libVLC's threads end here, before the channels and the shared record go.
    ReleasePlayer();
    // The base destructor frees the channels (its own DoStop).
}

void TPlaybackEngineVideoVLC::SetAudioDelay(qint32 ADelayMS) { GAudioDelayMs.store(ADelayMS); }

qint32 TPlaybackEngineVideoVLC::AudioDelay() { return GAudioDelayMs.load(); }

void TPlaybackEngineVideoVLC::CreateStream() {
    const libvlc::TVLCApi& vlc = libvlc::Api();
    VideoLog(QStringLiteral("DoCreate In ") + FFN);
    try {
        int err = 0;
        libvlc_instance_t* inst = libvlc::Instance(funcs_bass::GetVideoPluginFolder(), err);
        if (!inst) throw EVideoException(err ? err : 4002);
        vlcMedia = vlc.libvlc_media_new_path(inst, QFile::encodeName(FFN).constData());
        if (!vlcMedia) throw EVideoException(4003);
        // Without a window (no widget application) libVLC decodes no picture, so it opens no
        // window of its own; the sound plays as ever.
        TVideoWindowFrm* w = frm_VideoWindow::GetVideoWindow(true);
        if (!w) vlc.libvlc_media_add_option(vlcMedia, ":no-video");
        vlcMediaPlayer = vlc.libvlc_media_player_new_from_media(vlcMedia);
        if (!vlcMediaPlayer) throw EVideoException(4004);
        vlc.libvlc_video_set_mouse_input(vlcMediaPlayer, 0);
        vlc.libvlc_video_set_key_input(vlcMediaPlayer, 0);
        // The window's native handle is an X11 window only on the X11 platform (X11 or
        // XWayland); elsewhere libVLC keeps the output it was given.
        if (w && QGuiApplication::platformName() == QLatin1String("xcb"))
            vlc.libvlc_media_player_set_xwindow(vlcMediaPlayer, FSecondaryHandle ? w->SecondaryHandle() : w->MainHandle());

        // Decoding channels are made with the no-sound device selected.
        const int previous = snd::currentDevice();
        if (previous != 0) snd::setCurrentDevice(0);
        // The engine's mixer ends with the push stream, once its end is marked and what was
        // queued before the mark has been played: the item's end comes from the sound.
        FStream = snd::createMixer(kRate, 2, snd::FlagMixerEnd);
        FAudioChan = FStream ? snd::createPushStream(kRate, 2, snd::FlagDecode) : 0;
        const bool added = FAudioChan && snd::mixerAddChannel(FStream, FAudioChan, snd::FlagSourcePause | snd::FlagAutoFree);
        if (!added) {
            FError = snd::lastError();
            if (FAudioChan) snd::freeChannel(FAudioChan);
            if (FStream) snd::freeChannel(FStream);
            FAudioChan = FStream = 0;
        }
        if (previous != 0) snd::setCurrentDevice(previous);
        if (!FStream) {
            ReleasePlayer();
            return;
        }

        vlc.libvlc_audio_set_format(vlcMediaPlayer, "S16L", kRate, 2);
        FData->Chan = FAudioChan;
        FData->SampleCount = 0;
        FData->Mixer = false;
        FData->DelayState = 0;
        FData->LeadBytes = -1;
        FData->Log = logEnabled();
        FData->FileName = FFN;
        vlc.libvlc_audio_set_callbacks(vlcMediaPlayer, &AudioCallback, nullptr, nullptr, &FlushCallback, nullptr, FData.get());

        FLength = 0;
        FNoDuration = true; // no position syncs until libVLC reports the length

        static const TPlayerIni defaults;
        const TPlayerIni* s = com_settings::PlayerIni();
        if (!s) s = &defaults;
        if (w && (s->bShowVideoWindow || s->bVideoGoFullscreen)) {
            {
                w->show();
                if (s->bVideoGoFullscreen) w->SetFullscreen(s->iVideoMonitorNum);
                w->SetAlwaysOnTop(s->bVideoWindowAlwaysTop);
            }
        }
        VideoLog(QStringLiteral("DoCreate Out ") + FFN);
    } catch (const EVideoException& e) {
        FError = e.ErrorCode;
        VideoLog(QStringLiteral("DoCreate error %1 ").arg(e.ErrorCode) + FFN);
        ReleasePlayer();
        if (FStream) snd::freeChannel(FStream);
        FStream = FAudioChan = 0;
    }
}

void TPlaybackEngineVideoVLC::Play() {
    const libvlc::TVLCApi& vlc = libvlc::Api();
    SetAudioDelay(0);
    if (!FSecondaryHandle) {
        // One video at a time on the main surface.
        const std::vector<TPlaybackEngineVideoVLC*> live = GLive;
        for (TPlaybackEngineVideoVLC* e : live)
            if (e != this && (e->FPlaybackState == psPlay || e->FPlaybackState == psPause)) e->Stop();
    }
    if (vlcMediaPlayer) {
        vlc.libvlc_media_player_play(vlcMediaPlayer);
        libvlc_state_t state = libvlc_NothingSpecial;
        for (int i = 0; i < 501; ++i) {
            state = vlc.libvlc_media_player_get_state(vlcMediaPlayer);
            if (state == libvlc_Playing || state == libvlc_Ended || state == libvlc_Error) break;
            QThread::msleep(10);
        }
        if (state == libvlc_Ended || state == libvlc_Error) {
            FPlaying = true;
            VideoLog(QStringLiteral("Play failed (state %1) ").arg(int(state)) + FFN);
            throw EAudioException(4005);
        }
        // Playing, or still opening after the wait: from here the watch ends the engine when
        // libVLC stops. A clip that libVLC ends before the watch's first look (a file that a
        // demuxer takes and finds empty, a very short video on a busy machine) must end too,
        // not wait for a Playing state that will not come again.
        FPlaying = true;
        VideoLog(QStringLiteral("Play."));
    }
    FTimer->setEnabled(true);
    TPlaybackEngineBass::Play();
}

void TPlaybackEngineVideoVLC::PlaybackWatch() {
    if (!vlcMediaPlayer) return;
    const libvlc::TVLCApi& vlc = libvlc::Api();
    const libvlc_state_t state = vlc.libvlc_media_player_get_state(vlcMediaPlayer);
    qint32 expected = 1;
    if (FData->DelayState.compare_exchange_strong(expected, 2))
        vlc.libvlc_audio_set_delay(vlcMediaPlayer, int64_t(AudioDelay()) * 1000);
    if (const qint64 lead = FData->LeadBytes.load(); !FLeadTaken && lead >= 0) {
        // The first block came: the marks move on by the silence pushed in front of it.
        FLeadTaken = true;
        FPosAdjust = -std::llround(double(lead / kFrameBytes) * 1000.0 / kRate);
        if (FPosAdjust != 0 && !FNoDuration && FStream && FPlaybackState == psPlay) SetAllSyncs();
    }
    if (FLength == 0 && FNoDuration && state == libvlc_Playing) {
        FPlaying = true;
        const qint64 len = vlc.libvlc_media_player_get_length(vlcMediaPlayer);
        if (len > 0) {
            FLength = qint32(len);
            FNoDuration = false;
            SetTimeMark(tmLen, FLength);
            SetTimeMark(tmCueOut, FLength);
            // The marks the player set before the length was known are armed from here on.
            if (FStream && FPlaybackState == psPlay) SetAllSyncs();
            VideoLog(QStringLiteral("Enter Play state (Len=%1) ").arg(FLength) + FFN);
            Fire(OnUpdate);
        } else {
            VideoLog(QStringLiteral("Enter Play state no duration ") + FFN);
        }
    }
    const float p = vlc.libvlc_media_player_get_position(vlcMediaPlayer);
    if (FPlaying && (state == libvlc_Stopped || state == libvlc_Ended || state == libvlc_Error || p >= 1 || p < 0)) {
        VideoLog(QStringLiteral("Ended ") + FFN);
        PlayOutQueuedSound();
    }
}

void TPlaybackEngineVideoVLC::PlayOutQueuedSound() {
    // libVLC hands its sound over ahead of time (seconds ahead when no picture paces it), so
    // its end is not the item's: the sound still queued is heard to its last frame, and the
    // item ends at the stream's own end.
    ReleasePlayer(); // no block comes after this
    FSoundDraining = true;
    // The end sync is in place before the end is marked (a length libVLC never told armed none).
    if (FNoDuration) SetEndPointSync(true);
    if (!FAudioChan || snd::pushData(FAudioChan, nullptr, 0, true) < 0) {
        ProcessEndSync();
        return;
    }
    // A clip shorter than the cushion is released now.
    if (!FData->Mixer.exchange(true)) snd::channelFlags(FAudioChan, 0, snd::FlagSourcePause);
}

void TPlaybackEngineVideoVLC::FlushCallback(void* AData, int64_t) {
    auto* d = static_cast<TAudioCallbackData*>(AData);
    const std::lock_guard<std::mutex> hold(d->Lock);
    d->SeekDrop = 0;
}

void TPlaybackEngineVideoVLC::AudioCallback(void* AData, const void* ASamples, unsigned ACount, int64_t APts) {
    auto* d = static_cast<TAudioCallbackData*>(AData);
    const std::lock_guard<std::mutex> hold(d->Lock);
    if (d->SeekDrop > 0) {
        --d->SeekDrop;
        return;
    }
    const qint64 n = d->SampleCount.fetch_add(1) + 1;
    const qint64 clock = d->Clock ? d->Clock() : vlcClock();
    const snd::Handle chan = d->Chan.load();
    if (n == 1) {
        const qint64 diff = (qint64(APts) - clock) / 1000;
        if (d->Log)
            VideoLog(QStringLiteral("Audio PTS = %1, Clock = %2, Diff = %3")
                         .arg(double(APts) / 1000, 0, 'f', 0)
                         .arg(double(clock) / 1000, 0, 'f', 0)
                         .arg(diff));
        qint64 lead = 0;
        if (diff <= 0) {
            d->DelayState = 1;
            SetAudioDelay(qint32(diff));
        } else {
            // The sound is ahead of the picture: it waits behind that much silence.
            qint64 left = std::min<qint64>(diff * kRate / 1000 * kFrameBytes, kMaxSilenceBytes);
            while (left > 0) {
                const std::uint32_t part = std::uint32_t(std::min<qint64>(left, kZeroBlock));
                if (snd::pushData(chan, zeroes(), part) < 0) break;
                left -= part;
                lead += part;
            }
        }
        d->LeadBytes = lead;
    }
    if (ACount > 0 && ASamples) snd::pushData(chan, ASamples, ACount * kFrameBytes);
    if (!d->Mixer.load()) {
        const std::int64_t queued = snd::pushData(chan, nullptr, 0);
        if (queued > qint64(kPreBufferMs) * kRate / 1000 * kFrameBytes) {
            d->Mixer = true;
            snd::channelFlags(chan, 0, snd::FlagSourcePause);
        }
    }
}

void TPlaybackEngineVideoVLC::ProcessEndSync() {
    if (vlcMediaPlayer && !FLoop) {
        // The sound reached its end (cue-out) before libVLC reported the end of the picture.
        VideoLog(QStringLiteral("Ended ") + FFN);
        ReleasePlayer();
    }
    TPlaybackEngineBass::ProcessEndSync();
}

void TPlaybackEngineVideoVLC::Stop() {
    if (FTimer) FTimer->setEnabled(false);
    TPlaybackEngineBass::Stop();
}

void TPlaybackEngineVideoVLC::DoStop() {
    ReleasePlayer();
    TPlaybackEngineBass::DoStop();
    FAudioChan = 0; // freed with the engine mixer
}

void TPlaybackEngineVideoVLC::ReleasePlayer() {
    if (FTimer) FTimer->setEnabled(false);
    const libvlc::TVLCApi& vlc = libvlc::Api();
    if (vlcMedia) {
        vlc.libvlc_media_release(vlcMedia);
        vlcMedia = nullptr;
    }
    if (vlcMediaPlayer) {
        vlc.libvlc_media_player_stop(vlcMediaPlayer);
        vlc.libvlc_media_player_release(vlcMediaPlayer);
        vlcMediaPlayer = nullptr;
    }
}

void TPlaybackEngineVideoVLC::Pause(qint32 AFadeLen) {
    TPlaybackEngineBass::Pause(AFadeLen);
    if (vlcMediaPlayer) libvlc::Api().libvlc_media_player_set_pause(vlcMediaPlayer, 1);
}

void TPlaybackEngineVideoVLC::Unpause(qint32 AFadeLen) {
    TPlaybackEngineBass::Unpause(AFadeLen);
    if (vlcMediaPlayer) libvlc::Api().libvlc_media_player_set_pause(vlcMediaPlayer, 0);
}

qint32 TPlaybackEngineVideoVLC::GetPlaybackPos() {
    if (!vlcMediaPlayer) return FSoundDraining ? FLength : 0;
    return qint32(std::trunc(double(libvlc::Api().libvlc_media_player_get_position(vlcMediaPlayer)) * FLength));
}

void TPlaybackEngineVideoVLC::SetPlaybackPos(qint32 Value) {
    {
        // The queued sound belongs to the old position; the next block measures the offset
        // again. Blocks still on their way from the old position are dropped until libVLC
        // flushes (armed before the seek, so a quick flush is never missed).
        const std::lock_guard<std::mutex> hold(FData->Lock);
        if (FAudioChan) snd::setPosition(FAudioChan, 0);
        FData->SampleCount = 0;
        FData->DelayState = 0;
        FData->SeekDrop = vlcMediaPlayer && FLength > 0 ? kSeekDropBlocks : 0;
    }
    if (vlcMediaPlayer && FLength > 0)
        libvlc::Api().libvlc_media_player_set_position(vlcMediaPlayer, float(double(Value) / FLength));
}
