// The main window's look from a loaded profile (window position, colours, toolbar, tab strip,
// recent lists, option buttons, caption) and the window style applied before it is shown; the
// window is rendered with the shipped style files at 96 and 144 DPI, in the desktop look and
// in "Fusion".
#include "HvButton.h"
#include "HvLevelGraph.h"
#include "HvPageControl.h"
#include "HvPanel.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "NowPlayingBar.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_init.h"
#include "fr_AuxPlayer.h"
#include "fr_fileexplorer.h"
#include "fr_fileinfo.h"
#include "fr_playbackqueue.h"
#include "fr_search.h"
#include "HvShellTreeView.h"
#include "fr_playlist.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "HvControlTypes.h"
#include "plmain_onair.h"
#include "plmain_settings.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"
#include "plmain_splitter.h"
#include "rkSmartTabs.h"
#include "rkSmartTabs.h"
#include "window_fixture.h"
#include "zebStatusBar.h"
#include "test_util.h"

#include <QAccessible>
#include <QActionGroup>
#include <QKeySequence>
#include <cmath>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolButton>

namespace {

using windowtest::WindowTest;

class LookTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Profile")));
    }
    void TearDown() override {
        plmain::StyleSeam() = {[](const QString&) { return true; }, [] { return QStringLiteral("Windows"); }};
        WindowTest::TearDown();
    }
    // Loads a profile the test prepared, with its continuation.
    void load(const std::function<void(TProfile&)>& APrepare) {
        TProfileStd p;
        APrepare(p);
        const QString fn = path(QStringLiteral("Profile/Look.prf"));
        p.Save(fn, false);
        form->LoadProfile(fn);
        clock.advance(1);
    }
    QColor textColor(QWidget* W) const { return W->palette().color(QPalette::WindowText); }
};

// The caption's format keeps one blank after the program's name and after the list's name.
TEST(FormCaption, FoldsTheBlanks) {
    struct Row {
        const char *now, *base, *list, *event, *caption;
    } rows[] = {
        {"", "Corvanta", "", "", "Corvanta "},
        {"Song", "Corvanta", "", "", "Song - Corvanta "},
        {"", "Corvanta", "/lists/Morning.m3u8", "", "Corvanta - Morning.m3u8 "},
        {"", "Corvanta", "", "[News]", "Corvanta [News]"},
        {"Song", "Corvanta", "/lists/Morning.m3u8", "[News]", "Song - Corvanta - Morning.m3u8 [News]"},
    };
    for (const Row& r : rows) {
        const plmain::TFormCaptionData d{QLatin1String(r.base), QLatin1String(r.list), QLatin1String(r.event),
                                         QLatin1String(r.now)};
        EXPECT_EQ(plmain::FormCaption(d), QLatin1String(r.caption)) << r.caption;
    }
}

// Position: only both coordinates negative centre the window (pulled to 0 where the centre is
// off the screen); otherwise it goes where the profile says, inside the work area.
TEST_F(LookTest, WindowPosition) {
    Start();
    load([](TProfile& p) {
        p.FormLeft = -1;
        p.FormTop = 10;
        p.FormWidth = 820;
        p.FormHeight = 640;
    });
    // Not centred (only both negative centre it); pulled inside the work area.
    EXPECT_EQ(form->pos(), QPoint(0, 10));
    load([](TProfile& p) {
        p.FormLeft = -5;
        p.FormTop = -5;
        p.FormWidth = 820;
        p.FormHeight = 640;
    });
    const QRect work = form->screen()->availableGeometry();
    EXPECT_EQ(form->pos(), QPoint(std::max(0, work.width() / 2 - form->width() / 2),
                                  std::max(0, work.height() / 2 - form->height() / 2)));
}

