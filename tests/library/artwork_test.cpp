/*
 * Writes small picture files into fresh folders and checks which one the artwork lookup loads,
 * plus when the no-cover picture takes its place. Each picture in the ranking test holds its own
 * file name as content, so the loaded bytes tell which file won. The settings behind
 * ArtworkParams() outlive a single call, so they are assigned before the loads that depend on
 * them, and the second test puts them back to their defaults when it ends.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TagEdit_Artwork.h"
#include "library_fixtures.h"
#include "test_util.h"

namespace {

struct Folder {
    QStringList files;
    bool readFromFolder;
    QString track; // name of the track in the folder
    QString expected; // file whose bytes are loaded; "nocover" or "" (nothing)
};

} // namespace

TEST(Artwork, RanksOfTheFolderLookup)
{
    const QString nocover = libfix::newDir() + "/nocover.png";
    testutil::writeFile(nocover, "NOCOVER");
    const std::vector<Folder> cases = {
        {{"Track.jpg", "folder.jpg", "cover.png"}, true, "Track.mp3", "Track.jpg"},
        {{"folder.jpg", "front.gif"}, true, "t.mp3", "folder.jpg"},
        {{"Cover.jpg"}, true, "t.mp3", "nocover"},
        {{"albumartsmall.jpg", "folder.jpg"}, true, "t.mp3", "albumartsmall.jpg"},
        {{"AlbumArtSmall.JPG", "aaa_front.png", "Folder.jpg"}, true, "t.mp3", "AlbumArtSmall.JPG"},
        {{"folder.jpg"}, false, "t.mp3", "nocover"},
        {{"MyAlbum.png", "folder.jpg", "a cover.jpg"}, true, "t.mp3", "MyAlbum.png"},
        {{"MyAlbum.txt", "b_cover.gif", "a_front.jpg"}, true, "t.mp3", "a_front.jpg"},
        {{"front.bmp"}, true, "t.mp3", "nocover"},
    };
    for (const Folder& c : cases) {
        SCOPED_TRACE(c.files.join(",").toStdString());
        // The folder name is part of the lookup: MyAlbum.png beats folder.jpg because the folder
        // is called MyAlbum, while MyAlbum.txt is passed over.
        const QString dir = libfix::newDir() + "/MyAlbum";
        QDir().mkpath(dir);
        for (const QString& f : c.files)
            testutil::writeFile(dir + "/" + f, f.toUtf8());
        TagEdit::ArtworkParams() = {nocover, c.readFromFolder};
        QStringList log;
        TagEdit::SetTagLogHook([&](const QString& l) { log << l; });
        QByteArray stream;
        TagEdit::LoadArtworkFromFolder(dir + "/" + c.track, stream);
        EXPECT_EQ(stream, c.expected == "nocover" ? QByteArray("NOCOVER") : c.expected.toUtf8());
        // Three lines are expected in each case, also when the lookup is off. Loading Track.jpg
        // ends with "Artwork sz: 9", the no-cover picture with "Artwork sz: 7".
        ASSERT_EQ(log.size(), 3);
        EXPECT_EQ(log[0], "Loading artwork from folder");
        EXPECT_TRUE(log[1].startsWith("Artwork fn: "));
        EXPECT_EQ(log[2], QStringLiteral("Artwork sz: %1").arg(stream.size()));
    }
    // The hook refers to a log that lives for one loop round, so it must not stay installed after
    // the loop.
    TagEdit::SetTagLogHook(nullptr);
}

TEST(Artwork, StreamsMissingFoldersAndNoCover)
{
    const QString dir = libfix::newDir();
    testutil::writeFile(dir + "/folder.jpg", "FOLDER");
    TagEdit::ArtworkParams() = {dir + "/missing.png", true};
    // A stream address: no lookup at all.
    QByteArray stream = "kept";
    TagEdit::LoadArtworkFromFolder("http://example.org/" + dir + "/t.mp3", stream);
    EXPECT_EQ(stream, "kept");
    // A missing folder and a missing no-cover picture: nothing.
    TagEdit::LoadArtworkFromFolder(dir + "/gone/t.mp3", stream);
    EXPECT_EQ(stream, "kept");
    EXPECT_EQ(TagEdit::LoadNoCoverImage(), nullptr);
    // An unreadable picture (a folder named like one) leaves the stream unchanged.
    QDir().mkpath(dir + "/x/t.jpg");
    TagEdit::LoadArtworkFromFolder(dir + "/x/t.mp3", stream);
    EXPECT_EQ(stream, "kept");
    TagEdit::ArtworkParams().NoCoverFN.clear();
    EXPECT_EQ(TagEdit::LoadNoCoverImage(), nullptr);
    TagEdit::ArtworkParams().NoCoverFN = dir + "/folder.jpg";
    auto pic = TagEdit::LoadNoCoverImage();
    ASSERT_TRUE(pic);
    EXPECT_EQ(*pic, "FOLDER");
    TagEdit::ArtworkParams() = {};
}
