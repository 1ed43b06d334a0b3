// APEv2 tags at the end of a file: read, edit, write and remove.
//
// Layout handled: audio, then optionally header + items + footer, then optionally a 128-byte
// ID3v1 block, which always stays last. The system's own containers (names ending
// ":corvantainfo", side files ".cvdata") hold only the tag; reading a missing one gives an
// empty tag, writing creates it.
//
// All file access goes through TTagContainer: by default a plain file by path; a factory
// installed with APETag::SetContainerFactory can serve other names (the extended-attribute
// container behind ":corvantainfo").
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TTagContainer {
public:
    virtual ~TTagContainer() = default;
    virtual bool Exists() = 0;
    // Opens for reading, or for reading and writing; `create` makes a missing container.
    virtual bool Open(bool write, bool create) = 0;
    virtual qint64 Size() = 0;
    // Reads exactly `len` bytes at `pos`; false when they are not all there.
    virtual bool ReadAt(qint64 pos, char* buf, qint64 len) = 0;
    virtual bool WriteAt(qint64 pos, const char* buf, qint64 len) = 0;
    virtual bool Truncate(qint64 size) = 0;
    // Makes what was written durable in the container; false when it refuses.
    virtual bool Flush() { return true; }
    // Read-only containers: clears the read-only state when allowed; false otherwise.
    virtual bool MakeWritable() = 0;
    virtual void Close() = 0;
};

namespace APETag {

inline constexpr qint64 kMaxItems = 500;
inline constexpr qint64 kMaxKeyLength = 512;
inline constexpr qint64 kMaxValueSize = 20971520;
inline constexpr quint32 kHeaderFlags = 0xA0000000u;
inline constexpr quint32 kFooterFlags = 0x80000000u;

extern QString AddInfoStreamSuffix; // ":corvantainfo"
extern QString AddInfoFileExt;      // ".cvdata"
bool IsAddInfoContainer(const QString& fileName);
// A side file (extension AddInfoFileExt): written whole through a hidden copy and a rename.
bool IsSideFile(const QString& fileName);

// A plain file by path (Linux: a missing owner write bit is the read-only attribute).
std::unique_ptr<TTagContainer> OpenFileContainer(const QString& fileName);

// Returns a container for a name, or null to use the plain file. Empty function: files only.
using TContainerFactory = std::function<std::unique_ptr<TTagContainer>(const QString& fileName)>;
void SetContainerFactory(TContainerFactory factory);
std::unique_ptr<TTagContainer> OpenContainer(const QString& fileName);

} // namespace APETag

struct TField {
    QByteArray Name;  // UTF-8 item key
    QByteArray Value; // UTF-8 text, or raw bytes for binary items
    quint32 Flags = 0; // kept as read; new items 0
};

struct TAPEFooter {
    QByteArray Footer; // the 32 bytes at the footer's place (zeros when the file is too short)
    qint64 ID3v1Size = 0;
    qint64 FileSize = 0;
    bool HasTag() const { return Footer.startsWith("APETAGEX"); }
    quint32 TagSize() const;
    quint32 ItemCount() const;
    quint32 Flags() const;
};

class TAPETag {
public:
    TAPETag() = default;

    bool ReadFromFile(const QString& fileName);
    bool WriteToFile(const QString& fileName);
    bool RemoveTagFromFile(const QString& fileName);

    QByteArray SeekField(const QByteArray& field) const;
    double SeekFieldD(const QByteArray& field) const;
    void EditField(const QByteArray& name, const QByteArray& value);
    void EditField(const QString& name, int value);
    void EditField(const QString& name, double value);
    void DeleteField(const QByteArray& name);
    void Clear();

    bool Exists() const { return FExists; }
    // The last read found a whole tag: a footer whose size fits the file and every item it
    // announces. A tag cut short or overwritten in part is not valid.
    bool Valid() const { return FValid; }
    const std::vector<TField>& Fields() const { return FFields; }
    // Error text of the last failed write (for logs); empty after success.
    const QString& LastError() const { return FLastError; }

    static bool ReadFooter(TTagContainer& c, TAPEFooter& footer, bool create, bool isOwnContainer);
    // The bytes of a whole tag (header, items, footer) for the given items.
    static QByteArray BuildTag(const std::vector<TField>& fields);

private:
    std::vector<TField> FFields;
    bool FExists = false;
    bool FValid = false;
    QString FLastError;

    // Reads the items; true when every item the footer announces was read whole.
    bool ReadItems(TTagContainer& c, const TAPEFooter& footer);
    bool WriteSideFile(const QString& fileName);
};
