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
#include "hv_colors.h"

#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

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
    int FCtor = -2; // index of the item class's constructor, -2 = not looked up yet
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
