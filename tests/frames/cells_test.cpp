// Cell texts, hints and icons of the playlist frame over one mixed list, column captions
// from the language file and the custom-field list, and the empty cells after shutdown.
#include "frames_fixture.h"

#include "com_settings_datafolder.h"
#include "test_util.h"

#include <QDir>
#include <QTemporaryDir>

using namespace frametest;

namespace {

// The constructor runs for each test and adds the rows in a fixed order. The tests address rows by
// number, and the listener and queue texts depend on neighbours and order, so a new row belongs at
// the end; HintsAndIcons, which appends row 9 itself, must then be adjusted.
class Cells : public FrameTest {
protected:
    Cells() {
        // Row 7 is expected to show its address; the test of hidden addresses turns this on
        // itself.
        Profile.HideStreamURL = false;
        // 0: a long track with everything set.
        TPlaylistItem* a = Add(QStringLiteral("/music/Artist A - First.mp3"));
        a->T.Title = QStringLiteral("First");
        a->T.Artist = QStringLiteral("Artist A");
        a->T.Album = QStringLiteral("Album A");
        // Milliseconds: 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as "1:02:05".
        // Below an hour the hour part is dropped, as in "01:05" for row 1.
        a->T.Duration = 3725000;
        // Shown with one decimal, "-3.2dB"; a positive level such as the 2.0 of row 1 gets a plus
        // sign.
        a->T.Level = -3.24;
        a->T.Rating = 7;
        a->T.BPM = QStringLiteral("128");
        a->T.Intro = 15000;
        a->T.Outro = 8000;
        a->T.PlayCount = 3;
        a->T.LastPlayedHistory = QStringLiteral("2024-01-01 10:00:00\n2023-12-31 09:00:00");
        // Tags are separated by tabs. The cell text keeps the tab, while the hint replaces it with
        // two blanks.
        a->T.TagsList = QStringLiteral("rock\tpop");
        a->T.Lyrics = QStringLiteral("la la la");
        a->T.CVField[0] = QStringLiteral("first field");
        a->TrackTitle = QStringLiteral("Artist A - First");
        // The listener cell adds the change from the row before: row 2 has 120 after 100 and shows
        // "120 (+20)", row 5 has 80 after 100 and shows "80 (-20)". Row 0 has no predecessor and
        // shows the bare number.
        a->Listeners = 120;
        // 1: short, louder, 100 listeners.
        TPlaylistItem* b = Add(QStringLiteral("/music/Second.mp3"));
        b->T.Title = QStringLiteral("Second");
        b->T.Artist = QStringLiteral("Artist B");
        b->T.Duration = 65000;
        b->T.Level = 2.0;
        // A BPM of "-1" gives an empty cell, unlike the "128" of row 0.
        b->T.BPM = QStringLiteral("-1");
        b->Listeners = 100;
        // 2: unknown length, its own cue-in.
        TPlaylistItem* c = Add(QStringLiteral("/music/Third.mp3"));
        c->T.Title = QStringLiteral("Third");
        // A negative duration stands for an unknown length and is drawn as dashes, not as a time.
        c->T.Duration = -1;
        // A cue-in of the item's own is enough to put the dot in the custom mix column.
        c->CueIn = 1000;
        c->Listeners = 120;
        // 3: a comment.
        Add(QStringLiteral("Intro talk.comment"));
        // 4: no title or artist: both from the file name.
        TPlaylistItem* e = Add(QStringLiteral("/music/Artist - Song.mp3"));
        // Blanks alone count as no title, so the name "Artist - Song" is split at the dash to fill
        // both cells.
        e->T.Title = QStringLiteral("  ");
        e->T.Artist = QString();
        e->Listeners = 100;
        // 5: only an artist.
        TPlaylistItem* f = Add(QStringLiteral("/music/Only.mp3"));
        // One known tag is enough to stop the fallback to the file name: the title cell stays
        // empty and does not show "Only".
        f->T.Artist = QStringLiteral("Solo");
        f->Listeners = 80;
        // 6: queued twice.
        TPlaylistItem* g = Add(QStringLiteral("/music/Queued.mp3"));
        g->T.Title = QStringLiteral("Queued");
        // 7: a stream with a login.
        Add(QStringLiteral("http://u:p@host/x"));
        // 8: a container.
        Add(QStringLiteral("container=%2Fmusic%2Fa.mp3|%2Fmusic%2Fb.mp3"));
        TPlaybackQueue* q = Player->PlaybackQueue();
        // Queue positions count from one and follow this order: row 1 is at 1 and 4, row 6 at 2
        // and 5, row 0 at 3. The number cell of row 6 therefore reads "7 (2, 5)".
        for (TPlaylistItem* it : {b, g, a, b, g}) q->Add(&List(), it);
    }
};

TEST_F(Cells, TextsOfTheMixedList) {
    struct Case {
        int row, column;
        const char* text;
    };
    const Case cases[] = {
        {6, TPlaylistFr::colNumber, "7 (2, 5)"},
        {1, TPlaylistFr::colNumber, "2 (1, 4)"},
        {4, TPlaylistFr::colNumber, "5"},
        {2, TPlaylistFr::colListeners, "120 (+20)"},
        {5, TPlaylistFr::colListeners, "80 (-20)"},
        {0, TPlaylistFr::colListeners, "120"},
        {3, TPlaylistFr::colListeners, ""},
        {0, TPlaylistFr::colLevel, "-3.2dB"},
        {1, TPlaylistFr::colLevel, "+2.0dB"},
        {2, TPlaylistFr::colLevel, ""},
        {0, TPlaylistFr::colDuration, "1:02:05"},
        {1, TPlaylistFr::colDuration, "01:05"},
        {2, TPlaylistFr::colDuration, "\u2013\u2013:\u2013\u2013"},
        {8, TPlaylistFr::colDuration, "\u2013\u2013:\u2013\u2013"},
        {8, TPlaylistFr::colAlbum, ""},
        {8, TPlaylistFr::colTitle, "(Container) 2 items"},
        {3, TPlaylistFr::colTrackTitle, "Intro talk"},
        {3, TPlaylistFr::colTitle, "Intro talk"},
        {3, TPlaylistFr::colBroadcastTitle, "Intro talk"},
        {3, TPlaylistFr::colNumber, "4"},
        {3, TPlaylistFr::colArtist, ""},
        {3, TPlaylistFr::colDuration, ""},
        {4, TPlaylistFr::colArtist, "Artist"},
        {4, TPlaylistFr::colTitle, "Song"},
        {5, TPlaylistFr::colArtist, "Solo"},
        {5, TPlaylistFr::colTitle, ""},
        {7, TPlaylistFr::colTrackTitle, "http://host/x"},
        {7, TPlaylistFr::colArtist, ""},
        {2, TPlaylistFr::colCustomMix, "\u25CF"},
        {1, TPlaylistFr::colCustomMix, ""},
        {0, TPlaylistFr::colLyrics, "\u2714"},
        {1, TPlaylistFr::colLyrics, ""},
        {0, TPlaylistFr::colIntro, "00:15"},
        {0, TPlaylistFr::colOutro, "00:08"},
        {0, TPlaylistFr::colBPM, "128"},
        {1, TPlaylistFr::colBPM, ""},
        {0, TPlaylistFr::colRating, "*"},
        {0, TPlaylistFr::colPlaycount, "3"},
        {0, TPlaylistFr::colTags, "rock\tpop"},
        {0, TPlaylistFr::colCustom1, "first field"},
        {0, TPlaylistFr::colBroadcastTitle, "Artist A - First"},
        {0, TPlaylistFr::colAlbum, "Album A"},
        {0, TPlaylistFr::colStartTime, ""},
        {0, TPlaylistFr::colInsertStop, ""},
        {0, TPlaylistFr::colPlay, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        // Some expected texts hold dashes, a dot or a tick outside ASCII, so they are decoded as
        // UTF-8.
        EXPECT_EQ(Text(c.row, c.column), QString::fromUtf8(c.text));
    }
}

TEST_F(Cells, StreamsFileNamesAndBroadcastTitles) {
    // A hidden stream address shows the player setting's text.
    Profile.HideStreamURL = true;
    com_settings::PlayerIni()->StrStreamHideURL = QStringLiteral("On the net");
    EXPECT_EQ(Text(7, TPlaylistFr::colTrackTitle), QStringLiteral("On the net"));
    // A broadcast title follows the track title in brackets and replaces it in its own column.
    List().Items(1)->BroadcastTitle = QStringLiteral("Jingle");
    // With both titles set, the track title cell joins them and the broadcast column shows
    // "Jingle" alone; without a broadcast title that column falls back, as row 0 shows in the test
    // above.
    List().Items(1)->TrackTitle = QStringLiteral("Artist B - Second");
    EXPECT_EQ(Text(1, TPlaylistFr::colTrackTitle), QStringLiteral("Artist B - Second (Jingle)"));
    EXPECT_EQ(Text(1, TPlaylistFr::colBroadcastTitle), QStringLiteral("Jingle"));

    struct Case {
        int type;
        const char* text;
    };
    for (const Case& c : {Case{0, "/music/Second.mp3"}, Case{1, "Second.mp3  (/music/Second.mp3)"}, Case{2, "Second.mp3"},
                          Case{7, "/music/Second.mp3"}}) {
        SCOPED_TRACE(c.type);
        // Type 0 is the full path, 1 the name followed by the path, 2 the name alone. 7 stands for
        // a value outside these and gives the full path. The cell follows the profile at once,
        // with no refresh call between.
        Profile.FnPlaylistColType = c.type;
        EXPECT_EQ(Text(1, TPlaylistFr::colFileName), QString::fromUtf8(c.text));
    }
    // A special entry shows as it stands.
    Profile.FnPlaylistColType = 2;
    EXPECT_EQ(Text(7, TPlaylistFr::colFileName), QStringLiteral("http://u:p@host/x"));
}

TEST_F(Cells, StartTimesByTheProfilesClock) {
    // Fixes the 24-hour form, so the expected text does not depend on the machine's locale.
    Profile.ForceClock24h = true;
    // Times are fractions of a day: 13:04:05 is 47045 seconds, divided by 86400. A negative value
    // means no start time and leaves the cell empty.
    List().Items(1)->StartTime = (13 * 3600 + 4 * 60 + 5) / 86400.0;
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("13:04:05"));
    List().Items(1)->StartTime = -1;
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QString());
}

