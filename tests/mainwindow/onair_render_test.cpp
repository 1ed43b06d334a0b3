// The on-air part of the window rendered for review (stopped, playing with the waveform and
// the intro countdown, the spectrum, the end flash, an upcoming event) in the "Light" and the
// "Dark" style, and the layout of the time row and the three bars at a higher resolution and
// under a scale factor.
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_scheduler.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_dpi.h"
#include "onair_fixture.h"
#include "thrd_VisUpdate.h"
#include "widget_kit.h"
#include "zebStatusBar.h"
#include "test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

using onairtest::OnAirTest;

namespace {

// The style's profile loaded into the window as the profile menu does.
void LoadStyle(TForm1* AForm, const QString& AStyle, const QString& AFile) {
    TProfileStd p;
    p.ApplyStyle(AStyle);
    p.FormLeft = p.FormTop = 0;
    p.FormWidth = 1000;
    p.FormHeight = 700;
    p.Save(AFile, false);
    AForm->LoadProfile(AFile);
}

bool Waits(const std::function<bool()>& ACond) {
    QCoreApplication::processEvents();
    return ACond();
}

// The time boxes' font leaves out text shaping: a time draws exactly as in the shaped font,
// in the fonts a station has here, plain and bold, small and large.
TEST(TimeBoxFont, TimesDrawAsShaped) {
    const QStringList times{QStringLiteral("- 00:00.0"), QStringLiteral("- 01:11.1"), QStringLiteral("47:17.4"),
                            QStringLiteral("- 10:07.7"), QStringLiteral("1:59:59.9"), QStringLiteral("- 23:58.6")};
    auto render = [](const QFont& AFont, const QString& AText) {
        QLabel l;
        l.setFont(AFont);
        l.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l.setText(AText);
        l.setFixedSize(300, 60);
        return l.grab().toImage();
    };
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Lato"), QStringLiteral("DejaVu Serif")})
        for (const int px : {13, 18, 30})
            for (const bool bold : {false, true}) {
                QFont f(family);
                f.setPixelSize(px);
                f.setBold(bold);
                const QFont box = plmain::TOnAir::TimeBoxFont(f);
                ASSERT_TRUE(box.styleStrategy() & QFont::PreferNoShaping);
                for (const QString& t : times)
                    EXPECT_TRUE(render(box, t) == render(f, t)) << family.toStdString() << " " << px << " " << bold << " " << t.toStdString();
            }
}

} // namespace

class OnAirRender : public OnAirTest {
protected:
    // For the display threads, which work in real time: the device pulled by AStepMs of
    // audio at a time (0: the sound stands still) with a short real pause, events delivered, until the condition holds
    // (30 s of real time at most).
    bool WaitRealTime(const std::function<bool()>& ACond, int AStepMs) {
        QElapsedTimer waited;
        waited.start();
        while (!Waits(ACond) && waited.elapsed() < 30000) {
            play(AStepMs);
            QThread::msleep(10);
        }
        return ACond();
    }
    void Save(const QString& AStyle, const QString& AScene) {
        const QImage img = testkit::Render(form.get());
        ASSERT_FALSE(img.isNull()) << AScene.toStdString();
        EXPECT_FALSE(testkit::IsSingleColor(img)) << AScene.toStdString();
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_onair_%1_%2.png").arg(AStyle.toLower(), AScene)));
    }
};

