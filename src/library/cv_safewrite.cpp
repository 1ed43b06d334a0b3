/*
 * Replaces a file as a whole, so that its name leads either to the old content or to the complete
 * new one. TReplace::Begin makes a hidden file in the target's folder, filled with a copy of the
 * original on request; the caller changes that copy, and Commit gives it the original's owner,
 * mode and user attributes, flushes it and renames it over the target. Before the rename the
 * original is only read. Each refusal goes through Refuse, which keeps the reason and deletes the
 * copy, and the destructor deletes a copy that was not committed. A process-wide hook is asked
 * before the steps and can make them fail.
 */
#include "cv_safewrite.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace cv_safewrite {
namespace {

std::mutex gHookLock;
TStepHook gHook;

// The hook is copied under the lock and called without it, so it may run long or call SetStepHook
// itself. 0, also the answer without a hook, lets the step go on; other values are taken as an
// errno.
int AskHook(TStep step, const QString& target)
{
    TStepHook hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gHook;
    }
    return hook ? hook(step, target) : 0;
}

QString ErrorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// "/a/b.mp3" gives "/a", "/b.mp3" gives "/" and "b.mp3" gives ".".
QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file name's extension with its dot ("" when none), as bytes.
QByteArray ExtensionOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray name = file.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // A dot at the very start marks a hidden file and not an extension: ".cover" gives "",
    // "a.tar.gz" gives ".gz".
    return dot > 0 ? name.mid(dot) : QByteArray();
}

// Device and inode tell whether the name still leads to the same file, size and times whether it
// was changed. The change time also moves when a program writes and then sets the modification
// time back, or alters only the mode.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Copies the whole of `from` into `to` (both at offset 0): in the kernel where it can, by
// blocks otherwise. 0 or the errno of the failure.
int CopyAll(int from, int to, qint64 size)
{
    // Both calls below work on explicit offsets and leave the descriptors' own positions alone.
    // The two offsets advance together, so the block copy can take over exactly where the kernel
    // copy stopped. A size of 0 copies nothing and succeeds.
    loff_t in = 0, out = 0;
    bool kernel = true;
    while (in < size) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(std::min<qint64>(size - in, 1 << 30)), 0);
            if (n > 0)
                continue;
            if (n == 0)
                return EIO; // the file became shorter under us
            if (errno == EINTR)
                continue;
            // These errors mean that the kernel or file system cannot copy this way; any other
            // error is a real failure and ends the copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return errno;
            kernel = false;
        }
        std::vector<char> buf(1 << 20);
        const ssize_t got = ::pread(from, buf.data(), std::min<size_t>(buf.size(), size_t(size - in)), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        // pwrite may take fewer bytes than offered, so the rest is offered again; the offsets move
        // on only when the whole block is written.
        for (ssize_t done = 0; done < got;) {
            const ssize_t w = ::pwrite(to, buf.data() + done, size_t(got - done), out + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : EIO;
            done += w;
        }
        in += got;
        out += got;
    }
    return 0;
}

// Attributes of other name spaces, such as "security." or "system.", are not copied by CarryOver.
bool IsUserAttribute(const char* name) { return strncmp(name, "user.", 5) == 0; }

} // namespace

const char* StepName(TStep step)
{
    switch (step) {
    case TStep::Create: return "create";
    case TStep::Copy: return "copy";
    case TStep::Detach: return "detach";
    case TStep::Write: return "write";
    case TStep::Append: return "append";
    case TStep::Carry: return "carry";
    case TStep::Flush: return "flush";
    case TStep::Check: return "check";
    case TStep::Rename: return "rename";
    case TStep::FlushFolder: return "flushfolder";
    }
    return "";
}

// An empty hook switches the asking off. A call already under way finishes with its own copy of
// the old hook.
void SetStepHook(TStepHook hook)
{
    std::lock_guard lock(gHookLock);
    gHook = std::move(hook);
}

