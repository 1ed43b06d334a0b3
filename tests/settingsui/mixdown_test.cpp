// Mixdown: real tracks made by sox rendered through the real encoders (flac, lame, oggenc,
// ffmpeg, opusenc) and checked with ffmpeg/ffprobe: the file against the PCM the encoder got,
// the tones where the marks put them, the cue sheet's bytes, the dialog's refusals and log.
#include "settings_fixture.h"

#include "audio_playback.h"
#include "com_settings_types.h"
#include "frm_mixdown.h"
#include "streamarchive.h"
#include "hv_utils_text.h"
#include "test_util.h"
#include "tone_level.h"
#include "ui_frm_mixdown.h"
#include "ui_frm_mixdownsettings.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <mutex>
#include <vector>

using namespace settingstest;

namespace {

constexpr int kRate = 44100;

class MixdownTest : public SettingsTest {
protected:
    MixdownTest() {
        TPlFileType* general = Profile.FileTypes()->GetItem(1);
        general->IsMix = true;
        general->Mix = 1.0f; // the next track starts 1 s before the end
        general->IsFadeOut = true;
        general->FadeOut = 1.0f;
        general->IsFadeIn = false;
        frm_mixdown::CueSheetYear() = [] { return 2024; };
        frm_mixdown::ActivePlaylist() = [this]() -> const TPlaylist* { return Source.get(); };
        Source = std::make_unique<TPlaylist>();
    }
    ~MixdownTest() override {
        frm_mixdown::ActivePlaylist() = nullptr;
        frm_mixdown::CueSheetYear() = [] { return 2024; };
    }
    // A tone of AHz for ASeconds (stereo, 44.1 kHz) made by sox.
    QString Tone(const QString& AName, int AHz, double ASeconds) {
        const QString fn = Data.filePath(AName);
        EXPECT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", QString::number(kRate), "-c", "2", "-b", "16", fn,
                                                              "synth", QString::number(ASeconds), "sine",
                                                              QString::number(AHz), "gain", "-6"}));
        return fn;
    }
    TPlaylistItem* Add(const QString& AFN, const QString& ATitle, const QString& AArtist) {
        TPlaylistItem* it = Source->AddTrack(AFN, TPlaylistAddParams());
        it->T.Title = ATitle;
        it->T.Artist = AArtist;
        it->InfoLoaded = true;
        return it;
    }
    void ThreeTones() {
        Add(Tone("a.wav", 440, 3), "First", "Alpha");
        Add(Tone("b.wav", 880, 3), "Say \"hi\"\r\nnow", "Beta");
        Add(Tone("c.wav", 1320, 3), "Third", "Gamma");
    }
    // Runs the event loop until the renderer is done (or 60 s passed).
    static bool WaitDone(TRenderer& R) {
        QElapsedTimer t;
        t.start();
        while (!R.Done() && t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return R.Done();
    }
    // Runs the event loop until ADone() is true or AMs have passed; true when it became true.
    static bool Serving(const std::function<bool()>& ADone, int AMs) {
        QElapsedTimer t;
        t.start();
        while (!ADone() && t.elapsed() < AMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return ADone();
    }
    // The file decoded by ffmpeg as 16-bit samples at AChannels.
    static std::vector<qint16> Decode(const QString& AFile, int AChannels) {
        const QString raw = AFile + QStringLiteral(".raw");
        EXPECT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", AFile, "-f", "s16le",
                                                                 "-ac", QString::number(AChannels), raw}));
        const QByteArray b = testutil::readFile(raw);
        std::vector<qint16> out(std::size_t(b.size()) / 2);
        std::memcpy(out.data(), b.constData(), out.size() * 2);
        return out;
    }
    static QString Probe(const QString& AFile) {
        QString out;
        testutil::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                      "stream=codec_name,channels", "-of", "csv=p=0", AFile},
                          &out);
        out = out.trimmed();
        while (out.endsWith(u',')) out.chop(1);
        return out;
    }

    std::unique_ptr<TPlaylist> Source;
};

struct Fed {
    std::mutex M;
    std::vector<float> Samples;
    int Channels = 0;
};

