// The remote-control server: other programs drive the player over HTTP or HTTPS. Every GET
// request passes one decoder of the raw query, one password check and one dispatcher; it
// carries either a command line (cmd), run by the command executor with the origin "remote",
// or an action name (action) whose builder reads or changes player state. Steps that touch
// player state run on the main thread while the connection thread waits (RunStep); stopping
// the server fails the steps still pending, so a waiting connection always ends.
//
// The server is cpp-httplib's (one thread per connection, at most kMaxConnections; further
// connections are closed at once) with our own TLS over OpenSSL: cert.pem, cert.key and an
// optional root.pem (sent as a chain certificate) in the data folder; TLS 1.2 or later. The
// head of every request and the body of a POST are read by our own connection stream against
// their caps (cv_remote_head.h) and deadlines: the head within kHeadDeadlineMs of the accept,
// bodies and answers at kMinBytesPerSecond on average after their first kTransferGraceMs. One
// address other than 127.0.0.1 and ::1 holds at most kMaxPlacesPerAddress places, and other
// computers together leave kLoopbackPlaces to this one. When every place is taken, a newcomer
// takes the place of the connection that has waited longest without a complete request.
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

// The main player's current playlist; null when there is none.
TPlaylist* CurrentList();

constexpr int kMaxConnections = 25;
constexpr int kMaxPlacesPerAddress = 8;
constexpr int kLoopbackPlaces = 1;
constexpr int kHeadDeadlineMs = 15000;
constexpr int kTransferGraceMs = 10000;
constexpr int kMinBytesPerSecond = 16 * 1024;
// A form is held in memory: at most this (or RemoteMaxPostSizeKB when smaller), 64 fields.
constexpr qint64 kMaxFormBytes = qint64(16) << 20;
constexpr int kMaxFormFields = 64;
constexpr int kWrongPasswordDelayMs = 200;
// Wrong passwords: the first kFreeWrongPasswords of an address (within kWrongPasswordWindowMs
// of its last one) are answered after the 200 ms wait; then the address waits out a back-off
// of 1 s, doubled by every further compared wrong one up to kMaxBackoffMs, during which its
// requests are answered at once without comparing. At most kMaxGuardAddresses are kept.
constexpr int kFreeWrongPasswords = 5;
constexpr qint64 kWrongPasswordWindowMs = 10 * 60 * 1000;
constexpr qint64 kMaxBackoffMs = 60 * 1000;
constexpr int kMaxGuardAddresses = 4096;

// ---- Query decoding (cv_remote_query.cpp) ----------------------------------------------
// A malformed escape in the query ("%" not followed by two hexadecimal digits).
class EQueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A numeric parameter that is given but is no number: the request is refused with Answer()
// ("E004: Invalid position" for a playlist position, "E007: Invalid number" for the others).
class EBadNumberParam : public EQueryError {
public:
    explicit EBadNumberParam(const QString& AName);
    const QString& Name() const { return FName; }
    QString Answer() const;

private:
    QString FName;
};

// The items of a query, each split at its first "=" (no "=": the whole item is the name).
using TParams = QList<QPair<QString, QString>>;

// Splits the raw query text (after "?") at "&" (an item that begins with a double quote is a
// quoted text up to the next double quote, "" standing for one), then decodes each item:
// "%XX" is one byte, "%%" a percent sign, "+" a blank, every other character itself; the bytes
// are read as UTF-8. Throws EQueryError on a "%" without two hexadecimal digits.
TParams DecodeQuery(const QByteArray& RawQuery);
// The same split over a text that may still grow (a form body as it arrives): the end of the
// item that starts at AStart (the position of its "&", or the text's end when AFinal), -1
// while it may go on.
qsizetype ItemEnd(const QByteArray& S, qsizetype AStart, bool AFinal);
// The item's text (an opening double quote's run resolved), not yet decoded.
QByteArray ItemText(const QByteArray& S, qsizetype AStart, qsizetype AEnd);
// Throws EQueryError as DecodeQuery would on the item's escapes.
void CheckItemEscapes(const QByteArray& S, qsizetype AStart, qsizetype AEnd);
// The item's decoded name from its first bytes only; "" when it is longer than any parameter
// name or undecodable.
QString ItemName(const QByteArray& S, qsizetype AStart, qsizetype AEnd);
// The item's value as decoded bytes ("" without "=").
QByteArray ItemValueBytes(const QByteArray& S, qsizetype AStart, qsizetype AEnd);
// The value of the first item whose name equals AName ignoring letter case; "" when none.
QString Param(const TParams& AParams, const QString& AName);
bool HasParam(const TParams& AParams, const QString& AName);
// A decimal integer (optional sign, digits only, blanks around ignored, within 32 bits); ADefault
// when the parameter is missing or empty. Anything else throws EBadNumberParam: a value that is
// not a number never stands for the default.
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
// The password rule for the request served on this thread, with the back-off of its address
// (none for a request without an address: an in-process call). Blocked: the address waits out
// its back-off and the text was not compared. Wrong: compared and counted; the caller waits
// kWrongPasswordDelayMs before it answers. An empty password admits only loopback requests
// that carry no marks of a web browser.
enum class TPassCheck { Right, Wrong, Blocked };
TPassCheck CheckPassword(const QString& AGiven);
// A remote password is set (answers that carry secrets need one).
bool RemotePasswordSet();
// The address of the request served on this thread waits out its back-off.
bool PasswordBlocked();
// Forgets every address's wrong passwords (tests).
void ResetPasswordGuard();
// Waits the time a wrong password is answered after (kWrongPasswordDelayMs; fuzzing sets 0).
void WrongPasswordDelay();
void SetWrongPasswordDelayMs(int AMs);
// The largest POST body taken for the content type: RemoteMaxPostSizeKB, for a form at most
// kMaxFormBytes.
qint64 PostBodyCap(const QByteArray& AContentType);
bool IsFormContentType(const QByteArray& AContentType);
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
// "" or the error of the start (as StartRemoteControl gives it).
QString SetRemoteControlActive(bool Active);
// Refreshes the password copy; (re)creates the server when none runs or when the port, the
// local-only flag or the certificate files changed. Errors: "Remote Control error: ..." in
// the event log, no server, and the same text returned ("" when the server runs).
QString StartRemoteControl();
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
// False when the entry is refused (the remote path rule) and nothing is inserted.
bool InsertTrack(const QString& FileName, const QString& StreamingTitle, qint32 Pos);
// Positions separated by commas; one that is not a number throws EBadNumberParam before
// anything is deleted.
void DeleteTrack(const QString& Positions);
void MoveTrack(qint32 Pos1, qint32 Pos2);
QString SetNextTrack(qint32 Pos, qint32 Queue);
bool DoLoadPlaylist(const QString& FileName, qint32 Type);
void ToggleShuffle();
void ToggleQueueMode();
bool SetMicOn(bool State);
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
