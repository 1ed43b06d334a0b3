// Windows-style INI files: "[Section]" headers and "Key=Value" lines.
//
// Sections and keys are matched without regard to letter case and keep the order in which
// they were read or first written. Values are stored as they stand (no escaping); keys and
// values are trimmed on reading. The text encoding is taken from the byte-order mark
// (UTF-8, UTF-16 LE/BE); a file without one is UTF-8, or the ANSI code page when its bytes
// are not valid UTF-8. Files are written with CR LF line ends through a temporary file that
// is renamed into place, so a crash never leaves half a file.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace hv_inifile {

enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Ansi };

// The ANSI code page used for text without a byte-order mark that is not valid UTF-8
// (an iconv name or a Windows code-page number; default "windows-1252").
void SetAnsiCodePage(const QString& codePage);
QString AnsiCodePage();

// Decodes bytes by their byte-order mark, else as UTF-8, else through the ANSI code page.
// The detected encoding is stored in `encoding` when given.
QString DecodeText(const QByteArray& bytes, TTextEncoding* encoding = nullptr);
// Encodes text in the given encoding (with its byte-order mark where it has one).
// Characters the ANSI code page cannot hold become '?'.
QByteArray EncodeText(const QString& text, TTextEncoding encoding);
// Converts between the ANSI code page and Unicode.
QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);
// The text in the ANSI code page when every character converts without loss (true); false,
// with `out` untouched, when one would become "?".
bool UnicodeToAnsiLossless(const QString& text, QByteArray& out);

} // namespace hv_inifile

class TIniFile {
public:
    // Opens `fileName` and reads it when it exists; a missing file is an empty INI file.
    // An existing file that cannot be read leaves the object empty with ReadError() set.
    explicit TIniFile(const QString& fileName = QString());
    virtual ~TIniFile() = default;

    TIniFile(const TIniFile&) = default;
    TIniFile& operator=(const TIniFile&) = default;

    const QString& FileName() const { return FFileName; }
    bool ReadError() const { return FReadError; }
    const QString& ErrorString() const { return FErrorString; }

    // Encoding used by UpdateFile (the one detected on reading; UTF-8 for a new file, and
    // UTF-8 as well for a file read through the ANSI code page, so nothing is lost).
    hv_inifile::TTextEncoding Encoding() const { return FEncoding; }
    void SetEncoding(hv_inifile::TTextEncoding encoding) { FEncoding = encoding; }
    // Files holding secrets are written with mode 0600.
    void SetPrivate(bool value) { FPrivate = value; }

    // Replaces the content with the parsed text (the file is not touched).
    void SetText(const QString& text);
    void SetBytes(const QByteArray& bytes);
    // The content as it would be written (CR LF line ends).
    QString GetText() const;

    virtual QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    qint64 ReadInt64(const QString& section, const QString& key, qint64 defaultValue) const;
    void WriteInt64(const QString& section, const QString& key, qint64 value);
    // "0" is false, any other number true; a value that is no number gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    // Decimal point '.', also accepting ','.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;
    void WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    // Keys of a section, in order.
    QStringList ReadSection(const QString& section) const;
    // "Key=Value" lines of a section, in order.
    QStringList ReadSectionValues(const QString& section) const;
    // Key/value pairs of a section, in order (raw values).
    std::vector<std::pair<QString, QString>> ReadSectionPairs(const QString& section) const;

    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    void Clear();

    // Writes the file (temporary file, then rename). False with ErrorString() on failure.
    bool UpdateFile();

protected:
    // Raw stored value; nullptr when the key is missing.
    const QString* FindValue(const QString& section, const QString& key) const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
        QHash<QString, int> index; // lower-cased key -> entry
    };
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;
    Section& AddSection(const QString& name);
    void ParseText(const QString& text);

    QString FFileName;
    std::vector<Section> FSections;
    QHash<QString, int> FSectionIndex; // lower-cased name -> section
    hv_inifile::TTextEncoding FEncoding = hv_inifile::TTextEncoding::Utf8;
    bool FReadError = false;
    bool FPrivate = false;
    QString FErrorString;
};

// An INI file over a language file: ReadString removes one leading and then one trailing
// single quote from the value, so that quoted values keep their outer spaces.
class THvMemIniFile : public TIniFile {
public:
    using TIniFile::TIniFile;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const override;
};
