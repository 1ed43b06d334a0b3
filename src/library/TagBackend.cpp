#include "TagBackend.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/tfilestream.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/itfile.h>
#include <taglib/modfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/rifffile.h>
#include <taglib/s3mfile.h>
#include <taglib/speexfile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/xmfile.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "APETag.h"
#include "cv_safewrite.h"
#include "hv_inifile.h"

namespace {

// Texts cross to and from TagLib as UTF-8: its wide strings are UTF-16 units whatever the
// platform's wchar_t, so characters beyond U+FFFF would not survive them.
QString Q(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); }
TagLib::String T(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }
TagLib::ByteVector BV(const QByteArray& b) { return TagLib::ByteVector(b.constData(), uint(b.size())); }
QByteArray QB(const TagLib::ByteVector& b) { return QByteArray(b.data(), int(b.size())); }

TagLib::FileName FN(const QString& fn)
{
    static thread_local QByteArray local;
    local = QFile::encodeName(fn);
    return local.constData();
}

bool IsDsd(const QString& fn)
{
    const QString ext = QFileInfo(fn).suffix().toLower();
    return ext == QLatin1String("dsf") || ext == QLatin1String("dff");
}

// Formats whose own tag is APEv2: TagLib writes it there, nothing to keep aside.
bool OwnTagIsApe(const QString& fn)
{
    const QString ext = QFileInfo(fn).suffix().toLower();
    return ext == QLatin1String("ape") || ext == QLatin1String("mpc") || ext == QLatin1String("wv")
        || ext == QLatin1String("mpp");
}

class AnsiHandler final : public TagLib::ID3v1::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        QByteArray b = QB(data);
        const int zero = b.indexOf('\0');
        if (zero >= 0)
            b.truncate(zero);
        return T(hv_inifile::AnsiToUnicode(b).trimmed());
    }
    TagLib::ByteVector render(const TagLib::String& s) const override
    {
        return BV(hv_inifile::UnicodeToAnsi(Q(s)));
    }
};

class AnsiLatin1Handler final : public TagLib::ID3v2::Latin1StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        return T(hv_inifile::AnsiToUnicode(QB(data)));
    }
};

QString Prop(const TagLib::PropertyMap& map, std::initializer_list<const char*> keys, const QString& join = QStringLiteral(", "))
{
    for (const char* k : keys) {
        auto it = map.find(k);
        if (it != map.end() && !it->second.isEmpty()) {
            QStringList parts;
            for (const auto& s : it->second)
                parts << Q(s);
            return parts.join(join);
        }
    }
    return {};
}

// The APEv2 "Cover Art (Front)" item: a file name, a zero byte, the picture.
QByteArray ApeCover(TagLib::APE::Tag* tag)
{
    if (!tag)
        return {};
    const auto& items = tag->itemListMap();
    for (const char* key : {"COVER ART (FRONT)", "COVER ART (OTHER)"}) {
        auto it = items.find(key);
        if (it != items.end()) {
            const QByteArray b = QB(it->second.binaryData());
            const int zero = b.indexOf('\0');
            return zero >= 0 ? b.mid(zero + 1) : b;
        }
    }
    return {};
}

QByteArray Id3v2Picture(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return {};
    const auto& frames = tag->frameListMap()["APIC"];
    QByteArray first;
    for (auto* f : frames) {
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
        if (!pic)
            continue;
        if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return QB(pic->picture());
        if (first.isEmpty())
            first = QB(pic->picture());
    }
    return first;
}

QByteArray FlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    QByteArray first;
    for (auto* p : list) {
        if (p->type() == TagLib::FLAC::Picture::FrontCover)
            return QB(p->data());
        if (first.isEmpty())
            first = QB(p->data());
    }
    return first;
}

QByteArray ReadPicture(TagLib::File* file)
{
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        QByteArray p = Id3v2Picture(f->ID3v2Tag());
        return p.isEmpty() ? ApeCover(f->APETag()) : p;
    }
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        QByteArray p = FlacPicture(f->pictureList());
        if (p.isEmpty() && f->xiphComment())
            p = FlacPicture(f->xiphComment()->pictureList());
        return p;
    }
    if (auto* f = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
        return FlacPicture(f->pictureList());
    if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (f->tag() && f->tag()->contains("covr")) {
            const auto covers = f->tag()->item("covr").toCoverArtList();
            if (!covers.isEmpty())
                return QB(covers.front().data());
        }
        return {};
    }
    if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
        if (f->tag() && f->tag()->attributeListMap().contains("WM/Picture")) {
            const auto list = f->tag()->attributeListMap()["WM/Picture"];
            if (!list.isEmpty())
                return QB(list.front().toPicture().picture());
        }
        return {};
    }
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return Id3v2Picture(f->ID3v2Tag());
    if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file))
        return Id3v2Picture(f->ID3v2Tag());
    if (auto* f = dynamic_cast<TagLib::APE::File*>(file))
        return ApeCover(f->APETag());
    if (auto* f = dynamic_cast<TagLib::MPC::File*>(file))
        return ApeCover(f->APETag());
    if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file))
        return ApeCover(f->APETag());
    return {};
}

QString MimeOf(const QByteArray& picture)
{
    return QMimeDatabase().mimeTypeForData(picture).name();
}

