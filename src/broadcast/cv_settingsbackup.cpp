#include "cv_settingsbackup.h"

#include "com_settings_datafolder.h"
#include "cv_stats.h"
#include "cv_utils_state.h"
#include "db_backend.h"
#include "frm_backupprogress.h"
#include "hv_thread.h"
#include "hv_utils_checked.h"
#include "hv_utils_persist.h"
#include "mediafile.h"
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
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// ---- The backup worker ----------------------------------------------------------------
//
// Backups (and what they leave to clear) run one at a time on a thread of their own, in the
// order they were asked for: the main thread only queues them and later shows their results,
// so the air, the scheduler and the remote control go on while a large data folder is packed.

constexpr int kWorkerNice = 10;

std::atomic<bool> gCancel{false};  // the running job stops at its next read
std::atomic<bool> gClosing{false}; // the program is closing: results are no longer shown
std::atomic<int> gPending{0};      // jobs queued or running, or whose result is on its way

struct TJobQueue {
    std::mutex M;
    std::condition_variable CV;
    // A job runs on the worker and returns what is then done on the main thread.
    std::deque<std::function<std::function<void()>()>> Jobs;
    bool Started = false;
    bool Running = false;
};

TJobQueue& Queue() {
    static auto* q = new TJobQueue; // never freed: the worker waits on it at the process's end
    return *q;
}

// Runs Result on the main thread from its event loop (never inside a wait that serves other
// calls), unless the program is closing; the job counts as pending until then.
void Deliver(std::function<void()> Result) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        --gPending;
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [Result = std::move(Result)] {
            struct Done {
                ~Done() { --gPending; }
            } done;
            if (!gClosing && Result) Result();
        },
        Qt::QueuedConnection);
}

void WorkerLoop() {
    TThreadEx::NameThreadForDebugging("settings backup");
    // Background work: below the program's own threads (the air's among them), which may run
    // above the usual level.
    errno = 0;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice < kWorkerNice) (void)::setpriority(PRIO_PROCESS, tid, kWorkerNice);
    TJobQueue& q = Queue();
    std::unique_lock lock(q.M);
    for (;;) {
        q.CV.wait(lock, [&] { return !q.Jobs.empty(); });
        auto job = std::move(q.Jobs.front());
        q.Jobs.pop_front();
        q.Running = true;
        lock.unlock();
        std::function<void()> result;
        try {
            result = job();
        } catch (const std::exception& e) {
            qWarning("Settings backup job failed: %s", e.what());
        } catch (...) {
            qWarning("Settings backup job failed");
        }
        Deliver(std::move(result));
        lock.lock();
        q.Running = false;
        q.CV.notify_all();
    }
}

// Queues a job for the worker, which starts with the first job. Throws std::system_error when
// the thread cannot be started.
void Enqueue(std::function<std::function<void()>()> Job) {
    TJobQueue& q = Queue();
    std::lock_guard lock(q.M);
    if (!q.Started) {
        std::thread(WorkerLoop).detach();
        q.Started = true;
    }
    ++gPending;
    q.Jobs.push_back(std::move(Job));
    q.CV.notify_all();
}

// Runs Fn on the main thread from its event loop and waits for it; false (Fn not run) when
// the program closes meanwhile.
bool OnMainThread(std::function<void()> Fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        app,
        [Fn = std::move(Fn), done] {
            if (!gClosing) Fn();
            *done = true;
        },
        Qt::QueuedConnection);
    while (!*done) {
        if (gCancel) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !gClosing;
}

// ---- Work folders ---------------------------------------------------------------------
//
// The zip is written in a hidden work folder of its own beside the target (mode 0700: libzip
// gives the finished zip the usual mode before we narrow it) and renamed over the target only
// once it is whole and on the disk: a backup that fails or is killed leaves the older backup as
// it was. libzip itself writes "backup.zip.XXXXXX" there and renames it when it closes. Every
// work folder in use is listed in the data folder's Temp/ first, so that what a killed backup
// left is cleared at the next start or the next backup, whatever its target.

const QString kWorkSuffix = QStringLiteral(".backup-part");
const QString kWorkZip = QStringLiteral("backup.zip");

QString WorkFolder(const QString& FileName) {
    const QFileInfo fi(FileName);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + kWorkSuffix;
}

