#include "cv_settingsbackup.h"

#include "com_settings_datafolder.h"
#include "cv_stats.h"
#include "cv_utils_state.h"
#include "frm_backupprogress.h"
#include "hv_utils_persist.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace cv_settingsbackup {

namespace {

const QString kCaption = QStringLiteral("Settings backup/restore");
const QString kRestartText = QStringLiteral("Settings backup restored successfully! Click OK to restart Corvanta.");

std::mutex gLock;
TRestoreLimits gLimits;
std::function<QString()> gGuardPath;
std::function<void()> gTerminateHelper;
std::function<void(int)> gExit;

// An error with the name of its kind, as the collected texts show it.
struct EBackupError : std::runtime_error {
    EBackupError(const QString& text, const char* kind) : std::runtime_error(text.toStdString()), Kind(kind) {}
    const char* Kind;
};

QString ErrorText(const EBackupError& e) {
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(e.what()), QString::fromLatin1(e.Kind));
}

QString DataFolder() {
    QString d = com_settings::UserDir();
    if (!d.endsWith(u'/')) d += u'/';
    return d;
}

void StopStats() {
    if (Tdm_stats* s = cv_stats::dm_stats()) s->Stop();
}
void StartStats() {
    if (Tdm_stats* s = cv_stats::dm_stats()) s->Start();
}

void ProcessMessages() { QCoreApplication::processEvents(); }

QString ZipErrorText(zip_t* z) { return QString::fromUtf8(zip_strerror(z)); }

} // namespace

void SetRestoreLimits(const TRestoreLimits& Limits) {
    std::lock_guard lock(gLock);
    gLimits = Limits;
}
void SetGuardProgramPathFunc(std::function<QString()> Func) { gGuardPath = std::move(Func); }
void SetTerminateHelperFunc(std::function<void()> Func) { gTerminateHelper = std::move(Func); }
void SetExitFunc(std::function<void(int)> Func) { gExit = std::move(Func); }

bool IncludeInBackup(const QString& FolderPath, const QString& FileName) {
    QString folder = QDir::fromNativeSeparators(FolderPath).toLower();
    const QString data = DataFolder().toLower();
    if (!folder.endsWith(u'/')) folder += u'/';
    if (folder.startsWith(data)) folder = folder.mid(data.size());
    if (folder.isEmpty()) {
        if (FileName == QLatin1StringView("~tmp") || FileName == QLatin1StringView("~tmp_ad") ||
            FileName.endsWith(QLatin1StringView(".bak")))
            return false;
    }
    if (FileName.startsWith(QLatin1StringView("bugreport_"))) return false;
    for (const char* p : {"temp", "log", "edgedata"})
        if (folder.startsWith(QLatin1StringView(p))) return false;
    for (const char* n : {"tracks.db", "tracks.db-shm", "tracks.db-wal"})
        if (FileName == QLatin1StringView(n)) return false;
    return true;
}

void ReportBackupError(const QString& Text, bool Silent, bool Warning) {
    const QString s = QStringLiteral("Backup error: ") + Text;
    if (Silent) cv_utils::ReportPlaybackError(s);
    else ui::service().messageBox(s, QStringLiteral("Backup"), ui::MB_OK | (Warning ? ui::MB_ICONWARNING : 0));
}

namespace {

// The zip is written in a hidden work folder of its own beside the target (mode 0700: libzip
// gives the finished zip the usual mode before we narrow it) and renamed over the target only
// once it is whole and on the disk: a backup that fails or is killed leaves the older backup as
// it was. libzip itself writes "<zip>.XXXXXX" there and renames it when it closes.
QString WorkFolder(const QString& FileName) {
    const QFileInfo fi(FileName);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".backup-part");
}

// Removes the work folder with what an earlier backup to the same target left in it when it
// was killed. False with the reason when it stays.
bool RemoveWorkFolder(const QString& Folder, QString* Why = nullptr) {
    const QFileInfo fi(Folder);
    if (fi.isSymLink() || (fi.exists() && !fi.isDir())) QFile::remove(Folder); // not ours to follow
    else if (fi.exists()) QDir(Folder).removeRecursively();
    if (!QFileInfo(Folder).exists() && !QFileInfo(Folder).isSymLink()) return true;
    if (Why) *Why = QStringLiteral("Cannot remove \"%1\"").arg(Folder);
    return false;
}