TEST_F(OnAirRender, ScenesInTheLightAndTheDarkStyle) {
    QDir().mkpath(path(QStringLiteral("Style")));
    QDir().mkpath(path(QStringLiteral("Profile")));
    for (const QString s : {QStringLiteral("Light"), QStringLiteral("Dark")})
        ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/%1.cvstyle").arg(s), path(QStringLiteral("Style/%1.cvstyle").arg(s))));
    Start();
    const QString tone = soxTone(QStringLiteral("tone.wav"), 30, 330);
    TPlaybackControl* c = dm_player::PlaybackControl();
    TPlayback* player = dm_player::MainPlayback();
    thrd_VisUpdate::SetAudio(dm_player::Audio());
    struct ResetVis {
        ~ResetVis() { thrd_VisUpdate::SetAudio(nullptr); }
    } resetVis;
    plmain::TOnAir* a = onAir();
    for (const QString style : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        SCOPED_TRACE(style.toStdString());
        LoadStyle(form.get(), style, path(QStringLiteral("Profile/%1.prf").arg(style)));
        clock.advance(1);
        Save(style, QStringLiteral("stopped"));

        // Playing: the waveform of the file and the intro countdown.
        TProfile* prof = core()->Profile();
        prof->FlashFinishingTrackMs = 0;
        a->NPBar->SetVisMode(visWave);
        TPlaylist* list = form->PageFrame(0)->Playlist();
        list->ClearPlaylist(cfAll);
        TPlaylistItem* it = list->AddTrack(tone, TPlaylistAddParams());
        it->InfoLoaded = true;
        it->T.Intro = 12000;
        list->SetCurrentTrack(it);
        c->SetCurPlaylistIdx(0);
        c->DoPlay();
        ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay; }, 5000));
        ASSERT_TRUE(WaitRealTime([&] {
            return !a->pbIntro->isHidden() && std::any_of(a->NPBar->WF.begin(), a->NPBar->WF.end(), [](qint8 v) { return v != 0; });
        }, 0));
        play(1000);
        Save(style, QStringLiteral("playing_waveform"));

        // The spectrum of what goes on air, measured by the display thread.
        // The thread works in real time on what the mix tap holds: the device is pulled in
        // small steps while it measures.
        a->NPBar->SetVisMode(visSpectrum);
        thrd_VisUpdate::StartVisTimer();
        ASSERT_TRUE(WaitRealTime([&] { return std::any_of(a->NPBar->FFT.begin(), a->NPBar->FFT.end(), [](float v) { return v > 0.01f; }); }, 50));
        Save(style, QStringLiteral("playing_spectrum"));

        // The end warning: the remaining time in the warning colour.
        a->NPBar->SetVisMode(visWave);
        prof->FlashFinishingTrackMs = 25000;
        prof->FlashFinishingExcludeMs = 0;
        ASSERT_TRUE(playUntil([&] { return a->EndFlashOpaque(); }, 10000));
        Save(style, QStringLiteral("end_flash"));
        prof->FlashFinishingTrackMs = 0;

        // An upcoming event over the next track.
        dm_services::SetSchedulerOn(dm_services::cbChecked);
        UpcomingEvent(QStringLiteral("News"), 42);
        ASSERT_TRUE(playUntil([&] { return !a->lScheduleEvent->isHidden(); }, 3000));
        Save(style, QStringLiteral("upcoming_event"));
        cv_scheduler::Events().Delete(0);
        dm_services::SetSchedulerOn(dm_services::cbUnchecked);

        c->DoStop(msNone, 0);
        ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
        play(200);
    }
}

