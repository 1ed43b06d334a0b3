// Settings of the playlist-generator program that the player shares through the data folder:
// the presets (Presets/Qvorn/<name>.genprs), the common settings (Qvorn.ini) and the global
// categories (PlGenGlobalCats.ini), all in the text form of their components.
// Main thread only.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include "com_settings_types.h"
#include "hv_persist.h"

namespace com_settings_plgen_types {
// Gives the namespace a meta-object, so that the enums marked with Q_ENUM_NS have their value
// names known to Qt's property system. The properties below spell the enum types with the full
// namespace because moc works on the type name as written.
Q_NAMESPACE
enum TPriorityRuleKind { rkConditional, rkTags };
Q_ENUM_NS(TPriorityRuleKind)
enum TPriorityRuleCond { prPlaycount, prLastplayed, prYear, prGenre, prDateAdded, prLanguage };
Q_ENUM_NS(TPriorityRuleCond)
enum TPriorityRuleCmp { rcLess, rcGreater, rcEquals };
Q_ENUM_NS(TPriorityRuleCmp)
enum TPriorityRuleAction { rcDec, rcInc };
Q_ENUM_NS(TPriorityRuleAction)
enum TTagRuleKind { tkInclude, tkExclude };
Q_ENUM_NS(TTagRuleKind)
} // namespace com_settings_plgen_types
using namespace com_settings_plgen_types;

// A category reference with its weight and a count.
class TIntListItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString CatID MEMBER CatID)
    Q_PROPERTY(int Weight MEMBER Weight)
    Q_PROPERTY(int Cnt MEMBER Cnt)
public:
    // Q_INVOKABLE on a constructor lets Qt's meta-object system create the object at run time
    // through QMetaObject::newInstance. The same holds for the other constructors marked this way;
    // the parent argument decides who frees the object.
    Q_INVOKABLE explicit TIntListItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    // Copies CatID and Weight (not Cnt).
    void Assign(const TIntListItem& source);
    // The reference is a text, not a pointer, so it can outlive the category it names, and nothing
    // in this class keeps the two in step.
    QString CatID;
    int Weight = 0;
    // Assign leaves the target's own count as it was, so an item that is reused as a copy has to
    // have it set separately.
    int Cnt = 0;
};

// Holds TIntListItem objects, not plain integers. It serves both as the parts of a preset and as
// the source categories of a category.
class TIntList : public TOwnedCollection<TIntListItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TIntList(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// Links one artist name to a list of related names. Blanks around the names are kept as entered or
// loaded until TComGenSettings::PrepareRelatedArtists trims them.
class TRelatedArtistItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Artist MEMBER Artist)
    Q_PROPERTY(QStringList Related MEMBER Related)
public:
    Q_INVOKABLE explicit TRelatedArtistItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    void Assign(const TRelatedArtistItem& source);
    QString Artist;
    QStringList Related;
};

class TRelatedArtistsCol : public TOwnedCollection<TRelatedArtistItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRelatedArtistsCol(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// One rule holds the fields for both values of Kind side by side. They are plain members, so
// changing Kind clears nothing and the values of the other kind stay in place.
class TPriorityRule : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(com_settings_plgen_types::TPriorityRuleKind Kind MEMBER Kind)
    Q_PROPERTY(com_settings_plgen_types::TPriorityRuleCond Cond MEMBER Cond)
    Q_PROPERTY(com_settings_plgen_types::TPriorityRuleCmp CondLE MEMBER CondLE)
    Q_PROPERTY(QString CondVal MEMBER CondVal)
    Q_PROPERTY(com_settings_plgen_types::TPriorityRuleAction Actn MEMBER Actn)
    Q_PROPERTY(int ActnVal MEMBER ActnVal)
    Q_PROPERTY(bool HasTagsEnabled MEMBER HasTagsEnabled)
    Q_PROPERTY(QString HasTagsString MEMBER HasTagsString)
    Q_PROPERTY(bool DontHaveTagsEnabled MEMBER DontHaveTagsEnabled)
    Q_PROPERTY(QString DontHaveTagsString MEMBER DontHaveTagsString)
public:
    Q_INVOKABLE explicit TPriorityRule(QObject* parent = nullptr) : TCollectionItem(parent) {}
    void Assign(const TPriorityRule& source);
    TPriorityRuleKind Kind = rkConditional;
    TPriorityRuleCond Cond = prPlaycount;
    // Despite its name this is a three-way choice between less, greater and equals.
    TPriorityRuleCmp CondLE = rcLess;
    // One text serves all the conditions of TPriorityRuleCond, from a play count to a genre. It is
    // held unparsed, so code that compares numbers has to convert it and cope with a text that is
    // not a number.
    QString CondVal;
    TPriorityRuleAction Actn = rcDec;
    // The direction is held apart in Actn. Nothing in this class limits the range or the sign of
    // the value.
    int ActnVal = 0;
    // The two tag tests have independent switches, so both can be on at once. Turning one off
    // leaves its text in place.
    bool HasTagsEnabled = false;
    QString HasTagsString;
    bool DontHaveTagsEnabled = false;
    QString DontHaveTagsString;
};