TEST_F(MixdownTest, FlacHoldsExactlyTheMixWithTonesAndCueTimesWhereTheMarksPutThem) {
    ThreeTones();
    const QString out = Data.filePath(QStringLiteral("new folder/show.flac"));
    TRenderer r(kRate, 2, 256, 3, out);
    Fed fed;
    r.OnEncoderBlock = [&](const float* s, int n, int ch) {
        std::lock_guard g(fed.M);
        fed.Channels = ch;
        fed.Samples.insert(fed.Samples.end(), s, s + std::size_t(n) * ch);
    };
    QStringList log;
    r.OnReportEvent = [&](const QString& m, qint32) { log << m; };
    r.Render(Source.get());
    ASSERT_TRUE(WaitDone(r)) << log.join('\n').toStdString();
    EXPECT_EQ(log.value(0), QStringLiteral("Alpha - First"));
    EXPECT_EQ(log.last(), QStringLiteral("* Done *"));

    // The file is exactly what the encoder was fed.
    const std::vector<qint16> pcm = Decode(out, 2);
    ASSERT_EQ(fed.Channels, 2);
    ASSERT_EQ(pcm.size(), fed.Samples.size());
    std::size_t diff = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i)
        if (pcm[i] != qint16(std::lrintf(std::clamp(fed.Samples[i], -1.0f, 1.0f) * 32767.0f))) ++diff;
    EXPECT_EQ(diff, 0u);
    // The timeline: starts at 0, 2 and 4 s, the last ends at 7 s (within one 5 ms block).
    EXPECT_NEAR(double(pcm.size() / 2), 7.0 * kRate, kRate / 200.0);
    struct Window {
        double From, To;
        int Hz;
    };
    for (const Window w : {Window{0.5, 1.5, 440}, Window{3.2, 3.8, 880}, Window{5.2, 6.8, 1320}}) {
        const std::size_t from = std::size_t(w.From * kRate), n = std::size_t((w.To - w.From) * kRate);
        for (int hz : {440, 880, 1320}) {
            const double a = testutil::toneAmplitude(pcm.data() + 2 * from, n, hz, kRate, 2) / 32767.0;
            if (hz == w.Hz) EXPECT_GT(a, 0.4) << w.From << " s, " << hz << " Hz";
            else EXPECT_LT(a, 0.02) << w.From << " s, " << hz << " Hz";
        }
    }

    // The cue sheet beside the file: golden bytes, each index within one CD frame.
    const QByteArray cue = testutil::readFile(Data.filePath(QStringLiteral("new folder/show.cue")));
    const QByteArray golden = "\xEF\xBB\xBF"
                              "REM DATE 2024\r\n"
                              "REM COMMENT  \"Created in Corvanta\"\r\n"
                              "FILE \"show.flac\" FLAC\r\n"
                              "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    PERFORMER \"Alpha\"\r\n    INDEX 01 00:00:00\r\n"
                              "  TRACK 02 AUDIO\r\n    TITLE \"Say 'hi' now\"\r\n    PERFORMER \"Beta\"\r\n    INDEX 01 00:02:00\r\n"
                              "  TRACK 03 AUDIO\r\n    TITLE \"Third\"\r\n    PERFORMER \"Gamma\"\r\n    INDEX 01 00:04:00\r\n";
    EXPECT_EQ(QString::fromUtf8(cue), QString::fromUtf8(golden));
}

