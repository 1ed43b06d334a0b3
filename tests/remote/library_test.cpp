// Library, tag and artwork actions through the dispatcher and the action table, over a
// temporary SQLite library and ffmpeg-made MP3 files read back by ffprobe.
#include "remote_fixture.h"

#include <QDir>
#include <QThread>
#include <QUrl>

#include "TagEdit.h"
#include "Tagger.h"
#include "cv_export.h"
#include "cv_normalize_queue.h"
#include "cv_remote_actions.h"
#include "cv_remote_library.h"
#include "db_sqlite.h"
#include "hv_utils_text.h"
#include "messagewindow.h"

using namespace remotetest;

namespace {

// Runs library, tag, artwork and normalize requests against real files: ffmpeg and sox make them,
// and a SQLite database in the test's folder holds the library rows. RawBody gives the answer as
// bytes, so byte-order marks, line ends and JPEG data compare exactly. RemoteLibraryTest opens the
// database before it installs the actions and starts, and takes its parts down in reverse order;
// RemoteTrackListTest adds a track list that offers one chosen file. Answers are then checked
// against what the database, the file or the player holds.
QByteArray RawBody(const QString& AQuery) { return AskRaw(AQuery).Body; }

} // namespace

TEST_F(RemoteTest, ActionTableAnswersRegisteredNamesOnly) {
    Start(); // the password copy
    cv_remote::ClearActions();
    // The handler echoes x and adds ":lo" for a request marked as loopback, so "probe:1:lo" shows
    // that both the parameters and the request data reach it.
    cv_remote::RegisterAction(QStringLiteral("probe"), [](const cv_remote::TParams& P) {
        return cv_remote::TAnswer::Text(QStringLiteral("probe:") + cv_remote::Param(P, QStringLiteral("x")) +
                                        (cv_remote::CurrentRequest().Loopback ? QStringLiteral(":lo") : QString()));
    });
    // Called after probe is registered: installing the actions must leave an entry that is already
    // in the table.
    cv_remote::InstallActions();
    EXPECT_EQ(RawBody("action=probe&x=1"), QByteArray("probe:1:lo"));
    // Names are matched with their case, so "Probe" is as unknown as a name that was never
    // registered.
    EXPECT_EQ(RawBody("action=Probe"), QByteArray("E005: Unknown action"));
    EXPECT_EQ(RawBody("action=nothere"), QByteArray("E005: Unknown action"));
    // The table belongs to cv_remote and not to the fixture, so it is emptied here; otherwise the
    // probe handler would stay for whatever test runs next in the process.
    cv_remote::ClearActions();
}

class RemoteLibraryTest : public RemoteTest {
protected:
    // The tag loader and the settings hooks are in place before the database is opened, and the
    // actions are installed before Start. The database file lies in the test's own folder, so
    // tests do not see each other's tracks.
    void SetUp() override {
        RemoteTest::SetUp();
        TdmSQLite::ResetConnectionDefinitions();
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        TDatabaseParams p;
        p.DBPath = dir.filePath("tracks.db");
        p.UsrDir = dir.path();
        TagEdit::InitDatabase(aiSQLite, p);
        // The tests use dmSQLite directly. A fatal failure in SetUp makes the framework skip the
        // test body, though TearDown still runs.
        ASSERT_NE(dmSQLite, nullptr);
        ASSERT_TRUE(dmSQLite->PingResult());
        cv_remote::InstallActions();
        Start();
    }
    // Undoes SetUp from the last step to the first; the base part goes last because the parts
    // above were built on it.
    void TearDown() override {
        cv_remote::ClearActions();
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
        TdmSQLite::ResetConnectionDefinitions();
        RemoteTest::TearDown();
    }
    // A small JPEG made by ffmpeg.
    QByteArray Jpeg() {
        const QString f = dir.filePath("cover.jpg");
        // Made once per test and then read again, so each call returns the same bytes and a
        // picture found in an MP3 can be compared with Jpeg().
        if (!QFileInfo::exists(f)) {
            EXPECT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v",
                                                     "1", f}));
        }
        return testutil::readFile(f);
    }
    // A one-second MP3 with tags, and the JPEG embedded when AWithPicture.
    QString Mp3(const QString& AName, bool AWithPicture) {
        const QString f = dir.filePath(AName);
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1"};
        if (AWithPicture) {
            // Called only for its side effect: cover.jpg must exist before ffmpeg takes it as the
            // second input.
            Jpeg();
            // Both inputs are mapped, sound and picture, and the picture stream is copied and not
            // encoded again. That keeps its bytes equal to Jpeg(), which the artwork tests rely
            // on.
            args << "-i" << dir.filePath("cover.jpg") << "-map" << "0" << "-map" << "1" << "-c:v" << "copy"
                 << "-metadata:s:v" << "comment=Cover (front)";
        }
        // Album and genre are set here so that the write test can see them disappear.
        args << "-c:a" << "libmp3lame" << "-id3v2_version" << "3" << "-metadata" << "title=Old title" << "-metadata"
             << "artist=Old artist" << "-metadata" << "album=Old album" << "-metadata" << "genre=Rock" << f;
        EXPECT_TRUE(testutil::runTool("ffmpeg", args));
        return f;
    }
    // The tags ffprobe reads (lower-case names), as "name=value" lines.
    QString Probe(const QString& AFile) {
        QString out;
        EXPECT_TRUE(testutil::runTool("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", AFile}, &out));
        // The values are lowered along with the names, so "New & title" has to be looked for as
        // "new & title".
        return out.toLower();
    }
};