// For TCategory::GetUsePriority the mere presence of an entry counts: one rule left at its
// defaults, with an ActnVal of 0, is enough to make it true while SrcInsertType is 0.
class TPriorityRules : public TOwnedCollection<TPriorityRule> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPriorityRules(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// Both values are plain integers without a registered enum, so the property system has no names
// for them and accepts any number.
class TSeparationRule : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int Period MEMBER Period)
    Q_PROPERTY(int Field MEMBER Field)
public:
    Q_INVOKABLE explicit TSeparationRule(QObject* parent = nullptr) : TCollectionItem(parent) {}
    void Assign(const TSeparationRule& source);
    int Period = 0;
    int Field = 0;
};

class TSeparationRules : public TOwnedCollection<TSeparationRule> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSeparationRules(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// Keeps the tags as entered in Tags and a lower-cased copy for comparison without regard to case.
// The two lists run in parallel: entry i of one belongs to entry i of the other once InitTagsArray
// has run.
class TTagRule : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(com_settings_plgen_types::TTagRuleKind Kind MEMBER Kind)
    Q_PROPERTY(QStringList Tags MEMBER Tags)
public:
    Q_INVOKABLE explicit TTagRule(QObject* parent = nullptr) : TCollectionItem(parent) {}
    // Fills TagsLower with the lower-cased tags.
    void InitTagsArray();
    TTagRuleKind Kind = tkInclude;
    QStringList Tags;
    // Not a property, so the property system does not see it. Call InitTagsArray after loading or
    // changing Tags; until then this list is empty or out of date, and LoadGenPreset does not make
    // that call.
    QStringList TagsLower; // run time
};