// The window, its frame included, lies inside the screen's work area whatever the stored size
// and place: a size larger than the area is reduced (below the layout's least size where a
// large scale makes that larger than the screen), a place off the area is pulled inside; a
// window that fits stays where and as large as it was put. Run again at scale factor 2
// (WindowStaysOnTheScreenAtScaleTwo).
TEST_F(LookTest, WindowStaysOnTheScreen) {
    Start();
    const QRect work = form->screen()->availableGeometry();
    const QSize frame = form->frameGeometry().size() - form->size();
    // The least window that fits with its frame, 5 and 6 pixels in from the corner.
    const QSize least = form->minimumSize();
    const bool leastFits = least.width() + frame.width() + 5 <= work.width() && least.height() + frame.height() + 6 <= work.height();
    const QSize big(3 * work.width(), 3 * work.height());
    struct Row {
        const char* what;
        int left, top;
        QSize size;
        bool stays;
    } rows[] = {
        {"fits", work.left() + 5, work.top() + 6, least, true},
        {"larger than the screen", -1, 10, big, false},
        {"centred and larger", -5, -5, big, false},
        {"off the bottom right", work.right() + 500, work.bottom() + 500, least, false},
        {"partly off", work.right() - 20, work.bottom() - 20, work.size(), false},
        {"above the left", 30, -400, least, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.stays && !leastFits) continue; // the layout is larger than this screen
        load([&](TProfile& p) {
            p.FormLeft = r.left;
            p.FormTop = r.top;
            p.FormWidth = r.size.width();
            p.FormHeight = r.size.height();
        });
        const QRect g = form->frameGeometry();
        EXPECT_TRUE(work.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " in " << work.x()
                                      << "," << work.y() << " " << work.width() << "x" << work.height();
        if (r.stays) {
            EXPECT_EQ(form->pos(), QPoint(r.left, r.top));
            EXPECT_EQ(form->size(), r.size);
        }
    }
    // At scale 2 the 1920x1080 test screen is smaller than the window's least size.
    if (form->devicePixelRatio() > 1.5) EXPECT_FALSE(leastFits);
}

TEST(LookLayout, WindowStaysOnTheScreenAtScaleTwo) {
    windowtest::PassesAtScaleFactorTwo("LookTest.WindowStaysOnTheScreen");
}

// A dark window colour with a light window font (the shipped dark styles): the window, the
// labels with sizes of their own, the status bar and the menu bar draw their text in the font's
// colour and face, and a render shows light text on the dark ground; the relay strip takes the
// face and size, with a height for one line.
TEST_F(LookTest, WindowFontColourOnADarkWindow) {
    Start();
    const TColor light(15132390), dark(2631720);
    load([&](TProfile& p) {
        p.WindowColor = dark;
        p.WindowFont.Name = QStringLiteral("DejaVu Serif");
        p.WindowFont.Height = -13;
        p.WindowFont.Color = light;
    });
    const QColor text = hv_controls::ToQColor(light);
    EXPECT_EQ(form->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(textColor(form.get()), text);
    for (const char* name : {"lbLastTrackCaption", "lbNowPlayingCaption", "lbNextTrackCaption", "Label17", "Label29", "lbTracks",
                             "lbTodayDate", "StatusBar1"}) {
        SCOPED_TRACE(name);
        QWidget* w = form->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(textColor(w), text);
        EXPECT_EQ(w->font().family(), QStringLiteral("DejaVu Serif"));
    }
    EXPECT_EQ(form->menuBar()->palette().color(QPalette::ButtonText), text);
    QLabel* relay = form->OnAir()->lbRelayStatus;
    EXPECT_EQ(relay->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(relay->font().pixelSize(), 13);
    EXPECT_EQ(relay->height(), QFontMetrics(relay->font()).boundingRect(QStringLiteral("Wy")).height() + hv_utils::ScaleDPI(2));
    // Rendered: the text pixels are light (the window colour is dark).
    const auto lightPixels = [](QWidget* W) {
        QImage img(W->size(), QImage::Format_RGB32);
        W->render(&img);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) > 170) ++n;
        return n;
    };
    QLabel* tracks = form->findChild<QLabel*>(QStringLiteral("lbTracks"));
    tracks->setText(QStringLiteral("Tracks: 12"));
    for (QWidget* w : {static_cast<QWidget*>(tracks), static_cast<QWidget*>(form->menuBar())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_GT(lightPixels(w), 20);
    }
}

// Colours: the status panels take the window colour with a flat border lightened by half; a
// window colour of luminance exactly 100 leaves the hour label as it is, a darker one gives it
// teal lightened by half; clock and hour colours of 0 are the defaults (the window font's colour
// for the clock).
TEST_F(LookTest, WindowColours) {
    Start();
    ASSERT_DOUBLE_EQ(hv_utils::GetColorLuminance(0x646464), 100.0);
    load([](TProfile& p) {
        p.WindowColor = 0x646464;
        p.WindowFont.Color = 0xE6E6E6;
        p.HourFontColor = 0x0000FF;
        p.ClockFontColor = 0;
    });
    EXPECT_EQ(textColor(form->lbThisHour()), QColor(0xFF, 0, 0));
    EXPECT_EQ(textColor(form->lbTimeDisplay()), QColor(0xE6, 0xE6, 0xE6));
    for (int i = 0; i < form->StatusBar1()->Panels().Count(); ++i) {
        const TzebPanelColors& c = form->StatusBar1()->Panels().GetItem(i)->Colors();
        EXPECT_EQ(c.BackColor(), TColor(0x646464));
        EXPECT_EQ(c.FlatBorderColor(), TColor(0x969696));
    }
    // An auxiliary player on zone 2's page recolours itself with the window.
    ASSERT_NE(form->ZonePages(0), nullptr);
    auto* aux = new TAuxPlayerFr(form->ZonePages(0)->AddTab());
    form->Profile()->WindowColor = 0x202020;
    form->Profile()->FrameColor = 0x0000AA;
    form->SetFormBackColor(0x202020);
    EXPECT_EQ(aux->HvPanel1->FrameColor(), TColor(0x0000AA));
    EXPECT_GE(form->TabStrips().size(), 5);
    for (TrkSmartTabs* t : form->TabStrips()) EXPECT_EQ(t->BackColor(), QColor(0x20, 0x20, 0x20)) << t->objectName().toStdString();
    EXPECT_EQ(textColor(form->lbThisHour()), QColor(0, 0xC0, 0xC0));
    load([](TProfile& p) { p.HourFontColor = 0; });
    EXPECT_EQ(textColor(form->lbThisHour()), QColor(0, 0x80, 0x80));
}

// The look gives every playlist frame the profile's list settings (after the settings dialog
// the profile changes in place).
TEST_F(LookTest, PlaylistFramesTakeTheLook) {
    struct RestorePages {
        ~RestorePages() { plmain::SetPlaylistFrameFactory({}); }
    } restore;
    plmain::InstallPlaylistFramePages();
    Start();
    const QList<TPlaylistFr*> frames = form->findChildren<TPlaylistFr*>();
    ASSERT_FALSE(frames.isEmpty());
    for (const int height : {-17, -12}) {
        form->Profile()->MainFont.Height = height;
        form->UpdateInterfaceFromProfile(false);
        for (TPlaylistFr* f : frames) EXPECT_EQ(f->FLV->font().pixelSize(), -height);
    }
}

// The three track bars take their fonts (the upcoming event the now-playing bar's size) and
// backgrounds, light titles a dark shadow; the now-playing bar its drawing options; the
// splitters and the line under the track row the splitter colour; the cue label shows while
// silence is cut.
TEST_F(LookTest, TrackDisplaysAndSplitters) {
    Start();
    const auto bar = [&](const char* AName) { return form->findChild<TNowPlayingBar*>(QLatin1String(AName)); };
    ASSERT_TRUE(bar("lbLastPlayed") && bar("NPBar") && bar("lNextTrack") && bar("lScheduleEvent"));
    struct Row {
        TColor text;
        int height;
        bool cut;
        TColor shadow; // of the three bars afterwards
    } rows[] = {{0x202020, -15, true, 0xFAFAFA}, {0xF0F0F0, -19, false, 0x646464}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.height);
        load([&](TProfile& p) {
            p.PrevTrackFont.Height = -12;
            p.CurTrackFont.Height = r.height;
            p.CurTrackFont.Color = r.text;
            p.NextTrackFont.Height = -13;
            p.PrevTrackColor = 0x112233;
            p.CurTrackColor = 0x445566;
            p.NextTrackColor = 0x778899;
            p.NPSpectrumColor = 0x0000AA;
            p.NPWFColor = 0x00AA00;
            p.NPPlayedFillColor = 0xAA0000;
            p.NPPlayedPosColor = 0x123456;
            p.NPTitleOnTop = r.cut;
            p.NPHidePlayedFill = !r.cut;
            p.SplitterColor = 0x3366CC;
            p.CutSilence = r.cut;
        });
        EXPECT_EQ(bar("lbLastPlayed")->font().pixelSize(), 12);
        EXPECT_EQ(bar("NPBar")->font().pixelSize(), -r.height);
        EXPECT_EQ(bar("lNextTrack")->font().pixelSize(), 13);
        EXPECT_EQ(bar("lScheduleEvent")->font().pixelSize(), -r.height);
        EXPECT_EQ(hv_controls::FromQColor(bar("NPBar")->palette().color(QPalette::WindowText)), r.text);
        for (const char* n : {"lbLastPlayed", "NPBar", "lNextTrack"}) EXPECT_EQ(bar(n)->TextShadowColor, r.shadow) << n;
        EXPECT_EQ(bar("lbLastPlayed")->BackColor, TColor(0x112233));
        EXPECT_EQ(bar("NPBar")->BackColor, TColor(0x445566));
        EXPECT_EQ(bar("lNextTrack")->BackColor, TColor(0x778899));
        TNowPlayingBar* now = bar("NPBar");
        EXPECT_EQ(now->SpectrumColor(), TColor(0x0000AA));
        EXPECT_EQ(now->WaveformColor(), TColor(0x00AA00));
        EXPECT_EQ(now->PlayedFillColor, TColor(0xAA0000));
        EXPECT_EQ(now->PlayedPosColor, TColor(0x123456));
        EXPECT_EQ(now->TitleOnTop, r.cut);
        EXPECT_EQ(now->HidePlayedFill, !r.cut);
        for (const char* n : {"Splitter2", "splz12", "splz23", "Splitter1"}) {
            auto* s = form->findChild<THvSplitter*>(QLatin1String(n));
            ASSERT_NE(s, nullptr) << n;
            EXPECT_EQ(s->Color(), hv_controls::ToQColor(0x3366CC)) << n;
            EXPECT_EQ(s->handleWidth(), 3) << n;
        }
        EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("Panel10"))->palette().color(QPalette::Window), hv_controls::ToQColor(0x3366CC));
        EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("Label10"))->isVisibleTo(form.get()), r.cut);
    }
}