// The time row's controls lie inside their panel, the two time boxes with their whole text;
// the now-playing, last-played and next-track bars do not overlap. At 144 DPI in a window of
// the size a 144-DPI profile gives (the left panel its scaled default width), here and once
// more in a process started with QT_SCALE_FACTOR=2 (read only at start).
TEST_F(OnAirTest, TrackRowFitsAt144Dpi) {
    testkit::DpiScope dpi(144);
    Start();
    form->resize(hv_utils::ScaleDPI(1000), hv_utils::ScaleDPI(700));
    auto* columns = form->findChild<QSplitter*>(QStringLiteral("Splitter2"));
    ASSERT_NE(columns, nullptr);
    columns->setSizes({hv_utils::ScaleDPI(440), form->width() - hv_utils::ScaleDPI(440)});
    plmain::TOnAir* a = onAir();
    // Every control of the row shown: the countdown and the AutoIntro mark as well.
    a->ShowIntroCountdown(8000);
    a->lbAutoIntro->setText(QStringLiteral("AutoIntro"));
    a->lbAutoIntro->show();
    QCoreApplication::processEvents();
    QWidget* row = form->findChild<QWidget*>(QStringLiteral("pnTimes"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), hv_utils::ScaleDPI(30));
    int shown = 0;
    for (QWidget* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isHidden()) continue;
        ++shown;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(row->rect().contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                                         << w->width() << "x" << w->height() << " in " << row->width() << "x"
                                                         << row->height();
    }
    EXPECT_EQ(shown, 6);
    for (QLabel* l : {a->EdToEnd, a->edToEnd2}) EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
    EXPECT_GE(a->pbIntro->width(), hv_utils::ScaleDPI(24));
    const QList<QWidget*> bars{a->pnNowPlaying, a->pnLastTrack, a->pnNextTrack};
    for (int i = 0; i < bars.size(); ++i) {
        const QRect ri(bars[i]->mapTo(form.get(), QPoint()), bars[i]->size());
        EXPECT_GT(ri.height(), 0) << i;
        for (int j = i + 1; j < bars.size(); ++j)
            EXPECT_FALSE(ri.intersects(QRect(bars[j]->mapTo(form.get(), QPoint()), bars[j]->size()))) << i << " " << j;
    }
    EXPECT_TRUE(a->NPBar->parentWidget()->rect().contains(a->NPBar->geometry()));
}

TEST(OnAirLayout, TrackRowFitsUnderScaleFactorTwo) {
    windowtest::PassesAtScaleFactorTwo("OnAirTest.TrackRowFitsAt144Dpi");
}

// The toolbar row, the track row with the line under it and the status bar keep their own
// heights at any window height (the columns take the rest); with room enough, every toolbar
// button without a picture shows its whole caption and no two buttons overlap.
TEST_F(OnAirTest, WindowPartsKeepTheirSizes) {
    Start();
    QWidget* top = child<QWidget>("pnTop");
    QWidget* trackRow = child<QWidget>("pnTrackRow");
    QWidget* line = child<QWidget>("Panel10");
    QWidget* columns = child<QWidget>("Splitter2");
    QWidget* status = form->StatusBar1();
    ASSERT_TRUE(trackRow && line);
    const int rowHeight = trackRow->height(), lineHeight = line->height();
    ASSERT_GT(rowHeight, 0);
    ASSERT_GT(lineHeight, 0);
    for (const int height : {450, 700, 1100}) {
        SCOPED_TRACE(height);
        form->resize(1300, height);
        QCoreApplication::processEvents();
        EXPECT_EQ(top->height(), top->sizeHint().height());
        EXPECT_EQ(status->height(), status->sizeHint().height());
        // From the top: toolbar row, track row, line, columns, one under the other.
        EXPECT_EQ(trackRow->y(), top->geometry().bottom() + 1);
        EXPECT_EQ(trackRow->height(), rowHeight);
        EXPECT_EQ(line->y(), trackRow->geometry().bottom() + 1);
        EXPECT_EQ(line->height(), lineHeight);
        EXPECT_EQ(columns->y(), line->geometry().bottom() + 1);
        EXPECT_EQ(status->y(), columns->geometry().bottom() + 1);
        QList<QToolButton*> buttons;
        for (QToolButton* b : child<QWidget>("Panel3")->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (!b->isHidden()) buttons << b;
        ASSERT_GE(buttons.size(), 5);
        for (int i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(buttons[i]->objectName().toStdString());
            if (buttons[i]->icon().isNull()) EXPECT_GE(buttons[i]->width(), buttons[i]->sizeHint().width());
            for (int j = i + 1; j < buttons.size(); ++j) EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry()));
        }
    }
}