TEST_F(Cells, HintsAndIcons) {
    // A cut-off cell shows its text; one that fits has no hint.
    EXPECT_EQ(Frame->FLVGetHint(0, TPlaylistFr::colAlbum, 5), QStringLiteral("Album A"));
    // The last argument is the width available to the cell: 5 cuts the album off, 500 leaves room
    // for it.
    EXPECT_EQ(Frame->FLVGetHint(0, TPlaylistFr::colAlbum, 500), QString());
    // History and tags give a hint even at a width of 500, because the hint holds more or
    // differently laid out text than the cell.
    EXPECT_EQ(Frame->FLVGetHint(0, TPlaylistFr::colLastPlayed, 500), List().Items(0)->T.LastPlayedHistory);
    EXPECT_EQ(Frame->FLVGetHint(0, TPlaylistFr::colTags, 500), QStringLiteral("rock  pop"));
    // A column number outside the set yields an empty hint instead of failing.
    EXPECT_EQ(Frame->FLVGetHint(0, 99, 5), QString());

    // The main column (first visible: "#") carries the status icon.
    ASSERT_EQ(Frame->MainColumn(), TPlaylistFr::colNumber);
    // The flags lead to different icons: row 1 is only scheduled, row 2 only played, and row 6 has
    // both and needs the combined icon. Row 0 stays without flags as the plain case.
    List().Items(1)->Scheduled = true;
    List().Items(2)->Played = true;
    List().Items(6)->Played = List().Items(6)->Scheduled = true;
    List().AddTrack(QStringLiteral("12.hourmarker"), TPlaylistAddParams());
    struct Case {
        int row, column, icon;
    };
    const Case cases[] = {
        {0, TPlaylistFr::colNumber, TPlaylistFr::icoTrack},
        {1, TPlaylistFr::colNumber, TPlaylistFr::icoScheduled},
        {2, TPlaylistFr::colNumber, TPlaylistFr::icoTrackPlayed},
        {6, TPlaylistFr::colNumber, TPlaylistFr::icoScheduledPlayed},
        {3, TPlaylistFr::colNumber, TPlaylistFr::icoComment},
        {9, TPlaylistFr::colNumber, TPlaylistFr::icoClock},
        {0, TPlaylistFr::colInsertStop, TPlaylistFr::icoAddStop},
        {3, TPlaylistFr::colInsertStop, TPlaylistFr::icoAddStop},
        {3, TPlaylistFr::colDelete, TPlaylistFr::icoDelete},
        {0, TPlaylistFr::colPrelisten, TPlaylistFr::icoPrelisten},
        {3, TPlaylistFr::colPrelisten, -1},
        {0, TPlaylistFr::colPlay, TPlaylistFr::icoPlay},
        {3, TPlaylistFr::colPlay, -1},
        {0, TPlaylistFr::colAlbum, -1},
    };
    // -1 means no icon. The comment in row 3 can be deleted or given a stop but not played or
    // prelistened, so only its play and prelisten cells are bare.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(Frame->FLVGetImageIndex(c.row, c.column), c.icon);
    }
    // Without the played mark, played rows show the plain icons.
    com_settings::PlayerIni()->MarkPlayedFiles = false;
    EXPECT_EQ(Frame->FLVGetImageIndex(2, TPlaylistFr::colNumber), TPlaylistFr::icoTrack);
    // Only the played half of the combined icon goes; the row still counts as scheduled.
    EXPECT_EQ(Frame->FLVGetImageIndex(6, TPlaylistFr::colNumber), TPlaylistFr::icoScheduled);
    // A screen reader reads the rating as a number.
    EXPECT_EQ(Frame->Model()->data(Frame->Model()->index(0, TPlaylistFr::colRating), Qt::AccessibleTextRole).toString(),
              QStringLiteral("7"));
}

