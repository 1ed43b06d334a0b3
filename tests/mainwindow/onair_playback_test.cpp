// The window's answers to the real main player (tones made by sox on the memory device): the
// intro countdown, the title, the marks and the stop; the now-playing bar's mouse and focus;
// the broadcasting switch and the cast title.
#include "HvButton.h"
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "broadcast_main.h"
#include "cv_uac.h"
#include "onair_fixture.h"
#include "rkSmartTabs.h"
#include "widget_kit.h"
#include "service_hooks.h"
#include "timer.h"
#include "ui_service.h"
#include "zebStatusBar.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

using onairtest::OnAirTest;

namespace {

bool CountdownShown(plmain::TOnAir* A) { return !A->pbIntro->isHidden() && !A->lbIntro->isHidden(); }

} // namespace

// The intro countdown after play: more than half a second after the cue-in gives one; the
// view style without countdowns never shows one, but its stop still hides a running one; a
// pause holds it and the unpause runs it on.
TEST_F(OnAirTest, IntroCountdownAfterPlay) {
    Start();
    const QString tone = soxTone(QStringLiteral("t.wav"), 8);
    struct Row {
        qint32 cueIn, intro;
        int viewStyle;
        bool shown;
    } rows[] = {{0, 500, 0, false}, {0, 501, 0, true}, {1000, 1500, 0, false}, {1000, 1501, 0, true}, {0, 4000, 1, false}};
    TPlaybackControl* c = dm_player::PlaybackControl();
    TPlayback* player = dm_player::MainPlayback();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.intro);
        core()->Profile()->NowPlayingViewStyle = r.viewStyle;
        TPlaylist* list = form->PageFrame(0)->Playlist();
        list->ClearPlaylist(cfAll);
        TPlaylistItem* it = list->AddTrack(tone, TPlaylistAddParams());
        it->InfoLoaded = true;
        it->T.CueIn = r.cueIn;
        it->T.Intro = r.intro;
        list->SetCurrentTrack(it);
        c->SetCurPlaylistIdx(0);
        c->DoPlay();
        ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay; }, 5000));
        play(100);
        EXPECT_EQ(CountdownShown(onAir()), r.shown);
        c->DoStop(msNone, 0);
        ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
        EXPECT_FALSE(CountdownShown(onAir()));
    }
    // A running countdown: the stop hides it under any view style.
    core()->Profile()->NowPlayingViewStyle = 0;
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->Items(0)->T.CueIn = 0;
    list->Items(0)->T.Intro = 5000;
    list->SetCurrentTrack(list->Items(0));
    c->DoPlay();
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay && CountdownShown(onAir()); }, 5000));
    play(1000);
    const QString left = onAir()->lbIntro->text();
    EXPECT_TRUE(left == QStringLiteral("3.9") || left == QStringLiteral("3.8") || left == QStringLiteral("4.0")) << left.toStdString();
    c->DoPause(0);
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPause; }, 5000));
    const qint64 held = onAir()->pbIntro->Pos();
    const QString end = onAir()->EdToEnd->text(), elapsed = onAir()->edToEnd2->text();
    play(1500);
    EXPECT_EQ(onAir()->pbIntro->Pos(), held);
    EXPECT_EQ(onAir()->EdToEnd->text(), end);
    EXPECT_EQ(onAir()->edToEnd2->text(), elapsed);
    c->DoPause(0);
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay; }, 5000));
    play(600);
    EXPECT_GT(onAir()->pbIntro->Pos(), held);
    core()->Profile()->NowPlayingViewStyle = 1;
    c->DoStop(msNone, 0);
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
    play(200);
    EXPECT_FALSE(CountdownShown(onAir()));
    EXPECT_EQ(onAir()->EdToEnd->text(), QStringLiteral("00:00.0"));
    EXPECT_EQ(onAir()->edToEnd2->text(), QStringLiteral("00:00.0"));
}

