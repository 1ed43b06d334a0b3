/*
 * Saves the stored properties of QObjects in a text or a binary form and loads them back. Both
 * forms share one tree of Node, Prop and Value: writing goes from the object through WriteObject
 * to the tree and on to bytes, while reading parses bytes and applies the values through
 * ApplyProp. Writing leaves out most values that equal those of a freshly made object, so loading
 * counts on a target that starts from its defaults. Text is applied while it is parsed, binary
 * only after the whole stream was read. The collection classes own the items that such streams
 * rebuild.
 */
#include "hv_persist.h"

#include <QHash>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringDecoder>
#include <QVariant>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>

// ---------------------------------------------------------------------------------------
// Colours

namespace {

struct ColorIdent {
    qint32 value;
    const char* name;
};

// Searched from the front in both directions, so if two entries shared a value, the earlier name
// would be the one written.
const ColorIdent kColorIdents[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clNone, "clNone"}, {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"}, {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"}, {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"}, {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"}, {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"}, {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"}, {clMenuBar, "clMenuBar"},
};

} // namespace

// An empty result means that the colour has no name; ColorValue then falls back to the plain
// number.
QString ColorToIdent(TColor color)
{
    for (const auto& c : kColorIdents)
        if (c.value == color.Value)
            return QString::fromLatin1(c.name);
    return {};
}

// Letter case is ignored. On an unknown name the function returns false and leaves `color` as it
// was, which lets ToColor pass its result straight on.
bool IdentToColor(const QString& ident, TColor& color)
{
    for (const auto& c : kColorIdents)
        if (ident.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            color = TColor(c.value);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------
// Collections

TCollectionItem::TCollectionItem(QObject* parent) : QObject(parent) {}

// Having a collection as parent is not enough: during Insert and Delete an item is already, or
// still, a child of the collection without being in its list. Such an item reports no collection.
TCollection* TCollectionItem::Collection() const
{
    auto* c = qobject_cast<TCollection*>(parent());
    return (c && c->IndexOf(this) >= 0) ? c : nullptr;
}

// Found by a linear search on each call, so the index is never stale after a move; -1 stands for
// no collection or not in its list.
int TCollectionItem::Index() const
{
    auto* c = qobject_cast<TCollection*>(parent());
    return c ? c->IndexOf(this) : -1;
}

// Leaves the work to Move, which ignores an index outside the list. An item without a collection
// is left alone.
void TCollectionItem::SetIndex(int index)
{
    if (auto* c = qobject_cast<TCollection*>(parent())) {
        const int cur = c->IndexOf(this);
        if (cur >= 0)
            c->Move(cur, index);
    }
}

TCollection::TCollection(const QMetaObject* itemClass, QObject* parent)
    : QObject(parent), FItemClass(itemClass)
{
}

TCollection::~TCollection()
{
    // The items are deleted while this object is still a TCollection. Left to the QObject
    // destructor, they would die after FItems is gone, and a cast of their parent to TCollection
    // would fail.
    Clear();
}

TCollectionItem* TCollection::CreateItem()
{
    // The constructor is looked up once per collection: a name lookup per item is slow.
    if (FCtor < -1 && FItemClass) {
        // A value below -1 means not looked up yet. A failed lookup leaves -1, so it is not
        // repeated for the next item. The constructor taking a parent is preferred, and the one
        // without arguments is the fallback.
        const QByteArray sig = QByteArray(FItemClass->className()) + "(QObject*)";
        FCtor = FItemClass->indexOfConstructor(sig.constData());
        if (FCtor < 0)
            FCtor = FItemClass->indexOfConstructor((QByteArray(FItemClass->className()) + "()").constData());
    }
    QObject* o = nullptr;
    if (FCtor >= 0) {
        QObject* parentArg = nullptr;
        // The layout moc expects: the first slot receives the new object, the following ones point
        // to the arguments. A constructor without arguments does not look at the second slot. The
        // parent stays null here because Insert sets it.
        void* args[] = {&o, &parentArg};
        FItemClass->static_metacall(QMetaObject::CreateInstance, FCtor, args);
    }
    // The cast gives null both when nothing was created and when the class is not a
    // TCollectionItem; in the second case the stray object must be deleted before throwing.
    auto* item = qobject_cast<TCollectionItem*>(o);
    if (!item) {
        delete o;
        throw std::logic_error(std::string("collection item class cannot be created: ")
                               + (FItemClass ? FItemClass->className() : "none"));
    }
    return item;
}

TCollectionItem* TCollection::Add()
{
    return Insert(Count());
}

// The item is created before the list is touched, so an exception from CreateItem leaves the
// collection unchanged. The index is clamped instead of refused: with three items, -5 inserts at 0
// and 99 at 3.
TCollectionItem* TCollection::Insert(int index)
{
    TCollectionItem* item = CreateItem();
    item->setParent(this);
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, item);
    return item;
}

TCollectionItem* TCollection::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[size_t(index)];
}

// Copies the properties of `source` into the item already at `index`; the item object itself
// stays, so pointers to it remain valid. A null source does nothing, while a bad index throws from
// GetItem.
void TCollection::SetItem(int index, const TCollectionItem* source)
{
    if (source)
        hv_persist::AssignProperties(GetItem(index), source);
}

int TCollection::IndexOf(const TCollectionItem* item) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == item)
            return int(i);
    return -1;
}

void TCollection::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    TCollectionItem* item = FItems[size_t(index)];
    // Taken out of the list before it is deleted, so that code running in the item's destructor no
    // longer finds it in the collection.
    FItems.erase(FItems.begin() + index);
    delete item;
}

void TCollection::Clear()
{
    std::vector<TCollectionItem*> items;
    // The list is emptied first and the items are deleted from the local copy, so a destructor
    // that calls back into the collection sees no half-deleted entries.
    items.swap(FItems);
    for (auto* item : items)
        delete item;
}

void TCollection::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    TCollectionItem* item = FItems[size_t(from)];
    FItems.erase(FItems.begin() + from);
    // `to` is the final position of the item, counted after its removal: in A B C D, Move(0, 2)
    // gives B C A D, and Move(3, 1) gives A D B C. The element count is the same again after the
    // insert, so `to` is valid in both directions.
    FItems.insert(FItems.begin() + to, item);
}

void TCollection::Exchange(int a, int b)
{
    if (a < 0 || a >= Count() || b < 0 || b >= Count())
        return;
    std::swap(FItems[size_t(a)], FItems[size_t(b)]);
}

void TCollection::Assign(const TCollection& source)
{
    // Without this test Clear() below would empty the source as well.
    if (&source == this)
        return;
    Clear();
    // Items are copied by their properties, not by pointer, so each collection keeps its own
    // objects. Add() makes items of this collection's class; a property that class does not have
    // is passed over.
    for (int i = 0; i < source.Count(); ++i)
        hv_persist::AssignProperties(Add(), source.GetItem(i));
}

// ---------------------------------------------------------------------------------------
// The stream tree: what both forms carry, independent of the form.

