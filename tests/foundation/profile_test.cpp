// Profiles and styles: fonts across resolutions, hot-key completion, default file types,
// column layouts, styles; the virtual-key table.
#include <array>
#include <optional>
#include <vector>

#include <QStandardItemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_profile.h"
#include "hv_persist.h"
#include "hv_utils_dpi.h"
#include "hv_vkeys.h"
#include "test_util.h"

namespace {

// These tests write profiles, base settings and styles at one screen resolution and read them at
// another, and check how missing or unusable parts are completed or refused. A replaceable monitor
// source supplies the resolution, so a test sets it before building, saving or reading an object
// whose fonts depend on it. Each fixture test has its own data folder, and teardown resets both
// the folder and the monitor source because they are shared by the whole process. The
// shipped-style and virtual-key tests run without the fixture.
class ProfileFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        com_settings::SetUserDir(dir.path());
    }
    void TearDown() override
    {
        // The source is global state: left in place, the last resolution set here would leak into
        // later tests.
        hv_utils::SetMonitorSource(nullptr);
        com_settings::SetUserDir(QString());
    }
    static void setPPI(int ppi)
    {
        // The lambda captures ppi by value because it is called long after setPPI has returned.
        hv_utils::SetMonitorSource([ppi] { return std::optional<hv_utils::TMonitorInfo>({&kMonitor, ppi}); });
    }
    // Only the address of this constant is used, as the identity of the monitor.
    static inline const int kMonitor = 0;
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

std::vector<TFontDesc*> elevenFonts(TProfile& p)
{
    // The pointers lead into p, so the vector must not outlive the profile. Writing and reading
    // rely on the same order to pair each font with its height.
    return {&p.NotesFont, &p.MainFont,    &p.CountersFont, &p.WindowFont,   &p.AuxFont,      &p.PlayingFont,
            &p.PlayedFont, &p.CartWallFont, &p.CurTrackFont, &p.PrevTrackFont, &p.NextTrackFont};
}

TEST_F(ProfileFiles, FontsWrittenAt192DpiReadHalvedAt96)
{
    setPPI(192);
    {
        TProfile p;
        // The fonts get -22, -24 and so on down to -42. Distinct heights expose a mix-up between
        // fonts, and even ones halve without rounding, so the first is read back as -11.
        int h = -20;
        for (TFontDesc* f : elevenFonts(p))
            f->Height = h -= 2;
        p.Save(path("a.prf"), true);
    }
    EXPECT_TRUE(testutil::readFile(path("a.prf")).contains("SavedDPI = 192"));

    setPPI(96);
    TProfile q;
    q.Read(path("a.prf"));
    int h = -20;
    for (TFontDesc* f : elevenFonts(q)) {
        h -= 2;
        EXPECT_EQ(f->Height, h / 2);
    }
    // After scaling, SavedDPI names the current resolution. If it stayed at 192, the save and read
    // that follow would halve the heights a second time.
    EXPECT_EQ(q.SavedDPI, 96);

    q.Save(path("a.prf"), false);
    TProfile r;
    r.Read(path("a.prf"));
    EXPECT_EQ(r.SavedDPI, 96);
    EXPECT_EQ(r.MainFont.Height, q.MainFont.Height);
}

// base.ini's list font: scaled once from the resolution it was saved at, whether or not it
// holds the default height, and not at all when there is no file yet.
TEST_F(ProfileFiles, BaseIniListFontIsScaledOnce)
{
    // The default is -12 at 96 DPI and grows with the resolution, so at 144 it is -12 * 144 / 96 =
    // -18. A height of -14 saved at 96 becomes -21 at 144, and -30 saved at 192 becomes -15 at 96.
    const struct {
        int savePPI; // 0: no file
        int height;  // the height set before saving, at savePPI (0: the default)
        int readPPI;
        int expected;
    } cases[] = {
        {0, 0, 96, -12}, {0, 0, 144, -18}, {0, 0, 192, -24}, {144, 0, 96, -12},
        {96, 0, 144, -18}, {96, -14, 144, -21}, {192, -30, 96, -15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.savePPI << " " << c.height << " " << c.readPPI);
        // The backup has to go too, since a copy left by an earlier case could stand in for the
        // missing file.
        QFile::remove(path("base.ini"));
        QFile::remove(path("base.ini.bak"));
        if (c.savePPI) {
            // The resolution is set before the object is built, so that its default height and the
            // save belong to the same DPI.
            setPPI(c.savePPI);
            TBaseIni b;
            if (c.height)
                b.ListViewFont.Height = c.height;
            b.Save(path("base.ini"));
        }
        setPPI(c.readPPI);
        TBaseIni b;
        b.Read(path("base.ini"), false);
        EXPECT_EQ(b.ListViewFont.Height, c.expected);
        EXPECT_EQ(b.SavedDPI, c.readPPI);
    }
}

