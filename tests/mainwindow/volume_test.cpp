// The main window's level controls on a real player: the volume slider over the seven outputs
// (read back from the audio set-up and heard on the memory device), the mutes, the slide by
// command, the gain slider with its label, and the level meters' menu.
#include "window_fixture.h"

#include "HvButton.h"
#include "HvLevelGraph.h"
#include "HvTrack.h"
#include "TBar.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_overlay.h"
#include "fixtures.h"
#include "fr_overlay.h"
#include "mainthread.h"
#include "timer.h"
#include "thrd_VisUpdate.h"
#include "tone_level.h"
#include "zebStatusBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

namespace snd = platform::sound;

class WindowVolume : public windowtest::WindowTest {
protected:
    // The window with a 1 kHz tone playing from its first playlist.
    void StartPlaying() {
        Start();
        mem = snd::findDevice(snd::DeviceKind::Memory);
        TPlaylist* list = form->PageFrame(0)->Playlist();
        ASSERT_NE(list, nullptr);
        list->AddTrack(fx.tone(QStringLiteral("a.wav"), 1000, 60), TPlaylistAddParams())->InfoLoaded = true;
        list->SetCurrentTrack(list->Items(0));
        form->SpeedButton2Click();
        for (int i = 0; i < 50 && dm_player::MainPlayback()->GetPlaybackState() != psPlay; ++i) Level();
        ASSERT_EQ(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
        Level();
    }
    // The 1 kHz amplitude on the main output's left channel over the next 100 ms.
    double Level() {
        std::vector<float> buf(4800 * 2);
        EXPECT_TRUE(snd::renderDevice(mem, 4800, buf.data())) << snd::lastError();
        clock.advance(100);
        return testutil::toneAmplitude(buf.data(), 4800, 1000, 48000, 2);
    }
    // The level once a change has reached the sound (the output's volume glides to a new
    // value): two blocks in a row alike.
    double SettledLevel() {
        double last = Level();
        for (int i = 0; i < 100; ++i) {
            const double now = Level();
            if (std::abs(now - last) < 1e-4) return now;
            last = now;
        }
        ADD_FAILURE() << "the level did not settle";
        return last;
    }
    int Vol(int AOutput) const { return dm_player::Audio()->GetOutputs()[size_t(AOutput)].Volume; }
    QString Status() const { return form->StatusBar1()->Panels()[0]->Text(); }
    template <class T>
    T* Child(const char* AName) const {
        T* w = form->findChild<T*>(QLatin1String(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    THvSpeedButton* btMute() const { return Child<THvSpeedButton>("btMute"); }
    QLabel* lbcmgain() const { return Child<QLabel>("lbcmgain"); }
    // Runs the clock on by AMs in the slider's steps, each time waiting for the step to reach
    // the slider (a stopped slide: a short look that nothing comes).
    void Slide(int AMs, bool AMoving = true) {
        THvTrack* vol = form->tbVol();
        for (int t = 0; t < AMs; t += 50) {
            const int before = vol->Position();
            clock.advance(50);
            platform::waitServingMainThread([&] { return vol->Position() != before; }, AMoving ? 20000 : 20);
        }
    }

    soundtest::Fixtures fx;
    int mem = -1;
};

// Slider positions to volumes on every output and on the sound; the status bar's word.
TEST_F(WindowVolume, SliderGivesEveryOutputItsVolume) {
    StartPlaying();
    ASSERT_EQ(dm_player::Audio()->GetOutputs().size(), 7u);
    struct {
        int Position, Volume;
    } cases[] = {{0, 0}, {9, 1}, {8, 0}, {989, 99}, {998, 99}, {999, 100}};
    for (const auto& c : cases) {
        form->tbVol()->SetPosition(c.Position);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(Vol(i), c.Volume) << c.Position << " output " << i;
        EXPECT_EQ(Status(), QStringLiteral("Volume: %1").arg(c.Volume));
    }
    const double full = SettledLevel();
    EXPECT_NEAR(full, 0.5, 0.02);
    form->tbVol()->SetPosition(499);
    EXPECT_NEAR(SettledLevel() / full, 0.5, 0.02);
    form->tbVol()->SetPosition(0);
    EXPECT_LT(SettledLevel(), 0.001);
}

// The volume picture mutes every output, whatever the slider does meanwhile; unmuting
// restores the slider's volume.
TEST_F(WindowVolume, WholeOutputMute) {
    StartPlaying();
    auto* img = Child<QToolButton>("imgVolume");
    QTest::mouseClick(img, Qt::LeftButton);
    EXPECT_TRUE(form->IsOutputMuted());
    EXPECT_EQ(img->property("ImageIndex").toInt(), 4);
    form->tbVol()->SetPosition(600);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Vol(i), 0) << i;
    EXPECT_EQ(Status(), QStringLiteral("Volume: 0"));
    EXPECT_LT(SettledLevel(), 0.001);
    QTest::mouseClick(img, Qt::LeftButton);
    EXPECT_FALSE(form->IsOutputMuted());
    EXPECT_EQ(img->property("ImageIndex").toInt(), 3);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Vol(i), 60) << i;
    EXPECT_NEAR(SettledLevel(), 0.3, 0.02);
}

// The monitor output by the mute button and the main-only option.
TEST_F(WindowVolume, MonitorFollowsItsMuteAndTheMainOnlyOption) {
    StartPlaying();
    TPlayerIni* ini = com_settings::PlayerIni();
    THvTrack* vol = form->tbVol();
    vol->SetPosition(499);
    EXPECT_EQ(Vol(1), 50);
    btMute()->click();
    EXPECT_TRUE(form->IsMonitorMuted());
    EXPECT_TRUE(form->Profile()->MutePressed);
    EXPECT_EQ(Vol(1), 0);
    vol->SetPosition(699);
    EXPECT_EQ(Vol(0), 70);
    EXPECT_EQ(Vol(1), 0) << "the slider leaves a muted monitor alone";
    btMute()->click();
    EXPECT_EQ(Vol(1), 70);

    // Nearest integer, halves to the even neighbour.
    for (auto [pos, monitor] : {std::pair{15, 2}, {25, 2}, {35, 4}}) {
        vol->SetPosition(pos);
        form->ApplyMonitorVolume();
        EXPECT_EQ(Vol(1), monitor) << pos;
    }

    ini->VolumeSliderMainOnly = true;
    vol->SetPosition(300);
    EXPECT_EQ(Vol(0), 30);
    EXPECT_EQ(Vol(1), 100);
    btMute()->click();
    EXPECT_EQ(Vol(1), 0);
    vol->SetPosition(800);
    EXPECT_EQ(Vol(1), 0);
    btMute()->click();
    EXPECT_EQ(Vol(1), 100);
    // Without the button shown the option keeps the monitor at full.
    btMute()->setChecked(true);
    btMute()->hide();
    vol->SetPosition(200);
    EXPECT_EQ(Vol(1), 100);
    EXPECT_FALSE(form->IsMonitorMuted());
}

// The pre-listen window's mutes and the segue editor's message.
TEST_F(WindowVolume, PrelistenMutes) {
    StartPlaying();
    form->tbVol()->SetPosition(799);
    form->WndProc(platform::msg::WM_PRELISTEN_MUTE, 0, 0);
    EXPECT_EQ(Vol(0), 80) << "the option is off";
    com_settings::PlayerIni()->MutePlaybackOnPrelistenSecondary = true;
    for (int i = 0; i < 2; ++i) {
        form->WndProc(platform::msg::WM_PRELISTEN_MUTE, 0, 0);
        EXPECT_TRUE(form->GetPrelistenMute());
        EXPECT_EQ(Vol(0), 0);
    }
    EXPECT_LT(SettledLevel(), 0.001);
    form->WndProc(platform::msg::WM_PRELISTEN_MUTE, 1, 0);
    EXPECT_FALSE(form->GetPrelistenMute());
    EXPECT_EQ(Vol(0), 80);

    form->TogglePrelistenMuteMonitor();
    EXPECT_TRUE(form->IsMonitorMuted());
    EXPECT_EQ(Vol(1), 0);
    form->tbVol()->SetPosition(500);
    EXPECT_EQ(Vol(1), 0);
    form->TogglePrelistenMuteMonitor();
    EXPECT_EQ(Vol(1), 50);
}

// A slide by command moves the slider in the player's steps and applies each step; a drag
// meanwhile stops it where the user put it.
TEST_F(WindowVolume, SlideStopsWhereTheUserDragged) {
    StartPlaying();
    THvTrack* vol = form->tbVol();
    vol->SetPosition(999);
    form->SlideMainVol(0, 2000);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return vol->Position() < 999; }, 20000));
    Slide(500);
    const int pos = vol->Position();
    EXPECT_LT(pos, 999);
    EXPECT_GT(pos, 0);
    EXPECT_EQ(Vol(0), (pos + 1) / 10);
    testkit::Press(vol, QPoint(vol->width() / 2, vol->height() / 2));
    testkit::Move(vol, QPoint(vol->width() * 3 / 4, vol->height() / 2), Qt::LeftButton);
    const int dragged = vol->Position();
    EXPECT_GT(dragged, pos);
    auto* hint = Child<QLabel>("pnVolHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QString::number(std::nearbyint(dragged / 10.0)));
    testkit::Release(vol, QPoint(vol->width() * 3 / 4, vol->height() / 2));
    EXPECT_FALSE(hint->isVisible());
    Slide(2500, false);
    EXPECT_EQ(vol->Position(), dragged);
    EXPECT_EQ(Vol(0), (dragged + 1) / 10);

    // Targets outside the slider are clamped; a slide runs to its end.
    form->SlideMainVol(5000, 300);
    for (int i = 0; i < 20 && vol->Position() != 999; ++i) Slide(50);
    EXPECT_EQ(vol->Position(), 999);
    EXPECT_EQ(Vol(0), 100);
}

