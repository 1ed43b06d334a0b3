/*
 * Plays a network address or podcast episode through a mixer. StreamCreate starts a worker thread
 * that finds the episode if needed, connects, waits for the buffer, adds the channel to the mixer
 * and hands it over. The worker reports to the stream's own message window, where WndProc updates
 * the stream's fields and posts notices to the owner's window. Later metadata changes arrive at
 * the same window and lead to UpdateMeta, SetSongTitle and possibly a cover download. CheckStream,
 * called repeatedly, tells whether the connected channel still delivers. The helpers in
 * audio_netstream parse titles, tags and feeds without touching any stream.
 */
#include "audio_netstream.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "asciicase.h"
#include "cv_http.h"
#include "hv_inifile.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_thread.h"
#include "soundnet.h"
#include "timer.h"

namespace snd = platform::sound;

namespace {

// Messages of the stream's own window (wParam = kind).
constexpr quint32 kNsMsg = platform::msg::WM_APP;
// The kind decides what lParam holds. kStatusLine, kBuffering, kStreamName and kPodcast carry a
// pointer to a QString local to the worker, so they must be sent and waited for; posting them
// would leave a dangling pointer. kError and kConnected carry a number, the error code or the
// channel. kMeta and kCover carry nothing, so they can be posted.
constexpr quintptr kStatusLine = 0, kError = 1, kBuffering = 2, kConnected = 4, kStreamName = 5, kMeta = 6,
                   kPodcast = 7, kCover = 8;

// In bytes: 20 MiB for a feed, which is held whole in memory before it is parsed.
constexpr qint64 kFeedLimit = 20 * 1024 * 1024;
constexpr int kFeedTotalTimeout = 30000; // ms for the whole feed download
constexpr qint64 kCoverLimit = 16 * 1024 * 1024;

bool isNetworkAddress(const QString& s) {
    const QString l = s.trimmed().toLower();
    return l.startsWith("http://") || l.startsWith("https://") || l.startsWith("ftp://") || l.startsWith("mms://");
}

QStringList toList(const std::vector<std::string>& v) {
    QStringList r;
    for (const auto& s : v) r << QString::fromUtf8(s.data(), qsizetype(s.size()));
    return r;
}

// An RFC 822 date ("Tue, 10 Jun 2003 04:00:00 GMT") as written, its zone not applied; 0 when
// it cannot be read.
platform::TDateTime parseRfc822(const QString& text) {
    // Weekday and seconds are optional and the end is not anchored, so whatever follows the time,
    // such as the zone, is ignored.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:[A-Za-z]{3},\s*)?(\d{1,2})\s+([A-Za-z]{3})\s+(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return 0;
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // An unknown month name gives indexOf -1 and so month 0, which is rejected below.
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    int year = m.captured(3).toInt();
    // Years written with two digits split at 50: 49 becomes 2049 and 50 becomes 1950.
    if (year < 100) year += year < 50 ? 2000 : 1900;
    const QDate d(year, month, m.captured(1).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (month == 0 || !d.isValid() || !t.isValid()) return 0;
    return platform::toTDateTime(QDateTime(d, t));
}

} // namespace

// ---- Unit routines -------------------------------------------------------------------------

namespace audio_netstream {

// With channel 0 the address alone decides, so this also works before a connection exists.
bool IsWMAStream(snd::Handle AChan, const QString& AUrl) {
    snd::ChannelInfo info;
    if (AChan && snd::getInfo(AChan, info) && info.type == snd::ChannelType::Wma) return true;
    return AUrl.trimmed().toLower().startsWith(QLatin1String("mms:"));
}

// An empty result means either empty input or invalid UTF-8; a caller that must tell them apart
// has to look at the input, as IcyStreamTitle does. The stateless decoder also counts a character
// cut off at the end as an error.
QString UTF8ToStringStrict(const QByteArray& AText) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is converted to QString, so hasError has a meaning only
    // after this line.
    QString r = dec.decode(AText);
    return dec.hasError() ? QString() : r;
}

// The flag present separates a block without a StreamTitle field from one whose title is empty;
// both return an empty string. Example: StreamTitle='A; B';StreamUrl=''; gives A; B, because the
// first quote followed by a semicolon ends the value, not the semicolon inside it.
QString IcyStreamTitle(const QByteArray& AMeta, bool& present) {
    const QByteArray key = "StreamTitle=";
    const qsizetype k = AMeta.indexOf(key);
    present = k >= 0;
    if (!present) return QString();
    qsizetype start = k + key.size();
    const bool quoted = start < AMeta.size() && AMeta[start] == '\'';
    if (quoted) ++start;
    // The value may hold semicolons: it ends at a quote followed by a semicolon; only without
    // one at the first semicolon.
    qsizetype end = quoted ? AMeta.indexOf("';", start) : -1;
    if (end < 0) {
        end = AMeta.indexOf(';', start);
        if (end < 0) end = AMeta.size();
        // A last field without its semicolon, StreamTitle='Song', still loses its closing quote
        // here. The test end > start keeps a lone opening quote from moving the end before the
        // start.
        if (quoted && end > start && AMeta[end - 1] == '\'') --end;
    }
    const QByteArray raw = AMeta.mid(start, end - start);
    QString t = UTF8ToStringStrict(raw);
    // Bytes that are not valid UTF-8 come back empty from the strict decoder and are then read as
    // ANSI text.
    if (t.isEmpty() && !raw.isEmpty()) t = hv_inifile::AnsiToUnicode(raw);
    return t;
}

// Keys match in any letter case, and a repeated key overwrites the earlier value. Without a title
// the result is empty even if an artist is given.
QString OggTitle(const QStringList& AComments) {
    QString title, artist;
    for (const QString& c : AComments) {
        if (c.startsWith(QLatin1String("title="), Qt::CaseInsensitive)) title = c.mid(6);
        if (c.startsWith(QLatin1String("artist="), Qt::CaseInsensitive)) artist = c.mid(7);
    }
    if (title.isEmpty()) return QString();
    return artist.trimmed().isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

// Both words must occur in one and the same header, and the first list entry is not looked at. An
// empty result means that no cover address can be derived.
QString ShoutcastCoverURL(const QString& AUrl, const QStringList& AHttpHeaders) {
    bool v2 = false;
    for (qsizetype i = 1; i < AHttpHeaders.size(); ++i)
        if (AHttpHeaders[i].contains(QLatin1String("shoutcast"), Qt::CaseInsensitive) &&
            AHttpHeaders[i].contains(QLatin1String("v2"), Qt::CaseInsensitive))
            v2 = true;
    if (!v2) return QString();
    QString url = AUrl;
    const qsizetype word = url.indexOf(QLatin1String(" #"));
    if (word >= 0) url.truncate(word);
    const qsizetype pls = url.indexOf(QLatin1String("listen.pls"), 0, Qt::CaseInsensitive);
    // Only the 10 characters of listen.pls are replaced, so a query after them survives:
    // listen.pls?sid=2 becomes playingart?sid=2.
    if (pls >= 0) return url.replace(pls, 10, QStringLiteral("playingart"));
    if (url.isEmpty()) return QString();
    const QChar last = url.back();
    // Without listen.pls the address must end in a digit, as a bare port does, or in a slash. One
    // ending in :8000 gets /playingart?sid=1 appended, while one ending in a mount name such as
    // /live gives no cover.
    if (!last.isDigit() && last != '/' && last != '\\') return QString();
    if (last != '/' && last != '\\') url += '/';
    return url + QStringLiteral("playingart?sid=1");
}

// Picks the newest dated item that has a network enclosure. With dates of 10, 12 and 11 June in
// feed order, the first is taken, the second replaces it and the third is not newer. Equal dates
// keep the earlier item. The result and titles may be filled even when the XML breaks off later,
// so a caller that cares must look at AXmlError.
QString ChooseEpisode(const QByteArray& AXml, QString& AFeedTitle, QString& AEpisodeTitle, bool ATodayOnly,
                      const QDate& AToday, QString* AXmlError) {
    QString result, lastUrl, lastTitle;
    platform::TDateTime best = 0;
    QXmlStreamReader xml(AXml);
    // An entity expanding beyond this many characters becomes a parse error, which ends both
    // loops.
    xml.setEntityExpansionLimit(1024);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("title")) {
            AFeedTitle = xml.readElementText(QXmlStreamReader::SkipChildElements);
            continue;
        }
        if (xml.name() != QLatin1String("item")) continue;
        QString url, title;
        platform::TDateTime date = 0;
        bool chosen = false;
        // Depth 1 is the item itself. Elements read with readElementText have their end tag
        // consumed by that call and so leave the depth alone; the others add one here and lose it
        // at their own end tag. Mixing the two would end the item too early or run on into the
        // next one.
        int depth = 1;
        while (depth > 0 && !xml.atEnd() && !xml.hasError()) {
            const auto tok = xml.readNext();
            if (tok == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (tok != QXmlStreamReader::StartElement) continue;
            const auto name = xml.name();
            if (name == QLatin1String("enclosure")) {
                const QString u = xml.attributes().value(QLatin1String("url")).toString().trimmed();
                // Only network addresses: a feed never makes the program open a local file.
                if (isNetworkAddress(u)) {
                    url = u;
                    lastUrl = u;
                }
                ++depth;
            } else if (name == QLatin1String("pubDate")) {
                date = parseRfc822(xml.readElementText(QXmlStreamReader::SkipChildElements));
            } else if (name == QLatin1String("title")) {
                title = xml.readElementText(QXmlStreamReader::SkipChildElements);
                // The item may be chosen before its title is reached, since the order of its
                // children is free; the title is then filled in late.
                if (chosen) AEpisodeTitle = title;
            } else {
                ++depth;
            }
            lastTitle = title;
            // Tested after each child element, so the item is taken as soon as both its address
            // and its date are known, whichever comes first.
            if (!chosen && date != 0 && !url.isEmpty() && date > best &&
                (!ATodayOnly || platform::fromTDateTime(date).date() == AToday)) {
                result = url;
                AEpisodeTitle = title;
                best = date;
                chosen = true;
            }
        }
    }
    // When no item qualified by date, the last network enclosure of the feed is used. This is not
    // done for ATodayOnly, because nothing shows that the episode is of that day.
    if (result.isEmpty() && !ATodayOnly && !lastUrl.isEmpty()) {
        result = lastUrl;
        AEpisodeTitle = lastTitle;
    }
    if (AXmlError)
        *AXmlError = xml.hasError() ? QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber()) : QString();
    return result;
}

