// The pre-listen window with the real data module: output 2 on the sound layer's memory device,
// rendered offline under the simulated clock, tones made by sox; the mute routines are the
// test's own switches (the main window registers its real ones).
#include "BaseType.h"
#include "HvAccessibleControls.h"
#include "audio_main.h"
#include "audio_playback_engines.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "frames_services.h"
#include "frm_addtts.h"
#include "frm_jinlist.h"
#include "frm_prelisten.h"
#include "loopback_port.h"
#include "memory_audio.h"
#include "mainwindowhandle.h"
#include "messagewindow.h"
#include "sound.h"
#include "tone_files.h"
#include "tone_level.h"
#include "audio_playback_player.h"
#include "tool_dialogs.h"
#include "widget_kit.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace snd = platform::sound;
using namespace worktest;

namespace {

class Prelisten : public testkit::WidgetTest {
protected:
    Prelisten() {
        clock.install();
        com_settings::SetProgramDir(dir.path() + QLatin1Char('/'));
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        mem = snd::findDevice(snd::DeviceKind::Memory);
        PutPrelistenOnMemory(*com_settings::SystemIni())->BufSize = 200;
    }
    ~Prelisten() override {
        frm_prelisten::ClosePrelistenWindow();
        frm_prelisten::SetPrelistenMuteProcs({}, {}, {}, {});
        platform::SimulatedClock::deliverPosted();
        if (dm) {
            dm->Deinit();
            dm->Destroy();
        }
        frames_services::ResetServices();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::UnitFinal();
        platform::Clock::setInstance(nullptr);
    }
    void Start() {
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        ASSERT_TRUE(dm_player::MainPlayback());
    }
    TPrelistenFrm* Window() const { return frm_prelisten::PrelistenWindow(); }
    template <class T>
    T* Child(const char* AName) const {
        return Window() ? Window()->findChild<T*>(QLatin1String(AName)) : nullptr;
    }
    // Renders output 2 by AMs and lets the clock follow; the samples go to `out`.
    void Play(int AMs, std::vector<float>* out = nullptr) {
        const int step = 50;
        std::vector<float> buf(size_t(48 * step) * 2);
        for (int t = 0; t < AMs; t += step) {
            ASSERT_TRUE(snd::renderDevice(mem, 48 * step, buf.data())) << snd::lastError();
            if (out) out->insert(out->end(), buf.begin(), buf.end());
            clock.advance(step);
        }
    }
    // Amplitude of the tone in the left channel of the last AMs of `samples`.
    static double Level(const std::vector<float>& samples, double hz, int AMs) {
        const size_t n = size_t(48 * AMs);
        const size_t frames = samples.size() / 2;
        return testutil::toneAmplitude(samples.data() + 2 * (frames - n), n, hz, 48000, 2);
    }

    QTemporaryDir dir;
    platform::SimulatedClock clock;
    TProfile profile;
    int mem = -1;
    std::unique_ptr<TdmPlayer> dm;
};

// The caller's list: three files, the first selected.
struct ListEnum : IPrelistenTrackEnum {
    QStringList Files;
    QList<qint32> Asked;
    qint32 Initial = 0;
    QString PrelistenGetNextTrack(qint32 ACurIndex) override {
        Asked << ACurIndex;
        return ACurIndex >= 0 && ACurIndex < Files.size() ? Files[ACurIndex] : QString();
    }
    qint32 PrelistenGetInitialIndex() override { return Initial; }
};

TEST_F(Prelisten, WithoutMainPlayerNothingOpens) {
    try {
        frm_prelisten::ShowPrelistenWindow(QStringLiteral("/music/a.mp3"));
        ADD_FAILURE() << "no error raised";
    } catch (const EPrelistenError& e) {
        EXPECT_STREQ(e.what(), "Playback is not configured.");
    }
    // Through the frames' hook: the message instead.
    tool_dialogs::InstallToolDialogs();
    frames_services::Services().ShowPrelistenWindow(QStringLiteral("/music/a.mp3"), nullptr);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Playback is not configured."));
    EXPECT_EQ(Window(), nullptr);
}

// A tone sounds on output 2 at the profile's volume, nothing of it on the main mixer; the window
// shows its times and closes once its end has played out of the output's buffer.
TEST_F(Prelisten, PlaysOnOutputTwoAndClosesAfterTheEnd) {
    Start();
    const QString tone = Tone(dir, QStringLiteral("tone.wav"), 2.0, 440);
    profile.RearVolume = 50;
    frm_prelisten::ShowPrelistenWindow(tone);
    ASSERT_TRUE(Window());
    EXPECT_TRUE(Service.messages().empty());
    TPlaybackEngine* e = Window()->Player();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->IsPrelisten());
    EXPECT_EQ(e->PlaybackMixer(), Window()->PlaybackMixer);
    EXPECT_NE(e->PlaybackMixer(), dm_player::Audio()->MainMixer());
    EXPECT_EQ(e->TimeMark(tmFadeIn), 250);
    EXPECT_EQ(e->TimeMark(tmFadeOut), 250);
    EXPECT_EQ(Child<THvTrackBar>("tbVolume")->Position(), 50);
    EXPECT_EQ(Child<QLabel>("Label1")->text(), QStringLiteral("50"));
    // No enumerator: no previous / next; no mute routines: no mute boxes.
    for (const char* n : {"Button5", "Button6", "CheckBox1", "chMutePlaylist", "chMuteMonitor"})
        EXPECT_TRUE(Child<QWidget>(n)->isHidden()) << n;