// A folder WorkFolder could have named: absolute and clean, ".<name>.backup-part".
bool IsWorkFolderName(const QString& Folder) {
    const QString name = QFileInfo(Folder).fileName();
    return QDir::isAbsolutePath(Folder) && QDir::cleanPath(Folder) == Folder && name.startsWith(u'.') &&
           name.endsWith(kWorkSuffix) && name.size() > kWorkSuffix.size() + 1;
}

QString WorkRecordFile() { return DataFolder() + QStringLiteral("Temp/backup-work.txt"); }

// The record holds a few lines; more than this is no record of ours.
constexpr qint64 kWorkRecordCap = 65536;

QStringList ReadWorkRecord() {
    QStringList folders;
    QFile f(WorkRecordFile());
    if (!f.open(QIODevice::ReadOnly)) return folders;
    for (const QByteArray& line : f.read(kWorkRecordCap).split('\n'))
        if (!line.trimmed().isEmpty()) folders << QString::fromUtf8(line.trimmed());
    return folders;
}

void WriteWorkRecord(const QStringList& Folders) {
    if (Folders.isEmpty()) {
        QFile::remove(WorkRecordFile());
        return;
    }
    QDir().mkpath(DataFolder() + QStringLiteral("Temp"));
    const QString error = hv_utils::WriteFileAtomic(WorkRecordFile(), Folders.join(u'\n').toUtf8() + '\n');
    if (!error.isEmpty()) qWarning("Settings backup: cannot write %s: %s", qUtf8Printable(WorkRecordFile()), qUtf8Printable(error));
}

// Removes a work folder with what a backup left in it (only the zip and libzip's temporary
// files, or the database copy and its journal: nothing else is ours). False with the reason
// when it stays.
bool RemoveWorkFolder(const QString& Folder, QString* Why = nullptr) {
    const QByteArray path = QFile::encodeName(Folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT) return true;
        if (Why) *Why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        QFile::remove(Folder); // not ours to follow
    } else {
        static const QRegularExpression ours(QStringLiteral("^backup\\.(zip(\\.[A-Za-z0-9]{6})?|db(-journal|-wal|-shm)?)$"));
        const QDir dir(Folder);
        for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (ours.match(fi.fileName()).hasMatch() && !fi.isDir()) QFile::remove(fi.absoluteFilePath());
        ::rmdir(path.constData());
    }
    if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) return true;
    if (Why) *Why = QStringLiteral("Cannot remove \"%1\"").arg(Folder);
    return false;
}

// Clears the work folders listed by backups that never ended; those that cannot be removed
// (a share that is away) stay listed for the next time. Worker only.
void ClearListedWorkFolders() {
    const QStringList listed = ReadWorkRecord();
    if (listed.isEmpty()) return;
    QStringList left;
    for (const QString& folder : listed)
        if (IsWorkFolderName(folder) && !RemoveWorkFolder(folder) && !left.contains(folder)) left << folder;
    if (left != listed) WriteWorkRecord(left);
}

void ListWorkFolder(const QString& Folder, bool InUse) {
    QStringList listed = ReadWorkRecord();
    const QStringList before = listed;
    listed.removeAll(Folder);
    if (InUse) listed << Folder;
    if (listed != before) WriteWorkRecord(listed);
}

// A target the backup may take the place of: not a folder, in a folder that takes new files.
bool CanReplace(const QString& FileName) {
    const QFileInfo fi(FileName);
    if (!fi.exists() && !fi.isSymLink()) return true;
    if (fi.isDir()) return false;
    return ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK | X_OK) == 0;
}