QString GetPodcastEpisodeURL(const QString& AFeedURL, QString& AFeedTitle, QString& AEpisodeTitle, bool ATodayOnly,
                             QString* AError, const std::atomic<bool>* ACancel) {
    QString feed = AFeedURL;
    // The suffix is 8 characters long, its leading space included.
    if (feed.endsWith(QLatin1String(" podcast"), Qt::CaseInsensitive)) feed.chop(8);
    if (AError) AError->clear();
    QByteArray body;
    {
        cv_http::THTTPClient http;
        http.ConnectTimeout = 15000;
        http.ReadTimeout = 15000;
        // A server that trickles its feed never trips the read limit: the whole download has
        // a limit of its own.
        http.TotalTimeout = kFeedTotalTimeout;
        http.Cancel = ACancel;
        http.MaxResponseSize = kFeedLimit;
        if (!http.Get(feed.trimmed(), body)) {
            body.clear();
            if (AError) *AError = http.ErrorText();
        }
    }
    if (body.isEmpty()) {
        // A failed download has already stored its own error text, which is kept; this text covers
        // a reply that arrived without content.
        if (AError && AError->isEmpty()) *AError = QStringLiteral("the podcast feed %1 is empty").arg(hv_utils::CleanStreamURL(feed, true));
        return QString();
    }
    // The XML error is collected only when AError is given, so the write through AError below does
    // not meet a null pointer. Without AError an episode found before the break is still returned.
    QString xmlError;
    const QString url = ChooseEpisode(body, AFeedTitle, AEpisodeTitle, ATodayOnly, platform::Clock::instance().localNow().date(),
                                      AError ? &xmlError : nullptr);
    if (!xmlError.isEmpty()) {
        // A feed cut short or not a feed at all: what it seems to offer is not to be trusted.
        *AError = QStringLiteral("the podcast feed %1 cannot be read (%2)").arg(hv_utils::CleanStreamURL(feed, true), xmlError);
        return QString();
    }
    return url;
}

} // namespace audio_netstream