TEST_F(MixdownTest, CueTimesAndTheExclusionOfFileTypes) {
    // Cue times round to the nearest of 75 frames a second, a 75th carrying into the seconds.
    for (const auto& [ms, text] : std::vector<std::pair<qint64, QString>>{
             {0, "00:00:00"}, {59995, "01:00:00"}, {61200, "01:01:15"}, {3600000, "60:00:00"}})
        EXPECT_EQ(hv_utils::FormatCueTime(ms), text) << ms;

    // A jingle type left out: the tracks still count 01, 02.
    TPlFileType* jingle = Profile.FileTypes()->Add();
    jingle->Name = QStringLiteral("Jingle");
    jingle->Id = QStringLiteral("JNG");
    jingle->FileTypeFolders = Data.filePath(QStringLiteral("jingles")) + u'/';
    QDir().mkpath(Data.filePath(QStringLiteral("jingles")));
    Profile.MixdownCuesheetExcludeFT = true;
    Profile.MixdownCuesheetExcludeFTList = QStringLiteral("other\njng");
    Add(Tone("a.wav", 440, 1.5), "One", "A");
    Add(Tone("jingles/j.wav", 880, 1.5), "Jingle", "J");
    Add(Tone("c.wav", 1320, 1.5), "Two", "C");
    // A file name with double quotes: the FILE line names the file as it is.
    TRenderer r(kRate, 2, 128, 0, Data.filePath(QStringLiteral("show \"live\".mp3")));
    r.Render(Source.get());
    ASSERT_TRUE(WaitDone(r));
    const QStringList cue = r.CueSheet();
    EXPECT_EQ(cue.filter(QStringLiteral("TRACK")), QStringList({"  TRACK 01 AUDIO", "  TRACK 02 AUDIO"}));
    EXPECT_EQ(cue.filter(QStringLiteral("TITLE")), QStringList({"    TITLE \"One\"", "    TITLE \"Two\""}));
    EXPECT_EQ(cue.value(2), QStringLiteral("FILE \"show \"live\".mp3\" MP3"));
    EXPECT_TRUE(QFile::exists(Data.filePath(QStringLiteral("show \"live\".mp3"))));
}

TEST_F(MixdownTest, EveryFormatIsWhatFfprobeSaysAndMonoCarriesTheMix) {
    Add(Tone("a.wav", 440, 1), "One", "A");
    struct Case {
        int Format, Chans;
        QString Ext, Codec;
        int ProbedChannels;
    };
    for (const Case& c : {Case{0, 2, "mp3", "mp3", 2}, Case{1, 2, "ogg", "vorbis", 2}, Case{2, 2, "aac", "aac", 2},
                          Case{4, 2, "opus", "opus", 2}, Case{2, 1, "aac", "aac", 1}, Case{3, 1, "flac", "flac", 1}}) {
        const QString out = Data.filePath(QStringLiteral("out%1%2.%3").arg(c.Format).arg(c.Chans).arg(c.Ext));
        TRenderer r(c.Format == 4 ? 48000 : kRate, c.Chans, 64, c.Format, out);
        Fed fed;
        r.OnEncoderBlock = [&](const float* s, int n, int ch) {
            std::lock_guard g(fed.M);
            fed.Channels = ch;
            fed.Samples.insert(fed.Samples.end(), s, s + std::size_t(n) * ch);
        };
        r.Render(Source.get());
        ASSERT_TRUE(WaitDone(r)) << c.Ext.toStdString();
        EXPECT_EQ(Probe(out), QStringLiteral("%1,%2").arg(c.Codec).arg(c.ProbedChannels)) << out.toStdString();
        if (c.Chans == 1) {
            // The encoder got one channel, the tone at the stereo mix's level.
            EXPECT_EQ(fed.Channels, 1);
            const std::vector<qint16> pcm = Decode(out, 1);
            ASSERT_GT(pcm.size(), std::size_t(kRate / 2));
            EXPECT_GT(testutil::toneAmplitude(pcm.data() + kRate / 10, kRate / 2, 440, kRate) / 32767.0, 0.4) << out.toStdString();
        }
    }
}

