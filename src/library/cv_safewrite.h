// Replacing a file without ever leaving it half written. The new content is built in a hidden
// copy in the file's own folder (".cvtmp" and random letters, the file's extension kept),
// flushed, given the owner, group, mode and every "user." attribute of the original, and
// renamed over the original once the original is known to be unchanged (inode, size, times);
// the folder is flushed last. A kill at any moment leaves the old or the new file whole, and a
// reader that has the old file open keeps reading the old one.
//
// What cannot be done safely is refused with a reason and the original stays as it is: a file
// with several hard links, a folder that refuses new files, a full disk, an owner, mode or
// attribute that cannot be carried over, an original changed by another program meanwhile.
// A symbolic link stands for its target, which is replaced; the link stays.
//
// Every replacement first removes our copies older than an hour from the folder (what a kill
// left behind).
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>

namespace cv_safewrite {

inline constexpr const char* kTempPrefix = ".cvtmp";
inline constexpr qint64 kLeftoverAgeSecs = 3600;

// The steps of a replacement, in their order. The callers run Detach, Write and Append on
// the copy themselves; Begin runs Create and Copy, Commit the rest.
enum class TStep { Create, Copy, Detach, Write, Append, Carry, Flush, Check, Rename, FlushFolder };
const char* StepName(TStep step);

// Tests only: asked before every step with the file being replaced. A non-zero result is
// taken as the errno of a failure of that step; the hook may also block (a write held open,
// a process killed at that step). Empty: no hook.
using TStepHook = std::function<int(TStep step, const QString& target)>;
void SetStepHook(TStepHook hook);

// Removes our copies (kTempPrefix...) older than kLeftoverAgeSecs from a folder; the number
// removed. Names are taken as bytes, whatever their encoding.
int RemoveLeftovers(const QByteArray& folder);

// A hidden name for a copy of `file` in `folder`: kTempPrefix, random letters and the file's
// extension, within 255 bytes.
QByteArray HiddenName(const QByteArray& folder, const QByteArray& file);

class TReplace {
public:
    TReplace() = default;
    ~TReplace(); // a replacement not committed removes its copy
    TReplace(const TReplace&) = delete;
    TReplace& operator=(const TReplace&) = delete;

    // Opens the file to replace and makes its copy. ACopy: the copy starts with the
    // original's bytes, else empty. AMayBeMissing: a missing file is created by the rename
    // (nothing to carry over). False with the reason when refused.
    bool Begin(const QString& AFile, bool ACopy, bool AMayBeMissing = false);
    // The copy, by name (for code that opens files by name) and as an open descriptor.
    const QString& TempName() const { return FTempName; }
    int TempFd() const { return FTempFd; }
    // The file that is replaced (a symbolic link resolved).
    const QString& Target() const { return FTarget; }

    // Asks the step hook; false (refused, with the reason) when it injects a failure.
    bool Step(TStep step);
    // A failure of the caller's own work on the copy; always false.
    bool Fail(const QString& AReason, int AErrno = 0);
    // Carries owner, group, mode and attributes over, flushes, checks the original, renames,
    // flushes the folder. False with the reason when refused (the copy is then removed).
    bool Commit();

    // Why the replacement was refused; empty while none was.
    const QString& Reason() const { return FReason; }

private:
    bool Refuse(const QString& AWhat, int AErrno);
    bool CarryOver();
    void RemoveCopy();

    QString FTarget;
    QByteArray FTargetPath, FFolderPath, FTempPath;
    QString FTempName;
    QString FReason;
    int FOrigFd = -1;
    int FTempFd = -1;
    bool FHadOriginal = false;
    bool FCommitted = false;
    struct stat FOrig {};
};

} // namespace cv_safewrite