class TTagRules : public TOwnedCollection<TTagRule> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTagRules(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// One category of a preset.
class TCategory : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString CategoryID MEMBER CategoryID)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int LengthType MEMBER LengthType)
    Q_PROPERTY(int Length0 MEMBER Length0)
    Q_PROPERTY(int Length1 MEMBER Length1)
    Q_PROPERTY(bool IgnoreDoNotRepeat MEMBER IgnoreDoNotRepeat)
    Q_PROPERTY(bool DoNotLoop MEMBER DoNotLoop)
    Q_PROPERTY(bool Outro MEMBER Outro)
    Q_PROPERTY(int SrcType MEMBER SrcType)
    Q_PROPERTY(QString SrcBase MEMBER SrcBase)
    Q_PROPERTY(QString SrcPlaylists MEMBER SrcPlaylists)
    Q_PROPERTY(QString SrcFolder MEMBER SrcFolder)
    Q_PROPERTY(QString SrcTrack MEMBER SrcTrack)
    Q_PROPERTY(bool SrcIncludeSubfolders MEMBER SrcIncludeSubfolders)
    Q_PROPERTY(int SrcInsertType MEMBER SrcInsertType)
    Q_PROPERTY(int SrcPos MEMBER SrcPos)
    Q_PROPERTY(bool SrcPosAutoAdvance MEMBER SrcPosAutoAdvance)
    Q_PROPERTY(TIntList* SrcCategories READ SrcCategories)
    Q_PROPERTY(QString FYearFrom MEMBER FYearFrom)
    Q_PROPERTY(QString FYearTo MEMBER FYearTo)
    Q_PROPERTY(bool FYearExclude MEMBER FYearExclude)
    Q_PROPERTY(QString FComment MEMBER FComment)
    Q_PROPERTY(bool FLengthEnabled MEMBER FLengthEnabled)
    Q_PROPERTY(double FLengthTo MEMBER FLengthTo)
    Q_PROPERTY(double FLengthFrom MEMBER FLengthFrom)
    Q_PROPERTY(QString FBPMFrom MEMBER FBPMFrom)
    Q_PROPERTY(QString FBPMTo MEMBER FBPMTo)
    Q_PROPERTY(bool FBPMExclude MEMBER FBPMExclude)
    Q_PROPERTY(int FRatingFrom MEMBER FRatingFrom)
    Q_PROPERTY(int FRatingTo MEMBER FRatingTo)
    Q_PROPERTY(bool FRatingExclude MEMBER FRatingExclude)
    Q_PROPERTY(bool FGenreFilter MEMBER FGenreFilter)
    Q_PROPERTY(QString FGenreFilterString MEMBER FGenreFilterString)
    Q_PROPERTY(bool FGenderFilter MEMBER FGenderFilter)
    Q_PROPERTY(QString FGenderFilterString MEMBER FGenderFilterString)
    Q_PROPERTY(bool FLanguageFilter MEMBER FLanguageFilter)
    Q_PROPERTY(QString FLanguageFilterString MEMBER FLanguageFilterString)
    Q_PROPERTY(TTagRules* TagRules READ TagRules)
    Q_PROPERTY(TPriorityRules* PriorityRules READ PriorityRules)
    Q_PROPERTY(TIntegerArr* PriorityRating READ PriorityRating)
    Q_PROPERTY(bool UsePriorityRating MEMBER UsePriorityRating)
    Q_PROPERTY(bool OverrideArtistRpt MEMBER OverrideArtistRpt)
    Q_PROPERTY(int DontRepeatArtistMin MEMBER DontRepeatArtistMin)
    Q_PROPERTY(bool OverrideTrackRpt MEMBER OverrideTrackRpt)
    Q_PROPERTY(int DontRepeatTrackMin MEMBER DontRepeatTrackMin)
    Q_PROPERTY(bool OverrideAlbumRpt MEMBER OverrideAlbumRpt)
    Q_PROPERTY(int DontRepeatAlbumMin MEMBER DontRepeatAlbumMin)
    Q_PROPERTY(bool OverrideTitleRpt MEMBER OverrideTitleRpt)
    Q_PROPERTY(int DontRepeatTitleMin MEMBER DontRepeatTitleMin)
    Q_PROPERTY(TSeparationRules* SeparationRules READ SeparationRules)
    Q_PROPERTY(TColor ColorBack MEMBER ColorBack)
    Q_PROPERTY(TColor ColorFont MEMBER ColorFont)