TEST_F(RemoteLibraryTest, LibraryAnswerGoldenBytes) {
    // No such library: an empty XML body.
    const cv_remote::TAnswer none = AskRaw("action=library&filename=nope");
    EXPECT_TRUE(none.Body.isEmpty());
    EXPECT_TRUE(none.ContentType.startsWith("text/xml"));

    qint32 lib = -1;
    ASSERT_TRUE(dmSQLite->LibraryCreate(QStringLiteral("Main"), lib));
    // Shared by the empty and the one-track answer, so the two expected documents can differ only
    // in the track line.
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n<Version version=\"1\"/>\r\n";
    EXPECT_EQ(RawBody("action=library&filename=Main"), head + "</TracksList>\r\n");

    const QString fn = dir.filePath("a&b.mp3");
    // With true the track row is created when missing; the test for library edits uses false to
    // look without creating.
    const qint64 id = dmSQLite->GetTrackId(fn, true);
    ASSERT_GT(id, 0);
    // The text fields carry quotes, angle brackets and an ampersand, so each kind of escaping is
    // seen once: 120"< must come out as 120&quot;&lt;.
    TPlaylistEntry t;
    t.BPM = QStringLiteral("120\"<");
    t.DateAdded = QStringLiteral("2024-05-07 <x>");
    t.Language = QStringLiteral("en&de");
    t.Identifier = QStringLiteral("ID");
    t.Rating = 4;
    t.PlayCount = 7;
    t.CueIn = 100;
    t.CueOut = 2000;
    ASSERT_TRUE(dmSQLite->SetTrackParams(id, t));
    ASSERT_TRUE(dmSQLite->LibraryAddTrack(lib, id, fn));
    // Compared as a whole, so the order of the attributes and the form of unset values count too:
    // empty text for strings, 0 for duration and gender.
    const QByteArray line = "<Track title=\"\" artist=\"\" album=\"\" year=\"\" comment=\"\" genre=\"\" filename=\"" +
                            hv_utils::XMLEscape(fn).toUtf8() +
                            "\" duration=\"0\" DateAdded=\"2024-05-07 &lt;x&gt;\" BPM=\"120&quot;&lt;\" Rating=\"4\" "
                            "Language=\"en&amp;de\" Gender=\"0\" PlayCount=\"7\" DateLastPlayed=\"\" Identifier=\"ID\" "
                            "StartDate=\"\" EndDate=\"\" TagsList=\"\" CueIn=\"100\" CueOut=\"2000\" CVField1=\"\" "
                            "CVField2=\"\" CVField3=\"\" CVField4=\"\" CVField5=\"\" />\r\n";
    // Guards the case itself: without the ampersand in the name, the file name would not test any
    // escaping.
    EXPECT_TRUE(fn.contains('&'));
    EXPECT_EQ(RawBody("action=library&filename=Main"), head + line + "</TracksList>\r\n");

    // The line writer escapes and encodes as XMLEscape and toUtf8 do: other scripts, pairs,
    // lone surrogates and control characters (dropped), and a value longer than its buffer.
    const QString values[] = {QString::fromUtf8("D\u00e9j\u00e0 \u4e2d\U0001F3B5 '\t\r\n'"),
                              QString(QChar(0xD800)) + "x" + QChar(0xDC00) + QChar(0xFFFE) + QChar(0x01) + QChar(0x7F),
                              QString(700000, QChar(0x4e2d)) + "&"};
    // The long value is 700000 characters of 3 UTF-8 bytes each, 2100000 bytes, and the "&" behind
    // them shows that escaping still works at the far end.
    for (const QString& v : values) {
        TPlaylistEntry e;
        e.Title = v;
        // Title is the first attribute and CVField[4] the last one, written as CVField5, so the
        // same value is checked at the start and at the end of the line.
        e.CVField[4] = v;
        QByteArray out;
        cv_remote::WriteTrackLine(out, e);
        const QByteArray x = hv_utils::XMLEscape(v).toUtf8();
        EXPECT_TRUE(out.startsWith("<Track title=\"" + x + "\" artist=\"\""));
        EXPECT_TRUE(out.endsWith("CVField5=\"" + x + "\" />\r\n"));
    }
}

