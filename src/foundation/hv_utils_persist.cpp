#include "hv_utils_persist.h"

#include "hv_persist.h"
#include "hv_utils_files.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace hv_utils {

namespace {

// Largest settings file the readers accept.
constexpr qint64 kMaxSettingsFile = 64 * 1024 * 1024;

void SaveData(const QString& FileName, const QByteArray& data, bool Secret)
{
    const QString err = WriteFileAtomic(FileName, data, Secret);
    if (!err.isEmpty())
        throw EStreamError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, err).toStdString());
}

QByteArray LoadData(const QString& FileName)
{
    QFile f(FileName);
    // Unbuffered: the file is read whole into its own array, no 16 KB read buffer beside it.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()).toStdString());
    const auto tooLarge = [&FileName] {
        return EStreamError(QStringLiteral("File \"%1\" is too large").arg(FileName).toStdString());
    };
    const auto readError = [&f] {
        return EStreamError(QStringLiteral("Stream read error: %1").arg(f.errorString()).toStdString());
    };
    // Only as much memory as the file holds: the cap is a refusal, not a buffer size.
    QByteArray data;
    switch (hv_utils::ReadFileCapped(f, kMaxSettingsFile, data)) {
    case hv_utils::TCappedRead::Ok: return data;
    case hv_utils::TCappedRead::TooLarge: throw tooLarge();
    case hv_utils::TCappedRead::ReadError: break;
    }
    throw readError();
}

} // namespace

TCheckedFileWriter::TCheckedFileWriter(const QString& FileName) : FFile(FileName) {}

TCheckedFileWriter::~TCheckedFileWriter()
{
    if (FFile.isOpen())
        FFile.cancelWriting();
}

QString TCheckedFileWriter::Fail()
{
    if (FError.isEmpty())
        FError = FFile.errorString();
    if (FError.isEmpty())
        FError = QStringLiteral("Write error");
    FFailed = true;
    if (FFile.isOpen())
        FFile.cancelWriting();
    return FError;
}

bool TCheckedFileWriter::Open(bool Secret, QFileDevice::Permissions perms)
{
    FError.clear();
    FFailed = false;
    FWritten = 0;
    if (!FFile.open(QIODevice::WriteOnly)) {
        Fail();
        return false;
    }
    if (Secret)
        perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (perms && !FFile.setPermissions(perms)) {
        Fail();
        return false;
    }
    return true;
}

bool TCheckedFileWriter::Write(const char* Data, qint64 Size)
{
    if (FFailed || !FFile.isOpen()) {
        if (FError.isEmpty())
            FError = QStringLiteral("File not open");
        FFailed = true;
        return false;
    }
    if (Size <= 0)
        return true;
    const qint64 n = FFile.write(Data, Size);
    if (n != Size || FFile.error() != QFileDevice::NoError) {
        // A write cut short (the disk filled in the middle of it, or of the flush of the
        // buffer before it) gives no reason; one more try of the rest does.
        if (n >= 0 && n < Size && FFile.error() == QFileDevice::NoError)
            FFile.write(Data + n, Size - n);
        else
            FFile.flush();
        Fail();
        return false;
    }
    FWritten += Size;
    return true;
}

QString TCheckedFileWriter::Commit()
{
    if (FFailed || !FFile.isOpen())
        return FError.isEmpty() ? QStringLiteral("File not open") : FError;
    // The buffer's last bytes reach the disk here: a full disk shows at this flush, or on
    // some file systems only at the sync.
    if (!FFile.flush() || FFile.error() != QFileDevice::NoError) {
        FFile.flush(); // a flush cut short gives no reason; the next try of the rest does
        return Fail();
    }
    if (::fsync(FFile.handle()) != 0) {
        FError = QString::fromLocal8Bit(std::strerror(errno));
        return Fail();
    }
    if (!FFile.commit()) {
        FError = FFile.errorString();
        FFailed = true;
        return FError.isEmpty() ? QStringLiteral("Cannot replace the file") : FError;
    }
    return {};
}

void TCheckedFileWriter::Cancel()
{
    if (FFile.isOpen())
        FFile.cancelWriting();
    FFailed = true;
    if (FError.isEmpty())
        FError = QStringLiteral("Cancelled");
}

