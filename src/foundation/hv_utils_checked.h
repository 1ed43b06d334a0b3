// The one checked way to write a stored file (namespace hv_utils): the bytes go to a
// temporary file beside the target, are flushed, synced to the disk and checked, and only
// then renamed into place. A failure anywhere (a full disk, the file size limit, a folder
// that turned read-only or went away) cancels the rename: the old file stays as it was and
// the caller gets the reason.
#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

namespace hv_utils {

// Writes `data` to a temporary file beside FileName, flushes and syncs it and checks every
// step, then renames it into place: a reader sees the old file or the new one, never a part,
// and a failure (a full disk, a folder that cannot be written) leaves the old file as it was.
// Returns an empty text on success, else the system's error text. `Secret`: mode 0600;
// otherwise `Permissions` when given, else those of the file it replaces.
QString WriteFileAtomic(const QString& FileName, const QByteArray& data, bool Secret = false,
                        QFileDevice::Permissions Permissions = {});

// The same checked write for a file that is written piece by piece (a download, an entry
// unpacked from an archive). Nothing reaches FileName until Commit: Commit flushes the
// buffer, syncs the file to the disk and checks each step before the rename, and any failure
// on the way (a short write, a full disk found at the flush or the sync, a folder that went
// away) cancels the rename and keeps the old file. QSaveFile::commit alone is not enough:
// it renames a file whose buffered last write failed. Destroying a writer that was not
// committed removes its temporary file.
class TCheckedFileWriter {
public:
    explicit TCheckedFileWriter(const QString& FileName);
    TCheckedFileWriter(const TCheckedFileWriter&) = delete;
    TCheckedFileWriter& operator=(const TCheckedFileWriter&) = delete;
    ~TCheckedFileWriter();
    // Creates the temporary file. `Secret`: mode 0600; otherwise `Permissions` when given,
    // else those of the file it replaces. False on failure (ErrorString says why).
    bool Open(bool Secret = false, QFileDevice::Permissions Permissions = {});
    // Appends; false (and every later Write and Commit fail) when not all bytes were taken.
    bool Write(const char* Data, qint64 Size);
    bool Write(const QByteArray& Data) { return Write(Data.constData(), Data.size()); }
    // Bytes taken so far.
    qint64 Written() const { return FWritten; }
    // Flushes, syncs and renames into place. Empty on success, else the error text; the old
    // file is then as it was and the temporary file is gone.
    QString Commit();
    // Drops what was written; the old file stays.
    void Cancel();
    QString ErrorString() const { return FError; }
    bool IsOpen() const { return FFile.isOpen(); }

private:
    QString Fail(int Errno = 0);
    QSaveFile FFile;
    QString FError;
    qint64 FWritten = 0;
    bool FFailed = false;
};

// Copies Source to Target through WriteFileAtomic, with the source's permissions: a failed
// copy leaves the old Target (or none), never a part. Empty on success, else the error text.
// The file is held in memory whole: for settings, presets, pages and pictures.
QString CopyFileAtomic(const QString& Source, const QString& Target);

} // namespace hv_utils