namespace hv_persist {
namespace {

// Value and Prop contain each other, so Prop has to be declared before Value can name a vector of
// it.
struct Prop;

// One property value of either form. `kind` tells which of the members holds the data; the others
// keep their initial state and must not be read. False, True and Nil need no data at all.
struct Value {
    enum Kind { Int, Float, String, Ident, False, True, Set, Binary, List, Collection, Nil };
    Kind kind = Nil;
    qint64 i = 0;
    double f = 0;
    QString s;                                 // String, Ident
    QStringList names;                         // Set
    QByteArray bin;                            // Binary
    std::vector<Value> list;                   // List
    std::vector<std::vector<Prop>> items;      // Collection
};

// The name can be a dotted path, such as "Font.Height", because the properties of fonts and
// sub-objects are flattened into the list of the object that holds them.
struct Prop {
    QByteArray name;
    Value value;
};

// The root object of a stream. There is no place for child objects: the parsers read them, to stay
// in step with the input, and drop them.
struct Node {
    QByteArray className;
    QByteArray name;
    std::vector<Prop> props;
};

// Nesting limit of objects, collections and lists in either form.
constexpr int kMaxDepth = 32;
// Largest stream either reader accepts.
constexpr qsizetype kMaxStreamSize = 64 * 1024 * 1024;

// ------------------------------- object -> tree ----------------------------------------

enum class PropKind { Skip, Bool, Int, UInt, Int64, Double, String, StringList, Bytes, Enum, Flags, Color, Font, Collection, Object };

PropKind KindOf(const QMetaProperty& p)
{
    // Tested before the type switch, whose cases are built-in types only. isEnumType() is true for
    // flag types too, so the two are told apart here.
    if (p.isEnumType())
        return p.isFlagType() ? PropKind::Flags : PropKind::Enum;
    const QMetaType t = p.metaType();
    if (t == QMetaType::fromType<TColor>())
        return PropKind::Color;
    if (t == QMetaType::fromType<TFontDesc>())
        return PropKind::Font;
    switch (t.id()) {
    case QMetaType::Bool: return PropKind::Bool;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char: return PropKind::Int;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar: return PropKind::UInt;
    case QMetaType::LongLong:
    case QMetaType::Long: return PropKind::Int64;
    case QMetaType::Double:
    case QMetaType::Float: return PropKind::Double;
    case QMetaType::QString: return PropKind::String;
    case QMetaType::QStringList: return PropKind::StringList;
    case QMetaType::QByteArray: return PropKind::Bytes;
    default: break;
    }
    // Pointers to collections are handled apart from other objects because their items are written
    // as a list instead of as dotted names.
    if (t.flags() & QMetaType::PointerToQObject) {
        const QMetaObject* mo = t.metaObject();
        if (mo && mo->inherits(&TCollection::staticMetaObject))
            return PropKind::Collection;
        return PropKind::Object;
    }
    // A type that reaches this line, for example an unsigned 64-bit integer, is neither written by
    // WriteObject nor set by ApplyProp.
    return PropKind::Skip;
}

QObject* SubObject(const QObject* o, const QMetaProperty& p)
{
    // Gives null when the property holds no object, which the callers test for. The pointer still
    // belongs to whoever owned it before.
    return p.read(o).value<QObject*>();
}

QStringList NoDefaultList(const QMetaObject* mo)
{
    QStringList out;
    // Class infos of the base classes are included in the count, so a derived class adds to the
    // names its bases list. An entry "nodefault" with the value "Left, Top" yields Left and Top.
    for (int i = 0; i < mo->classInfoCount(); ++i) {
        const QMetaClassInfo ci = mo->classInfo(i);
        if (qstrcmp(ci.name(), "nodefault") == 0)
            for (const QString& n : QString::fromUtf8(ci.value()).split(u',', Qt::SkipEmptyParts))
                out << n.trimmed();
    }
    return out;
}

// Fresh instances of the classes met while writing one stream: the declared defaults.
class DefaultCache {
public:
    const QObject* get(const QMetaObject* mo)
    {
        auto it = FObjects.find(mo);
        if (it != FObjects.end())
            return it->second.get();
        QObject* o = mo->newInstance(Q_ARG(QObject*, nullptr));
        if (!o)
            o = mo->newInstance();
        // A class that cannot be instantiated is remembered with a null object. It is not tried
        // again, and the missing default makes WriteObject write all its stored values.
        FObjects[mo].reset(o);
        return o;
    }
    // The class's always-written properties, read from its class info once per stream.
    const QStringList& noDefault(const QMetaObject* mo)
    {
        auto it = FNoDefault.find(mo);
        if (it == FNoDefault.end())
            it = FNoDefault.emplace(mo, NoDefaultList(mo)).first;
        return it->second;
    }

private:
    // The maps own the default objects, which live as long as the cache. std::map also keeps
    // references valid while other entries are added; WriteObject relies on that, as it holds a
    // reference from noDefault() across its recursive calls.
    std::map<const QMetaObject*, std::unique_ptr<QObject>> FObjects;
    std::map<const QMetaObject*, QStringList> FNoDefault;
};

Value MakeString(const QString& s)
{
    Value v;
    v.kind = Value::String;
    v.s = s;
    return v;
}

Value MakeInt(qint64 i)
{
    Value v;
    v.kind = Value::Int;
    v.i = i;
    return v;
}

Value MakeIdent(const QString& s)
{
    Value v;
    v.kind = Value::Ident;
    v.s = s;
    return v;
}

// A colour with a name is written by it, any other as its signed 32-bit number; ToColor reads
// both.
Value ColorValue(TColor c)
{
    const QString id = ColorToIdent(c);
    return id.isEmpty() ? MakeInt(c.Value) : MakeIdent(id);
}

Value FontStyleValue(TFontDesc::TFontStyles style)
{
    Value v;
    v.kind = Value::Set;
    const QMetaEnum me = QMetaEnum::fromType<TFontDesc::TFontStyles>();
    for (int k = 0; k < me.keyCount(); ++k)
        if (style.testFlag(TFontDesc::TFontStyle(me.value(k))))
            v.names << QString::fromLatin1(me.key(k));
    return v;
}

// Declared early because WriteObject and CollectionValue call each other for nested collections.
void WriteObject(const QObject* o, const QObject* def, const QByteArray& prefix, std::vector<Prop>& out,
                 DefaultCache& cache, int depth);

Value CollectionValue(const TCollection* col, DefaultCache& cache, int depth)
{
    Value v;
    v.kind = Value::Collection;
    // One fresh item serves as the default for all items of the collection. Without an item class
    // there is no default, and the items are written in full.
    const QObject* def = col->ItemClass() ? cache.get(col->ItemClass()) : nullptr;
    v.items.reserve(size_t(std::max(0, col->Count())));
    // Each item is collected in one list kept for the whole collection and then copied into
    // a list of its own size: most items write few properties (the rest keeps its default),
    // and a list reserved for every property of every item was mostly allocator time for
    // large collections.
    std::vector<Prop> scratch;
    for (int i = 0; i < col->Count(); ++i) {
        scratch.clear();
        WriteObject(col->GetItem(i), def, {}, scratch, cache, depth + 1);
        // The entries are moved out, not copied; the clear() at the next round then drops the
        // emptied ones and keeps the capacity of `scratch`.
        v.items.emplace_back(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
    }
    return v;
}

void WriteObject(const QObject* o, const QObject* def, const QByteArray& prefix, std::vector<Prop>& out,
                 DefaultCache& cache, int depth)
{
    // Sub-objects and collection items both raise the depth, so an object that refers back to
    // itself ends in an exception and not in endless recursion.
    if (depth > kMaxDepth)
        throw EStreamError("component nesting too deep");
    const QMetaObject* mo = o->metaObject();
    // The default must be of exactly the same class, since its properties are read through the
    // property table of `o`. With another class everything is written instead.
    if (def && def->metaObject() != mo)
        def = nullptr;
    const QStringList& noDefault = cache.noDefault(mo);
    // One allocation per object (collection item, root): the list does not move its entries
    // while it grows.
    if (out.empty())
        out.reserve(size_t(std::max(0, mo->propertyCount() - QObject::staticMetaObject.propertyCount())));
    // Starting after the properties of QObject leaves out objectName, which travels in the stream
    // header.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isReadable() || !p.isStored())
            continue;
        const PropKind kind = KindOf(p);
        if (kind == PropKind::Skip)
            continue;
        const QByteArray name = prefix + p.name();
        // The nodefault list holds plain property names, so it is compared without the prefix.
        const bool always = !def || noDefault.contains(QLatin1String(p.name()));
        if (kind == PropKind::Collection) {
            // A collection is written even when it is empty or equals the default: on reading, the
            // empty value clears the items that the target holds.
            if (auto* col = qobject_cast<const TCollection*>(SubObject(o, p)))
                out.push_back({name, CollectionValue(col, cache, depth)});
            continue;
        }
        if (kind == PropKind::Object) {
            if (const QObject* sub = SubObject(o, p)) {
                // The sub-object is compared with its counterpart inside the default object. If
                // the default has none, subDef is null and all stored values of the sub-object are
                // written.
                const QObject* subDef = def ? SubObject(def, p) : nullptr;
                WriteObject(sub, subDef, name + '.', out, cache, depth + 1);
            }
            continue;
        }
        // Asked only after collections and sub-objects, because those are filled through their
        // pointer and usually have no setter.
        if (!p.isWritable())
            continue;
        const QVariant val = p.read(o);
        // Left invalid when the value is written in any case. That is why each comparison below
        // tests `always` before it looks at `dv`.
        const QVariant dv = always ? QVariant() : p.read(def);
        if (kind == PropKind::Font) {
            // A font becomes up to four dotted entries that are compared one by one. If only its
            // height differs from the default, "Font.Height" is the single entry written for a
            // property named Font.
            const TFontDesc f = val.value<TFontDesc>();
            const TFontDesc df = always ? TFontDesc() : dv.value<TFontDesc>();
            if (always || f.Color.Value != df.Color.Value)
                out.push_back({name + ".Color", ColorValue(f.Color)});
            if (always || f.Height != df.Height)
                out.push_back({name + ".Height", MakeInt(f.Height)});
            if (always || f.Name != df.Name)
                out.push_back({name + ".Name", MakeString(f.Name)});
            if (always || f.Style != df.Style)
                out.push_back({name + ".Style", FontStyleValue(f.Style)});
            continue;
        }
        Value v;
        bool same = false;
        switch (kind) {
        case PropKind::Bool:
            v.kind = val.toBool() ? Value::True : Value::False;
            same = !always && val.toBool() == dv.toBool();
            break;
        case PropKind::Int:
        case PropKind::Int64:
            v = MakeInt(val.toLongLong());
            same = !always && val.toLongLong() == dv.toLongLong();
            break;
        case PropKind::UInt:
            v = MakeInt(qint64(val.toULongLong()));
            same = !always && val.toULongLong() == dv.toULongLong();
            break;
        case PropKind::Double: {
            v.kind = Value::Float;
            v.f = val.toDouble();
            const double d = always ? 0 : dv.toDouble();
            // NaN is unequal to itself, so without the extra test a NaN default would be written
            // each time.
            same = !always && (v.f == d || (std::isnan(v.f) && std::isnan(d)));
            break;
        }
        case PropKind::String:
            v = MakeString(val.toString());
            same = !always && v.s == dv.toString();
            break;
        case PropKind::StringList: {
            const QStringList l = val.toStringList();
            v.kind = Value::List;
            for (const QString& s : l)
                v.list.push_back(MakeString(s));
            same = !always && l == dv.toStringList();
            // Handled here because the entry gets the suffix ".Strings", which ApplyProp accepts
            // on reading. The `continue` goes on with the next property and skips the common push
            // at the end of the loop.
            if (!same) {
                out.push_back({name + ".Strings", v});
                continue;
            }
            break;
        }
        case PropKind::Bytes:
            v.kind = Value::Binary;
            v.bin = val.toByteArray();
            same = !always && v.bin == dv.toByteArray();
            break;
        case PropKind::Enum: {
            const QMetaEnum me = p.enumerator();
            const int iv = val.toInt();
            const char* key = me.valueToKey(iv);
            v = key ? MakeIdent(QString::fromLatin1(key)) : MakeInt(iv);
            same = !always && iv == dv.toInt();
            break;
        }
        case PropKind::Flags: {
            const QMetaEnum me = p.enumerator();
            const int iv = val.toInt();
            v.kind = Value::Set;
            for (int k = 0; k < me.keyCount(); ++k) {
                const int bit = me.value(k);
                // A key counts when all its bits are set, so keys made of several bits are listed
                // beside their parts: with A=1, B=2 and AB=3 the value 3 gives [A, B, AB]. Reading
                // joins the bits with OR and gets 3 again. Keys of value 0 are left out, as they
                // would match any value.
                if (bit != 0 && (iv & bit) == bit)
                    v.names << QString::fromLatin1(me.key(k));
            }
            same = !always && iv == dv.toInt();
            break;
        }
        case PropKind::Color: {
            const TColor c = val.value<TColor>();
            v = ColorValue(c);
            same = !always && c.Value == dv.value<TColor>().Value;
            break;
        }
        default:
            continue;
        }
        if (!same)
            out.push_back({name, std::move(v)});
    }
}

// Builds the tree both writers start from. The default cache lives for this one call, so later
// changes to what a class starts with are seen by the next save.
Node ObjectToTree(const QObject* component)
{
    DefaultCache cache;
    Node n;
    n.className = component->metaObject()->className();
    n.name = component->objectName().toUtf8();
    WriteObject(component, cache.get(component->metaObject()), {}, n.props, cache, 0);
    return n;
}

// ------------------------------- tree -> object ----------------------------------------

int FindProperty(const QMetaObject* mo, const QByteArray& name)
{
    // The exact lookup is the quick path, and the loop finds names that differ in letter case.
    // Both refuse the properties of QObject itself, so a stream cannot set objectName through a
    // property entry.
    const int idx = mo->indexOfProperty(name.constData());
    if (idx >= QObject::staticMetaObject.propertyCount())
        return idx;
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        if (qstricmp(mo->property(i).name(), name.constData()) == 0)
            return i;
    return -1;
}

// Floats are not converted, even when whole; `out` then stays as it was.
bool ToInt64(const Value& v, qint64& out)
{
    if (v.kind != Value::Int)
        return false;
    out = v.i;
    return true;
}

bool ToColor(const Value& v, TColor& c)
{
    if (v.kind == Value::Int) {
        // The range takes in both ways to write the same 32 bits, signed and unsigned: 4278190085
        // ($FF000005) and -16777211 give the same colour. Numbers outside it are refused and not
        // cut down.
        if (v.i < std::numeric_limits<qint32>::min() || v.i > 0xFFFFFFFFLL)
            return false;
        c = TColor(qint32(quint32(v.i)));
        return true;
    }
    if (v.kind == Value::Ident)
        return IdentToColor(v.s, c);
    return false;
}

// Names that the enumeration does not know are skipped, so the known ones still take effect. False
// means that the value is no set at all; an empty set is valid and gives 0.
bool SetFromValue(const QMetaEnum& me, const Value& v, int& out)
{
    if (v.kind != Value::Set)
        return false;
    out = 0;
    for (const QString& n : v.names) {
        for (int k = 0; k < me.keyCount(); ++k)
            if (n.compare(QLatin1String(me.key(k)), Qt::CaseInsensitive) == 0) {
                out |= me.value(k);
                break;
            }
    }
    return true;
}

// Declared early because items of a collection can hold collections of their own.
void ApplyProps(QObject* o, const std::vector<Prop>& props, int depth);

void ApplyCollection(TCollection* col, const Value& v, int depth)
{
    if (v.kind != Value::Collection)
        return;
    // Clearing comes before filling, so the stream replaces the items instead of adding to them.
    // Each item starts as a new object with its class defaults, which supplies the values that
    // WriteObject left out.
    col->Clear();
    for (const auto& item : v.items) {
        TCollectionItem* it = col->Add();
        ApplyProps(it, item, depth + 1);
    }
}

// Applies one property value; `path` is the name below `o` (may hold dots).
void ApplyProp(QObject* o, const QByteArray& path, const Value& v, int depth)
{
    // Unlike the parsers, which throw at this limit, the value is silently dropped here.
    if (depth > kMaxDepth)
        return;
    // Only the first dot is split off: "Panel.Font.Name" gives the head "Panel" and the rest
    // "Font.Name", which the recursive call splits again below the sub-object.
    const int dot = path.indexOf('.');
    const QByteArray head = dot < 0 ? path : path.left(dot);
    const QByteArray rest = dot < 0 ? QByteArray() : path.mid(dot + 1);
    const QMetaObject* mo = o->metaObject();
    const int idx = FindProperty(mo, head);
    // Unknown properties are ignored, so a stream holding more than the class has still loads the
    // rest.
    if (idx < 0)
        return;
    const QMetaProperty p = mo->property(idx);
    const PropKind kind = KindOf(p);
    if (kind == PropKind::Object) {
        // The sub-object must exist already; none is created from the stream. A value for the
        // object itself, without a name below it, has no meaning and is ignored.
        if (QObject* sub = SubObject(o, p); sub && !rest.isEmpty())
            ApplyProp(sub, rest, v, depth + 1);
        return;
    }
    if (kind == PropKind::Collection) {
        if (auto* col = qobject_cast<TCollection*>(SubObject(o, p)); col && rest.isEmpty())
            ApplyCollection(col, v, depth);
        return;
    }
    if (!p.isWritable())
        return;
    if (kind == PropKind::Font) {
        // The parts of a font arrive as separate entries, so the current font is read, one part is
        // changed and the whole is written back. A part of the wrong kind returns before the
        // write. For the colour, ToColor stores the result inside the condition, which leaves its
        // branch empty.
        TFontDesc f = p.read(o).value<TFontDesc>();
        if (rest.compare("Name", Qt::CaseInsensitive) == 0 && v.kind == Value::String)
            f.Name = v.s;
        else if (rest.compare("Height", Qt::CaseInsensitive) == 0 && v.kind == Value::Int
                 && v.i >= INT_MIN && v.i <= INT_MAX)
            f.Height = int(v.i);
        else if (rest.compare("Color", Qt::CaseInsensitive) == 0 && ToColor(v, f.Color))
            ;
        else if (rest.compare("Style", Qt::CaseInsensitive) == 0) {
            int s = 0;
            if (!SetFromValue(QMetaEnum::fromType<TFontDesc::TFontStyles>(), v, s))
                return;
            f.Style = TFontDesc::TFontStyles(s);
        } else
            return;
        p.write(o, QVariant::fromValue(f));
        return;
    }
    if (kind == PropKind::StringList) {
        // The list may come under the bare property name or with ".Strings" after it.
        if (!(rest.isEmpty() || rest.compare("Strings", Qt::CaseInsensitive) == 0) || v.kind != Value::List)
            return;
        // Collected first and written once at the end: an element that is neither text nor integer
        // leaves the property as it was, without a partly replaced list.
        QStringList l;
        for (const Value& e : v.list) {
            if (e.kind == Value::String || e.kind == Value::Ident)
                l << e.s;
            else if (e.kind == Value::Int)
                l << QString::number(e.i);
            else
                return;
        }
        p.write(o, l);
        return;
    }
    // The kinds below have no parts, so a dotted name under them matches nothing.
    if (!rest.isEmpty())
        return;
    qint64 iv = 0;
    switch (kind) {
    case PropKind::Bool:
        if (v.kind == Value::True || v.kind == Value::False)
            p.write(o, v.kind == Value::True);
        break;
    case PropKind::Int:
        // Checked before narrowing: a number such as 3000000000 leaves the property alone instead
        // of wrapping to a negative one.
        if (ToInt64(v, iv) && iv >= INT_MIN && iv <= INT_MAX)
            p.write(o, QVariant(int(iv)));
        break;
    case PropKind::UInt:
        if (ToInt64(v, iv) && iv >= 0 && iv <= qint64(UINT_MAX))
            p.write(o, QVariant(uint(iv)));
        break;
    case PropKind::Int64:
        if (ToInt64(v, iv))
            p.write(o, QVariant(iv));
        break;
    // Integers are accepted too, since text such as "5" without a decimal point is parsed as an
    // integer.
    case PropKind::Double:
        if (v.kind == Value::Float)
            p.write(o, v.f);
        else if (v.kind == Value::Int)
            p.write(o, double(v.i));
        break;
    case PropKind::String:
        if (v.kind == Value::String)
            p.write(o, v.s);
        break;
    // Text is accepted for bytes as well, with one byte for each character.
    case PropKind::Bytes:
        if (v.kind == Value::Binary)
            p.write(o, v.bin);
        else if (v.kind == Value::String)
            p.write(o, v.s.toLatin1());
        break;
    case PropKind::Enum:
        if (v.kind == Value::Ident) {
            const QMetaEnum me = p.enumerator();
            for (int k = 0; k < me.keyCount(); ++k)
                if (v.s.compare(QLatin1String(me.key(k)), Qt::CaseInsensitive) == 0) {
                    // Written as the number of the key; a name that matches no key leaves the
                    // property unchanged.
                    p.write(o, me.value(k));
                    break;
                }
        }
        break;
    case PropKind::Flags: {
        int s = 0;
        if (SetFromValue(p.enumerator(), v, s))
            p.write(o, s);
        break;
    }
    case PropKind::Color: {
        TColor c;
        if (ToColor(v, c))
            p.write(o, QVariant::fromValue(c));
        break;
    }
    default:
        break;
    }
}

void ApplyProps(QObject* o, const std::vector<Prop>& props, int depth)
{
    // Applied in stream order, so when a name occurs twice the later value wins.
    for (const Prop& p : props)
        ApplyProp(o, p.name, p.value, depth);
}

// The collection a collection value for `path` below `o` goes into (the one ApplyProp
// would fill), or nullptr.
TCollection* FindCollection(QObject* o, const QByteArray& path, int depth)
{
    // Follows the same path rules as ApplyProp and must be kept in step with it: the text reader
    // fills the collection found here directly, while a null result sends the value through
    // ApplyProp.
    if (depth > kMaxDepth)
        return nullptr;
    const int dot = path.indexOf('.');
    const QByteArray head = dot < 0 ? path : path.left(dot);
    const QByteArray rest = dot < 0 ? QByteArray() : path.mid(dot + 1);
    const int idx = FindProperty(o->metaObject(), head);
    if (idx < 0)
        return nullptr;
    const QMetaProperty p = o->metaObject()->property(idx);
    switch (KindOf(p)) {
    case PropKind::Object: {
        QObject* sub = SubObject(o, p);
        return sub && !rest.isEmpty() ? FindCollection(sub, rest, depth + 1) : nullptr;
    }
    case PropKind::Collection:
        return rest.isEmpty() ? qobject_cast<TCollection*>(SubObject(o, p)) : nullptr;
    default:
        return nullptr;
    }
}

// ------------------------------- text writer -------------------------------------------

const char* const kEol = "\r\n";

void AppendIndent(QByteArray& out, int n)
{
    out.append(QByteArray(n, ' '));
}

// The apostrophe is left out because AppendQuoted treats it apart and doubles it.
bool IsPlainChar(char16_t c)
{
    return c >= 32 && c < 127 && c != u'\'';
}

// A string in the quoted form: printable ASCII in quotes (quote doubled), the rest as #nnn.
// Long texts are broken into pieces of at most 64 characters joined by " +".
void AppendQuoted(QByteArray& out, const QString& s, int indent, bool startOnNewLine)
{
    // Nothing would be written for an empty string by the loop below, yet the reader needs a
    // string token to find a value.
    if (s.isEmpty()) {
        out += "''";
        return;
    }
    // The length counts UTF-16 units of the source, not bytes of output, so a line of #nnn codes
    // can be much longer than 64 characters. A text of 150 characters becomes pieces of 64, 64 and
    // 22.
    const bool wrap = s.size() > 64;
    if (wrap && startOnNewLine) {
        out += kEol;
        AppendIndent(out, indent);
    }
    bool inQuote = false;
    int lineChars = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Tested before a character is written, not after it, so a text of exactly 128 characters
        // ends after its second piece without a dangling " +".
        if (wrap && lineChars >= 64) {
            if (inQuote) {
                out += '\'';
                inQuote = false;
            }
            out += " +";
            out += kEol;
            AppendIndent(out, indent);
            lineChars = 0;
        }
        const char16_t c = s.at(i).unicode();
        if (IsPlainChar(c) || c == u'\'') {
            if (!inQuote) {
                out += '\'';
                inQuote = true;
            }
            out += char(c);
            // Doubled inside the quotes: don't is written as 'don''t'.
            if (c == u'\'')
                out += '\'';
        } else {
            if (inQuote) {
                out += '\'';
                inQuote = false;
            }
            // The quotes are closed first, so code 233 between a and b gives 'a'#233'b'. A digit
            // that follows is put in quotes again and cannot run into the number. Characters
            // beyond 16 bits appear as two codes, one for each surrogate, and the reader appends
            // both units in order.
            out += '#';
            out += QByteArray::number(int(c));
        }
        ++lineChars;
    }
    if (inQuote)
        out += '\'';
}

QByteArray FloatText(double f)
{
    // Infinity and NaN are written as 0. The reader takes that for an integer, which ApplyProp
    // accepts for a floating-point property.
    if (!std::isfinite(f))
        return "0";
    QByteArray t = QByteArray::number(f, 'g', 17);
    // Shortest text that reads back to the same value.
    for (int prec = 1; prec <= 17; ++prec) {
        // Tries one digit more each time until the text reads back exactly: 0.1 stops at one
        // digit, while one third needs 16. Seventeen digits are enough for any double, so the text
        // set above is only a fallback.
        const QByteArray c = QByteArray::number(f, 'g', prec);
        if (c.toDouble() == f) {
            t = c;
            break;
        }
    }
    // A whole number needs the point, or the reader would return it as an integer: 12 becomes
    // "12.0". In exponent form the point goes before the e, so 100, found with one digit as
    // "1e+02", becomes "1.0e+02".
    if (!t.contains('.') && !t.contains('e')) {
        t += ".0";
    } else if (!t.contains('.') && t.contains('e')) {
        const int e = t.indexOf('e');
        t.insert(e, ".0");
    }
    return t;
}

// Declared early because properties and values nest in each other through collections.
void AppendValue(QByteArray& out, const Value& v, int indent);

void AppendProps(QByteArray& out, const std::vector<Prop>& props, int indent)
{
    for (const Prop& p : props) {
        AppendIndent(out, indent);
        out += p.name;
        out += " = ";
        AppendValue(out, p.value, indent);
        out += kEol;
    }
}

void AppendValue(QByteArray& out, const Value& v, int indent)
{
    switch (v.kind) {
    case Value::Int: out += QByteArray::number(v.i); break;
    case Value::Float: out += FloatText(v.f); break;
    case Value::String: AppendQuoted(out, v.s, indent + 2, true); break;
    case Value::Ident: out += v.s.toUtf8(); break;
    case Value::False: out += "False"; break;
    case Value::True: out += "True"; break;
    case Value::Nil: out += "nil"; break;
    case Value::Set:
        out += '[';
        out += v.names.join(QStringLiteral(", ")).toUtf8();
        out += ']';
        break;
    case Value::Binary: {
        out += '{';
        // The 64 digits per line stand for 32 bytes, so 40 bytes fill one line and put 16 digits
        // on a second. Empty data gives "{}".
        const QByteArray hex = v.bin.toHex().toUpper();
        for (qsizetype i = 0; i < hex.size(); i += 64) {
            out += kEol;
            AppendIndent(out, indent + 2);
            out += hex.mid(i, 64);
        }
        out += '}';
        break;
    }
    case Value::List:
        out += '(';
        // Elements are separated by line breaks alone. A long string inside the list is still one
        // element, because its pieces are joined by " +". The element already starts on its own
        // line, so AppendQuoted is told not to begin another.
        for (const Value& e : v.list) {
            out += kEol;
            AppendIndent(out, indent + 2);
            if (e.kind == Value::String)
                AppendQuoted(out, e.s, indent + 2, false);
            else
                AppendValue(out, e, indent + 2);
        }
        out += ')';
        break;
    case Value::Collection:
        out += '<';
        // Each item stands between "item" and "end", with its properties two columns deeper. A
        // collection without items is written as "<>", which is a complete value and clears the
        // target on reading.
        for (size_t i = 0; i < v.items.size(); ++i) {
            out += kEol;
            AppendIndent(out, indent + 2);
            out += "item";
            out += kEol;
            AppendProps(out, v.items[i], indent + 4);
            AppendIndent(out, indent + 2);
            out += "end";
        }
        out += '>';
        break;
    }
}

QByteArray TreeToText(const Node& n)
{
    // The header is "object Name: Class", or "object Class" when the object has no name;
    // ParseHeader tells the two apart by the colon.
    QByteArray out = "object ";
    if (!n.name.isEmpty())
        out += n.name + ": ";
    out += n.className;
    out += kEol;
    AppendProps(out, n.props, 2);
    out += "end";
    out += kEol;
    return out;
}

// ------------------------------- text reader -------------------------------------------

class TextParser {
public:
    // Works on the bytes as read: UTF-8 when the whole text is valid UTF-8, else Latin-1;
    // only string values are decoded, so the text is never held a second time.
    explicit TextParser(const QByteArray& text) : FText(text), FUtf8(QByteArrayView(text).isValidUtf8())
    {
        // Skipped here whatever the encoding of the rest. Marks further on are skipped by
        // SkipBlanks, but only in valid UTF-8 text.
        if (FText.startsWith("\xEF\xBB\xBF"))
            FPos = 3;
    }

