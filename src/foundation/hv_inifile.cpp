/*
 * Decodes INI text of several encodings into ordered sections of ordered key/value pairs, and
 * writes it back. Loading runs from bytes through decoding to the parser; saving runs from the
 * stored pairs through the encoder to an atomic file write. Lookups ignore letter case by way of
 * lower-case indexes that hold positions in the vectors, so vectors and indexes must change
 * together. Changes stay in memory until UpdateFile is called. The ANSI code page is one setting
 * shared by all conversions and guarded by a lock.
 */
#include "hv_inifile.h"

#include "hv_utils_checked.h"

#include <QFile>
#include <QFileDevice>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <utility>
#include <iconv.h>

namespace hv_inifile {

namespace {

// Guards g_codePage; conversions work on a copy, so the lock is not held while they run.
QMutex g_codePageLock;
QString g_codePage = QStringLiteral("windows-1252");

// iconv wants a name; a bare Windows code-page number ("1251") becomes "CP1251".
QByteArray iconvName(const QString& codePage) {
    bool isNumber = false;
    codePage.toUInt(&isNumber);
    return (isNumber ? QStringLiteral("CP") + codePage : codePage).toLatin1();
}

// Runs iconv over the whole input; unconvertible input is replaced by `replacement`
// (one per offending input unit of `unitSize` bytes), and `lost` (when given) is set then.
QByteArray runIconv(const QByteArray& to, const QByteArray& from, const QByteArray& input, int unitSize,
                    const QByteArray& replacement, bool* lost = nullptr) {
    // An unknown encoding name gives an empty result. Callers rely on this, as they never pass
    // empty input.
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char buf[4096];
    // The iconv interface takes a non-const pointer although it does not change the input.
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Appended before the result is checked, because iconv may have converted part of the
        // input before it stopped.
        out.append(buf, static_cast<qsizetype>(sizeof buf - oLeft));
        // E2BIG only means that buf is full; the loop goes on with the buffer emptied.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Invalid or unmappable input: substitute and go on.
            out.append(replacement);
            if (lost) *lost = true;
            // Limited to what is left, so a character cut off at the end cannot push the pointer
            // past the input.
            const size_t skip = std::min<size_t>(static_cast<size_t>(unitSize), inLeft);
            in += skip;
            inLeft -= skip;
        }
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // A call without input writes out any closing sequence that a stateful encoding still holds
    // back.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<qsizetype>(sizeof buf - oLeft));
    iconv_close(cd);
    return out;
}

} // namespace

void SetAnsiCodePage(const QString& codePage) {
    QMutexLocker lock(&g_codePageLock);
    // A blank name restores the default. Other names are not checked here; an unknown one shows
    // only when a conversion comes back empty.
    g_codePage = codePage.trimmed().isEmpty() ? QStringLiteral("windows-1252") : codePage.trimmed();
}

QString AnsiCodePage() {
    QMutexLocker lock(&g_codePageLock);
    return g_codePage;
}

