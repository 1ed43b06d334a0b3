// The remote-control server: other programs drive the player over HTTP or HTTPS. Every GET
// request passes one decoder of the raw query, one password check and one dispatcher; it
// carries either a command line (cmd), run by the command executor with the origin "remote",
// or an action name (action) whose builder reads or changes player state. Steps that touch
// player state run on the main thread while the connection thread waits (RunStep); stopping
// the server fails the steps still pending, so a waiting connection always ends.
//
// The server is cpp-httplib's (one thread per connection, at most kMaxConnections; further
// connections are closed at once) with our own TLS over OpenSSL: cert.pem, cert.key and an
// optional root.pem (sent as a chain certificate) in the data folder; TLS 1.2 or later.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class TPlaylist;
class TPlaylistItem;

namespace cv_remote {

constexpr int kMaxConnections = 25;
constexpr int kWrongPasswordDelayMs = 200;
// Request line (the library's own limit gives 414) and header block (431) caps.
constexpr int kMaxHeaderBytes = 8192;

// ---- Query decoding (cv_remote_query.cpp) ----------------------------------------------
// A malformed escape in the query ("%" not followed by two hexadecimal digits).
class EQueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The items of a query, each split at its first "=" (no "=": the whole item is the name).
using TParams = QList<QPair<QString, QString>>;

// Splits the raw query text (after "?") at "&" (an item that begins with a double quote is a
// quoted text up to the next double quote, "" standing for one), then decodes each item:
// "%XX" is one byte, "%%" a percent sign, "+" a blank, every other character itself; the bytes
// are read as UTF-8. Throws EQueryError on a "%" without two hexadecimal digits.
TParams DecodeQuery(const QByteArray& RawQuery);
// The value of the first item whose name equals AName ignoring letter case; "" when none.
QString Param(const TParams& AParams, const QString& AName);
bool HasParam(const TParams& AParams, const QString& AName);
// A decimal integer (optional sign, digits only, no blanks, within 32 bits), else ADefault.
qint32 IntParam(const TParams& AParams, const QString& AName, qint32 ADefault);
// Replaces one of the fourteen reserved action names (any letter case) by "reserved:nop".
void MapReservedAction(QString& Action);

// ---- Answers --------------------------------------------------------------------------
struct TAnswer {
    enum TKind { akText, akXml, akPicture, akEmpty };
    TKind Kind = akEmpty;
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType; // pictures: their own type
    // POST answers: the status line's text in place of the standard one (empty: standard), and
    // no cross-origin header or character set.
    QByteArray Reason;
    bool Post = false;