    std::vector<float> out;
    Play(1000, &out);
    EXPECT_NEAR(Level(out, 440, 500), kToneLevel * 0.5, 0.02);
    EXPECT_EQ(Child<QLabel>("Label3")->text(), QStringLiteral("00:01 / 00:02"));
    EXPECT_NEAR(Child<QProgressBar>("pb")->value(), 500, 60);
    // Right click on the volume: 100, stored in the profile.
    QWidget* vol = Child<QWidget>("tbVolume");
    QTest::mouseClick(vol, Qt::RightButton, {}, QPoint(5, vol->height() / 2));
    EXPECT_EQ(Child<THvTrackBar>("tbVolume")->Position(), 100);
    EXPECT_EQ(profile.RearVolume, 100);
    Play(400, &out);
    EXPECT_NEAR(Level(out, 440, 200), kToneLevel, 0.03);

    // The end: the window waits for the buffer (200 ms) and closes.
    QPointer<TPrelistenFrm> w = Window();
    for (int t = 0; t < 3000 && w && !w->isHidden(); t += 50) Play(50);
    EXPECT_TRUE(!w || w->isHidden());
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(dm_player::Audio()->GetOutputs()[2].Handle, 0u);
    EXPECT_TRUE(Service.messages().empty());
}

TEST_F(Prelisten, TimesAndSeeking) {
    const struct {
        qint64 ms;
        const char* text;
    } rows[] = {{3599000, "59:59"}, {3600000, "1:00:00"}, {0, "––:––"}, {-5, "––:––"}, {61500, "01:01"}};
    for (const auto& r : rows) EXPECT_EQ(TPrelistenFrm::FormatTime(r.ms), QString::fromUtf8(r.text)) << r.ms;

    Start();
    frm_prelisten::ShowPrelistenWindow(Tone(dir, QStringLiteral("long.wav"), 10.0, 440));
    ASSERT_TRUE(Window());
    Play(200);
    QProgressBar* pb = Child<QProgressBar>("pb");
    QTest::mouseClick(pb, Qt::LeftButton, {}, QPoint(pb->width() / 2, pb->height() / 2));
    EXPECT_NEAR(Window()->Player()->GetPlaybackPos(), 5000, 10000 / pb->width() + 50);
    Play(300);
    EXPECT_EQ(Child<QLabel>("Label3")->text(), QStringLiteral("00:05 / 00:10"));
    // Escape stops and closes.
    QPointer<TPrelistenFrm> w = Window();
    QTest::keyClick(w.data(), Qt::Key_Escape);
    EXPECT_EQ(Window(), nullptr);
}