// The gain slider: the main player's term, the overlays' players, the label; rounding and
// clamping of the interface's value; the sound follows.
TEST_F(WindowVolume, GainReachesPlayersAndLabel) {
    StartPlaying();
    auto* gain = Child<TTBar>("Gain");
    TOverlayManager* om = cv_overlay::OverlayManager();
    ASSERT_NE(om, nullptr);
    auto* frame = dynamic_cast<TOverlayPlaybackFr*>(
        om->NewPlaybackWnd(fx.tone(QStringLiteral("j.wav"), 500, 30), QStringLiteral("Jingle"), 100, 0, stJingle, -1));
    ASSERT_NE(frame, nullptr);
    for (int i = 0; i < 20 && !frame->Playback(); ++i) Level();
    ASSERT_NE(frame->Playback(), nullptr);
    const double full = SettledLevel();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct {
        double Value;
        int Position;
        const char* Label;
    } cases[] = {{-31, -31, "-Inf dB"}, {-30, -30, "-30 dB"}, {nan, -30, "-30 dB"}, {inf, -30, "-30 dB"},
                 {2.5, 2, "2 dB"},      {3.5, 4, "4 dB"},      {40, 31, "31 dB"},    {-1e9, -31, "-Inf dB"},
                 {-6, -6, "-6 dB"}};
    for (const auto& c : cases) {
        form->SetGain(c.Value);
        EXPECT_EQ(gain->Position(), c.Position) << c.Value;
        EXPECT_EQ(form->GetGain(), c.Position);
        EXPECT_EQ(lbcmgain()->text(), QLatin1String(c.Label)) << c.Value;
        EXPECT_EQ(dm_player::MainPlayback()->GetStreamGain(), c.Position);
        EXPECT_EQ(frame->Playback()->GetStreamGain(), c.Position);
    }
    EXPECT_NEAR(SettledLevel() / full, std::pow(10.0, -6 / 20.0), 0.03);
    testkit::Press(gain, QPoint(gain->width() / 2, gain->height() / 2), Qt::RightButton);
    testkit::Release(gain, QPoint(gain->width() / 2, gain->height() / 2), Qt::RightButton);
    EXPECT_EQ(gain->Position(), 0);
    EXPECT_EQ(dm_player::MainPlayback()->GetStreamGain(), 0);
}