TEST_F(ProfileFiles, TwelveHotKeysReadBackAsEighteen)
{
    {
        TProfile p;
        // A new profile already holds more keys, so the surplus is cut from the end to imitate a
        // shorter stored list.
        while (p.HotKeys()->Count() > 12)
            p.HotKeys()->Delete(p.HotKeys()->Count() - 1);
        for (int i = 0; i < 12; ++i)
            p.HotKeys()->GetItem(i)->Value = 1000 + i;
        p.Save(path("k.prf"), false);
    }
    TProfile q;
    q.Read(path("k.prf"));
    // This must stop the test on failure, because the loops below index up to 17.
    ASSERT_EQ(q.HotKeys()->Count(), TProfile::kHotKeyCount);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(q.HotKeys()->GetItem(i)->Value, 1000 + i);
    // Defaults expected at indexes 12 to 17, where the file had nothing: index 17, for example, is
    // compared with tail[5], which is -68.
    const int tail[] = {1, 1, 119, 117, 88, -68};
    for (int i = 12; i < 18; ++i)
        EXPECT_EQ(q.HotKeys()->GetItem(i)->Value, tail[i - 12]) << i;
}

TEST_F(ProfileFiles, DefaultFileTypesAddOnlyTheMissingOnes)
{
    TProfile p;
    TFileTypesArray* ft = p.FileTypes();
    ASSERT_EQ(ft->Count(), 11);
    ASSERT_EQ(ft->GetItem(8)->Name, QStringLiteral("Teaser"));
    ft->Delete(8);
    ft->GetItem(3)->Id = QStringLiteral("STATIONID"); // letter case of a kept type is ignored
    // Ten types are left, one with its Id in capitals. Only the deleted one is added again, which
    // gives 11; a case-sensitive comparison would add a second station type.
    p.AddDefaultFileTypes(true);
    ASSERT_EQ(ft->Count(), 11);
    // The restored type goes to the end of the list, not back to its old index 8.
    EXPECT_EQ(ft->GetItem(10)->Name, QStringLiteral("Teaser"));
    EXPECT_EQ(ft->GetItem(10)->Id, QStringLiteral("teaser="));
    EXPECT_TRUE(p.FileTypeExists(QStringLiteral("TEASER=")));
    EXPECT_FALSE(p.FileTypeExists(QString())); // the fixed types from index 0 and 1 do not count

    p.AddDefaultFileTypes(false);
    // With false, types already present do not hold back the additions: the list just completed to
    // 11 grows by seven.
    EXPECT_EQ(ft->Count(), 18);
}

TEST_F(ProfileFiles, ColumnLayoutsApplyOnlyWhenPositionsArePermutation)
{
    QStandardItemModel model(1, 3);
    QTreeView tree;
    tree.setModel(&model);
    // The first layout uses position 1 twice and the third has position 3, outside 0 to 2. Either
    // fault must reject the whole layout, widths and visibility included.
    struct Case {
        std::array<int, 3> pos;
        bool applied;
    } cases[] = {{{0, 1, 1}, false}, {{2, 0, 1}, true}, {{0, 1, 3}, false}, {{1, 2, 0}, true}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            // Restores the natural order before each case. moveSection takes visual positions, and
            // going upward from 0 leaves the columns already placed where they are.
            tree.header()->moveSection(tree.header()->visualIndex(i), i);
            tree.setColumnHidden(i, false);
        }
        TMyColumns cols;
        for (int i = 0; i < 3; ++i) {
            TMyColumn* col = cols.Add();
            col->Pos = c.pos[size_t(i)];
            col->Width = 50 + 10 * i;
            col->Visible = i != 1;
        }
        com_settings::LoadTreeColumns(&tree, &cols);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << c.pos[0] << c.pos[1] << c.pos[2] << " column " << i);
            // A refused layout leaves column i at position i and visible, as the reset above left
            // it.
            EXPECT_EQ(tree.header()->visualIndex(i), c.applied ? c.pos[size_t(i)] : i);
            EXPECT_EQ(tree.isColumnHidden(i), c.applied && i == 1);
        }
        if (c.applied) {
            TMyColumns back;
            com_settings::SaveTreeColumns(&tree, &back);
            ASSERT_EQ(back.Count(), 3);
            EXPECT_EQ(back.GetItem(0)->Pos, c.pos[0]);
            EXPECT_EQ(back.GetItem(2)->Width, 70);
            // The hidden column keeps its width through the store, and shows with it again.
            EXPECT_EQ(back.GetItem(1)->Width, 60);
            EXPECT_TRUE(tree.isColumnHidden(1));
            back.GetItem(1)->Visible = true;
            com_settings::LoadTreeColumns(&tree, &back);
            EXPECT_EQ(tree.header()->sectionSize(1), 60);
        }
    }
    // A width of 0 (a hidden column stored by its header's answer) keeps the current width.
    tree.header()->resizeSection(0, 77);
    TMyColumns zero;
    // Starting from the tree's own layout keeps the positions a valid permutation; otherwise the
    // layout would be refused and the width kept for the wrong reason.
    com_settings::SaveTreeColumns(&tree, &zero);
    zero.GetItem(0)->Width = 0;
    com_settings::LoadTreeColumns(&tree, &zero);
    EXPECT_EQ(tree.header()->sectionSize(0), 77);
}

