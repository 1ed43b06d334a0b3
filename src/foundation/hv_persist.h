// Reflection basis of the settings components: one generic reader and writer serve every
// settings class, collection and profile, in the text form and in the binary component stream.
//
// How to declare a settings class
// -------------------------------
// * Derive from QObject (or from another settings class). Every stored key is a Q_PROPERTY
//   with READ and WRITE; the stream order is the declaration order, base class first.
//   `objectName` (the component name) is written on the object line, not as a property.
// * Give the class a `Q_INVOKABLE explicit TX(QObject* parent = nullptr)` constructor that
//   sets every default. Defaults are "declared" by that constructor: the writer builds one
//   fresh instance of the class (QMetaObject::newInstance) and leaves out every property
//   whose value equals the fresh instance's. A class without an invokable constructor has
//   every property written.
// * Q_CLASSINFO("nodefault", "Prop1,Prop2") names properties that are always written, even
//   when equal to the default. Q_PROPERTY(... STORED false) is never written (and still read).
// * Value types: bool, int, qint64, uint, double (date-times are `platform::TDateTime`, a
//   double of days since 1899-12-30, stored as a float), QString, QStringList (stored as
//   `X.Strings = ( ... )`), QByteArray (stored as `{hex}`), TColor (24-bit BGR integer or an
//   identifier such as clNone, clWindow), TFontDesc (stored as Font.Name, Font.Height,
//   Font.Color, Font.Style), enumerations declared with Q_ENUM (stored by identifier) and sets
//   declared with Q_DECLARE_FLAGS + Q_FLAG (stored as `[a, b]`; the enumerators must be the
//   bit values 1, 2, 4, ... of the set's members).
// * A collection is a READ-only Q_PROPERTY of a pointer to a TCollection (or a subclass that
//   has Q_OBJECT), created in the constructor with the object as parent. Items are classes
//   derived from TCollectionItem with their own Q_PROPERTY list and an invokable constructor.
//   `TOwnedCollection<TItem>` gives typed Add/Items/GetItem.
// * A nested persistent object is a READ-only Q_PROPERTY of a pointer to another QObject
//   class built the same way; its properties are written as `Sub.Prop = value`.
//
// Example:
//
//   class TMyItem : public TCollectionItem {
//       Q_OBJECT
//       Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
//   public:
//       Q_INVOKABLE explicit TMyItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
//       QString Caption() const { return FCaption; }
//       void SetCaption(const QString& v) { FCaption = v; }
//   private:
//       QString FCaption;
//   };
//
//   class TMySettings : public QObject {
//       Q_OBJECT
//       Q_PROPERTY(int Volume READ Volume WRITE SetVolume)              // default 80
//       Q_PROPERTY(TColor Back READ Back WRITE SetBack)                 // default clWindow
//       Q_PROPERTY(TFontDesc Font READ Font WRITE SetFont)
//       Q_PROPERTY(TCollection* Items READ Items)
//       Q_CLASSINFO("nodefault", "Volume")
//   public:
//       Q_INVOKABLE explicit TMySettings(QObject* parent = nullptr)
//           : QObject(parent), FItems(new TOwnedCollection<TMyItem>(this)) {}
//       ...
//   private:
//       int FVolume = 80;
//       TColor FBack = clWindow;
//       TFontDesc FFont;
//       TOwnedCollection<TMyItem>* FItems;
//   };
//
// hv_utils::SaveComponentToTextFile / LoadComponentFromTextFile (hv_utils_persist.h) put such
// an object into a file and back.
#pragma once
#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// A colour of the stored settings: a 24-bit BGR value (0x00BBGGRR) or one of the special
// constants below (system colours have the top byte 0xFF). Mapped to QColor only when painting.
struct TColor {
    qint32 Value = 0;
    constexpr TColor() = default;
    constexpr TColor(qint32 v) : Value(v) {}
    constexpr operator qint32() const { return Value; }
};
Q_DECLARE_METATYPE(TColor)

