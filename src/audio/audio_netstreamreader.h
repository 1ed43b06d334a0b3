// A worker thread that connects a network stream into a decoding mixer of its own, for
// consumers that analyse a stream without playing it (the DTMF detector, the relay). The
// consumer supplies the work loop (OnExecute), which reads Chan(), calls Connect(), checks
// IsStreamActive() and Terminated(). The stream and its window live on the main thread: the
// connection step runs there, and the reader waits for its outcome.
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "hv_thread.h"
#include "messagewindow.h"

class IPlaybackHost;
class TNetworkStream;

using TNetStreamTitleNotifyEvent = std::function<void(const QString& ATitle)>;
using TNetReaderExecuteProc = std::function<void()>;

class TNetStreamReader : public THvThread {
public:
    // Created suspended (Start() it); APlayback gives the player settings (nullptr: the
    // program's). On the main thread.
    TNetStreamReader(const QString& ASourceURL, TNetStreamTitleNotifyEvent ATitleNotifyEvent, IPlaybackHost* APlayback,
                     const QString& AThreadName);
    // A reader that was not stopped is reported ("Thread was not properly stopped."), then
    // stopped and waited for.
    ~TNetStreamReader() override;

    // Reader thread only (raises "NetStreamReader connect from main thread"): connects anew
    // and waits until the stream is ready, failed, the thread is stopped, or 20 s passed.
    void Connect();
    // Once only (raises "NetReaderThread already stopped"): ends the thread's work; a waiting
    // Connect returns at once.
    void StopThread();
    bool IsStreamActive();

    const QString& SourceURL() const { return FSourceURL; }
    QString Caption() const;
    quint32 Chan() const { return FMixer; }
    bool StreamReady() const { return FStreamReady; }
    bool StreamError() const { return FStreamError; }

    TNetReaderExecuteProc OnExecute;
    // The caption changed (main thread), for display.
    std::function<void(const QString&)> OnCaptionChange;

protected:
    void Execute() override;

private:
    void ConnectStep();
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void SetCaption(const QString& S);
    void SetEvent();

    std::unique_ptr<platform::MessageWindow> FWnd;
    std::unique_ptr<TNetworkStream> FNetworkStream;
    mutable std::mutex FLock;
    QString FCaption;
    QString FSourceURL;
    IPlaybackHost* FPlayback;
    std::mutex FEventLock;
    std::condition_variable FEvent;
    bool FEventSet = false;
    TNetStreamTitleNotifyEvent FTitleNotify;
    std::atomic<bool> FStopped{false};
    quint32 FMixer = 0;
    std::atomic<bool> FStreamReady{false}, FStreamError{false};
    QString FThreadName;
};
