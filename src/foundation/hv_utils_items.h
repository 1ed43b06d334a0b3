// Playlist item strings: recognisers and parsers of the special entries a playlist row can
// hold in place of a file name (streams, inputs, pauses, spoken texts, tones, track-list
// sources...), the artist/title guess from a bare file name, and streaming-server strings.
// None of these routines raise: malformed numbers read as 0, missing parts as empty text.
#pragma once
#include <QString>
#include <QStringList>

namespace hv_utils {

// File-name parts. Path delimiters are both "\" and "/" (stored entries use either).
// The file name part is the text after the last delimiter.
QString ExtractFileName(const QString& s);
// Everything up to and including the last delimiter; empty when there is none.
QString ExtractFilePath(const QString& s);
// The extension with its dot (from the last "." of the file name part); empty when none.
QString ExtractFileExt(const QString& s);

// 1-based position of the last occurrence of `subStr` in `s`, 0 when absent.
int LastPos(const QString& subStr, const QString& s);

// Recognisers.
bool IsURL(const QString& s);
int GetLineInIndex(const QString& s); // 0..3
bool IsLineIn(const QString& s);
bool IsMicIn(const QString& s);
bool IsPlaylistFile(const QString& s);
bool IsVideoFile(const QString& s);
bool IsCDTrack(const QString& s);
bool IsPauseEntry(const QString& s);
bool IsTeaserEntry(const QString& s);
bool IsContainerEntry(const QString& s);
bool IsCommentEntry(const QString& s);
bool IsHourMarkerEntry(const QString& s);
bool IsDTMFEntry(const QString& s);
bool IsTTSEntry(const QString& s);
bool IsSayTimeEntry(const QString& s);
bool IsTrackListEntry(const QString& s);
bool IsPodcastEntry(const QString& s);

// The video extensions (without dot), in their fixed order.
const QStringList& VideoExtensions();

// Duration in ms of a pause entry ("pause 2" = 2 minutes, "pause #45" = 45 s) or of the
// trailing " #seconds" word of a stream entry. 0 when there is no such word or it is no
// whole number (negative values included).
qint64 GetPauseDuration(const QString& s);

// The stream address without its trailing word; with `hideLogin` also without user name,
// password, fragment and the scheme's default port.
QString CleanStreamURL(const QString& s, bool hideLogin);

// The tone characters of a "dtmf=" entry, upper-cased.
QString GetDTMFSequence(const QString& s);

// Text to speech: "tts=" [rate ":" voice ";"] text.
QStringList GetTTSParams(const QString& s);
int GetTTSRate(const QString& s);
QString GetTTSVoice(const QString& s);
// The text with the date and time macros (%M %D %dw %h %m %s) replaced from the clock.
QString GetTTSText(const QString& s);
// Largest text file a "tts=" entry may name.
inline constexpr qint64 kMaxTTSTextFile = 64 * 1024;
// When the text names a file, replaces it by the file's trimmed text. Only a regular file of
// at most kMaxTTSTextFile bytes is read; anything else (a folder, a device, a FIFO, a larger
// file, an unreadable one) gives an empty text. APathFlag is the flag of
// com_settings::IsPathAllowed for the entry's origin: kPathFromLocal (0) for the operator's
// own lists and carts, kPathFromRemote for entries from outside or from the scheduler, whose
// file must then pass IsPathAllowed.
void LoadTTSTextFile(QString& s, int APathFlag = 0);

// Track-list sources: path "*" hex flags.
int GetTrackListFlags(const QString& s);
QString GetTrackListSource(const QString& s);

// Artist and title guessed from a file name ("Artist - Title.mp3").
void ArtistTitleFromFileName(const QString& s, QString& artist, QString& title);
void GetArtistTitle(QString& fileName, QString& artist, QString& title, const QString& streamTitle,
                    bool useName, const QString& name);
// A stream address unchanged; else the file name part (or whole path) without extension.
QString FileNameNoExt(const QString& s, bool withPath);

// Streaming-server strings: 0 Shoutcast v1, 1 Icecast, 2 Shoutcast v2, 5 Windows Media.
int GetServerType(const QString& s);
int GetWMAPort(const QString& s);
int GetWMAMaxClients(const QString& s);
QString GetWMAPublishURL(const QString& s);
bool IsWMAPublishPoint(const QString& s);
// Password field "user:password"; no ":" means a bare password.
QString GetLoginUser(const QString& s);
QString GetLoginPassword(const QString& s);

} // namespace hv_utils
