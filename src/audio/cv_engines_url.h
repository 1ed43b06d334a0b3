// The playback engine of a network-stream or podcast item: the stream (TNetworkStream) plays
// into a 96 kHz decoding mixer of the engine's own, which is the engine's channel in the
// player's mixer. Once the player switched the checker on (at "connected"), the connection is
// checked every 300 ms: an open-ended item ends when it is lost, an item with a duration
// reconnects into the same mixer and still ends at its mark.
#pragma once
#include <QByteArray>
#include <memory>

#include "cv_engines.h"

class TNetworkStream;

class TPlaybackEngineURL : public TPlaybackEngineBassCustomSeek {
public:
    TPlaybackEngineURL(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineURL() override;

    TPlayerKind GetKind() const override { return pkNetworkStream; }
    // Only while connected and watched: the item clock moves, the stream does not.
    void SetPlaybackPos(qint32 Value) override;

    // Called by the player when the stream reports "connected".
    void StartChecker();
    bool CheckStream();
    bool CheckerEnabled() const;

    // Read-through accessors of the stream (nullptr / 0 / empty without one).
    const QByteArray* GetNSArtwork() const;
    qint32 GetNSErrCode() const;
    QString GetNSSongTitle() const;
    QString GetNSStatus() const;
    QString GetNSStreamName() const;
    TNetworkStream* NetworkStream() const { return FNetworkStream.get(); }

protected:
    void CreateStream() override;
    void ProcessEndSync() override;
    void ProcessMixSync() override;
    void DoStop() override;

private:
    void StartStream();
    void CheckTimer();

    std::unique_ptr<TNetworkStream> FNetworkStream;
    std::unique_ptr<platform::Timer> FCheckTimer;
};
