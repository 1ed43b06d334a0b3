/*
 * Implements the generator settings: copying of items and categories, and reading and deleting of
 * their files. UnitInit creates the current preset, the common settings and the global categories,
 * then fills the last two from the data folder; UnitFinal frees all three. The current preset
 * keeps its default values until LoadGenPreset reads a file into it. Preset names pass IsPlainName
 * before LoadGenPreset or DeleteGenPreset builds a path from them.
 */
#include "com_settings_plgen.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QUuid>

#include "com_settings_datafolder.h"
#include "hv_utils_persist.h"
#include "hv_utils_text.h"

// ---------------------------------------------------------------------------------------
// Items

void TIntListItem::Assign(const TIntListItem& source)
{
    CatID = source.CatID;
    Weight = source.Weight;
}

void TRelatedArtistItem::Assign(const TRelatedArtistItem& source)
{
    hv_persist::AssignProperties(this, &source);
}

void TPriorityRule::Assign(const TPriorityRule& source)
{
    hv_persist::AssignProperties(this, &source);
}

void TSeparationRule::Assign(const TSeparationRule& source)
{
    hv_persist::AssignProperties(this, &source);
}

void TTagRule::InitTagsArray()
{
    TagsLower.clear();
    for (const QString& tag : Tags)
        TagsLower << tag.toLower();
}

TCategory::TCategory(QObject* parent) : TCollectionItem(parent)
{
    SetCategoryID();
    // FPriorityRating already exists here, because member initialisers run before the constructor
    // body. A new category thus starts with ten ratings from -40 to 40.
    for (int rating : {-40, -30, -20, -10, 0, 10, 15, 20, 30, 40})
        FPriorityRating->Add()->Value = rating;
}

// The copy ends up with the same CategoryID as its source; call SetCategoryID afterwards when the
// two must be told apart.
void TCategory::Assign(const TCategory& source)
{
    // Every stored value that is not a collection: integers, Booleans, floats, texts, colours.
    const QMetaObject* mo = metaObject();
    // Starting at the base class's property count skips the properties inherited from
    // TCollectionItem and QObject, so the object name, for instance, is not copied.
    for (int i = TCollectionItem::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // The collections are declared without a WRITE function and so are not writable; the
        // pointer test also keeps out an object property that gains one later, which would
        // otherwise make two categories share one child object.
        if (p.isWritable() && !(p.metaType().flags() & QMetaType::PointerToQObject))
            p.write(this, p.read(&source));
    }
}

bool TCategory::GetUsePriority() const
{
    return SrcInsertType == 0 && (UsePriorityRating || FPriorityRules->Count() > 0);
}

void TCategory::SetCategoryID()
{
    const QUuid id = QUuid::createUuid();
    CategoryID = id.isNull() ? hv_utils::RandomLetters(32) : id.toString(QUuid::WithBraces).toUpper();
}

void TComGenSettings::PrepareRelatedArtists()
{
    for (int i = 0; i < FRelatedArtists->Count(); ++i) {
        TRelatedArtistItem* item = FRelatedArtists->GetItem(i);
        item->Artist = item->Artist.trimmed();
        for (QString& name : item->Related)
            name = name.trimmed();
    }
}

// ---------------------------------------------------------------------------------------
// Files

namespace com_settings_plgen {
namespace {

struct Globals {
    std::unique_ptr<TGenSettings> current;
    std::unique_ptr<TComGenSettings> common;
    std::unique_ptr<TGenSettings> globalCats;
};

Globals& globals()
{
    // Built on first use, with three null pointers, so the accessors can be called before UnitInit
    // and return nullptr.
    static Globals g;
    return g;
}

// A preset name must stay one file inside the presets folder.
bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

// The text of a list read line by line and written back, without blanks and line breaks at
// either end.
QString NormaliseLines(const QString& text)
{
    // "\r\n" comes first so that it counts as one break, not two. Example: "\r\nA\nB\r\n" becomes
    // "A", CR LF, "B", as the final trim removes the breaks at the ends.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineBreak).join(QStringLiteral("\r\n")).trimmed();
}

void LoadCommonFile(QObject* obj, const QString& fileName)
{
    // Must run before the existence test, so that a file just put back from its backup is read.
    hv_utils::RestoreFromBackup(fileName, false);
    if (!QFile::exists(fileName))
        return;
    try {
        hv_utils::LoadComponentFromTextFile(obj, fileName);
    } catch (const EStreamError&) {
        // what was read before an error stays
    }
}

} // namespace

QString GetGenPresetFileName(const QString& Name)
{
    const QString dir = com_settings::UserDir() + QStringLiteral("Presets/Qvorn/");
    // The folder is created even when the name is wanted only for reading or deleting. Name is
    // joined as it stands, so callers check it first.
    QDir().mkpath(dir);
    return dir + Name + QStringLiteral(".genprs");
}

bool LoadGenPreset(const QString& Name, TGenSettings* Settings)
{
    // Outside UnitInit .. UnitFinal the current preset is itself null, hence the second test.
    if (!Settings)
        Settings = CurrentGenPreset();
    if (!Settings || !IsPlainName(Name))
        return false;
    const QString fileName = GetGenPresetFileName(Name);
    if (!QFile::exists(fileName))
        return false;
    try {
        hv_utils::LoadComponentFromTextFile(Settings, fileName);
    } catch (const EStreamError&) {
        return false;
    }
    TCategories* cats = Settings->Categories();
    for (int i = 0; i < cats->Count(); ++i) {
        TCategory* cat = cats->GetItem(i);
        // Only the object in memory changes; the preset file keeps its values.
        cat->SrcBase.clear();
        cat->SrcFolder.clear();
        cat->SrcTrack.clear();
        cat->SrcPlaylists = NormaliseLines(cat->SrcPlaylists);
    }
    return true;
}

bool DeleteGenPreset(const QString& Name)
{
    return IsPlainName(Name) && QFile::remove(GetGenPresetFileName(Name));
}

void LoadGenCommon()
{
    if (ComGenSettings())
        LoadCommonFile(ComGenSettings(), com_settings::UserDir() + QStringLiteral("Qvorn.ini"));
    if (GlobalCategories())
        LoadCommonFile(GlobalCategories(), com_settings::UserDir() + QStringLiteral("PlGenGlobalCats.ini"));
}

TGenSettings* CurrentGenPreset()
{
    return globals().current.get();
}

TComGenSettings* ComGenSettings()
{
    return globals().common.get();
}

TGenSettings* GlobalCategories()
{
    return globals().globalCats.get();
}

void UnitInit()
{
    Globals& g = globals();
    g.current = std::make_unique<TGenSettings>();
    g.common = std::make_unique<TComGenSettings>();
    g.globalCats = std::make_unique<TGenSettings>();
    // Has to come last: LoadGenCommon reaches the objects through the accessors and skips a null
    // one.
    LoadGenCommon();
}

void UnitFinal()
{
    Globals& g = globals();
    g.current.reset();
    g.common.reset();
    g.globalCats.reset();
}

} // namespace com_settings_plgen