    static TAnswer Text(const QString& S);
    // UTF-8 with the byte-order mark, CR LF after every line.
    static TAnswer Xml(const QStringList& Lines);
    static TAnswer Empty() { return TAnswer(); }
    static TAnswer Error500(const QString& Message);
};
// The XML prologue line every XML answer starts with.
QString XmlPrologue();

// ---- Dispatch (cv_remote.cpp) ----------------------------------------------------------
// The GET path after decoding: password, cmd, action. ALoopbackPeer: the client connected
// from 127.0.0.1 or ::1 (an empty password setting admits only those). Connection thread.
TAnswer DispatchGet(const QByteArray& RawQuery, bool ALoopbackPeer);
// The password rule of every request: the given text equals the password copy (compared in
// constant time), and an empty password admits only loopback clients. Any thread.
bool PasswordMatches(const QString& AGiven, bool ALoopbackPeer);
// Runs one command line for a remote caller: 0 when refused or unknown, else its number.
qint32 IntExecCmd(const QString& Cmd);
// Adds a system entry to the event log on the main thread.
void IntWriteReport(const QString& Text);
// Runs AStep on the main thread and waits; raises when the server is stopping (the step
// then does not run) and passes on what the step raises.
void RunStep(const std::function<void()>& AStep);
// Steps handed to the main thread and not yet finished (tests).
int PendingSteps();

// ---- Server life (main thread) ---------------------------------------------------------
void SetRemoteControlActive(bool Active);
// Refreshes the password copy; (re)creates the server when none runs or when the port, the
// local-only flag or the certificate files changed. Errors: "Remote Control error: ..." in
// the event log, no server.
void StartRemoteControl();
// Fails the pending main-thread steps, closes the connections and waits for their threads
// (serving the main thread meanwhile).
void StopRemoteControl();
bool IsRunning();
// The port the running server listens on (0 when stopped).
int ListeningPort();

// ---- Seams filled by higher layers and later actions -----------------------------------
// One overlay of the overlay manager, as the playbackinfo answer shows it.
struct TOverlayInfo {
    QString TabName;
    QString FN;
    bool Playing = false;
    QString PlayingFile;
    qint32 LenMs = 0;
    qint32 PosMs = 0;
};
struct THooks {
    // Actions of the other action groups: true when the name is theirs (AAnswer filled).
    std::function<bool(const QString& AAction, const TParams& AParams, TAnswer& AAnswer)> ExtraAction;
    // POST requests: the raw query, the content type and the body, read in pieces by ABody
    // (each piece handed to its sink; a false return of the sink stops the reading). ABody
    // gives false when the body could not be read whole.
    std::function<TAnswer(const QByteArray& ARawQuery, const QByteArray& AContentType,
                          const std::function<bool(const std::function<bool(const char*, size_t)>&)>& ABody)>
        ProcessPost;
    // Overlays in list order (main thread); none when empty.
    std::function<QList<TOverlayInfo>()> Overlays;
    // A relay object exists (main thread).
    std::function<bool()> IsRelayCreated;
};
THooks& Hooks();

// ---- Player state answers (cv_remote_state.cpp) ----------------------------------------
TAnswer GetPlaybackInfo();
TAnswer GetStatus();
TAnswer GetTrackInfo(qint32 Pos);
// FromIdx and ToIdx: the client's positions minus one, in 64 bits (no overflow at the low end).
TAnswer GetPlaylist(qint64 FromIdx, qint64 ToIdx);
TAnswer GetPlaylistFast(qint32 MaxTracks);
TAnswer GetLastPlayedXML(bool SentOnly);
QString AboutText();
// "SCHEDULE", "SCHEDULE_NP", "TRACK_PLAYED" or "TRACK".
QString GetItemType(const TPlaylistItem* AItem);
// Time text of getplaylist2: "mm:ss" under an hour, else "h:mm:ss" (negative: 0).
QString TimeText(qint64 AMs);

// ---- Playlist and transport actions (cv_remote_playlist.cpp) ---------------------------
void InsertTrack(const QString& FileName, const QString& StreamingTitle, qint32 Pos);
void DeleteTrack(const QString& Positions);
void MoveTrack(qint32 Pos1, qint32 Pos2);
QString SetNextTrack(qint32 Pos, qint32 Queue);
bool DoLoadPlaylist(const QString& FileName, qint32 Type);
void ToggleShuffle();
void ToggleQueueMode();
void SetMicOn(bool State);
QString GetMICStatus();
// A folder under one of the roots that requests from outside may name (the folder form of the
// remote path check).
bool FolderAllowed(const QString& APath);
// Whether a client-named entry may go into the playlist: files and containers by the remote
// path rule, track-list entries by their source, command items by CommandAllowed; a playlist
// file only when every entry passes too (lists within it to a depth of 8; a missing file in a
// list plays nothing and passes). Stream addresses and other pseudo-items pass.
bool IsEntryAllowed(const QString& FileName);
// The remote rule of command lines, unless RemoteAllowSystemCommands lifts it: never 13, 29
// or 30; nothing the executor restricts for remote callers; load of a playlist only when
// IsEntryAllowed passes it; makelibrary only with every source under an allowed root;
// adsupdate only without arguments; silencedetector playlist only with an allowed list.
bool CommandAllowed(const QString& ALine);
// The fillers source of an event from outside: a folder under an allowed root, or a playlist
// IsEntryAllowed passes.
bool FillersSourceAllowed(const QString& ASource);
// A playlist of an imported event set: its entries by the remote rule, the set's own files in
// AFolder counting as allowed.
bool ImportedListAllowed(const QString& APlaylistFile, const QString& AFolder);

} // namespace cv_remote
