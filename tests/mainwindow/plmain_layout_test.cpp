// The main window's layout options: the top panel's modes, full screen, the splitters' rights
// and limits, the minimum sizes, the track row's proportions and the logo (pictures made by
// ffmpeg), with renders for review.
#include "HvButton.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "hv_utils_dpi.h"
#include "plmain_splitter.h"
#include "plmain_zones.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

using hv_utils::ScaleDPI;

class LayoutTest : public windowtest::WindowTest {
protected:
    void TearDown() override {
        plmain::UninstallWorkZones();
        WindowTest::TearDown();
    }
    QWidget* W(const char* AName) const { return form->findChild<QWidget*>(QLatin1String(AName)); }
    THvSplitter* S(const char* AName) const { return form->findChild<THvSplitter*>(QLatin1String(AName)); }
    // Drags handle AIndex of a splitter by ADelta pixels.
    void Drag(THvSplitter* ASplitter, int AIndex, int ADelta) {
        QSplitterHandle* h = ASplitter->handle(AIndex);
        const QPoint c = h->rect().center();
        const QPoint to = ASplitter->orientation() == Qt::Horizontal ? c + QPoint(ADelta, 0) : c + QPoint(0, ADelta);
        testkit::Press(h, c);
        testkit::Move(h, to, Qt::LeftButton);
        testkit::Release(h, to);
    }
    // A picture made by ffmpeg.
    QString Picture(const QString& AName, int AWidth, int AHeight) {
        const QString f = path(AName);
        EXPECT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                                 QStringLiteral("testsrc=s=%1x%2:d=1").arg(AWidth).arg(AHeight),
                                                                 "-frames:v", "1", f}));
        return f;
    }
    void Save(const QString& AName) {
        QCoreApplication::processEvents();
        const QImage img = testkit::Render(form.get());
        EXPECT_FALSE(testkit::IsSingleColor(img)) << AName.toStdString();
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_layout_%1.png").arg(AName)));
    }
};

// The top panel's three modes; a mode chosen again changes nothing.
TEST_F(LayoutTest, TopPanelModes) {
    Start();
    QWidget* row = W("pnTrackRow");
    ASSERT_TRUE(row);
    struct Step {
        const char* item;
        bool shown;
        int height, style;
    } const steps[] = {{"NPMin1", true, 46, -1}, {"NPHide1", false, 46, -2}, {"NPFull1", true, 85, 0}, {"NPMin1", true, 46, -1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        form->Action(s.item)->trigger();
        EXPECT_EQ(row->isVisible(), s.shown);
        EXPECT_EQ(W("Panel10")->isVisible(), s.shown);
        if (s.shown) {
            EXPECT_EQ(row->height(), ScaleDPI(s.height));
        }
        EXPECT_EQ(form->Profile()->NowPlayingViewStyle, s.style);
        EXPECT_TRUE(form->Action(s.item)->isChecked());
        EXPECT_EQ(W("imgLogo")->isVisible(), s.shown && s.style == 0);
    }
    // Minimal again: nothing is laid out again.
    row->setFixedHeight(99);
    form->Action("NPMin1")->trigger();
    EXPECT_EQ(row->height(), 99);
}

// Full screen and back: a maximised window comes back maximised, a normal one to its bounds.
TEST_F(LayoutTest, FullScreenAndBack) {
    Start();
    QAction* fs = form->Action("Fullscreen1");
    EXPECT_EQ(fs->shortcut(), QKeySequence(Qt::Key_F11));
    form->setGeometry(40, 50, 900, 650);
    const QRect normal = form->geometry();
    fs->trigger();
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_TRUE(form->Profile()->FormFullScreen);
    EXPECT_EQ(form->Profile()->FormWidth, 900);
    fs->trigger();
    EXPECT_FALSE(form->isFullScreen());
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->geometry(), normal);
    EXPECT_FALSE(form->Profile()->FormFullScreen);
    form->showMaximized();
    fs->trigger();
    EXPECT_LT(form->Profile()->FormWidth, 0);
    fs->trigger();
    EXPECT_TRUE(form->isMaximized());
}