QString WriteFileAtomic(const QString& FileName, const QByteArray& data, bool Secret,
                        QFileDevice::Permissions perms)
{
    TCheckedFileWriter w(FileName);
    if (!w.Open(Secret, perms) || !w.Write(data))
        return w.ErrorString();
    return w.Commit();
}


void SaveComponentToTextFile(const QObject* Component, const QString& FileName, bool Secret)
{
    SaveData(FileName, hv_persist::ComponentToText(Component), Secret);
}

void SaveComponentToFile(const QObject* Component, const QString& FileName, bool Secret)
{
    SaveData(FileName, hv_persist::ComponentToBinary(Component), Secret);
}

void LoadComponentFromTextFile(QObject* Component, const QString& FileName)
{
    hv_persist::TextToComponent(Component, LoadData(FileName));
}

void LoadComponentFromFile(QObject* Component, const QString& FileName)
{
    hv_persist::BinaryToComponent(Component, LoadData(FileName));
}

void BackupFile(const QString& FileName)
{
    const QString bak = FileName + QStringLiteral(".bak");
    QString err;
    QFile src(FileName);
    if (!src.open(QIODevice::ReadOnly)) {
        err = src.errorString();
    } else {
        const QByteArray data = src.readAll();
        if (src.error() != QFileDevice::NoError)
            err = src.errorString();
        else
            err = WriteFileAtomic(bak, data, false, src.permissions());
    }
    if (!err.isEmpty())
        ErrorBox(QStringLiteral("Copy failed: %1 (%2)").arg(bak, err), QString());
}

void RestoreFromBackup(const QString& FileName, bool RaiseErrors)
{
    {
        QFile f(FileName);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return;
    }
    const QString bak = FileName + QStringLiteral(".bak");
    QFile b(bak);
    if (!b.exists() || !QFileInfo(FileName).absoluteDir().exists())
        return; // no backup, or no folder: nothing to restore
    QString err;
    QByteArray data;
    if (!b.open(QIODevice::ReadOnly)) {
        // A backup that is there but cannot be opened (its rights) is said, not skipped.
        err = b.errorString();
    } else {
        data = b.readAll();
        if (b.error() != QFileDevice::NoError)
            return; // an input/output error while reading: ignored
        err = WriteFileAtomic(FileName, data, false, b.permissions());
    }
    if (err.isEmpty())
        return;
    if (RaiseErrors)
        throw EStreamError(err.toStdString());
    ErrorMessageBox(QStringLiteral("Unable to load file %1 (%2). Failed to restore file from backup. Loading default settings.")
                        .arg(FileName, err));
}

void TSettingsFileGuard::ReadDone(const QString& FileName, bool Damaged)
{
    FFileName = QFileInfo(FileName).absoluteFilePath();
    FDamaged = Damaged;
    FKept = false;
}

bool TSettingsFileGuard::SameFile(const QString& FileName) const
{
    return !FFileName.isEmpty() && QFileInfo(FileName).absoluteFilePath() == FFileName;
}

void TSettingsFileGuard::BeforeSave(const QString& FileName)
{
    if (!FDamaged || FKept || !SameFile(FileName))
        return;
    QFile src(FileName);
    if (src.open(QIODevice::ReadOnly)) {
        const QByteArray data = src.readAll();
        QString err = src.error() != QFileDevice::NoError ? src.errorString() : QString();
        if (err.isEmpty())
            err = WriteFileAtomic(FileName + QStringLiteral(".damaged"), data, false, src.permissions());
        if (!err.isEmpty())
            throw EStreamError(QStringLiteral("Cannot keep the damaged file \"%1\". %2").arg(FileName, err).toStdString());
    } else if (src.exists()) {
        throw EStreamError(QStringLiteral("Cannot keep the damaged file \"%1\". %2")
                               .arg(FileName, src.errorString())
                               .toStdString());
    }
    FKept = true;
}

bool TSettingsFileGuard::BackupAllowed(const QString& FileName) const
{
    return !FDamaged || !SameFile(FileName);
}

} // namespace hv_utils
