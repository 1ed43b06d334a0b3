/*
 * Checks which paths lie inside a folder, how the mix point is calculated and which extensions are
 * supported. RebuildSupportedExtList changes a list that later calls read, so the last test ends
 * by rebuilding it with true.
 */
#include "cv_utils.h"
#include "hv_utils.h"

#include <gtest/gtest.h>

TEST(IsInFolder, PrefixMustEndAtASeparator) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // Music2 begins with the folder's text but has no separator after it. Backslash paths ignore
    // case and slash paths do not, ".." is resolved before comparing, and a folder counts as
    // inside itself.
    const Case cases[] = {
        {"D:\\Music\\x.mp3", "D:\\Music", true},   {"D:\\Music2\\x.mp3", "D:\\Music", false},
        {"D:\\Music", "D:\\Music\\", true},        {"d:\\music\\A\\b.mp3", "D:\\Music", true},
        {"/music/a.mp3", "/Music", false},         {"/srv/a/../music/b.mp3", "/srv/music", true},
        {"/srv/ab/c.mp3", "/srv/a", false},        {"/srv/a/c.mp3", "/", true},
        {"\\\\server\\share\\x", "\\\\SERVER\\share", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hv_utils::IsInFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(Playable, MixPointAndExtensions) {
    // 7000 is 2000 + (200000 - 195000). With -1 the second argument is returned, and 250000, which
    // lies beyond 200000, adds nothing.
    EXPECT_EQ(cv_utils::CalcMixPoint(2000, 2500, 200000, 195000), 7000);
    EXPECT_EQ(cv_utils::CalcMixPoint(2000, 2500, 200000, -1), 2500);
    EXPECT_EQ(cv_utils::CalcMixPoint(2000, 1000, 200000, 250000), 2000);

    cv_utils::RebuildSupportedExtList(true);
    EXPECT_TRUE(cv_utils::IsSupportedExt(".MP3"));
    EXPECT_FALSE(cv_utils::IsSupportedExt(".txt"));
    EXPECT_TRUE(cv_utils::IsSupportedExt(".cmd"));
    EXPECT_TRUE(cv_utils::IsSupportedExt(".mkv"));
    EXPECT_TRUE(cv_utils::IsSupportedSearchRec("/a/b/Song.FLAC"));
    EXPECT_EQ(hv_utils::AudioExtensions().size(), 37);
    cv_utils::RebuildSupportedExtList(false);
    // Rebuilding with false drops .mkv but keeps .mp4 and .wmv.
    EXPECT_FALSE(cv_utils::IsSupportedExt(".mkv"));
    EXPECT_TRUE(cv_utils::IsSupportedExt(".mp4"));
    EXPECT_TRUE(cv_utils::IsSupportedExt(".wmv"));
    const QString filter = cv_utils::GetAudioFilesFilter();
    EXPECT_TRUE(filter.startsWith("wav/mp3/ogg/")) << filter.toStdString();
    EXPECT_TRUE(filter.contains("|*.wav;*.mp3;*.ogg;"));
    EXPECT_TRUE(filter.endsWith(";*.cmd"));
    cv_utils::RebuildSupportedExtList(true);
}
