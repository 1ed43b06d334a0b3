// The main window's level controls on a real player: the volume slider over the seven outputs
// (read back from the audio set-up and heard on the memory device), the mutes, the slide by
// command, the gain slider with its label, and the level meters' menu.
#include "window_fixture.h"

#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvLevelGraph.h"
#include "HvTrack.h"
#include "TBar.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_playback_engines.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_mic.h"
#include "dm_services.h"
#include "frames_services.h"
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
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

namespace snd = platform::sound;

class WindowVolume : public windowtest::WindowTest {
protected:
    void TearDown() override {
        HvCartPanel::ResetHost();
        WindowTest::TearDown();
    }
    // The monitor output's slot (1): a method and a device (by default the WAV-file device,
    // which the tests never render: what is heard is the main output's).
    static void MonitorSlot(int AMethod, const QString& ADevice = QStringLiteral("wavfile")) {
        TOutputDevice* d = com_settings::SystemIni()->OutputDevice()->Items(1);
        d->Method = AMethod;
        d->DeviceID = ADevice;
        d->DeviceName2 = ADevice;
    }
    // The window with a 1 kHz tone playing from its first playlist (the monitor on a device:
    // its mute button is there).
    void StartPlaying() {
        MonitorSlot(0);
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
    // The amplitude of a tone (1 kHz: the playlist's) on the main output's left channel over
    // the next 100 ms.
    double Level(double AHz = 1000) {
        std::vector<float> buf(4800 * 2);
        EXPECT_TRUE(snd::renderDevice(mem, 4800, buf.data())) << snd::lastError();
        clock.advance(100);
        return testutil::toneAmplitude(buf.data(), 4800, AHz, 48000, 2);
    }
    // The level once a change has reached the sound (the output's volume glides to a new
    // value): two blocks in a row alike.
    double SettledLevel(double AHz = 1000) {
        double last = Level(AHz);
        for (int i = 0; i < 100; ++i) {
            const double now = Level(AHz);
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

// The monitor's mute button is shown exactly when the monitor output has a device (not none,
// not the no-sound device), by the same rule at the start and after the settings dialog's OK,
// also when the dialog changed the monitor's device.
TEST_F(WindowVolume, MuteMonitorShownByTheMonitorDeviceAtStartAndAfterSettings) {
    struct Slot {
        const char* name;
        int method;
        const char* device;
        bool shown;
    };
    const Slot devices[] = {{"none", -1, "", false}, {"no-sound device", 0, ":decode", false}, {"WAV-file device", 0, "wavfile", true}};
    plmain::SettingsDialog() = [](QWidget*, qint32, qint32) {
        plmain::TSettingsDialogResult r;
        r.Ok = true;
        return r;
    };
    for (const Slot& start : devices)
        for (const Slot& chosen : devices) {
            SCOPED_TRACE(std::string(start.name) + " -> " + chosen.name);
            MonitorSlot(start.method, QLatin1String(start.device));
            Start();
            EXPECT_EQ(!btMute()->isHidden(), start.shown) << "at the start";
            MonitorSlot(chosen.method, QLatin1String(chosen.device));
            form->OpenSettingsWindow(0, 0);
            EXPECT_EQ(!btMute()->isHidden(), chosen.shown) << "after OK";
            // The next start on a window and player of its own (as the fixture's end).
            broadcast_stats::StopStatsReader();
            if (!form->DeinitDone()) dm->Deinit();
            dm_player::SetMainForm(nullptr);
            form.reset();
            dm->Destroy();
            dm.reset();
        }
    plmain::SettingsDialog() = nullptr;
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
    // A cart playing on the main output.
    HvCartPanel::Host().InitCartMixer = [](quint32& M) { M = dm_player::Audio()->MainMixer(); };
    auto* carts = new TCartPanel(form->pnLeft());
    carts->Items()->Items(0)->SetFN(fx.tone(QStringLiteral("cart.wav"), 1500, 30));
    carts->Button(0)->PanelMouseUp(Qt::LeftButton);
    ASSERT_NE(carts->Button(0)->Engine(), nullptr);
    ASSERT_TRUE(HvCartPanel::CartEngines().contains(carts->Button(0)->Engine()));
    const TPreampValues* cartTerms = carts->Button(0)->Engine()->Preamp();
    const double full = SettledLevel();
    const double cartFull = SettledLevel(1500);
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
        EXPECT_EQ(cartTerms->Gain(), c.Position);
    }
    EXPECT_NEAR(SettledLevel() / full, std::pow(10.0, -6 / 20.0), 0.03);
    EXPECT_NEAR(SettledLevel(1500) / cartFull, std::pow(10.0, -6 / 20.0), 0.03);
    delete carts;
    testkit::Press(gain, QPoint(gain->width() / 2, gain->height() / 2), Qt::RightButton);
    testkit::Release(gain, QPoint(gain->width() / 2, gain->height() / 2), Qt::RightButton);
    EXPECT_EQ(gain->Position(), 0);
    EXPECT_EQ(dm_player::MainPlayback()->GetStreamGain(), 0);
}

// The 50 ms label refresh shows gain plus ducking, red while the music is ducked; it sleeps
// while nothing changes, and a change of the terms or of the label's palette wakes it.
TEST_F(WindowVolume, GainLabelShowsDucking) {
    Start();
    ASSERT_TRUE(form->GainLabelRefreshOn());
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
    clock.advance(120);
    EXPECT_FALSE(form->tmrSliders()->enabled()) << "nothing changed: the timer sleeps";
    p->SetStreamMicAtt(-20);
    clock.advance(60);
    EXPECT_EQ(lbcmgain()->text(), QLatin1String("-17 dB"));
    EXPECT_EQ(lbcmgain()->palette().color(QPalette::WindowText), QColor(Qt::red));
    p->SetStreamMicAtt(0);
    clock.advance(180);
    ASSERT_FALSE(form->tmrSliders()->enabled());
    QPalette blue = lbcmgain()->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lbcmgain()->setPalette(blue);
    clock.advance(60);
    EXPECT_EQ(lbcmgain()->palette().color(QPalette::WindowText), plain) << "a palette change wakes the refresh";
    EXPECT_EQ(lbcmgain()->text(), QLatin1String("3 dB"));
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

// ---- Microphone --------------------------------------------------------------------------------

namespace {

// The window with a 440 Hz microphone on input slot 0 (a generated input) and a 1 kHz tone
// playing; the music's ducking is heard on the main output.
class WindowMic : public WindowVolume {
protected:
    void SetUp() override {
        WindowVolume::SetUp();
        TSystemIni* sys = com_settings::SystemIni();
        sys->MicSidechain = false;
        sys->MicUseBed = false;
        sys->MicMusicVol = -12;
        sys->MicMusicFadeOut = 500;
        sys->MicMusicFade = 1000;
        archive = dm_services::Services().Broadcast.SetArchiveMode;
        dm_services::Services().Broadcast.SetArchiveMode = [this](bool AOn) { archiveCalls << AOn; };
    }
    void TearDown() override {
        cv_mic::Microphone()->Stop();
        dm_services::Services().Broadcast.SetArchiveMode = archive;
        frames_services::Services().ShowPrelistenWindow = nullptr;
        WindowVolume::TearDown();
        if (micFile) snd::freeChannel(micFile);
    }
    // Input slot 0 on a generated 440 Hz input (ACapture), or without a capture method.
    void MicInput(bool ACapture) {
        TInputDevice* slot = com_settings::SystemIni()->Inputs()->Items(0);
        slot->Method = -1;
        if (!ACapture) return;
        static int serial = 0;
        const std::string name = "window-mic" + std::to_string(serial++);
        micFile = snd::createFileStream(fx.tone(QStringLiteral("mic.wav"), 440, 30).toStdString(),
                                        snd::FlagDecode | snd::FlagFloat);
        ASSERT_NE(micFile, 0u);
        ASSERT_GE(snd::addGeneratedInput(name, snd::frameSource(micFile)), 0);
        slot->Method = 0;
        slot->DeviceID = QString::fromStdString("generated:" + name);
        slot->DeviceName2 = QString::fromStdString(name);
        slot->Stereo = true;
        slot->KeepAlive = false;
    }
    void StartWithMic(bool ACapture = true) {
        MicInput(ACapture);
        StartPlaying();
    }
    THvButton2* MicBtn() const { return Child<THvButton2>("MicBtn"); }
    THvButton2* MicBtn2() const { return Child<THvButton2>("MicBtn2"); }
    double Att() const { return dm_player::MainPlayback()->GetStreamMicAtt(); }
    // Runs the clock in the slider's 50 ms steps until the music's attenuation is ATarget and
    // the slide ended; the number of steps it took (-1: it never got there).
    int SlideTo(double ATarget) {
        TVolumeSlider* slider = dm_player::MainPlayback()->VolSliderMic();
        for (int steps = 0; steps < 200; ++steps) {
            if (std::abs(Att() - ATarget) < 1e-6 && !slider->GetActive()) return steps;
            const double before = Att();
            clock.advance(50);
            platform::waitServingMainThread([&] { return Att() != before; }, slider->GetActive() ? 20000 : 200);
        }
        return -1;
    }
    // Key events go to the focused control, as the system sends them.
    QWidget* Target() const {
        QWidget* f = form->focusWidget();
        return f ? f : form.get();
    }
    bool MicOn() const { return form->GetMicButtonState() && cv_mic::Microphone()->MicChan() != 0; }

    snd::Handle micFile = 0;
    std::function<void(bool)> archive;
    QList<bool> archiveCalls;
};

// Without a capture method on input slot 0 the buttons are hidden and no way switches the
// microphone; with one, MicBtn2 shows in the centre panel and MicBtn in the transport row
// only while that panel is hidden; the push-to-talk areas follow the profile.
TEST_F(WindowMic, ButtonsFollowTheCaptureMethodAndTheCentrePanel) {
    StartWithMic(false);
    EXPECT_TRUE(MicBtn()->isHidden());
    EXPECT_TRUE(MicBtn2()->isHidden());
    form->Profile()->MicPushToTalk = true;
    form->UpdateMicButtonDisplay();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"click", [&] { form->MicBtnClick(); }},
        {"SetMicButtonState", [&] { form->SetMicButtonState(true); }},
        {"F8", [&] { testkit::KeyTap(Target(), Qt::Key_F8); }},
        {"push-to-talk", [&] { testkit::Press(Child<QWidget>("lbPTT1"), QPoint(2, 2)); }},
    };
    for (const auto& [name, way] : ways) {
        way();
        EXPECT_FALSE(form->GetMicButtonState()) << name;
        EXPECT_EQ(cv_mic::Microphone()->MicChan(), 0u) << name;
    }
    form->SetMicButtonState(false);
    EXPECT_FALSE(form->GetMicButtonState()) << "off while hidden reads off";
    EXPECT_TRUE(archiveCalls.isEmpty());

    MicInput(true);
    struct {
        bool Centre, PushToTalk, Btn, Btn2, Areas;
    } cases[] = {{false, false, true, true, false}, {true, false, false, true, false}, {true, true, false, true, true},
                 {false, true, true, true, true}};
    for (const auto& c : cases) {
        form->Profile()->MicPushToTalk = c.PushToTalk;
        form->Action("Centerpanel1")->setChecked(!c.Centre);
        form->Action("Centerpanel1")->setChecked(c.Centre);
        EXPECT_EQ(!MicBtn()->isHidden(), c.Btn) << c.Centre << c.PushToTalk;
        EXPECT_EQ(!MicBtn2()->isHidden(), c.Btn2) << c.Centre << c.PushToTalk;
        EXPECT_EQ(!Child<QWidget>("lbPTT1")->isHidden(), c.Areas);
        EXPECT_EQ(!Child<QWidget>("lbPTT2")->isHidden(), c.Areas);
    }
}

// On: both buttons down, the microphone started, the music slides to MicMusicVol over
// MicMusicFadeOut (heard), the monitor muted when asked; off: back to 0 over MicMusicFade.
// Sidechain ducking slides to 0 both ways. A second switch-on while on starts again with a new
// slide; a failed start leaves the buttons down and slides nothing.
TEST_F(WindowMic, DuckingSlidesTheMusicUnderTheMicrophone) {
    StartWithMic();
    form->Profile()->MuteMonitorWhenMicOn = true;
    form->tbVol()->SetPosition(799);
    const double full = SettledLevel();
    testkit::Click(MicBtn2(), QPoint(5, 5));
    EXPECT_TRUE(MicBtn()->Down());
    EXPECT_TRUE(MicBtn2()->Down());
    EXPECT_TRUE(MicOn());
    EXPECT_EQ(Vol(1), 0);
    EXPECT_NEAR(SlideTo(-12), 10, 1);
    EXPECT_NEAR(SettledLevel() / full, std::pow(10.0, -12 / 20.0), 0.02);
    // Again while on: a second start and a new slide from where the music is.
    const quint32 chan = cv_mic::Microphone()->MicChan();
    dm_player::MainPlayback()->SetStreamMicAtt(-3);
    form->SetMicButtonState(true);
    EXPECT_TRUE(MicOn());
    EXPECT_NE(cv_mic::Microphone()->MicChan(), chan);
    EXPECT_NEAR(SlideTo(-12), 10, 1);
    MicBtn()->Click();
    EXPECT_FALSE(MicBtn2()->Down());
    EXPECT_EQ(cv_mic::Microphone()->MicChan(), 0u);
    EXPECT_EQ(Vol(1), 80);
    EXPECT_NEAR(SlideTo(0), 20, 1);
    EXPECT_NEAR(SettledLevel() / full, 1.0, 0.02);

    com_settings::SystemIni()->MicSidechain = true;
    dm_player::MainPlayback()->SetStreamMicAtt(-6);
    form->SetMicButtonState(true);
    EXPECT_TRUE(MicOn());
    EXPECT_NEAR(SlideTo(0), 20, 1) << "sidechain: back to 0 over MicMusicFade";
    dm_player::MainPlayback()->SetStreamMicAtt(-6);
    form->SetMicButtonState(false);
    EXPECT_NEAR(SlideTo(0), 20, 1);
    com_settings::SystemIni()->MicSidechain = false;

    // A microphone that cannot start.
    TInputDevice* slot = com_settings::SystemIni()->Inputs()->Items(0);
    slot->DeviceID = QStringLiteral("generated:none-such");
    slot->DeviceName2 = QStringLiteral("none-such");
    dm_player::Audio()->FreeMic(0);
    form->SetMicButtonState(true);
    EXPECT_TRUE(MicBtn()->Down());
    EXPECT_TRUE(MicBtn2()->Down());
    EXPECT_EQ(cv_mic::Microphone()->MicChan(), 0u);
    EXPECT_FALSE(dm_player::MainPlayback()->VolSliderMic()->GetActive());
    EXPECT_NEAR(Att(), 0, 1e-9);
}

// "Play next track after MIC is turned off": the next track starts when the microphone goes
// off while the player plays or is stopped by Break, not while simply stopped, never with
// sidechain ducking.
TEST_F(WindowMic, NextTrackAfterMicOff) {
    StartWithMic();
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->AddTrack(fx.tone(QStringLiteral("b.wav"), 1000, 60), TPlaylistAddParams())->InfoLoaded = true;
    form->SpeedButton4Click();
    for (int i = 0; i < 50 && dm_player::MainPlayback()->GetPlaybackState() == psPlay; ++i) Level();
    ASSERT_NE(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    struct {
        const char* Name;
        bool Option, Break, Sidechain, Next;
    } cases[] = {{"simply stopped", true, false, false, false},
                 {"option off", false, true, false, false},
                 {"sidechain", true, true, true, false},
                 {"stopped by Break", true, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        form->MICPopup()->popup(QPoint(0, 0));
        if (form->Action("NextAfterMicOff")->isChecked() != c.Option) form->Action("NextAfterMicOff")->trigger();
        form->MICPopup()->hide();
        EXPECT_EQ(form->Profile()->NextTrackAfterMicOff, c.Option);
        THvButton* brk = form->Button("btBreak");
        brk->SetDown(c.Break);
        brk->Click();
        com_settings::SystemIni()->MicSidechain = c.Sidechain;
        reports.clear();
        form->SetMicButtonState(true);
        form->SetMicButtonState(false);
        EXPECT_EQ(texts(rtPlayback).contains(QStringLiteral("Next track after mic off")), c.Next);
        bool playing = false;
        for (int i = 0; i < 50 && !playing; ++i) {
            Level();
            playing = dm_player::MainPlayback()->GetPlaybackState() == psPlay;
        }
        EXPECT_EQ(playing, c.Next);
    }
}

// "Mute monitor when MIC on": the microphone's mute holds while the slider moves; at mic-off
// the monitor gets what the volume rules give now (the slider's volume, 100 with the slider on
// the main output only), and a monitor muted by its own button stays muted.
TEST_F(WindowMic, MonitorAfterMicOffFollowsTheVolumeRules) {
    StartWithMic();
    form->Profile()->MuteMonitorWhenMicOn = true;
    struct Row {
        const char* name;
        bool mainOnly, muteDown;
        int monitor;
    } rows[] = {{"slider", false, false, 50}, {"main output only", true, false, 100}, {"monitor muted", false, true, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        com_settings::PlayerIni()->VolumeSliderMainOnly = r.mainOnly;
        if (btMute()->isChecked() != r.muteDown) btMute()->click();
        form->tbVol()->SetPosition(999);
        form->SetMicButtonState(true);
        ASSERT_TRUE(MicOn());
        EXPECT_EQ(Vol(1), 0);
        form->tbVol()->SetPosition(499);
        EXPECT_EQ(Vol(1), 0) << "the microphone's mute holds";
        form->SetMicButtonState(false);
        EXPECT_EQ(Vol(1), r.monitor);
    }
}

// Typed into a text box, P and comma are the box's: playback and volume stay; F8 still
// switches the microphone.
TEST_F(WindowMic, TextBoxKeepsLettersButF8SwitchesTheMicrophone) {
    StartWithMic();
    auto* edit = new QLineEdit(form->pnLeft());
    edit->show();
    edit->setFocus();
    ASSERT_EQ(form->focusWidget(), edit);
    form->SpeedButton4Click();
    for (int i = 0; i < 50 && dm_player::MainPlayback()->GetPlaybackState() == psPlay; ++i) Level();
    ASSERT_NE(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    form->tbVol()->SetPosition(500);
    QTest::keyClicks(edit, QStringLiteral("p,"));
    EXPECT_EQ(edit->text(), QStringLiteral("p,"));
    Level();
    EXPECT_NE(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    EXPECT_EQ(form->tbVol()->Position(), 500);
    QTest::keyClick(edit, Qt::Key_F8);
    EXPECT_TRUE(MicOn());
    QTest::keyClick(edit, Qt::Key_F8);
    EXPECT_FALSE(MicOn());
    EXPECT_EQ(edit->text(), QStringLiteral("p,"));
}

// The archive set to record only while the microphone is on: each switch-on starts it, each
// switch-off stops it; not so without the option.
TEST_F(WindowMic, ArchiveRecordsOnlyWhileTheMicrophoneIsOn) {
    StartWithMic();
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->StreamArchiveOn = true;
    ini->StreamArchiveMicOnly = false;
    form->SetMicButtonState(true);
    form->SetMicButtonState(false);
    EXPECT_TRUE(archiveCalls.isEmpty());
    ini->StreamArchiveMicOnly = true;
    form->SetMicButtonState(true);
    form->SetMicButtonState(false);
    MicBtn2()->Click();
    MicBtn2()->Click();
    EXPECT_EQ(archiveCalls, (QList<bool>{true, false, true, false}));
}

// Push-to-talk by mouse on either area and by the hot key: on while held, off at release, also
// when the microphone was on before.
TEST_F(WindowMic, PushToTalkHoldsTheMicrophoneOnUntilRelease) {
    StartWithMic();
    form->Profile()->MicPushToTalk = true;
    // lbPTT1 over MicBtn while the centre panel is hidden, lbPTT2 in the shown centre panel.
    for (const char* area : {"lbPTT1", "lbPTT2"})
        for (bool before : {false, true}) {
            SCOPED_TRACE(testing::Message() << area << " on before: " << before);
            form->Action("Centerpanel1")->setChecked(area[5] == '2');
            form->UpdateMicButtonDisplay();
            form->SetMicButtonState(before);
            QWidget* w = Child<QWidget>(area);
            ASSERT_TRUE(w->isVisible());
            testkit::Press(w, QPoint(3, 3));
            EXPECT_TRUE(MicOn());
            EXPECT_TRUE(MicBtn2()->Down());
            testkit::Release(w, QPoint(3, 3));
            EXPECT_FALSE(form->GetMicButtonState());
            EXPECT_EQ(cv_mic::Microphone()->MicChan(), 0u);
        }
    testkit::KeyDown(Target(), Qt::Key_F8);
    EXPECT_TRUE(MicOn());
    testkit::KeyDown(Target(), Qt::Key_F8, Qt::NoModifier, true);
    EXPECT_TRUE(MicOn());
    testkit::KeyUp(Target(), Qt::Key_F8);
    EXPECT_FALSE(form->GetMicButtonState());
}

// The microphone menu: Use Bed and the next-track option store their ticks, the menu shows the
// settings' ticks, Prelisten opens the pre-listen window on "mic.in", Ctrl+Shift+M toggles the
// sidechain item; the menu opens from the menu key on either button.
TEST_F(WindowMic, MicrophoneMenu) {
    StartWithMic();
    QStringList prelisten;
    frames_services::Services().ShowPrelistenWindow = [&](const QString& F, IPrelistenTrackEnum* E) {
        prelisten << F << QString::number(E == nullptr);
    };
    QMenu* menu = form->MICPopup();
    com_settings::SystemIni()->MicUseBed = true;
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2));
    QApplication::sendEvent(MicBtn2(), &menuKey);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(form->Action("UseBed1")->isChecked());
    form->Action("UseBed1")->trigger();
    EXPECT_FALSE(com_settings::SystemIni()->MicUseBed);
    form->Action("NextAfterMicOff")->trigger();
    EXPECT_EQ(form->Profile()->NextTrackAfterMicOff, form->Action("NextAfterMicOff")->isChecked());
    menu->hide();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"DSP...", "Settings...", "", "Prelisten", "", "Use Bed",
                                  "Sidechain compression (Ctrl+Shift+M)", "Play next track after MIC is turned off"}));
    form->Action("Prelisten1")->trigger();
    EXPECT_EQ(prelisten, (QStringList{"mic.in", "1"}));

    com_settings::SystemIni()->MicSidechain = false;
    form->Action("Sidechaincompressor1")->setChecked(false);
    for (bool expected : {true, false}) {
        testkit::KeyTap(Target(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(com_settings::SystemIni()->MicSidechain, expected);
    }
    form->Action("Centerpanel1")->setChecked(false);
    QApplication::sendEvent(MicBtn(), &menuKey);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

} // namespace