bool WritePicture(TagLib::File* file, const QByteArray& picture)
{
    const TagLib::String mime = T(MimeOf(picture));
    auto setId3v2 = [&](TagLib::ID3v2::Tag* tag) {
        if (!tag)
            return false;
        tag->removeFrames("APIC");
        if (!picture.isEmpty()) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType(mime);
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(BV(picture));
            tag->addFrame(frame);
        }
        return true;
    };
    auto flacPicture = [&]() {
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType(mime);
        p->setData(BV(picture));
        return p;
    };
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file))
        return setId3v2(f->ID3v2Tag(true));
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return setId3v2(f->ID3v2Tag());
    if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file))
        return setId3v2(f->ID3v2Tag(true));
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        f->removePictures();
        if (!picture.isEmpty())
            f->addPicture(flacPicture());
        return true;
    }
    if (auto* x = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        x->removeAllPictures();
        if (!picture.isEmpty())
            x->addPicture(flacPicture());
        return true;
    }
    if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (!f->tag())
            return false;
        if (picture.isEmpty()) {
            f->tag()->removeItem("covr");
        } else {
            const auto format = mime == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
            TagLib::MP4::CoverArtList list;
            list.append(TagLib::MP4::CoverArt(format, BV(picture)));
            f->tag()->setItem("covr", list);
        }
        return true;
    }
    if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
        if (!f->tag())
            return false;
        f->tag()->removeItem("WM/Picture");
        if (!picture.isEmpty()) {
            TagLib::ASF::Picture p;
            p.setMimeType(mime);
            p.setType(TagLib::ASF::Picture::FrontCover);
            p.setPicture(BV(picture));
            f->tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(p));
        }
        return true;
    }
    auto setApe = [&](TagLib::APE::Tag* tag) {
        if (!tag)
            return false;
        tag->removeItem("COVER ART (FRONT)");
        if (!picture.isEmpty()) {
            QByteArray value = "cover" + QByteArray(mime == "image/png" ? ".png" : ".jpg") + '\0' + picture;
            TagLib::APE::Item item("Cover Art (Front)", BV(value), true);
            tag->setItem("Cover Art (Front)", item);
        }
        return true;
    };
    if (auto* f = dynamic_cast<TagLib::APE::File*>(file))
        return setApe(f->APETag(true));
    if (auto* f = dynamic_cast<TagLib::MPC::File*>(file))
        return setApe(f->APETag(true));
    if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file))
        return setApe(f->APETag(true));
    return false;
}

// Saves the way that keeps what other programs stored: MP3 only ID3v2 (at its version) plus
// ID3v1 when present, stripping nothing; a WAV its ID3v2 chunk only (TagLib would render its RIFF
// INFO chunk whole from what it parsed: WriteInfoChanges writes the fields that changed).
bool Save(TagLib::File* file)
{
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        int tags = TagLib::MPEG::File::ID3v2;
        if (f->hasID3v1Tag())
            tags |= TagLib::MPEG::File::ID3v1;
        const auto version = (f->hasID3v2Tag() && f->ID3v2Tag()->header()->majorVersion() == 3)
            ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
        return f->save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
    }
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return f->save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
    return file->save();
}

QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

