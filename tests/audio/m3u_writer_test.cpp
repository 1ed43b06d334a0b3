// The playlist writer: the bytes of the list file, its encodings and paths, the ".state"
// companion, a list that reads back to the same items, files that cannot be written, and a
// save over a list on a full disk or in a folder turned read-only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "cv_utils_state.h"
#include "disk_faults.h"
#include "hv_inifile.h"
#include "hv_utils_persist.h"
#include "m3u_playlist.h"
#include "messagewindow.h"
#include "playlist_fixture.h"
#include "test_util.h"

using namespace m3u_playlist;

namespace {

class M3UWriter : public PlaylistTest {
protected:
    void SetUp() override {
        PlaylistTest::SetUp();
        reportWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) reports << *reinterpret_cast<const QString*>(lParam);
            return 0;
        });
        cv_utils::SetReportWindow(reportWindow->handle());
    }
    void TearDown() override {
        cv_utils::SetReportWindow({});
        PlaylistTest::TearDown();
    }
    // An item without a title of its own (the list would show its file name).
    TPlaylistItem* add(const QString& fn, qint32 durationMs = -1) {
        TPlaylistItem* it = pl->AddTrack(fn, TPlaylistAddParams());
        it->T.Duration = durationMs;
        it->TrackTitle.clear();
        return it;
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
    QStringList reports;
    std::unique_ptr<platform::MessageWindow> reportWindow;
};

// The lines of Part-typical lists: header, "#EXTINF" with whole seconds and the title rule,
// trimmed paths, CR LF after every line.
TEST_F(M3UWriter, LinesTitlesAndDurations) {
    EXPECT_EQ(PlaylistText(*pl, path("x.m3u8"), 0), "#EXTM3U\r\n") << "an empty list";
    TPlaylistItem* a = add("/music/a.mp3", 239900); // 3 min 59.9 s
    a->TrackTitle = "Artist - Song";
    add("  /music/unmeasured.mp3 ");
    TPlaylistItem* s = add("http://radio.example/live");
    s->BroadcastTitle = "  Live Show ";
    add("pause #30");
    TPlaylistItem* broken = add("/music/b.mp3", 1000);
    broken->TrackTitle = "two\r\nlines";
    EXPECT_EQ(PlaylistText(*pl, path("x.m3u8"), 0),
              "#EXTM3U\r\n"
              "#EXTINF:239,Artist - Song\r\n/music/a.mp3\r\n"
              "#EXTINF:0,\r\n/music/unmeasured.mp3\r\n"
              "#EXTINF:0,Live Show\r\nhttp://radio.example/live\r\n"
              "#EXTINF:30,pause #30\r\npause #30\r\n"
              "#EXTINF:1,two  lines\r\n/music/b.mp3\r\n");
}

// Relative paths only when every item lies in the list's folder or below; only the items
// after the current one with spFromPlaying.
TEST_F(M3UWriter, CommonPathAndFromPlaying) {
    add("/music/A/1.mp3");
    add("/music/A/Sub/2.mp3");
    EXPECT_EQ(GetCommonFolder(*pl), "/music/A/");
    EXPECT_EQ(PlaylistText(*pl, "/music/x.m3u8", spUseCommonPath), "#EXTM3U\r\n#EXTINF:0,\r\nA/1.mp3\r\n#EXTINF:0,\r\nA/Sub/2.mp3\r\n");
    EXPECT_TRUE(PlaylistText(*pl, "/lists/x.m3u8", spUseCommonPath).contains("\r\n/music/A/1.mp3\r\n"));
    EXPECT_TRUE(PlaylistText(*pl, "/Music/x.m3u8", spUseCommonPath).contains("\r\n/music/A/1.mp3\r\n"))
        << "folders differing in case are two folders here";
    pl->ClearPlaylist(cfAll);
    add("/a/x.mp3");
    add("/ab/y.mp3");
    EXPECT_EQ(GetCommonFolder(*pl), "/");
    EXPECT_TRUE(PlaylistText(*pl, "/a/list.m3u8", spUseCommonPath).contains("\r\n/a/x.mp3\r\n"));
    add("stop.command");
    EXPECT_EQ(GetCommonFolder(*pl), "") << "a special item shares no folder";

    pl->ClearPlaylist(cfAll);
    for (int i = 0; i < 10; ++i) add(QStringLiteral("/m/%1.mp3").arg(i));
    EXPECT_EQ(PlaylistText(*pl, path("x.m3u8"), spFromPlaying).count("#EXTINF"), 10) << "no current item: all";
    pl->SetCurrentTrack(pl->Items(4));
    const QString text = PlaylistText(*pl, path("x.m3u8"), spFromPlaying);
    EXPECT_EQ(text.count("#EXTINF"), 5);
    EXPECT_TRUE(text.contains("\r\n/m/5.mp3\r\n") && !text.contains("/m/4.mp3"));
    ASSERT_TRUE(SavePlaylist(*pl, path("rest.m3u8"), spFromPlaying | spSaveState));
    TPlaylistState st;
    hv_utils::LoadComponentFromFile(&st, path("rest.m3u8.state"));
    EXPECT_EQ(st.C()->Count(), 5);
}

