// Preparing items for air off the main thread: the preparations themselves (a stuck open left
// behind while the others go on, what nobody takes freed, the scan in its two phases), and the
// player on offline renders and the simulated clock taking them: a row whose open never
// returns, a scan that comes after its item started, a row that does not open keeping its play
// count, a preload that opens late.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "audio_prepare.h"
#include "player_fixture.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

// A gate a worker waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock l(m);
        ++waiting;
        cv.wait(l, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    int waiters() {
        std::lock_guard l(m);
        return waiting;
    }
};

// The opener the engines use, with a gate for the files whose name ends in one of `AHeld`, and
// the number of opens per file name.
struct HeldOpener {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<QString, int>> opens = std::make_shared<std::map<QString, int>>();
    std::shared_ptr<std::map<QString, int>> done = std::make_shared<std::map<QString, int>>();

    explicit HeldOpener(QStringList AHeld) {
        audio_prepare::SetOpener([g = gate, l = lock, o = opens, d = done, AHeld](const QString& fn, int& err) {
            const QString name = QFileInfo(fn).fileName();
            {
                std::lock_guard lk(*l);
                ++(*o)[name];
            }
            for (const QString& h : AHeld)
                if (fn.endsWith(h)) g->pass();
            const snd::Handle h = snd::createFileStream(fn.toStdString(), snd::FlagDecode | snd::FlagFloat);
            err = h ? 0 : snd::lastError();
            std::lock_guard lk(*l);
            ++(*d)[name];
            return h;
        });
    }
    ~HeldOpener() {
        audio_prepare::SetOpener(nullptr);
        gate->release(); // a worker still held finishes and frees what it opened
    }
    int opened(const QString& name) {
        std::lock_guard lk(*lock);
        return (*opens)[name];
    }
    // Opens the gate and waits until the held opens came back, and a moment more for the
    // rest of their preparations; then delivers what they handed to the main thread. (The
    // simulated clock runs far ahead of the workers: a test waits for them in real time.)
    void releaseAndSettle(const QString& name, platform::SimulatedClock& clock) {
        gate->release();
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lk(*lock);
                if ((*done)[name] >= (*opens)[name]) break;
            }
            QThread::msleep(2);
        }
        QThread::msleep(100);
        clock.advance(0);
    }
};

// Waits (real time, for a worker) until `done`.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    return true;
}

TPrepareRequest request(const QString& fn) {
    TPrepareRequest r;
    r.FileName = fn;
    r.Open = true;
    r.ReadTags = true;
    r.Scan = true;
    r.ScanParams.ThresholdStart = 0.001;
    r.ScanParams.ThresholdEnd = 0.01;
    r.ScanParams.MixThreshold = 0.25;
    r.ScanParams.Kinds = {stMix, stSilence};
    return r;
}

} // namespace

// An open that never returns holds its worker only: the preparations after it get workers of
// their own and finish; the stuck one is never waited for beyond its bound, and what it opens
// once it comes back is freed, as is what a finished preparation holds when nobody takes it.
TEST(PrepareJob, StuckOpenIsLeftBehindWhileTheOthersGoOn) {
    soundtest::Fixtures fx;
    const QString hungFile = fx.tone("hung.wav", 440, 1.0), tone = fx.tone("tone.wav", 660, 1.0);
    const int channelsBefore = snd::openChannelCount();
    {
        HeldOpener opener({"hung.wav"});
        auto hung = audio_prepare::Start(request(hungFile));
        ASSERT_TRUE(waitUntil([&] { return opener.gate->waiters() == 1; }));
        const qint64 t0 = TPrepareJob::NowMs();
        EXPECT_FALSE(hung->WaitFor(TPrepareJob::phOpened, t0 + 200));
        EXPECT_GE(TPrepareJob::NowMs() - t0, 200 - 5) << "the wait keeps its bound";
        EXPECT_FALSE(hung->Has(TPrepareJob::phOpened));

        for (int i = 0; i < 3; ++i) {
            auto job = audio_prepare::Start(request(tone));
            ASSERT_TRUE(job->WaitFor(TPrepareJob::phOpened, TPrepareJob::NowMs() + 10000)) << "preparation " << i;
            ASSERT_TRUE(job->WaitFor(TPrepareJob::phScanned, TPrepareJob::NowMs() + 10000)) << "preparation " << i;
            EXPECT_EQ(job->OpenError(), 0);
            EXPECT_TRUE(job->Scanned());
            if (i == 0) {
                const snd::Handle h = job->TakeStream();
                EXPECT_NE(h, 0u);
                EXPECT_EQ(job->TakeStream(), 0u) << "handed over once";
                snd::freeChannel(h);
            }
            // The others are dropped with their streams.
        }
        EXPECT_FALSE(hung->Has(TPrepareJob::phOpened));
        hung->Cancel();
        hung.reset();
    } // the gate opens: the stuck worker comes back
    EXPECT_TRUE(waitUntil([&] { return snd::openChannelCount() == channelsBefore; }))
        << snd::openChannelCount() << " channels left, " << channelsBefore << " before";
}