// The title: the item's title, a set cast title while the profile shows broadcast titles (until
// the next track), the empty text after the stop; the stop-after-track button follows the
// player; the notifications that change nothing.
TEST_F(OnAirTest, TitleAndButtonsFollowThePlayer) {
    Start();
    com_settings::PlayerIni()->StrNowPlayingEmpty = QStringLiteral("Station X");
    core()->Profile()->NowPlayingBarTrackTitle = 1;
    TPlaylist* list = startPlaying({soxTone(QStringLiteral("a.wav"), 6), soxTone(QStringLiteral("b.wav"), 6, 660)});
    EXPECT_EQ(onAir()->NPBar->Title(), list->Items(0)->TrackTitle);
    EXPECT_TRUE(onAir()->NPBar->Hint().endsWith(com_settings::LangStrings[46]));
    dm_player::DoSetCastTitle(QStringLiteral("Live from the studio"));
    clock.advance(1);
    EXPECT_EQ(onAir()->NPBar->Title(), QStringLiteral("Live from the studio"));
    // Notifications that leave the bar alone.
    TPlaybackControl* c = dm_player::PlaybackControl();
    for (TPlaybackNotifyType t : {plnDurationLimit, plnColumnsChange, plnStreamInfoUpdate}) onAir()->DoPlaybackEvent(c, t);
    EXPECT_EQ(onAir()->NPBar->Title(), QStringLiteral("Live from the studio"));
    ASSERT_TRUE(playUntil([&] { return list->CurrentTrack() == list->Items(1); }, 15000));
    play(200);
    EXPECT_EQ(onAir()->NPBar->Title(), list->Items(1)->TrackTitle);
    // The stop-after-track button shows the player's option.
    dm_player::MainPlayback()->Options()->SetBreak(true);
    onAir()->DoPlaybackEvent(c, plnTrackEnd);
    EXPECT_TRUE(form->Button("btBreak")->Down());
    dm_player::MainPlayback()->Options()->SetBreak(false);
    onAir()->DoPlaybackEvent(c, plnTrackEnd);
    EXPECT_FALSE(form->Button("btBreak")->Down());
    c->DoStop(msNone, 0);
    ASSERT_TRUE(playUntil([&] { return dm_player::MainPlayback()->GetPlaybackState() != psPlay; }, 5000));
    EXPECT_EQ(onAir()->NPBar->Title(), QString());
}