TEST_F(ProfileFiles, StylesApplyOnlyFromAReadableFile)
{
    TProfile p;
    // Comparing the text form catches a change in any stored property, not just in a few chosen
    // fields.
    const QByteArray before = hv_persist::ComponentToText(&p);
    p.ApplyStyle(QStringLiteral("NoSuchStyle"));
    EXPECT_EQ(hv_persist::ComponentToText(&p), before);

    // A style written at 144 DPI and read at 96: fonts scaled by 96/144.
    setPPI(144);
    {
        TCVStyle s(com_settings::UserDir());
        s.MainFont.Height = -18;
        s.CartWallFont.Height = -27;
        s.WindowColor = TColor(0x010203);
        s.Save(QStringLiteral("Night"));
    }
    setPPI(96);
    TCVStyle s(com_settings::UserDir());
    ASSERT_TRUE(s.Read(QStringLiteral("Night")));
    EXPECT_EQ(s.MainFont.Height, -12);
    EXPECT_EQ(s.CartWallFont.Height, -18);
    EXPECT_EQ(s.SavedDPI, 96);

    p.ApplyStyle(QStringLiteral("Night"));
    // Applying the style reads it at 96 DPI, so the profile receives the height already scaled
    // once: -18 * 96 / 144 = -12.
    EXPECT_EQ(p.MainFont.Height, -12);
    EXPECT_EQ(p.WindowColor.Value, 0x010203);
    EXPECT_EQ(p.WindowStyle, QStringLiteral("Windows"));

    // A garbled style file is not applied.
    TProfile q;
    const QByteArray qBefore = hv_persist::ComponentToText(&q);
    ASSERT_TRUE(testutil::writeFile(TCVStyle::GetFN(com_settings::UserDir(), QStringLiteral("Bad")),
                                    "object CVStyle: TCVStyle\r\n  MainFont.Height = \r\n"));
    // Unlike a damaged preset, which keeps what was read before the damage, a damaged style must
    // change nothing in the profile.
    q.ApplyStyle(QStringLiteral("Bad"));
    EXPECT_EQ(hv_persist::ComponentToText(&q), qBefore);
}

TEST(ShippedStyles, ReadAsStyles)
{
    // These are the real style files, not copies in a temporary folder. Only the font name is
    // compared, as heights depend on the resolution at reading.
    const QString shipped = testutil::dataDir() + QStringLiteral("/../../data/");
    for (const char* name : {"Light", "Dark", "Flat", "Black"}) {
        TCVStyle s(shipped);
        EXPECT_TRUE(s.Read(QLatin1String(name))) << name;
        EXPECT_EQ(s.MainFont.Name, QStringLiteral("Segoe UI")) << name;
    }
}

TEST(VirtualKeys, CodesMapBothWays)
{
    // The keypad flag is part of the mapping because Qt uses the same key value for both places:
    // Key_3 with the flag set is 0x63, not the digit row's code.
    struct Case {
        int vk;
        Qt::Key key;
        bool keypad;
    } cases[] = {
        {'A', Qt::Key_A, false},         {'7', Qt::Key_7, false},          {0x70, Qt::Key_F1, false},
        {0x77, Qt::Key_F8, false},       {0x0D, Qt::Key_Return, false},    {0x20, Qt::Key_Space, false},
        {0xBC, Qt::Key_Comma, false},    {0xBE, Qt::Key_Period, false},    {0x63, Qt::Key_3, true},
        {0x6B, Qt::Key_Plus, true},      {0x2E, Qt::Key_Delete, false},    {0x25, Qt::Key_Left, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a conversion that never writes the
        // flag fails the check.
        bool keypad = !c.keypad;
        EXPECT_EQ(hv_vkeys::VKToQtKey(c.vk, &keypad), c.key) << c.vk;
        EXPECT_EQ(keypad, c.keypad) << c.vk;
        EXPECT_EQ(hv_vkeys::QtKeyToVK(c.key, c.keypad), c.vk) << c.vk;
    }
    EXPECT_EQ(hv_vkeys::VKToQtKey(0), Qt::Key_unknown);
    // This negative value occurs among the default hot keys of a profile, so the conversion has to
    // accept it and answer that there is no such key.
    EXPECT_EQ(hv_vkeys::VKToQtKey(-68), Qt::Key_unknown);
    EXPECT_EQ(hv_vkeys::QtKeyToVK(Qt::Key_unknown), 0);
    // Shift+Tab comes as a key of its own: it is the Tab key.
    EXPECT_EQ(hv_vkeys::QtKeyToVK(Qt::Key_Backtab), 0x09);
}

} // namespace
