// The faults a save meets on a station's bad day, made for a test: a disk that is full, the
// file size limit below the new file's size, a folder that turned read-only. A folder on a
// small tmpfs of its own holds the files (mounting needs the right to mount, which the test
// machine's root has; a fixture that cannot mount fails its test); `Arm` brings the fault
// from then on, `Disarm` (or the end of the object) takes it away again. Also the two checks
// every such case makes: the old file's digest and the folder's entries (no temporary file
// left behind).
#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testutil {

enum class DiskFault {
    SizeLimit, // RLIMIT_FSIZE of this process below the new file's size, SIGXFSZ ignored
    Full,      // the tmpfs filled to its last byte
    ReadOnly,  // the tmpfs remounted read-only
};

inline const char* DiskFaultName(DiskFault AFault) {
    switch (AFault) {
    case DiskFault::SizeLimit: return "size limit";
    case DiskFault::Full: return "full disk";
    case DiskFault::ReadOnly: return "read-only folder";
    }
    return "?";
}

// Whether the text names the reason of the fault: the system's text, or for a read-only
// folder the file layer's own ("Existing file ... is not writable").
inline bool NamesTheFault(const QString& AText, DiskFault AFault) {
    switch (AFault) {
    case DiskFault::SizeLimit: return AText.contains(QString::fromLocal8Bit(std::strerror(EFBIG)));
    case DiskFault::Full: return AText.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    case DiskFault::ReadOnly:
        return AText.contains(QString::fromLocal8Bit(std::strerror(EROFS))) || AText.contains(QLatin1String(" is not writable"));
    }
    return false;
}

// The file size limit of this process at `ABytes` while the object lives, SIGXFSZ ignored: no
// write may take a file past that size, it fails with EFBIG as on a disk that filled there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 ABytes) {
        FOldXfsz = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &FSaved) != 0) return;
        rlimit lim = FSaved;
        lim.rlim_cur = rlim_t(ABytes);
        FOk = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit() {
        if (FOk) setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldXfsz);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return FOk; }

private:
    rlimit FSaved{};
    void (*FOldXfsz)(int) = SIG_DFL;
    bool FOk = false;
};

// Bytes free for files on the file system of `AFolder` (-1 when unknown).
inline qint64 freeBytes(const QString& AFolder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(AFolder).constData(), &st) != 0) return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// Writes `AFiller` so that `AFree` bytes stay free on its file system (rounded down to its
// blocks); false when it cannot. Removing the filler gives the space back.
inline bool fillDisk(const QString& AFiller, qint64 AFree) {
    const qint64 have = freeBytes(QString(AFiller).section(QLatin1Char('/'), 0, -2));
    if (have < AFree) return false;
    QFile f(AFiller);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(1 << 16, 'f');
    for (qint64 left = have - AFree; left > 0;) {
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n) return false;
        left -= n;
    }
    f.close();
    return true;
}

class FaultyFolder {
public:
    ~FaultyFolder() {
        Disarm();
        if (!FMountPoint.isEmpty()) ::umount2(QFile::encodeName(FMountPoint).constData(), MNT_DETACH);
    }
    // Mounts the folder (`ABytes` of tmpfs) on a temporary folder of its own; false with the
    // reason.
    bool Mount(std::string* AWhy, qint64 ABytes = 4 << 20) { return MountAt(FOwn.path(), ABytes, AWhy); }
    // Mounts it over AFolder (made when missing), which keeps the files it held: they are
    // copied onto the new disk. The disk goes with the object, and with it what was written
    // there since.
    bool MountOver(const QString& AFolder, std::string* AWhy, qint64 ABytes = 1 << 20) {
        if (!FKeep.isValid() || !QDir().mkpath(AFolder)) {
            *AWhy = "no folder";
            return false;
        }
        return CopyTree(AFolder, FKeep.path(), AWhy) && MountAt(AFolder, ABytes, AWhy) && CopyTree(FKeep.path(), AFolder, AWhy);
    }
    QString Path() const { return FMountPoint; }
    QString FilePath(const QString& AName) const { return FMountPoint + QLatin1Char('/') + AName; }

