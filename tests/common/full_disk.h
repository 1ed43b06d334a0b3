// A full disk for the tests, in two ways: a file size limit (RLIMIT_FSIZE) on this process and
// the programs it starts, with SIGXFSZ ignored so that a write past it fails with EFBIG as a
// write to a full disk fails; and a filler file that leaves a file system (a SmallTmpfs) with
// just so many bytes free.
#pragma once
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

namespace testutil {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(qint64 ABytes) {
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        m_saved = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit lim = m_old;
        lim.rlim_cur = rlim_t(ABytes);
        m_ok = m_saved && setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (m_saved) setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_previous);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_previous)(int) = SIG_DFL;
    bool m_saved = false;
    bool m_ok = false;
};

// Bytes free for files on the file system of `AFolder` (-1 when unknown).
inline qint64 freeBytes(const QString& AFolder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(AFolder).constData(), &st) != 0) return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// Writes `AFiller` so that `AFree` bytes stay free on its file system (rounded down to its
// blocks); false when it cannot. Removing the filler gives the space back.
inline bool fillDisk(const QString& AFiller, qint64 AFree) {
    const qint64 have = freeBytes(QString(AFiller).section(QLatin1Char('/'), 0, -2));
    if (have < AFree) return false;
    QFile f(AFiller);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(1 << 16, 'f');
    for (qint64 left = have - AFree; left > 0;) {
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n) return false;
        left -= n;
    }
    f.close();
    return true;
}

} // namespace testutil
