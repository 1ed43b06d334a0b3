// One network stream (Shoutcast/Icecast HTTP, Windows Media "mms:", or the newest episode of
// a podcast feed) played as a sound-layer channel inside a decoding mixer its owner supplies.
// It connects on a background thread ("NSConnect"), waits for its download buffer, reads the
// station name, follows the song titles (ICY StreamTitle, Ogg comments, Windows Media tags),
// fetches the cover of Shoutcast v2 servers and watches for stalls. It reports to its owner's
// window with WM_NETSTREAM_STATUS (wParam the kind, lParam the stream id), always posted:
// 0 status text changed, 1 connected, 3 song title changed, 4 connection failed.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "clock.h"
#include "hv_thread.h"
#include "messagewindow.h"
#include "sound.h"

namespace platform {
class Timer;
}
class TNetworkStream;

namespace audio_netstream {

// Kinds of the owner notification.
constexpr quintptr NsStatus = 0, NsConnected = 1, NsTitle = 3, NsError = 4;

// The channel is an ASF (Windows Media) stream, or the address begins with "mms:".
bool IsWMAStream(platform::sound::Handle AChan, const QString& AUrl);
// Decodes UTF-8; empty when the text is not valid UTF-8.
QString UTF8ToStringStrict(const QByteArray& AText);
// The song title of an ICY metadata text: the StreamTitle value without its quotes (a value
// may hold semicolons: it ends at a quote followed by a semicolon), decoded as UTF-8, else in
// the ANSI code page. `present` is false without a StreamTitle entry.
QString IcyStreamTitle(const QByteArray& AMeta, bool& present);
// Title of Ogg comments ("KEY=value", keys in any case): "artist - title", or the title.
QString OggTitle(const QStringList& AComments);
// The cover address of a Shoutcast v2 server for stream address `AUrl` (item string), empty
// when the headers name no such server or the address gives no cover.
QString ShoutcastCoverURL(const QString& AUrl, const QStringList& AHttpHeaders);
// The episode a feed offers: the newest dated enclosure (with `ATodayOnly`, only one dated
// `AToday`); without dates the last enclosure. Only network addresses are taken. AXmlError,
// when given, receives why the text is no well-formed XML (empty when it is).
QString ChooseEpisode(const QByteArray& AXml, QString& AFeedTitle, QString& AEpisodeTitle, bool ATodayOnly,
                      const QDate& AToday, QString* AXmlError = nullptr);
// Downloads the feed (15 s connect and read time-outs, 30 s in all, at most 20 MiB) and
// chooses its episode; empty when none. With AError given, a feed that cannot be fetched or
// read (no well-formed XML) gives an empty address and the reason in AError, so that callers
// tell it from a feed without an episode. A set ACancel ends the download early.
QString GetPodcastEpisodeURL(const QString& AFeedURL, QString& AFeedTitle, QString& AEpisodeTitle, bool ATodayOnly,
                             QString* AError = nullptr, const std::atomic<bool>* ACancel = nullptr);

} // namespace audio_netstream

// Connects one stream; talks to its stream only through the stream's own window.
class TConnectThrd : public THvThread {
public:
    explicit TConnectThrd(TNetworkStream* AParent);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool Connect();
    // False on the buffer's time-out; raises nothing, aborts (returns false) when terminated.
    bool WaitForBuffer(bool& AAbort);
    bool ReadStreamName();
    bool SetMetaSyncs();
    bool IsWMA() const;
    qintptr SendToStream(quintptr AKind, qintptr AParam);
    void Sleep(int AMs);

    QString FUrl;
    qint32 FAttempts;
    qint32 FAttemptTimeout;
    quint32 FFlags;
    platform::MessageWindow::Handle FWnd;
    quint32 FMixer;
    bool Podcast = false;
    QString PodcastTitle;
    std::atomic<bool> FCancel{false};

protected:
    platform::sound::Handle Chan = 0;
    QString Url;
};

class TNetworkStream {
public:
    // Sets the process-wide network options: playlists followed, no pre-buffer, the buffer
    // (ms) and read time-out (ms) unless -1.
    TNetworkStream(const QString& AUrl, qint32 AStreamID, const platform::MessageWindow::Handle& AHWnd, qint32 ABuffer,
                   qint32 ATimeout);
    // No notification after this; the connect thread runs on in the background and frees
    // what it made.
    ~TNetworkStream();
    TNetworkStream(const TNetworkStream&) = delete;
    TNetworkStream& operator=(const TNetworkStream&) = delete;

    // AMixer 0: a decoding mixer of 96000 Hz stereo with AFlags is made. Starts connecting;
    // returns the mixer.
    quint32 StreamCreate(quint32 AFlags, qint32 AAttempts, qint32 AAttemptTimeout, quint32 AMixer);
    // True while the stream delivers.
    bool CheckStream();

    const QString& Status() const { return FStatus; }
    qint32 ErrCode() const { return FErrCode; }
    const QString& StreamName() const { return FStreamName; }
    const QString& SongTitle() const { return FSongTitle; }
    // The last cover picture (may be empty).
    const QByteArray& Artwork() const { return FArtwork; }
    bool DisableTitleSync = false;
    bool BufferStateCheckEnabled = false;
    qint32 StallTimeout = 10000;
    std::function<void(TNetworkStream*)> OnError;

    platform::sound::Handle Chan() const { return FChan; }
    qint32 StreamID() const { return FStreamID; }

private:
    friend class TConnectThrd;
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void SetStatus(const QString& AText);
    void SetError(qint32 ACode);
    void SetSongTitle(const QString& ATitle);
    void UpdateMeta();
    void FetchCover(const QString& AUrl);
    void Notify(quintptr AKind);

    platform::sound::Handle FChan = 0;
    QString FUrl;
    qint32 FStreamID;
    platform::MessageWindow::Handle FNotifyWnd;
    TConnectThrd* FThrd = nullptr;
    qint32 FAttempts = 1, FAttemptTimeout = 0;
    quint32 FFlags = 0;
    QString FStatus;
    std::unique_ptr<platform::MessageWindow> FIntWnd;
    qint32 FErrCode = 0;
    quint32 FMixer = 0;
    QString FStreamName, FSongTitle;
    QByteArray FArtwork;
    qint64 FBufferEmptyStartTS = 0;
    qint64 FStrmStallTime = 0;
    bool FIsPodcast = false;
    QString FPodcastStreamTitle;
    std::unique_ptr<platform::Timer> FTitleTimer;
    // Shared with a running cover download, which drops its result once the stream is gone.
    struct TCoverSlot;
    std::shared_ptr<TCoverSlot> FCover;
};
