// A small file system of its own: a tmpfs of a given size mounted on a temporary folder, for
// the cases of a full or read-only disk. Unmounted and removed with the object. Mounting needs
// the right to mount (the test machine runs its tests as root); a fixture that cannot mount
// fails its test.
#pragma once
#include <sys/mount.h>

#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

namespace testutil {

class SmallTmpfs {
public:
    ~SmallTmpfs() {
        if (m_mounted) ::umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    // Mounts `ABytes` of tmpfs, read-only when asked; false with the reason.
    bool mount(qint64 ABytes, bool AReadOnly, std::string* AWhy) {
        if (!m_dir.isValid()) {
            *AWhy = "no temporary folder";
            return false;
        }
        const std::string options = "size=" + std::to_string(ABytes) + ",mode=0755";
        if (::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", AReadOnly ? MS_RDONLY : 0,
                    options.c_str()) != 0) {
            *AWhy = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        m_mounted = true;
        return true;
    }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& AName) const { return m_dir.filePath(AName); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace testutil