TEST_F(MixdownTest, DialogRefusesWhatCannotRenderAndLogsFailures) {
    TMixdownFrm dlg;
    Ui::TMixdownFrm* f = dlg.Form();
    EXPECT_EQ(f->cbSampleFreq->currentText(), QStringLiteral("44100"));
    EXPECT_EQ(f->cbFormat->currentText(), QStringLiteral("MP3"));
    EXPECT_EQ(f->cbChannels->currentText(), QStringLiteral("stereo"));
    EXPECT_EQ(f->cbBitrate->currentText(), QStringLiteral("256"));

    // A stream address, a command line, a ".command" item, a line input: the warning box.
    for (const QString& bad : {QStringLiteral("http://example.invalid/stream"), QStringLiteral("stop"),
                               QStringLiteral("x.command"), QStringLiteral("line.in")}) {
        Source = std::make_unique<TPlaylist>();
        Add(Tone("a.wav", 440, 1), "One", "A");
        Source->AddItem(new TPlaylistItem());
        Source->Items(1)->FN = bad;
        Service.clearRecords();
        dlg.btRenderClick();
        ASSERT_EQ(Service.messages().size(), 1u) << bad.toStdString();
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_TRUE(Service.messages()[0].text.startsWith("Playlist contains items that are not supported"));
        EXPECT_TRUE(Service.fileRequests().empty());
        EXPECT_EQ(dlg.Renderer(), nullptr);
    }
    Source = std::make_unique<TPlaylist>();
    Source->AddItem(new TPlaylistItem());
    Source->Items(0)->FN = QStringLiteral("mic.in");
    EXPECT_TRUE(frm_mixdown::CanRender(Source.get()));

    // An empty list renders at once: the three head lines; bad numbers give 44100 and 256.
    Source = std::make_unique<TPlaylist>();
    f->cbFormat->setCurrentIndex(3);
    f->cbBitrate->setCurrentText(QStringLiteral("abc"));
    const QString weird = Data.filePath(QStringLiteral("it's \"$HOME\" é/show $1.flac"));
    Service.answerFiles(QStringList{weird});
    dlg.btRenderClick();
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("*.flac|*.flac"));
    ASSERT_NE(dlg.Renderer(), nullptr);
    ASSERT_TRUE(WaitDone(*dlg.Renderer()));
    EXPECT_EQ(dlg.LogText(), QStringLiteral("* Starting *\n* Done *"));
    EXPECT_TRUE(QFileInfo::exists(weird));
    EXPECT_EQ(testutil::readFile(dlg.Renderer()->CueFileName()).count("\r\n"), 3);

    // An unplayable file: its error in the log, the render goes on to the next.
    Add(Data.filePath(QStringLiteral("missing.wav")), "Gone", "X");
    Add(Tone("a.wav", 440, 1), "One", "A");
    Service.answerFiles(QStringList{Data.filePath(QStringLiteral("two.flac"))});
    dlg.btRenderClick();
    ASSERT_TRUE(WaitDone(*dlg.Renderer()));
    EXPECT_EQ(dlg.LogText(), QStringLiteral("* Starting *\nX - Gone\nUnable to play! Error code 2 (unable to open the file/invalid "
                                            "server address).\nA - One\n* Done *"));

    // An encoder that exits at once (a "lame" of the program's plug-ins that ends without
    // reading): an error line, the render ends.
    QDir().mkpath(Data.filePath(QStringLiteral("Plugins")));
    const QString fake = Data.filePath(QStringLiteral("Plugins/lame"));
    ASSERT_TRUE(testutil::writeFile(fake, "#!/bin/sh\nexit 3\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    streamarchive::SetProgramFolder(Data.path());
    Add(Tone("long.wav", 440, 20), "Long", "A");
    f->cbFormat->setCurrentIndex(0);
    Service.answerFiles(QStringList{Data.filePath(QStringLiteral("bad.mp3"))});
    dlg.btRenderClick();
    const bool ended = WaitDone(*dlg.Renderer());
    streamarchive::SetProgramFolder(QString());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(dlg.LogText().contains(QStringLiteral("The encoder stopped before the end of the list: its program ended with exit status 3.")))
        << dlg.LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Data.filePath(QStringLiteral("bad.cue"))));

    // No encoder program: the log says so, nothing hangs.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", Data.path().toLocal8Bit());
    Service.answerFiles(QStringList{Data.filePath(QStringLiteral("three.flac"))});
    dlg.btRenderClick();
    qputenv("PATH", path);
    EXPECT_TRUE(dlg.LogText().contains(QStringLiteral("Unable to start encoder. Code: 44"))) << dlg.LogText().toStdString();
}

