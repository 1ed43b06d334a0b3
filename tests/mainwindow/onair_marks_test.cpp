// The window's answers to the time marks a station keeps with its files: tones made by sox
// whose marks are saved as the track editor saves them (the additional information of the
// files), read back by the playlist's own loader and played by the real main player. The
// now-playing bar's marks against the file's end silence (found by the player's scan), the
// marks kept while the deleted row's file plays on, the intro countdown started at the outro
// mark, and the selection after a stop at the end of a track.
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "TagEdit.h"
#include "Tagger.h"
#include "audio_levels.h"
#include "audio_playback_engines.h"
#include "com_settings_profile.h"
#include "copydatarecords.h"
#include "db_sqlite.h"
#include "fr_playlist.h"
#include "onair_fixture.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

#include <algorithm>

#include <sys/xattr.h>

using onairtest::OnAirTest;

namespace {

class OnAirMarksTest : public OnAirTest {
protected:
    void SetUp() override {
        OnAirTest::SetUp();
        // The additional information of a WAV file lives in an extended attribute of it.
        const QByteArray probe = QFile::encodeName(path(QStringLiteral("xattr-probe")));
        ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("xattr-probe")), "x"));
        ASSERT_EQ(::setxattr(probe.constData(), "user.probe", "1", 1, 0), 0) << "the test folder has no user extended attributes";
        TdmSQLite::ResetConnectionDefinitions();
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        TDatabaseParams p;
        p.DBPath = path(QStringLiteral("tracks.db"));
        p.UsrDir = path(QString());
        TagEdit::InitDatabase(aiAPE, p);
    }
    void TearDown() override {
        OnAirTest::TearDown();
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
        TdmSQLite::ResetConnectionDefinitions();
    }

    struct Marks {
        qint32 intro = -1, outro = -1, mix = -1, fadeOut = -1, cueIn = -1;
    };
    // A sox tone of ASeconds followed by ASilence seconds of digital silence, with the marks
    // saved in its additional information; the marks are read back once to be sure.
    QString markedTone(const QString& AName, double ASeconds, double ASilence, int AHz, const Marks& AMarks) {
        const QString fn = path(AName);
        QDir().mkpath(QFileInfo(fn).path());
        EXPECT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16", fn, "synth",
                                                              QString::number(ASeconds), "sine", QString::number(AHz), "vol",
                                                              "0.5", "pad", "0", QString::number(ASilence)}));
        TPlaylistEntry t;
        t.Filename = fn;
        t.Intro = AMarks.intro;
        t.Outro = AMarks.outro;
        t.MixPoint = AMarks.mix;
        t.FadeOut = AMarks.fadeOut;
        t.CueIn = AMarks.cueIn;
        EXPECT_NE(TagEdit::WriteTrackInfo(fn, t, TagEdit::wfAddInfoOnly), 0);
        TPlaylistEntry back;
        TagEdit::ReadTrackInfo(fn, back, TagEdit::rfAddInfoOnly);
        EXPECT_EQ(back.Intro, AMarks.intro);
        EXPECT_EQ(back.Outro, AMarks.outro);
        EXPECT_EQ(back.MixPoint, AMarks.mix);
        return fn;
    }
    // The files as rows of the first page's list, their track information read by the list's
    // own loader (the marks come from there).
    TPlaylist* loadRows(const QStringList& AFiles) {
        TPlaylist* list = form->PageFrame(0)->Playlist();
        list->ClearPlaylist(cfAll);
        for (const QString& f : AFiles) list->AddTrack(f, TPlaylistAddParams());
        const auto loaded = [list] {
            for (int i = 0; i < list->Count(); ++i)
                if (!list->Items(i)->InfoLoaded) return false;
            return true;
        };
        QElapsedTimer t;
        t.start();
        while (!loaded() && t.elapsed() < 60000) {
            clock.advance(100);
            QThread::msleep(5);
        }
        EXPECT_TRUE(loaded()) << "the loader did not read the rows";
        return list;
    }
    void playFromRow(TPlaylist* AList, int ARow) {
        AList->SetCurrentTrack(AList->Items(ARow));
        TPlaybackControl* c = dm_player::PlaybackControl();
        c->SetCurPlaylistIdx(0);
        c->DoPlay();
        ASSERT_TRUE(playUntil([] { return dm_player::MainPlayback()->GetPlaybackState() == psPlay; }, 5000));
        play(100);
    }
    bool countdownShown() const { return !onAir()->pbIntro->isHidden() && !onAir()->lbIntro->isHidden(); }
};

} // namespace

