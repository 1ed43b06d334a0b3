// The faults a save meets on a station's bad day, made for a test: a disk that is full, the
// file size limit below the new file's size, a folder that turned read-only. A folder of its
// own (a small tmpfs) holds the files; `Arm` brings the fault from then on, `Disarm` (or the
// end of the object) takes it away again. Also the two checks every such case makes: the old
// file's digest and the folder's entries (no temporary file left behind).
#pragma once
#include "small_tmpfs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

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

class FaultyFolder {
public:
    ~FaultyFolder() { Disarm(); }
    // Mounts the folder (`ABytes` of tmpfs); false with the reason.
    bool Mount(std::string* AWhy, qint64 ABytes = 4 << 20) { return FDisk.mount(ABytes, false, AWhy); }
    QString Path() const { return FDisk.path(); }
    QString FilePath(const QString& AName) const { return FDisk.filePath(AName); }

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
    bool Failed(const char* AWhat, std::string* AWhy) {
        *AWhy = std::string(AWhat) + ": " + std::strerror(errno);
        FArmed = true; // what was changed is put back
        return false;
    }
    SmallTmpfs FDisk;
    DiskFault FFault = DiskFault::SizeLimit;
    bool FArmed = false;
    std::unique_ptr<FileSizeLimit> FLimit;
};

// The SHA-256 of a file's bytes (empty when it cannot be read).
inline QByteArray FileDigest(const QString& AFile) {
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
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
        const QByteArray digest = FileDigest(AFile);
        QList<QByteArray> companions;
        for (const QString& c : AAlsoKept) companions << FileDigest(c);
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
            EXPECT_EQ(FileDigest(AAlsoKept[i]), companions[i]) << AAlsoKept[i].toStdString();
        EXPECT_EQ(FolderEntries(AFolder.Path()), before);
    }
    const QByteArray old = FileDigest(AFile);
    const QString told = ASave();
    EXPECT_TRUE(told.isEmpty()) << "without a fault: " << told.toStdString();
    EXPECT_NE(FileDigest(AFile), old) << "without a fault the file was not replaced";
}

} // namespace testutil