qint64 Le32At(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// The LIST INFO chunk of a RIFF file as it stands: where it begins, its data's size and its
// whole length (header, data, the pad byte when there is one). False when there is none or it
// runs past the file's end.
bool FindInfoChunk(TagLib::File* file, qint64& at, qint64& size, qint64& length)
{
    const qint64 end = file->length();
    file->seek(0);
    const QByteArray head = QB(file->readBlock(12));
    if (head.size() < 12 || !head.startsWith("RIFF"))
        return false;
    for (qint64 pos = 12; pos + 8 <= end;) {
        file->seek(long(pos));
        const QByteArray h = QB(file->readBlock(12));
        const qint64 n = Le32At(h, 4);
        if (h.startsWith("LIST") && h.mid(8, 4) == "INFO") {
            if (n < 4 || pos + 8 + n > end)
                return false;
            at = pos;
            size = n;
            length = 8 + n + ((n % 2) && pos + 8 + n < end ? 1 : 0);
            return true;
        }
        pos += 8 + n + (n % 2);
    }
    return false;
}

// Writes the RIFF INFO fields that changed from `before` into the chunk as it stands: a changed
// field's first piece takes the new text (as TagLib renders it: UTF-8, a zero byte, the pad) or
// goes when cleared, its later pieces go, one that is not there is added before any damaged
// tail (a field running past its list); every other byte of the chunk, and of the file, stays.
// False when the chunk cannot be walked (it runs past the file): nothing is written then.
bool WriteInfoChanges(TagLib::File* file, const TagLib::RIFF::Info::FieldListMap& before, TagLib::RIFF::Info::Tag* info)
{
    const TagLib::RIFF::Info::FieldListMap now = info->fieldListMap();
    QList<QByteArray> changed;
    for (const auto& [id, text] : now) {
        const auto it = before.find(id);
        if (it == before.end() || it->second != text)
            changed << QB(id);
    }
    for (const auto& [id, text] : before)
        if (!now.contains(id))
            changed << QB(id);
    if (changed.isEmpty())
        return true;
    qint64 at = 0, size = 0, length = 0;
    if (!FindInfoChunk(file, at, size, length))
        return false;
    file->seek(long(at + 12));
    const QByteArray list = QB(file->readBlock(static_cast<unsigned long>(size - 4)));
    const auto render = [&](const QByteArray& id) {
        const QByteArray text = QB(info->fieldText(BV(id)).data(TagLib::String::UTF8));
        if (text.isEmpty())
            return QByteArray();
        QByteArray f = id + Le32(quint32(text.size() + 1)) + text + '\0';
        if (f.size() % 2)
            f += '\0';
        return f;
    };
    QByteArray fields, tail;
    QList<QByteArray> written;
    for (qsizetype q = 0; q < list.size();) {
        const qint64 n = q + 8 <= list.size() ? Le32At(list, q + 4) : -1;
        if (n < 0 || q + 8 + n > list.size()) {
            tail = list.mid(q);
            break;
        }
        const qsizetype next = std::min<qsizetype>(list.size(), q + 8 + n + (n % 2));
        const QByteArray id = list.mid(q, 4);
        if (!changed.contains(id))
            fields += list.mid(q, next - q);
        else if (!written.contains(id)) {
            fields += render(id);
            written << id;
        }
        q = next;
    }
    for (const QByteArray& id : changed)
        if (!written.contains(id))
            fields += render(id);
    fields += tail;
    QByteArray chunk;
    if (!fields.isEmpty()) {
        chunk = "LIST" + Le32(quint32(fields.size() + 4)) + "INFO" + fields;
        if (chunk.size() % 2)
            chunk += '\0';
    }
    file->insert(BV(chunk), static_cast<unsigned long>(at), static_cast<unsigned long>(length));
    file->seek(4);
    file->writeBlock(BV(Le32(quint32(file->length() - 8))));
    return true;
}

// A file TagLib can use: not empty, opened, with audio it can describe (a damaged header
// gives no audio properties).
bool Usable(TagLib::File* file)
{
    return file && file->isValid() && file->length() > 0 && file->audioProperties()
        && file->audioProperties()->sampleRate() > 0;
}

// Opens a file's TagLib reader over a stream, chosen by the name's extension and else by the
// content, as TagLib's FileRef would, but without FileRef: FileRef first asks TagLib's
// process-wide list of file type resolvers, which every user of the library in the process
// fills. libVLC's tag-reading plug-in adds resolvers that live in the plug-in, and libVLC
// unloads the plug-in with the instance that loaded it; the list keeps pointing into the
// unmapped plug-in, so any FileRef after it crashes, and one made while libVLC adds to the list
// walks it as it changes. Nothing here touches that list.
class TTagFile {
public:
    TTagFile(TagLib::IOStream* stream, TagLib::AudioProperties::ReadStyle style)
    {
        if (!stream->isOpen())
            return;
        const QString name = QFile::decodeName(static_cast<const char*>(stream->name()));
        const QString ext = QFileInfo(name).suffix().toUpper();
        for (const TKind& k : Kinds()) {
            if (!k.extensions.contains(ext))
                continue;
            if (Take(k.open(stream, style)))
                return;
        }
        for (const TKind& k : Kinds())
            if (k.isSupported && k.isSupported(stream) && Take(k.open(stream, style)))
                return;
    }
    TagLib::File* file() const { return FFile.get(); }

private:
    using TOpen = TagLib::File* (*)(TagLib::IOStream*, TagLib::AudioProperties::ReadStyle);
    struct TKind {
        QStringList extensions;
        TOpen open;
        bool (*isSupported)(TagLib::IOStream*); // null: known by its extension only
    };
    template <typename F>
    static TagLib::File* Open(TagLib::IOStream* s, TagLib::AudioProperties::ReadStyle style)
    {
        if constexpr (std::is_constructible_v<F, TagLib::IOStream*, TagLib::ID3v2::FrameFactory*, bool,
                                              TagLib::AudioProperties::ReadStyle>)
            return new F(s, TagLib::ID3v2::FrameFactory::instance(), true, style);
        else
            return new F(s, true, style);
    }
    // In the order the content is tried in.
    static const std::vector<TKind>& Kinds()
    {
        using namespace TagLib;
        static const std::vector<TKind> kinds = {
            {{"MP3", "MP2", "AAC"}, Open<MPEG::File>, MPEG::File::isSupported},
            {{"OGG", "OGA"}, Open<Ogg::Vorbis::File>, Ogg::Vorbis::File::isSupported},
            {{"OGA"}, Open<Ogg::FLAC::File>, Ogg::FLAC::File::isSupported},
            {{"FLAC"}, Open<FLAC::File>, FLAC::File::isSupported},
            {{"MPC"}, Open<MPC::File>, MPC::File::isSupported},
            {{"WV"}, Open<WavPack::File>, WavPack::File::isSupported},
            {{"SPX"}, Open<Ogg::Speex::File>, Ogg::Speex::File::isSupported},
            {{"OPUS"}, Open<Ogg::Opus::File>, Ogg::Opus::File::isSupported},
            {{"TTA"}, Open<TrueAudio::File>, TrueAudio::File::isSupported},
            {{"M4A", "M4R", "M4B", "M4P", "MP4", "3G2", "M4V"}, Open<MP4::File>, MP4::File::isSupported},
            {{"WMA", "ASF"}, Open<ASF::File>, ASF::File::isSupported},
            {{"AIF", "AIFF", "AFC", "AIFC"}, Open<RIFF::AIFF::File>, RIFF::AIFF::File::isSupported},
            {{"WAV"}, Open<RIFF::WAV::File>, RIFF::WAV::File::isSupported},
            {{"APE"}, Open<APE::File>, APE::File::isSupported},
            {{"MOD", "MODULE", "NST", "WOW"}, Open<Mod::File>, nullptr},
            {{"S3M"}, Open<S3M::File>, nullptr},
            {{"IT"}, Open<IT::File>, nullptr},
            {{"XM"}, Open<XM::File>, nullptr},
        };
        return kinds;
    }
    bool Take(TagLib::File* f)
    {
        std::unique_ptr<TagLib::File> file(f);
        if (!file || !file->isValid())
            return false;
        FFile = std::move(file);
        return true;
    }
    std::unique_ptr<TagLib::File> FFile;
};

// A file opened for reading.
struct TReadFile {
    TReadFile(const QString& fn, TagLib::AudioProperties::ReadStyle style) : stream(FN(fn), true), tag(&stream, style) {}
    TagLib::File* file() const { return tag.file(); }
    TagLib::FileStream stream;
    TTagFile tag;
};

// TagLib's file access over the descriptor of the copy being written, with every failure of
// the file system kept (TagLib's own file stream ignores short writes, so a full disk would go
// unnoticed).
class TFdStream final : public TagLib::IOStream {
public:
    TFdStream(int fd, const QByteArray& name) : FFd(fd), FName(name)
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            FLength = st.st_size;
        else
            FError = errno;
    }
    // The first errno met, 0 when none.
    int Error() const { return FError; }

    TagLib::FileName name() const override { return FName.constData(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (FPos >= FLength || length == 0)
            return {};
        const qint64 len = std::min<qint64>(qint64(length), FLength - FPos);
        TagLib::ByteVector v(uint(len), '\0');
        const qint64 got = ReadAt(FPos, v.data(), len);
        if (got < 0)
            return {};
        v.resize(uint(got));
        FPos += got;
        return v;
    }
    void writeBlock(const TagLib::ByteVector& data) override
    {
        WriteAt(FPos, data.data(), data.size());
        FPos += data.size();
        FLength = std::max(FLength, FPos);
    }
    void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override
    {
        const qint64 size = data.size();
        const qint64 at = qint64(start);
        if (size <= qint64(replace)) {
            seek(long(at));
            writeBlock(data);
            if (size < qint64(replace))
                removeBlock(at + size, replace - size);
            FPos = at + size;
            return;
        }
        // The tail moves towards the end, from its last block backwards.
        const qint64 tail = std::min(at + qint64(replace), FLength);
        const qint64 delta = size - (tail - at);
        std::vector<char> buf(kMoveBlock);
        for (qint64 pos = FLength; pos > tail && !FError;) {
            const qint64 n = std::min<qint64>(qint64(buf.size()), pos - tail);
            pos -= n;
            if (ReadAt(pos, buf.data(), n) == n)
                WriteAt(pos + delta, buf.data(), n);
            else if (!FError)
                FError = EIO;
        }
        FLength += delta;
        WriteAt(at, data.data(), size);
        FPos = at + size;
    }
    void removeBlock(unsigned long start, unsigned long length) override
    {
        if (length == 0 || qint64(start) >= FLength)
            return;
        const qint64 from = std::min(qint64(start) + qint64(length), FLength);
        const qint64 delta = from - qint64(start);
        std::vector<char> buf(kMoveBlock);
        for (qint64 pos = from; pos < FLength && !FError;) {
            const qint64 n = std::min<qint64>(qint64(buf.size()), FLength - pos);
            if (ReadAt(pos, buf.data(), n) == n)
                WriteAt(pos - delta, buf.data(), n);
            else if (!FError)
                FError = EIO;
            pos += n;
        }
        truncate(long(FLength - delta));
    }
    bool readOnly() const override { return false; }
    bool isOpen() const override { return FFd >= 0; }
    void seek(long offset, Position p = Beginning) override
    {
        const qint64 base = p == Beginning ? 0 : p == Current ? FPos : FLength;
        FPos = std::max<qint64>(0, base + offset);
    }
    long tell() const override { return long(FPos); }
    long length() override { return long(FLength); }
    void truncate(long length) override
    {
        if (::ftruncate(FFd, length) != 0) {
            Keep(errno);
            return;
        }
        FLength = length;
        FPos = std::min(FPos, FLength);
    }

private:
    static constexpr qint64 kMoveBlock = 4 << 20;

    void Keep(int err)
    {
        if (!FError)
            FError = err ? err : EIO;
    }
    qint64 ReadAt(qint64 pos, char* buf, qint64 len)
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pread(FFd, buf + done, size_t(len - done), pos + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                Keep(errno);
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }
    void WriteAt(qint64 pos, const char* buf, qint64 len)
    {
        for (qint64 done = 0; done < len && !FError;) {
            const ssize_t n = ::pwrite(FFd, buf + done, size_t(len - done), pos + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                Keep(n < 0 ? errno : EIO);
                return;
            }
            done += n;
        }
    }

    int FFd;
    QByteArray FName;
    qint64 FLength = 0;
    qint64 FPos = 0;
    int FError = 0;
};

std::mutex gReportLock;
TagBackend::TRefusalReport gReport;

// A write refused for the file's safety: reported with the file and the reason.
int Refused(const QString& fn, const QString& reason, int code)
{
    TagBackend::ReportRefusal(fn, reason);
    return code;
}

// Runs a TagLib write on a hidden copy of the file that then replaces it (cv_safewrite): the
// original is never changed in place. An APEv2 block at the end of a format that does not own
// one is detached from the copy first and appended to it again afterwards, so our additional
// information survives TagLib's save; the original keeps its block throughout. The write gets
// the detached block (null when there is none) and may change it.
template <typename Fn>
int GuardedWrite(const QString& fn, Fn write)
{
    using cv_safewrite::TStep;
    TagBackend::TFileWriteLock lock(fn);
    cv_safewrite::TReplace copy;
    if (!copy.Begin(fn, true))
        return Refused(fn, copy.Reason(), 6);
    const QString& tmp = copy.TempName();
    TAPETag ape;
    const bool keepApe = !OwnTagIsApe(fn) && ape.ReadFromFile(tmp) && ape.Exists();
    if (keepApe) {
        if (!copy.Step(TStep::Detach))
            return Refused(fn, copy.Reason(), 3);
        // A footer that does not fit the file: nothing is cut, nothing written.
        if (!ape.RemoveTagFromFile(tmp))
            return 3;
    }
    if (!copy.Step(TStep::Write))
        return Refused(fn, copy.Reason(), 2);
    int result = 2;
    int error = 0;
    {
        TFdStream stream(copy.TempFd(), QFile::encodeName(tmp));
        {
            const TTagFile tagFile(&stream, TagLib::AudioProperties::Fast);
            if (Usable(tagFile.file()))
                result = write(tagFile.file(), keepApe ? &ape : nullptr) ? 0 : 2;
        }
        error = stream.Error();
    }
    if (error) {
        copy.Fail(QStringLiteral("the copy cannot be written"), error);
        return Refused(fn, copy.Reason(), 2);
    }
    if (result != 0)
        return result; // not a file TagLib can write: the copy goes, the original stays
    if (keepApe) {
        if (!copy.Step(TStep::Append))
            return Refused(fn, copy.Reason(), 4);
        if (!ape.WriteToFile(tmp)) {
            copy.Fail(QStringLiteral("the additional information cannot be appended to the copy"));
            return Refused(fn, copy.Reason(), 4);
        }
    }
    if (!copy.Commit())
        return Refused(fn, copy.Reason(), 6);
    return 0;
}

// DSD files: tags and properties from libavformat's metadata.
struct AvMeta {
    bool ok = false;
    QString artist, album, title, genre, comment, date, track;
    qint32 length = 0, bitrate = 0, samplerate = 0, channels = 0;
};

AvMeta ReadAv(const QString& fn)
{
    AvMeta m;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(fn).constData(), nullptr, nullptr) < 0)
        return m;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        auto get = [&](const char* key) {
            const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, 0);
            for (unsigned i = 0; !e && i < ctx->nb_streams; ++i)
                e = av_dict_get(ctx->streams[i]->metadata, key, nullptr, 0);
            return e ? QString::fromUtf8(e->value) : QString();
        };
        m.artist = get("artist");
        m.album = get("album");
        m.title = get("title");
        m.genre = get("genre");
        m.comment = get("comment");
        m.date = get("date");
        m.track = get("track");
        if (ctx->duration > 0)
            m.length = qint32(ctx->duration / (AV_TIME_BASE / 1000));
        m.bitrate = qint32(ctx->bit_rate / 1000);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* p = ctx->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
                m.samplerate = p->sample_rate;
                m.channels = p->ch_layout.nb_channels;
                break;
            }
        }
        m.ok = true;
    }
    avformat_close_input(&ctx);
    return m;
}

