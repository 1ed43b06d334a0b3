// Playlist-generator presets and common files in a temporary data folder.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_plgen.h"
#include "hv_utils_persist.h"
#include "test_util.h"

namespace {

// These tests save playlist-generator presets and the common generator files to a temporary data
// folder and read them back through com_settings_plgen. The fixture makes that folder the user
// folder before each test, so file names built by the unit and paths built by the test meet in the
// same place. Files have to be in place before UnitInit or LoadGenPreset runs. The category test
// at the end needs no folder and works on objects in memory alone.
class PlGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        com_settings::SetUserDir(FDir.path());
    }
    void TearDown() override
    {
        // TearDown runs after each fixture test, but only the common-files test calls UnitInit, so
        // UnitFinal has to cope with a unit that was never started.
        com_settings_plgen::UnitFinal();
        com_settings::SetUserDir(QString());
    }
    QTemporaryDir FDir;
};

TEST_F(PlGenTest, LoadedPresetKeepsOnlyPlaylistSources)
{
    TGenSettings saved;
    saved.Group = QStringLiteral("Morning");
    saved.Len = 3600;
    TCategory* cat = saved.Categories()->Add();
    cat->Name = QStringLiteral("Hits");
    cat->SrcBase = QStringLiteral("base");
    cat->SrcFolder = QStringLiteral("/music/hits");
    cat->SrcTrack = QStringLiteral("/music/hits/one.mp3");
    // Blank lines and spaces surround and separate the two paths. Loading trims both ends of the
    // whole text but leaves the empty line between the paths, as the expected value below shows.
    cat->SrcPlaylists = QStringLiteral("\r\n\r\n  /lists/a.m3u\r\n\r\n/lists/b.m3u  \n\n");
    cat->SrcCategories()->Add()->CatID = QStringLiteral("X");
    cat->PriorityRules()->Add()->Cond = prGenre;
    // The preset name gives the file name and is independent of Group: here "Morning Mix" holds
    // the group "Morning".
    hv_utils::SaveComponentToTextFile(&saved, com_settings_plgen::GetGenPresetFileName(QStringLiteral("Morning Mix")));

    TGenSettings loaded;
    ASSERT_TRUE(com_settings_plgen::LoadGenPreset(QStringLiteral("Morning Mix"), &loaded));
    EXPECT_EQ(loaded.Group, QStringLiteral("Morning"));
    EXPECT_EQ(loaded.Len, 3600);
    ASSERT_EQ(loaded.Categories()->Count(), 1);
    const TCategory* got = loaded.Categories()->GetItem(0);
    // Each new TCategory makes its own CategoryID, so equal ids prove that the stored one replaced
    // the id made while loading.
    EXPECT_EQ(got->CategoryID, cat->CategoryID);
    EXPECT_EQ(got->Name, QStringLiteral("Hits"));
    // Base, folder and track sources were filled before saving but come back empty, while
    // playlists and category references survive.
    EXPECT_TRUE(got->SrcBase.isEmpty());
    EXPECT_TRUE(got->SrcFolder.isEmpty());
    EXPECT_TRUE(got->SrcTrack.isEmpty());
    EXPECT_EQ(got->SrcPlaylists, QStringLiteral("/lists/a.m3u\r\n\r\n/lists/b.m3u"));
    EXPECT_EQ(got->SrcCategories()->GetItem(0)->CatID, QStringLiteral("X"));
    EXPECT_EQ(got->PriorityRules()->GetItem(0)->Cond, prGenre);
    EXPECT_EQ(got->PriorityRating()->Count(), 10);
    EXPECT_TRUE(got->GetUsePriority());

    EXPECT_TRUE(com_settings_plgen::DeleteGenPreset(QStringLiteral("Morning Mix")));
    EXPECT_FALSE(QFile::exists(com_settings_plgen::GetGenPresetFileName(QStringLiteral("Morning Mix"))));
}

