// The main window's option buttons with their menus, the last-track and next-track bars and
// the cart hot-key modifier menus, on a real player playing tones from the memory device.
#include "window_fixture.h"

#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "NowPlayingBar.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mainplayer.h"
#include "dm_services.h"
#include "fixtures.h"
#include "plmain_onair.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>

namespace {

namespace snd = platform::sound;

class WindowOptions : public windowtest::WindowTest {
protected:
    void TearDown() override {
        plmain::ControlSeams() = {};
        dm_services::SetSchedulerManual(false);
        WindowTest::TearDown();
    }
    // The profile's tabs: a playlist, then the given types.
    void StartWithTabs(std::initializer_list<int> ATypes) {
        QDir().mkpath(path(QStringLiteral("Profile")));
        TProfile prof;
        prof.PlaylistTabs()->Clear();
        int n = 0;
        for (int t : ATypes) {
            TPlaylistTab* tab = prof.PlaylistTabs()->Add();
            tab->Caption = QStringLiteral("Tab %1").arg(n++);
            tab->TabType = t;
        }
        prof.Save(path(QStringLiteral("Profile/Default.prf")), true);
        Start();
        ASSERT_EQ(form->PageCount(), int(ATypes.size()));
        mem = snd::findDevice(snd::DeviceKind::Memory);
    }
    // Tones in the first playlist, the first playing.
    TPlaylist* Play(int ACount) {
        TPlaylist* list = form->PageFrame(0)->Playlist();
        for (int i = 0; i < ACount; ++i)
            list->AddTrack(fx.tone(QStringLiteral("t%1.wav").arg(i), 440 + 110 * i, 30), TPlaylistAddParams())->InfoLoaded = true;
        list->SetCurrentTrack(list->Items(0));
        form->SetActivePageIndex(0);
        form->SpeedButton2Click();
        EXPECT_TRUE(RenderUntil([] { return dm_player::MainPlayback()->GetPlaybackState() == psPlay; }));
        return list;
    }
    template <class F>
    bool RenderUntil(F ACond) {
        std::vector<float> buf(4800 * 2);
        for (int i = 0; i < 100 && !ACond(); ++i) {
            EXPECT_TRUE(snd::renderDevice(mem, 4800, buf.data()));
            clock.advance(100);
        }
        return ACond();
    }
    QString Downs() const {
        QString s;
        for (const char* n : {"btRepeat", "btBreak", "btShuffle", "btRepeatList"}) s += form->Button(n)->Down() ? '1' : '0';
        return s;
    }
    QString Options() const {
        const TPlaybackOptions* o = dm_player::MainPlayback()->Options();
        return QStringLiteral("%1%2%3%4").arg(int(o->RepeatTrack())).arg(int(o->Break())).arg(int(o->Shuffle())).arg(int(o->RepeatList()));
    }
    // Whether AOpen opens the menu (modal: it is closed again at once) and where.
    static bool Opens(QMenu* AMenu, const std::function<void()>& AOpen, QPoint* AAt = nullptr) {
        bool shown = false;
        auto c = QObject::connect(AMenu, &QMenu::aboutToShow, AMenu, [&] {
            QMetaObject::invokeMethod(
                AMenu,
                [&] {
                    shown = AMenu->isVisible();
                    if (AAt) *AAt = AMenu->pos();
                    AMenu->close();
                },
                Qt::QueuedConnection);
        });
        AOpen();
        QObject::disconnect(c);
        return shown;
    }
    void ClickButton(const char* AName, Qt::MouseButton AButton = Qt::LeftButton) {
        THvButton* b = form->Button(AName);
        testkit::Click(b, QPoint(b->width() / 2, b->height() / 2), AButton);
    }

    soundtest::Fixtures fx;
    int mem = -1;
};

// Repeat and stop-after-track exclude each other, as do shuffle and repeat list; the player's
// options follow the buttons after every click.
TEST_F(WindowOptions, OptionButtonsExcludeTheirPartner) {
    StartWithTabs({0});
    for (const char* n : {"btRepeat", "btBreak", "btShuffle", "btRepeatList"})
        if (form->Button(n)->Down()) ClickButton(n);
    ASSERT_EQ(Downs(), QStringLiteral("0000"));
    const struct {
        const char* Click;
        const char* Downs; // repeat, break, shuffle, repeat list
    } steps[] = {{"btRepeat", "1000"}, {"btBreak", "0100"},  {"btShuffle", "0110"}, {"btRepeatList", "0101"},
                 {"btRepeat", "1001"}, {"btShuffle", "1010"}, {"btShuffle", "1000"}, {"btRepeat", "0000"}};
    for (const auto& s : steps) {
        ClickButton(s.Click);
        EXPECT_EQ(Downs(), QLatin1String(s.Downs)) << s.Click;
        EXPECT_EQ(Options(), QLatin1String(s.Downs)) << s.Click;
    }
}

// The left release logs the button's hint and state; the right one opens the button's menu.
TEST_F(WindowOptions, MouseUpLogsOrOpensTheMenu) {
    StartWithTabs({0});
    const bool was = form->Button("btRepeat")->Down();
    reports.clear();
    ClickButton("btRepeat");
    EXPECT_EQ(texts(rtNone), QStringList{QStringLiteral("Repeat: ") + plmain::OnOffText(!was)});
    ClickButton("btBreak");
    EXPECT_EQ(texts(rtNone).last(), QStringLiteral("Stop after playing track: ") + plmain::OnOffText(true));
    QPoint at;
    EXPECT_TRUE(Opens(form->mRepeat(), [&] { ClickButton("btRepeat", Qt::RightButton); }, &at));
    const QPoint under = form->Button("btRepeat")->mapToGlobal(QPoint(0, form->Button("btRepeat")->height()));
    EXPECT_NEAR(at.y(), under.y(), 2);
    // The menu key opens it too.
    clock.advance(200);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2));
    EXPECT_TRUE(Opens(form->mBreak(), [&] { QApplication::sendEvent(form->Button("btBreak"), &menuKey); }));
    clock.advance(200);
    EXPECT_FALSE(Opens(form->mRepeat(), [&] { ClickButton("btShuffle", Qt::RightButton); }));
    EXPECT_FALSE(Opens(form->mBreak(), [&] { ClickButton("btRepeatList", Qt::RightButton); }));
}