// A target the backup may take the place of: not a folder, in a folder that takes new files.
bool CanReplace(const QString& FileName) {
    const QFileInfo fi(FileName);
    if (!fi.exists() && !fi.isSymLink()) return true;
    if (fi.isDir()) return false;
    return ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK | X_OK) == 0;
}

// Flushes the finished work file to the disk, gives it the zip's mode and renames it over the
// target. Empty on success, else the system's text.
QString CommitWork(const QString& Work, const QString& FileName) {
    const QByteArray work = QFile::encodeName(Work);
    const int fd = ::open(work.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    int err = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (!err && ::rename(work.constData(), QFile::encodeName(FileName).constData()) != 0) err = errno;
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
}

} // namespace

void SettingsBackupCreate(const QString& FileName, bool Silent) {
    if (!CanReplace(FileName)) {
        ReportBackupError(QStringLiteral("unable to delete file"), Silent, false);
        return;
    }
    const QString workFolder = WorkFolder(FileName);
    const QString work = workFolder + QStringLiteral("/backup.zip");
    {
        QString why;
        if (RemoveWorkFolder(workFolder, &why) && ::mkdir(QFile::encodeName(workFolder).constData(), 0700) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty()) {
            ReportBackupError(QStringLiteral("Unable to save backup. Error: %1").arg(why), Silent, false);
            return;
        }
    }
    platform::MessageWindow::Handle win;
    if (!Silent) win = frm_backupprogress::ShowProgressWindow(true);
    const QString data = DataFolder();
    QString errors;
    bool step3Error = false;
    zip_t* z = nullptr;
    try {
        int err = 0;
        z = zip_open(QFile::encodeName(work).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const QString text = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            throw EBackupError(text, "EZipError");
        }
        StopStats();
        struct Restart {
            ~Restart() { StartStats(); }
        } restart;
        QStringList files;
        QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            if (fi.isSymLink()) continue; // links are not settings
            if (QFileInfo(fi.absoluteFilePath()) == QFileInfo(FileName)) continue; // the backup itself
            if (fi.absoluteFilePath().startsWith(workFolder + u'/')) continue;     // and its work files
            if (IncludeInBackup(fi.absolutePath() + u'/', fi.fileName())) files << fi.absoluteFilePath();
        }
        files.sort();
        for (int i = 0; i < files.size(); ++i) {
            const QString& f = files[i];
            const QString name = f.mid(data.size());
            try {
                QFile probe(f);
                if (!probe.open(QIODevice::ReadOnly)) throw EBackupError(QStringLiteral("Cannot open file \"%1\". %2").arg(f, probe.errorString()), "EFOpenError");
                probe.close();
                zip_source_t* src = zip_source_file(z, QFile::encodeName(f).constData(), 0, -1);
                if (!src) throw EBackupError(ZipErrorText(z), "EZipError");
                const zip_int64_t idx = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
                if (idx < 0) {
                    zip_source_free(src);
                    throw EBackupError(ZipErrorText(z), "EZipError");
                }
                zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
            } catch (const EBackupError& e) {
                errors += ErrorText(e) + QStringLiteral("\r\n\r\n");
            }
            if (!Silent) {
                win.post(platform::msg::WM_APP, 2, i * 100 / files.size());
                ProcessMessages();
            }
        }
        if (zip_close(z) < 0) {
            const QString text = ZipErrorText(z);
            zip_discard(z);
            z = nullptr;
            throw EBackupError(text, "EZipError");
        }
        z = nullptr;
        const QString error = CommitWork(work, FileName);
        if (!error.isEmpty()) throw EBackupError(QStringLiteral("Write error: %1").arg(error), "EZipError");
    } catch (const EBackupError& e) {
        if (z) zip_discard(z);
        step3Error = true;
        ReportBackupError(QStringLiteral("Unable to save backup. Error: %1").arg(ErrorText(e)), Silent, false);
    }
    RemoveWorkFolder(workFolder);
    if (!Silent) win.post(platform::msg::WM_APP, 1);
    if (!errors.isEmpty())
        ReportBackupError(QStringLiteral("Some files can not be included in a backup. \r\n\r\n") + errors, Silent, true);
    else if (!Silent && !step3Error)
        ui::service().messageBox(QStringLiteral("Backup successfully created!"), kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
    if (!Silent) {
        win.post(platform::msg::WM_APP, 0);
        ProcessMessages();
    }
}