// A list whose lines hold "." and ".." saved again with relative paths: rows in the list's
// folder or below are written relative to it, as before; a row above it by its whole path,
// which reads back to the same file.
TEST_F(M3UWriter, AListWithDotsSavedAgainKeepsItsRelativeRows) {
    ASSERT_TRUE(QDir().mkpath(path("lists/sub")) && QDir().mkpath(path("music")));
    const QString list = path("lists/l.m3u8");
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\n./b.wav\nsub/../c.wav\nsub/d.wav\n"));
    TPlaylistAddParams params;
    ASSERT_EQ(pl->InsertTracks(list, params), 3);
    EXPECT_EQ(PlaylistText(*pl, list, spUseCommonPath), "#EXTM3U\r\n#EXTINF:0,b\r\nb.wav\r\n#EXTINF:0,c\r\nc.wav\r\n#EXTINF:0,d\r\nsub/d.wav\r\n");
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\n../music/a.wav\nb.wav\n"));
    pl->ClearPlaylist(cfAll);
    ASSERT_EQ(pl->InsertTracks(list, params), 2);
    EXPECT_EQ(PlaylistText(*pl, list, spUseCommonPath), "#EXTM3U\r\n#EXTINF:0,a\r\n" + path("music/a.wav") + "\r\n#EXTINF:0,b\r\n" +
                                                              path("lists/b.wav") + "\r\n");
}

// UTF-8 with byte-order mark, except a ".m3u" name (any case) without spForceUTF8: the ANSI
// code page without one.
TEST_F(M3UWriter, Encodings) {
    add("/music/Café.mp3");
    struct Case {
        const char* name;
        qint32 flags;
        bool utf8;
    } cases[] = {{"l.m3u8", 0, true}, {"l.m3u", 0, false}, {"L.M3U", 0, false}, {"f.m3u", spForceUTF8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SavePlaylist(*pl, path(c.name), c.flags));
        const QByteArray bytes = testutil::readFile(path(c.name));
        const QByteArray text = "#EXTM3U\r\n#EXTINF:0,\r\n/music/Caf\xC3\xA9.mp3\r\n";
        if (c.utf8)
            EXPECT_EQ(bytes, "\xEF\xBB\xBF" + text);
        else
            EXPECT_EQ(bytes, hv_inifile::EncodeText(QString::fromUtf8(text), hv_inifile::TTextEncoding::Ansi));
        EXPECT_FALSE(QFile::exists(path(c.name) + ".state"));
    }
}

// A ".m3u" list goes down in the code page only when every path and title fits it (the bytes
// of today); a name outside it makes the whole list UTF-8 with a byte-order mark, which reads
// back to the same names and titles, never "?".
TEST_F(M3UWriter, NamesOutsideTheCodePageKeepTheirCharacters) {
    struct Case {
        const char* name; // UTF-8
        QByteArray written; // the name's bytes in the file
        bool bom;
    } cases[] = {{"Caf\xC3\xA9", "Caf\xE9", false},
                 {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},
                 {"\xF0\x9F\x8E\xB8", "\xF0\x9F\x8E\xB8", true}};
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(name.toStdString());
        pl->ClearPlaylist(cfAll);
        TPlaylistItem* it = add(path(name + ".mp3"), 61000);
        it->TrackTitle = name + " title";
        ASSERT_TRUE(SavePlaylist(*pl, path("x.m3u"), 0));
        const QByteArray bytes = testutil::readFile(path("x.m3u"));
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.bom);
        EXPECT_TRUE(bytes.contains("#EXTINF:61," + c.written + " title\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("/" + c.written + ".mp3\r\n")) << bytes.toStdString();
        EXPECT_FALSE(bytes.contains('?'));
        TPlaylistEntryArr read;
        ASSERT_EQ(LoadPlaylist(path("x.m3u"), read), 0);
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read[0].Filename, it->FN);
        EXPECT_EQ(read[0].Title, it->TrackTitle);
    }
}

