// The relay: a network stream or a line input on air in place of the playlist. While on air
// the main playlist is ducked through an overlay entry, and a silence detector can take the
// relay off air when its source goes quiet and put it back when sound returns. The relay's
// loop runs on a network-stream reader thread ("RelayReader"); everything that touches the
// mixers, the overlay manager or the user interface runs on the main thread, the loop waiting
// for it. At most one relay exists.
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TNetStreamReader;
class TSilenceDetector;
class TOverlayItem;
class THvInput;
class TPlayback;
class TAudio;

// The state notifications: 0 activated, 1 deactivated, 2 connected, 3 disconnected.
using TRelayStateCallback = std::function<void(qint32 AKind)>;
using TRelayTitleCallback = std::function<void(const QString& ATitle)>;

class TRelay {
public:
    // ASourceChan: a line input's decoding channel (released through AInput when given), or 0
    // with ASourceURL for a stream relay. On the main thread.
    TRelay(quint32 ASourceChan, const QString& ASourceURL, THvInput* AInput = nullptr);
    ~TRelay();
    TRelay(const TRelay&) = delete;
    TRelay& operator=(const TRelay&) = delete;

    void Start();
    // Main thread: ends the loop and waits for it, takes the relay off air, removes its
    // overlay entry and releases the source channel.
    void Stop();

    bool IsLineInput() const { return FSourceURL.isEmpty(); }
    bool IsInputActive();
    quint32 RelayChan() const { return FRelayChan.load(); }
    // The reader's caption (empty while none).
    QString Caption() const;
    const QString& SourceURL() const { return FSourceURL; }
    // Main thread; raises "Relay.StopOverlay called from background thread" elsewhere.
    void StopOverlay();

private:
    void ReaderLoop();
    void LineInputStep();
    void StreamStep();
    void GoOnAir();
    void TakeOffAir(bool AKeepChannel);
    bool IsSilent() const;
    bool IsLineInputOnAir() const;
    bool IsStreamActive();
    // Waits on FEvent up to AMs (auto-reset).
    void WaitEvent(int AMs);
    void SetEvent();
    void Notify(qint32 AKind);
    bool Terminated() const;

    std::unique_ptr<TNetStreamReader> FNetReader;
    QString FSourceURL;
    THvInput* FInput;
    TOverlayItem* RefOverlay = nullptr;
    std::mutex FEventLock;
    std::condition_variable FEvent;
    bool FEventSet = false;
    std::unique_ptr<TSilenceDetector> FSilenceDet;
    std::atomic<bool> FSilent{false};
    quint32 FSrcChan = 0;
    std::atomic<quint32> FRelayChan{0};
    std::atomic<bool> FInputActive{false};
    bool FExpectedState = false;
    bool FStoppedOnSilence = false;
    bool FStopped = false;
};

namespace cv_relay {

// Starts a relay on a line input's channel, or on AURL when ASourceChan is 0 (a running relay
// is stopped first without the "deactivated" notification); notifies "activated".
void StartRelay(quint32 ASourceChan, const QString& AURL, THvInput* AInput = nullptr);
// Stops and frees the relay; with ANotify and a relay, notifies "deactivated".
void StopRelay(bool ANotify);
// Mute slides the relay channel to RelayVolumeOnOverlayEventOverride over 150 ms; un-mute
// back to full over RelayFadeIn.
void SetRelayMute(bool AMute);
bool IsRelayActive();
bool IsRelayCreated();
// "Relaying <address> - <caption | active | connecting...>", the address without its login;
// empty without a relay.
QString GetRelayStatusText();
void SetRelayTitleCallback(TRelayTitleCallback ACallback);
void SetRelayStateCallback(TRelayStateCallback ACallback);

// What the relay uses of the program (empty: the data module's main player and audio set-up).
struct THooks {
    std::function<TPlayback*()> MainPlayback;
    std::function<TAudio*()> Audio;
};
THooks& Hooks();
// Closes the relay log (program end; tests).
void CloseRelayLog();

} // namespace cv_relay