// Flushes the finished work file to the disk, gives it the zip's mode (Secret: only its owner
// reads it) and renames it over the target. Empty on success, else the system's text.
QString CommitWork(const QString& Work, const QString& FileName, bool Secret = true) {
    const QByteArray work = QFile::encodeName(Work);
    const int fd = ::open(work.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    int err = (!Secret || ::fchmod(fd, 0600) == 0) && ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (!err && ::rename(work.constData(), QFile::encodeName(FileName).constData()) != 0) err = errno;
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
}

// ---- Packing ----------------------------------------------------------------------------

// One file of the data folder as a zip source: opened when libzip first asks for it (libzip
// takes the entries one after the other, so one file is open at a time), read up to the size
// it had then (a file that grows meanwhile, as the stream archive's recording does, is taken as
// it was), counted into the backup's progress, and stopped by a cancel.
struct TPack;

struct TFileSource {
    TPack* Pack = nullptr;
    QString Path;
    std::string NativePath;
    int Fd = -1;
    bool Taken = false; // opened and measured
    qint64 Size = 0;
    qint64 Read = 0;
    time_t MTime = 0;
    mode_t Mode = S_IFREG | 0644;
    zip_error_t Error;
    enum { Ok, Vanished, Changed, Unreadable } Fault = Ok;
    QString Why;

    TFileSource() { zip_error_init(&Error); }
    ~TFileSource() {
        if (Fd >= 0) ::close(Fd);
        zip_error_fini(&Error);
    }
    zip_int64_t Fail(int ZipError, int SysError, decltype(Ok) Kind, const QString& Text) {
        zip_error_set(&Error, ZipError, SysError);
        if (Fault == Ok) {
            Fault = Kind;
            Why = Text;
        }
        return -1;
    }
    bool Take();
    static zip_int64_t Callback(void* State, void* Data, zip_uint64_t Len, zip_source_cmd_t Cmd);
};

// The state of one backup's packing: the progress it posts and the files' faults.
struct TPack {
    platform::MessageWindow::Handle Win;
    bool Silent = true;
    qint64 Total = 0; // bytes of every file as listed
    qint64 Done = 0;
    int LastPercent = -1;
    void Count(qint64 Bytes) {
        Done += Bytes;
        const int percent = Total > 0 ? int(std::min<qint64>(99, Done * 100 / Total)) : 0;
        if (percent != LastPercent) {
            LastPercent = percent;
            if (!Silent) Win.post(platform::msg::WM_APP, 2, percent);
        }
    }
};

bool TFileSource::Take() {
    if (Taken) return Fd >= 0;
    Taken = true;
    std::string reason;
    Fd = platform::openRegularFile(NativePath, &reason);
    if (Fd < 0) {
        const int err = errno;
        Fail(ZIP_ER_OPEN, err, err == ENOENT ? Vanished : Unreadable,
             QStringLiteral("Cannot open file \"%1\". %2").arg(Path, QString::fromLocal8Bit(reason.c_str())));
        return false;
    }
    struct stat st {};
    if (::fstat(Fd, &st) == 0) {
        Size = qint64(st.st_size);
        MTime = st.st_mtime;
        Mode = st.st_mode;
    }
    return true;
}

zip_int64_t TFileSource::Callback(void* State, void* Data, zip_uint64_t Len, zip_source_cmd_t Cmd) {
    auto* s = static_cast<TFileSource*>(State);
    switch (Cmd) {
    case ZIP_SOURCE_OPEN:
        if (!s->Take()) return -1;
        if (::lseek(s->Fd, 0, SEEK_SET) < 0) return s->Fail(ZIP_ER_SEEK, errno, Unreadable, QString());
        s->Read = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (gCancel) return s->Fail(ZIP_ER_CANCELLED, 0, Ok, QString());
        const qint64 want = std::min<qint64>(qint64(Len), s->Size - s->Read);
        if (want <= 0) return 0;
        ssize_t got;
        do {
            got = ::read(s->Fd, Data, size_t(want));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return s->Fail(ZIP_ER_READ, errno, Unreadable,
                           QStringLiteral("Cannot read file \"%1\". %2").arg(s->Path, QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0) // cut short since it was measured: read again from its new start
            return s->Fail(ZIP_ER_READ, EIO, Changed, QString());
        s->Read += got;
        s->Pack->Count(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (Len < sizeof(zip_stat_t)) return s->Fail(ZIP_ER_INVAL, 0, Ok, QString());
        if (!s->Take()) return -1;
        auto* st = static_cast<zip_stat_t*>(Data);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->Size);
        st->mtime = s->MTime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        // As libzip's own file sources give them: the Unix mode, read-only in the DOS bit.
        if (Len < sizeof(zip_file_attributes_t)) return s->Fail(ZIP_ER_INVAL, 0, Ok, QString());
        if (!s->Take()) return -1;
        auto* a = static_cast<zip_file_attributes_t*>(Data);
        a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        a->host_system = ZIP_OPSYS_UNIX;
        a->external_file_attributes = (zip_uint32_t(s->Mode) << 16) | ((s->Mode & S_IWUSR) ? 0 : 1);
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Len);
    case ZIP_SOURCE_FREE:
        if (s->Fd >= 0) ::close(s->Fd);
        s->Fd = -1;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        return s->Fail(ZIP_ER_OPNOTSUPP, 0, Ok, QString());
    }
}

struct TListedFile {
    QString Path;
    QString Name; // relative to the data folder
    qint64 Size = 0;
};

// Every file of the data folder that the backup takes, in name order (not the backup itself
// nor its work files, no links, nothing but regular files).
QList<TListedFile> ListDataFolder(const QString& Data, const QString& FileName, const QString& WorkFolder) {
    QList<TListedFile> files;
    const QFileInfo target(FileName);
    QDirIterator it(Data, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        if (fi.isSymLink() || !fi.isFile()) continue;                          // links, FIFOs, devices are not settings
        if (fi == target) continue;                                           // the backup itself
        if (fi.absoluteFilePath().startsWith(WorkFolder + u'/')) continue;     // and its work files
        if (IncludeInBackup(fi.absolutePath() + u'/', fi.fileName()))
            files.append({fi.absoluteFilePath(), fi.absoluteFilePath().mid(Data.size()), fi.size()});
    }
    std::sort(files.begin(), files.end(), [](const TListedFile& a, const TListedFile& b) { return a.Path < b.Path; });
    return files;
}

// Writes the zip of Files to Work. Empty on success; else the error, with Retry set when a file
// went away or was cut short while it was packed (Drop then names the files to leave out).
QString PackFiles(const QString& Work, const QList<TListedFile>& Files, TPack& Pack, bool& Retry, QStringList& Drop,
                  QString& DropErrors) {
    Retry = false;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Work).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString text = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return ErrorText(EBackupError(text, "EZipError"));
    }
    std::vector<std::unique_ptr<TFileSource>> sources;
    sources.reserve(size_t(Files.size()));
    Pack.Total = 0;
    Pack.Done = 0;
    for (const TListedFile& f : Files) {
        auto s = std::make_unique<TFileSource>();
        s->Pack = &Pack;
        s->Path = f.Path;
        s->NativePath = QFile::encodeName(f.Path).toStdString();
        zip_error_t ze;
        zip_error_init(&ze);
        zip_source_t* src = zip_source_function_create(&TFileSource::Callback, s.get(), &ze);
        zip_error_fini(&ze);
        zip_int64_t idx = -1;
        if (src) idx = zip_file_add(z, f.Name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            if (src) zip_source_free(src);
            const QString text = ZipErrorText(z);
            zip_discard(z);
            return ErrorText(EBackupError(text, "EZipError"));
        }
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
        Pack.Total += f.Size;
        sources.push_back(std::move(s));
    }
    if (zip_close(z) == 0) return QString();
    const QString text = ZipErrorText(z);
    zip_discard(z);
    for (const auto& s : sources) {
        switch (s->Fault) {
        case TFileSource::Vanished:
            Retry = true;
            Drop << s->Path;
            break;
        case TFileSource::Unreadable:
            Retry = true;
            Drop << s->Path;
            DropErrors += ErrorText(EBackupError(s->Why, "EFOpenError")) + QStringLiteral("\r\n\r\n");
            break;
        case TFileSource::Changed:
            Retry = true;
            break;
        case TFileSource::Ok:
            break;
        }
    }
    if (gCancel) Retry = false;
    return ErrorText(EBackupError(text, "EZipError"));
}