// What the writer puts down reads back through the reader and the companion to the same
// items: paths, played and scheduled marks, time marks and level.
TEST_F(M3UWriter, ReadsBackWithItsCompanion) {
    TPlaylistItem* a = add(path("a.mp3"));
    a->Played = true;
    a->CueIn = 1200;
    a->Mix = 180000;
    a->Level = -2.5;
    TPlaylistItem* b = add(path("b.mp3"));
    b->Scheduled = true;
    b->FadeOut = 3000;
    b->CueOut = 200000;
    add("tts=Good morning");
    ASSERT_TRUE(SavePlaylist(*pl, path("back.m3u"), spSaveState | spForceUTF8));
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();

    TPlaylist loaded;
    TPlaylistAddParams p;
    p.LoadFlags = {lfLoadPlayed, lfLoadScheduled};
    ASSERT_EQ(loaded.InsertTracks(path("back.m3u"), p), 3);
    for (qint32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TPlaylistItem* x = pl->Items(i);
        const TPlaylistItem* y = loaded.Items(i);
        EXPECT_EQ(y->FN, x->FN);
        EXPECT_EQ(y->Played, x->Played);
        EXPECT_EQ(y->Scheduled, x->Scheduled);
        EXPECT_EQ(y->CueIn, x->CueIn);
        EXPECT_EQ(y->CueOut, x->CueOut);
        EXPECT_EQ(y->FadeIn, x->FadeIn);
        EXPECT_EQ(y->FadeOut, x->FadeOut);
        EXPECT_EQ(y->Mix, x->Mix);
        EXPECT_EQ(y->Level, x->Level);
    }
}

// A missing folder: the error line names the create error, no companion is written and the
// call returns; a list that exists stays as it was when its companion cannot be written.
TEST_F(M3UWriter, FilesThatCannotBeWritten) {
    add("/music/a.mp3");
    const QString missing = path("gone/list.m3u");
    EXPECT_FALSE(SavePlaylist(*pl, missing, spSaveState | spForceUTF8));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Error saving playlist [EFCreateError] ")) << reports[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(missing + ".state"));

    reports.clear();
    ASSERT_TRUE(QDir().mkpath(path("list.m3u8.state")));
    EXPECT_FALSE(SavePlaylist(*pl, path("list.m3u8"), spSaveState)) << "a folder where the companion goes";
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Error saving playlist [")) << reports[0].toStdString();
    EXPECT_TRUE(QFileInfo(path("list.m3u8")).isFile());
}

// A save over an existing list that fails (a full disk, the file size limit, a folder turned
// read-only) keeps the list and its companion byte for byte, leaves no temporary file and
// says so in the event log, for every kind of list the program keeps: the profile's tab
// lists, File > Save list, the auxiliary player's list and the hand-over list. A list of 200
// rows is smaller than the file layer's buffer: its bytes reach the disk only at the end.
TEST_F(M3UWriter, AFailedSaveKeepsTheListAndSaysSo) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    for (int i = 0; i < 200; ++i) add(QStringLiteral("/music/Artist %1/Title %1.mp3").arg(i), 180000);
    const struct {
        const char* Kind;
        const char* Name;
        qint32 Flags;
    } lists[] = {
        {"profile tab list", "Default_0.m3u", spSaveState | spForceUTF8},
        {"File > Save list", "Evening.m3u8", spSaveState | spUseCommonPath},
        {"auxiliary list", "Aux.m3u", spSaveState | spUseCommonPath},
        {"hand-over list", "playlist.m3u8", spFromPlaying},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.Kind);
        const QString file = disk.FilePath(QLatin1String(l.Name));
        // The list as it was: its first 100 rows, saved with its companion.
        TPlaylist old;
        for (int i = 0; i < 100; ++i) old.AddTrack(pl->Items(i)->FN, TPlaylistAddParams());
        ASSERT_TRUE(SavePlaylist(old, file, l.Flags));
        const QByteArray oldBytes = testutil::readFile(file);
        const QStringList companion = l.Flags & spSaveState ? QStringList{file + ".state"} : QStringList();
        reports.clear();
        testutil::ExpectSaveKeepsTheOldFile(
            disk, file, oldBytes, 4096,
            [&] {
                reports.clear();
                const bool ok = SavePlaylist(*pl, file, l.Flags);
                EXPECT_EQ(ok, reports.isEmpty());
                return reports.join('\n');
            },
            true, companion);
        TPlaylist back;
        EXPECT_EQ(back.InsertTracks(file, TPlaylistAddParams()), 200);
    }
}

} // namespace