// A file that is not there or holds no audio: the opened phase says why, nothing is read or
// scanned, and the scanned phase follows at once.
TEST(PrepareJob, FileThatDoesNotOpenGivesItsError) {
    soundtest::Fixtures fx;
    const QString empty = fx.dir() + "/empty.wav";
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    struct Case {
        QString file;
        int error;
    };
    for (const Case& c : {Case{fx.dir() + "/missing.wav", snd::ErrFileOpen}, Case{empty, snd::ErrFileFormat}}) {
        SCOPED_TRACE(c.file.toStdString());
        int reads = 0;
        playlist_services::Services().ReadTrackInfo = [&](const QString&, TPlaylistEntry&, qint32, QByteArray*) {
            ++reads;
            return 3;
        };
        auto job = audio_prepare::Start(request(c.file));
        for (const auto phase : {TPrepareJob::phOpened, TPrepareJob::phTagged, TPrepareJob::phScanned})
            ASSERT_TRUE(job->WaitFor(phase, TPrepareJob::NowMs() + 10000)) << phase;
        EXPECT_EQ(job->OpenError(), c.error);
        EXPECT_FALSE(job->OpenReason().isEmpty());
        EXPECT_EQ(job->TakeStream(), 0u);
        EXPECT_EQ(job->TagReadRes(), 0);
        EXPECT_EQ(reads, 0) << "a file that does not open is not read";
        EXPECT_FALSE(job->Scanned());
        playlist_services::ResetServices();
    }
}

// The scan comes in two phases: the start with the opened stream (which is left at its first
// frame for the engine), everything once scanned, the same as the scanner gives in one go.
TEST(PrepareJob, ScanOfTheStartFirstThenTheWhole) {
    soundtest::Fixtures fx;
    // 0.5 s of silence, 3 s loud, 1.5 s quiet (below the mix threshold), 0.5 s of silence.
    const QString fn = fx.wav("shape.wav", 48000, 2, 5 * 48000 + 24000, [](std::int64_t f, float* o) {
        const double t = double(f) / 48000;
        const double a = t < 0.5 ? 0 : t < 3.5 ? 0.5 : t < 5.0 ? 0.05 : 0;
        o[0] = o[1] = float(a * std::sin(2 * M_PI * 440 * t));
    });
    const TPrepareRequest r = request(fn);
    const TTrackScanData whole = audio_prepare::ScanFile(fn, r.ScanParams);
    ASSERT_NEAR(whole.start_sec, 0.5, 0.03);
    ASSERT_NEAR(whole.end_sec, 0.5, 0.03);
    ASSERT_NEAR(double(whole.DetectedMixPoint), 2000, 30);

    auto held = std::make_shared<Gate>();
    audio_prepare::SetBeforeScan([held](const QString&) { held->pass(); });
    auto job = audio_prepare::Start(r);
    ASSERT_TRUE(job->WaitFor(TPrepareJob::phOpened, TPrepareJob::NowMs() + 10000));
    EXPECT_FALSE(job->Has(TPrepareJob::phScanned));
    TTrackScanData start = job->ScanData();
    EXPECT_TRUE(job->Scanned());
    EXPECT_DOUBLE_EQ(start.start_sec, whole.start_sec);
    EXPECT_NEAR(start.length_sec, 5.5, 1e-6);
    EXPECT_EQ(start.end_sec, 0) << "the end is not known yet: the item plays to it";
    EXPECT_EQ(start.DetectedMixPoint, -1);
    // The engine's stream is where a fresh one is.
    const snd::Handle h = job->TakeStream();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(snd::getPosition(h), 0);
    snd::freeChannel(h);

    held->release();
    audio_prepare::SetBeforeScan(nullptr);
    ASSERT_TRUE(job->WaitFor(TPrepareJob::phScanned, TPrepareJob::NowMs() + 10000));
    const TTrackScanData all = job->ScanData();
    EXPECT_DOUBLE_EQ(all.start_sec, whole.start_sec);
    EXPECT_DOUBLE_EQ(all.end_sec, whole.end_sec);
    EXPECT_EQ(all.DetectedMixPoint, whole.DetectedMixPoint);
    EXPECT_DOUBLE_EQ(all.length_sec, whole.length_sec);
}