// The 50 ms label refresh shows gain plus ducking, red while the music is ducked.
TEST_F(WindowVolume, GainLabelShowsDucking) {
    Start();
    ASSERT_TRUE(form->tmrSliders()->enabled());
    TPlayback* p = dm_player::MainPlayback();
    const QColor plain = lbcmgain()->palette().color(QPalette::WindowText);
    ASSERT_NE(plain, QColor(Qt::red));
    struct {
        double Att;
        int Gain;
        const char* Label;
        bool Red;
    } cases[] = {{-20, -15, "-Inf dB", true}, {-20, -5, "-25 dB", true}, {0, -15, "-15 dB", false}, {-0.5, 3, "3 dB", false}};
    for (const auto& c : cases) {
        p->SetStreamMicAtt(c.Att);
        form->SetGain(c.Gain);
        clock.advance(60);
        EXPECT_EQ(lbcmgain()->text(), QLatin1String(c.Label)) << c.Att << " " << c.Gain;
        EXPECT_EQ(lbcmgain()->palette().color(QPalette::WindowText) == QColor(Qt::red), c.Red) << c.Att;
    }
}

// The meters' menu: maximum, type and source, a ticked item chosen again changes nothing; a
// click clears a meter's over-level mark; the menu opens from the keyboard.
TEST_F(WindowVolume, LevelMeterMenu) {
    Start();
    QList<THvLevelGraph2*> meters;
    for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"}) meters << Child<THvLevelGraph2>(n);
    form->Action("N3dB1")->trigger();
    for (THvLevelGraph2* m : meters) EXPECT_EQ(m->Max_dB(), 3);
    EXPECT_EQ(form->Profile()->LevelMeterMax, 3);
    EXPECT_TRUE(form->Action("N3dB1")->isChecked());
    meters[0]->SetMax_dB(0);
    form->Action("N3dB1")->trigger();
    EXPECT_EQ(meters[0]->Max_dB(), 0) << "chosen again: nothing";
    EXPECT_TRUE(form->Action("N3dB1")->isChecked());
    form->Action("N0dB1")->trigger();
    EXPECT_EQ(meters[1]->Max_dB(), 0);
    EXPECT_EQ(form->Profile()->LevelMeterMax, 0);

    form->Action("RMS1")->trigger();
    EXPECT_TRUE(thrd_VisUpdate::RmsLevelMode());
    EXPECT_TRUE(form->Profile()->LevelMeterRMS);
    thrd_VisUpdate::SetRmsLevelMode(false);
    form->Action("RMS1")->trigger();
    EXPECT_FALSE(thrd_VisUpdate::RmsLevelMode()) << "chosen again: nothing";
    form->Action("Peak1")->trigger();
    EXPECT_FALSE(form->Profile()->LevelMeterRMS);

    form->Action("Input12")->trigger();
    EXPECT_EQ(com_settings::PlayerIni()->VisSource, vsInput2);
    form->Action("AudioMix1")->trigger();
    EXPECT_EQ(com_settings::PlayerIni()->VisSource, vsAudioMix);

    meters[1]->HitTopLevel = true;
    testkit::Click(meters[1], QPoint(3, 3));
    EXPECT_FALSE(meters[1]->HitTopLevel);

    // The menu key's event.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2));
    QApplication::sendEvent(meters[0], &menuKey);
    EXPECT_TRUE(form->LevelPopup()->isVisible());
    form->LevelPopup()->hide();
}

} // namespace