// The whole backup, on the worker; returns what the main thread then shows.
std::function<void()> RunBackup(const QString& FileName, bool Silent, platform::MessageWindow::Handle Win) {
    const auto finish = [Silent, Win](const QString& Failure, const QString& Errors) -> std::function<void()> {
        return [Silent, Win, Failure, Errors] {
            if (!Failure.isEmpty()) ReportBackupError(Failure, Silent, false);
            if (!Silent) Win.post(platform::msg::WM_APP, 1);
            if (!Errors.isEmpty())
                ReportBackupError(QStringLiteral("Some files can not be included in a backup. \r\n\r\n") + Errors, Silent, true);
            else if (!Silent && Failure.isEmpty())
                ui::service().messageBox(QStringLiteral("Backup successfully created!"), kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
            if (!Silent) Win.post(platform::msg::WM_APP, 0);
        };
    };
    ClearListedWorkFolders();
    if (!CanReplace(FileName)) {
        return [Silent, Win] {
            if (!Silent) {
                Win.post(platform::msg::WM_APP, 1);
                Win.post(platform::msg::WM_APP, 0);
            }
            ReportBackupError(QStringLiteral("unable to delete file"), Silent, false);
        };
    }
    const QString workFolder = WorkFolder(FileName);
    const QString work = workFolder + u'/' + kWorkZip;
    {
        QString why;
        if (RemoveWorkFolder(workFolder, &why)) {
            ListWorkFolder(workFolder, true);
            if (::mkdir(QFile::encodeName(workFolder).constData(), 0700) != 0) why = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!why.isEmpty()) {
            ListWorkFolder(workFolder, false);
            return finish(QStringLiteral("Unable to save backup. Error: %1").arg(why), QString());
        }
    }
    const QString data = DataFolder();
    QString errors, failure;
    // The statistics database is closed while its file is read, and opened again after.
    if (OnMainThread(StopStats)) {
        QList<TListedFile> files = ListDataFolder(data, FileName, workFolder);
        // Files that cannot be opened at all are named and left out; the others are packed.
        for (qsizetype i = 0; i < files.size();) {
            std::string reason;
            const int fd = platform::openRegularFile(QFile::encodeName(files[i].Path).toStdString(), &reason);
            if (fd >= 0) {
                ::close(fd);
                ++i;
                continue;
            }
            errors += ErrorText(EBackupError(QStringLiteral("Cannot open file \"%1\". %2").arg(files[i].Path, QString::fromLocal8Bit(reason.c_str())),
                                             "EFOpenError")) +
                      QStringLiteral("\r\n\r\n");
            files.removeAt(i);
        }
        TPack pack;
        pack.Win = Win;
        pack.Silent = Silent;
        // A file that went away or was cut short while it was packed: packed again without it
        // (or as it is now), a few times at most.
        for (int attempt = 0;; ++attempt) {
            bool retry = false;
            QStringList drop;
            QString dropErrors;
            failure = PackFiles(work, files, pack, retry, drop, dropErrors);
            if (failure.isEmpty() || !retry || attempt == 3) break;
            errors += dropErrors;
            files.removeIf([&drop](const TListedFile& f) { return drop.contains(f.Path); });
        }
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { if (!gClosing) StartStats(); }, Qt::QueuedConnection);
        if (failure.isEmpty()) {
            const QString error = CommitWork(work, FileName);
            if (!error.isEmpty()) failure = ErrorText(EBackupError(QStringLiteral("Write error: %1").arg(error), "EZipError"));
        }
    } else {
        failure = ErrorText(EBackupError(QStringLiteral("The program is closing"), "EZipError"));
    }
    if (RemoveWorkFolder(workFolder)) ListWorkFolder(workFolder, false);
    if (!failure.isEmpty()) failure = QStringLiteral("Unable to save backup. Error: %1").arg(failure);
    return finish(failure, errors);
}

} // namespace

