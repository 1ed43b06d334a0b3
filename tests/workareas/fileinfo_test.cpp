// The track-information strip over a real playlist frame and player: which row it shows, the
// thread limit on the simulated clock, late results, saving tags into an MP3 made by ffmpeg,
// the audio label, the artwork scaling and the cover view's size.
#include "frames_fixture.h"

#include "TagEdit.h"
#include "Tagger.h"
#include "com_settings_datafolder.h"
#include "cv_engines_url.h"
#include "db_sqlite.h"
#include "fr_fileinfo.h"
#include "hv_utils_dpi.h"
#include "stream_server.h"
#include "test_util.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <condition_variable>

#include <unistd.h>

namespace {

using namespace frametest;

// The tall picture is brought down to 990 high for an available 1040, and the width follows: 2000
// * 990 / 3000 = 660. The small one already fits and is not enlarged.
TEST(CoverView, SizeScaleAndAudioText) {
    EXPECT_EQ(frm_coverview::CoverViewSize({2000, 3000}, 1040), QSize(660, 990));
    EXPECT_EQ(frm_coverview::CoverViewSize({800, 600}, 1040), QSize(800, 600));
    QImage big(3000, 3000, QImage::Format_RGB32);
    big.fill(Qt::red);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&b, "JPEG"));
    EXPECT_EQ(fr_fileinfo::ScaleArtwork(jpeg, 83, 83).size(), QSize(83, 83));
    // Bytes that are no picture give a null image, which callers can test for.
    EXPECT_TRUE(fr_fileinfo::ScaleArtwork(QByteArray("not a picture"), 83, 83).isNull());

    // The entry has no date of last play, so the label says "n/a". The type in front comes from
    // the file's extension, in capitals.
    TPlaylistEntry t;
    t.BPM = QStringLiteral("120");
    t.PlayCount = 3;
    EXPECT_EQ(fr_fileinfo::AudioText(QStringLiteral("/m/a.mp3"), t, QStringLiteral("Stereo 128kbps 44.1kHz")),
              QStringLiteral("MP3 Stereo 128kbps 44.1kHz  BPM: 120\nPlaycount: 3  Played: n/a"));
}

// A picture as the bytes of a PNG file.
QByteArray PngBytes(const QImage& AImage) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    AImage.save(&buf, "PNG");
    return out;
}