    // Reads the object header and the properties into `node`; a syntax error throws after
    // the properties completed so far have been stored in `node`.
    void ParseRoot(Node& node)
    {
        Next();
        if (!IsKeyword("object") && !IsKeyword("inherited") && !IsKeyword("inline"))
            Error("'object' expected");
        Next();
        ParseHeader(node);
        ParseBody(&node.props, 0);
    }

    // Reads the object header and applies each property to `component` as soon as it is
    // complete, the items of a collection one by one; a syntax error throws after what was
    // complete before it has been applied.
    void ParseInto(QObject* component)
    {
        Next();
        if (!IsKeyword("object") && !IsKeyword("inherited") && !IsKeyword("inline"))
            Error("'object' expected");
        Next();
        // The header is read for its syntax only. Its class and name are not compared with
        // `component`, so properties are matched by name alone.
        Node header;
        ParseHeader(header);
        ParseBody(nullptr, 0, component);
    }

private:
    enum Tok { tEOF, tSymbol, tString, tInteger, tFloat, tIdent };

    [[noreturn]] void Error(const char* what)
    {
        // FLine is the line the scanner has reached. As one token is read ahead, that can lie
        // after the token which caused the error.
        throw EParserError(QStringLiteral("%1 on line %2").arg(QLatin1String(what)).arg(FLine).toStdString());
    }