using namespace audio_netstream;

// ---- TConnectThrd --------------------------------------------------------------------------

TConnectThrd::TConnectThrd(TNetworkStream* AParent)
    : THvThread(true), FUrl(AParent->FUrl), FAttempts(AParent->FAttempts), FAttemptTimeout(AParent->FAttemptTimeout),
      FFlags(AParent->FFlags), FWnd(AParent->FIntWnd->handle()), FMixer(AParent->FMixer) {}

// The flag is also handed to the feed download and to createURLStream, so that a request to end
// reaches the worker inside those calls and not just between its steps.
void TConnectThrd::TerminatedSet() { FCancel = true; }

// Waits until WndProc has handled the message, which is why callers may pass the address of a
// local string. The return value matters for kConnected, where 1 means that the stream has taken
// the channel.
qintptr TConnectThrd::SendToStream(quintptr AKind, qintptr AParam) { return FWnd.send(kNsMsg, AKind, AParam); }

// Sleeps in slices of at most 10 ms so that a request to end is noticed quickly. The added 1 makes
// up for the truncated remainder: with 0.4 ms left the slice is 1 ms, not a busy loop of zero
// sleeps.
void TConnectThrd::Sleep(int AMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!Terminated() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(
            10, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count() + 1)));
}

bool TConnectThrd::IsWMA() const { return IsWMAStream(Chan, Url); }