bool IsUnsafeEntryName(const QString& Name) {
    const QString n = QString(Name).replace(u'\\', u'/');
    if (n.startsWith(u'/')) return true;
    if (n.size() >= 2 && n[1] == u':') return true;
    for (const QString& part : n.split(u'/'))
        if (part == QLatin1StringView("..")) return true;
    return false;
}

void RestoreFromZip(const QString& FileName) {
    const platform::MessageWindow::Handle win = frm_backupprogress::ShowProgressWindow(true);
    const QString data = DataFolder();
    TRestoreLimits limits;
    {
        std::lock_guard lock(gLock);
        limits = gLimits;
    }
    QString errors;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(FileName).constData(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        errors += QStringLiteral("%1 (EZipError)\r\n\r\n").arg(QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
    }
    StopStats();
    if (z) {
        const zip_int64_t n = zip_get_num_entries(z, 0);
        // The caps hold for the whole archive: an oversized one restores nothing.
        qint64 total = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += qint64(st.size);
        }
        if (n > limits.MaxEntries || total > limits.MaxTotalBytes) {
            errors += QStringLiteral("The backup is too large: %1 entries, %2 bytes (EZipError)\r\n\r\n").arg(n).arg(total);
        } else {
            for (zip_int64_t i = 0; i < n; ++i) {
                const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
                const QString name = QString::fromUtf8(raw ? raw : "");
                try {
                    if (!raw) throw EBackupError(ZipErrorText(z), "EZipError");
                    if (IsUnsafeEntryName(name))
                        throw EBackupError(QStringLiteral("Refused entry \"%1\": outside the data folder").arg(name), "EZipError");
                    zip_uint8_t opsys = 0;
                    zip_uint32_t attr = 0;
                    if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0 &&
                        opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK)
                        throw EBackupError(QStringLiteral("Refused entry \"%1\": a link").arg(name), "EZipError");
                    const QString rel = QString(name).replace(u'\\', u'/');
                    const QString target = data + rel;
                    if (rel.endsWith(u'/')) {
                        if (!QDir().mkpath(target)) throw EBackupError(QStringLiteral("Cannot create folder \"%1\"").arg(target), "EInOutError");
                    } else {
                        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                            throw EBackupError(QStringLiteral("Cannot create folder \"%1\"").arg(QFileInfo(target).absolutePath()), "EInOutError");
                        zip_file_t* zf = zip_fopen_index(z, zip_uint64_t(i), 0);
                        if (!zf) throw EBackupError(ZipErrorText(z), "EZipError");
                        // Written beside the target, flushed, synced and checked, then renamed over
                        // it: a full disk keeps the old file, and a link at the target is
                        // replaced, never written through.
                        hv_utils::TCheckedFileWriter out(target);
                        bool ok = out.Open();
                        char buf[65536];
                        zip_int64_t got = 0; // stays 0 when the target could not be opened
                        while (ok && (got = zip_fread(zf, buf, sizeof buf)) > 0) ok = out.Write(buf, got);
                        const bool readFailed = got < 0;
                        zip_fclose(zf);
                        if (readFailed) {
                            out.Cancel();
                            throw EBackupError(QStringLiteral("Cannot read \"%1\" from the backup").arg(name), "EZipError");
                        }
                        const QString error = ok ? out.Commit() : out.ErrorString();
                        if (!error.isEmpty())
                            throw EBackupError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, error), "EFCreateError");
                    }
                } catch (const EBackupError& e) {
                    errors += ErrorText(e) + QStringLiteral("\r\n\r\n");
                }
                win.post(platform::msg::WM_APP, 2, qintptr(i * 100 / n));
                ProcessMessages();
            }
        }
        zip_discard(z);
    }
    StartStats();
    win.post(platform::msg::WM_APP, 1);
    if (!errors.isEmpty())
        ui::service().messageBox(QStringLiteral("Some files can not be restored: ") + errors +
                                     QStringLiteral("\r\n\r\nClick OK to restart Corvanta."),
                                 QStringLiteral("Backup"), ui::MB_OK | ui::MB_ICONERROR);
    else
        ui::service().messageBox(kRestartText, kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
    RestartProgram();
}