// Puts the strip next to a real frame and player and swaps the tag reader for one that the test
// controls. The strip reads tags on threads of its own, so the reader notes each file and can then
// be held back, which lets a test choose when a result arrives. Results come back as posted calls
// and show up once those are delivered.
class FileInfo : public FrameTest {
protected:
    FileInfo() {
        com_settings::SetUserDir(Dir.path() + QLatin1Char('/'));
        Info = std::make_unique<TFileInfoFr>();
        // The strip finds the frame and the player through these hooks. They capture the fixture,
        // so the strip is destroyed in the destructor body, before the members they use.
        Info->ActiveFrame = [this]() -> IPlaylistFrame* { return Frame.get(); };
        Info->MainPlayer = [this] { return Player.get(); };
        Info->resize(700, 90);
        Info->show();
        Show();
        // Runs on the strip's tag threads. The file is noted before the wait, so ReadCount counts
        // reads that have started, held ones included. The wait gives up the lock, so several
        // readers can be held at once and the test can still count them. Its condition matters
        // because each new reader also wakes the others.
        fr_fileinfo::SetTagReader([this](const QString& AFile, fr_fileinfo::TTagResult& R) {
            std::unique_lock<std::mutex> lock(Lock);
            Reads << AFile;
            Wake.notify_all();
            Wake.wait(lock, [this] { return !Hold; });
            R.T.Title = QStringLiteral("Title of ") + QFileInfo(AFile).fileName();
            R.T.PlayCount = 2;
            R.FileInfo = QStringLiteral("Stereo");
        });
    }
    // Held readers are let go first, or their threads would not end. The wait for zero threads
    // follows because the reader uses this fixture's lock, list and flag. After that the strip can
    // go, the program's own reader is put back, and what is still posted gets delivered before the
    // members disappear.
    ~FileInfo() override {
        Release();
        EXPECT_TRUE(testkit::WaitUntil([&] { return fr_fileinfo::LiveTagThreads() == 0; }, 10000));
        Info.reset();
        fr_fileinfo::SetTagReader({});
        platform::SimulatedClock::deliverPosted();
    }
    void Release() {
        // Hold changes under the lock, so a reader cannot test it, miss the wake-up and then sleep
        // on.
        std::lock_guard<std::mutex> lock(Lock);
        Hold = false;
        Wake.notify_all();
    }
    int ReadCount() {
        // Reads grows on the tag threads, so even its size is read under the lock.
        std::lock_guard<std::mutex> lock(Lock);
        return Reads.size();
    }
    // Leaves ARow as the single selected row. It does not refresh the strip, so the tests call
    // UpdateTagEdit afterwards.
    void Focus(int ARow) {
        Frame->ClearSelection();
        Frame->SelectIndex(ARow, true);
    }
    // Waits until the shown title is ATitle (the queued result delivered).
    bool Shows(const QString& ATitle) {
        // Up to 500 rounds of 10 ms, about 5 s of real time, for the tag thread to finish.
        // Simulated time does not move here, so a request held back by the thread limit would not
        // start during this wait.
        for (int i = 0; i < 500; ++i) {
            platform::SimulatedClock::deliverPosted();
            if (Info->title->text() == ATitle) return true;
            QTest::qWait(10);
        }
        return false;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TFileInfoFr> Info;
    std::mutex Lock;
    std::condition_variable Wake;
    QStringList Reads;
    bool Hold = false;
};

// A playable row shows; a comment row clears and disables the strip; with an edit pending a
// focus change changes nothing; a late result of an earlier request is dropped.
TEST_F(FileInfo, RowsCommentsPendingEditsAndLateResults) {
    Add(QStringLiteral("/m/a.mp3"));
    Add(QStringLiteral("note.comment"));
    Add(QStringLiteral("/m/b.mp3"));
    Focus(0);
    Info->UpdateTagEdit(true);
    ASSERT_TRUE(Shows(QStringLiteral("Title of a.mp3")));
    // "Stereo" and the play count of 2 come from the fixture's reader. It sets no BPM, so that
    // part of the label is left out.
    EXPECT_EQ(Info->lbAudio->text(), QStringLiteral("MP3 Stereo\nPlaycount: 2  Played: n/a"));
    EXPECT_EQ(fr_fileinfo::GetCurrentFile(), QStringLiteral("/m/a.mp3"));

    Focus(1);
    Info->UpdateTagEdit(false);
    EXPECT_FALSE(Info->isEnabled());
    EXPECT_TRUE(Info->title->text().isEmpty());

    Focus(2);
    Info->UpdateTagEdit(false);
    ASSERT_TRUE(Shows(QStringLiteral("Title of b.mp3")));
    EXPECT_TRUE(Info->isEnabled());
    // Typed as keys, the way an operator edits, which is what makes the edit pending and brings up
    // the Save button.
    QTest::keyClicks(Info->title, QStringLiteral("x"));
    EXPECT_TRUE(Info->EditPending());
    EXPECT_FALSE(Info->btSave->isHidden());
    Focus(0);
    Info->UpdateTagEdit(true);
    EXPECT_EQ(Info->title->text(), QStringLiteral("Title of b.mp3x")) << "the operator's edit stays";
    // Focus already went to a.mp3 while the edit was pending, so dropping the edit loads that row
    // instead of going back to b.mp3.
    Info->DiscardClick();
    ASSERT_TRUE(Shows(QStringLiteral("Title of a.mp3")));

    // A request whose result comes after a newer one: only the newer shows.
    Hold = true;
    // The count before the request, so that the wait below recognises the new read and does not
    // take an earlier one for it.
    const int before = ReadCount();
    Focus(2);
    Info->UpdateTagEdit(true);
    ASSERT_TRUE(testkit::WaitUntil([&] { return ReadCount() == before + 1; }, 10000));
    {
        std::lock_guard<std::mutex> lock(Lock);
        EXPECT_EQ(Reads.last(), QStringLiteral("/m/b.mp3")) << "the held read is the newer request's";
    }
    // The id of the request for b.mp3, taken while it is the current one. The next UpdateTagEdit
    // makes it out of date, and the result handed over under this id must then be ignored. Calling
    // TagResult directly fixes the order, which real threads would leave to chance.
    const int stale = Info->TagId();
    Release();
    Focus(0);
    Info->UpdateTagEdit(true);
    auto late = std::make_shared<fr_fileinfo::TTagResult>();
    late->T.Title = QStringLiteral("late");
    Info->TagResult(stale, late);
    EXPECT_NE(Info->title->text(), QStringLiteral("late"));
    ASSERT_TRUE(Shows(QStringLiteral("Title of a.mp3")));
}

// Six requests within 2 s start five threads; the sixth starts 2 s after the fifth.
TEST_F(FileInfo, FiveThreadsPerTwoSeconds) {
    for (int i = 0; i < 6; ++i) Add(QStringLiteral("/m/t%1.mp3").arg(i));
    // Held readers keep their threads alive, so the number of reads equals the number of threads
    // started.
    Hold = true;
    for (int i = 0; i < 6; ++i) {
        Focus(i);
        Info->UpdateTagEdit(false);
        // The requests come at 0, 100, 200, 300, 400 and 500 ms.
        Clock.advance(100);
    }
    ASSERT_TRUE(testkit::WaitUntil([&] { return ReadCount() == 5; }, 10000));
    EXPECT_EQ(fr_fileinfo::LiveTagThreads(), 5);
    // The fifth started at 400 ms, the sixth request came at 500 ms.
    Clock.advance(1700);
    EXPECT_EQ(ReadCount(), 5) << "within 2 s of the fifth start";
    // The loop left the clock at 600 ms, so it now stands at 2300. Two seconds after the fifth
    // start is 2400 ms, and this step goes past it to 2500.
    Clock.advance(200);
    ASSERT_TRUE(testkit::WaitUntil([&] { return ReadCount() == 6; }, 10000));
    Release();
    // The last row's title has to win, although all six readers were let go together.
    ASSERT_TRUE(Shows(QStringLiteral("Title of t5.mp3")));
}

// Saving into a real MP3: an emptied year is written as one blank, the title as typed; a
// stream cannot be saved; a file gone before the save says so.
TEST_F(FileInfo, SaveTagsIntoAnMp3) {
    // The database lives in the test's temporary folder. The loader, database and services are set
    // up before the strip is asked for the file.
    TDatabaseParams params;
    params.DBPath = Dir.filePath(QStringLiteral("tracks.db"));
    params.UsrDir = Dir.path();
    Tagger::InitTagLoader();
    TagEdit::InitDatabase(aiSQLite, params);
    TagEdit::InstallServices();
    // Takes the fixture's reader out, so that the program's own reader gets the tags from the real
    // file.
    fr_fileinfo::SetTagReader({});
    const QString mp3 = Dir.filePath(QStringLiteral("t.mp3"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-metadata"),
                                   QStringLiteral("title=Old"), QStringLiteral("-metadata"), QStringLiteral("date=1999"),
                                   QStringLiteral("-id3v2_version"), QStringLiteral("3"), mp3}));
    Add(mp3);
    Add(QStringLiteral("http://127.0.0.1:1/stream"));
    Focus(0);
    Info->UpdateTagEdit(true);
    ASSERT_TRUE(Shows(QStringLiteral("Old"))) << Info->title->text().toStdString() << " / " << Info->lbAudio->text().toStdString() << " / " << fr_fileinfo::GetCurrentFile().toStdString();
    EXPECT_EQ(Info->year->text(), QStringLiteral("1999"));
    // The cursor stands at the end of the loaded title, so typing " New" makes "Old New".
    QTest::keyClicks(Info->title, QStringLiteral(" New"));
    Info->year->clear();
    // Return in a field saves just as the button does, and the pending edit is over.
    QTest::keyClick(Info->title, Qt::Key_Return);
    EXPECT_FALSE(Info->EditPending());
    TPlaylistEntry back;
    TagEdit::ReadTrackInfo(mp3, back, 0);
    EXPECT_EQ(back.Title, QStringLiteral("Old New"));
    // Trimmed because the emptied year is stored as a blank, which still has to read as no year.
    EXPECT_EQ(back.Year.trimmed(), QString());
    QString probe;
    // A second, independent program reads the title, which proves that it went into the MP3 itself
    // and not just into the database.
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                              QStringLiteral("format_tags=title"), QStringLiteral("-of"),
                                                              QStringLiteral("default=nw=1:nk=1"), mp3},
                                  &probe));
    EXPECT_EQ(probe.trimmed(), QStringLiteral("Old New"));

    Focus(1);
    Info->UpdateTagEdit(true);
    Info->SaveClick();
    ASSERT_FALSE(Service.messages().empty());
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Cannot save tags for a stream."));

    Focus(0);
    Info->UpdateTagEdit(true);
    // The strip has already loaded the file, so the failure has to come from the save, which reads
    // the tag again before it writes.
    QFile::remove(mp3);
    Info->SaveClick();
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Unable to read the tag before saving."));
    // The database is closed before the tag services and the loader are shut down. Resetting the
    // connection definitions lets a later test open its own file in another folder.
    if (dmSQLite) dmSQLite->Disconnect();
    TagEdit::Shutdown();
    Tagger::FreeTagLoader();
    TdmSQLite::ResetConnectionDefinitions();
}

