// The readers of outside input of the POST uploads: the framed message's header and the
// event-set archive (checked entries, caps, extraction below one folder, each entry written
// through the checked writer).
#include "cv_remote_post.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <zip.h>

#include "hv_utils_persist.h"

namespace cv_remote {

namespace {

// The archive, open for reading; discarded (never written) when done.
class TZipReader {
public:
    // When zip_open fails there is no handle to ask for the reason, so the text is built from the
    // bare error code. It is copied into a std::string before zip_error_fini releases the memory
    // behind it.
    explicit TZipReader(const QString& AName) {
        int err = 0;
        FZip = zip_open(QFile::encodeName(AName).constData(), ZIP_RDONLY, &err);
        if (!FZip) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const std::string msg = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw EZipError(msg);
        }
    }
    ~TZipReader() {
        if (FZip) zip_discard(FZip);
    }
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;
    zip_t* Zip() const { return FZip; }
    // Call this straight after the libzip call that failed: the text is the archive's last error,
    // which a later call may replace.
    [[noreturn]] void Fail() const { throw EZipError(zip_strerror(FZip)); }

private:
    zip_t* FZip = nullptr;
};

// One entry checked: its path below the import folder ("" for the folder itself), whether it is
// a folder, and its declared size.
struct TEntry {
    zip_uint64_t Index = 0;
    QString Path;
    bool Folder = false;
    qint64 Size = 0;
};

// Turns an entry name into a relative path with single slashes, or throws. "a\./b//c.txt" becomes
// "a/b/c.txt", and "./" becomes "". Backslashes are converted first so that "..\x" is caught by
// the ".." test as well. Any ".." is refused, even in "a/../b", which would stay inside.
QString SafeEntryPath(const QString& AName) {
    QString n = AName;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/')))
        throw EZipError(QStringLiteral("Absolute entry path \"%1\"").arg(AName).toStdString());
    if (n.size() >= 2 && n[1] == QLatin1Char(':'))
        throw EZipError(QStringLiteral("Entry path with a drive \"%1\"").arg(AName).toStdString());
    QStringList parts;
    for (const QString& p : n.split(QLatin1Char('/'))) {
        if (p.isEmpty() || p == QLatin1String(".")) continue;
        if (p == QLatin1String(".."))
            throw EZipError(QStringLiteral("Entry path leaves the folder \"%1\"").arg(AName).toStdString());
        if (p.contains(QChar(0))) throw EZipError("Entry path with a zero character");
        parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

// Runs over the whole archive before anything is extracted, so one bad entry refuses the import
// while the disk is still untouched.
QList<TEntry> CheckedEntries(const TZipReader& AZip) {
    const zip_int64_t count = zip_get_num_entries(AZip.Zip(), 0);
    if (count < 0) AZip.Fail();
    if (count > kMaxImportEntries)
        throw EZipError(QStringLiteral("Too many entries (%1, at most %2)").arg(count).arg(kMaxImportEntries).toStdString());
    QList<TEntry> list;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(AZip.Zip(), zip_uint64_t(i), 0, &st) != 0) AZip.Fail();
        const QString name = QString::fromUtf8(st.name ? st.name : "");
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(AZip.Zip(), zip_uint64_t(i), 0, &opsys, &attr) != 0) AZip.Fail();
        // For Unix entries the upper 16 bits of the attributes are the file mode. A link with
        // attributes 0xA1FF0000 has mode 0120777, and the mask 0170000 leaves 0120000, the type of
        // a symbolic link.
        if (opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & 0170000) == 0120000)
            throw EZipError(QStringLiteral("Link entry \"%1\"").arg(name).toStdString());
        TEntry e;
        e.Index = zip_uint64_t(i);
        e.Path = SafeEntryPath(name);
        // Decided from the raw name, because SafeEntryPath drops the trailing slash that marks a
        // folder: "a/" has the path "a".
        e.Folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) || e.Path.isEmpty();
        // The declared size is clamped to one byte over the cap before the cast: a huge unsigned
        // value would otherwise turn negative and lower the total. One byte over is enough to fail
        // the test below. An entry that declares no size counts as 0 here and is measured in
        // ExtractEntries.
        e.Size = (st.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(kMaxImportBytes) + 1)) : 0;
        total += e.Size;
        if (total > kMaxImportBytes)
            throw EZipError(QStringLiteral("Archive too large (more than %1 bytes unpacked)").arg(kMaxImportBytes).toStdString());
        list << e;
    }
    return list;
}

