#include "hv_utils_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <vector>
#include <filesystem>
#include <system_error>

namespace hv_utils {

TCappedRead ReadFileCapped(QIODevice& f, qint64 Cap, QByteArray& Out) {
    Out.clear();
    const qint64 announced = f.isSequential() ? 0 : std::max<qint64>(0, f.size() - f.pos());
    if (announced > Cap) return TCappedRead::TooLarge;
    Out.resize(qsizetype(announced));
    qint64 got = 0;
    while (got < announced) {
        const qint64 n = f.read(Out.data() + got, announced - got);
        if (n < 0) {
            Out.truncate(qsizetype(got));
            return TCappedRead::ReadError;
        }
        if (n == 0) break;
        got += n;
    }
    Out.truncate(qsizetype(got));
    // What lies past the announced size (a file that grew meanwhile, a device without a size).
    char chunk[16384];
    for (;;) {
        const qint64 n = f.read(chunk, sizeof chunk);
        if (n < 0) return TCappedRead::ReadError;
        if (n == 0) return TCappedRead::Ok;
        if (Out.size() + n > Cap) return TCappedRead::TooLarge;
        Out.append(chunk, qsizetype(n));
    }
}

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

QString withDelimiter(const QString& s) {
    return s.isEmpty() || s.endsWith(u'/') ? s : s + u'/';
}

void listInto(const QString& folder, bool recursive, const TFileFilter& filter, QStringList& out) {
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : files) {
        if (fi.isDir()) continue; // a link to a folder is listed under Files|System
        if (!filter || filter(fi)) out << fi.absoluteFilePath();
    }
    if (!recursive) return;
    const QFileInfoList subs = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : subs)
        if (!sub.isSymLink()) listInto(sub.absoluteFilePath(), true, filter, out);
}

// Removes everything below `folder` and the folder itself; never descends through a link.
void removeTree(const QString& folder) {
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir() && !fi.isSymLink())
            removeTree(fi.absoluteFilePath());
        else
            QFile::remove(fi.absoluteFilePath()); // unlinks a symbolic link, never its target
    }
    dir.rmdir(folder);
}