// Level meters: the middle one framed in the window colour, the others in the frame colour;
// a window colour of luminance exactly 100 gives the dark background intensity (90) and the
// light level frame (darkened by 0.75); smoothing from the player settings.
TEST_F(LookTest, LevelMeterColours) {
    Start();
    com_settings::PlayerIni()->SmoothLevelGraph = true;
    struct Row {
        hv_utils::TColorValue window;
        int intensity;
        hv_utils::TColorValue levelFrame;
    } rows[] = {{0x646464, 90, 0x191919}, {0x202020, 90, 0x1A1A1A}, {0xF0F0F0, 140, 0x3C3C3C}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.window);
        load([&](TProfile& p) {
            p.WindowColor = r.window;
            p.FrameColor = 0x0000FF;
        });
        for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"}) {
            SCOPED_TRACE(n);
            auto* m = form->findChild<THvLevelGraph2*>(QLatin1String(n));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->FrameColor, TColor(qstrcmp(n, "HvLevelGraph22") == 0 ? r.window : 0x0000FF));
            EXPECT_EQ(m->BackColor, TColor(r.window));
            EXPECT_EQ(m->LevelFrameColor, TColor(r.levelFrame));
            EXPECT_EQ(m->BackgroundLevelIntensity, r.intensity);
            EXPECT_TRUE(m->SmoothLevel());
            EXPECT_EQ(textColor(m), form->palette().color(QPalette::WindowText));
        }
    }
}

// Tab strips: the profile's tab colour and active-tab colour (none: the strip's own), the
// bottom line in the frame colour, tabs at most 120 pixels wide (scaled), and the window font,
// one point larger at 8 points or less.
TEST_F(LookTest, TabStrips) {
    Start();
    TrkSmartTabs* t = form->rkSmartTabs1();
    const QColor ownActive = t->ActiveColor();
    struct Row {
        hv_utils::TColorValue active;
        QColor activeColor;
        int fontHeight, tabPixels; // 8 points (at 96 DPI) become 9, 12 stay
    } rows[] = {{0x0000FF, QColor(255, 0, 0), -11, 12}, {0x1FFFFFFF, ownActive, -16, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fontHeight);
        load([&](TProfile& p) {
            p.TabsColor = 0x00FF00;
            p.TabsActivePlaylistColor = TColor(r.active);
            p.FrameColor = 0xFF0000;
            p.WindowFont.Height = r.fontHeight;
        });
        EXPECT_EQ(t->TabColor(), QColor(0, 255, 0));
        EXPECT_EQ(t->ActiveColor(), r.activeColor);
        EXPECT_EQ(t->BottomLineColor(), QColor(0, 0, 255));
        EXPECT_EQ(t->MaxTabWidth(), 120);
        EXPECT_EQ(t->font().pixelSize(), r.tabPixels);
    }
}

// The user menu and the new-version notice go to the menu bar's right end (its corner), in that
// order, when they exist; the other menus stay; a second call changes nothing. The window's own
// user menu is there from the first login on.
TEST_F(LookTest, RightJustifiedMenuItems) {
    Start();
    QMenuBar* bar = form->menuBar();
    auto* corner = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(corner, nullptr);
    QMenu* user = form->User1();
    // The window's notice (hidden until an update check finds a newer version) went there at
    // the start-up.
    QAction* notice = form->Action("UpdateAvailable");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(corner->actions(), (QList<QAction*>{user->menuAction(), notice}));
    const int others = int(bar->actions().size());
    form->RightJustifyMenuItems();
    form->RightJustifyMenuItems();
    EXPECT_EQ(corner->actions(), (QList<QAction*>{user->menuAction(), notice}));
    EXPECT_EQ(bar->actions().size(), others);
    EXPECT_FALSE(bar->actions().contains(notice));
    EXPECT_FALSE(bar->actions().contains(user->menuAction()));
}

