/*
 * Builds, loads, saves and restyles an operator's profile. The constructor fills in fonts, window
 * sizes, tabs, hot keys and file types; Read lays a file over those values and Save writes them
 * back. Both go through the same file guard, so what a read found out about the file steers the
 * next save of that object. Font heights only mean something together with SavedDPI, which is why
 * the constructor and Read rescale the fonts once all values are in.
 */
#include "com_settings_profile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include "com_settings.h"
#include "hv_utils.h"
#include "hv_utils_dpi.h"
#include "hv_utils_persist.h"

// Codes are matched by position: the constructor copies the whole table and CheckHotKeys takes
// entry i for a missing slot i, so reordering it changes which slot gets which code.
const int TProfile::kDefaultHotKeys[TProfile::kHotKeyCount] = {0,   80,  83, 78, 66,  82,  77, 84, 32,
                                                               13, 188, 190, 1,  1,  119, 117, 88, -68};

namespace {

// One row of the table below. mix, fadeOut and fadeIn are read only when overrides is true; the
// zeros in the other rows never reach an item.
struct FileTypeDef {
    const char* name;
    const char* id;
    TColor color;
    TColor back;
    bool overrides;
    float mix, fadeOut, fadeIn;
};

// The file types of a new profile; indexes 4 to 10 are the ones AddDefaultFileTypes appends.
const FileTypeDef kFileTypes[] = {
    {"Reserve", "", clNone, clNone, false, 0, 0, 0},
    {"General", "", clNone, clNone, true, 2.5f, 2.5f, 2.5f},
    {"Commercial", "commercial", 592290, clNone, true, 0, 0, 0},
    {"Station ID", "stationid", clNavy, clNone, true, 0.5f, 0.3f, 0.3f},
    {"Time Announcement", "saytime", 4227072, clNone, true, 0.5f, 0.3f, 0.3f},
    {"Network Stream", "://", clNone, clNone, false, 0, 0, 0},
    {"Command", ".command", clFuchsia, clNone, false, 0, 0, 0},
    {"Text to Speech", "tts=", clNone, clNone, false, 0, 0, 0},
    {"Teaser", "teaser=", clNone, clNone, false, 0, 0, 0},
    {"Comment", ".comment", clBlack, 14544639, false, 0, 0, 0},
    {"Hour Marker", ".hourmarker", clBlack, 13750783, false, 0, 0, 0},
};

// Without overrides the item keeps the flags and times that TPlFileType itself starts with. With
// it all three flags go on together, even for a time of 0, as in the "Commercial" row.
void AddFileType(TFileTypesArray* types, const FileTypeDef& d)
{
    TPlFileType* t = types->Add();
    t->Name = QString::fromLatin1(d.name);
    t->Id = QString::fromLatin1(d.id);
    t->Color = d.color;
    t->BackColor = d.back;
    if (d.overrides) {
        t->IsMix = t->IsFadeOut = t->IsFadeIn = true;
        t->Mix = d.mix;
        t->FadeOut = d.fadeOut;
        t->FadeIn = d.fadeIn;
    }
}

} // namespace

TProfile::TProfile(QObject* parent) : TProfileSettings(parent)
{
    MainFont.Name = QStringLiteral("Segoe UI");
    MainFont.Height = -12;
    MainFont.Color = clBlack;
    NotesFont = WindowFont = AuxFont = PlayedFont = MainFont;
    CountersFont = MainFont;
    CountersFont.Height = -13;
    CountersFont.Style = TFontDesc::fsBold;
    PlayingFont = MainFont;
    PlayingFont.Style = TFontDesc::fsBold;
    CartWallFont = WindowFont;
    PrevTrackFont = WindowFont;
    PrevTrackFont.Style = TFontDesc::fsBold;
    PrevTrackFont.Height = -13;
    // Copied last, so that all three track fonts share the bold style and the height of -13 set
    // just above.
    CurTrackFont = NextTrackFont = PrevTrackFont;

    int screenW = 0, screenH = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* s = QGuiApplication::primaryScreen()) {
            screenW = s->size().width();
            screenH = s->size().height();
        }
    // The minimum wins on small screens and when no screen was found: 1920x1080 gives 1440x810,
    // 1024x768 gives 800x634.
    FormWidth = qMax(screenW * 3 / 4, 800);
    FormHeight = qMax(screenH * 3 / 4, 634);
    Sz_Width = hv_utils::ScaleDPI(440);
    Sz_Height = int(FormHeight * 0.6);
    WorkZone2Size = hv_utils::ScaleDPI(300);
    WorkZone3Size = hv_utils::ScaleDPI(200);
    // No separator is added between the two parts, so UserDir() has to end with one.
    enc_outdir = com_settings::UserDir() + QStringLiteral("Temp/Encoder");

    for (const char* caption : {"Playlist 1", "Playlist 2"}) {
        TPlaylistTab* tab = FPlaylistTabs->Add();
        tab->Caption = QString::fromLatin1(caption);
        tab->TabType = 0;
    }
    for (int code : kDefaultHotKeys)
        FHotKeys->Add()->Value = code;
    for (const FileTypeDef& d : kFileTypes)
        AddFileType(FFileTypes, d);
    // Index 1 is the "General" row, so this depends on the order of kFileTypes and on the list
    // being empty before the loop.
    TPlFileType* general = FFileTypes->GetItem(1);
    general->MixPointDetect = true;
    general->StartFadeoutOnMix = true;

    // A style brings its own font heights and SavedDPI, so it has to be applied before the final
    // RescaleFonts.
    if (com_settings::SystemIni() && com_settings::SystemIni()->FirstRun) {
        ApplyStyle(QStringLiteral("Flat"));
        CurrentStyleName = QStringLiteral("Flat");
    }
    RescaleFonts();
}