// Copies one regular file to `to` without following a link on either side: the source is
// opened with O_NOFOLLOW and must be a regular file; the data goes to a new temporary file
// (O_EXCL, so nothing can be planted there) in the target folder, which is then renamed over
// `to`. A rename replaces a link at `to` itself, never the file it points to, and a failed
// copy (a write error, a full disk, also one that shows only at the sync before the rename)
// leaves the old target as it was. Returns 0 or the errno of the failure.
// With `newOnly` the source may be a link to a file, and the data goes straight to a new file
// `to` (O_EXCL: nothing there, not even a link, is replaced; EEXIST then), removed again when
// the copy fails; the modification time is kept too.
int copyFileNoFollow(const QString& from, const QString& to, bool newOnly = false, const std::function<bool()>& stop = {}) {
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    const int in = ::open(fromName.constData(), O_RDONLY | (newOnly ? 0 : O_NOFOLLOW) | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    int out = -1;
    QByteArray tmpName;
    if (newOnly) {
        tmpName = toName;
        out = ::open(toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    }
    for (int attempt = 0; !newOnly && attempt < 100 && out < 0; ++attempt) {
        tmpName = toName + ".cvcopy" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        out = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    std::vector<char> buffer(1 << 16);
    while (true) {
        if (stop && stop()) {
            err = ECANCELED;
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (::fchmod(out, st.st_mode & 07777) != 0 && !err) err = errno;
    if (newOnly && !err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // On the disk before it counts as copied: a full disk or a write error that shows only
    // at the sync fails the copy, and the rename never puts a file whose data may be lost
    // over the old one.
    if (!err && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && !err) err = errno;
    if (!err && !newOnly && ::rename(tmpName.constData(), toName.constData()) != 0) err = errno;
    if (err) ::unlink(tmpName.constData());
    return err;
}

bool copyTree(const QString& source, const QString& target, bool overwrite, bool raiseOnError) {
    const QString src = withDelimiter(source);
    const QString dst = withDelimiter(target);
    if (!QFileInfo(src).isDir()) return true;
    std::error_code mk;
    fs::create_directories(toPath(dst), mk);
    if (mk || !QFileInfo(dst).isDir()) {
        if (raiseOnError) throw EDirCopyException(mk ? mk.value() : ENOTDIR, src, dst);
        return false;
    }
    bool ok = true;
    const auto fail = [&](int code, const QString& from, const QString& to) {
        if (raiseOnError) throw EDirCopyException(code, from, to);
        ok = false;
    };
    const QDir dir(src);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString from = src + fi.fileName();
        const QString to = dst + fi.fileName();
        // Links in the source are not followed: a link to a folder could lead back into the
        // tree, a link to a file would copy something from outside it.
        if (fi.isSymLink()) continue;
        if (fi.isDir()) {
            // A link in the target where the folder goes would lead the copy outside the target.
            if (QFileInfo(to).isSymLink())
                fail(ELOOP, from, to);
            else if (!copyTree(from, to, overwrite, raiseOnError))
                ok = false;
            continue;
        }
        if (!fi.isFile()) continue; // devices, pipes and sockets are not copied
        std::error_code ec;
        if (fs::exists(fs::symlink_status(toPath(to), ec)) && !overwrite) continue;
        if (const int err = copyFileNoFollow(from, to)) fail(err, from, to);
    }
    return ok;
}

} // namespace

EDirCopyException::EDirCopyException(int code, const QString& source, const QString& target)
    : std::runtime_error(QStringLiteral("Code %1. Cannot copy \"%2\" to \"%3\"")
                             .arg(code)
                             .arg(source, target)
                             .toStdString()),
      FMessage(QString::fromStdString(what())) {}

std::unique_ptr<QBuffer> CopyToMemoryStream(QIODevice* source) {
    if (!source) return nullptr;
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    if (!source->isSequential()) source->seek(0);
    constexpr qint64 kBlock = 1 << 20;
    QByteArray block;
    while (true) {
        block = source->read(kBlock);
        if (block.isEmpty()) break;
        buffer->write(block);
    }
    return buffer;
}

qint64 GetFileSize(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.size();
}

platform::TDateTime GetFileModifiedTime(const QString& fileName) {
    if (fileName.isEmpty()) return 0;
    const QFileInfo fi(fileName);
    if (!fi.exists()) return 0;
    return platform::toTDateTime(fi.lastModified());
}

QStringList ListFiles(const QString& folder, bool recursive, const TFileFilter& filter) {
    QStringList out;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return out;
    listInto(folder, recursive, filter, out);
    return out;
}

bool DeleteDirectory(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QFileInfo fi(folder);
    if (fi.isSymLink())
        QFile::remove(folder); // the link only, never the folder it points to
    else if (fi.isDir())
        removeTree(fi.absoluteFilePath());
    const QFileInfo after(folder);
    return !after.exists() && !after.isSymLink();
}

int CopyFileNew(const QString& source, const QString& target, const std::function<bool()>& Stop) {
    return copyFileNoFollow(source, target, true, Stop);
}

bool CopyDirectory(const QString& source, const QString& target, bool overwrite, bool raiseOnError) {
    return copyTree(source, target, overwrite, raiseOnError);
}

QString CanonicalizePath(const QString& s) {
    if (s.isEmpty()) return s;
    QString clean = QDir::cleanPath(s);
    // ".." above the root stays at the root.
    while (clean == QLatin1StringView("/..") || clean.startsWith(QLatin1StringView("/../"))) {
        clean.remove(0, 3);
        if (clean.isEmpty()) clean = QStringLiteral("/");
    }
    if (s.endsWith(u'/') && !clean.endsWith(u'/')) clean += u'/';
    return clean;
}

QString GetSpecialFolderPath(QStandardPaths::StandardLocation location) {
    return withDelimiter(QStandardPaths::writableLocation(location));
}

int DeleteToRecycleBin(const QString& fileName) {
    const QFileInfo fi(fileName);
    if (fileName.isEmpty() || (!fi.exists() && !fi.isSymLink())) return ENOENT;
    QFile f(fileName);
    return f.moveToTrash() ? 0 : EIO;
}

} // namespace hv_utils
