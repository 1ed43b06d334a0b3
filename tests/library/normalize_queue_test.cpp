// The normalisation queue on real WAV files (made by sox) with the additional information in
// the files' extended attributes and the SQLite copy, under the simulated clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/xattr.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "TagEdit.h"
#include "Tagger.h"
#include "clock.h"
#include "cv_normalize.h"
#include "cv_normalize_queue.h"
#include "db_sqlite.h"
#include "library_fixtures.h"
#include "test_util.h"

namespace {

// A worker whose first pause terminates it: a measurement stopped in the middle.
class StopInPause : public TNormalizeQueueThrd {
public:
    int pauses = 0;

protected:
    void Pause(int) override {
        ++pauses;
        Terminate();
    }
};

// Counts pauses without sleeping.
class CountPauses : public TNormalizeQueueThrd {
public:
    int pauses = 0;

protected:
    void Pause(int) override { ++pauses; }
};

// A worker that writes a cue point to the file it measures, in the middle of the measurement.
class WriteDuringMeasurement : public TNormalizeQueueThrd {
public:
    std::atomic<int> pauses{0};

protected:
    void Pause(int) override {
        if (pauses++ == 0) {
            TPlaylistEntry e;
            TagEdit::ReadTrackInfo(FFile, e, TagEdit::rfAddInfoOnly);
            e.CueIn = 777;
            TagEdit::WriteTrackInfo(FFile, e, TagEdit::wfAddInfoOnly);
        }
    }

public:
    QString FFile;
};

class NormalizeQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        const QByteArray probe = QFile::encodeName(FDir.filePath("probe"));
        ASSERT_TRUE(testutil::writeFile(FDir.filePath("probe"), "x"));
        ASSERT_EQ(::setxattr(probe.constData(), "user.probe", "1", 1, 0), 0)
            << "the test folder's file system has no user extended attributes: " << strerror(errno);
        QFile::remove(FDir.filePath("probe"));
        TdmSQLite::ResetConnectionDefinitions();
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        TDatabaseParams p;
        p.DBPath = FDir.filePath("tracks.db");
        p.UsrDir = FDir.path();
        TagEdit::InitDatabase(aiAPE, p);
        FClock.install();
    }
    void TearDown() override {
        FQueue.StopThread();
        platform::Clock::setInstance(nullptr);
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
        TdmSQLite::ResetConnectionDefinitions();
    }
    // A folder of sox tones (name -> amplitude).
    QString Folder(const QString& name, std::initializer_list<std::pair<const char*, double>> files) {
        const QString dir = FDir.filePath(name);
        QDir().mkpath(dir);
        for (const auto& [file, vol] : files)
            EXPECT_TRUE(testutil::runTool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir + "/" + file,
                                                  "synth", "3", "sine", "440", "vol", QString::number(vol)}));
        return dir;
    }
    static double Level(const QString& file) {
        TPlaylistEntry e;
        EXPECT_EQ(TagEdit::ReadTrackInfo(file, e, TagEdit::rfAddInfoOnly) & TagEdit::rrAddInfo, TagEdit::rrAddInfo);
        return e.Level;
    }
    static void SetLevel(const QString& file, double level) {
        TPlaylistEntry e;
        e.Filename = file;
        e.Level = level;
        TagEdit::WriteTrackInfo(file, e, TagEdit::wfAddInfoOnly);
    }
    static double Loudness(const QString& file, double target) {
        double gain = 0;
        EXPECT_TRUE(cv_normalize::MeasureLoudness(file, target, gain, nullptr));
        return gain;
    }
    // Queues a one-file folder and waits until that file has a gain: first in, first out,
    // everything queued before it is then done.
    void Drain() {
        const QString marker = Folder(QString("marker%1").arg(++FMarkers), {{"m.wav", 0.1}});
        ASSERT_TRUE(FQueue.AddFolder(marker, -9, false, false));
        for (int i = 0; i < 600 && Level(marker + "/m.wav") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(Level(marker + "/m.wav"), 0) << "the queue did not reach its last file";
    }

    QTemporaryDir FDir{QDir::tempPath() + "/normqueue-XXXXXX"};
    platform::SimulatedClock FClock;
    TNormalizeQueue FQueue;
    int FMarkers = 0;
};

} // namespace

TEST_F(NormalizeQueueTest, FoldersThatAreRefusedAndAnEmptyOne) {
    EXPECT_EQ(FQueue.GetQueueSize(), 0);
    const QString file = Folder("files", {{"a.wav", 0.5}}) + "/a.wav";
    const QString empty = FDir.filePath("empty");
    QDir().mkpath(empty);
    EXPECT_FALSE(FQueue.AddFolder(FDir.filePath("missing"), -9, false, false));
    EXPECT_FALSE(FQueue.AddFolder(file, -9, false, false));
    EXPECT_FALSE(FQueue.AddFolder(QString(), -9, false, false));
    EXPECT_FALSE(FQueue.AddFolder(FDir.path() + "/" + QString(5000, 'x'), -9, false, false));
    EXPECT_EQ(FQueue.GetQueueSize(), 0);
    EXPECT_TRUE(FQueue.AddFolder(empty, -9, false, false));
    EXPECT_EQ(FQueue.GetQueueSize(), 0);
    EXPECT_TRUE(FQueue.ClearQueue());
}