namespace {

struct PreparePlayerTest : OfflinePlayerTest {
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        player->OnBeforePlay = [this](TPlayback*, bool skipped) { events << (skipped ? "skipped" : "before"); };
        player->OnBeforeCreateStream = [this](TPlayback*) { ++created; };
        // The longest the main thread was away between two rendered blocks (real time).
        render->setBetweenBlocks([this] {
            const qint64 now = TPrepareJob::NowMs();
            if (lastBlock > 0) longestStep = std::max(longestStep, now - lastBlock);
            lastBlock = now;
        });
    }
    void TearDown() override {
        audio_prepare::SetBeforeScan(nullptr);
        OfflinePlayerTest::TearDown();
    }
    // The longest run of silent frames (left channel) between the first and the last sound.
    double longestSilence() const {
        const auto& out = render->output();
        const std::int64_t n = std::int64_t(out.size() / 2);
        std::int64_t first = -1, last = -1;
        for (std::int64_t f = 0; f < n; ++f)
            if (out[std::size_t(2 * f)] != 0.0f) {
                if (first < 0) first = f;
                last = f;
            }
        std::int64_t run = 0, best = 0;
        for (std::int64_t f = first; f >= 0 && f <= last; ++f) {
            run = out[std::size_t(2 * f)] == 0.0f ? run + 1 : 0;
            best = std::max(best, run);
        }
        return double(best) / kRate;
    }
    int created = 0;
    qint64 lastBlock = 0, longestStep = 0;
};

const QString kCannotOpen = "0:Unable to play! Error code 2 (unable to open the file/invalid server address).";

} // namespace

// A row whose open never returns (a share that hangs), in the middle of the list or the first
// to start: the start waits for it a short while on the main thread, then without holding it;
// after about a second the row is given up as one that cannot be opened, and the list goes
// on. The air has no silence over 1.5 s, and the main thread is never away for long.
TEST_F(PreparePlayerTest, RowThatNeverOpensIsGivenUpAndTheListGoesOn) {
    HeldOpener opener({"hung.wav"});
    add(fx.tone("a.wav", 440, 2.0));
    add(fx.tone("hung.wav", 550, 2.0));
    add(fx.tone("b.wav", 660, 2.0));
    add(fx.tone("c.wav", 880, 2.0));
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first == 0 ? "after a tone" : "the first row");
        starts.clear();
        reports.clear();
        events.clear();
        render->clearOutput();
        longestStep = lastBlock = 0;
        start(first);
        render->renderUntil([&] { return starts.size() >= size_t(first == 0 ? 3 : 2); }, 8 * kRate);
        const QStringList want = first == 0 ? QStringList{"a.wav", "b.wav", "c.wav"} : QStringList{"b.wav", "c.wav"};
        ASSERT_EQ(startedNames(), want);
        EXPECT_EQ(reports, QStringList{kCannotOpen}) << "the row is named in the log as one that does not open";
        // The log names the row: its start is reported before the error.
        EXPECT_EQ(events.size(), want.size() + 1);
        if (first == 0) EXPECT_LT(longestSilence(), 1.5);
        EXPECT_LT(longestStep, 1000) << "the main thread was held for " << longestStep << " ms";
        player->Stop(0);
        render->render(kRate / 10);
    }
    EXPECT_EQ(opener.opened("hung.wav"), 2) << "each start tries it once";
}