// Toolbar sizes from IconScalePercent at 96 and 144 DPI (values out of range are limited),
// the clipboard group, the option buttons and the volume control, the tab strip's height
// (limited), the recent lists h1 to h9.
TEST_F(LookTest, ToolbarTabsButtonsAndRecentLists) {
    Start();
    // "Cut" with a picture: the button has the picture button's size; "Copy" without one is as
    // high and at least as wide.
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    form->Action("aEditCut")->setIcon(QIcon(picture));
    // Sizes at 96 DPI; at 144 they are those scaled.
    struct Row {
        int ppi, scale, bar, image, w, h;
    } rows[] = {{96, 110, 28, 17, 28, 25}, {144, 110, 28, 17, 28, 25}, {96, 0, 6, 4, 6, 5}, {96, -50, 6, 4, 6, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ppi << " " << r.scale);
        testkit::DpiScope dpi(r.ppi);
        load([&](TProfile& p) { p.IconScalePercent = r.scale; });
        const auto scaled = [](int v) { return hv_utils::ScaleDPI(v); };
        EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("Panel3"))->height(), scaled(r.bar));
        auto* cut = form->findChild<THvSpeedButton*>(QStringLiteral("tbCut"));
        EXPECT_EQ(cut->size(), QSize(scaled(r.w), scaled(r.h)));
        EXPECT_EQ(cut->iconSize(), QSize(scaled(r.image), scaled(r.image)));
        auto* copy = form->findChild<THvSpeedButton*>(QStringLiteral("tbCopy"));
        EXPECT_EQ(copy->height(), scaled(r.h));
        EXPECT_GE(copy->width(), scaled(r.w));
    }
    load([](TProfile& p) {
        p.ToolbarClipboardButtons = false;
        p.btnShuffle = false;
        p.ctrVolume = false;
        p.TabSize = 100000;
        p.PlaylistHistory = QStringList{QStringLiteral("a.m3u"), QStringLiteral("b.m3u"), QStringLiteral("c.m3u")};
    });
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("tbCut"))->isHidden());
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("tbPaste"))->isHidden());
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("tbUndo"))->isHidden());
    EXPECT_FALSE(form->Button("btShuffle")->isEnabled());
    EXPECT_TRUE(form->Button("btRepeat")->isEnabled());
    EXPECT_TRUE(form->tbVol()->isHidden());
    EXPECT_EQ(form->rkSmartTabs1()->height(), 200);
    for (int i = 1; i <= 9; ++i) {
        QAction* h = form->Action(QStringLiteral("h%1").arg(i).toLatin1().constData());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->isVisible(), i <= 3) << i;
        if (i <= 3) EXPECT_EQ(h->text(), QStringLiteral("%1. %2.m3u").arg(i).arg(QChar('a' + i - 1)));
    }
    load([](TProfile& p) { p.TabSize = -5; });
    EXPECT_EQ(form->rkSmartTabs1()->height(), 10);
    // A size equal to the strip's height changes nothing.
    for (QTabBar* t : {static_cast<QTabBar*>(form->rkSmartTabs1()), form->findChild<QTabBar*>(QStringLiteral("rkSmartTabs2"))}) {
        if (!t) continue;
        t->setMinimumHeight(0);
        t->setMaximumHeight(QWIDGETSIZE_MAX);
        t->resize(t->width(), 30);
    }
    form->Profile()->TabSize = 30;
    form->ApplyTabHeight();
    EXPECT_EQ(form->rkSmartTabs1()->maximumHeight(), QWIDGETSIZE_MAX);
}

// The loaded profile's top-panel view goes through the View menu's "Top panel" items (Full is
// applied again although it is checked); other values click nothing. The time boxes take the
// counters' font, and their heights follow it in the full view only.
// Menu items and tabs named after files, profiles, jingles and tabs show the names as they are
// written: an "&" is a character, never a mnemonic mark that hides it and takes a key (the
// recent lists, the profiles to load and delete, the jingles, the tabs to move and copy rows
// to, the playlist tabs themselves, and what a screen reader reads for a tab).
TEST_F(LookTest, NamesWithAmpersandsShowAsWritten) {
    struct RestorePages {
        ~RestorePages() { plmain::SetPlaylistFrameFactory({}); }
    } restore;
    plmain::InstallPlaylistFramePages();
    Start();
    const QString list = QStringLiteral("/lists/\u00e9 &#1 R&B.m3u8");
    QDir().mkpath(path(QStringLiteral("Profile")));
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Profile/Rock & Roll.prf")), "object TProfileStd\r\nend\r\n"));
    load([&](TProfile& p) {
        p.PlaylistHistory = QStringList{list};
        p.PlaylistTabs()->Clear();
        for (const char* caption : {"Rock & Roll", "R&B"}) {
            TPlaylistTab* tab = p.PlaylistTabs()->Add();
            tab->Caption = QString::fromUtf8(caption);
            tab->TabType = 0;
        }
    });
    form->UpdateProfilesMenu();
    TStringArr* jingles = static_cast<TProfileStd*>(form->Profile())->Jingles();
    jingles->Clear();
    for (int i = 0; i < 10; ++i) jingles->Add();
    jingles->Items(0)->Value = QStringLiteral("/jingles/News & Weather.wav");
    form->CheckJingles();
    auto* first = dynamic_cast<TPlaylistFr*>(form->PageFrame(0));
    ASSERT_NE(first, nullptr);
    form->RebuildMoveToMenus(first);
    // An item shows its text without the marks ("&&" reads "&") and takes no key by them.
    const auto shows = [](const QAction* AItem, const QString& AText) {
        if (!AItem) return testing::AssertionFailure() << "no item for " << AText.toStdString();
        if (AItem->iconText() != AText || !QKeySequence::mnemonic(AItem->text()).isEmpty())
            return testing::AssertionFailure() << AItem->text().toStdString() << " for " << AText.toStdString();
        return testing::AssertionSuccess();
    };
    const auto named = [](QMenu* AMenu, const QString& AText) -> const QAction* {
        for (const QAction* a : AMenu ? AMenu->actions() : QList<QAction*>())
            if (a->iconText() == AText) return a;
        return nullptr;
    };
    EXPECT_TRUE(shows(form->Action("h1"), QStringLiteral("1. ") + list));
    EXPECT_TRUE(shows(named(form->mLoadProfile(), QStringLiteral("Rock & Roll")), QStringLiteral("Rock & Roll")));
    EXPECT_TRUE(shows(form->Action("jin1"), QStringLiteral("1 /jingles/News & Weather.wav")));
    const QAction* moveTo = first->MenuAction(QStringLiteral("Moveto1"));
    ASSERT_TRUE(moveTo && moveTo->menu());
    EXPECT_TRUE(shows(named(moveTo->menu(), QStringLiteral("R&B")), QStringLiteral("R&B")));
    TrkSmartTabs* strip = form->rkSmartTabs1();
    for (int i = 0; i < 2; ++i) {
        const QString caption = form->Profile()->PlaylistTabs()->GetItem(i)->Caption;
        SCOPED_TRACE(caption.toStdString());
        EXPECT_EQ(strip->tabText(i), caption);
        EXPECT_TRUE(QKeySequence::mnemonic(strip->QTabBar::tabText(i)).isEmpty());
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(strip);
        ASSERT_TRUE(bar && bar->child(i));
        EXPECT_EQ(bar->child(i)->text(QAccessible::Name), caption);
    }
    // A renamed tab too.
    strip->setTabText(1, QStringLiteral("Drum & Bass"));
    EXPECT_EQ(strip->tabText(1), QStringLiteral("Drum & Bass"));
    EXPECT_TRUE(QKeySequence::mnemonic(strip->QTabBar::tabText(1)).isEmpty());
}