// The now-playing bar: a right click in the middle of a four-minute track seeks to 2:00 and
// moves the countdown by the same jump; a click in the current pixel column seeks to the
// stored position; nothing while stopped or without the profile's permission; the refusal
// without the playback right; three middle clicks come back to the first mode, kept in
// player.ini; the focus reads the remaining time and listeners.
TEST_F(OnAirTest, NowPlayingBarMouseAndFocus) {
    Start();
    form->resize(1000, 700);
    TPlaylist* list = startPlaying({soxTone(QStringLiteral("long.wav"), 240, 440, 8000, 1)});
    list->Items(0)->T.Intro = 60000;
    TPlayback* player = dm_player::MainPlayback();
    onAir()->ShowIntroCountdown(60000);
    play(1000);
    TNowPlayingBar* bar = onAir()->NPBar;
    ASSERT_GT(bar->width(), 100);
    ASSERT_EQ(bar->GetLen(), 240000);
    const qint64 countdownLeft = onAir()->pbIntro->Max() - onAir()->pbIntro->Pos();
    const qint64 before = player->GetMainStream()->GetPlaybackPos();
    testkit::Click(bar, QPoint(bar->width() / 2, bar->height() / 2), Qt::RightButton);
    const bool countdownAfterJump = CountdownShown(onAir());
    const qint64 target = qint64(240000.0 * (bar->width() / 2) / bar->width());
    EXPECT_NEAR(double(bar->Pos()), double(target), 1);
    play(100);
    EXPECT_NEAR(double(player->GetMainStream()->GetPlaybackPos()), double(target), 250);
    // The countdown moved by the jump: the jump (about 2 minutes) is past the minute of intro,
    // so it is hidden.
    ASSERT_GT(target - before, countdownLeft);
    EXPECT_FALSE(countdownAfterJump);
    // The same pixel column: the stored position, not the click point.
    bar->SetPos(target + 1000);
    const qint64 stored = bar->Pos();
    testkit::Click(bar, QPoint(bar->XOf(stored), 5), Qt::RightButton);
    EXPECT_EQ(bar->Pos(), stored);
    play(100);
    EXPECT_NEAR(double(player->GetMainStream()->GetPlaybackPos()), double(stored), 250);
    // A smaller jump moves a running countdown by the same amount.
    onAir()->ShowIntroCountdown(60000);
    play(100);
    const qint64 leftBefore = onAir()->pbIntro->Max() - onAir()->pbIntro->Pos();
    const qint64 posBefore = player->GetMainStream()->GetPlaybackPos();
    const int x = bar->XOf(posBefore + 20000);
    testkit::Click(bar, QPoint(x, 5), Qt::RightButton);
    const qint64 jump = bar->Pos() - posBefore;
    EXPECT_NEAR(double(onAir()->pbIntro->Max() - onAir()->pbIntro->Pos()), double(leftBefore - jump), 150);
    EXPECT_TRUE(CountdownShown(onAir()));
    // The focus reads the time left and the listeners.
    broadcast_stats::SetListenersProvider([] { return 3; });
    player->SetPlaybackPos(240000 - 125000);
    play(100);
    const qint64 remaining = player->GetPlaybackEndPos() - player->GetMainStream()->GetPlaybackPos();
    onAir()->NPBarEnter();
    EXPECT_EQ(bar->AdditionalTitle(), QStringLiteral("Remaining: %1 minutes %2 seconds. 3 listeners")
                                          .arg(remaining / 60000)
                                          .arg(remaining / 1000 - (remaining / 60000) * 60));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).endsWith(bar->AdditionalTitle()));
    broadcast_stats::SetListenersProvider({});
    // Middle clicks cycle the picture and store it.
    const TNPVisMode first = bar->VisMode();
    TNPVisMode seen[3];
    for (TNPVisMode& m : seen) {
        testkit::Click(bar, QPoint(10, 5), Qt::MiddleButton);
        m = bar->VisMode();
        EXPECT_EQ(com_settings::PlayerIni()->NowPlayingVis, m);
    }
    EXPECT_NE(seen[0], first);
    EXPECT_EQ(seen[2], first);
    // Without the profile's permission nothing moves.
    core()->Profile()->CanChangeTrackPos = false;
    const qint64 at = player->GetMainStream()->GetPlaybackPos();
    testkit::Click(bar, QPoint(5, 5), Qt::RightButton);
    EXPECT_NEAR(double(player->GetMainStream()->GetPlaybackPos()), double(at), 100);
    core()->Profile()->CanChangeTrackPos = true;
    // Stopped: nothing.
    dm_player::PlaybackControl()->DoStop(msNone, 0);
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
    Service.clearRecords();
    testkit::Click(bar, QPoint(5, 5), Qt::RightButton);
    EXPECT_NE(player->GetPlaybackState(), psPlay);
    EXPECT_TRUE(Service.messages().empty());
    onAir()->NPBarEnter();
    EXPECT_EQ(bar->AdditionalTitle(), QString());
}

// The broadcasting switch: No to the question changes nothing and logs nothing; Yes turns it
// off with its line, and the mark for the next connection; on again without a question when
// the option is off. The cast title offers the current one and passes the answer on.
TEST_F(OnAirTest, BroadcastingSwitchAndCastTitle) {
    Start();
    TPlayerIni* p = com_settings::PlayerIni();
    p->bEnableBroadcast = true;
    p->BroadcastOffConfirm = true;
    p->BroadcastOnConfirm = false;
    onAir()->UpdateStatusInfo();
    EXPECT_TRUE(form->StatusBar1()->Panels()[2]->Visible());
    reports.clear();
    Service.answerMessage(ui::IDNO);
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_TRUE(p->bEnableBroadcast);
    EXPECT_TRUE(form->tbBroadcastOn()->isChecked());
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Broadcast"));
    Service.answerMessage(ui::IDYES);
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_FALSE(p->bEnableBroadcast);
    EXPECT_FALSE(form->tbBroadcastOn()->isChecked());
    EXPECT_TRUE(texts().contains(QStringLiteral("Broadcasting turned off")));
    EXPECT_FALSE(form->StatusBar1()->Panels()[2]->Visible());
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_TRUE(p->bEnableBroadcast);
    EXPECT_EQ(Service.messages().size(), 2u);

    QString offered;
    broadcast_main::SetCastTitle(QStringLiteral("Evening"));
    onAir()->MyInputQuery = [&](const QString& ACaption, const QString&, QString& AValue) {
        EXPECT_EQ(ACaption, QStringLiteral("Set cast title"));
        offered = AValue;
        AValue = QStringLiteral("Morning show");
        return true;
    };
    onAir()->Setcasttitle1->trigger();
    clock.advance(1);
    EXPECT_EQ(offered, QStringLiteral("Evening"));
    EXPECT_EQ(dm_player::ManualCastTitle(), QStringLiteral("Morning show"));
    onAir()->MyInputQuery = [&](const QString&, const QString&, QString& AValue) {
        offered = AValue;
        AValue.clear();
        return true;
    };
    onAir()->Setcasttitle1->trigger();
    clock.advance(1);
    EXPECT_EQ(dm_player::ManualCastTitle(), QString()); // an empty answer is passed on as given
}

