// The now-playing export: the document (XML, text or the station's template) built on the
// main thread and written, uploaded and sent by worker threads; the artwork pictures of the
// current, next and played tracks.
#include "cv_export.h"
#include "cv_export_jobs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>
#include <mutex>

#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_report.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_imageresize.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"
#include "hv_utils_thread.h"
#include "service_hooks.h"

namespace cv_export {

namespace {

// The latest export's data, created on first use and kept between calls. No lock guards it, so
// ExportNowPlaying and GetLastExportData have to run on the same thread.
TLastExportData& Last() {
    static TLastExportData d;
    return d;
}

// The document file writer.
class TNPThrd : public TExportJob {
public:
    // Takes its strings by value and moves them in, so the worker shares nothing with the caller;
    // the encoding to bytes is left to Execute and costs the main thread nothing.
    TNPThrd(QString FN, QString Str, int E) : TExportJob(etNowPlaying), FFN(std::move(FN)), FStr(std::move(Str)), FE(E) {}
    QString What() const override { return QStringLiteral("file ") + FFN; }
    void Execute() override {
        const QByteArray bytes = EncodeDocument(FStr, FE, FE != 1);
        // stat follows links, so a link to a pipe counts as the pipe. When stat fails, as it does
        // when no file exists yet, the normal path below creates the file.
        struct stat st{};
        if (::stat(QFile::encodeName(FFN).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            // A pipe or device the station feeds from the export: written into, as it is.
            QFile f(FFN);
            // flush is part of the test because write may only have filled QFile's own buffer; an
            // error of the device can show up as late as here.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
                ReportErrorNoNotify(QStringLiteral("NowPlaying can not be updated: ") + f.errorString());
            return;
        }
        // Written beside the file and renamed into place: a page or script reading it meanwhile
        // gets the old document or the new one, never a part; a failure keeps the old one.
        const QString error = hv_utils::WriteFileAtomic(FFN, bytes);
        if (!error.isEmpty()) ReportErrorNoNotify(QStringLiteral("NowPlaying can not be updated: ") + error);
    }

private:
    QString FFN, FStr;
    int FE;
};

// Writes one converted picture, or deletes the picture file when the stream is empty, so a track
// without artwork does not keep showing the one before it.
class TArtworkSaveThrd : public TExportJob {
public:
    TArtworkSaveThrd(QByteArray Stream, QString FN) : TExportJob(etArtwork), FStream(std::move(Stream)), FFN(std::move(FN)) {}
    QString What() const override { return QStringLiteral("picture ") + FFN; }
    void Execute() override {
        if (FStream.isEmpty()) {
            QFile::remove(FFN);
            return;
        }
        hv_utils::WriteFileAtomic(FFN, FStream); // a failure keeps the old picture, silently
    }

private:
    QByteArray FStream;
    QString FFN;
};

// The picture converted for a file name: empty with Valid false for a bad extension.
QByteArray Convert(const QByteArray& Picture, const QString& FileName, bool& Valid) {
    // A negative format marks an extension that can't be written. Valid is separate from the
    // result because an empty result with Valid true is a normal case: it leads to the deletion of
    // the old picture.
    const int fmt = GetArtworkFormat(FileName);
    Valid = fmt >= 0;
    if (!Valid || Picture.isEmpty()) return {};
    const TPlayerIni* p = com_settings::PlayerIni();
    return ConvertArtwork(Picture, fmt, p ? p->ArtworkSize : 350);
}

// Drops the picture without a report when the artwork jobs are at their cap, unlike the document,
// whose cap is reported. An empty file name means there is nowhere to save to.
void SaveArtwork(const QByteArray& Picture, const QString& FN) {
    if (FN.isEmpty() || RunningThreads(etArtwork) >= kMaxThreads) return;
    RunJob(std::make_unique<TArtworkSaveThrd>(Picture, FN));
}

} // namespace

// Decodes the picture, fits it to Size and encodes it again: Format 0 gives PNG, 1 gives JPEG.
// Each failure returns an empty array, which callers can't tell from "no picture"; a saved file is
// then removed rather than kept.
QByteArray ConvertArtwork(const QByteArray& Picture, int Format, int Size) {
    if (Picture.isEmpty() || Size < 1 || (Format != 0 && Format != 1)) return {};
    QByteArray copy = Picture;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b);
    // The size comes from the picture's header, before decoding. With Size 350, a JPEG of
    // 1400x1000 exceeds 700 on its longer side and is decoded at 700x500, while one of 600x400 is
    // decoded in full.
    const QSize full = r.size();
    // libjpeg decodes at 1/2, 1/4 or 1/8 scale far faster than in full; twice the target
    // size is kept for the smooth scaling that follows.
    if (r.format() == "jpeg" && full.isValid() && std::max(full.width(), full.height()) > 2 * Size)
        r.setScaledSize(full.scaled(2 * Size, 2 * Size, Qt::KeepAspectRatio));
    const QImage source = r.read();
    if (source.isNull() || source.width() < 1 || source.height() < 1) return {};
    const QImage bitmap = hv_imageresize::ResizePictureToBitmap(&source, Size, 0, false, nullptr);
    if (bitmap.width() < 1 || bitmap.height() < 1) return {};
    QByteArray out;
    QBuffer o(&out);
    o.open(QIODevice::WriteOnly);
    // RGB32 has no alpha channel, so both formats are written as opaque pictures.
    if (!bitmap.convertToFormat(QImage::Format_RGB32).save(&o, Format == 0 ? "PNG" : "JPEG")) return {};
    return out;
}

// Callable from a worker: the text is captured by value, as the job may be gone when the main
// thread gets to it. Both calls sit in one queued function, so no other main-thread report can
// come between the flag and its report.
void ReportErrorNoNotify(const QString& Err) {
    hv_utils::QueueInMainThread([Err] {
        if (TMainLog* log = cv_report::MainLog()) log->PushDoNotNotify();
        cv_report::AddReport(Err, rtError);
    });
}

void ExportNowPlaying(const TPlaylistEntry& Current, const TPlaylistEntry* NextT, const TPlaylistEntry* PrevT,
                      bool Stopped) {
    // Stored before any early return, so GetLastExportData has the latest tracks even when no
    // settings are loaded. The pointers are copied out, as they need to be valid only during this
    // call; HasNext and HasPrev tell an absent track from an empty entry.
    TLastExportData& l = Last();
    l.T = Current;
    l.NextT = NextT ? *NextT : TPlaylistEntry();
    l.PrevT = PrevT ? *PrevT : TPlaylistEntry();
    l.HasNext = NextT != nullptr;
    l.HasPrev = PrevT != nullptr;
    l.Valid = true;
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    const QString fn = com_settings::GetXMLExportFileName();
    TExportDocuments d;
    // The documents are needed for the file and for FTP alike, so they are built even when the
    // file export itself is off.
    if (!fn.isEmpty() || p->bFTPOn) {
        d = BuildExportDocuments(Current, NextT, PrevT, Stopped);
        if (p->bEnableExport && !fn.isEmpty()) {
            // The cap is tested before the job is made, because constructing a TExportJob already
            // raises the count. A refused document is not queued for later; the next export writes
            // a newer one.
            if (RunningThreads(etNowPlaying) >= kMaxThreads)
                cv_utils::ReportPlaybackError(QStringLiteral("NowPlaying can not be updated: too many threads."));
            else
                RunJob(std::make_unique<TNPThrd>(fn, d.Document,
                                                 p->ExportFormat == 0 && p->ExportEncoding == 2 ? 0 : p->ExportEncoding));
        }
    }
    // Converts and saves the picture, and hands back the same converted bytes for FTP and HTTP, so
    // the picture is encoded only once per export.
    const QByteArray picture = ExportData().DoExportCurrent();
    if (p->bFTPOn && RunningThreads(etFTP) < kMaxThreads) {
        // The uploaded document loses its trailing line breaks and is sent as UTF-8, whatever
        // encoding is set for the file.
        QString doc = d.Document;
        while (doc.endsWith(u'\n') || doc.endsWith(u'\r')) doc.chop(1);
        // A null picture is an instruction, not just an absence: the FTP job then deletes a remote
        // picture of that name. The pointer refers to a local array, which works because the job
        // copies it before this function returns.
        StartFTPThread(doc.toUtf8(), false, p->ArtworkExportFileName,
                       p->ArtworkExport && !picture.isEmpty() ? &picture : nullptr);
    }
    const bool relay = ExportHooks().RelayActive && ExportHooks().RelayActive();
    // While a relay is active, requests go out only if HTTPReqForRelay asks for it.
    if ((!relay || p->HTTPReqForRelay) && p->bHTTPOn && RunningThreads(etHTTP) < kMaxThreads)
        StartHTTPThread(Current, d.Title, d.XML, picture);
}

TLastExportData GetLastExportData() { return Last(); }

// ---- Pictures ---------------------------------------------------------------------------------

TExportData& ExportData() {
    // Allocated and never destroyed, so it stays usable while other static objects are torn down
    // at exit.
    static auto* d = new TExportData;
    return *d;
}

// In these three setters a null pointer clears the stored picture; otherwise the array is copied
// and the caller keeps its own.
void TExportData::SetCurrentArtwork(const QByteArray* P) { FExportPicture = P ? *P : QByteArray(); }
void TExportData::SetNextArtwork(const QByteArray* P) { FNextArtwork = P ? *P : QByteArray(); }
void TExportData::SetStoredCurrentArtwork(const QByteArray* P) { FCurrentTrackPicture = P ? *P : QByteArray(); }

// Returns the converted picture as well as saving it. With a bad file name the stored picture is
// cleared too, so the next call starts from an empty one. An empty picture with a good name still
// reaches SaveArtwork, which deletes the old file.
QByteArray TExportData::DoExportCurrent() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !p->ArtworkExport) return {};
    bool valid = false;
    const QByteArray out = Convert(FExportPicture, p->ArtworkExportFileName, valid);
    if (!valid) {
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to save artwork: file name or format is not valid"));
        FExportPicture.clear();
        return {};
    }
    SaveArtwork(out, com_settings::GetArtworkExportFileName());
    return out;
}