// Until kConnected is answered the worker owns Chan; each failure leaves the block by break and
// reaches the common release below it. Once the channel is handed over, the function returns
// without passing that release.
void TConnectThrd::Execute() {
    NameThreadForDebugging("NSConnect");
    Url = hv_utils::CleanStreamURL(FUrl, false);
    // The entry is tested in its original form and the address in its cleaned form; either can
    // mark a podcast.
    Podcast = hv_utils::IsPodcastEntry(FUrl) || Url.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    if (Podcast) {
        QString episode;
        Url = GetPodcastEpisodeURL(Url, PodcastTitle, episode, false, nullptr, &FCancel);
        if (!Terminated()) SendToStream(kPodcast, reinterpret_cast<qintptr>(&episode));
    }
    // The value -2 stands for no reason set yet; the sound layer's last error is then read after
    // the block.
    int code = -2;
    do {
        if (!Connect()) break;
        if (Terminated()) break;
        bool abort = false;
        if (!WaitForBuffer(abort)) {
            if (!abort) code = snd::ErrTimeout;
            break;
        }
        if (Terminated()) break;
        if (!snd::mixerAddChannel(FMixer, Chan, snd::FlagAutoFree) || !snd::isSuccessCode(snd::lastError())) break;
        if (!ReadStreamName() || !SetMetaSyncs()) break;
        // The stream takes the channel; when it is gone already the channel goes here.
        if (SendToStream(kConnected, qintptr(Chan)) != 1) snd::freeChannel(Chan);
        Chan = 0;
        return;
    } while (false);
    // Read before freeChannel, since a further sound-layer call could replace the error.
    if (code == -2) code = snd::lastError();
    if (Chan) snd::freeChannel(Chan);
    Chan = 0;
    // A failure without an error code is reported as 3999, so the owner does not receive 0 as an
    // error.
    if (!Terminated()) SendToStream(kError, code ? code : 3999);
}