// The splitters need the right to change the interface; the left panel keeps 200 px; the zone
// column grows only while the playlist area keeps more than 300 px; "Left panel" without the
// right shows the refusal. The minimum sizes follow the left panel.
TEST_F(LayoutTest, SplittersAndLeftPanel) {
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    form->resize(1200, 800);
    form->Profile()->WorkZones = 2;
    form->ApplyZoneLayout(true);
    QCoreApplication::processEvents();
    THvSplitter* s2 = S("Splitter2");
    THvSplitter* s12 = S("splz12");
    ASSERT_TRUE(s2 && s12);
    s2->setSizes({300, 900});
    LogIn(AllButAdmin() & ~TUACPerms(ucMoveUI));
    const QList<int> before = s2->sizes();
    Drag(s2, 1, 60);
    EXPECT_EQ(s2->sizes(), before);
    Service.clearRecords();
    form->Action("ShowLeftPanel")->trigger();
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(form->Action("ShowLeftPanel")->isChecked());
    EXPECT_TRUE(W("pnLeft")->isVisible());

    LogIn(AllButAdmin());
    const int left = s2->sizes().value(0);
    Drag(s2, 1, 60);
    EXPECT_GT(s2->sizes().value(0), left);
    // Not below 200 px.
    Drag(s2, 1, 150 - s2->sizes().value(0));
    EXPECT_GE(s2->sizes().value(0), ScaleDPI(200));
    EXPECT_FALSE(s2->CanResize(1, ScaleDPI(200) - 1));
    EXPECT_TRUE(s2->CanResize(1, ScaleDPI(200)));
    // The zone column: narrowing works; it grows only while the playlist area keeps more than
    // 300 px (the handle's position is the playlist area's width).
    const int playlist = s12->sizes().value(0);
    Drag(s12, 1, 40);
    EXPECT_GT(s12->sizes().value(0), playlist);
    struct Rule {
        int pos;
        bool moveUI, allowed;
    } const rules[] = {{300, true, false}, {301, true, true}, {s12->width() - 10, true, true}, {301, false, false}};
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.pos);
        LogIn(r.moveUI ? AllButAdmin() : AllButAdmin() & ~TUACPerms(ucMoveUI));
        EXPECT_EQ(s12->CanResize(1, r.pos), r.allowed);
    }
    LogIn(AllButAdmin());

    // Left panel off and on: visibility, minimum size, the profile.
    form->Action("ShowLeftPanel")->trigger();
    EXPECT_FALSE(W("pnLeft")->isVisible());
    EXPECT_EQ(form->minimumSize(), QSize(453, 370));
    EXPECT_FALSE(form->Profile()->ShowLeftTab);
    Save(QStringLiteral("left_hidden"));
    form->findChild<THvSpeedButton*>(QStringLiteral("tbLeftPanel"))->OnClick(nullptr);
    EXPECT_TRUE(W("pnLeft")->isVisible());
    EXPECT_EQ(form->minimumSize(), QSize(795, 570));
    EXPECT_TRUE(form->Action("ShowLeftPanel")->isChecked());
    form->Profile()->WorkZones = 3;
    form->ApplyZoneLayout(true);
    Save(QStringLiteral("three_zones"));
}

// What a screen reader gets of the dividers: every handle between two panes of the window's
// splitters (the track row's included, with three zones shown) is a separator with a name
// of its own.
TEST_F(LayoutTest, EveryDividerIsANamedSeparator) {
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    form->resize(1200, 800);
    form->Profile()->WorkZones = 3;
    form->ApplyZoneLayout(true);
    QCoreApplication::processEvents();
    QStringList names;
    const QList<THvSplitter*> splitters = form->findChildren<THvSplitter*>();
    ASSERT_EQ(splitters.size(), 5);
    for (THvSplitter* s : splitters)
        for (int i = 1; i < s->count(); ++i) {
            SCOPED_TRACE(s->objectName().toStdString() + " " + std::to_string(i));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(s->handle(i));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::Separator);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
            names << a->text(QAccessible::Name);
        }
    EXPECT_EQ(names.size(), 6);
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 6) << "two dividers share a name";
}