namespace {

QString Find7z() {
    const QString local = com_settings::ProgramDir() + QStringLiteral("7z");
    if (QFileInfo(local).isExecutable()) return local;
    return QStandardPaths::findExecutable(QStringLiteral("7z"));
}

// Runs 7z and waits, keeping the user interface alive; the exit code, or throws with the
// system's text when the program cannot be started or ends abnormally.
int Run7z(const QString& exe, const QStringList& args, QByteArray* output) {
    if (exe.isEmpty()) throw std::runtime_error("7z: No such file or directory");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    if (!p.waitForStarted()) throw std::runtime_error(p.errorString().toStdString());
    while (!p.waitForFinished(200)) {
        if (p.state() == QProcess::NotRunning) break;
        ProcessMessages();
    }
    if (output) *output = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit) throw std::runtime_error(p.errorString().toStdString());
    return p.exitCode();
}

} // namespace

void RestoreFrom7z(const QString& FileName) {
    const platform::MessageWindow::Handle win = frm_backupprogress::ShowProgressWindow(false);
    StopStats();
    const QString data = DataFolder();
    int code = 0;
    QString failure;
    try {
        const QString exe = Find7z();
        // Listed first: an entry that would land outside the data folder, or a link, refuses
        // the whole archive.
        QByteArray listing;
        code = Run7z(exe, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), FileName}, &listing);
        // An archive 7z cannot list gives its exit code, as the extraction would.
        if (code == 0) for (const QByteArray& rawLine : listing.split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            if (line.startsWith(QLatin1StringView("Path = ")) && IsUnsafeEntryName(line.mid(7)))
                throw std::runtime_error(QStringLiteral("unsafe entry \"%1\"").arg(line.mid(7)).toStdString());
            if (line.startsWith(QLatin1StringView("Attributes = ")) &&
                line.contains(QRegularExpression(QStringLiteral(" l[rwx-]{9}"))))
                throw std::runtime_error(QStringLiteral("the archive holds a link").toStdString());
            if (line.startsWith(QLatin1StringView("Symbolic Link = ")) && line.size() > 16)
                throw std::runtime_error(QStringLiteral("the archive holds a link").toStdString());
        }
        QString out = data;
        if (out.endsWith(u'/')) out.chop(1);
        if (code == 0) code = Run7z(exe, {QStringLiteral("x"), FileName, QStringLiteral("-o") + out, QStringLiteral("-y"),
                           QStringLiteral("-r"), QStringLiteral("-aoa"), QStringLiteral("-x!~tmp")},
                     nullptr);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    StartStats();
    win.post(platform::msg::WM_APP, 0);
    ProcessMessages();
    if (!failure.isEmpty()) {
        ui::service().messageBox(QStringLiteral("Unable to restore from backup. Error: %1").arg(failure), kCaption,
                                 ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (code != 0)
        ui::service().messageBox(QStringLiteral("Unable to restore from backup. Error code: %1. Click OK to restart Corvanta.").arg(code),
                                 kCaption, ui::MB_OK | ui::MB_ICONERROR);
    else
        ui::service().messageBox(kRestartText, kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
    RestartProgram();
}

void SettingsBackupRestore(const QString& FileName) {
    if (QFileInfo(FileName).suffix().toLower() == QLatin1StringView("7z")) RestoreFrom7z(FileName);
    else RestoreFromZip(FileName);
}

ui::ProcessRequest GuardRestartRequest() {
    ui::ProcessRequest req;
    req.program = gGuardPath ? gGuardPath() : com_settings::ProgramDir() + QStringLiteral("corvanta-guard");
    req.arguments = {QStringLiteral("--restart"), QString::number(QCoreApplication::applicationPid()),
                     QCoreApplication::applicationFilePath()};
    return req;
}

void RestartProgram() {
    if (gTerminateHelper) gTerminateHelper();
    const QString error = ui::service().startProcess(GuardRestartRequest(), nullptr);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    if (gExit) gExit(0);
    else std::_Exit(0);
}

} // namespace cv_settingsbackup