template <typename T>
void Set(T* field, const T& value)
{
    if (field)
        *field = value;
}

quint64 Number(const QString& s)
{
    bool ok = false;
    const quint64 v = s.section(u'/', 0, 0).left(4).toULongLong(&ok);
    return ok ? v : 0;
}

// "5", "5/12": the track's number.
quint64 TrackNumber(const QString& s)
{
    bool ok = false;
    const quint64 v = s.section(u'/', 0, 0).trimmed().toULongLong(&ok);
    return ok ? v : 0;
}

// The tags a field is looked up in after the merged map, in this order: the file's tag() (for
// most formats the union of their tags, for a WAV its ID3v2 chunk alone) and a WAV's RIFF INFO
// chunk.
std::vector<TagLib::Tag*> OwnTags(TagLib::File* file)
{
    std::vector<TagLib::Tag*> tags{file->tag()};
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        tags.push_back(wav->InfoTag());
    return tags;
}

// A text field: from TagLib's merged property map, where every format's own keys arrive (a
// WAV's INFO chunk among them), several values joined by `join`; else from the first of the
// file's tags that holds it.
QString Field(const TagLib::PropertyMap& props, const char* key, const std::vector<TagLib::Tag*>& tags,
              TagLib::String (TagLib::Tag::*get)() const, const QString& join = QStringLiteral(" "))
{
    QString v = Prop(props, {key}, join);
    for (auto it = tags.begin(); v.isEmpty() && it != tags.end(); ++it)
        if (*it)
            v = Q(((*it)->*get)());
    return v;
}