// A start still waiting for its file is given up by a stop (nothing starts later) and by the
// row's deletion (the list goes on with the row after it).
TEST_F(PreparePlayerTest, StartWaitingForItsFileFollowsStopsAndEdits) {
    HeldOpener opener({"hung.wav"});
    add(fx.tone("a.wav", 440, 2.0));
    add(fx.tone("hung.wav", 550, 2.0));
    add(fx.tone("b.wav", 660, 2.0));
    start(1);
    player->Stop(0);
    render->render(2 * kRate);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

    start(1);
    pl.DelTrack(1);
    render->renderUntil([&] { return !starts.empty(); }, 3 * kRate);
    EXPECT_EQ(startedNames(), QStringList{"b.wav"});
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

// The scan of the end and the mix point still running when its item starts: the item starts
// with what is known (its start, its end, no mix point), and takes the rest when it comes.
TEST_F(PreparePlayerTest, ScanThatComesLateCompletesTheMarks) {
    // 0.3 s of silence, 2 s of tone, 1 s of silence.
    const QString fn = fx.wav("tail.wav", kRate, 2, std::int64_t(3.3 * kRate), [](std::int64_t f, float* o) {
        const double t = double(f) / kRate;
        o[0] = o[1] = t < 0.3 || t >= 2.3 ? 0.0f : float(0.5 * std::sin(2 * M_PI * 440 * t));
    });
    add(fn);
    add(fx.tone("b.wav", 660, 2.0));
    auto held = std::make_shared<Gate>();
    audio_prepare::SetBeforeScan([held](const QString& f) {
        if (f.endsWith("tail.wav")) held->pass();
    });
    start();
    ASSERT_EQ(startedNames(), QStringList{"tail.wav"});
    TPlaybackEngine* e = player->GetMainStream();
    EXPECT_EQ(e->TimeMark(tmLen), 3300);
    EXPECT_NEAR(e->TimeMark(tmCueIn), 300, 30) << "the start is known at once";
    EXPECT_EQ(e->TimeMark(tmCueOut), 3300) << "the end not yet";
    render->render(kRate / 2);
    EXPECT_EQ(e->TimeMark(tmCueOut), 3300);

    held->release();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0);
        return e->TimeMark(tmCueOut) != 3300;
    }));
    EXPECT_NEAR(e->TimeMark(tmCueOut), 2300, 30) << "the end's silence is cut once scanned";
    render->renderUntil([&] { return starts.size() >= 2; }, 4 * kRate);
    ASSERT_EQ(startedNames(), (QStringList{"tail.wav", "b.wav"}));
    // b starts 1 s before the cut end (the type's mix), not 1 s before the file's end; the
    // item sounded from its cue-in.
    EXPECT_NEAR(double(starts[1].second) / kRate, 2.3 - 1.0 - 0.3, 0.05);
}

// A row that does not open (an empty file, a header without audio) keeps its play count and
// its last-played date; the row that plays is counted once, written back off the main thread.
TEST_F(PreparePlayerTest, RowThatDoesNotOpenKeepsItsPlayCount) {
    auto lock = std::make_shared<std::mutex>();
    auto writes = std::make_shared<QStringList>();
    playlist_services::Services().ReadTrackInfo = [](const QString& fn, TPlaylistEntry& t, qint32, QByteArray*) {
        t.Filename = fn;
        t.PlayCount = 5;
        return 3;
    };
    playlist_services::Services().WriteTrackInfo = [lock, writes](const QString& fn, const TPlaylistEntry& t, qint32 f) {
        std::lock_guard l(*lock);
        *writes << QString("%1 %2 %3").arg(QFileInfo(fn).fileName()).arg(t.PlayCount).arg(f);
        return true;
    };
    const QString empty = fx.dir() + "/empty.wav", header = fx.dir() + "/header.wav";
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    {
        // A WAV header that announces data it does not hold.
        QFile full(fx.tone("full.wav", 440, 1.0));
        ASSERT_TRUE(full.open(QIODevice::ReadOnly));
        QFile h(header);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        h.write(full.read(44));
    }
    // The counts as the loader read them.
    for (const QString& f : {empty, header, fx.tone("good.wav", 660, 1.0)}) add(f)->T.PlayCount = 5;
    start();
    render->renderUntil([&] { return !starts.empty(); }, 3 * kRate);
    ASSERT_EQ(startedNames(), QStringList{"good.wav"});
    EXPECT_EQ(reports.filter("0:Unable to play! Error code ").size(), 2) << reports.join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard l(*lock);
        return !writes->isEmpty();
    }));
    QThread::msleep(100);
    {
        std::lock_guard l(*lock);
        EXPECT_EQ(*writes, QStringList{"good.wav 6 2"});
    }
    EXPECT_EQ(pl.Items(0)->T.PlayCount, 5);
    EXPECT_EQ(pl.Items(0)->LastPlayed, 0.0);
    EXPECT_EQ(pl.Items(1)->T.PlayCount, 5);
    EXPECT_EQ(pl.Items(2)->T.PlayCount, 6);
    EXPECT_NE(pl.Items(2)->LastPlayed, 0.0);
}