TEST_F(NormalizeQueueTest, SkipMeasureAndRemove) {
    const QString dir = Folder("music", {{"a.wav", 0.5}, {"b.wav", 0.1}});
    testutil::writeFile(dir + "/notes.txt", "not audio");
    const QString a = dir + "/a.wav", b = dir + "/b.wav";
    SetLevel(a, 2.5);

    // Skip: a keeps its +2.5 dB, b is measured; the text file is dropped.
    ASSERT_TRUE(FQueue.AddFolder(dir, -9, true, false));
    Drain();
    EXPECT_DOUBLE_EQ(Level(a), 2.5);
    EXPECT_NEAR(Level(b), Loudness(b, -9), 1e-9);
    EXPECT_FALSE(libfix::hasInfoAttr(dir + "/notes.txt"));

    // Without skip a is measured again, with the new target.
    ASSERT_TRUE(FQueue.AddFolder(dir, -14, false, false));
    Drain();
    EXPECT_NEAR(Level(a), Loudness(a, -14), 1e-9);
    EXPECT_NEAR(Level(b), Loudness(b, -14), 1e-9);

    // Remove clears stored gains; a file without one is not written at all.
    const QString other = Folder("other", {{"c.wav", 0.3}});
    const QString c = other + "/c.wav";
    const QByteArray before = testutil::readFile(c);
    ASSERT_FALSE(libfix::hasInfoAttr(c));
    ASSERT_TRUE(FQueue.AddFolder(dir, -9, false, true));
    ASSERT_TRUE(FQueue.AddFolder(other, -9, false, true));
    Drain();
    EXPECT_EQ(Level(a), 0);
    EXPECT_EQ(Level(b), 0);
    EXPECT_FALSE(libfix::hasInfoAttr(c));
    EXPECT_EQ(testutil::readFile(c), before);
}

TEST_F(NormalizeQueueTest, ClearDropsTheWaitingFilesAndTheCurrentOneFinishes) {
    const QString dir = Folder("many", {{"1.wav", 0.5}, {"2.wav", 0.4}, {"3.wav", 0.3}, {"4.wav", 0.2}});
    {
        // The worker takes the first file and then waits for the tag lock.
        std::lock_guard<std::recursive_mutex> hold(TagEdit::TagLock());
        ASSERT_TRUE(FQueue.AddFolder(dir, -9, false, false));
        for (int i = 0; i < 400 && FQueue.GetQueueSize() != 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(FQueue.GetQueueSize(), 3);
        EXPECT_TRUE(FQueue.ClearQueue());
        EXPECT_EQ(FQueue.GetQueueSize(), 0);
    }
    Drain();
    EXPECT_NE(Level(dir + "/1.wav"), 0);
    for (const char* f : {"2.wav", "3.wav", "4.wav"}) EXPECT_FALSE(libfix::hasInfoAttr(dir + "/" + f)) << f;
}

TEST_F(NormalizeQueueTest, StoppedInTheMiddleOfAFileStoresNothing) {
    const QString dir = Folder("stop", {{"a.wav", 0.5}});
    StopInPause worker;
    worker.AddToQueue({dir + "/a.wav"}, -9, false, false);
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(30000));
    EXPECT_EQ(worker.pauses, 1);
    EXPECT_FALSE(libfix::hasInfoAttr(dir + "/a.wav"));
    EXPECT_EQ(Level(dir + "/a.wav"), 0);
}

TEST_F(NormalizeQueueTest, PausesFiftyMsAfterEvery300MsOfWork) {
    CountPauses worker; // not started: the abort test is asked on this thread
    const struct {
        qint64 advance;
        int pauses;
    } steps[] = {{0, 1}, {100, 1}, {200, 1}, {1, 2}, {300, 2}, {1, 3}, {5000, 4}};
    for (const auto& s : steps) {
        FClock.advance(s.advance);
        EXPECT_FALSE(worker.GetTerminated());
        EXPECT_EQ(worker.pauses, s.pauses) << "after " << s.advance;
    }
}

// The measured gain goes into the additional information as it is after the measurement: a
// cue point written meanwhile stays.
TEST_F(NormalizeQueueTest, AValueWrittenDuringTheMeasurementStays) {
    const QString dir = Folder("during", {{"a.wav", 0.5}});
    WriteDuringMeasurement worker;
    worker.FFile = dir + "/a.wav";
    worker.AddToQueue({worker.FFile}, -9, false, false);
    worker.Start();
    for (int i = 0; i < 600 && Level(worker.FFile) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    worker.Terminate();
    worker.SetEvent();
    ASSERT_TRUE(worker.WaitFor(30000));
    EXPECT_GE(worker.pauses.load(), 1);
    EXPECT_NE(Level(worker.FFile), 0);
    TPlaylistEntry e;
    TagEdit::ReadTrackInfo(worker.FFile, e, TagEdit::rfAddInfoOnly);
    EXPECT_EQ(e.CueIn, 777);
}