QByteArray TExportData::DoExportNext() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !p->ArtworkExport) return {};
    bool valid = false;
    const QByteArray out = Convert(FNextArtwork, p->ArtworkExportFileNameNext, valid);
    if (!valid) {
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to save artwork (next track): file name or format is not valid"));
        FNextArtwork.clear();
        return {};
    }
    SaveArtwork(out, com_settings::GetArtworkExportFileNameNext());
    return out;
}

// Sends the bytes as they are, under the next track's file name, so the caller has to pass a
// picture already converted for that name. The empty text goes with the picture-only flag and is
// not uploaded.
void TExportData::UploadArtwork(const QByteArray& Picture) {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p || !p->bFTPOn || Picture.isEmpty()) return;
    StartFTPThread(QByteArray(), true, p->ArtworkExportFileNameNext, &Picture);
}

void TExportData::DoExportPlayed(const QByteArray& Picture, qint32 Id) {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    // Old pictures are removed before the new one is queued, so the folder may hold 21 until the
    // next call.
    CleanupArtworkRecent();
    bool valid = false;
    const QByteArray out = Convert(Picture, p->ArtworkExportFileNameRecent, valid);
    if (!valid) {
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to save artwork (played track): file name or format is not valid"));
        return;
    }
    SaveArtwork(out, com_settings::GetArtworkRecentFileName(Id));
}