// A number field the same way; 0 = none.
quint64 NumberField(const TagLib::PropertyMap& props, const char* key, const std::vector<TagLib::Tag*>& tags,
                    unsigned (TagLib::Tag::*get)() const, quint64 (*parse)(const QString&))
{
    quint64 v = parse(Prop(props, {key}));
    for (auto it = tags.begin(); v == 0 && it != tags.end(); ++it)
        if (*it)
            v = ((*it)->*get)();
    return v;
}

// The basic fields a tag write carries.
enum class TTagField { Artist, Album, Title, Genre, Comment, Year, Track };

// One field to change: its texts (several only for the artist; none clears it) or its number
// (0 clears it).
struct TChange {
    TTagField field;
    QStringList values;
    quint64 number;
};

// The tags a write goes to: each tag the file has, and the format's main tag (made when it is
// missing). A WAV gets an ID3v2 chunk only when it has no tag at all or a list is to be
// written, which its RIFF INFO chunk cannot hold.
std::vector<TagLib::Tag*> TagsToWrite(TagLib::File* file, bool list)
{
    std::vector<TagLib::Tag*> tags;
    const auto add = [&](TagLib::Tag* t) {
        if (t && std::find(tags.begin(), tags.end(), t) == tags.end())
            tags.push_back(t);
    };
    // A main tag that is made when missing, and an ID3v1 block when there is one.
    const auto withId3v1 = [&](auto* f, TagLib::Tag* main) {
        add(main);
        if (f->hasID3v1Tag())
            add(f->ID3v1Tag());
    };
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        withId3v1(f, f->ID3v2Tag(true));
        if (f->hasAPETag())
            add(f->APETag());
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (f->hasID3v2Tag() || !f->hasInfoTag() || list)
            add(f->ID3v2Tag());
        if (f->hasInfoTag())
            add(f->InfoTag());
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        withId3v1(f, f->xiphComment(true));
        if (f->hasID3v2Tag())
            add(f->ID3v2Tag());
    } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        withId3v1(f, f->ID3v2Tag(true));
    } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
        withId3v1(f, f->APETag(true));
    } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
        withId3v1(f, f->APETag(true));
    } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
        withId3v1(f, f->APETag(true));
    } else {
        add(file->tag());
    }
    return tags;
}

// The key of a field in TagLib's property maps.
const char* PropertyKey(TTagField f)
{
    switch (f) {
    case TTagField::Artist: return "ARTIST";
    case TTagField::Album: return "ALBUM";
    case TTagField::Title: return "TITLE";
    case TTagField::Genre: return "GENRE";
    case TTagField::Comment: return "COMMENT";
    case TTagField::Year: return "DATE";
    case TTagField::Track: return "TRACKNUMBER";
    }
    return "";
}

// A tag's own property map. TagLib 1 has no virtual property calls on a tag: those of Tag
// itself cover only the basic fields, and tags without a map of their own (ID3v1, RIFF INFO)
// hold one text per field.
bool HasOwnMap(TagLib::Tag* tag)
{
    return dynamic_cast<TagLib::ID3v2::Tag*>(tag) || dynamic_cast<TagLib::APE::Tag*>(tag)
        || dynamic_cast<TagLib::Ogg::XiphComment*>(tag) || dynamic_cast<TagLib::MP4::Tag*>(tag)
        || dynamic_cast<TagLib::ASF::Tag*>(tag);
}

TagLib::PropertyMap OwnProperties(TagLib::Tag* tag)
{
    if (auto* t = dynamic_cast<TagLib::ID3v2::Tag*>(tag))
        return t->properties();
    if (auto* t = dynamic_cast<TagLib::APE::Tag*>(tag))
        return t->properties();
    if (auto* t = dynamic_cast<TagLib::Ogg::XiphComment*>(tag))
        return t->properties();
    if (auto* t = dynamic_cast<TagLib::MP4::Tag*>(tag))
        return t->properties();
    if (auto* t = dynamic_cast<TagLib::ASF::Tag*>(tag))
        return t->properties();
    return tag->properties();
}