// A file that opens while its tags are slow to read (a tag reader that hangs a while): the
// item is not held for them; it starts with its record as it was, and takes its tags, and its
// play count, when they come.
TEST_F(PreparePlayerTest, SlowTagsHoldNoItemThatOpened) {
    auto gate = std::make_shared<Gate>();
    auto lock = std::make_shared<std::mutex>();
    auto writes = std::make_shared<QStringList>();
    playlist_services::Services().ReadTrackInfo = [gate](const QString& fn, TPlaylistEntry& t, qint32, QByteArray*) {
        if (fn.endsWith("slow.wav")) gate->pass();
        t.Filename = fn;
        t.Title = "Read " + QFileInfo(fn).baseName();
        t.PlayCount = 7;
        return 3;
    };
    playlist_services::Services().WriteTrackInfo = [lock, writes](const QString& fn, const TPlaylistEntry& t, qint32) {
        std::lock_guard l(*lock);
        *writes << QString("%1 %2").arg(QFileInfo(fn).fileName()).arg(t.PlayCount);
        return true;
    };
    add(fx.tone("slow.wav", 440, 3.0))->T.PlayCount = 7;
    start();
    ASSERT_EQ(startedNames(), QStringList{"slow.wav"}) << "the start waits only its short while for the tags";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
    EXPECT_EQ(pl.Items(0)->T.Title, QString()) << "its record as it was";
    bool titled = false;
    player->OnPlayingTitleUpdate = [&](TPlayback*) { titled = true; };

    gate->release();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0);
        return pl.Items(0)->T.Title == "Read slow";
    }));
    EXPECT_TRUE(titled);
    EXPECT_EQ(pl.Items(0)->T.PlayCount, 8);
    EXPECT_EQ(pl.Items(0)->T.Duration, 3000);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard l(*lock);
        return !writes->isEmpty();
    }));
    std::lock_guard l(*lock);
    EXPECT_EQ(*writes, QStringList{"slow.wav 8"});
}

// The next item's file opens only after its preload point: the preload does not wait for it.
// When it opens before the item's turn the start takes the preloaded engine; when it opens
// during the turn's wait the start takes the preparation over: the file is opened once.
TEST_F(PreparePlayerTest, PreloadThatOpensLateIsTakenAtItsTurn) {
    settings.PreloadTime = 1500; // 0.5 s into a 3 s item that mixes 1 s before its end
    for (const bool beforeTurn : {true, false}) {
        SCOPED_TRACE(beforeTurn ? "opened before the turn" : "opened during the turn's wait");
        HeldOpener opener({"b.wav"});
        pl.ClearPlaylist(cfAll);
        starts.clear();
        created = 0;
        longestStep = lastBlock = 0;
        add(fx.tone("a.wav", 440, 3.0));
        add(fx.tone("b.wav", 660, 2.0));
        start();
        render->render(kRate * 6 / 10);
        ASSERT_EQ(opener.gate->waiters(), 1) << "the preload asked for b";
        if (beforeTurn) {
            opener.releaseAndSettle("b.wav", clock);
            render->render(kRate / 2);
        } else {
            render->render(kRate * 15 / 10); // a's mix point passed: b's start waits
            EXPECT_EQ(startedNames(), QStringList{"a.wav"});
            opener.releaseAndSettle("b.wav", clock);
        }
        render->renderUntil([&] { return starts.size() >= 2; }, 3 * kRate);
        ASSERT_EQ(startedNames(), (QStringList{"a.wav", "b.wav"}));
        EXPECT_EQ(opener.opened("b.wav"), 1);
        EXPECT_EQ(created, beforeTurn ? 1 : 2) << "b's engine came preloaded only when it opened before its turn";
        EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
        EXPECT_LT(longestStep, 1000);
        player->Stop(0);
        render->render(kRate / 10);
    }
}