// Keeps the 20 files with the highest numbers. The file name is built for the number 9999, and
// that number is then turned into a wildcard to find its siblings.
void TExportData::CleanupArtworkRecent() {
    QString pattern = com_settings::GetArtworkRecentFileName(9999);
    const qsizetype at = pattern.indexOf(QLatin1String("9999"));
    // Without "%N" in the setting the name carries no track number, so there is no numbered series
    // to thin out and nothing may be deleted.
    if (at < 0 || !com_settings::PlayerIni() ||
        !com_settings::PlayerIni()->ArtworkExportFileNameRecent.contains(QLatin1String("%N")))
        return;
    pattern.replace(at, 4, QStringLiteral("*"));
    const QFileInfo pi(pattern);
    const QDir dir = pi.dir();
    // Only regular files of this folder that match; links are not followed.
    const QFileInfoList found =
        dir.entryInfoList({pi.fileName()}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    if (found.size() <= 20) return;
    static const QRegularExpression nonDigits(QStringLiteral("\\D"));
    std::vector<std::pair<qulonglong, QString>> numbered;
    for (const QFileInfo& f : found) {
        // Sorting by number rather than text puts 9 before 10. The last 19 digits fit an unsigned
        // 64-bit value, so the conversion can't overflow; equal numbers are ordered by path.
        const QString digits = f.fileName().remove(nonDigits);
        numbered.emplace_back(digits.isEmpty() ? 0 : digits.right(19).toULongLong(), f.absoluteFilePath());
    }
    std::sort(numbered.begin(), numbered.end());
    // With 23 files, i runs from 0 to 2 and the three lowest go. Adding 20 to i, instead of
    // subtracting it from the unsigned size, avoids a wrap below zero.
    for (size_t i = 0; i + 20 < numbered.size(); ++i) QFile::remove(numbered[i].second);
}

} // namespace cv_export
