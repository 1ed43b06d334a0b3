/*
 * Puts a network stream or a line input on a mixer, lowers the playlist under it, and undoes both
 * when the source fails, goes silent or is stopped. StartRelay replaces g_relay and starts its
 * reader thread, where ReaderLoop repeats a step that leaves a working relay alone and otherwise
 * takes it down and tries to put it back. GoOnAir and TakeOffAir set the channel and activity flag
 * that the status functions read. The silence detector feeds back through FSilent and the event
 * that wakes the loop.
 */
#include "cv_relay.h"

#include <QFileInfo>
#include <chrono>
#include <stdexcept>

#include "HvInput.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_netstreamreader.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_overlay.h"
#include "cv_silencedetector.h"
#include "dm_player.h"
#include "hv_logger.h"
#include "hv_utils_items.h"
#include "mainthread.h"
#include "service_hooks.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

std::unique_ptr<TRelay> g_relay;
std::unique_ptr<TLog> g_relayLog;
TRelayTitleCallback g_titleCallback;
TRelayStateCallback g_stateCallback;
cv_relay::THooks g_hooks;

void RelayLog(const QString& S) {
    if (g_relayLog) g_relayLog->Log(S);
}

void OpenRelayLog() {
    if (g_relayLog) return;
    const QString dir = com_settings::DataFolder();
    // Logging is opt-in: without an entry named "relaylog" in the data folder no log is opened and
    // RelayLog drops its text. The test is repeated at the next start.
    if (!QFileInfo::exists(dir + QStringLiteral("relaylog"))) return;
    g_relayLog = std::make_unique<TLog>(dir + QString::fromLatin1(hv_logger::RelayLog.Name), hv_logger::RelayLog.MaxMiB,
                                        hv_logger::RelayLog.Encoding);
}

TPlayback* MainPlayback() {
    return g_hooks.MainPlayback ? g_hooks.MainPlayback() : dm_player::MainPlayback();
}

TAudio* Audio() {
    return g_hooks.Audio ? g_hooks.Audio() : dm_player::Audio();
}

// Slides the main player's stream volume to the overlay manager's playlist volume.
void SlideMainPlayer(int AMs) {
    TPlayback* p = MainPlayback();
    TOverlayManager* m = cv_overlay::OverlayManager();
    if (!p || !m || !p->VolSliderStream()) return;
    p->VolSliderStream()->StartSlider(p->GetStreamVolume(), m->GetPlaylistVolume(), AMs);
}

const TPlayerIni& Settings() {
    static const TPlayerIni defaults;
    const TPlayerIni* p = com_settings::PlayerIni();
    return p ? *p : defaults;
}

} // namespace

// A non-zero channel wins over the address: FSourceURL is then left empty, which is what
// IsLineInput tests. MainPlayback() is read here, so a hook for it must be set before the relay is
// created.
TRelay::TRelay(quint32 ASourceChan, const QString& ASourceURL, THvInput* AInput)
    : FSourceURL(ASourceChan ? QString() : ASourceURL), FInput(AInput), FSrcChan(ASourceChan) {
    FNetReader = std::make_unique<TNetStreamReader>(
        FSourceURL,
        [](const QString& ATitle) {
            if (g_titleCallback) g_titleCallback(ATitle);
        },
        MainPlayback(), QStringLiteral("RelayReader"));
    FNetReader->OnExecute = [this] { ReaderLoop(); };
    OpenRelayLog();
}

TRelay::~TRelay() {
    RelayLog(QStringLiteral("Destroy"));
    Stop();
}

void TRelay::Start() {
    FNetReader->Start();
}

bool TRelay::Terminated() const {
    return FNetReader->Terminated();
}

void TRelay::SetEvent() {
    std::lock_guard lock(FEventLock);
    FEventSet = true;
    FEvent.notify_all();
}

// The flag keeps a signal sent before the wait began, so it is not lost. Terminated() is part of
// the condition, so a stopping loop does not sit out the time.
void TRelay::WaitEvent(int AMs) {
    std::unique_lock lock(FEventLock);
    FEvent.wait_for(lock, std::chrono::milliseconds(AMs), [this] { return FEventSet || Terminated(); });
    FEventSet = false;
}

void TRelay::Stop() {
    if (FStopped) return;
    FStopped = true;
    // Termination is requested before the event is set, so the woken loop sees it and leaves.
    FNetReader->StopThread();
    SetEvent();
    TNetStreamReader* r = FNetReader.get();
    // The loop may be waiting for a call it handed to the main thread; a plain wait here would
    // deadlock with it. The detector, overlay entry and channel are released only after the thread
    // has finished with them.
    platform::waitServingMainThread([r] { return !r->Started() || r->Finished(); }, -1, {r});
    FSilenceDet.reset();
    FSilent = false;
    TakeOffAir(false);
    StopOverlay();
    if (FSrcChan) {
        if (FInput) FInput->FreeChan(FSrcChan, false);
        else snd::freeChannel(FSrcChan);
        FSrcChan = 0;
    }
    SetEvent();
}

