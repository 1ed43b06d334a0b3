// File and folder services: sizes and times, listing, recursive delete and copy, path
// clean-up, special folders, the recycle bin and copying a stream into memory.
#pragma once
#include "clock.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QBuffer;
class QIODevice;

namespace hv_utils {

// Raised by CopyDirectory with raiseOnError: "Code %d. Cannot copy "%s" to "%s"".
class EDirCopyException : public std::runtime_error {
public:
    EDirCopyException(int code, const QString& source, const QString& target);
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// A new memory buffer holding the whole source from its beginning, positioned at its end;
// nullptr for a null source.
std::unique_ptr<QBuffer> CopyToMemoryStream(QIODevice* source);

// How a capped read of a whole file ended.
enum class TCappedRead { Ok, TooLarge, ReadError };
// Reads the open file from where it stands to its end into Out, taking memory by what the file
// holds (its announced size, then whatever it grew by), never by the cap: more than Cap bytes
// gives TooLarge, a failed read ReadError (Out then holds what was read).
TCappedRead ReadFileCapped(QIODevice& f, qint64 Cap, QByteArray& Out);

// Size of the file, 0 when it cannot be opened.
qint64 GetFileSize(const QString& fileName);
// Last-write time as local date-time; 0 when the path does not exist.
platform::TDateTime GetFileModifiedTime(const QString& fileName);

// Filter over a found file; an empty filter accepts every file.
using TFileFilter = std::function<bool(const QFileInfo&)>;
// Full paths of the folder's files (and its subfolders' when recursive), in name order,
// files of a folder before those of its subfolders. Symbolic links to folders are not
// followed. Empty when the folder does not exist.
QStringList ListFiles(const QString& folder, bool recursive, const TFileFilter& filter = {});

// Deletes the folder with everything in it. A symbolic link inside is removed as a link;
// what it points to is never touched. True when the folder no longer exists afterwards.
bool DeleteDirectory(const QString& folder);

// Copies the folder tree `source` into `target`. Existing target files are kept unless
// `overwrite`. True when every entry was copied or kept; with `raiseOnError` the first
// failed copy raises EDirCopyException. A missing source copies nothing and gives true.
// Links are never followed or written through: links in the source are skipped, a link in
// the target at a file's name is replaced by the copied file (what it points to stays as it
// is), and a link in the target where a folder goes fails that folder (ELOOP). Each file is
// written to a temporary name and renamed into place.
bool CopyDirectory(const QString& source, const QString& target, bool overwrite, bool raiseOnError);

// Copies one file (a link to a file is followed) to the new file `target`, never replacing
// anything there, a link included; keeps the mode and the modification time. A failed copy
// leaves no target. Returns 0 or the errno of the failure (EEXIST: the target exists).
// `Stop`, asked between blocks of 64 KB, ends the copy with ECANCELED (no target left), so a
// long copy can be called off at once.
int CopyFileNew(const QString& source, const QString& target, const std::function<bool()>& Stop = {});

// The path with "." and ".." parts resolved (a trailing delimiter is kept); unchanged when
// empty.
QString CanonicalizePath(const QString& s);

// The current path of a standard folder, with a trailing delimiter.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation location);

// Moves the file to the desktop trash. 0 when done, else an error number (ENOENT when the
// file does not exist).
int DeleteToRecycleBin(const QString& fileName);

} // namespace hv_utils