// A second zone shown from the menu keeps the playlist area at least as wide as the zone
// column: the left panel gives way, down to 200 px; with room enough it stays.
TEST_F(LayoutTest, SecondZoneTakesRoomFromTheLeftPanel) {
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    LogIn(AllButAdmin());
    form->resize(1200, 800);
    QCoreApplication::processEvents();
    THvSplitter* s2 = S("Splitter2");
    THvSplitter* s12 = S("splz12");
    ASSERT_TRUE(s2 && s12);
    // The playlist area's least width, whatever the fonts make of its controls.
    W("Panel8")->setMinimumWidth(400);
    // The zone column's share of the right side (kept while it is hidden; the playlist area
    // keeps its own least width) and the left panel's width when the second zone comes back.
    struct Case {
        double share;
        int left;
        bool stays, least;
    } const cases[] = {{0.2, 300, true, false}, {0.9, 300, false, false}, {0.9, 250, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.share << " " << c.left);
        form->Action("miWz2")->trigger();
        QCoreApplication::processEvents();
        const QList<int> right = s12->sizes();
        const int total = right.value(0) + right.value(1);
        s12->setSizes({total - int(total * c.share), int(total * c.share)});
        form->Action("miWz1")->trigger();
        QCoreApplication::processEvents();
        const QList<int> row = s2->sizes();
        s2->setSizes({c.left, row.value(0) + row.value(1) - c.left});
        ASSERT_EQ(s2->sizes().value(0), c.left);
        form->Action("miWz2")->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(W("pnlZ2")->isVisible());
        const int leftNow = s2->sizes().value(0);
        if (c.stays) EXPECT_EQ(leftNow, c.left);
        else EXPECT_LT(leftNow, c.left);
        EXPECT_EQ(leftNow == ScaleDPI(200), c.least) << leftNow;
        EXPECT_GE(leftNow, ScaleDPI(200));
    }
}

// Moving the track row's splitters stores the bars' shares of the row.
TEST_F(LayoutTest, TrackRowProportions) {
    Start();
    LogIn(AllButAdmin());
    THvSplitter* row = S("Panel15");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->handle(1)->objectName() == QLatin1String("Splitter3"));
    const int w = row->width() - 2 * row->handleWidth();
    row->setSizes({w / 4, w / 2, w - w / 4 - w / 2});
    const QList<int> start = row->sizes();
    Drag(row, 1, 20);
    Drag(row, 2, -30);
    const QList<int> sizes = row->sizes();
    EXPECT_GT(sizes[0], start[0]);
    EXPECT_GT(sizes[2], start[2]);
    EXPECT_DOUBLE_EQ(form->Profile()->NPPanelProp0, double(sizes[0]) / w);
    EXPECT_DOUBLE_EQ(form->Profile()->NPPanelProp1, double(sizes[2]) / w);
    // Without the right the row stays.
    LogIn(AllButAdmin() & ~TUACPerms(ucMoveUI));
    Drag(row, 1, 20);
    EXPECT_EQ(row->sizes(), sizes);
    // Split by the stored shares (a new window width): each caption starts over its bar.
    form->Profile()->NPPanelProp0 = 0.5;
    form->Profile()->NPPanelProp1 = 0.2;
    form->resize(form->width() + 40, form->height());
    QCoreApplication::processEvents();
    const char* const captions[] = {"lbLastTrackCaption", "lbNowPlayingCaption", "lbNextTrackCaption"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(captions[i]);
        QWidget* caption = W(captions[i]);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->x(), row->widget(i)->mapTo(caption->parentWidget(), QPoint(0, 0)).x());
    }
}

