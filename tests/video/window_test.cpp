// The video window, offscreen: full screen and back, the cursor, its position in
// "windowpos.ini", the idle picture and a broken one.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "clock.h"
#include "com_settings_datafolder.h"
#include "frm_VideoWindow.h"
#include "hv_inifile.h"
#include "test_util.h"
#include "ui_service.h"

namespace {

// sendEvent returns after the widget has handled the event, so a caller can check the result on
// its next line.
void key(QWidget* w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void mouse(QWidget* w, QEvent::Type type, QPoint p) {
    // A move carries no button, so it is a plain hover and not a drag; the other types carry the
    // left button.
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct VideoWindowTest : ::testing::Test {
    QTemporaryDir dir;
    platform::SimulatedClock clock;
    ui::ScriptedService boxes;
    std::unique_ptr<ui::ScopedService> scoped;
    void SetUp() override {
        clock.install();
        // Must come before SetUserDir: a window's position is found in the user folder's ini once
        // it is deleted, so an older window could otherwise leave its own in this test's folder.
        // With no window this deletes null, which does nothing.
        delete frm_VideoWindow::GetVideoWindow(false); // one an engine test made
        com_settings::SetUserDir(dir.path() + "/");
        scoped = std::make_unique<ui::ScopedService>(boxes);
    }
    void TearDown() override {
        // The window goes first, while the scripted message service and the simulated clock are
        // still in place.
        delete frm_VideoWindow::GetVideoWindow(false);
        scoped.reset();
        // The clock is a member of this fixture, so the global instance is cleared before the
        // member is destroyed.
        platform::Clock::setInstance(nullptr);
    }
    TVideoWindowFrm* window() { return frm_VideoWindow::GetVideoWindow(true); }
};

TEST_F(VideoWindowTest, OneWindowWithItsComponents) {
    // With false the call only looks up the window, and SetUp has left none; with true it creates
    // one or returns the existing one.
    EXPECT_EQ(frm_VideoWindow::GetVideoWindow(false), nullptr);
    TVideoWindowFrm* w = window();
    EXPECT_EQ(window(), w);
    EXPECT_EQ(w->windowTitle(), "Video");
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    for (const char* name : {"Panel1", "Image1", "Timer1"}) EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;
    EXPECT_NE(w->MainHandle(), 0u);
    EXPECT_NE(w->SecondaryHandle(), 0u);
    EXPECT_NE(w->MainHandle(), w->SecondaryHandle());
}

TEST_F(VideoWindowTest, EnterF4AndDoubleClickToggleFullScreen) {
    TVideoWindowFrm* w = window();
    w->show();
    const QRect normal(40, 50, 300, 200);
    w->setGeometry(normal);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const quint32 panel = w->MainHandle();
    // One pass for each way in: Return, F4, then a double click on the panel. Each is used twice,
    // so the window goes through six switches in all before the handle is compared.
    for (int i = 0; i < 3; ++i) {
        auto toggle = [&] {
            if (i == 0) key(w, Qt::Key_Return);
            if (i == 1) key(w, Qt::Key_F4);
            if (i == 2) mouse(w->Panel1, QEvent::MouseButtonDblClick, QPoint(5, 5));
        };
        toggle();
        EXPECT_TRUE(w->Fullscreen()) << i;
        EXPECT_EQ(w->geometry(), screen) << i;
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        toggle();
        EXPECT_FALSE(w->Fullscreen()) << i;
        // Leaving full screen has to bring back the exact rectangle set above, on the later passes
        // too.
        EXPECT_EQ(w->geometry(), normal) << i;
    }
    // libVLC keeps drawing into the same surface.
    EXPECT_EQ(w->MainHandle(), panel);
}

TEST_F(VideoWindowTest, CursorHidesTwoSecondsAfterTheMouseStops) {
    TVideoWindowFrm* w = window();
    w->show();
    EXPECT_TRUE(w->CursorHidden());
    // The loop sends ten moves to different points, x from 10 to 19, and the one after it is the
    // first that shows the cursor.
    for (int i = 0; i < 10; ++i) mouse(w->Panel1, QEvent::MouseMove, QPoint(10 + i, 10));
    EXPECT_TRUE(w->CursorHidden()); // ten moves do not count
    mouse(w->Panel1, QEvent::MouseMove, QPoint(30, 10));
    EXPECT_FALSE(w->CursorHidden()); // the eleventh does
    // At 2000 ms the cursor is still shown and by 3000 ms it is hidden; the test does not fix the
    // moment between the two.
    clock.advance(2000);
    EXPECT_FALSE(w->CursorHidden());
    clock.advance(1000);
    EXPECT_TRUE(w->CursorHidden());
}

TEST_F(VideoWindowTest, PositionKeptInWindowPosIni) {
    TVideoWindowFrm* w = window();
    w->show();
    w->setGeometry(120, 130, 320, 240);
    // Deleted before the ini is opened, so that the position is read as the closed window left it.
    delete w;
    const TIniFile ini(dir.path() + "/windowpos.ini");
    EXPECT_EQ(ini.ReadInteger("CV.VideoWindow", "X", -1), 120);
    EXPECT_EQ(ini.ReadInteger("CV.VideoWindow", "W", -1), 320);
    // The default of -1 matters most here: with 0 as the default, a missing key would pass as a
    // saved 0.
    EXPECT_EQ(ini.ReadInteger("CV.VideoWindow", "S", -1), 0);
    // The old pointer is dead by now; this creates a second window, which has to take its place
    // from the ini.
    w = window();
    w->show();
    EXPECT_EQ(w->geometry(), QRect(120, 130, 320, 240));
}

TEST_F(VideoWindowTest, IdlePictureDrawnStretchedAndABrokenOneKeepsTheOld) {
    TVideoWindowFrm* w = window();
    w->resize(200, 100);
    w->show();
    // A 2 x 1 picture: red left, blue right.
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 0, 255));
    const QString good = dir.path() + "/idle.png", bad = dir.path() + "/broken.png";
    ASSERT_TRUE(img.save(good));
    // The file exists and is readable, so the failure comes from its content and not from a
    // missing path.
    ASSERT_TRUE(testutil::writeFile(bad, "not a picture"));
    w->SetDefaultImage(good);
    const QImage shot = w->Panel1->grab().toImage();
    // Both samples lie 10 pixels from a side edge, halfway down, well away from the middle where
    // stretching may blend red and blue.
    EXPECT_EQ(QColor(shot.pixel(10, 50)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 10, 50)), QColor(0, 0, 255));
    EXPECT_TRUE(boxes.messages().empty());

    w->SetDefaultImage(bad);
    // Stops the test when there is no message, since the next lines index the first one.
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith("Error loading default image for video: "));
    EXPECT_EQ(boxes.messages()[0].caption, "Error");
    EXPECT_EQ(QColor(w->Panel1->grab().toImage().pixel(10, 50)), QColor(255, 0, 0));
}

} // namespace
