// The XML form of one track: the one-line TRACK element written into the now-playing
// document, the track column of the daily report and the remote answers.
#pragma once
#include <QString>

struct TPlaylistEntry;

namespace cv_export {

// `<TRACK ARTIST="…" … />` on one line with the 27 attributes in their fixed order; STARTED
// (the computer's local time now, not the station clock) only WithStarted. Two blanks stand
// after DURATION.
QString TrackToXML(const TPlaylistEntry& Entry, bool WithStarted);
// TrackToXML with CASTTITLE, LISTENERS (the current listener total) and, when a show is on,
// SHOWNAME appended before the closing " />".
QString TrackToXMLEx(const TPlaylistEntry& Entry, bool WithStarted, const QString& CastTitle);

// The DURATION text: "mm:ss", "h:mm:ss", or "––:––" (U+2013 dashes) for 0 and below.
QString DurationText(qint64 DurationMs);
// Appends ` NAME="value"` (value taken as it is) to an element ending in " />".
QString AppendAttribute(const QString& Element, const QString& Name, const QString& Value);

} // namespace cv_export

// ---- Now-playing export (cv_export_nowplaying.cpp, cv_export_upload.cpp) -----------------
#include <QByteArray>
#include <atomic>
#include <functional>

#include "BaseType.h"

namespace cv_export {

// The records passed to the last ExportNowPlaying (absent ones empty).
struct TLastExportData {
    TPlaylistEntry T, PrevT, NextT;
    bool HasNext = false, HasPrev = false;
    bool Valid = false; // false before the first export
};

// What the export asks of the player (empty members: no broadcast title, no next title,
// relay off).
struct TExportHooks {
    std::function<QString()> CastTitle;
    std::function<QString()> NextTrackTitle;
    std::function<bool()> RelayActive;
};
void SetExportHooks(TExportHooks Hooks);
const TExportHooks& ExportHooks();

// Builds the document and hands it to the file, FTP and HTTP workers (main thread; nothing
// here touches the disk or the network; the only thread it starts is the dispatcher, once).
void ExportNowPlaying(const TPlaylistEntry& Current, const TPlaylistEntry* NextT, const TPlaylistEntry* PrevT,
                      bool Stopped);
TLastExportData GetLastExportData();
// The documents of an export, as ExportNowPlaying builds them (XML without a final line break).
struct TExportDocuments {
    QString Title;    // the title text
    QString XML;
    QString Document; // in the chosen form
};
TExportDocuments BuildExportDocuments(const TPlaylistEntry& Current, const TPlaylistEntry* NextT,
                                      const TPlaylistEntry* PrevT, bool Stopped);
// The file bytes of a document in an encoding (0 UTF-8 with BOM, 1 without, 2 ANSI): each
// line ended by CR LF.
QByteArray EncodeDocument(const QString& Doc, int Encoding, bool Bom);

// An export error into the event log without a notification (any thread; queued to the main
// thread).
void ReportErrorNoNotify(const QString& Err);
QString ConvertExportText(const QString& S);
// 0 PNG, 1 JPEG by the file name's extension; -1 for any other.
int GetArtworkFormat(const QString& FileName);
// The picture fitted into a Size x Size square on black, as PNG (0) or JPEG (1); empty when
// the data holds no picture. A large JPEG is decoded at a reduced scale first.
QByteArray ConvertArtwork(const QByteArray& Picture, int Format, int Size);

// Exports taken and not finished, per kind (each kind runs on at most kMaxThreads kept
// workers at once; ExportNowPlaying takes no more of a kind while kMaxThreads are counted).
enum TExportThreadKind { etNowPlaying, etArtwork, etFTP, etHTTP, etKinds };
inline constexpr int kMaxThreads = 15;
int RunningThreads(TExportThreadKind Kind);
// Waits (serving main-thread calls) until no export is left; false on time-out (tests).
bool WaitForExportThreads(int TimeoutMs);
// At shutdown: waits up to `WaitMs` for the exports taken to be done. Those still waiting for
// a worker then are not done: each is logged (qWarning) and their number returned. Those
// being done then go on (logged as a count).
int Shutdown(int WaitMs);
// Just before the process ends: the exports still being done stop their transfers at once
// (they would otherwise run on into the process's exit and its teardown). Waits up to
// `WaitMs` for them to end; true when none is left (later exports then run normally).
bool CancelRunning(int WaitMs);


class TExportData {
public:
    void SetCurrentArtwork(const QByteArray* Picture);
    void SetNextArtwork(const QByteArray* Picture);
    void SetStoredCurrentArtwork(const QByteArray* Picture);
    QByteArray CurrentTrackPicture() const { return FCurrentTrackPicture; }
    QByteArray ExportPicture() const { return FExportPicture; }
    // The converted picture (empty for none); saved by a worker thread.
    QByteArray DoExportCurrent();
    QByteArray DoExportNext();
    void UploadArtwork(const QByteArray& Picture);
    void DoExportPlayed(const QByteArray& Picture, qint32 Id);
    void CleanupArtworkRecent();

private:
    QByteArray FExportPicture, FCurrentTrackPicture, FNextArtwork;
};
TExportData& ExportData();

// Starts the upload of a document (UTF-8) and/or picture (workers of cv_export_upload.cpp).
void StartFTPThread(const QByteArray& Text, bool PictureOnly, const QString& PictureFN, const QByteArray* Picture);
void StartHTTPThread(const TPlaylistEntry& T, const QString& CastTitle, const QString& XML, const QByteArray& Picture);

} // namespace cv_export
