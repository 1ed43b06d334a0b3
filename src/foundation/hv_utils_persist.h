// Putting settings components into files and back (namespace hv_utils), with the backup
// protocol: every save is followed by a copy to "<file>.bak"; before a read a missing or
// empty file is replaced by that copy.
//
// Saving writes a temporary file in the same folder and renames it into place, so a crash or
// a full disk never leaves a damaged file: the old file (and its ".bak") stay until the new
// one is complete. Files that hold secrets are saved with `Secret` set and get mode 0600;
// their ".bak" copy keeps the file's mode.
#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

class QObject;

namespace hv_utils {

// Writes `data` to a temporary file beside FileName, flushes it and checks every step, then
// renames it into place: a reader sees the old file or the new one, never a part, and a
// failure (a full disk, a folder that cannot be written) leaves the old file as it was.
// Returns an empty text on success, else the system's error text. `Secret`: mode 0600;
// otherwise `Permissions` when given, else those of the file it replaces.
QString WriteFileAtomic(const QString& FileName, const QByteArray& data, bool Secret = false,
                        QFileDevice::Permissions Permissions = {});

// The same checked write for a file that is written piece by piece (a download, an entry
// unpacked from an archive). Nothing reaches FileName until Commit: Commit flushes the
// buffer, syncs the file to the disk and checks each step before the rename, and any failure
// on the way (a short write, a full disk found at the flush or the sync, a temporary file that
// vanished) cancels the rename and keeps the old file. QSaveFile::commit alone is not enough:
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
    QString Fail();
    QSaveFile FFile;
    QString FError;
    qint64 FWritten = 0;
    bool FFailed = false;
};

// Writes the component's text form to FileName (created or replaced). Throws EStreamError
// when the file cannot be written; the previous file is then untouched.
void SaveComponentToTextFile(const QObject* Component, const QString& FileName, bool Secret = false);
// Writes the component's binary component stream to FileName, like SaveComponentToTextFile.
void SaveComponentToFile(const QObject* Component, const QString& FileName, bool Secret = false);

// Reads a text form into the existing component. Unknown properties and values that do not
// convert are skipped; EStreamError when the file cannot be read, EParserError on a syntax
// error (the properties before it have been applied).
void LoadComponentFromTextFile(QObject* Component, const QString& FileName);
// Reads a binary component stream into the existing component; a malformed stream throws
// EParserError and leaves the component untouched.
void LoadComponentFromFile(QObject* Component, const QString& FileName);

// Copies FileName to FileName + ".bak", replacing an older copy. A failure shows
// "Copy failed: %s (%s)" in an error box; the caller is not told.
void BackupFile(const QString& FileName);
// When FileName is missing, unreadable or empty and FileName + ".bak" exists, copies the
// backup over it. A missing backup or folder is ignored silently; another failure is raised
// (EStreamError) when RaiseErrors is set, else shown in an error box captioned "Error".
void RestoreFromBackup(const QString& FileName, bool RaiseErrors = false);

// What the last read of a settings file found, for the saves that follow it. A file that
// existed but could not be read whole (a damaged line, a read error) is not saved over
// silently: the first save keeps it as FileName + ".damaged", and the ".bak" copy (the last
// good settings) is only refreshed after a good read.
class TSettingsFileGuard {
public:
    // After reading FileName: Damaged when the file was there and could not be read whole.
    void ReadDone(const QString& FileName, bool Damaged);
    bool Damaged() const { return FDamaged; }
    // Before saving to FileName: after a damaged read of that file, the first save copies it
    // to FileName + ".damaged" (replacing an older copy). Throws EStreamError when that copy
    // cannot be made, so that the damaged file is not saved over.
    void BeforeSave(const QString& FileName);
    // Whether a save to FileName may be copied to its ".bak".
    bool BackupAllowed(const QString& FileName) const;

private:
    bool SameFile(const QString& FileName) const;
    QString FFileName;
    bool FDamaged = false;
    bool FKept = false;
};

} // namespace hv_utils