void TProfile::Read(const QString& FN)
{
    ReadErrorText.clear();
    try {
        hv_utils::RestoreFromBackup(FN, false);
        hv_utils::LoadComponentFromTextFile(this, FN);
    } catch (const EStreamError& e) {
        // the profile keeps what was read and its defaults
        ReadErrorText = QString::fromUtf8(e.what());
    }
    // The second argument marks a damaged file: an error counts only if the file is there, so a
    // missing file is not reported as damaged.
    FFileGuard.ReadDone(FN, !ReadErrorText.isEmpty() && QFile::exists(FN));
    // The heights just read belong to the SavedDPI of the file and are converted here to the
    // current resolution.
    RescaleFonts();
    CheckHotKeys();
}

void TProfile::Save(const QString& FN, bool ACreateBackup)
{
    try {
        RescaleFonts();
        SavedDPI = hv_utils::GetCurrentPPI();
        // Has to come before the write, which replaces the file that the guard may still need to
        // keep.
        FFileGuard.BeforeSave(FN);
        hv_utils::SaveComponentToTextFile(this, FN);
        // Reached only after a write that did not throw, so a failed save leaves the existing
        // backup alone.
        if (ACreateBackup && FFileGuard.BackupAllowed(FN))
            hv_utils::BackupFile(FN);
    } catch (const std::exception& e) {
        // One box at a time: while it waits for its answer, the auto-save that failed tries
        // again every few seconds and would stack a box of the same error on it each time.
        static bool boxOpen = false;
        // The flag is static and so shared by all profiles: while one box is open, a failed save
        // of another profile is not shown either.
        if (boxOpen) return;
        boxOpen = true;
        hv_utils::ErrorMessageBox(QStringLiteral("Error saving profile: %1.").arg(QString::fromUtf8(e.what())));
        boxOpen = false;
    }
}

// The constructor has already added these rows, so on a new profile a call with ACheckExists adds
// nothing and one without it doubles them.
void TProfile::AddDefaultFileTypes(bool ACheckExists)
{
    for (int i = 4; i <= 10; ++i) {
        const FileTypeDef& d = kFileTypes[i];
        if (ACheckExists && FileTypeExists(QString::fromLatin1(d.id)))
            continue;
        AddFileType(FFileTypes, d);
    }
}

bool TProfile::FileTypeExists(const QString& Id) const
{
    // Starts at 2 because the first two default rows have an empty Id. The whole Id must match:
    // "TTS=" finds "tts=", but "tts=hello" does not.
    for (int i = 2; i < FFileTypes->Count(); ++i)
        if (FFileTypes->GetItem(i)->Id.compare(Id, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TProfile::RescaleFonts()
{
    hv_utils::ScaleFonts({&NotesFont, &MainFont, &CountersFont, &WindowFont, &AuxFont, &PlayingFont, &PlayedFont,
                          &CartWallFont, &CurTrackFont, &PrevTrackFont, &NextTrackFont},
                         SavedDPI);
    SavedDPI = hv_utils::GetCurrentPPI();
}

void TProfile::CheckHotKeys()
{
    // Only the tail is filled. A list of 16 entries gets 88 and -68 for slots 16 and 17; existing
    // entries and any beyond 18 stay.
    for (int i = FHotKeys->Count(); i < kHotKeyCount; ++i)
        FHotKeys->Add()->Value = kDefaultHotKeys[i];
}

void TProfile::ApplyStyle(const QString& StyleName)
{
    const QString fn = TCVStyle::GetFN(com_settings::UserDir(), StyleName);
    if (!QFile::exists(fn))
        return;
    TCVStyle style(com_settings::UserDir());
    if (!style.Read(StyleName))
        return;
    // Nothing is assigned before this point, so a missing or unreadable style leaves the profile
    // as it was.
    MainFont = style.MainFont;
    AuxFont = style.AuxFont;
    CountersFont = style.CountersFont;
    PlayingFont = style.PlayingFont;
    PlayedFont = style.PlayedFont;
    WindowFont = style.WindowFont;
    PlayingBg = style.PlayingBackground;
    PlayedBg = style.PlayedBackground;
    PlaylistBg = style.PlaylistBg;
    WindowColor = style.WindowColor;
    SplitterColor = style.SplitterColor;
    TabsColor = style.TabsColor;
    ListsColor = style.ListsColor;
    FrameColor = style.FrameColor;
    PlaybackButtonStyle = style.PlaybackButtonStyle;
    IconSetIdx = style.IconSetIdx;
    PlaylistIconSet = style.PlaylistIconSet;
    SavedDPI = style.SavedDPI;
    WindowStyle = QStringLiteral("Windows");
}

QString TProfile::GetCartWallSaveDir() const
{
    if (!CartWallSaveDir.isEmpty())
        return CartWallSaveDir;
    const QString dir = com_settings::UserDir() + QStringLiteral("Presets/Cart");
    QDir().mkpath(dir);
    return dir;
}

TProfileStd::TProfileStd(QObject* parent) : TProfile(parent)
{
    for (int i = 0; i < 10; ++i)
        FJingles->Add();
}

bool TProfile::Clock24h() const
{
    if (ForceClock24h)
        return true;
    // A locale with AM/PM puts "AP"/"ap" (or "A"/"a") into its time format.
    return !QLocale().timeFormat(QLocale::LongFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