// The encoder's end decides the render: a stand-in encoder that takes the whole list and then
// exits 0 gives "* Done *" and the cue sheet; one that exits 1, is killed or hangs past its
// wait gives a line that names its end, no cue sheet, and the file as it wrote it. While the
// render waits for the hanging one, the main thread goes on.
TEST_F(MixdownTest, OnlyAnEncoderThatExitsZeroFinishesTheRender) {
    QDir().mkpath(Data.filePath(QStringLiteral("Plugins")));
    ASSERT_TRUE(QFile::copy(testutil::builtPath(CV_STANDIN_ENCODER), Data.filePath(QStringLiteral("Plugins/lame"))));
    streamarchive::SetProgramFolder(Data.path());
    const int wait = frm_mixdown::EncoderFinishWaitMs();
    frm_mixdown::EncoderFinishWaitMs() = 3000;
    Add(Tone("a.wav", 440, 1), "One", "A");
    struct Case {
        const char* End;
        QString Last; // the render's last log line
    };
    for (const Case& c : {Case{"0", "* Done *"},
                          Case{"1", "The encoder failed at the end of the list: its program ended with exit status 1."},
                          Case{"kill", "The encoder failed at the end of the list: its program was ended by signal 9 (Killed)."},
                          Case{"hang", "The encoder failed at the end of the list: its program did not finish within 3 s and was ended."}}) {
        SCOPED_TRACE(c.End);
        qputenv("CV_STANDIN_END", c.End);
        const QString out = Data.filePath(QStringLiteral("end-%1.mp3").arg(QLatin1String(c.End)));
        TRenderer r(kRate, 2, 128, 0, out);
        std::atomic<qint64> fed{0};
        r.OnEncoderBlock = [&](const float*, int n, int ch) { fed += qint64(n) * ch; };
        QStringList log;
        r.OnReportEvent = [&](const QString& m, qint32) { log << m; };
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        tick.start(20);
        r.Render(Source.get());
        ASSERT_TRUE(WaitDone(r)) << log.join('\n').toStdString();
        EXPECT_EQ(log.last(), c.Last) << log.join('\n').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("* Done *")), c.Last == QStringLiteral("* Done *") ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(r.CueFileName()), c.Last == QStringLiteral("* Done *"));
        // The file holds all the encoder took (16-bit samples), nothing removed.
        EXPECT_EQ(QFileInfo(out).size(), fed.load() * 2);
        EXPECT_GT(fed.load(), kRate);
        EXPECT_LT(longestGap, 1000);
    }
    qunsetenv("CV_STANDIN_END");
    frm_mixdown::EncoderFinishWaitMs() = wait;
    streamarchive::SetProgramFolder(QString());
}

// lame rendering onto a small file system that fills up: it fails, the log names its exit
// status, there is no "* Done *" and no cue sheet, and what it wrote stays.
TEST_F(MixdownTest, AnEncoderThatFillsTheDiskFailsTheRender) {
    const QString disk = Data.filePath(QStringLiteral("small"));
    QDir().mkpath(disk);
    ASSERT_TRUE(testutil::runTool(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}))
        << "a small tmpfs could not be mounted";
    struct Unmount {
        QString Dir;
        ~Unmount() { testutil::runTool(QStringLiteral("umount"), {Dir}); }
    } unmount{disk};
    Add(Tone("a.wav", 440, 10), "One", "A");
    const QString out = disk + QStringLiteral("/show.mp3");
    TRenderer r(kRate, 2, 320, 0, out);
    QStringList log;
    r.OnReportEvent = [&](const QString& m, qint32) { log << m; };
    r.Render(Source.get());
    ASSERT_TRUE(WaitDone(r)) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("* Done *"))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("its program ended with exit status 1."))) << log.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(r.CueFileName()));
    EXPECT_GT(QFileInfo(out).size(), 0);
}

TEST_F(MixdownTest, ClosingMidRenderStopsTheEncoderAndWritesNoCueSheet) {
    Add(Tone("long.wav", 440, 60), "Long", "A");
    TMixdownFrm dlg;
    dlg.Form()->cbFormat->setCurrentIndex(3);
    const QString out = Data.filePath(QStringLiteral("partial.flac"));
    Service.answerFiles(QStringList{out});
    dlg.btRenderClick();
    ASSERT_NE(dlg.Renderer(), nullptr);
    QElapsedTimer t;
    t.start();
    while (dlg.Renderer()->TotalBytes() < 8 * kRate * 5 && t.elapsed() < 30000) QCoreApplication::processEvents();
    dlg.reject();
    EXPECT_EQ(dlg.Renderer(), nullptr);
    EXPECT_TRUE(QFileInfo(out).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(Data.filePath(QStringLiteral("partial.cue"))));
}

