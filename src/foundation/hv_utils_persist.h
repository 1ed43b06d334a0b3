// Putting settings components into files and back (namespace hv_utils), with the backup
// protocol: every save is followed by a copy to "<file>.bak"; before a read a missing or
// empty file is replaced by that copy.
//
// Saving writes a temporary file in the same folder and renames it into place, so a crash or
// a full disk never leaves a damaged file: the old file (and its ".bak") stay until the new
// one is complete. Files that hold secrets are saved with `Secret` set and get mode 0600;
// their ".bak" copy keeps the file's mode.
#pragma once
#include "hv_utils_checked.h"

#include <QByteArray>
#include <QString>

class QObject;

namespace hv_utils {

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
