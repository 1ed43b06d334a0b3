// POST uploads: the framed event-set message with its zip import, and the artwork form.
#include "cv_remote_post.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <algorithm>
#include <memory>
#include <thread>

#include "Tagger.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "cv_container.h"
#include "cv_remote_actions.h"
#include "cv_scheduler_views.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_picture.h"
#include "hv_utils_checked.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "m3u_playlist.h"

namespace cv_remote {

namespace {

TAnswer PostAnswer(int AStatus, const QString& AText = QString(), const QByteArray& AReason = QByteArray()) {
    TAnswer a;
    a.Post = true;
    a.Status = AStatus;
    a.Reason = AReason;
    if (!AText.isEmpty()) {
        a.Kind = TAnswer::akText;
        a.Body = AText.toUtf8();
        a.ContentType = "text/plain";
    }
    return a;
}

// The received archive, written in blocks of kUploadBlock beside its name and renamed into
// place by Close once it is whole on the disk.
class TUploadFile {
public:
    explicit TUploadFile(const QString& AName) : FFile(AName), FName(AName) {
        if (!QDir().mkpath(QFileInfo(AName).absolutePath()) || !FFile.Open())
            throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AName, FFile.ErrorString()).toStdString());
        FBlock.reserve(kUploadBlock);
    }
    void Write(const char* AData, size_t ASize) {
        while (ASize > 0) {
            const size_t n = std::min<size_t>(ASize, size_t(kUploadBlock - FBlock.size()));
            FBlock.append(AData, qsizetype(n));
            AData += n;
            ASize -= n;
            if (FBlock.size() == kUploadBlock) Flush();
        }
    }
    void Close() {
        Flush();
        if (const QString error = FFile.Commit(); !error.isEmpty())
            throw EInOutError(QStringLiteral("Write error on \"%1\". %2").arg(FName, error).toStdString());
    }

private:
    void Flush() {
        if (FBlock.isEmpty()) return;
        if (!FFile.Write(FBlock))
            throw EInOutError(QStringLiteral("Write error on \"%1\". %2").arg(FName, FFile.ErrorString()).toStdString());
        FBlock.resize(0);
    }
    hv_utils::TCheckedFileWriter FFile;
    QString FName;
    QByteArray FBlock;
};

// An event's file name: playlists and audio files of the set are rebased into the folder,
// containers get their files rebased, pseudo-items stay unless the remote rule refuses them.
QString RebaseEventFile(const QString& V, const QString& AFolder) {
    if (V.trimmed().isEmpty()) return V;
    if (hv_utils::IsContainerEntry(V)) {
        QStringList files = cv_container::DecodeContainer(V);
        for (QString& f : files)
            if (!cv_utils::IsNonFileItem(f)) f = AFolder + FileNamePart(f);
        const QString c = cv_container::EncodeContainer(files);
        return IsEntryAllowed(c) ? c : QStringLiteral("EPathInvalid!");
    }
    if (cv_utils::IsNonFileItem(V)) return IsEntryAllowed(V) ? V : QStringLiteral("EPathInvalid!");
    const QString v2 = AFolder + FileNamePart(V);
    if (!hv_utils::IsPlaylistFile(v2)) return v2;
    // A list the set does not hold is made empty; every list of the set is rebased already.
    if (!QFileInfo(v2).isFile()) RebasePlaylist(v2, AFolder);
    return ImportedListAllowed(v2, AFolder) ? v2 : QStringLiteral("EPathInvalid!");
}

// Every playlist of the set, named by an event or not, rebased into the folder: none keeps a
// line of its own (a command, a path elsewhere) for a later load to run.
void RebaseAllPlaylists(const QString& AFolder) {
    QStringList lists;
    for (QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (hv_utils::IsPlaylistFile(f)) lists << f;
    }
    for (const QString& f : std::as_const(lists)) RebasePlaylist(f, AFolder);
}