public:
    // A new category gets a new unique CategoryID.
    Q_INVOKABLE explicit TCategory(QObject* parent = nullptr);

    // Copies every field of a simple type (CategoryID included), none of the collections.
    void Assign(const TCategory& source);
    // True when SrcInsertType is 0 and the priority rating or at least one rule is in use.
    bool GetUsePriority() const;
    // A new CategoryID: a GUID in its standard text form, or 32 letters A..Z without one.
    void SetCategoryID();

    // The accessors return objects owned by the category, which exist as long as it does; callers
    // must not delete them. The pointers are not const, so a collection can be changed even
    // through a const TCategory.
    TIntList* SrcCategories() const { return FSrcCategories; }
    TTagRules* TagRules() const { return FTagRules; }
    TPriorityRules* PriorityRules() const { return FPriorityRules; }
    // Filled with ten entries by the constructor, unlike the other collections, which start empty.
    TIntegerArr* PriorityRating() const { return FPriorityRating; }
    TSeparationRules* SeparationRules() const { return FSeparationRules; }

    // Assign works through the properties, so a simple field added below is copied only when it
    // also has a writable Q_PROPERTY above.
    QString CategoryID;
    QString Name;
    int LengthType = 0;
    int Length0 = 0;
    int Length1 = 0;
    bool IgnoreDoNotRepeat = false;
    bool DoNotLoop = false;
    bool Outro = false;
    int SrcType = 0;
    // Cleared by a successful LoadGenPreset, as are SrcFolder and SrcTrack. Categories read into
    // GlobalCategories by LoadGenCommon do not pass through that step and keep theirs.
    QString SrcBase;
    // After a successful LoadGenPreset the lines are separated by CR LF, whatever line breaks the
    // file held, with no blanks at either end of the text.
    QString SrcPlaylists;
    QString SrcFolder;
    QString SrcTrack;
    bool SrcIncludeSubfolders = true;
    // Zero is the one value with which GetUsePriority can be true; any other value rules out both
    // the rating and the rules.
    int SrcInsertType = 0;
    int SrcPos = 0;
    bool SrcPosAutoAdvance = false;
    // Year and BPM limits are texts, so an unset limit is empty and differs from a typed "0". The
    // rating limits further down are integers and have no such unset state.
    QString FYearFrom;
    QString FYearTo;
    bool FYearExclude = false;
    QString FComment;
    // The limits stay stored while the switch is off; they start out as the range 0 to 9999.
    bool FLengthEnabled = false;
    double FLengthTo = 9999.0;
    double FLengthFrom = 0.0;
    QString FBPMFrom;
    QString FBPMTo;
    bool FBPMExclude = false;
    int FRatingFrom = 0;
    int FRatingTo = 0;
    bool FRatingExclude = false;
    // Each of these filters pairs a switch with its own text. Turning the switch off keeps the
    // text, so code that applies a filter has to look at the switch and not at whether the text is
    // empty.
    bool FGenreFilter = false;
    QString FGenreFilterString;
    bool FGenderFilter = false;
    QString FGenderFilterString;
    bool FLanguageFilter = false;
    QString FLanguageFilterString;
    // One of two ways to bring priority into use. With SrcInsertType 0, this flag off and two
    // entries in PriorityRules, GetUsePriority is true; with SrcInsertType 1 it is false whatever
    // this flag says.
    bool UsePriorityRating = false;
    // The four overrides each have a switch and a number of their own. The numbers start at 0,
    // whereas those of the same name in TGenSettings start at 60 or 120, so an override that is
    // switched on without setting its number carries 0.
    bool OverrideArtistRpt = false;
    int DontRepeatArtistMin = 0;
    bool OverrideTrackRpt = false;
    int DontRepeatTrackMin = 0;
    bool OverrideAlbumRpt = false;
    int DontRepeatAlbumMin = 0;
    bool OverrideTitleRpt = false;
    int DontRepeatTitleMin = 0;
    TColor ColorBack = clWindow;
    TColor ColorFont = clWindowText;

private:
    // Created with the category as parent, so Qt deletes them together with it. The pointers are
    // const: contents may change, but the objects are never exchanged. Initialisers run in this
    // order and before the constructor body, which relies on FPriorityRating.
    TIntList* const FSrcCategories = new TIntList(this);
    TTagRules* const FTagRules = new TTagRules(this);
    TPriorityRules* const FPriorityRules = new TPriorityRules(this);
    TIntegerArr* const FPriorityRating = new TIntegerArr(this);
    TSeparationRules* const FSeparationRules = new TSeparationRules(this);
};

