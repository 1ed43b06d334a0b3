#include "hv_utils_checked.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace hv_utils {

TCheckedFileWriter::TCheckedFileWriter(const QString& FileName) : FFile(FileName) {}

TCheckedFileWriter::~TCheckedFileWriter()
{
    if (FFile.isOpen())
        FFile.cancelWriting();
}

QString TCheckedFileWriter::Fail(int Errno)
{
    if (FError.isEmpty()) {
        // A write cut short by a full disk or the file size limit leaves the file layer's own
        // text at its "Unknown error": the reason is the system's error of the failing call.
        static const QString unknown = QFile().errorString();
        FError = FFile.errorString();
        if ((FError.isEmpty() || FError == unknown) && Errno != 0)
            FError = qt_error_string(Errno);
    }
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
    errno = 0;
    if (!FFile.open(QIODevice::WriteOnly)) {
        Fail(errno);
        return false;
    }
    if (Secret)
        perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    errno = 0;
    if (perms && !FFile.setPermissions(perms)) {
        Fail(errno);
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
    errno = 0;
    if (FFile.write(Data, Size) != Size || FFile.error() != QFileDevice::NoError) {
        Fail(errno);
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
    errno = 0;
    if (!FFile.flush() || FFile.error() != QFileDevice::NoError)
        return Fail(errno);
    if (::fsync(FFile.handle()) != 0)
        return Fail(errno);
    errno = 0;
    if (!FFile.commit()) {
        // The temporary file goes with the failed rename (a folder that turned read-only or
        // was moved away meanwhile); the old file stays.
        return Fail(errno);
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

QString CopyFileAtomic(const QString& Source, const QString& Target)
{
    QFile src(Source);
    if (!src.open(QIODevice::ReadOnly))
        return src.errorString();
    const QByteArray data = src.readAll();
    if (src.error() != QFileDevice::NoError)
        return src.errorString();
    return WriteFileAtomic(Target, data, false, src.permissions());
}

} // namespace hv_utils
