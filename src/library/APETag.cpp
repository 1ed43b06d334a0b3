/*
 * Reads, edits, writes and removes APE tags, which sit at the end of a file: optional 32-byte
 * header, items, 32-byte footer, then possibly a 128-byte ID3v1 block. Access goes through a
 * container that a factory can supply, with a plain file as the fallback. ReadFooter finds the tag
 * by measuring back from the file end, and the reading, writing and removing methods build on its
 * result. The fields live in memory: edits touch only FFields until WriteToFile stores them. Side
 * files, which hold nothing but a tag, are replaced as a whole, while other targets are rewritten
 * from the start of the old tag onwards.
 */
#include "APETag.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <unistd.h>

#include "cv_safewrite.h"

namespace APETag {

QString AddInfoStreamSuffix = QStringLiteral(":corvantainfo");
// Compared with a lower-cased extension, so a value with capitals would never match.
QString AddInfoFileExt = QStringLiteral(".cvdata");

bool IsAddInfoContainer(const QString& fileName)
{
    // The emptiness test is needed because every name ends with an empty suffix.
    if (!AddInfoStreamSuffix.isEmpty() && fileName.endsWith(AddInfoStreamSuffix))
        return true;
    if (AddInfoFileExt.isEmpty())
        return false;
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(u'.');
    // Only the part from the last dot counts: "Song.mp3.CVDATA" gives ".cvdata" and matches.
    return dot >= 0 && name.mid(dot).toLower() == AddInfoFileExt;
}

// Narrower than IsAddInfoContainer: a name with the stream suffix is refused here, so WriteToFile
// handles it through a container instead of replacing a file.
bool IsSideFile(const QString& fileName)
{
    if (AddInfoFileExt.isEmpty() || (!AddInfoStreamSuffix.isEmpty() && fileName.endsWith(AddInfoStreamSuffix)))
        return false;
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot).toLower() == AddInfoFileExt;
}