// The break menu: one track only shows "1" and is stored; the scheduler's manual mode follows
// the button when asked.
TEST_F(WindowOptions, BreakMenu) {
    StartWithTabs({0});
    QAction* one = form->Action("brOneTrack");
    if (one->isChecked()) one->trigger();
    EXPECT_EQ(form->Button("btBreak")->Caption(), QString());
    EXPECT_FALSE(form->Profile()->Break1);
    one->trigger();
    EXPECT_EQ(form->Button("btBreak")->Caption(), QStringLiteral("1"));
    EXPECT_TRUE(form->Profile()->Break1);

    if (form->Button("btBreak")->Down()) ClickButton("btBreak");
    dm_services::SetSchedulerManual(false);
    ClickButton("btBreak");
    EXPECT_FALSE(dm_services::SchedulerManual()) << "not synchronised yet";
    ClickButton("btBreak");
    form->Action("miSyncManualBreak")->trigger();
    EXPECT_TRUE(form->Profile()->SyncManualWithBreak);
    ClickButton("btBreak");
    EXPECT_TRUE(dm_services::SchedulerManual());
    ClickButton("btBreak");
    EXPECT_FALSE(dm_services::SchedulerManual());
}

// "Turn off after Next Track was used": Next releases Repeat.
TEST_F(WindowOptions, RepeatOffAfterNext) {
    StartWithTabs({0});
    Play(3);
    form->Action("miDisableRptOnNext")->trigger();
    EXPECT_TRUE(form->Profile()->DisableRptOnNext);
    if (!form->Button("btRepeat")->Down()) ClickButton("btRepeat");
    form->SpeedButton8Click();
    EXPECT_TRUE(RenderUntil([&] { return !form->Button("btRepeat")->Down(); }));
    EXPECT_FALSE(dm_player::MainPlayback()->Options()->RepeatTrack());
}

// The last-track and next-track bars show their track in its playlist and its tab.
TEST_F(WindowOptions, BarsShowTheirTrack) {
    StartWithTabs({0, 0});
    TPlaylist* list = Play(3);
    form->SpeedButton8Click();
    ASSERT_TRUE(RenderUntil([&] { return list->CurrentTrack() == list->Items(1); }));
    ASSERT_TRUE(RenderUntil([&] { return dm_player::MainPlayback()->NextTrack() == list->Items(2); }));
    IPlaylistFrame* frame = form->PageFrame(0);
    for (auto [bar, row] : {std::pair{"lbLastPlayed", 0}, {"lNextTrack", 2}}) {
        form->SetActivePageIndex(1);
        frame->ClearSelection();
        auto* b = form->findChild<TNowPlayingBar*>(QLatin1String(bar));
        ASSERT_NE(b, nullptr);
        testkit::Click(b, QPoint(5, 5));
        EXPECT_EQ(form->ActivePageIndex(), 0) << bar;
        EXPECT_EQ(frame->SelectedRows(), QList<qint32>{row}) << bar;
    }
}

// The hot-key modifier of a cart tab goes to its panel and leaves the others' other bases;
// a playlist tab takes nothing; the other work areas' menu goes to their handler.
TEST_F(WindowOptions, HotKeyModifierMenus) {
    StartWithTabs({0, 2, 2});
    auto* a = new TCartPanel(form->pcPlaylist()->GetPage(1));
    auto* b = new TCartPanel(form->pcPlaylist()->GetPage(2));
    form->SetRightClickTabIdx(1);
    form->Action("Ctrl1")->trigger();
    EXPECT_EQ(a->HotKeyBase(), 1);
    form->SetRightClickTabIdx(2);
    form->Action("Ctrl1")->trigger();
    EXPECT_EQ(b->HotKeyBase(), 1);
    EXPECT_EQ(a->HotKeyBase(), 0);
    form->SetRightClickTabIdx(1);
    form->Action("Shift1")->trigger();
    EXPECT_EQ(a->HotKeyBase(), 3);
    for (int idx : {0, 3, -1}) {
        form->SetRightClickTabIdx(idx);
        form->Action("Turnoff1")->trigger();
        EXPECT_EQ(a->HotKeyBase(), 3) << idx;
        EXPECT_EQ(b->HotKeyBase(), 1) << idx;
    }
    QList<int> zone;
    plmain::ControlSeams().CmdHotKeyModifier = [&](int t) { zone << t; };
    form->Action("Shift2")->trigger();
    form->Action("Turnoff2")->trigger();
    EXPECT_EQ(zone, (QList<int>{3, 0}));
}

} // namespace