QString AnsiToUnicode(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QString();
    // The replacement is U+FFFD in little-endian order. Input is skipped byte by byte, as in a
    // single-byte code page every byte is a character.
    const QByteArray utf16 = runIconv("UTF-16LE", iconvName(AnsiCodePage()), bytes, 1, QByteArray("\xFD\xFF", 2));
    if (utf16.isEmpty())
        return QString::fromLatin1(bytes); // unknown code page: at least keep every byte
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray UnicodeToAnsi(const QString& text) {
    if (text.isEmpty())
        return QByteArray();
    // Wraps the string's own memory without copying, so `text` must outlive it. Two bytes per
    // UTF-16 unit, without the closing zero.
    const QByteArray in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QByteArray out = runIconv(iconvName(AnsiCodePage()), "UTF-16LE", in, 2, "?");
    // The code page is unknown: fall back to Latin-1, where characters outside that set are lost.
    if (out.isEmpty()) {
        QByteArray latin = text.toLatin1();
        return latin;
    }
    return out;
}

// Unlike UnicodeToAnsi, refuses instead of substituting; `out` is left as it was on failure.
bool UnicodeToAnsiLossless(const QString& text, QByteArray& out) {
    // Handled apart because an empty result further down means failure.
    if (text.isEmpty()) {
        out.clear();
        return true;
    }
    const QByteArray in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bool lost = false;
    QByteArray ansi = runIconv(iconvName(AnsiCodePage()), "UTF-16LE", in, 2, "?", &lost);
    if (lost || ansi.isEmpty()) return false; // an unknown code page converts nothing
    out = std::move(ansi);
    return true;
}

// Tries the byte order marks first, then strict UTF-8, then the ANSI code page, which accepts what
// is left. Plain ASCII is therefore reported as Utf8, while a lone byte E9 is invalid UTF-8 and
// goes to the code page. `encoding` may be null.
QString DecodeText(const QByteArray& bytes, TTextEncoding* encoding) {
    auto set = [&](TTextEncoding e) {
        if (encoding)
            *encoding = e;
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        set(TTextEncoding::Utf8Bom);
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    }
    if (bytes.startsWith("\xFF\xFE")) {
        set(TTextEncoding::Utf16LE);
        QStringDecoder d(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        // The decoder is told the byte order, so the two bytes of the mark are cut off first.
        return d(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        set(TTextEncoding::Utf16BE);
        QStringDecoder d(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return d(QByteArrayView(bytes).sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's result is evaluated only on conversion to QString, so the type must be spelled
    // out: with auto, hasError would be asked before anything was decoded.
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        set(TTextEncoding::Utf8);
        return text;
    }
    set(TTextEncoding::Ansi);
    return AnsiToUnicode(bytes);
}

QByteArray EncodeText(const QString& text, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Utf8:
        return text.toUtf8();
    case TTextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Utf16LE: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        // The encoder writes no byte order mark by default, so it is put in front here; DecodeText
        // needs it to recognise UTF-16.
        return QByteArray("\xFF\xFE") + QByteArray(e(text));
    }
    case TTextEncoding::Utf16BE: {
        QStringEncoder e(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(e(text));
    }
    case TTextEncoding::Ansi:
        // Characters that the code page lacks become "?".
        return UnicodeToAnsi(text);
    }
    return text.toUtf8();
}

} // namespace hv_inifile

using hv_inifile::TTextEncoding;

// A missing file is no error and gives an empty object, ready to be filled and saved. A file that
// exists but cannot be opened or read sets FReadError, so the caller can tell it from an empty
// one.
TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {
    if (fileName.isEmpty())
        return;
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        FReadError = true;
        FErrorString = QStringLiteral("Cannot open \"%1\": %2").arg(fileName, f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so the error is checked before the bytes
    // are used.
    if (f.error() != QFileDevice::NoError) {
        FReadError = true;
        FErrorString = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, f.errorString());
        return;
    }
    SetBytes(bytes);
}

void TIniFile::SetBytes(const QByteArray& bytes) {
    TTextEncoding enc = TTextEncoding::Utf8;
    const QString text = hv_inifile::DecodeText(bytes, &enc);
    // Text read through the ANSI code page is written back as UTF-8: no character is lost
    // and the next read finds valid UTF-8.
    FEncoding = enc == TTextEncoding::Ansi ? TTextEncoding::Utf8 : enc;
    ParseText(text);
}

// Replaces the contents but keeps the encoding used for saving.
void TIniFile::SetText(const QString& text) {
    ParseText(text);
}

// Splits at LF, CR or CRLF and sorts each trimmed line into the section above it. Blank lines and
// ";" comments are dropped, so a later save does not bring them back.
void TIniFile::ParseText(const QString& text) {
    Clear();
    Section* current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos <= n) {
        qsizetype end = pos;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        // Moves past the line break. After the last line pos becomes n + 1, which ends the loop.
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // AddSection may grow the vector and move its elements, but `current` is set anew from
            // its result. A repeated header returns the first section, so its keys are merged
            // there.
            current = &AddSection(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        // Lines ahead of the first section header belong nowhere and are ignored.
        if (!current)
            continue;
        // Splits at the first "=": "a=b=c" is key "a" with value "b=c". A line without one becomes
        // a key with an empty value and is saved as "key=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        const QString lower = key.toLower();
        if (current->index.contains(lower))
            continue; // the first of duplicate keys counts
        // The size before the append is the position the new entry will get.
        current->index.insert(lower, static_cast<int>(current->entries.size()));
        current->entries.emplace_back(key, value);
    }
}

// Writes sections and keys in stored order with CRLF line ends and a blank line between sections,
// whatever the layout of the text that was read.
QString TIniFile::GetText() const {
    QString out;
    for (std::size_t i = 0; i < FSections.size(); ++i) {
        const Section& s = FSections[i];
        if (i > 0)
            out += QLatin1String("\r\n");
        out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto& [k, v] : s.entries)
            out += k + QLatin1Char('=') + v + QLatin1String("\r\n");
    }
    return out;
}

// The pointer goes into FSections and is valid only until a section is added or erased.
TIniFile::Section* TIniFile::FindSection(const QString& name) {
    const auto it = FSectionIndex.constFind(name.toLower());
    return it == FSectionIndex.cend() ? nullptr : &FSections[static_cast<std::size_t>(*it)];
}

const TIniFile::Section* TIniFile::FindSection(const QString& name) const {
    const auto it = FSectionIndex.constFind(name.toLower());
    return it == FSectionIndex.cend() ? nullptr : &FSections[static_cast<std::size_t>(*it)];
}

// Returns the existing section when the name differs only in letter case; the first spelling is
// kept. The reference is good until FSections changes.
TIniFile::Section& TIniFile::AddSection(const QString& name) {
    if (Section* s = FindSection(name))
        return *s;
    FSectionIndex.insert(name.toLower(), static_cast<int>(FSections.size()));
    FSections.push_back(Section{name, {}, {}});
    return FSections.back();
}

// Null means that the section or key is absent, while a key without text gives a pointer to an
// empty string. The readers use this to apply their default only to absent keys.
const QString* TIniFile::FindValue(const QString& section, const QString& key) const {
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    const auto it = s->index.constFind(key.toLower());
    return it == s->index.cend() ? nullptr : &s->entries[static_cast<std::size_t>(*it)].second;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const QString* v = FindValue(section, key);
    return v ? *v : defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A value cannot span lines in this format: line breaks become blanks.
    QString v = value;
    // CRLF first, so that it becomes one blank and not two.
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Names and values are trimmed as the parser does, so memory holds the same as a reload would.
    Section& s = AddSection(section.trimmed());
    const QString k = key.trimmed();
    const QString lower = k.toLower();
    const auto it = s.index.constFind(lower);
    if (it != s.index.cend()) {
        // An existing key keeps its place and its spelling; only the value changes.
        s.entries[static_cast<std::size_t>(*it)].second = v.trimmed();
        return;
    }
    s.index.insert(lower, static_cast<int>(s.entries.size()));
    s.entries.emplace_back(k, v.trimmed());
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    int r = v->toInt(&ok);
    // Hexadecimal is tried only after decimal fails: "$FF" gives 255 and "0x1F" gives 31. A value
    // beyond the int range, such as "$FFFFFFFF", gives the default.
    if (!ok && (v->startsWith(QLatin1Char('$')) || v->startsWith(QLatin1String("0x"), Qt::CaseInsensitive)))
        r = v->mid(v->startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    return ok ? r : defaultValue;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

// Reads decimal only; the hexadecimal forms of ReadInteger give the default here.
qint64 TIniFile::ReadInt64(const QString& section, const QString& key, qint64 defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    const qint64 r = v->toLongLong(&ok);
    return ok ? r : defaultValue;
}

void TIniFile::WriteInt64(const QString& section, const QString& key, qint64 value) {
    WriteString(section, key, QString::number(value));
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v)
        return defaultValue;
    // Numbers come first, with nonzero as true, then the words true and false. Other text such as
    // "yes" gives the default.
    bool ok = false;
    const qint64 r = v->toLongLong(&ok);
    if (ok)
        return r != 0;
    if (v->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    QString t = *v;
    // Accepts a decimal comma: "3,5" reads as 3.5. With a thousands point, "1.234,5" becomes
    // "1.234.5", which does not parse and gives the default.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double r = t.toDouble(&ok);
    return ok ? r : defaultValue;
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    // Fifteen significant digits keep 0.1 as "0.1"; the decimal point does not depend on the
    // locale.
    WriteString(section, key, QString::number(value, 'g', 15));
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindValue(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList r;
    r.reserve(static_cast<qsizetype>(FSections.size()));
    for (const Section& s : FSections)
        r << s.name;
    return r;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList r;
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            r << e.first;
    return r;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
    QStringList r;
    if (const Section* s = FindSection(section))
        for (const auto& [k, v] : s->entries)
            r << k + QLatin1Char('=') + v;
    return r;
}

// Returns a copy, so the caller may change the section while walking through it.
std::vector<std::pair<QString, QString>> TIniFile::ReadSectionPairs(const QString& section) const {
    const Section* s = FindSection(section);
    return s ? s->entries : std::vector<std::pair<QString, QString>>{};
}

void TIniFile::EraseSection(const QString& section) {
    const auto it = FSectionIndex.constFind(section.toLower());
    if (it == FSectionIndex.cend())
        return;
    // Has to run before the index is cleared, as `it` points into the index.
    FSections.erase(FSections.begin() + *it);
    FSectionIndex.clear();
    // Sections behind the erased one move down by one, so every position is entered anew: erasing
    // 1 of 0..2 turns 2 into 1.
    for (std::size_t i = 0; i < FSections.size(); ++i)
        FSectionIndex.insert(FSections[i].name.toLower(), static_cast<int>(i));
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    Section* s = FindSection(section);
    if (!s)
        return;
    const auto it = s->index.constFind(key.toLower());
    if (it == s->index.cend())
        return;
    // The same order as in EraseSection: erase while `it` is valid, then rebuild the section's
    // index from the new positions.
    s->entries.erase(s->entries.begin() + *it);
    s->index.clear();
    for (std::size_t i = 0; i < s->entries.size(); ++i)
        s->index.insert(s->entries[i].first.toLower(), static_cast<int>(i));
}

// Empties the data only; file name and encoding stay, so an UpdateFile after this writes an empty
// file.
void TIniFile::Clear() {
    FSections.clear();
    FSectionIndex.clear();
}

bool TIniFile::UpdateFile() {
    // Clears the message of an earlier failure, so a text found after the call belongs to this
    // save.
    FErrorString.clear();
    if (FFileName.isEmpty()) {
        FErrorString = QStringLiteral("No file name");
        return false;
    }
    // Renamed into place only once whole and on the disk: a failure keeps the old file.
    const QString error = hv_utils::WriteFileAtomic(FFileName, hv_inifile::EncodeText(GetText(), FEncoding), FPrivate);
    // WriteFileAtomic reports success as an empty text.
    if (!error.isEmpty()) {
        FErrorString = QStringLiteral("Cannot write \"%1\": %2").arg(FFileName, error);
        return false;
    }
    return true;
}

// Strips one quote at each end, each on its own: both 'abc' and 'abc without its closing quote
// give abc. The typed readers of TIniFile go through FindValue and not through this method, so a
// quoted number is no number to them.
QString THvMemIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const QString* v = FindValue(section, key);
    if (!v)
        return defaultValue;
    QString r = *v;
    if (r.startsWith(QLatin1Char('\'')))
        r.remove(0, 1);
    // Tested after the first removal, so a value that is a single quote ends up empty.
    if (r.endsWith(QLatin1Char('\'')))
        r.chop(1);
    return r;
}