TEST_F(LookTest, NowPlayingViewAndTimeBoxes) {
    QStringList clicks;
    Start();
    for (const char* n : {"NPFull1", "NPMin1", "NPHide1"}) {
        QAction* a = form->Action(n);
        ASSERT_NE(a, nullptr) << n;
        QObject::connect(a, &QAction::triggered, form.get(), [&clicks, a] { clicks << a->objectName(); });
    }
    QLabel* boxes[] = {form->findChild<QLabel*>(QStringLiteral("EdToEnd")),
                       form->findChild<QLabel*>(QStringLiteral("edToEnd2"))};
    struct Row {
        int style;
        const char* clicked;
        int fontHeight;
        bool sized;
    } rows[] = {{-2, "NPHide1", -20, false}, {-1, "NPMin1", -21, false}, {0, "NPFull1", -22, true},
                {0, "NPFull1", -23, true},   {5, "", -24, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        clicks.clear();
        for (QLabel* b : boxes) b->setFixedHeight(7);
        load([&](TProfile& p) {
            p.NowPlayingViewStyle = r.style;
            p.CountersFont.Height = r.fontHeight;
        });
        EXPECT_EQ(clicks.join(QLatin1Char(',')), QLatin1String(r.clicked));
        EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("NPFull1"))->isChecked(), r.style == 0 || r.style == 5);
        const QFont f = hv_utils::FontFromDesc(form->Profile()->CountersFont);
        for (QLabel* b : boxes) {
            EXPECT_EQ(b->font().pixelSize(), -r.fontHeight);
            EXPECT_EQ(b->height(), r.sized ? QFontMetrics(f).height() + 3 : 7);
        }
        if (r.style != 0) form->findChild<QAction*>(QStringLiteral("NPFull1"))->setChecked(true);
    }
}

// IconSetIdx 1 ("Color") gives the commands (menu and toolbar) and the auxiliary players'
// toolbars the data module's coloured set icMain, 0 ("Flat") the monochrome icMain2; other
// values keep the set in use. Every picture of both sets is the icon theme's (the digits, which
// no icon fits, drawn as keys); the two looks differ where the theme has a coloured icon. In the
// screen-reader mode the main menu shows no pictures; the toolbar keeps them.
TEST_F(LookTest, IconSets) {
    Start();
    TAuxPlayerFr aux;
    const TdmPlayer& dm = *dm_player::Module();
    struct Row {
        int idx;
        bool reader;
        bool colour;
    } rows[] = {{1, false, true}, {2, false, true}, {0, false, false}, {-3, false, false}, {1, true, true}, {0, false, false}};
    // Both sets go to the gallery, one row each.
    QImage sheet(24 * dm.icMain().Count(), 48, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < dm.icMain().Count(); ++i) {
        const QString& name = dm.icMain().Names()[i];
        SCOPED_TRACE(name.toStdString());
        const bool digit = name.size() == 1 && name[0].isDigit();
        for (const TImageCollection* set : {&dm.icMain(), &dm.icMain2()}) {
            EXPECT_EQ(set->IconName(set->IndexOf(name)).isEmpty(), digit);
            if (!digit) EXPECT_TRUE(QIcon::hasThemeIcon(set->IconName(set->IndexOf(name))));
            EXPECT_FALSE(set->Icon(set->IndexOf(name)).isNull());
        }
        painter.drawImage(24 * i, 0, dm.icMain().Image(i));
        painter.drawImage(24 * i, 24, dm.icMain2().Image(dm.icMain2().IndexOf(name)));
    }
    painter.end();
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(sheet.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_icon_sets.png")));
    const auto image = [](const QIcon& AIcon) { return AIcon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32); };
    const auto same = [&](const QIcon& AIcon, const TImageCollection& ASet, const char* AName) {
        return !AIcon.isNull() && image(AIcon) == image(ASet.Icon(ASet.IndexOf(QLatin1String(AName))));
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.idx << " " << r.reader);
        com_settings::SystemIni()->ScreenReaderMode = r.reader;
        load([&](TProfile& p) { p.IconSetIdx = r.idx; });
        const TImageCollection& set = r.colour ? dm.icMain() : dm.icMain2();
        const TImageCollection& other = r.colour ? dm.icMain2() : dm.icMain();
        EXPECT_EQ(form->IconSet(), &set);
        QAction* save = form->Action("aSave");
        EXPECT_TRUE(same(save->icon(), set, "save"));
        // The settings command has a coloured icon in the theme: the looks differ.
        QAction* settings = form->Action("aSettings");
        EXPECT_TRUE(same(settings->icon(), set, "settings"));
        EXPECT_FALSE(same(settings->icon(), other, "settings"));
        EXPECT_TRUE(same(form->findChild<THvSpeedButton*>(QStringLiteral("tbCut"))->icon(), set, "cut"));
        // A zone button (no menu item behind it) and a module button (through its command).
        EXPECT_TRUE(same(form->findChild<THvSpeedButton*>(QStringLiteral("tbWz2"))->icon(), set, "wz_two"));
        EXPECT_TRUE(same(form->findChild<THvSpeedButton*>(QStringLiteral("tbLibrary"))->icon(), set, "music_library"));
        EXPECT_TRUE(same(aux.findChild<QToolButton*>(QStringLiteral("tbAddFolder"))->icon(), set, "add folder"));
        // The left zone's fixed tabs: File Explorer, Search, Schedule, FX.
        auto* strip = form->findChild<TrkSmartTabs*>(QStringLiteral("rkSmartTabs2"));
        const QList<QPixmap> tabs = strip->Images();
        ASSERT_EQ(tabs.size(), 4);
        const char* const tabPictures[] = {"file_explorer", "search", "scheduler", "DSP"};
        for (int i = 0; i < 4; ++i) {
            const QImage want = set.Icon(set.IndexOf(QLatin1String(tabPictures[i])))
                                    .pixmap(tabs[i].deviceIndependentSize().toSize(), strip->devicePixelRatioF())
                                    .toImage();
            EXPECT_EQ(tabs[i].toImage().convertToFormat(QImage::Format_ARGB32), want.convertToFormat(QImage::Format_ARGB32))
                << tabPictures[i];
        }
        EXPECT_EQ(save->isIconVisibleInMenu(), !r.reader);
        EXPECT_EQ(form->Action("h1")->isIconVisibleInMenu(), !r.reader);
    }
}