QString TRelay::Caption() const {
    return FNetReader->Caption();
}

bool TRelay::IsSilent() const {
    return FSilent.load();
}

bool TRelay::IsLineInputOnAir() const {
    return FSrcChan != 0 && FRelayChan != 0 && !IsSilent() && FInputActive;
}

bool TRelay::IsStreamActive() {
    return FNetReader->IsStreamActive();
}

// A line input counts as inactive as soon as silence is flagged; a stream does so only once the
// loop has taken it off air.
bool TRelay::IsInputActive() {
    return IsLineInput() ? IsLineInputOnAir() : FInputActive.load();
}

// Sends nothing once termination is requested, which is why StopRelay reports the deactivation
// itself. The callback is tested again on the main thread because it may have been cleared
// meanwhile.
void TRelay::Notify(qint32 AKind) {
    if (Terminated() || !g_stateCallback) return;
    platform::runInMainThread([AKind] {
        if (g_stateCallback) g_stateCallback(AKind);
    });
}

void TRelay::ReaderLoop() {
    do {
        if (IsLineInput()) LineInputStep();
        else StreamStep();
        if (!Terminated()) WaitEvent(300);
    } while (!Terminated());
}

void TRelay::LineInputStep() {
    if ((IsLineInputOnAir() && !IsSilent()) || Terminated()) return;
    // Keeps the channel in the mixer at zero volume and leaves the detector in place, so returning
    // sound can still clear FSilent.
    platform::runInMainThread([this] { TakeOffAir(true); });
    if (!Terminated()) {
        platform::runInMainThread([this] { StopOverlay(); });
        // FExpectedState is true only after a pass that went on air, so a long outage reports one
        // disconnection, not one per retry.
        if (FExpectedState) Notify(3);
    }
    // TakeOffAir has just zeroed this, so it is set again even for a silent input; FInputActive
    // stays false until GoOnAir.
    FRelayChan = FSrcChan;
    if (IsSilent()) {
        RelayLog(QStringLiteral("ES = False"));
        FExpectedState = false;
        WaitEvent(1000);
        return;
    }
    FExpectedState = true;
    RelayLog(QStringLiteral("ES = True"));
    if (!Terminated()) platform::runInMainThread([this] { GoOnAir(); });
    Notify(2);
}

void TRelay::StreamStep() {
    const bool checkSilence = Settings().RelayStreamCheckSilence;
    const bool silent = checkSilence && IsSilent();
    bool active = IsStreamActive();
    if ((active && FInputActive && !silent) || Terminated()) return;
    // Separates a stream that is connected but silent, which is kept and muted, from a dropped
    // one, which is removed and connected again.
    FStoppedOnSilence = silent && active;
    const bool keep = FStoppedOnSilence;
    platform::runInMainThread([this, keep] { TakeOffAir(keep); });
    if (!Terminated()) {
        platform::runInMainThread([this] { StopOverlay(); });
        if (FExpectedState) Notify(3);
    }
    if (!active) {
        FNetReader->Connect();
        // A new connection goes on air whatever FSilent still says from the old one; GoOnAir
        // clears that flag when it attaches a new detector.
        FStoppedOnSilence = false;
        active = !Terminated() && FNetReader->StreamReady() && IsStreamActive();
    }
    // The second case catches sound that came back during this very pass, after the stream had
    // been muted for silence.
    if ((!FStoppedOnSilence && active) || (FStoppedOnSilence && !(checkSilence && IsSilent()))) {
        FRelayChan = FNetReader->Chan();
        FExpectedState = true;
        FStoppedOnSilence = false;
        RelayLog(QStringLiteral("ES = True"));
        if (!Terminated()) platform::runInMainThread([this] { GoOnAir(); });
        Notify(2);
    } else {
        RelayLog(QStringLiteral("ES = False"));
        FExpectedState = false;
        WaitEvent(1000);
    }
}

void TRelay::GoOnAir() {
    const quint32 chan = FRelayChan;
    TAudio* audio = Audio();
    if (!chan || !audio) return;
    const TPlayerIni& p = Settings();
    const TSystemIni* sys = audio->SystemIni();
    // Silenced before it joins the mixer, so the fade-in starts from nothing instead of a burst at
    // full level.
    snd::setAttribute(chan, snd::Attribute::Volume, 0.0f);
    const quint32 mixer = sys && sys->SeparateMicAndMusicDSP ? audio->MainMixer() : audio->MusicMixer();
    snd::mixerAddChannel(mixer, chan, snd::FlagSourceDownmix);
    snd::slideAttribute(chan, snd::Attribute::Volume, 1.0f, std::max(0, p.RelayFadeIn));
    if (TOverlayManager* m = cv_overlay::OverlayManager()) {
        if (RefOverlay) m->DelFromList(RefOverlay, false);
        RefOverlay = m->AddToList(p.RelayPlaylistVolume, false, nullptr);
        RefOverlay->IsCustomItem = true;
    }
    SlideMainPlayer(p.RelayPlaylistFadeout);
    // A stream without the silence check needs no detector; a line input gets one regardless of
    // that setting.
    if (!IsLineInput() && !p.RelayStreamCheckSilence) {
        FInputActive = true;
        return;
    }
    FSilenceDet.reset();
    FSilent = false;
    FSilenceDet = std::make_unique<TSilenceDetector>(chan, nullptr);
    FSilenceDet->SetThreshold(p.RelaySilenceThreshold);
    FSilenceDet->SetDuration(p.RelaySilenceDuration);
    FSilenceDet->OnSilence = [this](TSilenceDetector*) {
        FSilent = true;
        cv_report::AddReport(QStringLiteral("Relay: silence detected"), rtSystem);
        SetEvent();
    };
    FSilenceDet->OnReturn = [this](TSilenceDetector*) {
        FSilent = false;
        SetEvent();
    };
    FInputActive = true;
}