// Deletes only regular files that carry the prefix and are older than the limit, since a younger
// one may be the copy of a replacement still under way. Links are not followed. Failures are
// passed over: a folder that cannot be opened gives 0.
int RemoveLeftovers(const QByteArray& folder)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return 0;
    const int dfd = ::dirfd(d);
    const time_t limit = ::time(nullptr) - kLeftoverAgeSecs;
    const size_t prefix = strlen(kTempPrefix);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (strncmp(e->d_name, kTempPrefix, prefix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtime < limit && ::unlinkat(dfd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

QByteArray HiddenName(const QByteArray& folder, const QByteArray& file)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray name(kTempPrefix);
    // sizeof counts the closing zero, so 53 - 1 = 52 letters are drawn from; ten draws give 52^10,
    // about 1.4 * 10^17 names.
    for (int i = 0; i < 10; ++i)
        name.append(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    QByteArray ext = ExtensionOf(file);
    // An extension too long for a file name is left out rather than letting the creation fail. In
    // the root folder the result starts with "//", which Linux reads as "/".
    if (name.size() + ext.size() > NAME_MAX)
        ext.clear();
    return folder + '/' + name + ext;
}

TReplace::~TReplace()
{
    // FOrigFd stays open until here because CarryOver reads the attributes through it.
    if (!FCommitted)
        RemoveCopy();
    if (FOrigFd >= 0)
        ::close(FOrigFd);
}

// Can be called again at no cost: descriptor and path are cleared once dealt with, so a later call
// cannot close a reused number or delete a file that has since taken the name.
void TReplace::RemoveCopy()
{
    if (FTempFd >= 0) {
        ::close(FTempFd);
        FTempFd = -1;
    }
    if (!FTempPath.isEmpty()) {
        ::unlink(FTempPath.constData());
        FTempPath.clear();
    }
}

// Returns false so that callers can leave with it in one statement. ENOENT gives "the file cannot
// be opened: No such file or directory"; with 0 the text stands alone.
bool TReplace::Refuse(const QString& AWhat, int AErrno)
{
    FReason = AErrno ? AWhat + QStringLiteral(": ") + ErrorText(AErrno) : AWhat;
    RemoveCopy();
    return false;
}

bool TReplace::Fail(const QString& AReason, int AErrno) { return Refuse(AReason, AErrno); }

// A failure from the hook takes the same way out as a real one: reason kept, copy removed, false
// returned.
bool TReplace::Step(TStep step)
{
    const int err = AskHook(step, FTarget);
    if (err == 0)
        return true;
    switch (step) {
    case TStep::Create: return Refuse(QStringLiteral("the folder refuses new files"), err);
    case TStep::Copy:
    case TStep::Detach:
    case TStep::Write:
    case TStep::Append: return Refuse(QStringLiteral("the copy cannot be written"), err);
    case TStep::Carry: return Refuse(QStringLiteral("the owner, mode or attributes cannot be carried over"), err);
    case TStep::Flush: return Refuse(QStringLiteral("the copy cannot be flushed"), err);
    case TStep::Check: return Refuse(QStringLiteral("the file was changed by another program meanwhile"), 0);
    case TStep::Rename:
    case TStep::FlushFolder: return Refuse(QStringLiteral("the copy cannot be renamed over the file"), err);
    }
    return false;
}

bool TReplace::Begin(const QString& AFile, bool ACopy, bool AMayBeMissing)
{
    FTarget = AFile;
    const QByteArray given = QFile::encodeName(AFile);
    char resolved[PATH_MAX];
    // Links are resolved first, because the rename would otherwise replace the link itself and
    // leave the file behind it unchanged.
    if (::realpath(given.constData(), resolved)) {
        FTargetPath = resolved;
    } else if (AMayBeMissing && errno == ENOENT) {
        FTargetPath = given; // created by the rename
    } else {
        return Refuse(QStringLiteral("the file cannot be opened"), errno);
    }
    FTarget = QFile::decodeName(FTargetPath);
    FFolderPath = FolderOf(FTargetPath);

    FOrigFd = ::open(FTargetPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (FOrigFd >= 0) {
        FHadOriginal = true;
        // This state of the original is what Commit later compares with and what CarryOver takes
        // owner and mode from.
        if (::fstat(FOrigFd, &FOrig) != 0)
            return Refuse(QStringLiteral("the file cannot be opened"), errno);
        if (!S_ISREG(FOrig.st_mode))
            return Refuse(QStringLiteral("the file is not a regular file"), 0);
        // A rename changes one name only; the other hard links would go on showing the old
        // content.
        if (FOrig.st_nlink > 1)
            return Refuse(QStringLiteral("the file has %1 hard links").arg(FOrig.st_nlink), 0);
        // A rename needs rights on the folder, not on the file, so without this test a
        // write-protected file would be replaced. AT_EACCESS asks for the effective user, as a
        // real open would.
        if (::faccessat(AT_FDCWD, FTargetPath.constData(), W_OK, AT_EACCESS) != 0)
            return Refuse(QStringLiteral("the file is not writable"), errno);
    } else if (!(AMayBeMissing && errno == ENOENT)) {
        return Refuse(QStringLiteral("the file cannot be opened"), errno);
    }

    RemoveLeftovers(FFolderPath);

    if (!Step(TStep::Create))
        return false;
    // O_EXCL makes the creation fail on a name that exists, and a new name is then drawn, up to 22
    // tries in all. Mode 0600 keeps the content from other users until CarryOver sets the final
    // mode. The copy has to be in the target's folder because rename does not work across file
    // systems.
    for (int attempt = 0; FTempFd < 0; ++attempt) {
        FTempPath = HiddenName(FFolderPath, FTargetPath);
        FTempFd = ::open(FTempPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (FTempFd < 0) {
            const int err = errno;
            // The name may belong to somebody else's file, so it is forgotten before Refuse calls
            // RemoveCopy, which would delete it.
            FTempPath.clear();
            if (err != EEXIST || attempt > 20)
                return Refuse(QStringLiteral("the folder refuses new files"), err);
        }
    }
    FTempName = QFile::decodeName(FTempPath);

    if (ACopy && FHadOriginal) {
        if (!Step(TStep::Copy))
            return false;
        if (const int err = CopyAll(FOrigFd, FTempFd, FOrig.st_size))
            return Refuse(QStringLiteral("the copy cannot be written"), err);
    }
    return true;
}

bool TReplace::CarryOver()
{
    // A newly made file has nothing to take over and keeps the owner and mode it was created with.
    if (!FHadOriginal)
        return true;
    struct stat now {};
    if (::fstat(FTempFd, &now) != 0)
        return Refuse(QStringLiteral("the copy cannot be read"), errno);
    // The owner is set only if it differs, as ordinary users may not give files away. It comes
    // before the mode because a change of owner can clear the set-user-ID and set-group-ID bits.
    if ((now.st_uid != FOrig.st_uid || now.st_gid != FOrig.st_gid) &&
        ::fchown(FTempFd, FOrig.st_uid, FOrig.st_gid) != 0)
        return Refuse(QStringLiteral("the owner cannot be carried over"), errno);
    if (::fchmod(FTempFd, FOrig.st_mode & 07777) != 0)
        return Refuse(QStringLiteral("the mode cannot be carried over"), errno);

    // A call with size 0 only tells the length needed; the second one fetches the names.
    ssize_t size = ::flistxattr(FOrigFd, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP)
            return true; // the file system keeps no attributes: nothing to carry
        return Refuse(QStringLiteral("the attributes cannot be read"), errno);
    }
    QByteArray names(size, '\0');
    size = ::flistxattr(FOrigFd, names.data(), size_t(names.size()));
    if (size < 0)
        return Refuse(QStringLiteral("the attributes cannot be read"), errno);
    // The names follow each other, each closed by a zero: "user.a" and "user.bc" take 7 + 8 = 15
    // bytes, and the steps are 7 and 8.
    for (const char* p = names.constData(); p < names.constData() + size; p += strlen(p) + 1) {
        if (!IsUserAttribute(p))
            continue;
        QByteArray value;
        ssize_t len = ::fgetxattr(FOrigFd, p, nullptr, 0);
        if (len >= 0) {
            value.resize(len);
            // An empty value is not fetched, since size 0 would again only ask for the length. If
            // the value became shorter between the calls, the resize below cuts it to what was
            // read; if it grew, the call fails and the file is refused.
            len = len ? ::fgetxattr(FOrigFd, p, value.data(), size_t(value.size())) : 0;
        }
        if (len < 0)
            return Refuse(QStringLiteral("the attribute %1 cannot be read").arg(QString::fromLatin1(p)), errno);
        value.resize(len);
        if (::fsetxattr(FTempFd, p, value.constData(), size_t(value.size()), 0) != 0)
            return Refuse(QStringLiteral("the attribute %1 cannot be carried over").arg(QString::fromLatin1(p)), errno);
    }
    return true;
}

bool TReplace::Commit()
{
    // There is no copy when Begin failed, a step was refused or Commit already succeeded; the
    // reason kept from before stays as it is.
    if (FTempFd < 0)
        return false;
    if (!Step(TStep::Carry) || !CarryOver())
        return false;
    if (!Step(TStep::Flush))
        return false;
    // Comes after CarryOver, so that owner, mode and attributes are flushed too, and before the
    // rename, so that after a power cut the name does not lead to content that never reached the
    // disk.
    if (::fsync(FTempFd) != 0)
        return Refuse(QStringLiteral("the copy cannot be flushed"), errno);
    if (!Step(TStep::Check))
        return false;
    // Compared as late as possible, after the flush that may take long, so that changes made
    // during the copying and writing are noticed too.
    struct stat now {};
    if (FHadOriginal) {
        if (::stat(FTargetPath.constData(), &now) != 0 || !SameFile(now, FOrig))
            return Refuse(QStringLiteral("the file was changed by another program meanwhile"), 0);
    } else if (::lstat(FTargetPath.constData(), &now) == 0) {
        return Refuse(QStringLiteral("the file was made by another program meanwhile"), 0);
    }
    if (!Step(TStep::Rename))
        return false;
    if (::rename(FTempPath.constData(), FTargetPath.constData()) != 0)
        return Refuse(QStringLiteral("the copy cannot be renamed over the file"), errno);
    // From here on the temporary name no longer exists. The flag and the emptied path keep the
    // destructor from trying to delete it.
    FCommitted = true;
    ::close(FTempFd);
    FTempFd = -1;
    FTempPath.clear();
    // The new name is durable once the folder is; a failure here cannot undo the rename.
    AskHook(TStep::FlushFolder, FTarget);
    // The result is not checked: the new content is already in place, and reporting false would
    // tell the caller that the old file is still there.
    const int dfd = ::open(FFolderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace cv_safewrite