    // From here on, writes meet `AFault`. With SizeLimit no write of this process may take a
    // file past `ALimit` bytes. False with the reason when the fault cannot be made.
    bool Arm(DiskFault AFault, qint64 ALimit, std::string* AWhy) {
        Disarm();
        FFault = AFault;
        switch (AFault) {
        case DiskFault::SizeLimit:
            FLimit = std::make_unique<FileSizeLimit>(ALimit);
            if (!FLimit->ok()) return Failed("setrlimit", AWhy);
            break;
        case DiskFault::Full: {
            // Filled by one file, block by block until the disk says no more.
            QFile filler(FilePath(QStringLiteral(".filler")));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Failed("filler", AWhy);
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            while (filler.write(block.constData(), 1) == 1) { // the last page
            }
            break;
        }
        case DiskFault::ReadOnly:
            if (::mount(nullptr, QFile::encodeName(Path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return Failed("remount read-only", AWhy);
            break;
        }
        FArmed = true;
        return true;
    }
    void Disarm() {
        if (!FArmed) return;
        FArmed = false;
        switch (FFault) {
        case DiskFault::SizeLimit: FLimit.reset(); break;
        case DiskFault::Full: QFile::remove(FilePath(QStringLiteral(".filler"))); break;
        case DiskFault::ReadOnly:
            ::mount(nullptr, QFile::encodeName(Path()).constData(), nullptr, MS_REMOUNT, nullptr);
            break;
        }
    }

private:
    bool MountAt(const QString& AFolder, qint64 ABytes, std::string* AWhy) {
        const std::string options = "size=" + std::to_string(ABytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(AFolder).constData(), "tmpfs", 0, options.c_str()) != 0) {
            *AWhy = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        FMountPoint = AFolder;
        return true;
    }
    static bool CopyTree(const QString& AFrom, const QString& ATo, std::string* AWhy) {
        const QDir from(AFrom);
        for (QDirIterator it(AFrom, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString file = it.next();
            const QString to = ATo + QLatin1Char('/') + from.relativeFilePath(file);
            if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(file, to)) {
                *AWhy = "cannot copy " + file.toStdString();
                return false;
            }
        }
        return true;
    }
    bool Failed(const char* AWhat, std::string* AWhy) {
        *AWhy = std::string(AWhat) + ": " + std::strerror(errno);
        FArmed = true; // what was changed is put back
        return false;
    }
    QTemporaryDir FOwn, FKeep;
    QString FMountPoint;
    DiskFault FFault = DiskFault::SizeLimit;
    bool FArmed = false;
    std::unique_ptr<FileSizeLimit> FLimit;
};

// The SHA-256 of a file's bytes in hex (empty when it cannot be read).
inline std::string FileDigest(const QString& AFile) {
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().toStdString();
}

// Every entry of a folder and its subfolders but the filler of a full disk, hidden ones too,
// as paths relative to the folder, sorted.
inline QStringList FolderEntries(const QString& AFolder) {
    QStringList l;
    const QDir top(AFolder);
    for (QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        l << top.relativeFilePath(it.next());
    l.removeAll(QStringLiteral(".filler"));
    l.sort();
    return l;
}

// The checks of a save over an existing file on each bad day. For each fault: AFile holds
// AOld, the fault is armed (the size limit at ALimit bytes, below the new file's size), ASave
// runs and returns what the operator or the caller was told (empty: nothing). Then the save
// must have said so, with the system's reason when AWithReason; AFile keeps its bytes (by
// digest) as do its companions AAlsoKept, and the folder holds what it held before, no
// temporary file beside them. Last, with no fault, the same save goes through: the fault was
// the cause.
inline void ExpectSaveKeepsTheOldFile(FaultyFolder& AFolder, const QString& AFile, const QByteArray& AOld, qint64 ALimit,
                                      const std::function<QString()>& ASave, bool AWithReason = true,
                                      const QStringList& AAlsoKept = {}) {
    for (const DiskFault fault : {DiskFault::SizeLimit, DiskFault::Full, DiskFault::ReadOnly}) {
        SCOPED_TRACE(DiskFaultName(fault));
        {
            QFile f(AFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(AOld) == AOld.size());
        }
        const std::string digest = FileDigest(AFile);
        std::vector<std::string> companions;
        for (const QString& c : AAlsoKept) companions.push_back(FileDigest(c));
        const QStringList before = FolderEntries(AFolder.Path());
        std::string why;
        ASSERT_TRUE(AFolder.Arm(fault, ALimit, &why)) << why;
        const QString told = ASave();
        AFolder.Disarm();
        EXPECT_FALSE(told.isEmpty()) << "the failure was not said";
        if (AWithReason) {
            EXPECT_TRUE(NamesTheFault(told, fault)) << told.toStdString();
        }
        EXPECT_EQ(FileDigest(AFile), digest) << "the old file was not kept";
        for (qsizetype i = 0; i < AAlsoKept.size(); ++i)
            EXPECT_EQ(FileDigest(AAlsoKept[i]), companions[size_t(i)]) << AAlsoKept[i].toStdString();
        EXPECT_EQ(FolderEntries(AFolder.Path()), before);
    }
    const std::string old = FileDigest(AFile);
    const QString told = ASave();
    EXPECT_TRUE(told.isEmpty()) << "without a fault: " << told.toStdString();
    EXPECT_NE(FileDigest(AFile), old) << "without a fault the file was not replaced";
}

} // namespace testutil