// Mute routines: what opening and closing do for the playlist mute state before, and the box.
TEST_F(Prelisten, MutesAreRestoredOnClose) {
    Start();
    const QString tone = Tone(dir, QStringLiteral("tone.wav"), 5.0, 440);
    const struct {
        bool registered, mutedBefore, ticked;
        int togglesAtOpen, togglesAtClose;
    } rows[] = {
        {true, false, true, 1, 1},
        {true, true, true, 0, 0},
        {true, false, false, 0, 0},
        {false, false, true, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.registered << r.mutedBefore << r.ticked);
        bool muted = r.mutedBefore, monitorMuted = false;
        int toggles = 0;
        if (r.registered)
            frm_prelisten::SetPrelistenMuteProcs([&] { return muted; }, [&] { return monitorMuted; },
                                                 [&] {
                                                     muted = !muted;
                                                     ++toggles;
                                                 },
                                                 [&] { monitorMuted = !monitorMuted; });
        else
            frm_prelisten::SetPrelistenMuteProcs({}, {}, {}, {});
        com_settings::PlayerIni()->MutePlaybackOnPrelisten = r.ticked;
        frm_prelisten::ShowPrelistenWindow(tone);
        ASSERT_TRUE(Window());
        EXPECT_EQ(Child<QCheckBox>("chMutePlaylist")->isHidden(), !r.registered);
        EXPECT_EQ(toggles, r.togglesAtOpen);
        frm_prelisten::ClosePrelistenWindow();
        EXPECT_EQ(toggles, r.togglesAtOpen + r.togglesAtClose);
        EXPECT_EQ(muted, r.mutedBefore);
    }

    // A second window closes the first, which unmutes, before it mutes again; clicking the box
    // off unmutes at once and is remembered.
    bool muted = false;
    QStringList calls;
    frm_prelisten::SetPrelistenMuteProcs([&] { return muted; }, {},
                                         [&] {
                                             muted = !muted;
                                             calls << (muted ? "mute" : "unmute");
                                         },
                                         {});
    com_settings::PlayerIni()->MutePlaybackOnPrelisten = true;
    frm_prelisten::ShowPrelistenWindow(tone);
    frm_prelisten::ShowPrelistenWindow(tone);
    EXPECT_EQ(calls, QStringList({"mute", "unmute", "mute"}));
    EXPECT_TRUE(Child<QCheckBox>("chMuteMonitor")->isHidden());
    Child<QCheckBox>("chMutePlaylist")->click();
    EXPECT_FALSE(muted);
    EXPECT_FALSE(com_settings::PlayerIni()->MutePlaybackOnPrelisten);
    frm_prelisten::ClosePrelistenWindow();
    EXPECT_EQ(calls.size(), 4);
    // The option off: the box is disabled and mutes nothing.
    profile.AllowPrelistenMutePlaylist = false;
    com_settings::PlayerIni()->MutePlaybackOnPrelisten = true;
    frm_prelisten::ShowPrelistenWindow(tone);
    EXPECT_FALSE(Child<QCheckBox>("chMutePlaylist")->isEnabled());
    EXPECT_FALSE(muted);
}

TEST_F(Prelisten, EnumeratorStepsThroughTheCallersList) {
    Start();
    ListEnum list;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) list.Files << Tone(dir, QLatin1String(n), 20.0, 440);
    frm_prelisten::ShowPrelistenWindow(list.Files[0], &list);
    ASSERT_TRUE(Window());
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("[1] a.wav"));
    EXPECT_FALSE(Child<QWidget>("Button5")->isHidden());
    Child<QPushButton>("Button5")->click();
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("[2] b.wav"));
    EXPECT_EQ(Window()->FileName(), list.Files[1]);
    // Next after 5 s.
    profile.RearNextSec = 3;
    Child<QSpinBox>("nbNext")->setValue(5);
    EXPECT_EQ(profile.RearNextSec, 5);
    Child<QCheckBox>("CheckBox1")->setChecked(true);
    Play(4900);
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("[2] b.wav"));
    Play(200);
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("[3] c.wav"));
    // Past the end of the list: the window closes 100 ms later.
    Child<QPushButton>("Button5")->click();
    ASSERT_TRUE(Window());
    clock.advance(100);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(list.Asked, QList<qint32>({1, 2, 3}));

    // Review pictures of the window with an enumerator and mute routines.
    QDir().mkpath(testkit::GalleryDir());
    frm_prelisten::SetPrelistenMuteProcs([] { return false; }, [] { return false; }, [] {}, [] {});
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        frm_prelisten::ShowPrelistenWindow(list.Files[0], &list);
        ASSERT_TRUE(Window());
        Play(1000);
        EXPECT_TRUE(testkit::Render(Window()).save(testkit::GalleryDir() + QStringLiteral("/prelisten_%1dpi.png").arg(dpi)));
        frm_prelisten::ClosePrelistenWindow();
    }
    frm_prelisten::SetPrelistenMuteProcs({}, {}, {}, {});

    // Previous at row 0 closes as well.
    frm_prelisten::ShowPrelistenWindow(list.Files[0], &list);
    Child<QPushButton>("Button6")->click();
    clock.advance(99);
    ASSERT_TRUE(Window());
    clock.advance(1);
    EXPECT_EQ(Window(), nullptr);
}