bool TConnectThrd::Connect() {
    Chan = 0;
    // The channel feeds a mixer, so it is opened for decoding whatever the caller's flags say, and
    // the prescan flag is dropped.
    const std::uint32_t flags = (FFlags & ~snd::FlagPrescan) | snd::FlagDecode;
    // FAttemptTimeout is the pause after a failed attempt, not a limit on the attempt itself. With
    // 3 attempts and 1000 ms, total failure takes at least 3 seconds, as the last attempt is
    // followed by a pause too. A count of 0 fails without trying.
    for (int i = 0; i < FAttempts; ++i) {
        // The owner shows the state in words until the buffering shows its progress; the
        // server's status line is protocol, not a title.
        QString text = QStringLiteral("Connecting");
        SendToStream(kStatusLine, reinterpret_cast<qintptr>(&text));
        Chan = snd::createURLStream(Url.toStdString(), flags, {}, &FCancel);
        if (Chan || Terminated()) break;
        Sleep(FAttemptTimeout);
    }
    return Chan != 0;
}

// Returns true when playback may start. False means a time-out or a download that ended early,
// unless AAbort is set, which means the thread was asked to end. AAbort is not cleared here, so
// the caller must preset it to false.
bool TConnectThrd::WaitForBuffer(bool& AAbort) {
    const bool wma = IsWMA();
    const std::int64_t size = wma ? 0 : snd::streamFilePosition(Chan, snd::FilePosition::End);
    const qint64 t0 = hv_utils::TickCount64();
    const int readTimeout = snd::netReadTimeoutMs();
    int p = 0;
    bool late = false;
    do {
        if (wma) {
            p = int(snd::streamFilePosition(Chan, snd::FilePosition::WmaBuffer));
        } else {
            const std::int64_t dl = snd::streamFilePosition(Chan, snd::FilePosition::Download);
            const std::int64_t cur = snd::streamFilePosition(Chan, snd::FilePosition::Current);
            // A position of -1 gives no fill level to wait for, so playback starts at once.
            if (size == -1 || dl == -1 || cur == -1) return true;
            // A download that is complete (a podcast episode shorter than the buffer) holds
            // all there is.
            if (snd::streamFilePosition(Chan, snd::FilePosition::Complete) == 1) return true;
            // One that ended otherwise (its read time-out, the server gone) fills no more.
            if (snd::streamFilePosition(Chan, snd::FilePosition::Connected) == 0) return false;
            // Fill level in percent of the buffer: with size 160000, 120000 downloaded and 40000
            // consumed it is 50. A size of 0 is shown as 1 to avoid dividing by zero.
            p = size == 0 ? 1 : int(std::trunc(double(dl - cur) / double(size) * 100.0));
        }
        QString text = QString::asprintf("Buffering: %d%%", p);
        SendToStream(kBuffering, reinterpret_cast<qintptr>(&text));
        // A buffer that is full already (a server's burst on connect) starts at once.
        if (p > 90) break;
        Sleep(50);
        // The wait may last twice the read time-out, 20 seconds for a setting of 10000 ms; a
        // setting of 0 removes this limit.
        late = readTimeout > 0 && hv_utils::TickCount64() - t0 > 2 * qint64(readTimeout);
    } while (!(Terminated() || late));
    if (Terminated()) {
        AAbort = true;
        return false;
    }
    return !late;
}

