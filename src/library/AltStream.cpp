/*
 * Keeps a file's APEv2 tag in an extended attribute and presents it to the tag code as a
 * TTagContainer. Install registers Open as the factory, which gives a container for stream names
 * and null, meaning the plain file, for others. A container loads the whole attribute on Open,
 * edits it in memory and stores it on Flush, so Close without Flush drops the edits. Attribute
 * writes and removals first ask the fault hook, which threads share under a mutex.
 */
#include "AltStream.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mutex>
#include <sys/xattr.h>

#include "APETag.h"

namespace AltStream {
namespace {

std::mutex gFaultLock;
TWriteFault gFault;

int InjectedFault(const QString& owner)
{
    // The hook runs with this non-recursive mutex held, so it must not call SetWriteFault or write
    // a stream itself.
    std::lock_guard lock(gFaultLock);
    return gFault ? gFault(owner) : 0;
}

// The whole value of the attribute; false (errno set) when missing or unreadable.
bool ReadAttribute(const QByteArray& path, QByteArray& value)
{
    // The size and the value come from two separate calls, so the attribute may change in between.
    // If it grows from 100 to 150 bytes, the second call fails with ERANGE and the next round asks
    // for the size again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.constData(), kAttributeName, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size);
        // A present but empty attribute ends here, since getxattr with size 0 would only report
        // the length again.
        if (size == 0)
            return true;
        const ssize_t got = ::getxattr(path.constData(), kAttributeName, value.data(), size_t(size));
        if (got >= 0) {
            value.resize(got);
            return true;
        }
        if (errno != ERANGE) // grown in between: ask again
            return false;
    }
    // Set explicitly so that Open cannot take a constantly changing attribute for a missing one,
    // which is ENODATA.
    errno = ERANGE;
    return false;
}

bool WriteAttribute(const QString& owner, const QByteArray& path, const QByteArray& value, int flags)
{
    if (const int fault = InjectedFault(owner)) {
        errno = fault;
        return false;
    }
    return ::setxattr(path.constData(), kAttributeName, value.constData(), size_t(value.size()), flags) == 0;
}

// The attribute as a tag container: read whole on open, edited in memory, written whole by
// Flush (setxattr replaces the value atomically).
class TAttributeContainer final : public TTagContainer {
public:
    explicit TAttributeContainer(const QString& owner) : FOwner(owner), FPath(QFile::encodeName(owner)) {}

    bool Exists() override
    {
        return ::getxattr(FPath.constData(), kAttributeName, nullptr, 0) >= 0;
    }
    bool Open(bool write, bool create) override
    {
        FDirty = false;
        FWritable = write || create;
        if (ReadAttribute(FPath, FValue))
            return true;
        // A failed read can leave a buffer that was sized but not filled.
        FValue.clear();
        // A missing stream opened for writing starts empty; Flush creates it.
        return FWritable && errno == ENODATA && QFileInfo(FOwner).isFile();
    }
    qint64 Size() override { return FValue.size(); }
    bool ReadAt(qint64 pos, char* buf, qint64 len) override
    {
        if (pos < 0 || len < 0 || pos + len > FValue.size())
            return false;
        memcpy(buf, FValue.constData() + pos, size_t(len));
        return true;
    }
    bool WriteAt(qint64 pos, const char* buf, qint64 len) override
    {
        // A write may start at the end but not beyond it, so no gap arises: with 100 bytes held,
        // position 100 appends and 101 is refused.
        if (!FWritable || pos < 0 || len < 0 || pos > FValue.size() || pos + len > APETag::kMaxValueSize * 2)
            return false;
        if (pos + len > FValue.size())
            FValue.resize(pos + len);
        memcpy(FValue.data() + pos, buf, size_t(len));
        FDirty = true;
        return true;
    }
    bool Truncate(qint64 size) override
    {
        if (!FWritable || size < 0 || size > FValue.size())
            return false;
        FValue.resize(size);
        FDirty = true;
        return true;
    }
    bool Flush() override
    {
        if (!FDirty)
            return true;
        FDirty = false;
        return WriteAttribute(FOwner, FPath, FValue, 0);
    }
    // The container has no read-only state of its own; a refusal by the file system shows up in
    // Flush.
    bool MakeWritable() override { return true; }
    void Close() override
    {
        FValue.clear();
        FDirty = false;
    }

private:
    QString FOwner;
    QByteArray FPath;
    QByteArray FValue;
    bool FWritable = false;
    bool FDirty = false;
};

} // namespace

bool IsStreamName(const QString& name)
{
    // An empty suffix is ruled out first because every name ends with an empty string.
    return !APETag::AddInfoStreamSuffix.isEmpty() && name.endsWith(APETag::AddInfoStreamSuffix);
}

QString OwnerFile(const QString& name)
{
    return IsStreamName(name) ? name.left(name.size() - APETag::AddInfoStreamSuffix.size()) : name;
}

bool Exists(const QString& name)
{
    return TAttributeContainer(OwnerFile(name)).Exists();
}

bool Remove(const QString& name)
{
    const QString owner = OwnerFile(name);
    if (const int fault = InjectedFault(owner)) {
        errno = fault;
        return false;
    }
    // An attribute that was already absent counts as removed.
    return ::removexattr(QFile::encodeName(owner).constData(), kAttributeName) == 0 || errno == ENODATA;
}

std::unique_ptr<TTagContainer> Open(const QString& name)
{
    if (!IsStreamName(name))
        return nullptr;
    return std::make_unique<TAttributeContainer>(OwnerFile(name));
}

void Install() { APETag::SetContainerFactory(Open); }

void SetWriteFault(TWriteFault fault)
{
    std::lock_guard lock(gFaultLock);
    gFault = std::move(fault);
}

} // namespace AltStream