TEST_F(RemoteLibraryTest, LibraryEditEndsOnlyTheMembership) {
    qint32 lib = -1;
    ASSERT_TRUE(dmSQLite->LibraryCreate(QStringLiteral("Main"), lib));
    const QString fn = dir.filePath("x.mp3");
    const qint64 id = dmSQLite->GetTrackId(fn, true);
    ASSERT_TRUE(dmSQLite->LibraryAddTrack(lib, id, fn));
    // The order matters: three refusals come first and must leave the membership in place for the
    // last row to remove. "Delete" with a capital is not a known type, and a missing library and a
    // missing track share one answer.
    struct Case {
        QString query;
        QByteArray answer;
    } cases[] = {
        {"library=Main&type=Delete&fn=" + Enc(fn), "Invalid action"},
        {"library=Other&type=delete&fn=" + Enc(fn), "Library or track does not exist"},
        {"library=Main&type=delete&fn=" + Enc(dir.filePath("y.mp3")), "Library or track does not exist"},
        {"library=Main&type=delete&fn=" + Enc(fn), "OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(RawBody("action=library_edit&" + c.query), c.answer) << c.query.toStdString();
    QList<TLibraryTrack> rest;
    ASSERT_TRUE(dmSQLite->LibrarySelect(lib, rest));
    EXPECT_TRUE(rest.isEmpty());
    // Looked up with false, so the old id can only come from a row that is still there and not
    // from a new one.
    EXPECT_EQ(dmSQLite->GetTrackId(fn, false), id); // the track row stays
    EXPECT_EQ(RawBody("action=cleartagcache"), QByteArray("OK"));
}

TEST_F(RemoteLibraryTest, ReadTagWithAndWithoutArtwork) {
    const QString f = Mp3("pic.mp3", true);
    const QByteArray jpeg = Jpeg();
    // FF D8 opens each JPEG file; this makes sure the comparison below is made with a real picture
    // and not with an empty file.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QByteArray with = RawBody("action=readtag&artwork=1&fn=" + Enc(f));
    EXPECT_TRUE(with.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TagInfo>\r\n<File FN=\"")) << with.constData();
    // The whole picture is compared in Base64, not just the presence of the attribute.
    EXPECT_TRUE(with.contains("Artwork_Base64=\"" + jpeg.toBase64() + "\"")) << with.left(400).constData();
    EXPECT_TRUE(with.contains("Title=\"Old title\"")) << with.constData();
    EXPECT_TRUE(with.contains("Level=\"0.0\""));
    EXPECT_TRUE(with.endsWith("HookOut=\"-1\" />\r\n</TagInfo>\r\n"));
    // Duration: the measured length of the one-second file.
    const int d = QString::fromUtf8(with).section("Duration=\"", 1).section('"', 0, 0).toInt();
    // MP3 holds whole frames of 1152 samples, about 26 ms at 44100 Hz, so the length may differ a
    // little from one second; 60 leaves room for two frames.
    EXPECT_NEAR(d, 1000, 60);
    // The attribute stays in the answer and only its value is empty, both without the parameter
    // and with artwork=0.
    EXPECT_TRUE(RawBody("action=readtag&fn=" + Enc(f)).contains("Artwork_Base64=\"\""));
    EXPECT_TRUE(RawBody("action=readtag&artwork=0&fn=" + Enc(f)).contains("Artwork_Base64=\"\""));
    // Outside the allowed roots: empty.
    EXPECT_TRUE(RawBody("action=readtag&artwork=1&fn=%2Fetc%2Fhostname").isEmpty());
}

TEST_F(RemoteLibraryTest, WriteTagClearsWhatIsNotSent) {
    const QString f = Mp3("w.mp3", false);
    TPlaylistEntry before;
    TagEdit::ReadTrackInfo(f, before, TagEdit::rfAddInfo);
    // Values are stored first in fields that the request further down does not send, so there is
    // something for it to clear.
    before.Intro = 500;
    before.CueIn = 200;
    before.HookIn = 300;
    before.TagsList = QStringLiteral("a\tb");
    ASSERT_NE(TagEdit::WriteTrackInfo(f, before, TagEdit::wfAll), 0);
    // Proves that the value really is in the file; without this, "-1" after the request could mean
    // that it was never written.
    ASSERT_TRUE(RawBody("action=readtag&fn=" + Enc(f)).contains("Intro=\"500\""));

    // Three things in one document: an escaped ampersand in the title, a level with a decimal
    // comma that must be read as -3.5, and a second File element whose values must not be used.
    const QString xml = "<TagInfo><File Title=\"New &amp; title\" Artist=\"New artist\" Level=\"-3,5\"/>"
                        "<File Title=\"Second\" Artist=\"Second\"/></TagInfo>";
    EXPECT_EQ(RawBody("action=writetag&fn=" + Enc(f) + "&data=" + Enc(xml)), QByteArray("OK"));
    const QByteArray after = RawBody("action=readtag&fn=" + Enc(f));
    // Cleared positions read back as -1 and cleared texts as empty, while the level comes back
    // with a decimal point.
    for (const char* expected : {"Title=\"New &amp; title\"", "Artist=\"New artist\"", "Album=\"\"", "Genre=\"\"",
                                 "Intro=\"-1\"", "Start=\"-1\"", "HookIn=\"-1\"", "TagsList=\"\"", "Level=\"-3.5\""})
        EXPECT_TRUE(after.contains(expected)) << expected << "\n" << after.constData();
    // ffprobe gives a second reading that does not depend on the program's own tag code. A cleared
    // tag must be gone, not merely empty.
    const QString probed = Probe(f);
    EXPECT_TRUE(probed.contains("title=new & title")) << probed.toStdString();
    EXPECT_FALSE(probed.contains("album=")) << probed.toStdString();
    EXPECT_FALSE(probed.contains("genre=")) << probed.toStdString();

    // Malformed XML and a missing File element write nothing.
    const QByteArray bytes = testutil::readFile(f);
    EXPECT_TRUE(RawBody("action=writetag&fn=" + Enc(f) + "&data=" + Enc(QString("<File Title=\"x\"><oops>")))
                    .startsWith("Error: "));
    // This document is well formed, unlike the one before, and fails only because it has no File
    // element.
    EXPECT_TRUE(RawBody("action=writetag&fn=" + Enc(f) + "&data=" + Enc(QString("<Other Title=\"x\"/>"))).startsWith("Error: "));
    EXPECT_EQ(testutil::readFile(f), bytes);

    // A path outside the roots: an empty answer and the file's bytes unchanged.
    QTemporaryDir outside;
    const QString o = outside.filePath("o.mp3");
    ASSERT_TRUE(QFile::copy(f, o));
    const QByteArray obytes = testutil::readFile(o);
    EXPECT_TRUE(RawBody("action=writetag&fn=" + Enc(o) + "&data=" + Enc(QString("<File Title=\"x\"/>"))).isEmpty());
    EXPECT_EQ(testutil::readFile(o), obytes);

    // A file that cannot be written (read-only; for root, immutable, which even root may not
    // change): "Error: ..." and the bytes unchanged.
    const QString locked = dir.filePath("locked.mp3");
    ASSERT_TRUE(QFile::copy(f, locked));
    // Permission bits do not hold root back, so the way of locking the file depends on who runs
    // the test.
    const bool root = geteuid() == 0;
    if (root)
        ASSERT_TRUE(testutil::runTool("chattr", {"+i", locked}));
    else
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    struct Unlock {
        QString fn;
        bool root;
        // A destructor, so the flag is taken off on each way out of the test, a failing ASSERT
        // included. While it is set, not even root could delete the file, and the temporary folder
        // could not be removed. A read-only file needs no such step.
        ~Unlock() {
            if (root) testutil::runTool("chattr", {"-i", fn});
        }
    } unlock{locked, root};
    // Locking stops writing but not reading, so the bytes can still be compared before and after.
    const QByteArray lbytes = testutil::readFile(locked);
    const QByteArray answer = RawBody("action=writetag&fn=" + Enc(locked) + "&data=" + Enc(QString("<File Title=\"x\"/>")));
    EXPECT_TRUE(answer.startsWith("Error: ")) << answer.constData();
    EXPECT_EQ(testutil::readFile(locked), lbytes);
}

TEST_F(RemoteLibraryTest, TrackArtworkAndSetArtwork) {
    const QString f = Mp3("cur.mp3", true);
    const QString g = Mp3("next.mp3", false);
    EXPECT_TRUE(AskRaw("action=trackartwork").Body.isEmpty()); // nothing playing
    Add(f, QStringLiteral("cur"));
    Add(g, QStringLiteral("next"));
    pl.SetCurrentTrack(pl.Items(0));
    player->Play(-1, false);
    // Gives the player time to take up the first row, since the artwork answers depend on which
    // track is playing.
    Run(100);
    const cv_remote::TAnswer cur = AskRaw("action=trackartwork");
    EXPECT_EQ(cur.Body, Jpeg());
    EXPECT_EQ(cur.ContentType, QByteArray("image/jpeg"));
    EXPECT_TRUE(AskRaw("action=nexttrackartwork").Body.isEmpty()); // the next file has no picture

    // setartwork: the export's current picture, written to the export file.
    const QByteArray jpeg = Jpeg();
    // The export is switched on and given its file before the request, as setting the picture is
    // what starts the writing.
    ini().ArtworkExport = true;
    ini().ArtworkExportFileName = dir.filePath("export.jpg");
    EXPECT_EQ(RawBody("action=setartwork&data=" + Enc(jpeg.toBase64())), QByteArray("OK"));
    EXPECT_EQ(cv_export::ExportData().ExportPicture(), jpeg);
    // The file is written on another thread: the picture in memory can be checked at once, but the
    // file only after this wait.
    ASSERT_TRUE(cv_export::WaitForExportThreads(10000));
    EXPECT_TRUE(testutil::readFile(dir.filePath("export.jpg")).startsWith("\xFF\xD8"));
    // Switched off so that the next request, whose data is not Base64, starts no further export;
    // it is still answered with OK.
    ini().ArtworkExport = false;
    EXPECT_EQ(RawBody("action=setartwork&data=%21%21not+base64%21%21"), QByteArray("OK"));
    // The export data outlives the test, so the picture is dropped here and not left to the next
    // one.
    cv_export::ExportData().SetCurrentArtwork(nullptr);
}

// A track list whose every source has one file selected; asked on a worker thread, it answers
// at once by posting the selection message the player waits for.
struct SelectedTrackList : TTrackListBase {
    // Empty means that nothing is selected, and TrackSelected then answers false.
    QString file;
    QString GetNextTrack(const QString&, bool, bool) override { return file; }
    QString PeekNextTrack(const QString&) override { return file; }
    bool TrackSelected(const QString&) override { return !file.isEmpty(); }
    void InvalidateTL(const QString&) override {}
    QString GetAnyTrack(const QString&) override { return file; }
    void GetNextTrackThrd(platform::MessageWindow* AWnd, const QString&, bool, bool) override {
        // The message is posted and not handled in place, so the window sees it only when posted
        // messages are delivered, which the test does in its loop.
        AWnd->post(platform::msg::WM_TL_SELECTED, 0, 0);
    }
    qint32 GetSerialNumber() override { return 0; }
    qint32 GetTLSerialNumber(const QString&) override { return 0; }
};

class RemoteTrackListTest : public RemoteLibraryTest {
protected:
    // Hands out the member below. SetUp runs once the whole object is constructed, so a call from
    // there reaches this override, which a call from a base constructor would not.
    TTrackListBase* TrackList() override { return &tracks; }
    SelectedTrackList tracks;
};

// nexttrackartwork while the next row is a track-list source: the picture of the track the
// list has selected for it (the player asks the list, the row's record gets that track).
TEST_F(RemoteTrackListTest, NextTrackArtworkOfATrackListRow) {
    const QString cur = Mp3("cur.mp3", false);
    // Chosen before the row is added and playback starts, so the list has an answer whenever the
    // player first asks.
    tracks.file = Mp3("selected.mp3", true);
    QDir().mkpath(dir.filePath("music"));
    Add(cur, QStringLiteral("cur"));
    // The folder path with "*1" behind it makes the row a track-list source and not a file. The
    // pointer is kept because the row's record T is filled in later.
    TPlaylistItem* source = pl.AddTrack(dir.filePath("music") + QStringLiteral("*1"), TPlaylistAddParams());
    pl.SetCurrentTrack(pl.Items(0));
    player->Play(-1, false);
    Run(100);
    // Each round moves the simulated clock, delivers posted messages and then gives other threads
    // 20 ms while serving the main one. All three are needed, as the selection goes through a
    // worker and a message. It stops as soon as the row has the file, or after 100 rounds, and the
    // ASSERT below then reports the failure.
    for (int i = 0; i < 100 && source->T.Filename != tracks.file; ++i) {
        clock.advance(100);
        platform::SimulatedClock::deliverPosted();
        platform::waitServingMainThread([] { return false; }, 20);
    }
    // The next track is still the source row itself; only its record names the selected file, and
    // that is where the picture must come from.
    ASSERT_EQ(player->NextTrack(), source);
    ASSERT_EQ(source->T.Filename, tracks.file);
    const cv_remote::TAnswer next = AskRaw("action=nexttrackartwork");
    EXPECT_EQ(next.Body, Jpeg());
    EXPECT_EQ(next.ContentType, QByteArray("image/jpeg"));
    EXPECT_TRUE(AskRaw("action=trackartwork").Body.isEmpty()); // the current file has no picture
}

// normalize: add queues a folder under the allowed roots (target -9 by default, "." decimals),
// status counts what waits, clear answers OK, other types nothing; the gain stored with the
// file follows the target.
TEST_F(RemoteLibraryTest, NormalizeQueuesAllowedFoldersWithTheirTarget) {
    QDir().mkpath(dir.filePath("norm"));
    const QString wav = dir.filePath("norm/tone.wav");
    // Three seconds of a quiet tone: something with a measurable loudness, alone in its folder, so
    // each request has a single file to process.
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-c", "2", wav, "synth", "3", "sine", "440", "vol", "0.25"}));
    // Reads the stored gain back through readtag; a file without a gain gives 0.
    auto level = [&] {
        return QString::fromUtf8(RawBody("action=readtag&fn=" + Enc(wav))).section("Level=\"", 1).section('"', 0, 0).toDouble();
    };
    // The queue answers at once; the worker stores the gain with the file when it is measured.
    auto levelAfter = [&](const QString& AQuery) {
        const double before = level();
        EXPECT_EQ(RawBody(AQuery), QByteArray("OK"));
        double now = before;
        // Waits for the level to change, at most 600 times 50 ms, or 30 seconds. This works only
        // when the new gain differs from the old one, so two calls in a row must not use the same
        // target.
        for (int i = 0; i < 600 && now == before; ++i) {
            QThread::msleep(50);
            now = level();
        }
        EXPECT_EQ(RawBody("action=normalize&type=status"), QByteArray("0"));
        return now;
    };
    // No target is sent, so the default of -9 applies; "ADD" in capitals shows that the type is
    // read without regard to case.
    const double byDefault = levelAfter("action=normalize&type=ADD&folder=" + Enc(dir.filePath("norm")));
    const double at14 = levelAfter("action=normalize&type=add&target=-14.5&folder=" + Enc(dir.filePath("norm")));
    EXPECT_NE(byDefault, 0.0);
    // The loudness of the tone need not be known: it drops out of the difference, which is that of
    // the targets, -9 - (-14.5) = 5.5.
    EXPECT_NEAR(byDefault - at14, 5.5, 0.05);
    EXPECT_EQ(RawBody("action=normalize&type=Clear"), QByteArray("OK"));
    EXPECT_TRUE(RawBody("action=normalize&type=x").isEmpty());
    EXPECT_EQ(RawBody("action=normalize&type=add&folder=%2Fetc"), QByteArray("ENNN: Path not allowed"));
    // Still 0 after the refused folder, so nothing was queued for it.
    EXPECT_EQ(RawBody("action=normalize&type=status"), QByteArray("0"));
    // The worker reads and stores tags, so it is ended before TearDown frees the tag loader and
    // resets the database.
    cv_normalize_queue::NormalizeQueue().StopThread();
}