// Owns the categories of one TGenSettings. A category created for it already has its own
// CategoryID, but one filled through TCategory::Assign repeats the ID of its source.
class TCategories : public TOwnedCollection<TCategory> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCategories(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// One generator preset, or the global categories.
class TGenSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(TIntList* Parts READ Parts)
    Q_PROPERTY(bool UseLen MEMBER UseLen)
    Q_PROPERTY(int Len MEMBER Len)
    Q_PROPERTY(bool DontRepeatArtist MEMBER DontRepeatArtist)
    Q_PROPERTY(int DontRepeatArtistMin MEMBER DontRepeatArtistMin)
    Q_PROPERTY(int DontRepeatArtistComparePercent MEMBER DontRepeatArtistComparePercent)
    Q_PROPERTY(bool DontRepeatArtistUseMultiple MEMBER DontRepeatArtistUseMultiple)
    Q_PROPERTY(bool DontRepeatTrack MEMBER DontRepeatTrack)
    Q_PROPERTY(int DontRepeatTrackMin MEMBER DontRepeatTrackMin)
    Q_PROPERTY(bool DontRepeatAlbum MEMBER DontRepeatAlbum)
    Q_PROPERTY(int DontRepeatAlbumMin MEMBER DontRepeatAlbumMin)
    Q_PROPERTY(bool DontRepeatAlbumSameArtist MEMBER DontRepeatAlbumSameArtist)
    Q_PROPERTY(bool DontRepeatTitle MEMBER DontRepeatTitle)
    Q_PROPERTY(int DontRepeatTitleMin MEMBER DontRepeatTitleMin)
    Q_PROPERTY(bool UsePlaylistWindowTracks MEMBER UsePlaylistWindowTracks)
    Q_PROPERTY(bool UseLastPlayed MEMBER UseLastPlayed)
    Q_PROPERTY(int OverlapAmount MEMBER OverlapAmount)
    Q_PROPERTY(bool EmptyOnError MEMBER EmptyOnError)
    Q_PROPERTY(bool FilterNonPlayable MEMBER FilterNonPlayable)
    Q_PROPERTY(QString Group MEMBER Group)
    Q_PROPERTY(QString Priority MEMBER Priority)
    Q_PROPERTY(TCategories* Categories READ Categories)
public:
    Q_INVOKABLE explicit TGenSettings(QObject* parent = nullptr) : QObject(parent) {}

    // Parts and Categories are separate lists: a part names a category by the text CatID, so
    // removing a category does not remove the parts that refer to it.
    TIntList* Parts() const { return FParts; }
    TCategories* Categories() const { return FCategories; }

    bool UseLen = false;
    int Len = 0;
    // The switches and their numbers are independent. A new preset has the four repeat checks off
    // while their numbers stand ready at 60, or 120 for tracks.
    bool DontRepeatArtist = false;
    int DontRepeatArtistMin = 60;
    int DontRepeatArtistComparePercent = 100;
    bool DontRepeatArtistUseMultiple = false;
    bool DontRepeatTrack = false;
    int DontRepeatTrackMin = 120;
    bool DontRepeatAlbum = false;
    int DontRepeatAlbumMin = 60;
    bool DontRepeatAlbumSameArtist = true;
    bool DontRepeatTitle = false;
    int DontRepeatTitleMin = 60;
    bool UsePlaylistWindowTracks = false;
    bool UseLastPlayed = true;
    int OverlapAmount = 2500;
    bool EmptyOnError = false;
    bool FilterNonPlayable = false;
    QString Group;
    // A text of digits rather than a number: as an integer, "012" would lose its leading zero and
    // become 12.
    QString Priority = QStringLiteral("012");

private:
    // Owned through the parent pointer and never replaced, so a preset is loaded into these same
    // two objects and pointers to them stay valid across loads. Pointers to single items in them
    // have no such promise.
    TIntList* const FParts = new TIntList(this);
    TCategories* const FCategories = new TCategories(this);
};