void SetOwnProperties(TagLib::Tag* tag, const TagLib::PropertyMap& map)
{
    if (auto* t = dynamic_cast<TagLib::ID3v2::Tag*>(tag))
        t->setProperties(map);
    else if (auto* t = dynamic_cast<TagLib::APE::Tag*>(tag))
        t->setProperties(map);
    else if (auto* t = dynamic_cast<TagLib::Ogg::XiphComment*>(tag))
        t->setProperties(map);
    else if (auto* t = dynamic_cast<TagLib::MP4::Tag*>(tag))
        t->setProperties(map);
    else if (auto* t = dynamic_cast<TagLib::ASF::Tag*>(tag))
        t->setProperties(map);
}

// Sets one field in one tag and leaves every other field of the tag as it is: through the
// tag's own setter, which writes where the tag reads the field from (a Vorbis comment's
// DESCRIPTION, say); a list of artists, and a field the tag also keeps under the map's key (a
// Vorbis COMMENT beside its DESCRIPTION), through the tag's own property map for that key. A
// tag of one text per field gets a list joined by " / ".
void SetField(TagLib::Tag* tag, const TChange& c)
{
    if (c.field == TTagField::Year || c.field == TTagField::Track) {
        if (c.field == TTagField::Year)
            tag->setYear(uint(c.number));
        else
            tag->setTrack(uint(c.number));
        return;
    }
    TagLib::StringList list;
    for (const QString& v : c.values)
        list.append(T(v));
    const bool ownMap = HasOwnMap(tag);
    const bool many = list.size() > 1 && ownMap;
    if (!many) {
        const TagLib::String value = list.toString(" / ");
        switch (c.field) {
        case TTagField::Artist: tag->setArtist(value); break;
        case TTagField::Album: tag->setAlbum(value); break;
        case TTagField::Title: tag->setTitle(value); break;
        case TTagField::Genre: tag->setGenre(value); break;
        case TTagField::Comment: tag->setComment(value); break;
        default: break;
        }
    }
    if (!ownMap)
        return;
    const char* key = PropertyKey(c.field);
    TagLib::PropertyMap map = OwnProperties(tag);
    const auto it = map.find(key);
    const bool held = it != map.end() && !it->second.isEmpty();
    if (!many && (!held || it->second == list))
        return;
    if (list.isEmpty())
        map.erase(key);
    else
        map.replace(key, list);
    SetOwnProperties(tag, map);
}

// The fields the program reads from a file's tags, under the keys of TagLib's property maps.
constexpr const char* kFieldKeys[] = {"ARTIST", "ALBUM", "TITLE", "GENRE", "COMMENT", "DATE", "TRACKNUMBER",
                                      "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN", "LABEL", "PUBLISHER",
                                      "ORGANIZATION", "ALBUMARTIST", "ALBUM ARTIST", "LYRICS", "UNSYNCEDLYRICS",
                                      "COMPOSER", "COPYRIGHT", "BPM"};

// Every field the program reads from the file `fn` as its tags hold it now (the merged map,
// else a tag of its own: an ID3v1 block, a RIFF INFO chunk), under the keys of TagLib's
// property maps. Nothing else: an APEv2 block's additional information is no tag field.
TagLib::PropertyMap FieldsAsRead(const QString& fn)
{
    TagLib::PropertyMap out;
    if (IsDsd(fn))
        return out;
    const TReadFile read(fn, TagLib::AudioProperties::Fast);
    TagLib::File* file = read.file();
    if (!Usable(file) || !file->tag())
        return out;
    const TagLib::PropertyMap props = file->properties();
    for (const char* key : kFieldKeys) {
        const auto it = props.find(key);
        if (it != props.end() && !it->second.isEmpty())
            out.insert(key, it->second);
    }
    const std::vector<TagLib::Tag*> tags = OwnTags(file);
    const auto text = [&](const char* key, TagLib::String (TagLib::Tag::*get)() const) {
        if (out.contains(key))
            return;
        const QString v = Field({}, key, tags, get);
        if (!v.isEmpty())
            out.insert(key, TagLib::StringList(T(v)));
    };
    const auto number = [&](const char* key, unsigned (TagLib::Tag::*get)() const) {
        if (out.contains(key))
            return;
        if (const quint64 v = NumberField({}, key, tags, get, Number))
            out.insert(key, TagLib::StringList(TagLib::String::number(int(v))));
    };
    text("ARTIST", &TagLib::Tag::artist);
    text("ALBUM", &TagLib::Tag::album);
    text("TITLE", &TagLib::Tag::title);
    text("GENRE", &TagLib::Tag::genre);
    text("COMMENT", &TagLib::Tag::comment);
    number("DATE", &TagLib::Tag::year);
    number("TRACKNUMBER", &TagLib::Tag::track);
    return out;
}

// A tag that holds none of the fields a tag write carries (a picture, a gain or other frames at
// most), which the readers that take it first would show.
bool HoldsNoField(TagLib::Tag* tag)
{
    const TagLib::PropertyMap map = OwnProperties(tag);
    for (const char* key : {"ARTIST", "ALBUM", "TITLE", "GENRE", "COMMENT", "DATE", "TRACKNUMBER"}) {
        const auto it = map.find(key);
        if (it != map.end() && !it->second.isEmpty())
            return false;
    }
    return tag->title().isEmpty() && tag->artist().isEmpty() && tag->album().isEmpty() && tag->comment().isEmpty()
        && tag->genre().isEmpty() && tag->year() == 0 && tag->track() == 0;
}