// Counts the bytes really unpacked, since declared sizes may be missing or too small. AFolder must
// end with a slash, as entry paths are appended to it directly. Files finished before a throw stay
// on disk; nothing here removes them.
void ExtractEntries(const TZipReader& AZip, const QList<TEntry>& AEntries, const QString& AFolder, qint64 ABudget) {
    const qint64 cap = std::min(ABudget, kMaxImportBytes);
    qint64 total = 0;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (const TEntry& e : AEntries) {
        const QString target = AFolder + e.Path;
        if (e.Folder) {
            if (!QDir().mkpath(target))
                throw EInOutError(QStringLiteral("Cannot create folder \"%1\"").arg(target).toStdString());
            continue;
        }
        // An archive may list "a/b.txt" without an entry for "a/", so the parent folder is made
        // for each file.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw EInOutError(QStringLiteral("Cannot create folder for \"%1\"").arg(target).toStdString());
        // Link entries were refused in CheckedEntries, so this is about a link that already stands
        // at the target.
        if (QFileInfo(target).isSymLink())
            throw EInOutError(QStringLiteral("Cannot write through a link \"%1\"").arg(target).toStdString());
        zip_file_t* zf = zip_fopen_index(AZip.Zip(), e.Index, 0);
        if (!zf) AZip.Fail();
        // Closes the entry on every way out, throws included, and before the archive it belongs
        // to.
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(zf, zip_fclose);
        // Checked to the last byte: an entry that the disk cannot take whole fails the import,
        // never a cut events file or list taken for the whole one.
        hv_utils::TCheckedFileWriter out(target);
        if (!out.Open())
            throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.ErrorString()).toStdString());
        for (;;) {
            const zip_int64_t n = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
            if (n < 0) throw EZipError(zip_file_strerror(zf));
            if (n == 0) break;
            // The total runs over all entries and is tested before the write, so the block that
            // passes the cap never reaches the file.
            total += n;
            if (total > cap) throw EZipError(QStringLiteral("Archive too large (more than %1 bytes unpacked)").arg(cap).toStdString());
            if (!out.Write(buf.constData(), n))
                throw EInOutError(QStringLiteral("Write error on \"%1\". %2").arg(target, out.ErrorString()).toStdString());
        }
        if (const QString error = out.Commit(); !error.isEmpty())
            throw EInOutError(QStringLiteral("Write error on \"%1\". %2").arg(target, error).toStdString());
    }
}


} // namespace

// ---- The event-set archive -------------------------------------------------------------

struct TEventSetArchive::TImpl {
    // Zip must stay declared before Entries: members are built in that order, and CheckedEntries
    // reads from Zip. If it throws, the finished Zip is destroyed and the archive closed.
    explicit TImpl(const QString& AName) : Zip(AName), Entries(CheckedEntries(Zip)) {}
    TZipReader Zip;
    QList<TEntry> Entries;
};

TEventSetArchive::TEventSetArchive(const QString& AZipFile) : F(std::make_unique<TImpl>(AZipFile)) {}
// Defined here because the unique_ptr needs the complete TImpl to delete it.
TEventSetArchive::~TEventSetArchive() = default;

// Compares the cleaned path, so "./tmp_clear_events" counts too, but the same name in a subfolder,
// in other case or as a folder does not.
bool TEventSetArchive::HasClearMark() const {
    for (const TEntry& e : F->Entries)
        if (e.Path == QLatin1String("tmp_clear_events") && !e.Folder) return true;
    return false;
}

qint64 TEventSetArchive::EntryCount() const { return F->Entries.size(); }

qint64 TEventSetArchive::DeclaredBytes() const {
    qint64 total = 0;
    for (const TEntry& e : F->Entries) total += e.Size;
    return total;
}

// Refuses on the declared sizes before the first file is written; ExtractEntries applies the same
// budget again to the real bytes.
void TEventSetArchive::ExtractTo(const QString& AFolder, qint64 ABudget) const {
    if (DeclaredBytes() > ABudget)
        throw EZipError(QStringLiteral("Archive too large (more than %1 bytes unpacked)").arg(ABudget).toStdString());
    ExtractEntries(F->Zip, F->Entries, AFolder, ABudget);
}

