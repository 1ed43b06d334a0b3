// The View card: bound rows with their limits (time zone, icon sizes, waveform type), the
// style files (saving with their backup, reserved and unsafe names, deleting, the sorted list),
// loading a style (clock colours after OK, the theme and its restart flag), the "none" colour
// rules, and the UI theme routines.
#include "settings_fixture.h"

#include "cv_styles.h"
#include "fr_settings_view.h"

#include "com_settings_types.h"
#include "hv_persist.h"
#include "HvControlTypes.h"
#include "hv_colors.h"
#include "test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyle>

#include <cstdlib>
#include <memory>

using namespace settingstest;

namespace {

// The tests drive the real settings dialog over a temporary data folder: each sets the profile or
// files first, opens the dialog with Open, then reaches its controls by object name. Settings must
// be set before Open, because the rows are compared with what stood there when the dialog opened.
class ViewTest : public SettingsTest {
protected:
    ViewTest() {
        // The shipped styles and button styles in the data folder.
        QDir().mkpath(DataFile(QStringLiteral("Style/Minimal")));
        // The mkpath calls must precede the copying, since QFile::copy creates no folders. "UI" is
        // there to be left out: the button style list is later expected to hold "Minimal" alone.
        QDir().mkpath(DataFile(QStringLiteral("Style/UI")));
        // Only "*.cvstyle" files are copied, without any ".bak", so the Style folder starts with
        // exactly four files; the file count in the refusal test rests on that.
        for (const QString& f : QDir(testutil::sourcePath("data/Style")).entryList({QStringLiteral("*.cvstyle")}, QDir::Files))
            QFile::copy(testutil::sourcePath("data/Style/") + f, DataFile(QStringLiteral("Style/") + f));
    }
    // The cast is unchecked: index 5 has to stay the View card, or every call through the result
    // is undefined behaviour instead of a failed expectation.
    static settingsui::TViewCard* Card(TfrmSettings& D) { return static_cast<settingsui::TViewCard*>(D.Card(5)); }
    // A wrong name is reported but still returned as null, as an ASSERT cannot be used in a
    // function that returns a value. Callers dereference at once, so the printed name is the clue
    // to a crash that follows.
    template <class T>
    static T* Control(TfrmSettings& D, const char* AName) {
        T* w = D.findChild<T*>(QLatin1String(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    // Keeps the display order, so comparing the result with a literal list checks the sorting as
    // well as the content.
    static QStringList Items(QComboBox* C) {
        QStringList out;
        for (int i = 0; i < C->count(); ++i) out << C->itemText(i);
        return out;
    }
    // The name box answered with AName.
    void SaveAs(TfrmSettings& D, const QString& AName) {
        // The answer is registered before the click, because the name box is modal and would
        // otherwise hold the click with nobody to fill it in.
        testkit::AnswerModal(QStringLiteral("RenameFrm"), {}, QStringLiteral("Button1"),
                             [AName](QWidget* W) { W->findChild<QLineEdit*>(QStringLiteral("edString"))->setText(AName); });
        Control<QPushButton>(D, "btSaveCVStyle")->click();
    }
};

TEST_F(ViewTest, BoundRowsKeepTheirLimits) {
    // A stored zone has to match an entry's text exactly: "+5:45" is found, while "+05:45", the
    // same offset with a leading zero, falls back to "0", as does an empty value.
    struct {
        const char* zone;
        const char* shown;
    } zones[] = {{"+5:45", "+5:45"}, {"+05:45", "0"}, {"", "0"}, {"-4:30", "-4:30"}};
    for (const auto& z : zones) {
        com_settings::PlayerIni()->TimeZoneS = QLatin1String(z.zone);
        auto d = Open(6);
        EXPECT_EQ(Control<QComboBox>(*d, "cbTimeZone")->currentText(), QLatin1String(z.shown)) << z.zone;
        // The count stays at 34 for the unknown values too, so a zone that is not listed is
        // replaced and not added as an extra row.
        EXPECT_EQ(Control<QComboBox>(*d, "cbTimeZone")->count(), 34);
    }
    // Out-of-list values beside a good one: 130 is shown as 100% and waveform type 5 as index 1,
    // while 150 is kept. OK then writes the shown values back, so the profile ends with 100 and 1,
    // not 130 and 5.
    Profile.IconScalePercent = 130;
    Profile.PlaylistIconScalePercent = 150;
    com_settings::SystemIni()->WaveformPaintAlgo = 5;
    // Both tab colours are equal on purpose: on OK an active playlist colour that does not differ
    // from the tab colour is stored as clNone.
    Profile.TabsColor = 0x00FF00;
    Profile.TabsActivePlaylistColor = 0x00FF00;
    Profile.ClockFontColor = 0x123456;
    auto d = Open(7);
    EXPECT_EQ(Control<QComboBox>(*d, "cbIconSize")->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(Control<QComboBox>(*d, "cbPlaylistIconSize")->currentText(), QStringLiteral("150%"));
    EXPECT_EQ(Control<QComboBox>(*d, "cbWaveformType")->currentIndex(), 1);
    d->Button1Click();
    EXPECT_EQ(Profile.IconScalePercent, 100);
    EXPECT_EQ(Profile.PlaylistIconScalePercent, 150);
    EXPECT_EQ(com_settings::SystemIni()->WaveformPaintAlgo, 1);
    EXPECT_EQ(Profile.TabsActivePlaylistColor, clNone);
    // No style was loaded: the clock keeps its colour.
    EXPECT_EQ(Profile.ClockFontColor, TColor(0x123456));
}

TEST_F(ViewTest, StyleFilesAreSavedRefusedAndDeleted) {
    auto d = Open(7);
    auto* list = Control<QComboBox>(*d, "cbStyle");
    EXPECT_EQ(Items(list), (QStringList{QStringLiteral("Black"), QStringLiteral("Dark"), QStringLiteral("Flat"), QStringLiteral("Light")}));
    EXPECT_EQ(Items(Control<QComboBox>(*d, "cbBtnStyle")), QStringList{QStringLiteral("Minimal")});

    // Even the first save of a new name leaves a ".bak" beside the file. The new entry is sorted
    // in between "Dark" and "Flat" and becomes the selected one.
    SaveAs(*d, QStringLiteral("Dark Blue"));
    EXPECT_TRUE(QFile::exists(DataFile(QStringLiteral("Style/Dark Blue.cvstyle"))));
    EXPECT_TRUE(QFile::exists(DataFile(QStringLiteral("Style/Dark Blue.cvstyle.bak"))));
    EXPECT_EQ(Items(list), (QStringList{QStringLiteral("Black"), QStringLiteral("Dark"), QStringLiteral("Dark Blue"),
                                        QStringLiteral("Flat"), QStringLiteral("Light")}));
    EXPECT_EQ(list->currentText(), QStringLiteral("Dark Blue"));

    // "dark" in lower case shows that reserved names are matched without regard to case. The
    // others cover a path separator, the parent folder, a control character and a name of blanks
    // only.
    struct {
        const char* name;
        const char* message;
    } refused[] = {{"dark", "This style is reserved, please use a different name."},
                   {"a/b", "Invalid style name."},
                   {"..", "Invalid style name."},
                   {"x\ty", "Invalid style name."},
                   {"   ", "Invalid style name."}};
    for (const auto& r : refused) {
        const auto before = Files();
        Service.clearRecords();
        Service.answerMessage(ui::IDOK);
        SaveAs(*d, QLatin1String(r.name));
        ASSERT_EQ(Service.messages().size(), 1u) << r.name;
        EXPECT_EQ(Service.messages()[0].text, QLatin1String(r.message));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Style"));
        // Six files are the four shipped styles plus "Dark Blue" and its backup, so a refused name
        // has added nothing to the folder.
        EXPECT_EQ(QDir(DataFile(QStringLiteral("Style"))).entryList(QDir::Files).size(), 6) << r.name;
    }

    // "Flat" is refused; "Dark Blue" asks and goes with its backup.
    list->setCurrentIndex(list->findText(QStringLiteral("Flat")));
    Service.clearRecords();
    Service.answerMessage(ui::IDOK);
    Control<QPushButton>(*d, "BitBtn10")->click();
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("This style is reserved and can't be deleted."));
    EXPECT_TRUE(QFile::exists(DataFile(QStringLiteral("Style/Flat.cvstyle"))));
    list->setCurrentIndex(list->findText(QStringLiteral("Dark Blue")));
    // Each click on the delete button uses one prepared answer: No keeps the file, Yes removes it
    // with its backup. Records are not cleared in between, which is why back() is read for the
    // latest message.
    Service.answerMessage(ui::IDNO);
    Control<QPushButton>(*d, "BitBtn10")->click();
    EXPECT_TRUE(QFile::exists(DataFile(QStringLiteral("Style/Dark Blue.cvstyle"))));
    Service.answerMessage(ui::IDYES);
    Control<QPushButton>(*d, "BitBtn10")->click();
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Are you sure you want to delete this style?"));
    EXPECT_FALSE(QFile::exists(DataFile(QStringLiteral("Style/Dark Blue.cvstyle"))));
    EXPECT_FALSE(QFile::exists(DataFile(QStringLiteral("Style/Dark Blue.cvstyle.bak"))));
    EXPECT_EQ(list->findText(QStringLiteral("Dark Blue")), -1);
}

TEST_F(ViewTest, LoadingAStyleFillsThePanelsAndClearsTheClockColoursOnOk) {
    // A second, independent read of the same file supplies the expected colours, so the test holds
    // when the shipped style is edited.
    TCVStyle dark(Data.path() + QLatin1Char('/'));
    ASSERT_TRUE(dark.Read(QStringLiteral("Dark")));
    Profile.ClockFontColor = 0x123456;
    Profile.HourFontColor = 0x654321;
    Profile.WindowStyle = QStringLiteral("Windows");
    auto d = Open(7);
    d->NeedRestart = false;
    Card(*d)->LoadStyle(QStringLiteral("Dark"));
    EXPECT_EQ(Card(*d)->PanelColor(Control<QPushButton>(*d, "Panel4")), dark.WindowColor);
    EXPECT_EQ(Card(*d)->PanelColor(Control<QPushButton>(*d, "Panel3")), dark.PlaylistBg);
    d->Button1Click();
    // Both clock colours drop to 0 only because a style was loaded; the same OK without a load
    // keeps 0x123456, as the limits test checks.
    EXPECT_EQ(Profile.ClockFontColor, TColor(0));
    EXPECT_EQ(Profile.HourFontColor, TColor(0));
    EXPECT_EQ(Profile.WindowColor, dark.WindowColor);
    EXPECT_EQ(Profile.PlaylistBg, dark.PlaylistBg);
}

// Each shipped style writes its text in a colour that stands out from its ground: the playlist
// font on the playlist background and the window font (the main window's labels, menu and
// status bar) on the window colour.
TEST_F(ViewTest, ShippedStylesKeepTheirTextReadable) {
    // qGray gives a brightness from 0 to 255, so the limit of 128 asks for more than half the
    // range. A ground of mid grey can never pass: against 127 even white differs by just 128.
    const auto gray = [](TColor AColor) { return qGray(hv_controls::ToQColor(AColor).rgb()); };
    for (const char* name : {"Light", "Dark", "Flat", "Black"}) {
        SCOPED_TRACE(name);
        TCVStyle s(Data.path() + QLatin1Char('/'));
        ASSERT_TRUE(s.Read(QLatin1String(name)));
        EXPECT_GT(std::abs(gray(s.MainFont.Color) - gray(s.PlaylistBg)), 128);
        EXPECT_GT(std::abs(gray(s.WindowFont.Color) - gray(s.WindowColor)), 128);
    }
}

// A style file is taken only whole: a damaged one gives its ".bak" copy where that reads whole
// (without a word), else exactly the reader's defaults and a box; the file itself stays as it
// is. A missing or empty file is restored from its copy, as before.
TEST_F(ViewTest, AStyleFileThatDoesNotReadWholeGivesItsCopyOrTheDefaults) {
    const QString dir = DataFile(QStringLiteral("Style/"));
    const QByteArray dark = testutil::readFile(dir + QStringLiteral("Dark.cvstyle"));
    ASSERT_FALSE(dark.isEmpty());
    QByteArray noise(600, 0);
    // Any byte value can occur, zero and those above 127 included, so the reader meets data that
    // is not even text.
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    TCVStyle whole(Data.path() + QLatin1Char('/'));
    ASSERT_TRUE(whole.Read(QStringLiteral("Dark")));
    // Styles are compared through their persisted text, which covers all the stored values at
    // once; one value left over from a half-read file would make the texts differ.
    const QByteArray darkValues = hv_persist::ComponentToText(&whole);
    const QByteArray defaults = hv_persist::ComponentToText(std::make_unique<TCVStyle>().get());
    enum Shape { File, Folder, Missing };
    // One row per state of the file and its copy. "read" is the result expected from Read, and
    // "darkShown" tells whose values the object must then hold: those of "Dark" or those of a
    // fresh TCVStyle.
    struct Row {
        const char* what;
        Shape shape;
        QByteArray text, bak; // no copy when bak is empty
        bool read;
        bool darkShown; // else the defaults
    } rows[] = {
        {"whole", File, dark, {}, true, true},
        {"first half, whole copy", File, dark.left(dark.size() / 2), dark, true, true},
        {"first half, no copy", File, dark.left(dark.size() / 2), {}, false, false},
        {"first half, damaged copy", File, dark.left(dark.size() / 2), dark.left(dark.size() / 3), false, false},
        {"random bytes", File, noise, {}, false, false},
        {"empty", File, {}, {}, false, false},
        {"a folder", Folder, {}, {}, false, false},
        {"a folder, whole copy", Folder, {}, dark, true, true},
        {"missing, whole copy", Missing, {}, dark, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const QString name = QStringLiteral("Case");
        const QString fn = dir + name + QStringLiteral(".cvstyle");
        // All rows share the name "Case", so whatever the row before left has to go first, be it a
        // folder, a file or a copy. removeRecursively handles the folder and QFile::remove the
        // files.
        QDir(fn).removeRecursively();
        QFile::remove(fn);
        QFile::remove(fn + QStringLiteral(".bak"));
        // The inner folder keeps the directory from being empty, so a plain rmdir could not clear
        // it out of the way.
        if (r.shape == Folder) ASSERT_TRUE(QDir().mkpath(fn + QStringLiteral("/inside")));
        if (r.shape == File) ASSERT_TRUE(testutil::writeFile(fn, r.text));
        if (!r.bak.isEmpty()) ASSERT_TRUE(testutil::writeFile(fn + QStringLiteral(".bak"), r.bak));

        TCVStyle s(Data.path() + QLatin1Char('/'));
        EXPECT_EQ(s.Read(name), r.read);
        EXPECT_EQ(hv_persist::ComponentToText(&s), r.darkShown ? darkValues : defaults);
        // The file as it was (a missing one restored from its copy).
        if (r.shape == File) EXPECT_EQ(testutil::readFile(fn), r.text.isEmpty() ? r.bak : r.text);
        if (r.shape == Folder) EXPECT_TRUE(QFileInfo(fn).isDir());
        if (r.shape == Missing) EXPECT_EQ(testutil::readFile(fn), r.bak);

        // The View card: the colours shown, and the box exactly when the defaults are.
        auto d = Open(7);
        // Cleared after Open, so that the messages counted below come from LoadStyle alone. In the
        // "missing" row the file already exists again here, restored by the Read above.
        Service.clearRecords();
        Card(*d)->LoadStyle(name);
        EXPECT_EQ(Card(*d)->PanelColor(Control<QPushButton>(*d, "Panel4")), r.darkShown ? whole.WindowColor : TCVStyle().WindowColor);
        if (r.darkShown) {
            EXPECT_TRUE(Service.messages().empty());
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, QStringLiteral("The style file \"Case\" could not be read; the default values are shown."));
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Style"));
            EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONWARNING);
        }
    }
}

// "Windows10" in a style is shown as "Windows". Loaded over "Windows" that is no change and
// NeedRestart stays false; over "Fusion" it is one and the flag goes up.
TEST_F(ViewTest, Windows10IsTheDesktopThemeAndOnlyAChangeAsksForARestart) {
    // A style whose theme is "Windows10", loaded over "Windows" and over "Fusion".
    TCVStyle s(Data.path() + QLatin1Char('/'));
    s.WindowStyle = QStringLiteral("Windows10");
    s.Save(QStringLiteral("Old"));
    for (const char* start : {"Windows", "Fusion"}) {
        Profile.WindowStyle = QLatin1String(start);
        auto d = Open(7);
        EXPECT_EQ(Control<QComboBox>(*d, "cbControlsStyle")->currentText(), QLatin1String(start));
        // Reset after opening, so only the load that follows can set it.
        d->NeedRestart = false;
        Card(*d)->LoadStyle(QStringLiteral("Old"));
        EXPECT_EQ(Control<QComboBox>(*d, "cbControlsStyle")->currentText(), QStringLiteral("Windows"));
        EXPECT_EQ(d->NeedRestart, QLatin1String(start) != QLatin1String("Windows")) << start;
    }
}

TEST_F(ViewTest, ThemeRoutinesFallBackToTheDesktopLook) {
    // The style belongs to the whole process, so its name is noted before the first change, for
    // the check that it is back at the end.
    const QString desktop = QApplication::style()->name();
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"", "Windows"}, {"NoSuchTheme", "Windows"}, {"Windows10", "Windows"}, {"fusion", "fusion"}};
    for (const auto& c : cases) {
        // ApplyStyleName takes a variable because it writes back the name it settled on:
        // "NoSuchTheme" comes back as "Windows" and still counts as success, while "fusion" keeps
        // the case it was given in.
        QString name = QLatin1String(c.in);
        EXPECT_TRUE(cv_styles::ApplyStyleName(name)) << c.in;
        EXPECT_EQ(name, QLatin1String(c.out));
        EXPECT_EQ(cv_styles::ActiveStyleName(), QLatin1String(c.out));
    }
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // Case matters in this check: "Windows" must be listed, and first, but Qt's own lower-case
    // "windows" must not appear as a second entry.
    EXPECT_FALSE(cv_styles::ThemeNames().contains(QStringLiteral("windows"), Qt::CaseSensitive));
    EXPECT_EQ(cv_styles::ThemeNames().first(), QStringLiteral("Windows"));
    QString back = QStringLiteral("Windows");
    // Puts the desktop look back for the tests that run later in the same process.
    EXPECT_TRUE(cv_styles::ApplyStyleName(back));
    EXPECT_EQ(QApplication::style()->name(), desktop);
}

} // namespace