// The format's main tag when it holds no field, made when the file lacks it; null when it holds
// fields (or the format has one tag only): an MP3's or TTA's ID3v2 tag, a FLAC's Vorbis comment,
// an APE, MPC or WavPack file's APEv2 tag; a WAV's ID3v2 chunk when it has one, or the write is
// to make one (`wavId3`), or it has no RIFF INFO chunk either.
TagLib::Tag* EmptyMainTag(TagLib::File* file, bool wavId3)
{
    TagLib::Tag* main = nullptr;
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file))
        main = f->ID3v2Tag(true);
    else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        main = f->hasID3v2Tag() || wavId3 || !f->hasInfoTag() ? f->ID3v2Tag() : nullptr;
    else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file))
        main = f->xiphComment(true);
    else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file))
        main = f->ID3v2Tag(true);
    else if (auto* f = dynamic_cast<TagLib::APE::File*>(file))
        main = f->APETag(true);
    else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file))
        main = f->APETag(true);
    else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file))
        main = f->APETag(true);
    return main && HoldsNoField(main) ? main : nullptr;
}

// A main tag a write has made, or found holding no field, starts with every field as the file's
// other tags hold it.
void FillMainTag(TagLib::Tag* made, const QString& fn)
{
    TagLib::PropertyMap map = OwnProperties(made);
    for (const auto& [key, values] : FieldsAsRead(fn))
        if (!map.contains(key))
            map.insert(key, values);
    SetOwnProperties(made, map);
}

// An ID3v1 block at the end of a file (128 bytes from "TAG"), or empty.
QByteArray LastId3v1Block(TagLib::File* file)
{
    if (file->length() < 128)
        return {};
    file->seek(-128, TagLib::File::End);
    const QByteArray b = QB(file->readBlock(128));
    return b.size() == 128 && b.startsWith("TAG") ? b : QByteArray();
}

// TagLib renders an ID3v1 block whole from what it parsed, which loses what it did not keep
// (the last two letters of a 30-letter comment, bytes after a text's end). The block keeps its
// old bytes but for the fields that changed, taken from TagLib's block.
void KeepId3v1Bytes(TagLib::File* file, const QByteArray& before, const std::vector<TChange>& changes)
{
    QByteArray after = LastId3v1Block(file);
    if (after.isEmpty())
        return;
    QByteArray merged = before;
    const auto take = [&](int from, int length) { merged.replace(from, length, after.mid(from, length)); };
    for (const TChange& c : changes) {
        switch (c.field) {
        case TTagField::Title: take(3, 30); break;
        case TTagField::Artist: take(33, 30); break;
        case TTagField::Album: take(63, 30); break;
        case TTagField::Year: take(93, 4); break;
        case TTagField::Comment: take(97, 30); break; // with the track after it, as TagLib wrote it
        case TTagField::Track: take(125, 2); break;
        case TTagField::Genre: take(127, 1); break;
        }
    }
    if (merged == after)
        return;
    file->seek(-128, TagLib::File::End);
    file->writeBlock(BV(merged));
}

// The same field in the APEv2 block kept aside, when the block holds it (under any case of
// its item name); the block's other items stay as they are.
void SetApeItem(TAPETag& ape, const TChange& c)
{
    static const char* const names[] = {"Artist", "Album", "Title", "Genre", "Comment", "Year", "Track"};
    const QByteArray name = names[int(c.field)];
    for (const TField& item : ape.Fields()) {
        if (item.Name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray key = item.Name;
        if (c.field == TTagField::Year || c.field == TTagField::Track)
            ape.EditField(key, c.number ? QByteArray::number(c.number) : QByteArray());
        else
            ape.EditField(key, c.values.join(QChar(u'\0')).toUtf8());
        return;
    }
}

} // namespace

namespace TagBackend {

QString TrimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

int ReadTag(const QString& fn, TTaggerData& data)
{
    if (IsDsd(fn)) {
        const AvMeta m = ReadAv(fn);
        if (!m.ok)
            return 1;
        Set(data.artist, m.artist);
        Set(data.album, m.album);
        Set(data.title, m.title);
        Set(data.genre, m.genre);
        Set(data.comment, m.comment);
        Set(data.year, Number(m.date));
        Set(data.tracknumber, Number(m.track));
        return 0;
    }
    const TReadFile read(fn, TagLib::AudioProperties::Fast);
    TagLib::File* file = read.file();
    if (!Usable(file) || !file->tag())
        return 1;
    const TagLib::PropertyMap props = file->properties();
    const std::vector<TagLib::Tag*> tags = OwnTags(file);
    Set(data.artist, Field(props, "ARTIST", tags, &TagLib::Tag::artist, QString(kArtistJoin)));
    Set(data.album, Field(props, "ALBUM", tags, &TagLib::Tag::album));
    Set(data.title, Field(props, "TITLE", tags, &TagLib::Tag::title));
    Set(data.genre, Field(props, "GENRE", tags, &TagLib::Tag::genre));
    Set(data.comment, Field(props, "COMMENT", tags, &TagLib::Tag::comment));
    Set(data.year, NumberField(props, "DATE", tags, &TagLib::Tag::year, Number));
    Set(data.tracknumber, NumberField(props, "TRACKNUMBER", tags, &TagLib::Tag::track, TrackNumber));
    Set(data.replaygain_t, Prop(props, {"REPLAYGAIN_TRACK_GAIN"}));
    Set(data.replaygain_a, Prop(props, {"REPLAYGAIN_ALBUM_GAIN"}));
    Set(data.publisher, Prop(props, {"LABEL", "PUBLISHER", "ORGANIZATION"}));
    Set(data.albumartist, Prop(props, {"ALBUMARTIST", "ALBUM ARTIST"}));
    Set(data.lyrics, Prop(props, {"LYRICS", "UNSYNCEDLYRICS"}, QStringLiteral("\n")));
    Set(data.composer, Prop(props, {"COMPOSER"}));
    Set(data.copyright, Prop(props, {"COPYRIGHT"}));
    Set(data.bpm, Prop(props, {"BPM"}));
    if (data.need_picture && data.picture_data)
        *data.picture_data = ReadPicture(file);
    return 0;
}

int WriteTag(const QString& fn, TTaggerData& data)
{
    if (IsDsd(fn))
        return 5;
    // Held from the read that decides what changes to the rename (GuardedWrite takes it again).
    TFileWriteLock lock(fn);
    TBasicTags now;
    TTaggerData read;
    now.Bind(read);
    const bool known = ReadTag(fn, read) == 0;
    // The fields given that read otherwise than the file does now (all given ones when the
    // file cannot be read); the others are left as every tag of the file holds them.
    std::vector<TChange> changes;
    const auto text = [&](TTagField field, const QString* value, const QString& current) {
        if (!value || (known && TrimControls(*value) == TrimControls(current)))
            return;
        const QStringList values = field == TTagField::Artist ? value->split(kArtistJoin, Qt::SkipEmptyParts)
                                   : value->isEmpty()         ? QStringList()
                                                              : QStringList{*value};
        changes.push_back({field, values, 0});
    };
    const auto number = [&](TTagField field, const quint64* value, quint64 current) {
        if (value && (!known || *value != current))
            changes.push_back({field, {}, *value});
    };
    text(TTagField::Artist, data.artist, now.artist);
    text(TTagField::Album, data.album, now.album);
    text(TTagField::Title, data.title, now.title);
    text(TTagField::Genre, data.genre, now.genre);
    text(TTagField::Comment, data.comment, now.comment);
    number(TTagField::Year, data.year, now.year);
    number(TTagField::Track, data.tracknumber, now.tracknumber);
    if (changes.empty())
        return 0; // nothing to change: the file stays as it is
    return GuardedWrite(fn, [&](TagLib::File* file, TAPETag* ape) {
        if (!file->tag())
            return false;
        const bool list = std::any_of(changes.begin(), changes.end(), [](const TChange& c) { return c.values.size() > 1; });
        // A main tag made now (or one holding no field) starts as the other tags read; the
        // changes then go to it as to every other tag.
        if (TagLib::Tag* main = EmptyMainTag(file, list))
            FillMainTag(main, fn);
        const std::vector<TagLib::Tag*> tags = TagsToWrite(file, list);
        const bool hasId3v1 = std::any_of(tags.begin(), tags.end(), [](TagLib::Tag* t) { return dynamic_cast<TagLib::ID3v1::Tag*>(t); });
        const QByteArray id3v1 = hasId3v1 ? LastId3v1Block(file) : QByteArray();
        auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file);
        TagLib::RIFF::Info::Tag* info = wav && wav->hasInfoTag() ? wav->InfoTag() : nullptr;
        const TagLib::RIFF::Info::FieldListMap infoBefore = info ? info->fieldListMap() : TagLib::RIFF::Info::FieldListMap();
        for (TagLib::Tag* tag : tags)
            for (const TChange& c : changes)
                SetField(tag, c);
        if (ape)
            for (const TChange& c : changes)
                SetApeItem(*ape, c);
        if (!Save(file))
            return false;
        if (!id3v1.isEmpty())
            KeepId3v1Bytes(file, id3v1, changes);
        // A chunk that cannot be walked is rendered by TagLib from what it could read.
        if (info && !WriteInfoChanges(file, infoBefore, info))
            return wav->save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone, TagLib::ID3v2::v4);
        return true;
    });
}