// The playing playlist's tab is the strip's second marked tab, drawn in its own colour while
// another tab is shown; it follows the transport control's playlist.
TEST_F(OnAirTest, PlayingPlaylistTabIsMarked) {
    Start();
    TrkSmartTabs* tabs = form->rkSmartTabs1();
    ASSERT_GE(tabs->count(), 2);
    TPlaybackControl* c = dm_player::PlaybackControl();
    c->SetCurPlaylistIdx(0);
    form->SetActivePageIndex(0);
    c->SetCurPlaylistIdx(1);
    EXPECT_EQ(tabs->ActiveTab2(), 1);
    EXPECT_EQ(onAir()->ActiveTab2(), 1);
    EXPECT_EQ(tabs->ActiveTab(), 0);
    tabs->SetActiveColor(clWhite);
    tabs->SetActiveColor2(TColor(0x80FFFF));
    const QImage img = testkit::Render(tabs);
    auto probe = [&](int I) { return testkit::ColorAt(img, tabs->tabRect(I).left() + 3, tabs->tabRect(I).center().y()); };
    EXPECT_EQ(probe(0), clWhite);
    EXPECT_EQ(probe(1), TColor(0x80FFFF));
    EXPECT_TRUE(tabs->TabFont(1).bold());
    c->SetCurPlaylistIdx(0);
    EXPECT_EQ(tabs->ActiveTab2(), 0);
    EXPECT_FALSE(tabs->TabFont(1).bold());
}

// While a track plays, the timers change the two time boxes every tick and the clock and the
// time left every second: each repaints its own label, and no new text re-lays out the window
// (a layout of the whole window on every tick cost more than the playout itself).
TEST_F(OnAirTest, TimerTicksReLayOutNothing) {
    Start();
    startPlaying({soxTone(QStringLiteral("t.wav"), 8)});
    play(1000); // the labels have taken the sizes of their texts
    struct TCounter : QObject {
        int layouts = 0;
        QStringList where; // the widgets whose layout was asked for
        bool eventFilter(QObject* AObject, QEvent* AEvent) override {
            if (AEvent->type() == QEvent::LayoutRequest) {
                ++layouts;
                where << AObject->objectName();
            }
            return false;
        }
    } counter;
    QCoreApplication::sendPostedEvents();
    qApp->installEventFilter(&counter);
    const QString elapsed = onAir()->edToEnd2->text(), left = onAir()->EdToEnd->text(), clockText = form->lbTimeDisplay()->text();
    for (int i = 0; i < 25; ++i) {
        play(100);
        QCoreApplication::sendPostedEvents();
    }
    qApp->removeEventFilter(&counter);
    EXPECT_NE(onAir()->edToEnd2->text(), elapsed);
    EXPECT_NE(onAir()->EdToEnd->text(), left);
    EXPECT_NE(form->lbTimeDisplay()->text(), clockText);
    EXPECT_EQ(counter.layouts, 0) << counter.where.join(QLatin1Char(' ')).toStdString();
    // The boxes still show their whole text.
    for (QLabel* box : {onAir()->edToEnd2, onAir()->EdToEnd, form->lbTimeDisplay()})
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text())) << box->objectName().toStdString();
}