namespace {

class TFileContainer final : public TTagContainer {
public:
    explicit TFileContainer(const QString& fileName) : FFile(fileName) {}
    bool Exists() override { return QFileInfo::exists(FFile.fileName()); }
    bool Open(bool write, bool create) override
    {
        // Opening a QFile for reading and writing creates a missing file, so absence has to be
        // caught first when creation is not wanted.
        if (!create && !Exists())
            return false;
        return FFile.open(write || create ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    }
    qint64 Size() override { return FFile.size(); }
    bool ReadAt(qint64 pos, char* buf, qint64 len) override
    {
        // A short read counts as failure, so callers never work on a partly filled buffer.
        return pos >= 0 && FFile.seek(pos) && FFile.read(buf, len) == len;
    }
    bool WriteAt(qint64 pos, const char* buf, qint64 len) override
    {
        return FFile.seek(pos) && FFile.write(buf, len) == len;
    }
    // Buffered writes must reach the file before its length changes, or a later flush could extend
    // it again.
    bool Truncate(qint64 size) override { return FFile.flush() && FFile.resize(size); }
    bool Flush() override { return FFile.flush(); }
    bool MakeWritable() override
    {
        QFileInfo info(FFile.fileName());
        // A missing file passes, since there is no permission to change yet.
        if (!info.exists() || (info.permissions() & QFileDevice::WriteOwner))
            return true;
        if (info.ownerId() != ::geteuid())
            return false;
        return QFile::setPermissions(FFile.fileName(), info.permissions() | QFileDevice::WriteOwner);
    }
    void Close() override { FFile.close(); }

private:
    QFile FFile;
};

TContainerFactory& Factory()
{
    // A static inside the function is built on first use, so a factory can be set even during
    // static initialisation elsewhere.
    static TContainerFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<TTagContainer> OpenFileContainer(const QString& fileName)
{
    return std::make_unique<TFileContainer>(fileName);
}

void SetContainerFactory(TContainerFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TTagContainer> OpenContainer(const QString& fileName)
{
    if (Factory()) {
        // A factory may decline a name by returning null; the plain file then takes over.
        if (auto c = Factory()(fileName))
            return c;
    }
    return OpenFileContainer(fileName);
}

} // namespace APETag

namespace {

// The caller must make sure that four bytes exist at the offset; nothing is checked here.
quint32 LE32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

void PutLE32(QByteArray& b, quint32 v)
{
    char buf[4];
    qToLittleEndian<quint32>(v, buf);
    b.append(buf, 4);
}

QByteArray TrimKey(const QByteArray& key)
{
    int s = 0, e = key.size();
    // Without the cast to uchar, bytes from 0x80 up could be negative and would be trimmed like
    // blanks.
    while (s < e && uchar(key[s]) <= 0x20)
        ++s;
    while (e > s && uchar(key[e - 1]) <= 0x20)
        --e;
    return key.mid(s, e - s);
}

} // namespace

quint32 TAPEFooter::TagSize() const { return Footer.size() >= 32 ? LE32(Footer, 12) : 0; }
quint32 TAPEFooter::ItemCount() const { return Footer.size() >= 32 ? LE32(Footer, 16) : 0; }
quint32 TAPEFooter::Flags() const { return Footer.size() >= 32 ? LE32(Footer, 20) : 0; }

// True means that the container could be examined, not that it has a tag. A missing container of
// our own counts as an empty success, or is created first if the caller asks for that. It is
// closed again on return, so callers must reopen it.
bool TAPETag::ReadFooter(TTagContainer& c, TAPEFooter& footer, bool create, bool isOwnContainer)
{
    footer = TAPEFooter();
    footer.Footer = QByteArray(32, '\0');
    if (isOwnContainer && !c.Exists()) {
        if (!create)
            return true;
        if (!c.Open(true, true))
            return false;
        c.Close();
    }
    if (!c.Open(false, false))
        return false;
    const qint64 size = c.Size();
    footer.FileSize = size;
    if (size >= 129) {
        char tag[3];
        if (!c.ReadAt(size - 128, tag, 3)) {
            c.Close();
            return false;
        }
        if (memcmp(tag, "TAG", 3) == 0)
            footer.ID3v1Size = 128;
    }
    // In a 1000-byte file with an ID3v1 block the footer is expected at 1000 - 128 - 32 = 840. If
    // the file is too short, the footer stays all zeros.
    const qint64 at = size - footer.ID3v1Size - 32;
    bool ok = true;
    if (at >= 0)
        ok = c.ReadAt(at, footer.Footer.data(), 32);
    c.Close();
    if (!ok)
        footer.Footer.fill('\0');
    return ok;
}

bool TAPETag::ReadItems(TTagContainer& c, const TAPEFooter& footer)
{
    const qint64 tagSize = footer.TagSize();
    // The tag size counts items and footer but not the header. With 1000 bytes, an ID3v1 block and
    // a tag size of 132, the items run from 740 to 840.
    const qint64 start = footer.FileSize - footer.ID3v1Size - tagSize;
    const qint64 end = footer.FileSize - footer.ID3v1Size - 32;
    if (tagSize < 32 || start < 0 || end < start)
        return false;
    if (!c.Open(false, false))
        return false;
    QByteArray items(end - start, Qt::Uninitialized);
    const bool ok = c.ReadAt(start, items.data(), items.size());
    c.Close();
    if (!ok)
        return false;

    const qint64 n = items.size();
    qint64 pos = 0;
    for (quint32 i = 0; i < footer.ItemCount(); ++i) {
        if (pos + 8 > n)
            break;
        // Read as signed, so a size of 2^31 or more turns negative and is refused below.
        const qint64 valueSize = qint32(LE32(items, int(pos)));
        const quint32 flags = LE32(items, int(pos + 4));
        pos += 8;
        const qint64 keyStart = pos;
        // The scan may go one byte past the longest key allowed, which is how the next test tells
        // a key that is too long from one that just fits.
        while (pos < n && items[pos] != '\0' && pos - keyStart <= APETag::kMaxKeyLength)
            ++pos;
        if (pos >= n || pos - keyStart > APETag::kMaxKeyLength)
            break;
        const QByteArray key = items.mid(keyStart, pos - keyStart);
        ++pos; // the zero byte
        if (valueSize < 0 || valueSize > APETag::kMaxValueSize || valueSize > n - pos)
            break;
        FFields.push_back(TField{TrimKey(key), items.mid(pos, valueSize), flags});
        pos += valueSize;
    }
    // A damaged item ends the loop, but the fields read before it stay in FFields; the result only
    // says whether all promised items were found.
    return qint64(FFields.size()) == qint64(footer.ItemCount());
}

bool TAPETag::ReadFromFile(const QString& fileName)
{
    Clear();
    auto c = APETag::OpenContainer(fileName);
    TAPEFooter footer;
    const bool ok = ReadFooter(*c, footer, false, APETag::IsAddInfoContainer(fileName));
    // The result tells only whether the footer could be read. A tag with too many items is
    // ignored, leaving FExists and FValid false.
    if (ok && footer.HasTag() && footer.ItemCount() < APETag::kMaxItems) {
        FExists = true;
        FValid = ReadItems(*c, footer);
    }
    return ok;
}

QByteArray TAPETag::BuildTag(const std::vector<TField>& fields)
{
    // Starts with the footer and adds 9 per field: two 4-byte numbers and the zero after the key.
    // A key of 5 and a value of 3 bytes give 32 + 17 = 49; the finished block is 81 bytes, because
    // the header is not counted.
    quint32 size = 32;
    for (const TField& f : fields)
        size += quint32(f.Name.size() + f.Value.size() + 9);
    auto block = [&](quint32 flags) {
        QByteArray b("APETAGEX");
        PutLE32(b, 2000);
        PutLE32(b, size);
        PutLE32(b, quint32(fields.size()));
        PutLE32(b, flags);
        b.append(8, '\0');
        return b;
    };
    QByteArray out = block(APETag::kHeaderFlags);
    out.reserve(int(size) + 32);
    for (const TField& f : fields) {
        PutLE32(out, quint32(f.Value.size()));
        PutLE32(out, f.Flags);
        out.append(f.Name);
        out.append('\0');
        out.append(f.Value);
    }
    out.append(block(APETag::kFooterFlags));
    return out;
}

bool TAPETag::WriteSideFile(const QString& fileName)
{
    if (!APETag::OpenFileContainer(fileName)->MakeWritable()) {
        FLastError = QStringLiteral("can not remove read only attrib");
        return false;
    }
    cv_safewrite::TReplace copy;
    if (!copy.Begin(fileName, false, true)) {
        FLastError = copy.Reason();
        return false;
    }
    const QByteArray out = BuildTag(FFields);
    // pwrite may store less than asked, so the loop continues at the offset reached. An
    // interrupted call is repeated; a result of 0 sets no errno, hence EIO.
    for (qint64 done = 0; done < out.size();) {
        const ssize_t n = ::pwrite(copy.TempFd(), out.constData() + done, size_t(out.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copy.Fail(QStringLiteral("the copy cannot be written"), n < 0 ? errno : EIO);
            FLastError = copy.Reason();
            return false;
        }
        done += n;
    }
    // Reached only once every byte is in the copy, so a partial tag is never committed.
    if (!copy.Commit()) {
        FLastError = copy.Reason();
        return false;
    }
    return true;
}

bool TAPETag::WriteToFile(const QString& fileName)
{
    FLastError.clear();
    // A side file holds only the tag: it is replaced whole, never rewritten in place.
    if (APETag::IsSideFile(fileName))
        return WriteSideFile(fileName);
    auto c = APETag::OpenContainer(fileName);
    TAPEFooter footer;
    const bool footerOk = ReadFooter(*c, footer, true, APETag::IsAddInfoContainer(fileName));
    if (!c->MakeWritable()) {
        FLastError = QStringLiteral("can not remove read only attrib");
        return false;
    }
    if (!c->Open(true, false)) {
        FLastError = QStringLiteral("can not open %1").arg(fileName);
        return false;
    }
    const qint64 size = c->Size();
    // The size must still equal the one ReadFooter saw, as the container was closed in between and
    // its offsets hold only for that size.
    qint64 id3Size = (footerOk && footer.ID3v1Size == 128 && size == footer.FileSize) ? 128 : 0;
    QByteArray id3;
    if (id3Size) {
        // Kept in memory because the new tag may overwrite the block; it is appended again behind
        // the tag.
        id3.resize(128);
        if (!c->ReadAt(size - 128, id3.data(), 128)) {
            c->Close();
            FLastError = QStringLiteral("read error");
            return false;
        }
    }
    qint64 cut = size - id3Size;
    if (footerOk && footer.HasTag() && size == footer.FileSize) {
        qint64 tagSize = footer.TagSize();
        // Only a tag that lies whole between the file start and the ID3v1 block is cut away;
        // a damaged footer must never cost audio.
        if (tagSize < 32 || tagSize > size - id3Size) {
            c->Close();
            FLastError = QStringLiteral("damaged APE tag footer");
            return false;
        }
        char head[8];
        // The header is recognised by its own bytes. For 1000 bytes, ID3v1 and a tag size of 132,
        // it is sought at 708; if found, the tag size becomes 164 and the cut falls at 708 too.
        const qint64 headAt = size - tagSize - id3Size - 32;
        if (headAt >= 0 && c->ReadAt(headAt, head, 8) && memcmp(head, "APETAGEX", 8) == 0)
            tagSize += 32;
        cut = size - tagSize - id3Size;
    }
    QByteArray out;
    // The test for a dot is needed because section returns the whole name when there is none. The
    // extra byte goes in front of the tag and outside its size; at the next write it is the last
    // byte before the cut, so no second one is added.
    if (fileName.section(u'.', -1).toLower() == QLatin1String("wma") && fileName.contains(u'.') && cut > 0) {
        char last = 1;
        if (c->ReadAt(cut - 1, &last, 1) && last == '\0')
            out.append('\x1E');
    }
    out.append(BuildTag(FFields));
    out.append(id3);
    // The new data can be shorter than the old, so the length is set after writing to drop what is
    // left of the old end.
    const bool ok = c->WriteAt(cut, out.constData(), out.size()) && c->Truncate(cut + out.size()) && c->Flush();
    c->Close();
    if (!ok)
        FLastError = QStringLiteral("write error");
    return ok;
}

bool TAPETag::RemoveTagFromFile(const QString& fileName)
{
    auto c = APETag::OpenContainer(fileName);
    TAPEFooter footer;
    const bool ok = ReadFooter(*c, footer, false, APETag::IsAddInfoContainer(fileName));
    // Having no tag to remove counts as success.
    if (!ok || !footer.HasTag())
        return ok;
    if (!c->Open(true, false))
        return false;
    const qint64 size = c->Size();
    const qint64 id3Size = footer.ID3v1Size;
    qint64 tagSize = footer.TagSize();
    // Bit 31 of the flags says that the tag has a header, which the stored size leaves out.
    if (footer.Flags() & 0x80000000u)
        tagSize += 32;
    if (size != footer.FileSize || footer.TagSize() < 32 || tagSize > size - id3Size) {
        c->Close();
        return false;
    }
    QByteArray id3(int(id3Size), '\0');
    bool done = !id3Size || c->ReadAt(size - id3Size, id3.data(), id3Size);
    // Moves the ID3v1 block down over the tag. With 1000 bytes and a tag of 164 including header,
    // it goes to 708 and the file ends at 836.
    const qint64 cut = size - tagSize - id3Size;
    done = done && (!id3Size || c->WriteAt(cut, id3.constData(), id3Size)) && c->Truncate(cut + id3Size) && c->Flush();
    c->Close();
    return done;
}

// The first match wins, ignoring case; a missing field and an empty value look the same to the
// caller.
QByteArray TAPETag::SeekField(const QByteArray& field) const
{
    for (const TField& f : FFields)
        if (f.Name.compare(field, Qt::CaseInsensitive) == 0)
            return f.Value;
    return {};
}

double TAPETag::SeekFieldD(const QByteArray& field) const
{
    bool ok = false;
    // The whole text must be a number: " 1.5 " gives 1.5, but "-6.5 dB" gives 0.0, as does a
    // missing field.
    const double v = SeekField(field).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// An empty value deletes the field. An existing one takes over the new spelling of the name but
// keeps its place and flags; a new one goes to the end with flags 0.
void TAPETag::EditField(const QByteArray& name, const QByteArray& value)
{
    if (name.isEmpty())
        return;
    if (value.isEmpty()) {
        DeleteField(name);
        return;
    }
    for (TField& f : FFields) {
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0) {
            f.Name = name;
            f.Value = value;
            return;
        }
    }
    FFields.push_back(TField{name, value, 0});
}

void TAPETag::EditField(const QString& name, int value)
{
    EditField(name.toUtf8(), QByteArray::number(value));
}

void TAPETag::EditField(const QString& name, double value)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is stored as "0.3".
    EditField(name.toUtf8(), QByteArray::number(value, 'g', 15));
}

void TAPETag::DeleteField(const QByteArray& name)
{
    for (auto it = FFields.begin(); it != FFields.end(); ++it) {
        if (it->Name.compare(name, Qt::CaseInsensitive) == 0) {
            // Erasing invalidates the iterator, so the loop must end here; a second field of the
            // same name would stay.
            FFields.erase(it);
            return;
        }
    }
}

// Empties only the memory; the file keeps its tag until it is written or removed.
void TAPETag::Clear()
{
    FFields.clear();
    FExists = false;
    FValid = false;
}