int WriteArtwork(const QString& fn, const QByteArray& picture)
{
    if (IsDsd(fn))
        return 5;
    return GuardedWrite(fn, [&](TagLib::File* file, TAPETag*) {
        // A picture goes to the main tag: one made for it (or one holding no field) starts as
        // the other tags read.
        if (TagLib::Tag* main = picture.isEmpty() ? nullptr : EmptyMainTag(file, true))
            FillMainTag(main, fn);
        return WritePicture(file, picture) && Save(file);
    });
}

int ReadAudioProperties(const QString& fn, qint32& length, qint32& bitrate, qint32& samplerate, qint32& channels)
{
    if (IsDsd(fn)) {
        const AvMeta m = ReadAv(fn);
        if (!m.ok)
            return 1;
        length = m.length;
        bitrate = m.bitrate;
        samplerate = m.samplerate;
        channels = m.channels;
        return 0;
    }
    const TReadFile read(fn, TagLib::AudioProperties::Average);
    if (!Usable(read.file()))
        return 1;
    const TagLib::AudioProperties* p = read.file()->audioProperties();
    length = p->lengthInMilliseconds();
    bitrate = p->bitrate();
    samplerate = p->sampleRate();
    channels = p->channels();
    return 0;
}

namespace {

std::mutex gFileLocks;
std::condition_variable gFileLockFree;
struct THeld {
    std::thread::id owner;
    int depth = 0;
};
QHash<QByteArray, THeld> gHeld;

// The key of a file: its real path (links resolved), or the path given when it has none.
QByteArray FileKey(const QString& fn)
{
    const QByteArray given = QFile::encodeName(fn);
    char resolved[PATH_MAX];
    return ::realpath(given.constData(), resolved) ? QByteArray(resolved) : given;
}

} // namespace

TFileWriteLock::TFileWriteLock(const QString& fn) : FKey(FileKey(fn))
{
    std::unique_lock lock(gFileLocks);
    const auto me = std::this_thread::get_id();
    gFileLockFree.wait(lock, [&] {
        auto it = gHeld.constFind(FKey);
        return it == gHeld.constEnd() || it->owner == me;
    });
    THeld& h = gHeld[FKey];
    h.owner = me;
    ++h.depth;
}

TFileWriteLock::~TFileWriteLock()
{
    std::lock_guard lock(gFileLocks);
    auto it = gHeld.find(FKey);
    if (it != gHeld.end() && --it->depth == 0) {
        gHeld.erase(it);
        gFileLockFree.notify_all();
    }
}

void SetRefusalReport(TRefusalReport report)
{
    std::lock_guard lock(gReportLock);
    gReport = std::move(report);
}

void ReportRefusal(const QString& file, const QString& reason)
{
    TRefusalReport report;
    {
        std::lock_guard lock(gReportLock);
        report = gReport;
    }
    if (report)
        report(file, reason);
}

void SetTagCodePage(quint32 codePage)
{
    static AnsiHandler id3v1;
    static AnsiLatin1Handler id3v2;
    if (codePage != 0)
        hv_inifile::SetAnsiCodePage(QString::number(codePage));
    static std::once_flag once;
    std::call_once(once, [] {
        TagLib::ID3v1::Tag::setStringHandler(&id3v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
    });
}

} // namespace TagBackend