// Resizes: the row under the playlist drops the playing time left once the track count no
// longer ends left of it; the centre level panel shows the push-to-talk labels by the profile.
TEST_F(LayoutTest, RowAndCentrePanelResizes) {
    Start();
    QWidget* row = W("pnPlaylistInfo");
    auto* tracks = form->findChild<QLabel*>(QStringLiteral("lbTracks"));
    auto* left = form->findChild<QLabel*>(QStringLiteral("Label29"));
    ASSERT_TRUE(row && tracks && left);
    tracks->setText(QStringLiteral("120 tracks, 7:45:12"));
    tracks->show();
    left->show();
    struct Step {
        int width;
        bool shown;
    } const steps[] = {{900, true}, {80, false}, {900, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.width);
        row->resize(s.width, row->height());
        EXPECT_EQ(!left->isHidden(), s.shown);
    }

    QWidget* centre = W("pnlCenterLevel");
    QWidget* ptt = W("lbPTT2");
    ASSERT_TRUE(centre && ptt);
    form->Action("Centerpanel1")->setChecked(true);
    ASSERT_TRUE(centre->isVisible());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        form->Profile()->MicPushToTalk = on;
        centre->resize(centre->width() + 7, centre->height());
        EXPECT_EQ(!ptt->isHidden(), on);
    }
}

// The logo: its panel's width from the picture; a missing, truncated or non-image file gives the
// built-in logo and empties the path; a failed change keeps path and logo and says why.
TEST_F(LayoutTest, Logo) {
    Start();
    LogIn(AllButAdmin());
    auto* logo = qobject_cast<QLabel*>(W("imgLogo"));
    ASSERT_TRUE(logo);
    const QString tall = Picture(QStringLiteral("tall.png"), 200, 146);
    const QString truncated = path(QStringLiteral("cut.png"));
    QFile::copy(tall, truncated);
    QFile::resize(truncated, QFileInfo(tall).size() / 3);
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("text.png")), "not a picture"));
    struct Row {
        QString file;
        int width;
        bool kept;
    } const rows[] = {{tall, 100, true}, {path(QStringLiteral("gone.png")), 0, false}, {truncated, 0, false},
                      {path(QStringLiteral("text.png")), 0, false}};
    QImage builtIn;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.toStdString());
        form->Profile()->CustomLogoPath = r.file;
        form->LoadLogo();
        EXPECT_EQ(form->Profile()->CustomLogoPath, r.kept ? r.file : QString());
        if (r.kept) {
            EXPECT_EQ(logo->width(), r.width);
        } else if (builtIn.isNull()) {
            builtIn = logo->pixmap().toImage();
        } else {
            EXPECT_EQ(logo->pixmap().toImage(), builtIn);
        }
    }
    EXPECT_FALSE(builtIn.isNull());

    // Changing it: a double click asks for a picture, copied into the data folder.
    Service.answerFiles(QStringList{tall});
    QTest::mouseDClick(logo, Qt::LeftButton);
    const QString copied = QDir(com_settings::DataFolder()).filePath(QStringLiteral("logo.png"));
    EXPECT_EQ(form->Profile()->CustomLogoPath, copied);
    EXPECT_TRUE(QFileInfo::exists(copied));
    EXPECT_EQ(logo->width(), 100);
    // The copy cannot be written (a folder holds its name): the message, path and logo kept.
    const QString square = Picture(QStringLiteral("square.jpg"), 300, 300);
    ASSERT_TRUE(QDir().mkpath(QDir(com_settings::DataFolder()).filePath(QStringLiteral("logo.jpg/x"))));
    Service.clearRecords();
    Service.answerFiles(QStringList{square});
    testkit::Press(logo, QPoint(2, 2), Qt::RightButton);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("An error occurred while changing logo picture: ")));
    EXPECT_EQ(form->Profile()->CustomLogoPath, copied);
    EXPECT_EQ(logo->width(), 100);
    // Without the right: the refusal, no dialog.
    LogIn(AllButAdmin() & ~TUACPerms(ucLogo));
    Service.clearRecords();
    QTest::mouseDClick(logo, Qt::LeftButton);
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.fileRequests().empty());
}

// Renders of the modes for review.
TEST_F(LayoutTest, Renders) {
    Start();
    form->resize(1000, 700);
    for (const char* item : {"NPFull1", "NPMin1", "NPHide1"}) {
        form->Action(item)->trigger();
        Save(QString::fromLatin1(item).toLower());
    }
    form->Action("NPFull1")->trigger();
    form->Action("Fullscreen1")->trigger();
    Save(QStringLiteral("fullscreen"));
    form->Action("Fullscreen1")->trigger();
}

} // namespace