void SettingsBackupCreate(const QString& FileName, bool Silent) {
    platform::MessageWindow::Handle win;
    if (!Silent) win = frm_backupprogress::ShowProgressWindow(true);
    try {
        Enqueue([FileName, Silent, win] { return RunBackup(FileName, Silent, win); });
    } catch (const std::exception& e) {
        if (!Silent) win.post(platform::msg::WM_APP, 0);
        ReportBackupError(QStringLiteral("Unable to save backup. Error: %1").arg(QString::fromLocal8Bit(e.what())), Silent, false);
    }
}

void DatabaseBackupCreate(const QString& DatabaseFile, const QString& FileName, std::function<void(bool Ok, const QString& Error)> Done) {
    const auto job = [DatabaseFile, FileName, Done]() -> std::function<void()> {
        // Written in a work folder beside the target, as the settings zip is, and renamed over
        // it once whole.
        ClearListedWorkFolders();
        const QString workFolder = WorkFolder(FileName);
        QString error;
        if (RemoveWorkFolder(workFolder, &error)) {
            ListWorkFolder(workFolder, true);
            if (::mkdir(QFile::encodeName(workFolder).constData(), 0700) != 0) error = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (error.isEmpty()) {
            try {
                if (DatabaseFile.isEmpty()) throw db_backend::EDatabaseError(QStringLiteral("Database not connected"));
                const QString work = workFolder + QStringLiteral("/backup.db");
                db_backend::SQLiteBackupFile(DatabaseFile, work);
                error = CommitWork(work, FileName, false);
            } catch (const db_backend::EDatabaseError& e) {
                error = e.Message();
            }
        }
        if (RemoveWorkFolder(workFolder)) ListWorkFolder(workFolder, false);
        return [Done, error] {
            if (Done) Done(error.isEmpty(), error);
        };
    };
    try {
        Enqueue(job);
    } catch (const std::exception& e) {
        if (Done) Done(false, QString::fromLocal8Bit(e.what()));
    }
}

bool Busy() { return gPending.load() > 0; }

void ClearKilledBackups() {
    if (!QFileInfo::exists(WorkRecordFile())) return;
    try {
        Enqueue([] {
            ClearListedWorkFolders();
            return std::function<void()>();
        });
    } catch (const std::exception&) {
    }
}

bool Shutdown(int WaitMs) {
    gClosing = true;
    gCancel = true;
    TJobQueue& q = Queue();
    std::unique_lock lock(q.M);
    gPending -= int(q.Jobs.size());
    q.Jobs.clear();
    const bool idle = q.CV.wait_for(lock, std::chrono::milliseconds(std::max(0, WaitMs)), [&] { return !q.Running; });
    if (!idle) qWarning("Settings backup still running at the program's end");
    return idle;
}

bool IsUnsafeEntryName(const QString& Name) {
    const QString n = QString(Name).replace(u'\\', u'/');
    if (n.startsWith(u'/')) return true;
    if (n.size() >= 2 && n[1] == u':') return true;
    for (const QString& part : n.split(u'/'))
        if (part == QLatin1StringView("..")) return true;
    return false;
}

namespace {

// ---- Restore ------------------------------------------------------------------------------
//
// A restore unpacks on the backup worker into a hidden staging folder in the data folder (on
// the same disk); the main thread then moves what was unpacked into place in one step, shows
// the result and restarts the program, so nothing the program saves meanwhile mixes with
// the restored files, and the air goes on while a large archive is unpacked.

const QString kStaging = QStringLiteral(".restore-part");

QString StagingFolder() { return DataFolder() + kStaging; }

// Unpacks the zip into Staging (entry names relative to it); the collected entry errors name
// the files of the data folder.
QString UnpackZip(const QString& FileName, const QString& Staging, const QString& Data, const TRestoreLimits& Limits,
                  const platform::MessageWindow::Handle& Win) {
    QString errors;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(FileName).constData(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        errors += QStringLiteral("%1 (EZipError)\r\n\r\n").arg(QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        return errors;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    // The caps hold for the whole archive: an oversized one restores nothing.
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += qint64(st.size);
    }
    if (n > Limits.MaxEntries || total > Limits.MaxTotalBytes) {
        errors += QStringLiteral("The backup is too large: %1 entries, %2 bytes (EZipError)\r\n\r\n").arg(n).arg(total);
        zip_discard(z);
        return errors;
    }
    for (zip_int64_t i = 0; i < n && !gCancel; ++i) {
        const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = QString::fromUtf8(raw ? raw : "");
        try {
            if (!raw) throw EBackupError(ZipErrorText(z), "EZipError");
            if (IsUnsafeEntryName(name))
                throw EBackupError(QStringLiteral("Refused entry \"%1\": outside the data folder").arg(name), "EZipError");
            zip_uint8_t opsys = 0;
            zip_uint32_t attr = 0;
            if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
                ((attr >> 16) & S_IFMT) == S_IFLNK)
                throw EBackupError(QStringLiteral("Refused entry \"%1\": a link").arg(name), "EZipError");
            const QString rel = QString(name).replace(u'\\', u'/');
            const QString target = Data + rel, staged = Staging + u'/' + rel;
            if (rel.endsWith(u'/')) {
                if (!QDir().mkpath(staged)) throw EBackupError(QStringLiteral("Cannot create folder \"%1\"").arg(target), "EInOutError");
            } else {
                if (!QDir().mkpath(QFileInfo(staged).absolutePath()))
                    throw EBackupError(QStringLiteral("Cannot create folder \"%1\"").arg(QFileInfo(target).absolutePath()), "EInOutError");
                zip_file_t* zf = zip_fopen_index(z, zip_uint64_t(i), 0);
                if (!zf) throw EBackupError(ZipErrorText(z), "EZipError");
                // Written, flushed, synced and checked: a full disk leaves nothing staged, and the
                // file it replaces keeps its mode.
                const QFileInfo old(target);
                hv_utils::TCheckedFileWriter out(staged);
                bool ok = out.Open(false, old.exists() && !old.isSymLink() ? old.permissions() : QFileDevice::Permissions());
                char buf[65536];
                zip_int64_t got = 0; // stays 0 when the file could not be opened
                while (ok && !gCancel && (got = zip_fread(zf, buf, sizeof buf)) > 0) ok = out.Write(buf, got);
                const bool readFailed = got < 0;
                zip_fclose(zf);
                if (readFailed || gCancel) {
                    out.Cancel();
                    if (gCancel) break;
                    throw EBackupError(QStringLiteral("Cannot read \"%1\" from the backup").arg(name), "EZipError");
                }
                const QString error = ok ? out.Commit() : out.ErrorString();
                if (!error.isEmpty()) throw EBackupError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, error), "EFCreateError");
            }
        } catch (const EBackupError& e) {
            errors += ErrorText(e) + QStringLiteral("\r\n\r\n");
        }
        Win.post(platform::msg::WM_APP, 2, qintptr(i * 100 / n));
    }
    zip_discard(z);
    return errors;
}