bool TConnectThrd::ReadStreamName() {
    QString name;
    if (IsWMA()) {
        std::vector<std::string> tags;
        snd::channelTags(Chan, snd::TagKind::Wma, tags);
        for (const auto& t : tags)
            if (t.size() >= 6 && QByteArray::fromStdString(t.substr(0, 6)).toLower() == "title=")
                name = QString::fromUtf8(t.substr(6));
    } else {
        std::vector<std::string> tags;
        // HTTP headers are consulted only when the channel has no ICY tags.
        if (!snd::channelTags(Chan, snd::TagKind::Icy, tags)) snd::channelTags(Chan, snd::TagKind::Http, tags);
        QString desc;
        // Header names in any letter case ("Icy-Name:"), compared in ASCII.
        const auto named = [](const std::string& ALine, std::string_view AName) {
            return ALine.size() >= AName.size() && platform::AsciiIEquals(std::string_view(ALine).substr(0, AName.size()), AName);
        };
        for (const auto& t : tags) {
            if (named(t, "icy-name:")) name = QString::fromUtf8(t.substr(9));
            if (named(t, "icy-description:")) desc = QString::fromUtf8(t.substr(16));
        }
        // The order of preference is icy-name, then icy-description, then, for a podcast, the feed
        // title.
        if (name.isEmpty()) name = (Podcast && desc.isEmpty()) ? PodcastTitle : desc;
        name = name.trimmed();
    }
    SendToStream(kStreamName, reinterpret_cast<qintptr>(&name));
    return !Terminated();
}

bool TConnectThrd::SetMetaSyncs() {
    if (Terminated()) return false;
    const auto wnd = FWnd;
    // The callbacks outlive this thread's run, so they hold a copy of the window handle and not
    // the thread object. They post rather than send, which keeps the sound layer from waiting for
    // the window.
    auto proc = [wnd](snd::SyncHandle, snd::Handle, std::int64_t) { wnd.post(kNsMsg, kMeta, 0); };
    snd::setSync(Chan, snd::SyncType::Metadata, 0, 0, proc);
    if (!IsWMA()) snd::setSync(Chan, snd::SyncType::OggChange, 0, 0, proc);
    return !Terminated();
}

// ---- TNetworkStream ------------------------------------------------------------------------

struct TNetworkStream::TCoverSlot {
    // Guards Data, which a download thread writes and WndProc reads. The slot is held by shared
    // pointer, so a download that finishes after the stream is gone still writes into live memory.
    std::mutex Lock;
    QByteArray Data;
};

TNetworkStream::TNetworkStream(const QString& AUrl, qint32 AStreamID, const platform::MessageWindow::Handle& AHWnd,
                               qint32 ABuffer, qint32 ATimeout)
    : FUrl(AUrl), FStreamID(AStreamID), FNotifyWnd(AHWnd) {
    // These settings take no stream handle: they belong to the sound layer and not to this stream
    // alone. For the buffer and the time-out, -1 leaves the present value.
    snd::setNetPlaylist(1);
    snd::setNetPrebuffer(0);
    if (ABuffer != -1) snd::setNetBufferMs(ABuffer);
    if (ATimeout != -1) snd::setNetReadTimeoutMs(ATimeout);
    FIntWnd = std::make_unique<platform::MessageWindow>(
        [this](quint32 m, quintptr w, qintptr l) { return WndProc(m, w, l); });
    if (!FIntWnd) throw std::runtime_error("Unable to create handler window (NS).");
}

TNetworkStream::~TNetworkStream() {
    // Cleared first so that nothing below can notify the owner about a stream that is going away.
    FNotifyWnd = platform::MessageWindow::Handle();
    FTitleTimer.reset();
    if (FChan) snd::freeChannel(FChan);
    FChan = 0;
    // Asked to end, not waited for: a connection in progress gives up and frees its channel.
    hv_utils::FreeThreadInBackground(FThrd, -1);
    FThrd = nullptr;
    FIntWnd.reset();
}

// Returns the mixer at once, while the connection is still being made; success or failure follows
// as NsConnected or NsError. A mixer created here for AMixer 0 is not freed by the destructor, so
// its handle is the caller's to keep.
quint32 TNetworkStream::StreamCreate(quint32 AFlags, qint32 AAttempts, qint32 AAttemptTimeout, quint32 AMixer) {
    if (AMixer == 0) AMixer = snd::createMixer(96000, 2, AFlags);
    FMixer = AMixer;
    FAttempts = AAttempts;
    FFlags = AFlags;
    FAttemptTimeout = AAttemptTimeout;
    // The thread's constructor copies the address, flags, attempts and mixer, so these fields must
    // be set before this line; later changes do not reach the worker.
    FThrd = new TConnectThrd(this);
    FThrd->Start();
    return FMixer;
}