// Output 2 cannot be opened: message 35 with its code and Help; the window closes.
TEST_F(Prelisten, FailingOutputAndEngineErrors) {
    Start();
    TOutputDevice* pfl = com_settings::SystemIni()->OutputDevice()->Items(2);
    pfl->DeviceID = QStringLiteral("no such card");
    pfl->DeviceName2 = QStringLiteral("No such card");
    frm_prelisten::ShowPrelistenWindow(Tone(dir, QStringLiteral("tone.wav"), 2.0, 440));
    ASSERT_EQ(Service.messages().size(), 1u);
    const auto m = Service.messages()[0];
    EXPECT_TRUE(m.text.startsWith(com_settings::LangStrings[35] + QStringLiteral(" Code: "))) << m.text.toStdString();
    EXPECT_NE(m.text, com_settings::LangStrings[35] + QStringLiteral(" Code: 0"));
    EXPECT_EQ(m.caption, QStringLiteral("Preview device"));
    EXPECT_TRUE(m.flags & ui::MB_HELP);
    EXPECT_TRUE(m.helpTopic.endsWith(QStringLiteral("::/setting_up_pfl.htm")));
    clock.advance(100);
    EXPECT_EQ(Window(), nullptr);

    // A file the engine cannot open: message 29, Yes opens the settings at their playback card.
    pfl->DeviceID = QStringLiteral("memory");
    pfl->DeviceName2 = QStringLiteral("Memory");
    QList<quint32> posted;
    platform::MessageWindow main([&](quint32 AMsg, quintptr, qintptr) {
        posted << AMsg;
        return 0;
    });
    platform::MainWindowHandle() = main.handle();
    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    frm_prelisten::ShowPrelistenWindow(dir.filePath(QStringLiteral("missing.wav")));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Error playing file (code ")));
    EXPECT_FALSE(Service.messages()[0].text.contains(QStringLiteral("%d")));
    platform::SimulatedClock::deliverPosted();
    EXPECT_EQ(posted, QList<quint32>({platform::msg::WM_OPEN_DEVICE_SETTINGS}));
    clock.advance(100);
    EXPECT_EQ(Window(), nullptr);
    platform::MainWindowHandle() = {};
}

// Opened from a modal dialog ("Listen" of the jingle list, "Test" of the speech dialog), the
// window is the dialog's: keys and clicks reach it through the platform while the dialog runs
// (Escape and Stop close it and lift the mute, the dialog stays); the dialog's close closes it
// and lifts the mute. Opened from elsewhere it has no owner.
TEST_F(Prelisten, OpenedOverAModalDialogWorksAndClosesWithIt) {
    Start();
    tool_dialogs::InstallToolDialogs();
    bool muted = false;
    frm_prelisten::SetPrelistenMuteProcs([&] { return muted; }, {}, [&] { muted = !muted; }, {});
    com_settings::PlayerIni()->MutePlaybackOnPrelisten = true;
    const QString tone = Tone(dir, QStringLiteral("long.wav"), 30.0, 440);

    // The platform's input, as the operator's keys and clicks arrive.
    const auto key = [](QWidget* W, Qt::Key K) { QTest::keyClick(W->window()->windowHandle(), K); };
    const auto click = [](QWidget* W) {
        QTest::mouseClick(W->window()->windowHandle(), Qt::LeftButton, {}, W->mapTo(W->window(), W->rect().center()));
    };
    QList<std::pair<const char*, bool>> seen; // what was seen inside the dialog
    testkit::AnswerModal("frmJinList", {}, QString(), [&](QWidget* D) {
        auto* dlg = qobject_cast<TfrmJinList*>(D);
        dlg->SetPaths({tone});
        dlg->ListView1->setCurrentItem(dlg->ListView1->topLevelItem(0));
        ASSERT_TRUE(testkit::WaitUntil([&] { return dlg->btListen->isEnabled(); }, 5000));
        for (const bool byStop : {false, true}) {
            dlg->btListen->click();
            QPointer<TPrelistenFrm> w = Window();
            seen << std::pair{"opened", w && w->parentWidget() == D && w->isWindow() && muted};
            if (!w) return;
            Play(300);
            if (byStop) click(w->Button1);
            else key(w->Button1, Qt::Key_Escape);
            seen << std::pair{byStop ? "closed by Stop" : "closed by Escape", Window() == nullptr && !muted && D->isVisible()};
        }
        // A third time, then the dialog's Cancel with the pre-listen playing.
        dlg->btListen->click();
        seen << std::pair{"opened again", Window() != nullptr && muted};
        click(dlg->btCancel);
        if (D->isVisible()) dlg->reject(); // (not to hang when the click went nowhere)
    });
    EXPECT_FALSE(frm_jinlist::ShowJingleListDialog(nullptr, {}));
    EXPECT_EQ(seen, (QList<std::pair<const char*, bool>>{{"opened", true},
                                                          {"closed by Escape", true},
                                                          {"opened", true},
                                                          {"closed by Stop", true},
                                                          {"opened again", true}}));
    EXPECT_EQ(Window(), nullptr);
    EXPECT_FALSE(muted);
    EXPECT_EQ(dm_player::Audio()->GetOutputs()[2].Handle, 0u);

    // The speech dialog's "Test": the same ownership; OK closes the window too.
    bool owned = false;
    testkit::AnswerModal("AddTTSFrm", {{"Memo1", QStringLiteral("Station news at six")}}, QString(), [&](QWidget* D) {
        auto* dlg = qobject_cast<TAddTTSFrm*>(D);
        dlg->btTest->click();
        owned = Window() && Window()->parentWidget() == D && muted;
        click(dlg->btOK);
    });
    QString item;
    EXPECT_TRUE(frm_addtts::ShowAddTTSDialog(item, QString(), nullptr));
    EXPECT_TRUE(owned);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_FALSE(muted);

    // From elsewhere: no owner, as before.
    frm_prelisten::ShowPrelistenWindow(tone);
    ASSERT_TRUE(Window());
    EXPECT_EQ(Window()->parentWidget(), nullptr);
    frm_prelisten::ClosePrelistenWindow();
    EXPECT_FALSE(muted);
}

// Output 2 on the card Main plays on, by any method, would put the pre-listen on air: message
// 35 (code 0) and nothing played; on the card of another output (the monitor) it plays.
TEST_F(Prelisten, RefusedOnTheMainOutputsCard) {
    TSystemIni* sys = com_settings::SystemIni();
    TOutputDevice* pfl = sys->OutputDevice()->Items(2);
    const struct {
        int slot;           // the other output on the memory device
        int method;         // its method
        int pflMethod;
        bool refused;
    } rows[] = {{0, 0, 0, true}, {0, 0, 1, true}, {0, 1, 0, true}, {0, 2, 1, true}, {1, 0, 0, false}};
    const QString tone = Tone(dir, QStringLiteral("tone.wav"), 2.0, 440);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "slot " << r.slot << " method " << r.method << ", pre-listen method " << r.pflMethod);
        for (int i : {0, 1}) sys->OutputDevice()->Items(i)->Method = -1;
        PutSlotOnMemory(*sys, r.slot, r.method);
        pfl->Method = r.pflMethod;
        Start();
        ASSERT_EQ(dm_player::Audio()->OutputDeviceNumber(r.slot), mem);
        Service.clearRecords();
        frm_prelisten::ShowPrelistenWindow(tone);
        std::vector<float> out;
        Play(600, &out);
        if (r.refused) {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[35] + QStringLiteral(" Code: 0"));
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Preview device"));
            EXPECT_EQ(Window(), nullptr);
            EXPECT_LT(Level(out, 440, 500), 0.001) << "nothing of the pre-listen on the card";
        } else {
            EXPECT_TRUE(Service.messages().empty());
            EXPECT_GT(Level(out, 440, 300), 0.1);
        }
        frm_prelisten::ClosePrelistenWindow();
        platform::SimulatedClock::deliverPosted();
        dm->Deinit();
        dm->Destroy();
        dm.reset();
    }
}