inline constexpr TColor clBlack{0x000000};
inline constexpr TColor clMaroon{0x000080};
inline constexpr TColor clGreen{0x008000};
inline constexpr TColor clOlive{0x008080};
inline constexpr TColor clNavy{0x800000};
inline constexpr TColor clPurple{0x800080};
inline constexpr TColor clTeal{0x808000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
inline constexpr TColor clRed{0x0000FF};
inline constexpr TColor clLime{0x00FF00};
inline constexpr TColor clYellow{0x00FFFF};
inline constexpr TColor clBlue{0xFF0000};
inline constexpr TColor clFuchsia{0xFF00FF};
inline constexpr TColor clAqua{0xFFFF00};
inline constexpr TColor clWhite{0xFFFFFF};
inline constexpr TColor clMoneyGreen{0xC0DCC0};
inline constexpr TColor clSkyBlue{0xF0CAA6};
inline constexpr TColor clCream{0xF0FBFF};
inline constexpr TColor clMedGray{0xA4A0A0};
inline constexpr TColor clNone{0x1FFFFFFF};
inline constexpr TColor clDefault{0x20000000};
inline constexpr TColor clScrollBar{qint32(0xFF000000)};
inline constexpr TColor clBackground{qint32(0xFF000001)};
inline constexpr TColor clActiveCaption{qint32(0xFF000002)};
inline constexpr TColor clInactiveCaption{qint32(0xFF000003)};
inline constexpr TColor clMenu{qint32(0xFF000004)};
inline constexpr TColor clWindow{qint32(0xFF000005)};
inline constexpr TColor clWindowFrame{qint32(0xFF000006)};
inline constexpr TColor clMenuText{qint32(0xFF000007)};
inline constexpr TColor clWindowText{qint32(0xFF000008)};
inline constexpr TColor clCaptionText{qint32(0xFF000009)};
inline constexpr TColor clActiveBorder{qint32(0xFF00000A)};
inline constexpr TColor clInactiveBorder{qint32(0xFF00000B)};
inline constexpr TColor clAppWorkSpace{qint32(0xFF00000C)};
inline constexpr TColor clHighlight{qint32(0xFF00000D)};
inline constexpr TColor clHighlightText{qint32(0xFF00000E)};
inline constexpr TColor clBtnFace{qint32(0xFF00000F)};
inline constexpr TColor clBtnShadow{qint32(0xFF000010)};
inline constexpr TColor clGrayText{qint32(0xFF000011)};
inline constexpr TColor clBtnText{qint32(0xFF000012)};
inline constexpr TColor clInactiveCaptionText{qint32(0xFF000013)};
inline constexpr TColor clBtnHighlight{qint32(0xFF000014)};
inline constexpr TColor cl3DDkShadow{qint32(0xFF000015)};
inline constexpr TColor cl3DLight{qint32(0xFF000016)};
inline constexpr TColor clInfoText{qint32(0xFF000017)};
inline constexpr TColor clInfoBk{qint32(0xFF000018)};
inline constexpr TColor clHotLight{qint32(0xFF00001A)};
inline constexpr TColor clGradientActiveCaption{qint32(0xFF00001B)};
inline constexpr TColor clGradientInactiveCaption{qint32(0xFF00001C)};
inline constexpr TColor clMenuHighlight{qint32(0xFF00001D)};
inline constexpr TColor clMenuBar{qint32(0xFF00001E)};

// The identifier of a colour constant ("clWindow"), or empty when it has none.
QString ColorToIdent(TColor color);
// The colour of an identifier (letter case ignored); false when unknown.
bool IdentToColor(const QString& ident, TColor& color);

// A stored font: face name, height in pixels (negative: character height, as stored),
// colour and style. The character set of older files is ignored.
struct TFontDesc {
    Q_GADGET
public:
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    QString Name = QStringLiteral("Tahoma");
    int Height = -11;
    TColor Color = clWindowText;
    TFontStyles Style;

    bool operator==(const TFontDesc& o) const
    {
        return Name == o.Name && Height == o.Height && Color.Value == o.Color.Value && Style == o.Style;
    }
    bool operator!=(const TFontDesc& o) const { return !(*this == o); }
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontDesc::TFontStyles)
Q_DECLARE_METATYPE(TFontDesc)

// Errors of the component streams.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Syntax error of a text form or malformed binary stream.
class EParserError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TCollection;

// One item of a collection; subclasses add their stored Q_PROPERTYs and an invokable constructor.
class TCollectionItem : public QObject {
    Q_OBJECT
public:
    explicit TCollectionItem(QObject* parent = nullptr);
    // The collection that owns the item (nullptr while free-standing).
    TCollection* Collection() const;
    // Position in the collection, -1 while free-standing.
    int Index() const;
    // Moves the item to another position of its collection.
    void SetIndex(int index);
};

// An ordered list of items of one TCollectionItem subclass, owned by the collection.
class TCollection : public QObject {
    Q_OBJECT
public:
    TCollection(const QMetaObject* itemClass, QObject* parent = nullptr);
    ~TCollection() override;

    const QMetaObject* ItemClass() const { return FItemClass; }

    // Appends a new item made by the item class's invokable constructor.
    TCollectionItem* Add();
    // Inserts a new item at `index` (clamped to 0..Count).
    TCollectionItem* Insert(int index);
    int Count() const { return int(FItems.size()); }
    // The item at `index`; throws std::out_of_range for a bad index.
    TCollectionItem* GetItem(int index) const;
    TCollectionItem* Items(int index) const { return GetItem(index); }
    // Copies the stored properties of `source` into the item at `index`.
    void SetItem(int index, const TCollectionItem* source);
    int IndexOf(const TCollectionItem* item) const;
    // Frees the item at `index`; a bad index is ignored.
    void Delete(int index);
    void Clear();
    // Moves the item at `from` to position `to`; bad indexes are ignored.
    void Move(int from, int to);
    void Exchange(int a, int b);
    // Replaces the items by copies of the other collection's items.
    void Assign(const TCollection& source);

protected:
    virtual TCollectionItem* CreateItem();

private:
    friend class TCollectionItem;
    const QMetaObject* FItemClass;
    std::vector<TCollectionItem*> FItems;
};

// A collection of items of class TItem with typed access.
template <class TItem>
class TOwnedCollection : public TCollection {
public:
    explicit TOwnedCollection(QObject* parent = nullptr) : TCollection(&TItem::staticMetaObject, parent) {}
    TItem* Add() { return static_cast<TItem*>(TCollection::Add()); }
    TItem* Insert(int index) { return static_cast<TItem*>(TCollection::Insert(index)); }
    TItem* GetItem(int index) const { return static_cast<TItem*>(TCollection::GetItem(index)); }
    TItem* Items(int index) const { return GetItem(index); }
};

namespace hv_persist {

// The text form of `component`: `object Name: TClass`, one `Prop = value` line per stored
// property that differs from its default, collections, nested objects, `end`. CR LF line ends.
QByteArray ComponentToText(const QObject* component);
// Reads a text form into the existing `component`. Unknown properties, values that do not
// convert and unknown identifiers are skipped. A syntax error throws EParserError after the
// properties completed before it have been applied.
void TextToComponent(QObject* component, const QByteArray& text);

// The binary component stream ("TPF0") of `component`.
QByteArray ComponentToBinary(const QObject* component);
// Reads a binary component stream into `component`. The stream is checked completely before
// anything is applied: a malformed stream throws EParserError and leaves `component` untouched.
void BinaryToComponent(QObject* component, const QByteArray& data);

// Converts between the two forms (as the classic conversion tools do); EParserError on bad input.
QByteArray TextToBinary(const QByteArray& text);
QByteArray BinaryToText(const QByteArray& data);

// Copies every stored property (collections and nested objects included) from `source`
// to `dest`; both should be of the same class. Properties `dest` lacks are skipped.
void AssignProperties(QObject* dest, const QObject* source);

// The 80-bit extended float of the binary stream, converted portably (little-endian,
// 64-bit mantissa with explicit integer bit, 15-bit exponent).
void DoubleToExtended(double value, unsigned char out[10]);
double ExtendedToDouble(const unsigned char in[10]);

} // namespace hv_persist