// A tone of 6 s with 2 s of silence after it: the scan puts the cue-out at the end of the tone,
// and the bar's marks count from there (a mix mark inside the silence gives 0, the outro and
// fade-out marks move by the silence). With the playing row deleted, the bar keeps its marks
// from the last started row while its file plays on.
TEST_F(OnAirMarksTest, BarMarksCountFromTheEndOfTheSound) {
    Start();
    Marks m;
    m.intro = 2500;
    m.outro = 3000;
    m.mix = 1500;
    m.fadeOut = 3500;
    const QString a = markedTone(QStringLiteral("a.wav"), 6, 2, 440, m);
    const QString b = markedTone(QStringLiteral("b.wav"), 6, 0, 660, Marks());
    TPlaylist* list = loadRows({a, b});
    ASSERT_EQ(list->Items(0)->T.Intro, 2500);
    playFromRow(list, 0);
    TNowPlayingBar* bar = onAir()->NPBar;
    const qint32 len = bar->GetLen();
    EXPECT_NEAR(len, 6000, 60) << "the cue-out is not at the end of the tone";
    const qint32 silence = 8000 - len;
    struct {
        const char* mark;
        qint64 got, want;
    } rows[] = {
        {"mix inside the silence", bar->MixPoint, 0},
        {"fade-out", bar->FadeOut, 3500 - silence},
        {"outro", bar->Outro, 3000 - silence},
        {"intro", bar->Intro, 2500},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.mark;
    EXPECT_TRUE(countdownShown()) << "2.5 s of intro after a cue-in of 0 gives a countdown";
    // The playing row deleted: the marks come from the last started row (here on the message
    // a playlist frame posts after marks of the playing item were edited).
    list->DelTrack(0);
    bar->Intro = 0;
    bar->Outro = 0;
    EXPECT_EQ(core()->WndProc(platform::msg::WM_UPDATE_NP_MARKS, 0, 0), 0);
    EXPECT_EQ(bar->Intro, 2500);
    EXPECT_EQ(bar->Outro, 3000 - silence);
    EXPECT_EQ(bar->GetLen(), len);
}

// The segue editor's marks for the playing row (applied by its playlist frame): the engine
// ends at the new cue-out and the now-playing bar shows it once the frame's message arrived.
TEST_F(OnAirMarksTest, SegueMarksOfThePlayingRowReachTheBar) {
    // The pages hold playlist frames, as in the program.
    plmain::InstallPlaylistFramePages();
    struct TUninstall {
        ~TUninstall() { plmain::SetPlaylistFrameFactory({}); }
    } uninstall;
    Start();
    const QString a = markedTone(QStringLiteral("a.wav"), 8, 0, 440, Marks());
    const QString b = markedTone(QStringLiteral("b.wav"), 6, 0, 660, Marks());
    TPlaylist* list = loadRows({a, b});
    playFromRow(list, 0);
    TNowPlayingBar* bar = onAir()->NPBar;
    EXPECT_NEAR(bar->GetLen(), 8000, 60);
    platform::copydata::TSegueMarks m;
    m.Count = 2;
    m.FileName = {a, b, QString()};
    m.CueIn = {-1, -1, 0};
    m.FadeIn = {-1, -1, 0};
    m.FadeOut = {-1, -1, 0};
    m.CueOut = {5000, -1, 0};
    m.Mix = {-1, -1, 0};
    m.Level = {-3.0f, 0.0f, 0.0f};
    auto* frame = dynamic_cast<TPlaylistFr*>(form->PageFrame(0));
    ASSERT_NE(frame, nullptr);
    frame->ApplySegueMarks(m);
    EXPECT_NEAR(bar->GetLen(), 8000, 60) << "the bar follows the message, not the call";
    play(100);
    EXPECT_NEAR(bar->GetLen(), 5000, 60);
    EXPECT_DOUBLE_EQ(dm_player::MainPlayback()->GetMainStream()->Preamp()->SegueLevel(), -3.0);
}

// The intro countdown of the coming track from the outro mark of the playing one (outro 3 s
// and mix 1.5 s before the end of the file): outro − mix + the next row's intro − its start
// position. It runs on through the next track's after-play; none for a voice track, with
// stop-after-track on, or when the next row starts after its intro. Stop-after-track: the
// player stops at the end of the track and the row after it is selected.
TEST_F(OnAirMarksTest, CountdownFromTheOutroAndTheStopAfterTrack) {
    Start();
    Marks first;
    first.outro = 3000;
    first.mix = 1500;
    const QString a = markedTone(QStringLiteral("a.wav"), 8, 0, 440, first);
    Marks intro4s, startsLate;
    intro4s.intro = 4000;
    startsLate.intro = 1000;
    startsLate.cueIn = 3000;
    const QString next = markedTone(QStringLiteral("next.wav"), 8, 0, 660, intro4s);
    const QString late = markedTone(QStringLiteral("late.wav"), 8, 0, 660, startsLate);
    const QString voice = markedTone(QStringLiteral("VoiceTracks/voice.wav"), 8, 0, 660, intro4s);
    const QString after = markedTone(QStringLiteral("after.wav"), 4, 0, 880, Marks());
    struct Row {
        const char* name;
        QString next;
        bool breakOn;
        qint64 countdownMax; // 0: none from the outro to the next track's start
    } rows[] = {
        {"next row with a 4 s intro", next, false, 3000 - 1500 + 4000},
        {"voice track next", voice, false, 0},
        {"next row starting after its intro", late, false, 0},
        {"stop after this track", next, true, 0},
    };
    TPlayback* player = dm_player::MainPlayback();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TPlaylist* list = loadRows({a, r.next, after});
        player->Options()->SetBreak(r.breakOn);
        playFromRow(list, 0);
        form->PageFrame(0)->ClearSelection();
        form->PageFrame(0)->SelectRow(0, true);
        qint64 maxSeen = 0;
        const bool ended = playUntil(
            [&] {
                if (countdownShown()) maxSeen = std::max(maxSeen, onAir()->pbIntro->Max());
                return r.breakOn ? player->GetPlaybackState() != psPlay : list->CurrentTrack() != list->Items(0);
            },
            15000);
        ASSERT_TRUE(ended) << "state " << int(player->GetPlaybackState()) << ", current row " << list->IndexOf(list->CurrentTrack());
        EXPECT_EQ(maxSeen, r.countdownMax);
        if (r.breakOn) {
            // Stopped at the end of the track: the row after the last started one is selected.
            EXPECT_EQ(form->PageFrame(0)->SelectedRows(), QList<qint32>{1});
            EXPECT_FALSE(countdownShown());
            player->Options()->SetBreak(false);
            continue;
        }
        if (r.countdownMax > 0) {
            // The next track started: the countdown from the outro runs on, not restarted
            // from the track's own intro.
            play(200);
            EXPECT_TRUE(countdownShown());
            EXPECT_EQ(onAir()->pbIntro->Max(), r.countdownMax);
            EXPECT_TRUE(playUntil([&] { return !countdownShown(); }, 6000)) << "the countdown does not run out";
        }
        dm_player::PlaybackControl()->DoStop(msNone, 0);
        ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
    }
}
