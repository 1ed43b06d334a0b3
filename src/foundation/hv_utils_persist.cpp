/*
 * Moves settings objects between memory and disk: hv_persist turns a component into bytes and
 * back, SaveData and LoadData carry those bytes to and from the file, and failures come out as
 * EStreamError. The backup functions copy a file to and from its ".bak" sibling.
 * TSettingsFileGuard carries the result of a read over to later saves: ReadDone records it,
 * BeforeSave sets a damaged file aside, and BackupAllowed says whether the ".bak" may be
 * refreshed. The save functions do not consult the guard, so the caller has to keep that order.
 */
#include "hv_utils_persist.h"

#include "hv_persist.h"
#include "hv_utils_files.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

namespace hv_utils {

namespace {

// Largest settings file the readers accept.
constexpr qint64 kMaxSettingsFile = 64 * 1024 * 1024;

// WriteFileAtomic reports failure as text, with empty meaning success; the text becomes part of
// the exception message here.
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
    // Evaluated at the throw, so f.errorString() gives the reason of the read that just failed.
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
    // LoadData finishes before the component is touched, so a file that cannot be read leaves the
    // component as it was.
    hv_persist::TextToComponent(Component, LoadData(FileName));
}

void LoadComponentFromFile(QObject* Component, const QString& FileName)
{
    hv_persist::BinaryToComponent(Component, LoadData(FileName));
}

void BackupFile(const QString& FileName)
{
    const QString bak = FileName + QStringLiteral(".bak");
    const QString err = CopyFileAtomic(FileName, bak);
    if (!err.isEmpty())
        ErrorBox(QStringLiteral("Copy failed: %1 (%2)").arg(bak, err), QString());
}

void RestoreFromBackup(const QString& FileName, bool RaiseErrors)
{
    {
        // One readable byte is enough to keep the file; its content is not checked. The inner
        // scope closes the handle before the file is replaced further down.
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
        // The backup's permissions are passed along with its data, so a backup of mode 0600 hands
        // 0600 on to the restored file.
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
    // Stored as an absolute path, so a later call may name the file relative to the same working
    // folder and still match. Symbolic links are not resolved.
    FFileName = QFileInfo(FileName).absoluteFilePath();
    FDamaged = Damaged;
    // Each read starts a new cycle: damage found by a later read gets its own copy.
    FKept = false;
}

bool TSettingsFileGuard::SameFile(const QString& FileName) const
{
    return !FFileName.isEmpty() && QFileInfo(FileName).absoluteFilePath() == FFileName;
}

void TSettingsFileGuard::BeforeSave(const QString& FileName)
{
    // Nothing to keep after a good read, once the copy exists, or when the save goes to another
    // file than the one last read.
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
        // A file that is there but cannot be opened stops the save. A file that has vanished
        // leaves nothing to keep and falls through.
        throw EStreamError(QStringLiteral("Cannot keep the damaged file \"%1\". %2")
                               .arg(FileName, src.errorString())
                               .toStdString());
    }
    // A throw above skips this line, so the next save tries the copy again.
    FKept = true;
}

bool TSettingsFileGuard::BackupAllowed(const QString& FileName) const
{
    // FDamaged stays set until the next ReadDone, so the ".bak" remains blocked through later
    // saves as well, even after BeforeSave has made its copy.
    return !FDamaged || !SameFile(FileName);
}

} // namespace hv_utils