// Every picture of the toolbar and the menus is the icon theme's, by the command's icon name
// (a table), at 96 and 192 DPI (the theme's pictures are drawn for the pixel ratio, never
// scaled from a small image); the window at both goes to the gallery.
TEST_F(LookTest, ToolbarAndMenuPicturesComeFromTheIconTheme) {
    Start();
    load([](TProfile& p) { p.IconSetIdx = 0; });
    EXPECT_EQ(QIcon::themeName(), TImageCollection::IconThemeName());
    struct Row {
        const char* command;
        const char* icon;
    } rows[] = {
        {"aNew", "document-new"},          {"aOpen", "document-open"},        {"aSave", "document-save"},
        {"aSaveAs", "document-save-as"},   {"aEditCut", "edit-cut"},          {"aEditCopy", "edit-copy"},
        {"aEditPaste", "edit-paste"},      {"aEditUndo", "edit-undo"},        {"N25", "list-add"},
        {"Addfolder1", "folder-add"},      {"N47", "media-playlist-append"},  {"N58", "view-media-playlist"},
        {"Recordvoicetrack1", "media-record"}, {"ShowLeftPanel", "sidebar-expand-left"}, {"miWz1", "window"},
        {"miWz2", "view-split-left-right"}, {"miWz3", "view-file-columns"},   {"DZone", "window-new"},
        {"aSettings", "configure"},        {"Crossfades2", "auto-transition"}, {"N48", "configure-shortcuts"},
        {"N33", "user-identity"},          {"aModuleMusicLibrary", "folder-music"}, {"aModulePlgen", "playlist-generator"},
        {"aModuleReportGen", "office-report"}, {"aModuleAds", "view-time-schedule"},
    };
    const auto pixels = [](const QIcon& AIcon, qreal ARatio) {
        return AIcon.pixmap(QSize(16, 16), ARatio).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    QSet<QString> named;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        ASSERT_TRUE(QIcon::hasThemeIcon(QLatin1String(r.icon))) << r.icon;
        QAction* a = form->Action(r.command);
        ASSERT_NE(a, nullptr);
        named << QLatin1String(r.command);
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage got = pixels(a->icon(), ratio);
            EXPECT_EQ(got.size(), QSize(16, 16) * ratio);
            EXPECT_EQ(got, pixels(QIcon::fromTheme(QLatin1String(r.icon)), ratio)) << ratio;
        }
    }
    // Every picture on the toolbar and in the menus is one of these commands' (or a button of a
    // command without a menu item: the zone buttons).
    for (auto* b : form->findChild<QWidget*>(QStringLiteral("Panel3"))->findChildren<QToolButton*>()) {
        if (b->icon().isNull()) continue;
        auto* hv = qobject_cast<THvSpeedButton*>(b);
        const QString command = hv && hv->BaseAction ? hv->BaseAction->objectName() : QString();
        const bool zone = b->objectName().startsWith(QLatin1String("tbWz")) || b->objectName() == QLatin1String("tbLeftPanel");
        EXPECT_TRUE(named.contains(command) || zone) << b->objectName().toStdString();
    }
    for (QAction* a : form->findChildren<QAction*>())
        if (!a->icon().isNull() && !a->objectName().isEmpty() && !a->objectName().startsWith(QLatin1String("h")))
            EXPECT_TRUE(named.contains(a->objectName())) << a->objectName().toStdString();
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        form->UpdateInterfaceFromProfile(false);
        const QImage img = testkit::Render(form.get());
        ASSERT_FALSE(img.isNull());
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_icons_%1dpi.png").arg(dpi)));
    }
}

// The window's track row (Panel15: the last-track, now-playing and next-track bars), held at
// 900 pixels without its two splitters.
QSplitter* TrackRow(TForm1& F) {
    auto* row = F.findChild<QSplitter*>(QStringLiteral("Panel15"));
    row->setHandleWidth(3);
    row->setFixedWidth(906);
    F.show();
    QApplication::processEvents();
    return row;
}

// The track row is split by the profile's fractions once per window width, again after a load;
// the second time box shows while the now-playing panel is 120 pixels wide or more. Fractions
// out of range are limited.
TEST_F(LookTest, TrackPanelsFollowTheFractions) {
    Start();
    QSplitter* row = TrackRow(*form);
    ASSERT_EQ(row->width(), 906);
    QWidget* elapsed = form->findChild<QWidget*>(QStringLiteral("edToEnd2"));
    struct Row {
        double p0, p1;
        int last, now, next;
    } rows[] = {{0.3, 0.3, 270, 360, 270}, {0.2, 0.5, 180, 270, 450}, {0.45, 0.45, 405, 90, 405},
                {0.7, 0.5, 630, 0, 270},  {std::nan(""), 7.5, 0, 0, 900}, {7.5, -1, 900, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p0 << " " << r.p1);
        load([&](TProfile& p) {
            p.NPPanelProp0 = r.p0;
            p.NPPanelProp1 = r.p1;
        });
        const QList<int> sizes = row->sizes();
        if (r.last && r.now && r.next) EXPECT_EQ(sizes, (QList<int>{r.last, r.now, r.next}));
        EXPECT_EQ(elapsed->isHidden(), r.now < 120);
    }
    // The same width again: the row is left as it is.
    load([](TProfile& p) { p.NPPanelProp0 = 0.3; });
    row->setSizes({100, 700, 100});
    form->AutoSizeTrackPanels();
    EXPECT_EQ(row->sizes(), (QList<int>{100, 700, 100}));
    form->resize(form->width() + 10, form->height());
    form->AutoSizeTrackPanels();
    EXPECT_EQ(row->sizes(), (QList<int>{270, 360, 270}));
}

// A row wider than the client area by e narrows the left panel by e, never below 200 pixels;
// a left panel of 200 or less stays.
TEST_F(LookTest, LeftPanelFitsTheWindow) {
    Start();
    auto* row = new QWidget(form.get());
    row->setObjectName(QStringLiteral("Panel24"));
    auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Splitter2"));
    QWidget* client = form->centralWidget();
    struct Row {
        int left, over, fitted;
    } rows[] = {{300, 60, 240}, {300, 200, 200}, {300, 0, 300}, {300, -20, 300}, {200, 50, 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.left << " " << r.over);
        const int total = splitter->sizes()[0] + splitter->sizes()[1];
        splitter->setSizes({r.left, total - r.left});
        ASSERT_EQ(splitter->sizes()[0], r.left);
        row->resize(client->width() + r.over, 10);
        form->FitLeftPanel();
        EXPECT_EQ(splitter->sizes()[0], r.fitted);
    }
}