// Two pictures in quick succession: only the second is shown, scaled into the box.
TEST_F(FileInfo, OnlyTheLastPictureShows) {
    // Colour and shape both differ, red and upright against blue and wide, so the final checks can
    // tell which picture was shown.
    QImage a(300, 600, QImage::Format_RGB32), b(600, 300, QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    Add(QStringLiteral("/m/a.mp3"));
    // Keeps the reader's own result away, so the two handed over below are the only ones.
    Hold = true;
    Focus(0);
    Info->UpdateTagEdit(true);
    // Both results carry the current id, so neither is dropped as out of date. What is tested is
    // that the second picture replaces the first, however their scaling finishes.
    for (const QImage& img : {a, b}) {
        auto r = std::make_shared<fr_fileinfo::TTagResult>();
        r->T.Title = QStringLiteral("t");
        r->Picture = PngBytes(img);
        Info->TagResult(Info->TagId(), r);
    }
    for (int i = 0; i < 500 && Info->Picture().isNull(); ++i) {
        platform::SimulatedClock::deliverPosted();
        QTest::qWait(10);
    }
    // Goes on delivering after the first picture has appeared, so that a late red one would have
    // the chance to overwrite the blue.
    for (int i = 0; i < 20; ++i) {
        platform::SimulatedClock::deliverPosted();
        QTest::qWait(5);
    }
    ASSERT_FALSE(Info->Picture().isNull());
    EXPECT_EQ(Info->Picture().width(), 83);
    // 600 x 300 fitted into 83 x 83 is 83 wide and 41.5 high, hence the tolerance of one pixel.
    EXPECT_NEAR(Info->Picture().height(), 41, 1);
    EXPECT_EQ(QColor(Info->Picture().pixel(40, 20)), QColor(Qt::blue));
}

// "Save..." once the dialog confirmed the name: a new file and a confirmed overwrite hold
// exactly the artwork's bytes; a target in a folder that cannot be written (immutable for
// root, whom permissions do not stop), or a folder itself, gives the error box and leaves the
// old file byte for byte.
TEST_F(FileInfo, SaveArtworkWritesTheBytesOrKeepsTheOldFile) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QByteArray png = PngBytes(picture);
    Add(QStringLiteral("/m/a.mp3"));
    Focus(0);
    Info->UpdateTagEdit(true);
    // Handing the result over directly sets the artwork at once, with no thread to wait for.
    auto r = std::make_shared<fr_fileinfo::TTagResult>();
    r->T.Title = QStringLiteral("t");
    r->Picture = png;
    Info->TagResult(Info->TagId(), r);
    ASSERT_EQ(Info->ImageBytes(), png);

    const QString locked = Dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QByteArray old("old cover bytes");
    // The old cover has to be written before its folder is locked just below.
    for (const QString& f : {Dir.filePath(QStringLiteral("old.png")), locked + QStringLiteral("/cover.png")})
        ASSERT_TRUE(testutil::writeFile(f, old));
    const bool root = geteuid() == 0;
    // The execute right stays, so the folder can still be entered and its old file read back for
    // comparison.
    ASSERT_TRUE(root ? testutil::runTool(QStringLiteral("chattr"), {QStringLiteral("+i"), locked})
                     : QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Unlocks in a destructor, so that it also happens when an ASSERT leaves the test early. It
    // runs before the fixture's temporary folder is removed, which could not be emptied while
    // locked.
    struct Unlock {
        QString Folder;
        bool Root;
        ~Unlock() {
            if (Root) testutil::runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), Folder});
            else QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    } unlock{locked, root};

    // Each row names a target, whether saving must succeed, and the bytes that must be there
    // afterwards. A save that fails must leave the old bytes, not a half-written file.
    const struct {
        const char* What;
        QString Target;
        bool Saved;
        QByteArray After; // the target's bytes afterwards (when it is a file)
    } rows[] = {
        {"a new name", Dir.filePath(QStringLiteral("new.png")), true, png},
        {"an existing file, overwrite confirmed", Dir.filePath(QStringLiteral("old.png")), true, png},
        {"a folder that cannot be written", locked + QStringLiteral("/cover.png"), false, old},
        {"a folder", locked, false, QByteArray()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        Service.clearRecords();
        Service.answerFiles(QStringList{row.Target});
        Info->SaveArtworkClick();
        ASSERT_EQ(Service.fileRequests().size(), 1u);
        EXPECT_EQ(Service.fileRequests()[0].defaultExt, QStringLiteral("png"));
        if (row.Saved) {
            EXPECT_TRUE(Service.messages().empty());
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Error saving artwork: ")))
                << Service.messages()[0].text.toStdString();
            // Longer than the prefix, so the box also gives a reason.
            EXPECT_GT(Service.messages()[0].text.size(), QStringLiteral("Error saving artwork: ").size());
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        }
        // A folder chosen as the target must remain a folder and still hold just its one file.
        if (QFileInfo(row.Target).isDir()) EXPECT_EQ(QDir(row.Target).entryList(QDir::Files), QStringList{"cover.png"});
        else EXPECT_EQ(testutil::readFile(row.Target), row.After);
    }
    // The second star also catches names that go on after ".png", such as "new.png.tmp".
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*.png*")}, QDir::Files),
              (QStringList{QStringLiteral("new.png"), QStringLiteral("old.png")}))
        << "no temporary file left";
}