    bool IsKeyword(const char* kw) const
    {
        // Only bare words count, so a quoted 'end' is an ordinary string and does not close an
        // object.
        return FTok == tIdent && FTokText.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool IsSymbol(char16_t c) const { return FTok == tSymbol && FSym == c; }

    void Expect(char16_t c)
    {
        if (!IsSymbol(c)) {
            char msg[32];
            snprintf(msg, sizeof msg, "'%c' expected", char(c));
            Error(msg);
        }
        Next();
    }

    // Unsigned, because a plain char can be negative for bytes from 128 up, and such values are
    // not allowed in calls like isxdigit and isspace.
    uchar At(qsizetype i) const { return uchar(FText.at(i)); }

    void SkipBlanks()
    {
        // Everything up to and including the space character counts as blank, control characters
        // too. Lines are counted here and in the binary value reader, the two places where a line
        // break can be passed.
        while (FPos < FText.size()) {
            const uchar c = At(FPos);
            if (c == '\n')
                ++FLine;
            if (FUtf8 && c == 0xEF && FText.mid(FPos, 3) == "\xEF\xBB\xBF") { // a byte-order mark
                FPos += 3;
                continue;
            }
            if (c > ' ')
                break;
            ++FPos;
        }
    }

    static bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
    static bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // Reads the next token into FTok and its companion fields. The parser always looks at one
    // token that is already read, so each rule must copy what it needs from the token before it
    // calls this.
    void Next()
    {
        SkipBlanks();
        FTokText.clear();
        if (FPos >= FText.size()) {
            FTok = tEOF;
            return;
        }
        const char16_t c = At(FPos);
        if (IsIdentStart(c)) {
            const qsizetype start = FPos;
            // Dots belong to the word, so a path such as "Font.Name" arrives as a single token and
            // can be used directly as a property name.
            while (FPos < FText.size() && (IsIdentChar(At(FPos)) || At(FPos) == '.'))
                ++FPos;
            FTokText = QString::fromLatin1(FText.constData() + start, FPos - start);
            FTok = tIdent;
            return;
        }
        if (c == u'\'' || c == u'#') {
            ReadString();
            return;
        }
        if (c == u'$') {
            const qsizetype start = ++FPos;
            while (FPos < FText.size() && isxdigit(At(FPos) < 128 ? int(At(FPos)) : 0))
                ++FPos;
            bool ok = false;
            // Parsed without a sign and then reinterpreted: $FFFFFFFFFFFFFFFF becomes -1, while
            // $FFFFFFFF stays 4294967295. A dollar sign without digits fails the conversion and
            // raises the error.
            FInt = qint64(FText.mid(start, FPos - start).toULongLong(&ok, 16));
            if (!ok)
                Error("invalid hexadecimal number");
            FTok = tInteger;
            return;
        }
        // A sign belongs to a number only when a digit follows directly. Otherwise the plus must
        // remain a symbol, since it joins the pieces of a long string.
        if (IsDigit(c) || ((c == u'-' || c == u'+') && FPos + 1 < FText.size() && IsDigit(At(FPos + 1)))) {
            const qsizetype start = FPos;
            ++FPos;
            bool isFloat = false;
            while (FPos < FText.size()) {
                const char16_t d = At(FPos);
                if (IsDigit(d)) {
                    ++FPos;
                } else if (d == u'.' || d == u'e' || d == u'E') {
                    isFloat = true;
                    ++FPos;
                    // The sign after the e is taken along here; elsewhere a sign would end the
                    // number. That lets "1.0e+02" through as one token.
                    if ((d == u'e' || d == u'E') && FPos < FText.size()
                        && (At(FPos) == '+' || At(FPos) == '-'))
                        ++FPos;
                } else {
                    break;
                }
            }
            const QByteArray num = FText.mid(start, FPos - start);
            // Suffixes of single, currency and date values.
            if (FPos < FText.size()) {
                // Setting bit 0x20 turns a capital letter into a small one, so both cases match.
                // The suffix is not part of `num` and does not scale the value: "12s" is the float
                // 12.
                const char16_t s = char16_t(At(FPos) | 0x20);
                if (s == u's' || s == u'c' || s == u'd') {
                    isFloat = true;
                    ++FPos;
                }
            }
            bool ok = false;
            if (isFloat) {
                FFloat = num.toDouble(&ok);
                FTok = tFloat;
            } else {
                // An integer beyond 64 bits is kept as a float instead of being refused:
                // 9223372036854775808, one more than the largest, becomes a float token.
                FInt = num.toLongLong(&ok);
                if (!ok) {
                    FFloat = num.toDouble(&ok);
                    FTok = tFloat;
                } else {
                    FTok = tInteger;
                }
            }
            if (!ok)
                Error("invalid number");
            return;
        }
        FTok = tSymbol;
        FSym = c;
        ++FPos;
    }

    // A string token: quoted pieces ('' stands for ') and #nnn characters run together.
    void ReadString()
    {
        QString s;
        while (FPos < FText.size()) {
            const uchar c = At(FPos);
            if (c == '\'') {
                ++FPos;
                qsizetype run = FPos; // start of the bytes not yet decoded
                for (;;) {
                    // A quoted piece must end on its own line, so a forgotten quote is reported
                    // there and does not swallow the rest of the text.
                    if (FPos >= FText.size() || At(FPos) == '\n' || At(FPos) == '\r')
                        Error("unterminated string");
                    if (At(FPos++) == '\'') {
                        // The run before the quote is decoded, then a second quote directly after
                        // it adds one apostrophe and starts a new run: 'don''t' is put together
                        // from don, the apostrophe and t.
                        AppendDecoded(s, run, FPos - 1);
                        if (FPos < FText.size() && At(FPos) == '\'') {
                            s += u'\'';
                            run = ++FPos;
                            continue;
                        }
                        break;
                    }
                }
            } else if (c == '#') {
                ++FPos;
                qsizetype start = FPos;
                int base = 10;
                // Codes can be given in hexadecimal as well, so #$E9 equals #233.
                if (FPos < FText.size() && At(FPos) == '$') {
                    base = 16;
                    start = ++FPos;
                }
                while (FPos < FText.size() && At(FPos) < 128
                       && (base == 16 ? isxdigit(At(FPos)) : IsDigit(At(FPos))))
                    ++FPos;
                bool ok = false;
                const uint code = FText.mid(start, FPos - start).toUInt(&ok, base);
                if (!ok || code > 0x10FFFF)
                    Error("invalid character code");
                // A code above 16 bits takes two UTF-16 units and goes through fromUcs4. Smaller
                // codes are appended as they stand, which lets two surrogates written one after
                // the other form their character again.
                if (code > 0xFFFF)
                    s += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                else
                    s += QChar(char16_t(code));
            } else {
                break;
            }
        }
        FTokText = s;
        FTok = tString;
    }

    // Appends the text bytes [from, to) to `s`, decoded as the whole text is.
    void AppendDecoded(QString& s, qsizetype from, qsizetype to) const
    {
        // Runs are cut at quote bytes, which are plain ASCII and never occur inside a longer UTF-8
        // sequence, so no character is split between two calls.
        const QByteArrayView bytes(FText.constData() + from, to - from);
        s += FUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }

    void ParseHeader(Node& node)
    {
        if (FTok != tIdent)
            Error("identifier expected");
        // Whether this word is the name or the class shows only at the next token, and reading
        // that overwrites FTokText, so the word is kept aside.
        QString first = FTokText;
        Next();
        if (IsSymbol(u':')) {
            Next();
            if (FTok != tIdent)
                Error("class name expected");
            node.name = first.toUtf8();
            node.className = FTokText.toUtf8();
            Next();
        } else {
            node.className = first.toUtf8();
        }
        if (IsSymbol(u'[')) { // child position of inherited forms
            Next();
            if (FTok != tInteger)
                Error("integer expected");
            Next();
            Expect(u']');
        }
    }

    // Properties until `end`, stored in `props` or, with `apply`, applied to that object as
    // each is complete; child objects are read and dropped.
    void ParseBody(std::vector<Prop>* props, int depth, QObject* apply = nullptr)
    {
        if (depth > kMaxDepth)
            Error("objects nested too deep");
        for (;;) {
            if (FTok == tEOF)
                Error("'end' expected");
            // The structural words are tested before property names, so a property called like one
            // of them cannot be read.
            if (IsKeyword("end")) {
                Next();
                return;
            }
            if (IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline")) {
                Next();
                Node child;
                ParseHeader(child);
                // With neither a list nor an object to fill, the child is parsed for its syntax
                // and for the position of its end, and its values are lost.
                ParseBody(nullptr, depth + 1);
                continue;
            }
            if (FTok != tIdent)
                Error("property name expected");
            Prop p;
            p.name = FTokText.toUtf8();
            Next();
            Expect(u'=');
            if (apply) {
                // Only a "<" value whose path leads to an existing collection is read item by
                // item. Any other is parsed whole, and ApplyProp then finds no place for it or
                // ignores it.
                if (TCollection* col = IsSymbol(u'<') ? FindCollection(apply, p.name, depth) : nullptr) {
                    ParseCollectionInto(col, depth);
                } else {
                    ParseValueInto(p.value, depth);
                    ApplyProp(apply, p.name, p.value, depth);
                }
                continue;
            }
            try {
                ParseValueInto(p.value, depth);
            } catch (const EParserError&) {
                // A collection damaged inside keeps the items completed before the damage.
                if (props && p.value.kind == Value::Collection && !p.value.items.empty())
                    props->push_back(std::move(p));
                throw;
            }
            if (props)
                props->push_back(std::move(p));
        }
    }

    // A collection value read straight into `col`: each item is applied as soon as it is
    // complete. The collection is emptied when the first item is complete (or at a complete
    // empty value), so damage before any item leaves it as it was.
    void ParseCollectionInto(TCollection* col, int depth)
    {
        // Steps past the "<" that the caller only looked at.
        Next();
        bool emptied = false;
        while (!IsSymbol(u'>')) {
            std::vector<Prop> item;
            ParseItem(item, depth);
            if (!emptied) {
                col->Clear();
                emptied = true;
            }
            // The item is parsed in full before the new object is added, so a syntax error leaves
            // no half-filled item behind.
            ApplyProps(col->Add(), item, depth + 1);
        }
        Next();
        // Reached without an item for "<>", which asks for an empty collection.
        if (!emptied)
            col->Clear();
    }

    // One `item [n] ... end` of a collection.
    void ParseItem(std::vector<Prop>& item, int depth)
    {
        if (!IsKeyword("item"))
            Error("'item' expected");
        Next();
        if (IsSymbol(u'[')) { // order value
            // The number is checked for its kind and dropped; items keep the order in which they
            // appear in the text.
            Next();
            if (FTok != tInteger)
                Error("integer expected");
            Next();
            Expect(u']');
        }
        // The body of an item has the same form as that of an object, up to its "end". The depth
        // grows with it, so nested collections meet the limit of ParseBody.
        ParseBody(&item, depth + 1);
    }

    Value ParseValue(int depth)
    {
        Value v;
        ParseValueInto(v, depth);
        return v;
    }

    // Parses one value into `v`; a collection holds its completed items even when a syntax
    // error inside it throws.
    void ParseValueInto(Value& v, int depth)
    {
        // Lists and collections come back here for their elements, so this limit keeps deeply
        // nested input from exhausting the stack.
        if (depth > kMaxDepth)
            Error("values nested too deep");
        switch (FTok) {
        case tInteger:
            v.kind = Value::Int;
            v.i = FInt;
            Next();
            return;
        case tFloat:
            v.kind = Value::Float;
            v.f = FFloat;
            Next();
            return;
        case tString: {
            v.kind = Value::String;
            v.s = FTokText;
            Next();
            // Undoes the line breaks made by AppendQuoted: the pieces are joined without anything
            // between them.
            while (IsSymbol(u'+')) { // continuation on the next line
                Next();
                if (FTok != tString)
                    Error("string expected");
                v.s += FTokText;
                Next();
            }
            return;
        }
        case tIdent:
            if (FTokText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                v.kind = Value::True;
            else if (FTokText.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                v.kind = Value::False;
            else if (FTokText.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
                v.kind = Value::Nil;
            else {
                // A bare word has no type yet. It can name a colour or an enumeration key, and
                // ApplyProp decides by the type of the property.
                v.kind = Value::Ident;
                v.s = FTokText;
            }
            Next();
            return;
        // A symbol can open a set, list, binary value or collection, which the tests after the
        // switch sort out.
        case tSymbol:
            break;
        default:
            Error("value expected");
        }
        if (IsSymbol(u'[')) {
            v.kind = Value::Set;
            Next();
            // The names are gathered without checking them against an enumeration; SetFromValue
            // does that later. "[]" gives an empty set.
            while (!IsSymbol(u']')) {
                if (FTok != tIdent)
                    Error("identifier expected");
                v.names << FTokText;
                Next();
                if (IsSymbol(u','))
                    Next();
                else if (!IsSymbol(u']'))
                    Error("']' expected");
            }
            Next();
            return;
        }
        if (IsSymbol(u'(')) {
            v.kind = Value::List;
            Next();
            while (!IsSymbol(u')')) {
                if (FTok == tEOF)
                    Error("')' expected");
                // There is no separator between elements: each ParseValue stops at the first token
                // it cannot use, which begins the next element or closes the list.
                v.list.push_back(ParseValue(depth + 1));
            }
            Next();
            return;
        }
        if (IsSymbol(u'{')) {
            v.kind = Value::Binary;
            QByteArray hex;
            // The digits are read byte by byte instead of through Next(), which would take text
            // such as 4E5 for a number. This works because Next() stops directly after the opening
            // brace and has not looked any further.
            for (;;) {
                if (FPos >= FText.size())
                    Error("'}' expected");
                const uchar ch = At(FPos++);
                if (ch == '}')
                    break;
                if (ch == '\n')
                    ++FLine;
                if (ch < 128 && isspace(ch))
                    continue;
                if (ch >= 128 || !isxdigit(ch))
                    Error("invalid binary value");
                hex += char(ch);
            }
            // Two digits make one byte, so an odd count means that a digit is missing.
            if (hex.size() % 2)
                Error("invalid binary value");
            v.bin = QByteArray::fromHex(hex);
            Next();
            return;
        }
        if (IsSymbol(u'<')) {
            v.kind = Value::Collection;
            Next();
            // The end of the text needs no test of its own here, since ParseItem then reports that
            // an item was expected.
            while (!IsSymbol(u'>')) {
                std::vector<Prop> item;
                ParseItem(item, depth);
                v.items.push_back(std::move(item));
            }
            Next();
            return;
        }
        Error("value expected");
    }

    QByteArray FText;
    bool FUtf8 = true;
    // Position of the first byte not yet scanned. After Next() it stands behind the current token,
    // and blanks before the following one are still to come.
    qsizetype FPos = 0;
    int FLine = 1;
    Tok FTok = tEOF;
    // Holds the text of words and strings and is cleared on each Next(); symbols and numbers use
    // the fields below, which keep old values and are valid only for their token kind.
    QString FTokText;
    char16_t FSym = 0;
    qint64 FInt = 0;
    double FFloat = 0;
};

// ------------------------------- binary writer -----------------------------------------

enum : quint8 {
    // The byte in front of each value in the binary form. These numbers are part of the stored
    // data, so changing one would make existing streams unreadable. vaNull also serves as the end
    // mark of lists and collections.
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
    vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
    vaCollection = 14, vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19,
    vaUTF8String = 20, vaDouble = 21
};

void PutU32(QByteArray& out, quint32 v)
{
    // Lowest byte first, whatever the byte order of the machine: 258 is stored as 02 01 00 00.
    for (int k = 0; k < 4; ++k)
        out += char((v >> (8 * k)) & 0xFF);
}

void PutShortString(QByteArray& out, const QByteArray& s)
{
    // The length has a single byte, so a longer name cannot be stored, and cutting it would make
    // it name something else.
    if (s.size() > 255)
        throw EStreamError("name too long for the binary stream: " + s.left(40).toStdString());
    out += char(quint8(s.size()));
    out += s;
}

bool IsAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 128)
            return false;
    return true;
}

void PutValue(QByteArray& out, const Value& v);

void PutProps(QByteArray& out, const std::vector<Prop>& props)
{
    for (const Prop& p : props) {
        PutShortString(out, p.name);
        PutValue(out, p.value);
    }
    // The zero stands where the length of the next name would be, and that is how ParseProps finds
    // the end. An empty property name would therefore close the list too early.
    out += char(vaNull);
}

void PutValue(QByteArray& out, const Value& v)
{
    switch (v.kind) {
    case Value::Int:
        // The smallest of four sizes that holds the number is used, with the tag telling the
        // width: 100 takes two bytes in all, and 300 takes three, the tag followed by 2C 01.
        if (v.i >= -128 && v.i <= 127) {
            out += char(vaInt8);
            out += char(qint8(v.i));
        } else if (v.i >= -32768 && v.i <= 32767) {
            out += char(vaInt16);
            out += char(v.i & 0xFF);
            out += char((v.i >> 8) & 0xFF);
        } else if (v.i >= INT_MIN && v.i <= INT_MAX) {
            out += char(vaInt32);
            PutU32(out, quint32(qint32(v.i)));
        } else {
            out += char(vaInt64);
            PutU32(out, quint32(quint64(v.i) & 0xFFFFFFFFu));
            PutU32(out, quint32(quint64(v.i) >> 32));
        }
        break;
    case Value::Float: {
        // Floats are always stored in ten bytes, which hold any double without loss.
        out += char(vaExtended);
        unsigned char ext[10];
        DoubleToExtended(v.f, ext);
        out.append(reinterpret_cast<const char*>(ext), 10);
        break;
    }
    case Value::String:
        // Pure ASCII takes one byte a character and reads the same as UTF-8 or Latin-1. A length
        // byte is enough up to 255 characters; beyond that the count takes four bytes.
        if (IsAscii(v.s)) {
            const QByteArray b = v.s.toLatin1();
            if (b.size() <= 255) {
                out += char(vaString);
                PutShortString(out, b);
            } else {
                out += char(vaLString);
                PutU32(out, quint32(b.size()));
                out += b;
            }
        } else {
            out += char(vaWString);
            // The count is in UTF-16 units, not bytes: three characters of one unit each are
            // stored as the count 3 and six bytes, low byte first.
            PutU32(out, quint32(v.s.size()));
            for (QChar c : v.s) {
                out += char(c.unicode() & 0xFF);
                out += char(c.unicode() >> 8);
            }
        }
        break;
    case Value::Ident:
        out += char(vaIdent);
        PutShortString(out, v.s.toUtf8());
        break;
    case Value::False: out += char(vaFalse); break;
    case Value::True: out += char(vaTrue); break;
    case Value::Nil: out += char(vaNil); break;
    case Value::Set:
        out += char(vaSet);
        for (const QString& n : v.names)
            PutShortString(out, n.toUtf8());
        // An empty name ends the set.
        out += char(0);
        break;
    case Value::Binary:
        out += char(vaBinary);
        PutU32(out, quint32(v.bin.size()));
        out += v.bin;
        break;
    case Value::List:
        out += char(vaList);
        // Each element carries its own tag, so no count is needed. A Nil element is written as
        // vaNil and not as vaNull, which would end the list.
        for (const Value& e : v.list)
            PutValue(out, e);
        out += char(vaNull);
        break;
    case Value::Collection:
        out += char(vaCollection);
        for (const auto& item : v.items) {
            // An item is a vaList tag followed by its properties and their closing zero. The zero
            // after the loop then stands where the tag of another item would be.
            out += char(vaList);
            PutProps(out, item);
        }
        out += char(vaNull);
        break;
    }
}

QByteArray TreeToBinary(const Node& n)
{
    QByteArray out = "TPF0";
    PutShortString(out, n.className);
    PutShortString(out, n.name);
    PutProps(out, n.props);
    // PutProps has already written a zero for the end of the properties; this second one ends the
    // list of children, for which ParseObject looks separately.
    out += char(vaNull); // no child components
    return out;
}

// ------------------------------- binary reader -----------------------------------------

class BinaryParser {
public:
    explicit BinaryParser(const QByteArray& data) : FData(data) {}

    Node ParseRoot()
    {
        // Checked before anything is parsed, so an oversized stream costs no further work.
        if (FData.size() > kMaxStreamSize)
            Error("stream too large");
        if (Remaining() < 4 || std::memcmp(FData.constData(), "TPF0", 4) != 0)
            Error("invalid stream format");
        FPos = 4;
        Node n;
        ParseObject(&n, 0);
        return n;
    }

private:
    [[noreturn]] void Error(const char* what)
    {
        throw EParserError(std::string(what) + " at byte " + std::to_string(FPos));
    }

    qsizetype Remaining() const { return FData.size() - FPos; }

    // Guards the reads from FData. The count is 64 bits wide so that a length of up to 4294967295
    // from the stream, even doubled for UTF-16 text, cannot wrap into a small or negative number.
    void Need(qint64 n)
    {
        if (n < 0 || n > Remaining())
            Error("stream read error");
    }

    quint8 Byte()
    {
        Need(1);
        return quint8(FData.at(FPos++));
    }

    quint32 U32()
    {
        Need(4);
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v |= quint32(quint8(FData.at(FPos + k))) << (8 * k);
        FPos += 4;
        return v;
    }

    QByteArray Bytes(qint64 n)
    {
        // The check must come first: mid() would return a shorter array at the end of the data
        // without any sign of error.
        Need(n);
        const QByteArray b = FData.mid(FPos, n);
        FPos += n;
        return b;
    }

    QByteArray ShortString() { return Bytes(Byte()); }

    // One-byte strings do not say how they are encoded, so UTF-8 is tried first and Latin-1 serves
    // when the bytes do not decode.
    static QString Ansi(const QByteArray& b)
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString s = utf8.decode(b);
        return utf8.hasError() ? QString::fromLatin1(b) : s;
    }

    void ParseObject(Node* n, int depth)
    {
        if (depth > kMaxDepth)
            Error("objects nested too deep");
        quint8 b = FPos < FData.size() ? quint8(FData.at(FPos)) : 0;
        // A first byte from F0 to FF is taken as flags and not as the length of the class name.
        // With bit 0x02 set a position value follows, which has to be read past to reach the name.
        if ((b & 0xF0) == 0xF0) { // filer flags
            ++FPos;
            if (b & 0x02)
                (void)ParseValue(depth); // child position
        }
        QByteArray cls = ShortString();
        QByteArray name = ShortString();
        std::vector<Prop> props;
        ParseProps(props, depth);
        // A nonzero byte is already the first one of a child, so it is given back before the child
        // is read. Children are parsed with a null node: their data is dropped, but the position
        // ends up right behind them.
        while (Byte() != vaNull) {
            --FPos;
            ParseObject(nullptr, depth + 1);
        }
        if (n) {
            n->className = cls;
            n->name = name;
            n->props = std::move(props);
        }
    }

    void ParseProps(std::vector<Prop>& props, int depth)
    {
        for (;;) {
            // The byte is the length of the next name, and zero closes the list.
            const quint8 len = Byte();
            if (len == 0)
                return;
            Prop p;
            p.name = Bytes(len);
            p.value = ParseValue(depth);
            props.push_back(std::move(p));
        }
    }

    Value ParseValue(int depth)
    {
        if (depth > kMaxDepth)
            Error("values nested too deep");
        Value v;
        const quint8 t = Byte();
        switch (t) {
        case vaInt8:
            v.kind = Value::Int;
            // The cast to a signed byte restores negative numbers: FF is -1 and not 255.
            v.i = qint8(Byte());
            break;
        case vaInt16: {
            v.kind = Value::Int;
            // Read in a statement of its own, since C++ does not fix which of two Byte() calls in
            // one expression runs first.
            const quint8 lo = Byte();
            v.i = qint16(quint16(lo) | (quint16(Byte()) << 8));
            break;
        }
        case vaInt32:
            v.kind = Value::Int;
            v.i = qint32(U32());
            break;
        case vaInt64: {
            v.kind = Value::Int;
            // The low half comes first and gets its own statement for the same reason of
            // evaluation order.
            const quint64 lo = U32();
            v.i = qint64(lo | (quint64(U32()) << 32));
            break;
        }
        case vaExtended: {
            // The conversion below reads through a bare pointer, past the checks in Byte() and
            // Bytes(), so all ten bytes are verified beforehand.
            Need(10);
            v.kind = Value::Float;
            v.f = ExtendedToDouble(reinterpret_cast<const unsigned char*>(FData.constData() + FPos));
            FPos += 10;
            break;
        }
        case vaDouble:
        case vaDate: {
            Need(8);
            v.kind = Value::Float;
            quint64 bits = U32();
            // The eight bytes are put together as an integer and copied bit by bit, which makes
            // the result independent of the machine's byte order. A date is kept as its plain
            // number.
            bits |= quint64(U32()) << 32;
            std::memcpy(&v.f, &bits, 8);
            break;
        }
        case vaSingle: {
            v.kind = Value::Float;
            const quint32 bits = U32();
            float f;
            std::memcpy(&f, &bits, 4);
            v.f = f;
            break;
        }
        case vaCurrency: {
            v.kind = Value::Float;
            const quint64 lo = U32();
            // Stored as a whole number of ten-thousandths: 12500 is 1.25.
            v.f = double(qint64(lo | (quint64(U32()) << 32))) / 10000.0;
            break;
        }
        case vaString:
            v.kind = Value::String;
            v.s = Ansi(ShortString());
            break;
        case vaLString:
            v.kind = Value::String;
            v.s = Ansi(Bytes(U32()));
            break;
        case vaUTF8String:
            v.kind = Value::String;
            v.s = QString::fromUtf8(Bytes(U32()));
            break;
        case vaWString: {
            v.kind = Value::String;
            const quint32 n = U32();
            // Bytes() checks the count against the data that is left, so a damaged count throws
            // before the string is resized to it.
            const QByteArray b = Bytes(qint64(n) * 2);
            v.s.resize(n);
            for (quint32 k = 0; k < n; ++k)
                v.s[k] = QChar(char16_t(quint8(b[2 * k]) | (quint8(b[2 * k + 1]) << 8)));
            break;
        }
        case vaIdent:
            v.kind = Value::Ident;
            v.s = QString::fromUtf8(ShortString());
            break;
        case vaFalse: v.kind = Value::False; break;
        case vaTrue: v.kind = Value::True; break;
        case vaNil:
        case vaNull: v.kind = Value::Nil; break;
        case vaSet:
            v.kind = Value::Set;
            for (;;) {
                const QByteArray n = ShortString();
                if (n.isEmpty())
                    break;
                v.names << QString::fromUtf8(n);
            }
            break;
        case vaBinary:
            v.kind = Value::Binary;
            v.bin = Bytes(U32());
            break;
        case vaList:
            v.kind = Value::List;
            while (Byte() != vaNull) {
                // The byte just read was the tag of an element, which ParseValue wants to read
                // itself.
                --FPos;
                v.list.push_back(ParseValue(depth + 1));
            }
            break;
        case vaCollection:
            v.kind = Value::Collection;
            for (;;) {
                quint8 b = Byte();
                if (b == vaNull)
                    break;
                // An integer before the item is its order value; it is read past and dropped, and
                // the next byte must then open the item.
                if (b == vaInt8 || b == vaInt16 || b == vaInt32) { // order value
                    --FPos;
                    (void)ParseValue(depth + 1);
                    b = Byte();
                }
                if (b != vaList)
                    Error("invalid collection item");
                std::vector<Prop> item;
                // Reads up to the zero that closes this item. The raised depth passes on to the
                // values inside, so nested collections reach the limit in ParseValue.
                ParseProps(item, depth + 1);
                v.items.push_back(std::move(item));
            }
            break;
        default:
            Error("invalid property value type");
        }
        return v;
    }

    // Only a reference: the bytes must outlive the parser, as they do in the callers here, which
    // use it within one expression.
    const QByteArray& FData;
    qsizetype FPos = 0;
};

} // namespace

QByteArray ComponentToText(const QObject* component)
{
    return TreeToText(ObjectToTree(component));
}

void TextToComponent(QObject* component, const QByteArray& text)
{
    if (text.size() > kMaxStreamSize)
        throw EParserError("text too large");
    // Properties that the text does not mention keep the value they have, so the saved state
    // returns in full only on a component that starts from its defaults. After a syntax error the
    // part before it remains applied.
    TextParser(text).ParseInto(component);
}

QByteArray ComponentToBinary(const QObject* component)
{
    return TreeToBinary(ObjectToTree(component));
}

void BinaryToComponent(QObject* component, const QByteArray& data)
{
    // The stream is parsed to its end before the component is touched, so damaged data throws and
    // changes nothing, unlike in the text form.
    const Node n = BinaryParser(data).ParseRoot();
    ApplyProps(component, n.props, 0);
}

// Converts through the tree alone, so no object of the named class is needed and names unknown to
// this program are carried over. A syntax error throws, and the part already read is discarded.
QByteArray TextToBinary(const QByteArray& text)
{
    Node n;
    TextParser(text).ParseRoot(n);
    return TreeToBinary(n);
}

// The counterpart of TextToBinary, again without creating an object. Children in the stream do not
// appear in the text, since the tree does not hold them.
QByteArray BinaryToText(const QByteArray& data)
{
    return TreeToText(BinaryParser(data).ParseRoot());
}

void AssignProperties(QObject* dest, const QObject* source)
{
    if (!dest || !source || dest == source)
        return;
    // Every stored property, defaults included, so that the copy is complete.
    std::vector<Prop> props;
    // Still needed for collections: their items are compared with a fresh instance even here.
    // Nothing is lost by that when the target has the same item class, since ApplyCollection fills
    // new items that already hold the omitted defaults.
    DefaultCache none;
    WriteObject(source, nullptr, {}, props, none, 0);
    // The source has been read completely before the target changes.
    ApplyProps(dest, props, 0);
}

// Stores a double as the ten-byte extended format: a 64-bit mantissa with its leading 1 written
// out, then 15 exponent bits and the sign, lowest byte first. For 1.0 the exponent 1023 becomes
// 16383 (3FFF) and only the top mantissa bit is set, which gives seven zero bytes, 80, FF and 3F.
void DoubleToExtended(double value, unsigned char out[10])
{
    std::memset(out, 0, 10);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    const bool neg = bits >> 63;
    const int exp = int((bits >> 52) & 0x7FF);
    const quint64 frac = bits & ((quint64(1) << 52) - 1);
    quint64 mant = 0;
    int e = 0;
    // Zero has no leading 1 and keeps both fields at 0; its sign is still added at the end, so
    // -0.0 survives.
    if (exp == 0 && frac == 0) {
        e = 0;
        mant = 0;
    } else if (exp == 0x7FF) {
        e = 0x7FFF;
        // Infinity has an empty fraction and NaN a nonzero one; shifting the fraction along keeps
        // that difference.
        mant = (quint64(1) << 63) | (frac << 11);
    } else if (exp == 0) { // subnormal double: normalise
        int shift = 0;
        quint64 f = frac;
        // A subnormal has no implied leading 1, so the fraction moves left until bit 52 is set,
        // and the exponent makes up for the steps. The smallest one, with fraction 1, takes 52
        // steps and gets the exponent 15309, which stands for 2 to the power -1074. The loop ends
        // because the fraction is not zero here.
        while (!(f & (quint64(1) << 52))) {
            f <<= 1;
            ++shift;
        }
        e = 1 - 1023 - shift + 16383;
        mant = f << 11;
    } else {
        e = exp - 1023 + 16383;
        // The 52 fraction bits move up by 11 to sit right below bit 63, where the leading 1 is set
        // that a double only implies.
        mant = (quint64(1) << 63) | (frac << 11);
    }
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<unsigned char>((mant >> (8 * k)) & 0xFF);
    const quint16 se = quint16(e | (neg ? 0x8000 : 0));
    out[8] = static_cast<unsigned char>(se & 0xFF);
    out[9] = static_cast<unsigned char>(se >> 8);
}

double ExtendedToDouble(const unsigned char in[10])
{
    quint64 mant = 0;
    for (int k = 0; k < 8; ++k)
        mant |= quint64(in[k]) << (8 * k);
    const quint16 se = quint16(in[8] | (in[9] << 8));
    const bool neg = se & 0x8000;
    const int e = se & 0x7FFF;
    double r;
    if (e == 0x7FFF) {
        // The shift removes the leading bit, which infinity has set too. If any bit remains, the
        // value is NaN.
        r = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    } else if (mant == 0) {
        r = 0.0;
    } else {
        // value = mant * 2^(e - 16383 - 63); ldexp rounds and handles range limits.
        r = std::ldexp(double(mant), e - 16383 - 63);
    }
    // Applied last, so that a negative zero gets its sign back as well.
    return neg ? -r : r;
}

} // namespace hv_persist