// The zone count shows the second and third zone (other counts limited to 1..3) and checks
// its item of the Work zones menu; the zones' sizes come from the profile and go back to it.
TEST_F(LookTest, ZoneLayoutFromTheProfile) {
    Start();
    // The zone column beside the playlist area (splz12), zone 2 over zone 3 (splz23).
    auto* row = form->findChild<QSplitter*>(QStringLiteral("splz12"));
    auto* column = form->findChild<QWidget*>(QStringLiteral("pnlZ2"));
    auto* zones = form->findChild<QSplitter*>(QStringLiteral("splz23"));
    auto* zone3 = form->findChild<QWidget*>(QStringLiteral("pnlZ3"));
    ASSERT_TRUE(row && column && zones && zone3);
    struct Row {
        int zones;
        bool z2, z3;
        const char* item;
    } rows[] = {{1, false, false, "miWz1"}, {2, true, false, "miWz2"}, {3, true, true, "miWz3"},
                {9, true, true, "miWz3"},   {0, false, false, "miWz1"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zones);
        load([&](TProfile& p) {
            p.WorkZones = r.zones;
            p.FormWidth = 1600; // room for the three panes
            p.WorkZone2Size = 250;
            p.WorkZone3Size = 120;
        });
        EXPECT_EQ(column->isVisible(), r.z2);
        EXPECT_EQ(zone3->isVisible(), r.z3);
        for (const char* n : {"miWz1", "miWz2", "miWz3"}) EXPECT_EQ(form->Action(n)->isChecked(), !qstrcmp(n, r.item)) << n;
        if (r.z3) {
            EXPECT_EQ(row->sizes().last(), 250);
            EXPECT_EQ(zones->sizes().last(), 120);
        }
    }
    // Saved: hidden zones keep their sizes, shown ones give theirs.
    const QString fn = path(QStringLiteral("Profile/Zones.prf"));
    const auto save = [&] {
        form->SaveProfile(fn, TScheduleSaveOptions(), true);
        TProfileStd saved;
        saved.Read(fn);
        return std::pair{saved.WorkZone2Size, saved.WorkZone3Size};
    };
    EXPECT_EQ(save(), std::pair(250, 120));
    load([&](TProfile& p) {
        p.WorkZones = 3;
        p.FormWidth = 1600;
    });
    row->setSizes({500, 280});
    zones->setSizes({300, 90});
    const std::pair shown(row->sizes().last(), zones->sizes().last());
    EXPECT_EQ(save(), shown);
    EXPECT_NE(zones->sizes().last(), 120);
    // Hidden by the menu, each zone keeps the size it had on the screen (its pane holds the
    // zone's widgets), not the one a profile gave it while hidden before.
    form->miWz1Click(1);
    ASSERT_FALSE(column->isVisible());
    EXPECT_EQ(save(), shown);
}

