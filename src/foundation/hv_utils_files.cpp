#include "hv_utils_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace hv_utils {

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
    const QDir dir(src);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString from = src + fi.fileName();
        const QString to = dst + fi.fileName();
        if (fi.isDir()) {
            // A link to a folder is not followed: it could lead back into the tree.
            if (!fi.isSymLink() && !copyTree(from, to, overwrite, raiseOnError)) ok = false;
            continue;
        }
        std::error_code ec;
        const fs::path toP = toPath(to);
        if (fs::exists(fs::symlink_status(toP, ec))) {
            if (!overwrite) continue;
            fs::permissions(toP, fs::perms::owner_write, fs::perm_options::add, ec);
        }
        ec.clear();
        fs::copy_file(toPath(from), toP, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            if (raiseOnError) throw EDirCopyException(ec.value(), from, to);
            ok = false;
        }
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