void TRelay::TakeOffAir(bool AKeepChannel) {
    RelayLog(QStringLiteral("StopRelay"));
    const quint32 chan = FRelayChan;
    if (chan) {
        if (AKeepChannel) snd::setAttribute(chan, snd::Attribute::Volume, 0.0f);
        else snd::mixerRemoveChannel(chan);
    }
    FRelayChan = 0;
    FInputActive = false;
}

void TRelay::StopOverlay() {
    if (!platform::isMainThread()) throw std::runtime_error("Relay.StopOverlay called from background thread");
    RelayLog(QStringLiteral("StopOverlay"));
    TOverlayManager* m = cv_overlay::OverlayManager();
    // The entry goes first, so the playlist volume the main player slides to is read without it.
    if (m && RefOverlay) m->DelFromList(RefOverlay, true);
    RefOverlay = nullptr;
    SlideMainPlayer(Settings().RelayPlaylistFadeIn);
}

// ---------------------------------------------------------------------------------------

namespace cv_relay {

void StartRelay(quint32 ASourceChan, const QString& AURL, THvInput* AInput) {
    OpenRelayLog();
    RelayLog(QStringLiteral("Start 1"));
    StopRelay(false);
    RelayLog(QStringLiteral("Start 2"));
    g_relay = std::make_unique<TRelay>(ASourceChan, AURL, AInput);
    g_relay->Start();
    if (g_stateCallback) g_stateCallback(0);
}

void StopRelay(bool ANotify) {
    RelayLog(QStringLiteral("Stop"));
    const bool existed = g_relay != nullptr;
    if (g_relay) {
        // Stopped while g_relay still holds it; the destructor's own Stop then returns at once
        // through FStopped. The callback runs after the reset, so IsRelayCreated already answers
        // false inside it.
        g_relay->Stop();
        g_relay.reset();
    }
    if (ANotify && existed && g_stateCallback) g_stateCallback(1);
}

void SetRelayMute(bool AMute) {
    RelayLog(QStringLiteral("Mute: %1").arg(AMute ? -1 : 0));
    if (!g_relay || !g_relay->IsInputActive()) return;
    const quint32 chan = g_relay->RelayChan();
    const TPlayerIni& p = Settings();
    // The setting is a percentage: 30 gives a level of 0.30, and a negative value counts as 0.
    if (AMute) snd::slideAttribute(chan, snd::Attribute::Volume, float(std::max(0, p.RelayVolumeOnOverlayEventOverride)) / 100.0f, 150);
    else snd::slideAttribute(chan, snd::Attribute::Volume, 1.0f, std::max(0, p.RelayFadeIn));
}

bool IsRelayActive() {
    return g_relay && g_relay->IsInputActive();
}

bool IsRelayCreated() {
    return g_relay != nullptr;
}

QString GetRelayStatusText() {
    if (!g_relay) return QString();
    QString s = g_relay->Caption();
    if (g_relay->IsInputActive()) {
        // An empty or "connecting" caption is replaced by the real state; any other caption is
        // shown unchanged, on air or not.
        if (s.isEmpty() || s == QLatin1String("connecting")) s = QStringLiteral("active");
    } else if (s.isEmpty() || s == QLatin1String("connecting")) {
        s = QStringLiteral("connecting...");
    }
    // Trimming drops the blank left when the address part is empty, giving "Relaying - active".
    const QString head = (QStringLiteral("Relaying ") + hv_utils::CleanStreamURL(g_relay->SourceURL(), true)).trimmed();
    return QStringLiteral("%1 - %2").arg(head, s);
}

void SetRelayTitleCallback(TRelayTitleCallback ACallback) {
    g_titleCallback = std::move(ACallback);
}

void SetRelayStateCallback(TRelayStateCallback ACallback) {
    g_stateCallback = std::move(ACallback);
}

THooks& Hooks() {
    return g_hooks;
}

void CloseRelayLog() {
    g_relayLog.reset();
}

} // namespace cv_relay