// The window style before the window is shown: an empty or unknown name gives the desktop's
// look without a message; a style that fails to apply gives the box and keeps the active one.
TEST_F(LookTest, WindowStyle) {
    Start();
    struct Row {
        const char* style;
        bool fails;
        const char* active;
    } rows[] = {{"", false, "Windows"}, {"No such style", false, "Windows"}, {"Broken", true, "Kept"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        TProfileStd p;
        p.WindowStyle = QLatin1String(r.style);
        p.FormLeft = 12;
        p.FormTop = 34;
        p.FormWidth = 900;
        p.FormHeight = 700;
        QDir().mkpath(path(QStringLiteral("Profile")));
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
        QString asked;
        plmain::StyleSeam() = {[&](const QString& AName) {
                                   asked = AName;
                                   return !r.fails;
                               },
                               [&] { return QString::fromLatin1(r.fails ? "Kept" : "Windows"); }};
        Service.clearRecords();
        form->FormCreate();
        EXPECT_EQ(asked, QLatin1String(r.style));
        EXPECT_EQ(cv_init::ActiveStyleName(), QLatin1String(r.active));
        EXPECT_EQ(form->WindowPos, QRect(QPoint(12, 34), QPoint(912, 734)));
        const auto messages = Service.messages();
        if (r.fails) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, QStringLiteral("Unable to load style."));
            EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(messages[0].flags & ui::MB_ICONMASK, ui::MB_ICONWARNING);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

// A style loaded in the settings dialog reaches the browse lists when the dialog closes: the
// file explorers (list with its folder box, tree with its search bar), the search frames (results
// and search box), the playback queue and the event log take the lists colour with text in the
// font's colour, rendered so; the track-information strip the dark window colour with light
// fields (white on a light window). A frame built after the change takes it at once; a second
// change brings every list back.
TEST_F(LookTest, BrowseListsFollowALiveStyleChange) {
    QDir().mkpath(path(QStringLiteral("Style")));
    for (const char* s : {"Dark", "Flat"})
        ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/%1.cvstyle").arg(QLatin1String(s)), path(QStringLiteral("Style/%1.cvstyle").arg(QLatin1String(s)))));
    QString style;
    plmain::SettingsDialog() = [&](QWidget*, qint32, qint32) {
        form->Profile()->ApplyStyle(style);
        plmain::TSettingsDialogResult r;
        r.Ok = true;
        return r;
    };
    struct Reset {
        ~Reset() { plmain::SettingsDialog() = nullptr; }
    } reset;
    Start();
    load([](TProfile& p) { p.ApplyStyle(QStringLiteral("Flat")); });
    THvPageControl2* zone = form->ZonePages(0);
    ASSERT_NE(zone, nullptr);
    auto* list = new TFileExplorerFr(zone->AddTab());
    list->Init();
    auto* tree = new TFileExplorerTreeFr(zone->AddTab());
    tree->Init();
    auto* search = new TSearchFr(zone->AddTab());
    search->Init(true);
    auto* queue = new TPlaybackQueueFr(zone->AddTab());
    queue->Init();
    auto* mainList = form->LeftFixedPage(0)->findChild<TFileExplorerFr*>();
    auto* mainSearch = form->LeftFixedPage(1)->findChild<TSearchFr*>();
    auto* info = form->findChild<TFileInfoFr*>();
    ASSERT_TRUE(mainList && mainSearch && info);
    // The colour most of a render shows (the zone's pages and the strip shown for it).
    const auto ground = [](QWidget* W) {
        QList<QWidget*> hidden;
        for (QWidget* a = W; a; a = a->parentWidget())
            if (a->isHidden()) hidden << a;
        for (QWidget* a : hidden) a->show();
        W->resize(220, 140);
        QImage img(W->size(), QImage::Format_RGB32);
        img.fill(Qt::magenta);
        W->render(&img);
        for (QWidget* a : hidden) a->hide();
        QHash<QRgb, int> n;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ++n[img.pixel(x, y)];
        QRgb best = 0;
        for (auto it = n.cbegin(); it != n.cend(); ++it)
            if (it.value() > n.value(best)) best = it.key();
        return QColor(best);
    };
    const auto check = [&](const QColor& ABack, const QColor& AText, const QColor& AStrip, const QColor& AField) {
        const std::pair<const char*, QWidget*> lists[] = {
            {"main explorer", mainList->JamShellList1}, {"main folder box", mainList->JamShellCombo1},
            {"explorer", list->JamShellList1},          {"tree", tree->HvShellTreeView1},
            {"tree search bar", tree->Edit1},           {"main results", mainSearch->FLV},
            {"main search box", mainSearch->edSearch},  {"results", search->FLV},
            {"queue", queue->ListView1},                {"event log", form->lvReport()}};
        for (const auto& [name, w] : lists) {
            SCOPED_TRACE(name);
            EXPECT_EQ(w->palette().color(QPalette::Base), ABack);
            EXPECT_EQ(w->palette().color(QPalette::Text), AText);
            EXPECT_EQ(ground(w), ABack);
        }
        EXPECT_EQ(info->palette().color(QPalette::Window), AStrip);
        for (QLineEdit* e : {info->artist, info->comm, info->lbTagFileName}) {
            EXPECT_EQ(e->palette().color(QPalette::Base), AStrip);
            EXPECT_EQ(e->palette().color(QPalette::Text), AField);
        }
        EXPECT_EQ(ground(info->artist), AStrip);
    };
    const QColor dark(0x33, 0x33, 0x33), light(0xE6, 0xE6, 0xE6), window(0x28, 0x28, 0x28);
    {
        SCOPED_TRACE("Flat");
        check(Qt::white, Qt::black, Qt::white, Qt::black);
    }
    for (const char* s : {"Dark", "Flat", "Dark"}) {
        SCOPED_TRACE(s);
        style = QLatin1String(s);
        form->Action("aSettings")->trigger();
        if (style == QLatin1String("Dark")) check(dark, light, window, light);
        else check(Qt::white, Qt::black, Qt::white, Qt::black);
    }
    // Built under the dark style.
    auto* later = new TFileExplorerFr(zone->AddTab());
    later->Init();
    EXPECT_EQ(ground(later->JamShellList1), dark);
    EXPECT_EQ(later->JamShellList1->palette().color(QPalette::Text), light);
}

// The four shipped style files at 96 and 144 DPI, in the desktop's look and in "Fusion":
// each gives the window its colour; the renders go to the gallery for review.
TEST_F(LookTest, RendersTheShippedStyles) {
    const QStringList styles{QStringLiteral("Black"), QStringLiteral("Dark"), QStringLiteral("Flat"), QStringLiteral("Light")};
    QDir().mkpath(path(QStringLiteral("Style")));
    for (const QString& s : styles)
        ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/%1.cvstyle").arg(s), path(QStringLiteral("Style/%1.cvstyle").arg(s))))
            << s.toStdString();
    Start();
    QDir().mkpath(testkit::GalleryDir());
    const QString desktop = QApplication::style()->name();
    for (const QString& look : {desktop, QStringLiteral("Fusion")}) {
        QApplication::setStyle(QStyleFactory::create(look));
        for (const QString& s : styles) {
            SCOPED_TRACE((look + QLatin1Char(' ') + s).toStdString());
            load([&](TProfile& p) {
                p.ApplyStyle(s);
                p.FormLeft = p.FormTop = 0;
                p.FormWidth = 1000;
                p.FormHeight = 700;
            });
            const TColor window = form->Profile()->WindowColor;
            EXPECT_EQ(form->palette().color(QPalette::Window), QColor(int(window & 0xFF), int((window >> 8) & 0xFF), int(window >> 16 & 0xFF)));
            for (const int dpi : {96, 144}) {
                testkit::DpiScope scope(dpi);
                form->UpdateInterfaceFromProfile(false);
                const QImage img = testkit::Render(form.get());
                ASSERT_FALSE(img.isNull());
                EXPECT_FALSE(testkit::IsSingleColor(img));
                EXPECT_TRUE(img.save(testkit::GalleryDir() +
                                     QStringLiteral("/mainwindow_style_%1_%2_%3dpi.png")
                                         .arg(s, look == desktop ? QStringLiteral("desktop") : QStringLiteral("fusion"))
                                         .arg(dpi)));
            }
        }
    }
    QApplication::setStyle(QStyleFactory::create(desktop));
}

// The time boxes and the rows whose labels the timers change (the time row, the clock column,
// the playlist statistics) fill themselves, so that their repaint starts there and not at the
// panels around them: with each shipped style, in the desktop's look and in "Fusion", the
// window renders the same with and without their fill.
TEST_F(LookTest, TickerRowsFillWithWhatTheWindowShowsBehindThem) {
    const QStringList styles{QStringLiteral("Black"), QStringLiteral("Dark"), QStringLiteral("Flat"), QStringLiteral("Light")};
    QDir().mkpath(path(QStringLiteral("Style")));
    for (const QString& s : styles)
        ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/%1.cvstyle").arg(s), path(QStringLiteral("Style/%1.cvstyle").arg(s))))
            << s.toStdString();
    Start();
    QList<QWidget*> rows;
    for (const char* n : {"pnTimes", "EdToEnd", "edToEnd2", "Panel1", "pnPlaylistInfo"}) {
        rows << form->findChild<QWidget*>(QLatin1String(n));
        ASSERT_NE(rows.last(), nullptr) << n;
        EXPECT_TRUE(rows.last()->autoFillBackground()) << n;
    }
    const QString desktop = QApplication::style()->name();
    for (const QString& look : {desktop, QStringLiteral("Fusion")}) {
        QApplication::setStyle(QStyleFactory::create(look));
        for (const QString& s : styles) {
            SCOPED_TRACE((look + QLatin1Char(' ') + s).toStdString());
            load([&](TProfile& p) { p.ApplyStyle(s); });
            form->UpdateInterfaceFromProfile(false);
            const QImage filled = testkit::Render(form.get());
            for (QWidget* w : rows) w->setAutoFillBackground(false);
            const QImage plain = testkit::Render(form.get());
            for (QWidget* w : rows) w->setAutoFillBackground(true);
            ASSERT_FALSE(filled.isNull());
            EXPECT_TRUE(filled == plain);
        }
    }
    QApplication::setStyle(QStyleFactory::create(desktop));
}

} // namespace