TAnswer ProcessSpotwellRemote(const QString& AZipFile, const QString& ADataFolder) {
    QString folder;
    bool clear = false;
    bool created = false;
    try {
        {
            const TEventSetArchive zip(AZipFile);
            clear = zip.HasClearMark();
            if (clear) hv_utils::DeleteDirectory(ADataFolder + QStringLiteral("Temp/AdsRemote/"));
            // What the earlier sets hold counts against the folders' cap.
            const qint64 held = FolderBytes(ADataFolder + QStringLiteral("Temp/AdsRemote/"));
            folder = NewImportFolder(ADataFolder + QStringLiteral("Temp/"));
            created = true;
            zip.ExtractTo(folder, std::max<qint64>(0, ImportFolderCap() - held));
        }
        QFile::remove(AZipFile);
        RebaseAllPlaylists(folder);
        RebaseEventsFile(folder + QStringLiteral("Events.sdl"), folder);
    } catch (const std::exception& e) {
        if (created) hv_utils::DeleteDirectory(folder);
        const char* kind = dynamic_cast<const EZipError*>(&e) ? "EZipError"
                           : dynamic_cast<const EInOutError*>(&e) ? "EInOutError"
                                                                   : "Exception";
        cv_utils::ReportPlaybackError(QStringLiteral("Remote ads import error: ") + QString::fromUtf8(e.what()));
        return PostAnswer(500, QString::fromLatin1(kind));
    }
    const QString events = folder + QStringLiteral("Events.sdl");
    RunStep([&] { cv_scheduler::UpdateSpotwellEvents(events, clear); });
    return PostAnswer(200);
}

TAnswer ProcessFramed(const std::function<bool(const std::function<bool(const char*, size_t)>&)>& ABody) {
    // An address waiting out its back-off: answered before anything is read.
    if (PasswordBlocked()) return PostAnswer(400, QStringLiteral("E: Incorrect password"));
    TFramedReader fr;
    std::unique_ptr<TUploadFile> file;
    std::unique_lock<std::mutex> importLock(ImportLock(), std::defer_lock);
    QString dataFolder, zipFile;
    bool any = false, wrongPassword = false, blocked = false, wrongType = false;
    std::exception_ptr failure;
    // An upload that does not arrive whole leaves no partial archive behind.
    struct TPartial {
        std::unique_ptr<TUploadFile>& File;
        QString& Name;
        ~TPartial() {
            if (!File) return;
            File.reset();
            QFile::remove(Name);
        }
    } partial{file, zipFile};
    const bool complete = ABody([&](const char* AData, size_t ASize) {
        try {
            if (ASize > 0) any = true;
            const size_t used = fr.Feed(AData, ASize);
            if (fr.State() == TFramedReader::fsError) return false;
            if (fr.State() != TFramedReader::fsPayload) return true;
            if (!file) {
                const TPassCheck pass = CheckPassword(fr.Password());
                if (pass != TPassCheck::Right) {
                    (pass == TPassCheck::Wrong ? wrongPassword : blocked) = true;
                    return false;
                }
                if (fr.Type() != 1) {
                    wrongType = true;
                    return false;
                }
                importLock.lock();
                RunStep([&] { dataFolder = com_settings::DataFolder(); });
                zipFile = dataFolder + QStringLiteral("Temp/AdsRemoteIn.zip");
                file = std::make_unique<TUploadFile>(zipFile);
            }
            file->Write(AData + used, ASize - used);
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    });
    if (wrongPassword) WrongPasswordDelay();
    if (wrongPassword || blocked) return PostAnswer(400, QStringLiteral("E: Incorrect password"));
    if (wrongType) return PostAnswer(400, QStringLiteral("E: Incorrect type"));
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            cv_utils::ReportPlaybackError(QStringLiteral("Remote ads import error: ") + QString::fromUtf8(e.what()));
            return PostAnswer(500, dynamic_cast<const EInOutError*>(&e) ? QStringLiteral("EInOutError")
                                                                         : QString::fromUtf8(e.what()));
        }
    }
    if (!any) return PostAnswer(400, QStringLiteral("E: Empty request"));
    fr.Finish();
    if (fr.State() == TFramedReader::fsError) return PostAnswer(500, fr.Error());
    if (!complete) return PostAnswer(500, QStringLiteral("Stream read error"));
    try {
        file->Close();
    } catch (const std::exception& e) {
        cv_utils::ReportPlaybackError(QStringLiteral("Remote ads import error: ") + QString::fromUtf8(e.what()));
        return PostAnswer(500, QStringLiteral("EInOutError"));
    }
    // Whole: the archive stays until it is unpacked (or, unreadable, until the next upload).
    file.reset();
    return ProcessSpotwellRemote(zipFile, dataFolder);
}