namespace {
std::atomic<qint64> g_importFolderCap{kMaxImportFolderBytes};
}

qint64 ImportFolderCap() { return g_importFolderCap.load(); }
void SetImportFolderCap(qint64 ABytes) { g_importFolderCap = ABytes; }

// Hidden files count, links do not, and linked folders are not entered. A folder that does not
// exist gives 0.
qint64 FolderBytes(const QString& AFolder) {
    qint64 total = 0;
    for (QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// ---- The framed message ----------------------------------------------------------------

void TFramedReader::Fail(const QString& AWhy) {
    FState = fsError;
    FError = AWhy;
}

// Returns how many bytes belonged to the header; the rest of AData is the start of the payload.
// All progress is kept in fields, so the header may be split anywhere. The bytes 04 41 00 42 00 01
// 00 00 00 give the password "AB" and type 1, and 9 is returned.
size_t TFramedReader::Feed(const char* AData, size_t ASize) {
    size_t i = 0;
    while (FState == fsHeader && i < ASize) {
        const uchar b = uchar(AData[i++]);
        switch (FPart) {
        case hpLength:
            // Seven bits a byte, lowest group first, with the top bit meaning that more follow: 80
            // 01 gives 0 + (1 << 7) = 128. Five bytes can carry 35 bits, hence the 64-bit FLength.
            FLength |= quint64(b & 0x7F) << (7 * FLengthBytes);
            ++FLengthBytes;
            if (b & 0x80) {
                if (FLengthBytes == 5) Fail(QStringLiteral("Invalid password length (more than 5 bytes)"));
                break;
            }
            // The password is made of two-byte characters, so an odd length is malformed. A length
            // of 0 must skip hpPassword, which appends a byte before it compares and would never
            // meet 0.
            if (FLength > quint64(kMaxPasswordBytes) || (FLength & 1))
                Fail(QStringLiteral("Invalid password length %1").arg(FLength));
            else FPart = FLength == 0 ? hpType : hpPassword;
            break;
        case hpPassword:
            FPassword.append(char(b));
            if (quint64(FPassword.size()) == FLength) FPart = hpType;
            break;
        case hpType:
            // Lowest byte first: 01 02 00 00 gives 513.
            FType |= quint32(b) << (8 * FTypeBytes);
            if (++FTypeBytes == 4) FState = fsPayload;
            break;
        }
    }
    return i;
}

// To be called when the input ends: a header still incomplete then becomes an error. An earlier
// error keeps its own text.
void TFramedReader::Finish() {
    if (FState == fsHeader) Fail(QStringLiteral("Stream read error"));
}

// Joins byte pairs, low byte first, into UTF-16 units: 41 00 gives "A".
QString TFramedReader::Password() const {
    QString s;
    s.reserve(FPassword.size() / 2);
    for (qsizetype i = 0; i + 1 < FPassword.size(); i += 2)
        s += QChar(char16_t(uchar(FPassword[i]) | (uchar(FPassword[i + 1]) << 8)));
    return s;
}

// Takes the first free number, "00", "01" and so on, with three digits from 100. ATempFolder must
// end with a slash. A folder left behind keeps its number taken, and after 10000 of them this
// throws.
QString NewImportFolder(const QString& ATempFolder) {
    for (int n = 0; n < 10000; ++n) {
        const QString path = ATempFolder + QStringLiteral("AdsRemote/") + QString::asprintf("%.2d", n) + QLatin1Char('/');
        if (QFileInfo(path).isDir()) continue;
        if (!QDir().mkpath(path))
            throw EInOutError(QStringLiteral("Cannot create folder \"%1\"").arg(path).toStdString());
        return path;
    }
    throw EInOutError("No free import folder");
}

// With no separator every search gives -1 and the whole text is returned. "C:\a/b.mp3" gives
// "b.mp3", and "a/" gives "".
QString FileNamePart(const QString& S) {
    const qsizetype p = std::max({S.lastIndexOf(QLatin1Char('\\')), S.lastIndexOf(QLatin1Char('/')),
                                  S.lastIndexOf(QLatin1Char(':'))});
    return S.mid(p + 1);
}

} // namespace cv_remote