TEST_F(PlGenTest, MissingOrOutsidePresetLeavesTheObjectUnchanged)
{
    // A preset outside the presets folder must not be reached through its name.
    ASSERT_TRUE(testutil::writeFile(FDir.filePath(QStringLiteral("Presets/Outside.genprs")),
                                    "object G: TGenSettings\r\n  Group = 'outside'\r\nend\r\n"));
    // One name has no file, two climb out of the presets folder with either kind of slash, and the
    // last is empty. Loading and deleting must refuse all four, and the file outside must still
    // exist after the loop.
    const char* names[] = {"Missing", "../Outside", "..\\Outside", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TGenSettings target;
        target.Group = QStringLiteral("kept");
        EXPECT_FALSE(com_settings_plgen::LoadGenPreset(QString::fromUtf8(name), &target));
        EXPECT_EQ(target.Group, QStringLiteral("kept"));
        EXPECT_EQ(target.Categories()->Count(), 0);
        EXPECT_FALSE(com_settings_plgen::DeleteGenPreset(QString::fromUtf8(name)));
    }
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("Presets/Outside.genprs"))));

    // A damaged preset: false, what was read before the damage stays.
    ASSERT_TRUE(testutil::writeFile(com_settings_plgen::GetGenPresetFileName(QStringLiteral("Bad")),
                                    "object G: TGenSettings\r\n  Group = 'read'\r\n  Len = \r\n"));
    // Group stands before the line whose value is missing, so it is already set when the read
    // fails. Callers therefore cannot take false to mean an untouched object.
    TGenSettings target;
    EXPECT_FALSE(com_settings_plgen::LoadGenPreset(QStringLiteral("Bad"), &target));
    EXPECT_EQ(target.Group, QStringLiteral("read"));
}

TEST_F(PlGenTest, CommonFilesAreReadAtStartAndBackupsRestored)
{
    TComGenSettings common;
    common.LastPreset = QStringLiteral("Evening");
    TRelatedArtistItem* related = common.RelatedArtists()->Add();
    related->Artist = QStringLiteral("  Band ");
    related->Related = {QStringLiteral(" Other Band"), QStringLiteral("Solo  ")};
    // Only the ".bak" copy of Qvorn.ini is left.
    hv_utils::SaveComponentToTextFile(&common, FDir.filePath(QStringLiteral("Qvorn.ini.bak")));
    ASSERT_TRUE(testutil::writeFile(FDir.filePath(QStringLiteral("PlGenGlobalCats.ini")), "garbage"));

    // The common files are read here, so the backup and the garbage file must be written first.
    com_settings_plgen::UnitInit();
    TComGenSettings* loaded = com_settings_plgen::ComGenSettings();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->LastPreset, QStringLiteral("Evening"));
    // The test set only LastPreset and the related artists, so this value and the separator length
    // are defaults that survive the read.
    EXPECT_EQ(loaded->MultiGenFile, QStringLiteral("playlist_%nn"));
    EXPECT_EQ(loaded->ArtistSeparator.size(), 10);
    // The names are trimmed in the list itself: "  Band " becomes "Band", and the entries in
    // Related are trimmed likewise.
    loaded->PrepareRelatedArtists();
    EXPECT_EQ(loaded->RelatedArtists()->GetItem(0)->Artist, QStringLiteral("Band"));
    EXPECT_EQ(loaded->RelatedArtists()->GetItem(0)->Related, QStringList({QStringLiteral("Other Band"), QStringLiteral("Solo")}));
    ASSERT_NE(com_settings_plgen::GlobalCategories(), nullptr);
    // The garbage file gives an empty but usable object rather than a null pointer.
    EXPECT_EQ(com_settings_plgen::GlobalCategories()->Categories()->Count(), 0);
    ASSERT_NE(com_settings_plgen::CurrentGenPreset(), nullptr);
    EXPECT_EQ(com_settings_plgen::CurrentGenPreset()->Priority, QStringLiteral("012"));
}

TEST(PlGenCategory, IdsAreNewGuidsAndAssignCopiesOnlySimpleFields)
{
    TCategory a, b;
    static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(a.CategoryID).hasMatch()) << a.CategoryID.toStdString();
    EXPECT_TRUE(guid.match(b.CategoryID).hasMatch());
    EXPECT_NE(a.CategoryID, b.CategoryID);

    a.Name = QStringLiteral("Jingles");
    a.FLengthTo = 12.5;
    a.ColorBack = TColor(0x123456);
    a.TagRules()->Add();
    // Assign also copies the identifier, so the two categories now share one CategoryID. The
    // nested rules stay behind: a has one tag rule, b still none.
    b.Assign(a);
    EXPECT_EQ(b.CategoryID, a.CategoryID);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.FLengthTo, 12.5);
    EXPECT_EQ(b.ColorBack.Value, 0x123456);
    EXPECT_EQ(b.TagRules()->Count(), 0);

    TIntListItem x, y;
    x.CatID = QStringLiteral("C");
    x.Weight = 3;
    x.Cnt = 9;
    y.Assign(x);
    EXPECT_EQ(y.CatID, QStringLiteral("C"));
    EXPECT_EQ(y.Weight, 3);
    // Cnt was 9 in the source, but Assign leaves the target's own 0 in place.
    EXPECT_EQ(y.Cnt, 0);
}

} // namespace