bool WriteArtworkFromForm(const QString& AFn, QByteArray&& AArtworkBase64) {
    if (!com_settings::IsPathAllowed(AFn, com_settings::kPathFromRemote)) return false;
    // Decoded where it lies: the picture is not held twice.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(std::move(AArtworkBase64));
    QByteArray picture = decoded.decoded;
    QBuffer buf(&picture);
    buf.open(QIODevice::ReadOnly);
    const int format = hv_picture::GetImageFormat(buf);
    if (format < 0 || format > 3) return false;
    TTagLibTagger tagger;
    tagger.SetPicture(&picture);
    return tagger.SaveArtwork(AFn);
}

// The form, held once as it arrives (at most its cap, which the server counts), its fields
// found as each completes: more than kMaxFormFields refuse it at once (413), and a wrong pass
// that arrives before the picture is answered without reading on.
TAnswer ProcessWebformPost(const std::function<bool(const std::function<bool(const char*, size_t)>&)>& ABody) {
    try {
        if (PasswordBlocked()) return PostAnswer(400, QStringLiteral("E: Incorrect password"));
        QByteArray body;
        qsizetype next = 0;     // where the next field starts
        qsizetype searched = 0; // the field's text up to here holds no "&"
        int fields = 0;
        struct TField {
            qsizetype Start = -1, End = -1;
            bool Found() const { return Start >= 0; }
        } pass, action, fn, artwork;
        bool passChecked = false, tooMany = false;
        TPassCheck passResult = TPassCheck::Right;
        const auto checkPass = [&] {
            passChecked = true;
            passResult = CheckPassword(pass.Found() ? QString::fromUtf8(ItemValueBytes(body, pass.Start, pass.End)) : QString());
            return passResult == TPassCheck::Right;
        };
        // Takes the fields completed so far; false to stop reading.
        const auto scan = [&](bool AFinal) {
            while (!body.isEmpty() && next <= body.size()) {
                // A field of megabytes arrives in many pieces: its text is searched once.
                qsizetype end;
                if (next < body.size() && body[next] != '"') {
                    end = body.indexOf('&', std::max(next, searched));
                    if (end < 0 && !AFinal) {
                        searched = body.size();
                        return true;
                    }
                    if (end < 0) end = body.size();
                } else {
                    end = ItemEnd(body, next, AFinal);
                }
                if (end < 0) return true;
                if (++fields > kMaxFormFields) {
                    tooMany = true;
                    return false;
                }
                CheckItemEscapes(body, next, end);
                const QString name = ItemName(body, next, end);
                for (auto [field, word] : {std::pair{&pass, "pass"}, std::pair{&action, "action"}, std::pair{&fn, "fn"},
                                           std::pair{&artwork, "artwork"}})
                    if (!field->Found() && name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) *field = {next, end};
                if (pass.Found() && !passChecked && !artwork.Found() && !checkPass()) return false;
                next = end + 1;
            }
            return true;
        };
        // The body grows by what arrives, never by the length the client announces: a client
        // that announces the largest form and sends nothing takes no memory for it. It grows
        // by doubling, but never past the announced length while the body fits in it, so a
        // whole form is held once, at its own size.
        const qint64 announced = std::min(CurrentRequest().ContentLength, kMaxFormBytes);
        const bool complete = ABody([&](const char* AData, size_t ASize) {
            const qint64 need = qint64(body.size()) + qint64(ASize);
            if (need > qint64(body.capacity())) {
                qint64 want = std::max(need, 2 * qint64(body.capacity()));
                if (need <= announced) want = std::min(want, announced);
                body.reserve(qsizetype(want));
            }
            body.append(AData, qsizetype(ASize));
            return scan(false);
        });
        if (tooMany) return PostAnswer(413);
        if (complete) scan(true);
        if (tooMany) return PostAnswer(413);
        if (passChecked || complete) {
            if (!passChecked) checkPass();
            if (passResult != TPassCheck::Right) {
                if (passResult == TPassCheck::Wrong) WrongPasswordDelay();
                return PostAnswer(400, QStringLiteral("E: Incorrect password"));
            }
        }
        if (!complete) return PostAnswer(500, QString(), "Stream read error");
        if (!action.Found() || QString::fromUtf8(ItemValueBytes(body, action.Start, action.End)) != QLatin1String("writeartwork"))
            return PostAnswer(400, QStringLiteral("E005: Unknown action"));
        const QString file = fn.Found() ? QString::fromUtf8(ItemValueBytes(body, fn.Start, fn.End)) : QString();
        QByteArray picture = artwork.Found() ? ItemValueBytes(body, artwork.Start, artwork.End) : QByteArray();
        body = QByteArray();
        return WriteArtworkFromForm(file, std::move(picture)) ? PostAnswer(200, QString(), "OK")
                                                              : PostAnswer(400, QString(), "Error saving artwork");
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        cv_utils::ReportPlaybackError(QStringLiteral("ProcessWebformPost error: ") + msg);
        return PostAnswer(500, QString(), ("An error occurred while processing request: " + msg).toUtf8());
    }
}

} // namespace

