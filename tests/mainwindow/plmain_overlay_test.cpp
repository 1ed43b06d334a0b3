// The main window's overlay area and transport-button style: an overlay event started by a
// command opens its player on a page of the window, and the profile's button style gives the
// transport buttons their pictures and places.
#include "HvButton.h"
#include "cv_export.h"
#include "window_fixture.h"
#include "HvPageControl.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_overlay.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_start.h"
#include "dm_player.h"
#include "fixtures.h"
#include "fr_overlay.h"
#include "plmain.h"
#include "rkSmartTabs.h"
#include "devices/devices.h"
#include "sound.h"
#include "test_util.h"
#include "timer.h"
#include "widget_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace snd = platform::sound;

namespace {

class MainWindowOverlayTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        clock.install();
        com_settings::SetProgramDir(path(QString()));
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        mem = snd::findDevice(snd::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        windowtest::UseMemoryDeviceOutputs();
        // The shipped button style, as the data folder's seeding copies it.
        const QString shipped = testutil::dataDir() + QStringLiteral("/../../data/Style/Minimal");
        for (const QString sub : {QString(), QStringLiteral("/2x")}) {
            QDir().mkpath(path(QStringLiteral("Style/Minimal") + sub));
            for (const QFileInfo& f : QDir(shipped + sub).entryInfoList(QDir::Files))
                ASSERT_TRUE(QFile::copy(f.filePath(), path(QStringLiteral("Style/Minimal") + sub + "/" + f.fileName())));
        }
    }
    void TearDown() override {
        if (form) {
            if (!form->DeinitDone()) dm->Deinit();
            dm_player::SetMainForm(nullptr);
            form.reset();
        }
        if (dm) {
            dm->Destroy();
            dm.reset();
        }
        cv_scheduler::Events().Clear();
        cv_scheduler::ResetEventStart();
        cv_scheduler::ResetSchedulerCommands();
        windowtest::EndRunSettings();
    }
    void Start() {
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        form = std::make_unique<TForm1>();
        dm_player::SetMainForm(form.get());
        form->SetShutdownStep(QStringLiteral("Exit watchdog"), [] {});
        form->resize(1000, 700);
        form->FormCreate();
        form->show();
        form->Show();
        clock.advance(1);
    }
    QString path(const QString& AName) const { return m_dir.filePath(AName); }
    void render(int frames) {
        std::vector<float> buf(size_t(frames) * 2);
        ASSERT_TRUE(snd::renderDevice(mem, frames, buf.data())) << snd::lastError();
    }
    THvButton* button(const char* AName) const { return form->Button(AName); }

    QTemporaryDir m_dir;
    platform::SimulatedClock clock;
    int mem = -1;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
};

} // namespace

// "runevent" starts an overlay event: its player opens on a new page of the window's overlay
// area with a tab of its own on the log and overlay strip, shown in place of the event log;
// tab 0 brings the log back; the tab's close button stops the player (a fade, then at once),
// and the page, the tab and the area go with it.
TEST_F(MainWindowOverlayTest, OverlayStartedByCommandAppearsAsAPage) {
    soundtest::Fixtures fx;
    cv_scheduler::InstallEventStart();
    Start();
    THvPageControl2* area = form->pcOverlay();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->PageCount(), 1);
    EXPECT_FALSE(area->isVisible());
    TrkSmartTabs* strip = form->rkSmartTabs5();
    ASSERT_NE(strip, nullptr);
    QWidget* log = form->findChild<QWidget*>(QStringLiteral("lvReport"));
    ASSERT_NE(log, nullptr);
    auto tabs = [strip] {
        QStringList t;
        for (int i = 0; i < strip->count(); ++i) t << strip->tabText(i);
        return t;
    };
    EXPECT_EQ(tabs(), QStringList{QStringLiteral("Log")});
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(strip->CloseTab(0)) << "the log tab stays";
    TOverlayManager* manager = cv_overlay::OverlayManager();
    ASSERT_NE(manager, nullptr);

    auto q = std::make_unique<TSchedule>();
    q->FileName = fx.tone(QStringLiteral("jingle.wav"), 880, 30);
    q->TaskName = QStringLiteral("Jingle");
    q->Enqueue = false;
    q->Above = true;
    q->MuteLev = 30;
    cv_scheduler::Events().Add(std::move(q));
    dm->ExecCmd(QStringLiteral("runevent Jingle"), -1, TCmdOrigin::Remote);

    ASSERT_EQ(area->PageCount(), 2);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->ActivePageIndex(), 1);
    EXPECT_EQ(tabs(), (QStringList{QStringLiteral("Log"), QStringLiteral("Jingle")}));
    EXPECT_EQ(strip->ActiveTab(), 1);
    EXPECT_FALSE(log->isVisible());
    strip->SetActiveTab(0);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(area->isVisible());
    strip->SetActiveTab(1);
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(area->isVisible());
    auto* frame = area->GetPage(1)->findChild<TOverlayPlaybackFr*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(manager->Count(), 1);
    EXPECT_EQ(manager->Items(0)->Frame, frame);
    for (int i = 0; i < 10 && !(frame->Playback() && frame->Playback()->GetPlaybackState() == psPlay); ++i) {
        render(4800);
        clock.advance(100);
    }
    ASSERT_TRUE(frame->Playback());
    EXPECT_EQ(frame->Playback()->GetPlaybackState(), psPlay);
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(testkit::Render(form.get()).save(testkit::GalleryDir() + QStringLiteral("/mainwindow_overlay.png")));

    // The tab's close button: the first press fades (the tab stays), the second stops at once.
    EXPECT_FALSE(strip->CloseTab(1));
    EXPECT_FALSE(frame->StopCalled());
    EXPECT_EQ(strip->count(), 2);
    QTest::mouseClick(frame->Button1, Qt::LeftButton);
    EXPECT_TRUE(frame->StopCalled());
    for (int i = 0; i < 10 && area->PageCount() > 1; ++i) {
        render(4800);
        clock.advance(60);
    }
    EXPECT_EQ(area->PageCount(), 1);
    EXPECT_EQ(manager->Count(), 0);
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(tabs(), QStringList{QStringLiteral("Log")});
    EXPECT_TRUE(log->isVisible());
}