// Main thread: moves every file unpacked into Staging to its place in the data folder (a file
// there is replaced, never written through a link), then removes the staging folder. The
// collected errors name the files that could not be put in place.
QString MoveStaged(const QString& Staging, const QString& Data) {
    QString errors;
    if (!QFileInfo(Staging).isDir()) return errors;
    QDirIterator it(Staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString target = Data + fi.absoluteFilePath().mid(Staging.size() + 1);
        if (fi.isDir() && !fi.isSymLink()) {
            if (!QDir().mkpath(target))
                errors += ErrorText(EBackupError(QStringLiteral("Cannot create folder \"%1\"").arg(target), "EInOutError")) +
                          QStringLiteral("\r\n\r\n");
            continue;
        }
        QString why;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) why = QStringLiteral("Cannot create folder");
        else if (::rename(QFile::encodeName(fi.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty())
            errors += ErrorText(EBackupError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, why), "EFCreateError")) +
                      QStringLiteral("\r\n\r\n");
    }
    QDir(Staging).removeRecursively();
    return errors;
}

// Clears what an earlier restore that never ended left unpacked (worker).
bool ClearStaging(const QString& Staging, QString* Why) {
    const QFileInfo fi(Staging);
    if (fi.isSymLink() || (fi.exists() && !fi.isDir())) QFile::remove(Staging);
    else if (fi.exists()) QDir(Staging).removeRecursively();
    if (!QFileInfo(Staging).exists() && !QFileInfo(Staging).isSymLink()) return true;
    if (Why) *Why = QStringLiteral("Cannot remove \"%1\"").arg(Staging);
    return false;
}

} // namespace