void TNetworkStream::Notify(quintptr AKind) {
    // The stream ID travels with each notice, which lets one window tell several streams apart.
    if (FNotifyWnd.isValid()) FNotifyWnd.post(platform::msg::WM_NETSTREAM_STATUS, AKind, FStreamID);
}

void TNetworkStream::SetStatus(const QString& AText) {
    FStatus = AText;
    Notify(NsStatus);
}

void TNetworkStream::SetError(qint32 ACode) {
    // Stored before the notice and the callback so that both find the new code. OnError runs
    // inside the message the worker is waiting on, so a slow handler holds the worker up.
    FErrCode = ACode;
    Notify(NsError);
    if (OnError) OnError(this);
}

qintptr TNetworkStream::WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam) {
    if (AMsg != kNsMsg) return 0;
    switch (AWParam) {
    case kStatusLine:
    case kBuffering: SetStatus(*reinterpret_cast<const QString*>(ALParam)); return 0;
    case kError: SetError(qint32(ALParam)); return 0;
    case kConnected:
        SetStatus(QString());
        // Set before the notice and the kMeta message, because UpdateMeta does nothing without a
        // channel. Metadata syncs that fired before this point were dropped for that reason, and
        // the message posted below makes up for them by reading the tags once.
        FChan = snd::Handle(ALParam);
        Notify(NsConnected);
        FIntWnd->post(kNsMsg, kMeta, 0);
        return 1;
    case kStreamName: FStreamName = *reinterpret_cast<const QString*>(ALParam); return 0;
    case kMeta: UpdateMeta(); return 0;
    case kPodcast:
        FIsPodcast = true;
        FPodcastStreamTitle = *reinterpret_cast<const QString*>(ALParam);
        return 0;
    case kCover:
        // The message only says that a picture is ready; the bytes come from the shared slot. When
        // downloads overlap, the one that finished last supplies the picture.
        if (FCover) {
            std::lock_guard lock(FCover->Lock);
            FArtwork = FCover->Data;
        }
        return 0;
    default: return 0;
    }
}

// The sources are tried in a fixed order: the podcast's episode title, then ICY metadata, then Ogg
// comments. A source without a title still reaches SetSongTitle with an empty string, which clears
// the previous title.
void TNetworkStream::UpdateMeta() {
    if (!FChan) return;
    QString t;
    std::vector<std::string> meta;
    if (FIsPodcast) {
        t = FPodcastStreamTitle;
    } else if (IsWMAStream(FChan, FUrl)) {
        // Windows Media captions do not reach the decoder: no title.
    } else if (snd::channelTags(FChan, snd::TagKind::Meta, meta) && !meta.empty()) {
        bool present = false;
        t = IcyStreamTitle(QByteArray::fromStdString(meta.front()), present);
        // An ICY block without a StreamTitle field does not start a cover download; one with an
        // empty title does.
        if (present) {
            std::vector<std::string> http;
            snd::channelTags(FChan, snd::TagKind::Http, http);
            const QString cover = ShoutcastCoverURL(FUrl, toList(http));
            if (!cover.isEmpty()) FetchCover(cover);
        }
    } else {
        std::vector<std::string> ogg;
        snd::channelTags(FChan, snd::TagKind::Ogg, ogg);
        t = OggTitle(toList(ogg));
    }
    SetSongTitle(t);
}

void TNetworkStream::FetchCover(const QString& AUrl) {
    if (!FCover) FCover = std::make_shared<TCoverSlot>();
    auto slot = FCover;
    const auto wnd = FIntWnd->handle();
    // The thread captures the slot, a copy of the window handle and the address, but not the
    // stream, since nothing waits for it when the stream is destroyed.
    THvThread* t = THvThread::CreateAnonymousThread([slot, wnd, AUrl] {
        QByteArray data;
        cv_http::THTTPClient http;
        http.MaxResponseSize = kCoverLimit;
        http.RequireLength = true;
        http.TotalTimeout = 30000;
        // A failed download keeps the previous picture.
        if (!http.Get(AUrl, data)) return;
        {
            std::lock_guard lock(slot->Lock);
            slot->Data = data;
        }
        wnd.post(kNsMsg, kCover, 0);
    });
    t->Start();
}