// The profile's button style on the transport row: the shipped left-aligned style places
// play, next, pause, stop from 9 and the option buttons 18 further, hides "prev track";
// a centred style shows it and centres the nine buttons in its order; aligning again after
// a resize keeps the pictures.
TEST_F(MainWindowOverlayTest, ButtonStyleIsApplied) {
    QDir().mkpath(path(QStringLiteral("Style/Centred")));
    for (const QFileInfo& f : QDir(path(QStringLiteral("Style/Minimal"))).entryInfoList({QStringLiteral("*.png")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(f.filePath(), path(QStringLiteral("Style/Centred/") + f.fileName())));
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Style/Centred/style.ini")),
                                    "[Style]\r\nCenterAlign=1\r\nModeBtnSpacing=5\r\n"));
    Start();
    const char* const leftOrder[] = {"SpeedButton2", "SpeedButton8", "SpeedButton3", "SpeedButton4",
                                     "btRepeat",     "btBreak",      "btShuffle",    "btRepeatList"};
    const int leftX[] = {9, 50, 91, 132, 191, 232, 273, 314};
    for (size_t i = 0; i < std::size(leftOrder); ++i) {
        THvButton* b = button(leftOrder[i]);
        EXPECT_EQ(b->Img_Normal.size(), QSize(40, 40)) << leftOrder[i];
        EXPECT_TRUE(b->Image.isNull()) << leftOrder[i];
        EXPECT_EQ(b->geometry().topLeft().x(), leftX[i]) << leftOrder[i];
        EXPECT_EQ(b->size(), QSize(40, 40)) << leftOrder[i];
    }
    EXPECT_FALSE(button("btPrevTrack")->isVisible());
    EXPECT_FALSE(button("btShuffle")->Img_Down.isNull());

    form->Profile()->PlaybackButtonStyle = QStringLiteral("Centred");
    form->LoadButtonStyles(false);
    // The row takes its new height and the window settles; aligned again at its width.
    QCoreApplication::processEvents();
    clock.advance(100);
    form->LoadButtonStyles(true);
    EXPECT_TRUE(button("btPrevTrack")->isVisible());
    const char* const centreOrder[] = {"btBreak",      "btShuffle",    "btPrevTrack", "SpeedButton3", "SpeedButton2",
                                       "SpeedButton4", "SpeedButton8", "btRepeat",    "btRepeatList"};
    auto checkCentred = [&] {
        QWidget* row = button("SpeedButton2")->parentWidget();
        int x = button(centreOrder[0])->x();
        // Nine pictures of 40 centred; the mode spacing after break and shuffle and before
        // repeat and repeatlist is added as they are placed.
        const int total = 9 * 40;
        const int left = 9, right = row->width() - 9;
        EXPECT_EQ(x, left + (right - left + 1) / 2 - total / 2);
        for (size_t i = 1; i < std::size(centreOrder); ++i) {
            const int gap = (i == 1 || i == 2 || i == 7 || i == 8) ? 5 : 0;
            EXPECT_EQ(button(centreOrder[i])->x(), x + 40 + gap) << centreOrder[i];
            x = button(centreOrder[i])->x();
        }
    };
    checkCentred();
    EXPECT_FALSE(button("btPrevTrack")->Img_Normal.isNull());

    // A narrower window: the row re-aligns 100 ms later and keeps the pictures.
    const QImage before = button("SpeedButton2")->Img_Normal;
    form->resize(800, 700);
    QCoreApplication::processEvents();
    clock.advance(100);
    checkCentred();
    EXPECT_EQ(button("SpeedButton2")->Img_Normal, before);
}

// The strip's "Log" is translated as a whole text of the language file ("TranslationStrings"):
// when the window starts in that language and again after a switch; a language whose file does
// not name it gives the built-in caption back.
TEST_F(MainWindowOverlayTest, LogTabCaptionFollowsTheLanguage) {
    struct Lang {
        const char* Folder;
        QByteArray Ini;
    } langs[] = {{"De", "[TranslationStrings]\nLog=Protokoll\n"}, {"En", "[Form1.Hints]\nSpeedButton2=Play\n"}};
    for (const Lang& l : langs) {
        const QString d = path(QStringLiteral("Lang/") + QLatin1String(l.Folder));
        ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_TRUE(testutil::writeFile(d + QStringLiteral("/name"), l.Folder));
        ASSERT_TRUE(testutil::writeFile(d + QStringLiteral("/lang.ini"), l.Ini));
    }
    com_settings::SystemIni()->SetLangDir(QStringLiteral("De"));
    Start();
    TrkSmartTabs* strip = form->rkSmartTabs5();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->tabText(0), QStringLiteral("Protokoll"));
    const auto choose = [this](const char* AFolder) {
        for (QAction* a : form->mLangList()->actions())
            if (a->data().toString() == QLatin1String(AFolder)) a->trigger();
        clock.advance(1);
    };
    choose("En");
    EXPECT_EQ(strip->tabText(0), QStringLiteral("Log"));
    choose("De");
    EXPECT_EQ(strip->tabText(0), QStringLiteral("Protokoll"));
}