// The generator's common settings.
class TComGenSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString LastPreset MEMBER LastPreset)
    Q_PROPERTY(bool ShowNumberInRotation MEMBER ShowNumberInRotation)
    Q_PROPERTY(int State MEMBER State)
    Q_PROPERTY(int X MEMBER X)
    Q_PROPERTY(int Y MEMBER Y)
    Q_PROPERTY(int W MEMBER W)
    Q_PROPERTY(int H MEMBER H)
    Q_PROPERTY(int ExportType MEMBER ExportType)
    Q_PROPERTY(QString UrlHistory MEMBER UrlHistory)
    Q_PROPERTY(TRelatedArtistsCol* RelatedArtists READ RelatedArtists)
    Q_PROPERTY(int PrsW MEMBER PrsW)
    Q_PROPERTY(int PrsH MEMBER PrsH)
    Q_PROPERTY(QString MultiGenPath MEMBER MultiGenPath)
    Q_PROPERTY(QString MultiGenFile MEMBER MultiGenFile)
    Q_PROPERTY(int MultiGenNum MEMBER MultiGenNum)
    Q_PROPERTY(int MultiGenStart MEMBER MultiGenStart)
    Q_PROPERTY(QString MultiGenPresets MEMBER MultiGenPresets)
    Q_PROPERTY(int ImportSplitter MEMBER ImportSplitter)
    Q_PROPERTY(QStringList ArtistSeparator MEMBER ArtistSeparator)
    Q_PROPERTY(QString StyleName MEMBER StyleName)
public:
    Q_INVOKABLE explicit TComGenSettings(QObject* parent = nullptr) : QObject(parent) {}

    // Trims the spaces around every artist name and every related name.
    void PrepareRelatedArtists();

    // Owned by this object and never null. The names are as loaded; nothing here trims them unless
    // PrepareRelatedArtists is called.
    TRelatedArtistsCol* RelatedArtists() const { return FRelatedArtists; }

    QString LastPreset;
    bool ShowNumberInRotation = false;
    int State = -1;
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    int ExportType = 0;
    QString UrlHistory;
    int PrsW = 0;
    int PrsH = 0;
    QString MultiGenPath;
    QString MultiGenFile = QStringLiteral("playlist_%nn");
    int MultiGenNum = 1;
    int MultiGenStart = 1;
    QString MultiGenPresets;
    int ImportSplitter = 150;
    // Dotted and undotted spellings are separate entries. "ft" is also the beginning of "ft.", and
    // "and" occurs inside ordinary names, so code that splits artist names has to mind word limits
    // and which entry it tries first.
    QStringList ArtistSeparator = {QStringLiteral("ft"),   QStringLiteral("ft."),  QStringLiteral("feat"),
                                   QStringLiteral("feat."), QStringLiteral("vs"),   QStringLiteral("vs."),
                                   QStringLiteral("&"),    QStringLiteral("and"),  QStringLiteral("with"),
                                   QStringLiteral(",")};
    QString StyleName;

private:
    // A child of this object, deleted with it; UnitFinal therefore ends the life of the related
    // artists too.
    TRelatedArtistsCol* const FRelatedArtists = new TRelatedArtistsCol(this);
};

namespace com_settings_plgen {

// The data folder + "Presets/Qvorn/" + Name + ".genprs"; the folder is created when missing.
QString GetGenPresetFileName(const QString& Name);
// Reads the preset Name into Settings (nullptr: the current preset). False when the file is
// missing (Settings unchanged), when Name is not a plain file name, or on a stream or syntax
// error (Settings holds what was read). The categories keep only their playlists as source:
// SrcBase, SrcFolder and SrcTrack are cleared, SrcPlaylists is trimmed.
bool LoadGenPreset(const QString& Name, TGenSettings* Settings = nullptr);
// Deletes the preset file; false when it could not be deleted.
bool DeleteGenPreset(const QString& Name);
// Reads Qvorn.ini and PlGenGlobalCats.ini (each restored from ".bak" when needed); errors
// are ignored per file.
void LoadGenCommon();

// The objects of the run (nullptr outside UnitInit .. UnitFinal).
TGenSettings* CurrentGenPreset();
// Ownership stays with the unit: callers must not delete the object and should test for nullptr,
// as LoadGenCommon does.
TComGenSettings* ComGenSettings();
TGenSettings* GlobalCategories();
// Creates the three objects and reads the common files; UnitFinal frees them.
void UnitInit();
// Pointers taken earlier from the three accessors dangle after this call, while the accessors
// themselves return nullptr again. A later UnitInit creates new objects.
void UnitFinal();

} // namespace com_settings_plgen