// The new title is stored at once; only its announcement may be delayed, so FSongTitle can run
// ahead of what is heard.
void TNetworkStream::SetSongTitle(const QString& ATitle) {
    const QString old = FSongTitle;
    FSongTitle = ATitle;
    if (!FNotifyWnd.isValid()) return;
    const qint64 buffer = snd::netBufferMs();
    const std::int64_t cur = std::max<std::int64_t>(0, snd::streamFilePosition(FChan, snd::FilePosition::Current));
    std::int64_t dl = snd::streamFilePosition(FChan, snd::FilePosition::Download);
    // Keeps the division below defined when the position is unknown or nothing has been
    // downloaded.
    if (dl <= 0) dl = 1;
    // The delay is the buffer length scaled by the consumed share of the download, capped at the
    // buffer length. With a 5000 ms buffer, 300000 bytes consumed and 400000 downloaded it is 3750
    // ms.
    const qint64 delay = std::min<qint64>(qint64(std::trunc(double(buffer) * double(cur) / double(dl))), buffer);
    // Cancels an announcement still pending for the previous title, so a quick series of titles
    // yields only the last one.
    FTitleTimer.reset();
    // A first title has no predecessor still playing out of the buffer, so it is announced without
    // delay.
    if (old.isEmpty() || DisableTitleSync) {
        Notify(NsTitle);
        return;
    }
    // Announced when the listener hears it, not when it arrives in the buffer.
    const auto wnd = FNotifyWnd;
    const qint32 id = FStreamID;
    FTitleTimer = std::make_unique<platform::Timer>();
    FTitleTimer->setSingleShot(true);
    FTitleTimer->setInterval(int(std::max<qint64>(1, delay)));
    FTitleTimer->setOnTimer([wnd, id] { wnd.post(platform::msg::WM_NETSTREAM_STATUS, NsTitle, id); });
    FTitleTimer->start();
}

// Must be called repeatedly: the first call that sees an empty buffer or a stall only notes the
// time, and a later call gives the verdict. It also returns false before the channel is connected,
// so that result alone does not mean a lost stream.
bool TNetworkStream::CheckStream() {
    if (!FChan) return false;
    const qint64 now = hv_utils::TickCount64();
    if (BufferStateCheckEnabled && snd::streamFilePosition(FChan, snd::FilePosition::Buffer) == 0) {
        // Only the start of the empty period is noted; 0 means none is running. If it began at
        // tick 5000 and StallTimeout is 10000, the first call after tick 15000 reports failure.
        // One call that finds data in between starts the count afresh.
        if (FBufferEmptyStartTS == 0) FBufferEmptyStartTS = now;
    } else {
        FBufferEmptyStartTS = 0;
    }
    if (FBufferEmptyStartTS != 0 && now - FBufferEmptyStartTS > StallTimeout) return false;
    const auto state = snd::isActive(FChan);
    if (state == snd::ActiveState::Stopped) return false;
    // A stall of the channel is timed separately from the empty buffer, so either condition can
    // end the stream by itself.
    if (state == snd::ActiveState::Stalled) {
        if (FStrmStallTime == 0) FStrmStallTime = now;
    } else {
        FStrmStallTime = 0;
    }
    if (FStrmStallTime != 0 && now - FStrmStallTime > StallTimeout) return false;
    // A complete download (a podcast episode) plays out to its end: step 3 ends it then.
    return snd::streamFilePosition(FChan, snd::FilePosition::Connected) == 1 ||
           snd::streamFilePosition(FChan, snd::FilePosition::Buffer) != 0 ||
           (state == snd::ActiveState::Playing && snd::streamFilePosition(FChan, snd::FilePosition::Complete) == 1);
}