// Every way to close the dialog while the encoder finishes its file (a script that takes its
// input, then waits 60 s in a child before it would end): the call returns at once and the
// window is gone; the script and its child are stopped; the log has no "* Done *" and there is
// no cue sheet.
TEST_F(MixdownTest, ClosingDuringTheEncodersEndStopsItAtOnce) {
    QDir().mkpath(Data.filePath(QStringLiteral("Plugins")));
    const QString pids = Data.filePath(QStringLiteral("pids"));
    const QString script = Data.filePath(QStringLiteral("Plugins/lame"));
    ASSERT_TRUE(testutil::writeStallingEncoder(script, pids));
    streamarchive::SetProgramFolder(Data.path());
    Profile.MixdownCuesheet = true;
    Add(Tone("a.wav", 440, 1), "One", "A");
    const std::pair<const char*, std::function<void(TMixdownFrm&)>> ways[] = {
        {"Close button", [](TMixdownFrm& d) { d.Form()->Button3->click(); }},
        {"Escape", [](TMixdownFrm& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](TMixdownFrm& d) { d.windowHandle()->close(); }}, // as the window manager asks
        {"main window closing", [](TMixdownFrm&) { ui::closeModalWindows(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        QFile::remove(pids);
        TMixdownFrm dlg;
        dlg.setModal(true);
        dlg.show();
        const QString out = Data.filePath(QStringLiteral("show.mp3"));
        Service.answerFiles(QStringList{out});
        dlg.btRenderClick();
        ASSERT_NE(dlg.Renderer(), nullptr);
        // The list is rendered and the script waits in its child.
        ASSERT_TRUE(Serving(
            [&] { return dlg.Renderer()->Finishing() && testutil::readFile(pids).count('\n') == 2; }, 60000))
            << dlg.LogText().toStdString();
        std::vector<std::unique_ptr<testutil::ProcessRef>> programs;
        for (const QByteArray& pid : testutil::readFile(pids).split('\n'))
            if (!pid.isEmpty()) programs.push_back(std::make_unique<testutil::ProcessRef>(pid.toLongLong()));
        QElapsedTimer t;
        t.start();
        close(dlg);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Renderer(), nullptr);
        for (const auto& p : programs) {
            EXPECT_TRUE(Serving([&] { return !p->running(); }, 30000)) << "not stopped: " << p->pid();
            p->signal(SIGKILL);
        }
        EXPECT_FALSE(dlg.LogText().contains(QStringLiteral("* Done *"))) << dlg.LogText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(Data.filePath(QStringLiteral("show.cue"))));
    }
    streamarchive::SetProgramFolder(QString());
}

TEST_F(MixdownTest, SettingsDialogStoresTheThreeProfileKeys) {
    for (const QString& n : {"Jingle", "Promo", "Spot"}) {
        TPlFileType* t = Profile.FileTypes()->Add();
        t->Name = n;
        t->Id = n.toUpper();
    }
    Profile.MixdownCuesheet = true;
    Profile.MixdownCuesheetExcludeFT = false;
    Profile.MixdownCuesheetExcludeFTList = QStringLiteral("promo");
    {
        TMixdownSettingsFrm f(&Profile);
        QListWidget* l = f.Form()->ListView1;
        ASSERT_EQ(l->count(), Profile.FileTypes()->Count() - 2);
        const int first = l->count() - 3;
        EXPECT_EQ(l->item(first + 1)->checkState(), Qt::Checked);
        l->item(first)->setCheckState(Qt::Checked);
        l->item(first + 2)->setCheckState(Qt::Checked);
        f.Form()->chSaveCuesheet->setChecked(false);
        f.Form()->chCueExcludeFT->setChecked(true);
        f.OkClick();
    }
    EXPECT_FALSE(Profile.MixdownCuesheet);
    EXPECT_TRUE(Profile.MixdownCuesheetExcludeFT);
    EXPECT_EQ(Profile.MixdownCuesheetExcludeFTList, QStringLiteral("JINGLE\nPROMO\nSPOT"));
    {
        TMixdownSettingsFrm f(&Profile);
        f.Form()->chSaveCuesheet->setChecked(true);
        f.reject(); // Cancel stores nothing
    }
    EXPECT_FALSE(Profile.MixdownCuesheet);
}

} // namespace