// A playing Shoutcast v2 stream: the strip shows the picture the server gives at "/playingart"
// and the stream's title split into artist and title.
TEST_F(FileInfo, PlayingStreamShowsItsArtworkAndSplitTitle) {
    // The title decodes to "The Band - Live Song", which the strip has to split at the dash.
    soundtest::StreamServer server(QStringLiteral("sc2=1&metaint=4000&titles=The%20Band%20-%20Live%20Song&bps=16000&burst=16000"));
    ASSERT_TRUE(server.ok());
    // The same picture file the server gives out, so the artwork can be compared byte for byte.
    const QByteArray png = testutil::readFile(soundtest::StreamServer::dir() + QStringLiteral("/cover.png"));
    ASSERT_FALSE(png.isEmpty());
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->NetBuffer = 1000;
    ini->NetReadTimeout = 0;
    ini->StreamRestartAttempts = 1;
    ini->StreamRestartTimeoutMS = 0;
    fr_fileinfo::SetTagReader({}); // the program's own reader (a stream has no tags to read)
    Add(server.url(QStringLiteral("/")));
    Player->SetCurrentPlaylist(&List());
    List().SetCurrentTrack(List().Items(0));
    Player->Play(-1, false);
    // The player renders offline; the stream's threads run in real time on loopback.
    auto url = [&]() -> TPlaybackEngineURL* { return dynamic_cast<TPlaybackEngineURL*>(Player->GetMainStream()); };
    // Each round renders 480 frames, 10 ms of sound, to keep the player going while the stream
    // arrives. The engine is looked up anew each time, since there may be none yet. Artwork and
    // title come separately, so both are waited for.
    ASSERT_TRUE(testkit::WaitUntil([&] {
        Renderer->render(480);
        const QByteArray* art = url() ? url()->GetNSArtwork() : nullptr;
        return art && !art->isEmpty() && !url()->GetNSSongTitle().isEmpty();
    }, 30000));
    EXPECT_EQ(*url()->GetNSArtwork(), png);

    Focus(0);
    Info->UpdateTagEdit(true);
    ASSERT_TRUE(Shows(QStringLiteral("Live Song")));
    EXPECT_EQ(Info->artist->text(), QStringLiteral("The Band"));
    EXPECT_EQ(Info->ImageBytes(), png);
    // The bytes are there with the title, but the scaled picture follows in a posted call and
    // needs a wait of its own.
    ASSERT_TRUE(testkit::WaitUntil([&] {
        platform::SimulatedClock::deliverPosted();
        return !Info->Picture().isNull();
    }, 10000));
    // The expected picture goes through the same scaling, so the size and the middle pixel must
    // match exactly.
    const QImage shown = fr_fileinfo::ScaleArtwork(png, 83, 83);
    EXPECT_EQ(Info->Picture().size(), shown.size());
    EXPECT_EQ(Info->Picture().pixel(shown.width() / 2, shown.height() / 2), shown.pixel(shown.width() / 2, shown.height() / 2));
    // Stopped here because the server is a local object and goes away at the end of the test,
    // before the fixture's player does.
    Player->Stop(0);
}

