/*
 * Packs a list of file names into one "container=" playlist name and back, then expands such a
 * name into playlist rows. Names are percent-encoded and joined with a bar, so a bar inside a name
 * has to be encoded to keep the split unambiguous. The row tests use the playlist fixture and
 * count change notices to see that an insertion reports once, even when it fails halfway.
 */
#include "cv_container.h"
#include "playlist_fixture.h"

using namespace cv_container;

namespace {

TEST(Container, EncodeDecodeRoundTrip) {
    EXPECT_EQ(EncodeContainer({"C:\\Spots\\a b.mp3", "C:\\Spots\\c|d.mp3"}),
              "container=C%3A%5CSpots%5Ca+b.mp3|C%3A%5CSpots%5Cc%7Cd.mp3");
    EXPECT_EQ(EncodeContainer({}), "container=");
    EXPECT_TRUE(DecodeContainer("container=").isEmpty());
    const QStringList names = {"/m/a+b%c|d.mp3", QString::fromUtf16(u"/m/\u00e9t\u00e9 \U0001F600.flac"),
                               "@!$'()*-._", ""};
    EXPECT_EQ(DecodeContainer(EncodeContainer(names)), names);
    EXPECT_EQ(GetContainerFirstFile(EncodeContainer({"/one file.mp3"})), "/one file.mp3");
    EXPECT_EQ(GetContainerFirstFile(EncodeContainer(names)), names[0]);
    // A doubled percent sign stands for one, a plus for a blank, and %41 for A.
    EXPECT_EQ(URLDecode("a%%b+c%41"), "a%b cA");
    EXPECT_EQ(URLEncode(QString::fromUtf16(u"\u00e9")), "%C3%A9");
    // Characters beyond the first 65,536 typed as they are (not percent-encoded) keep their
    // both halves; the stored form of other names is unchanged.
    const QString note = QString::fromUtf16(u"/m/\U0001F3B5.mp3");
    EXPECT_EQ(DecodeContainer(QStringLiteral("container=") + note), QStringList{note});
    EXPECT_EQ(EncodeContainer({note}), "container=%2Fm%2F%F0%9F%8E%B5.mp3");
    EXPECT_EQ(DecodeContainer(EncodeContainer({note})), QStringList{note});
    for (const char* bad : {"container=a%4", "container=a%zz", "container=%"})
        EXPECT_THROW(DecodeContainer(bad), EConvertError) << bad;
}

class ContainerRows : public PlaylistTest {};

TEST_F(ContainerRows, AddAtPositionAppendAndMalformedName) {
    fill({"0", "1", "2", "3", "4", "5"});
    int changes = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    // Position 4 is where the first new row goes; the old rows 4 and 5 move behind the three new
    // ones.
    EXPECT_EQ(AddContainerTracks(EncodeContainer({"a", "b", "c"}), pl.get(), 4, true), 3);
    EXPECT_EQ(names(), QStringList({"0", "1", "2", "3", "a", "b", "c", "4", "5"}));
    EXPECT_TRUE(pl->Items(5)->Scheduled);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(AddContainerTracks("container=x|y", pl.get(), -1, false), 2);
    EXPECT_EQ(names().mid(9), QStringList({"x", "y"}));
    // Eleven rows need ten bars between them.
    EXPECT_EQ(PlaylistToContainer(pl.get()).count('|'), 10);

    pl->ClearPlaylist(cfAll);
    changes = 0;
    // Names are decoded one at a time, so the rows before the malformed one stay.
    EXPECT_THROW(AddContainerTracks("container=ok1|ok2|bad%G1|never", pl.get(), -1, false), EConvertError);
    EXPECT_EQ(names(), QStringList({"ok1", "ok2"}));
    EXPECT_EQ(changes, 1) << "the update bracket was closed";
}

} // namespace