// ---- Entry and import ------------------------------------------------------------------

TAnswer ProcessPost(const QByteArray&, const QByteArray& AContentType,
                    const std::function<bool(const std::function<bool(const char*, size_t)>&)>& ABody) {
    if (IsFormContentType(AContentType)) return ProcessWebformPost(ABody);
    return ProcessFramed(ABody);
}

std::mutex& ImportLock() {
    static std::mutex m;
    return m;
}

void RebaseEventsFile(const QString& AEventsFile, const QString& AFolder) {
    TIniFile ini(AEventsFile);
    if (ini.ReadError()) throw EInOutError(ini.ErrorString().toStdString());
    for (const QString& section : ini.ReadSections()) {
        const QString v = ini.ReadString(section, QStringLiteral("FileName"), QString());
        ini.WriteString(section, QStringLiteral("FileName"), RebaseEventFile(v, AFolder));
        const QString fillers = ini.ReadString(section, QStringLiteral("FillersSource"), QString());
        if (!fillers.isEmpty() && !FillersSourceAllowed(fillers)) ini.WriteString(section, QStringLiteral("FillersSource"), QString());
    }
    if (!ini.UpdateFile()) throw EInOutError(ini.ErrorString().toStdString());
}

void RebasePlaylist(const QString& APlaylistFile, const QString& AFolder) {
    TPlaylistEntryArr entries;
    if (QFileInfo(APlaylistFile).isFile()) m3u_playlist::LoadPlaylist(APlaylistFile, entries);
    QString text = QStringLiteral("#EXTM3U\r\n");
    for (const TPlaylistEntry& e : entries) {
        if (hv_utils::IsContainerEntry(e.Filename)) {
            QStringList files = cv_container::DecodeContainer(e.Filename);
            for (QString& f : files) f = AFolder + FileNamePart(f);
            text += cv_container::EncodeContainer(files);
        } else {
            text += AFolder + FileNamePart(e.Filename);
        }
        text += QStringLiteral("\r\n");
    }
    const bool utf8 = APlaylistFile.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
    const QByteArray bytes = utf8 ? QByteArray("\xEF\xBB\xBF") + text.toUtf8() : hv_inifile::UnicodeToAnsi(text);
    if (const QString error = hv_utils::WriteFileAtomic(APlaylistFile, bytes); !error.isEmpty())
        throw EInOutError(QStringLiteral("Cannot write \"%1\". %2").arg(APlaylistFile, error).toStdString());
}

} // namespace cv_remote