void RestoreFromZip(const QString& FileName) {
    const platform::MessageWindow::Handle win = frm_backupprogress::ShowProgressWindow(true);
    TRestoreLimits limits;
    {
        std::lock_guard lock(gLock);
        limits = gLimits;
    }
    const auto job = [FileName, win, limits]() -> std::function<void()> {
        const QString data = DataFolder(), staging = StagingFolder();
        QString errors, why;
        const bool stopped = OnMainThread(StopStats);
        if (!ClearStaging(staging, &why)) errors += ErrorText(EBackupError(why, "EInOutError")) + QStringLiteral("\r\n\r\n");
        else if (stopped) errors += UnpackZip(FileName, staging, data, limits, win);
        return [win, errors, staging, data]() {
            QString all = errors + MoveStaged(staging, data);
            StartStats();
            win.post(platform::msg::WM_APP, 1);
            if (!all.isEmpty())
                ui::service().messageBox(QStringLiteral("Some files can not be restored: ") + all +
                                             QStringLiteral("\r\n\r\nClick OK to restart Corvanta."),
                                         QStringLiteral("Backup"), ui::MB_OK | ui::MB_ICONERROR);
            else
                ui::service().messageBox(kRestartText, kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
            RestartProgram();
        };
    };
    try {
        Enqueue(job);
    } catch (const std::exception& e) {
        win.post(platform::msg::WM_APP, 0);
        ui::service().messageBox(QStringLiteral("Some files can not be restored: %1 (EThread)\r\n\r\nClick OK to restart Corvanta.")
                                     .arg(QString::fromLocal8Bit(e.what())),
                                 QStringLiteral("Backup"), ui::MB_OK | ui::MB_ICONERROR);
        RestartProgram();
    }
}

namespace {

QString Find7z() {
    const QString local = com_settings::ProgramDir() + QStringLiteral("7z");
    if (QFileInfo(local).isExecutable()) return local;
    return QStandardPaths::findExecutable(QStringLiteral("7z"));
}

// Runs 7z and waits (on the backup worker), stopping it when the program closes; the exit
// code, or throws with the system's text when the program cannot be started or ends
// abnormally.
int Run7z(const QString& exe, const QStringList& args, QByteArray* output) {
    if (exe.isEmpty()) throw std::runtime_error("7z: No such file or directory");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    if (!p.waitForStarted()) throw std::runtime_error(p.errorString().toStdString());
    QByteArray out;
    while (!p.waitForFinished(200)) {
        out += p.readAll(); // a full pipe would hold 7z up
        if (p.state() == QProcess::NotRunning) break;
        if (gCancel) {
            p.kill();
            p.waitForFinished(5000);
            throw std::runtime_error("The program is closing");
        }
    }
    out += p.readAll();
    if (output) *output = out;
    if (p.exitStatus() != QProcess::NormalExit) throw std::runtime_error(p.errorString().toStdString());
    return p.exitCode();
}

} // namespace

void RestoreFrom7z(const QString& FileName) {
    const platform::MessageWindow::Handle win = frm_backupprogress::ShowProgressWindow(false);
    const auto job = [FileName, win]() -> std::function<void()> {
        const QString data = DataFolder(), staging = StagingFolder();
        const bool stopped = OnMainThread(StopStats);
        int code = 0;
        QString failure;
        try {
            QString why;
            if (!stopped) throw std::runtime_error("The program is closing");
            if (!ClearStaging(staging, &why)) throw std::runtime_error(why.toStdString());
            const QString exe = Find7z();
            // Listed first: an entry that would land outside the data folder, or a link, refuses
            // the whole archive.
            QByteArray listing;
            code = Run7z(exe, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), FileName}, &listing);
            // An archive 7z cannot list gives its exit code, as the extraction would.
            if (code == 0)
                for (const QByteArray& rawLine : listing.split('\n')) {
                    const QString line = QString::fromUtf8(rawLine).trimmed();
                    if (line.startsWith(QLatin1StringView("Path = ")) && IsUnsafeEntryName(line.mid(7)))
                        throw std::runtime_error(QStringLiteral("unsafe entry \"%1\"").arg(line.mid(7)).toStdString());
                    if (line.startsWith(QLatin1StringView("Attributes = ")) &&
                        line.contains(QRegularExpression(QStringLiteral(" l[rwx-]{9}"))))
                        throw std::runtime_error(QStringLiteral("the archive holds a link").toStdString());
                    if (line.startsWith(QLatin1StringView("Symbolic Link = ")) && line.size() > 16)
                        throw std::runtime_error(QStringLiteral("the archive holds a link").toStdString());
                }
            if (code == 0)
                code = Run7z(exe, {QStringLiteral("x"), FileName, QStringLiteral("-o") + staging, QStringLiteral("-y"), QStringLiteral("-r"),
                                   QStringLiteral("-aoa"), QStringLiteral("-x!~tmp")},
                             nullptr);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        return [win, code, failure, staging, data]() {
            // What 7z unpacked goes into place (after a failed start or a refused archive,
            // nothing was).
            const QString moveErrors = failure.isEmpty() ? MoveStaged(staging, data) : QString();
            if (!failure.isEmpty()) QDir(staging).removeRecursively();
            StartStats();
            win.post(platform::msg::WM_APP, 0);
            if (!failure.isEmpty()) {
                ui::service().messageBox(QStringLiteral("Unable to restore from backup. Error: %1").arg(failure), kCaption,
                                         ui::MB_OK | ui::MB_ICONERROR);
                return;
            }
            if (!moveErrors.isEmpty())
                qWarning("Settings restore: %s", qUtf8Printable(moveErrors));
            if (code != 0)
                ui::service().messageBox(QStringLiteral("Unable to restore from backup. Error code: %1. Click OK to restart Corvanta.").arg(code),
                                         kCaption, ui::MB_OK | ui::MB_ICONERROR);
            else
                ui::service().messageBox(kRestartText, kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
            RestartProgram();
        };
    };
    try {
        Enqueue(job);
    } catch (const std::exception& e) {
        win.post(platform::msg::WM_APP, 0);
        ui::service().messageBox(QStringLiteral("Unable to restore from backup. Error: %1").arg(QString::fromLocal8Bit(e.what())), kCaption,
                                 ui::MB_OK | ui::MB_ICONERROR);
    }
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