// Pictures for review at 96 and 192 DPI: the strip with every field, the picture and the audio
// label, and the cover view.
TEST_F(FileInfo, Gallery) {
    QImage cover(600, 900, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&cover);
        QLinearGradient g(0, 0, 600, 900);
        g.setColorAt(0, QColor(30, 60, 160));
        g.setColorAt(1, QColor(240, 180, 40));
        p.fillRect(cover.rect(), g);
    }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(cover.save(&buf, "PNG"));
    // The picture is captured by value: the fixture's destructor waits for tag threads after this
    // test's locals are gone.
    fr_fileinfo::SetTagReader([png](const QString&, fr_fileinfo::TTagResult& R) {
        R.T.Title = QStringLiteral("A Rather Long Song Title (Radio Edit)");
        R.T.Artist = QStringLiteral("The Artist and the Orchestra");
        R.T.Album = QStringLiteral("Greatest Hits 1999-2009");
        R.T.Year = QStringLiteral("2004");
        R.T.Genre = QStringLiteral("Pop");
        R.T.Comment = QStringLiteral("Played on the morning show");
        R.T.BPM = QStringLiteral("122");
        R.T.TagsList = QStringLiteral("Rock\tUp");
        R.T.PlayCount = 12;
        R.T.DateLastPlayed = QStringLiteral("2024-05-07 08:15:00");
        R.FileInfo = QStringLiteral("Stereo 320kbps 44.1kHz");
        R.Picture = png;
    });
    Add(QStringLiteral("/music/The Artist - A Rather Long Song Title.mp3"));
    Focus(0);
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        // A new strip for each DPI, made inside the scope, so that its fonts and sizes are worked
        // out at that DPI.
        TFileInfoFr strip;
        strip.ActiveFrame = [this]() -> IPlaylistFrame* { return Frame.get(); };
        strip.MainPlayer = [this] { return Player.get(); };
        // Four lines of text must fit whatever the font. With a line height of 18 at 96 DPI, 4 *
        // 18 + 14 = 86 wins over 84.
        const int h = std::max(hv_utils::ScaleDPI(84), 4 * strip.fontMetrics().height() + hv_utils::ScaleDPI(14));
        strip.resize(hv_utils::ScaleDPI(900), h);
        strip.show();
        strip.UpdateHeight();
        strip.UpdateTagEdit(true);
        // The text and the picture arrive separately, and the image saved below needs both.
        ASSERT_TRUE(testkit::WaitUntil([&] {
            platform::SimulatedClock::deliverPosted();
            return strip.artist->text() == QStringLiteral("The Artist and the Orchestra") && !strip.Picture().isNull();
        }, 10000));
        // The cover is taller than wide, so its height fills the box: 83 at 96 DPI and 166 at 192.
        EXPECT_EQ(strip.Picture().height(), hv_utils::ScaleDPI(83));
        EXPECT_TRUE(testkit::Render(&strip, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/fileinfo_%1dpi.png").arg(dpi)));

        TCoverViewFrm view(cover);
        view.resize(frm_coverview::CoverViewSize(cover.size(), hv_utils::ScaleDPI(700)));
        view.show();
        EXPECT_TRUE(testkit::Render(&view).save(testkit::GalleryDir() + QStringLiteral("/coverview_%1dpi.png").arg(dpi)));
    }
}

} // namespace