// The three rules of a shared pre-listen device.
TEST_F(Prelisten, DeviceSharing) {
    TSystemIni* sys = com_settings::SystemIni();
    TOutputDevice* p = sys->OutputDevice()->Items(2);
    TOutputDevice* o = sys->OutputDevice()->Items(0);
    const struct {
        int oMethod;
        const char* oId;
        int oType;
        int pMethod;
        const char* pId;
        bool shared;
    } rows[] = {
        {0, "memory", TSoundDevice::odMixer, 0, "memory", true},
        {0, "memory", TSoundDevice::odNotUsed, 0, "memory", false},
        {-1, "memory", TSoundDevice::odMixer, 0, "memory", false},
        {0, ":default", TSoundDevice::odMixer, 1, ":default", true},
        {1, ":default", TSoundDevice::odRegular, 0, ":default", true},
        {1, ":default", TSoundDevice::odRegular, 0, "wavfile", false},
    };
    ASSERT_NE(audio_main::DefaultOutputDevice(), snd::findDevice(snd::DeviceKind::WavFile));
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.oMethod << r.oId << r.pMethod << r.pId);
        o->Method = r.oMethod;
        o->DeviceID = QLatin1String(r.oId);
        o->DevType = TSoundDevice::TOutputDevType(r.oType);
        p->Method = r.pMethod;
        p->DeviceID = QLatin1String(r.pId);
        p->DeviceName2 = o->DeviceName2 = QString();
        EXPECT_EQ(frm_prelisten::IsPrelistenDeviceShared(), r.shared);
    }
}

} // namespace