TEST_F(Cells, CaptionsFromTheLanguageFileAndTheCustomFields) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
    const QString data = dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QDir().mkpath(data);
    // Kept so that the end of the test can restore it, since the program folder is shared by the
    // whole process.
    const QString before = com_settings::ProgramDir();
    com_settings::SetProgramDir(program);
    com_settings::SetUserDir(data);
    // Selects the folder below Lang, so the captions will be looked for in Lang/Test/lang.ini.
    com_settings::SystemIni()->SetLangDir(QStringLiteral("Test"));
    // No language file, no custom-field list: the design captions and five placeholders.
    Frame->TranslateFrame();
    EXPECT_EQ(Frame->Model()->Caption(TPlaylistFr::colDuration), QStringLiteral("Duration"));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Frame->Model()->Caption(TPlaylistFr::colCustom1 + k), QStringLiteral("(user field %1)").arg(k + 1));

    // The number after "c" is the column index. c25 names a custom-field column on purpose: its
    // text must lose to the custom-field list or the placeholder. The quotes around c3 preserve
    // the trailing blank.
    ASSERT_TRUE(testutil::writeFile(program + QStringLiteral("Lang/Test/lang.ini"),
                                    "[PlaylistColumns]\r\nc2=Length\r\nc25=Language says\r\nc3='Performer '\r\n"));
    // The blank line takes no column: Mood, Energy and Region fill 22, 23 and 24, and column 25
    // falls back to "(user field 4)".
    ASSERT_TRUE(testutil::writeFile(data + QStringLiteral("customfields.lst"), "Mood\n\nEnergy\nRegion\n"));
    // The files written above reach the model only through this second call.
    Frame->TranslateFrame();
    EXPECT_EQ(Frame->Model()->Caption(TPlaylistFr::colDuration), QStringLiteral("Length"));
    EXPECT_EQ(Frame->Model()->Caption(TPlaylistFr::colArtist), QStringLiteral("Performer "));
    EXPECT_EQ(Frame->Model()->Caption(22), QStringLiteral("Mood"));
    EXPECT_EQ(Frame->Model()->Caption(24), QStringLiteral("Region"));
    EXPECT_EQ(Frame->Model()->Caption(25), QStringLiteral("(user field 4)"));
    EXPECT_EQ(Frame->Model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Length"));
    com_settings::SetProgramDir(before);
    com_settings::SetUserDir(QString());
}

using CellsDeathTest = Cells;

// The alias reuses the rows of Cells under a suite name ending in DeathTest, which GoogleTest runs
// ahead of the other suites.
TEST_F(CellsDeathTest, EveryCellIsEmptyAfterTheShutdown) {
    // In this style the child process starts the test program again and builds its own fixture,
    // instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The shutdown happens in the child only, so playback stays up for the tests that follow in
    // this process. The child reports through its exit code: 0 if no cell held text, 1 otherwise.
    // It has to end in std::exit, because a body that simply returns fails the check.
    EXPECT_EXIT(
        {
            TPlayback::Shutdown();
            int filled = 0;
            for (int r = 0; r < List().Count(); ++r)
                for (int c = 0; c < TPlaylistFr::kColumnCount; ++c) filled += !Text(r, c).isEmpty();
            std::exit(filled == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
