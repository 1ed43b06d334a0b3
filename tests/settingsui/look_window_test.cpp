// The main window's look after a shipped style is chosen in Settings > View (Style) and OK,
// rendered: on the dark styles the toolbar's captions take the window font's colour and its
// pictures, the volume picture's among them, stand out from the window colour, and the clock
// with colour 0 is drawn in the window font's colour; the light styles keep the desktop's
// captions, and the menus keep the icon theme's own pictures everywhere.
#include "settings_window_fixture.h"

#include "HvButton.h"
#include "com_settings_profile.h"
#include "test_util.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& C) {
    const auto channel = [](double V) { return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
}
double Contrast(const QColor& A, const QColor& B) {
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of a picture's opaque pixels against AGround, averaged (0 for a picture without
// any).
double PictureContrast(const QIcon& AIcon, const QSize& ASize, const QColor& AGround) {
    const QImage img = AIcon.pixmap(ASize, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const QColor c = img.pixelColor(x, y); c.alpha() >= 128) {
                sum += Contrast(QColor(c.red(), c.green(), c.blue()), AGround);
                ++n;
            }
    return n ? sum / n : 0;
}

class LookWindowTest : public settingstest::SettingsWindowTest {
protected:
    void SetUp() override {
        settingstest::SettingsWindowTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Style")));
        for (const QString& f : QDir(testutil::sourcePath("data/Style")).entryList({QStringLiteral("*.cvstyle")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/") + f, path(QStringLiteral("Style/") + f)));
    }
    // Settings > View > Style: the style chosen by its first letter in the list, then OK.
    void ChooseStyle(const QString& AName) {
        testkit::AnswerModal(QStringLiteral("frmSettings"), {}, QStringLiteral("Button1"), [AName](QWidget* W) {
            auto* list = W->findChild<QComboBox*>(QStringLiteral("cbStyle"));
            ASSERT_NE(list, nullptr);
            list->setFocus();
            QTest::keyClick(list, AName.at(0).toLatin1());
            EXPECT_EQ(list->currentText(), AName);
        });
        form->OpenSettingsWindow(7, 0);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(LookWindowTest, ShippedStylesKeepTheToolbarAndClockReadable) {
    Start();
    form->resize(1200, 700);
    QDir().mkpath(testkit::GalleryDir());
    struct Row {
        const char* style;
        bool dark;
    } rows[] = {{"Dark", true}, {"Black", true}, {"Flat", false}, {"Light", false}};
    const QColor desktopCaption = QApplication::palette().color(QPalette::ButtonText);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        ChooseStyle(QLatin1String(r.style));
        const TProfile* p = form->Profile();
        ASSERT_EQ(p->ClockFontColor, TColor(0));
        const QColor ground = hv_controls::ToQColor(p->WindowColor), font = hv_controls::ToQColor(p->WindowFont.Color);
        EXPECT_EQ(form->DarkWindow(), r.dark);
        const QImage shot = testkit::Render(form.get());
        EXPECT_TRUE(shot.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_toolbar_%1.png").arg(QLatin1String(r.style))));

        // Captions of the toolbar (the buttons that show one, a checked one among them).
        QWidget* bar = form->findChild<QWidget*>(QStringLiteral("Panel3"));
        ASSERT_NE(bar, nullptr);
        auto* broadcast = bar->findChild<THvSpeedButton*>(QStringLiteral("tbBroadcastOn"));
        ASSERT_NE(broadcast, nullptr);
        int captions = 0, pictures = 0;
        for (THvSpeedButton* b : bar->findChildren<THvSpeedButton*>()) {
            if (!b->isVisible()) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            if (b->icon().isNull()) {
                ++captions;
                EXPECT_EQ(b->palette().color(QPalette::ButtonText), r.dark ? font : desktopCaption);
                continue;
            }
            ++pictures;
            // On a dark window colour each picture stands out from it; a light style keeps the
            // command's own picture. The menus keep the icon theme's own picture throughout.
            const QSize s = b->iconSize();
            if (r.dark) EXPECT_GE(PictureContrast(b->icon(), s, ground), 3.0);
            if (!b->BaseAction) continue;
            const QImage menu = b->BaseAction->icon().pixmap(s, 1.0).toImage();
            EXPECT_EQ(menu, QIcon::fromTheme(b->BaseAction->icon().name()).pixmap(s, 1.0).toImage());
            if (!r.dark) EXPECT_EQ(b->icon().pixmap(s, 1.0).toImage(), menu);
        }
        EXPECT_GE(captions, 3);
        EXPECT_GE(pictures, 15);
        // A checked caption still reads on its pressed face.
        broadcast->setChecked(true);
        const QImage pressed = testkit::Render(broadcast);
        broadcast->setChecked(false);
        const QColor face = pressed.pixelColor(2, pressed.height() / 2);
        EXPECT_GE(Contrast(broadcast->palette().color(QPalette::ButtonText), face), r.dark ? 4.5 : 3.0);
        // The volume picture beside the slider.
        auto* volume = form->findChild<QToolButton*>(QStringLiteral("imgVolume"));
        ASSERT_NE(volume, nullptr);
        EXPECT_GE(PictureContrast(volume->icon(), volume->iconSize(), ground), 3.0);
        EXPECT_GT(Contrast(r.dark ? font : QColor(0x30, 0x30, 0x30), ground), 4.5);

        // The clock with colour 0: the window font's colour, well apart from the window colour.
        QLabel* clock = form->lbTimeDisplay();
        EXPECT_EQ(clock->palette().color(QPalette::WindowText), font);
        EXPECT_GE(Contrast(font, ground), 4.5);
        if (!r.dark) EXPECT_EQ(font, QApplication::palette().color(QPalette::WindowText));
    }
    // A clock colour of its own wins on a dark style; the hour label keeps its teal for 0.
    ChooseStyle(QStringLiteral("Dark"));
    form->Profile()->ClockFontColor = 0x00C0FF;
    form->UpdateInterfaceFromProfile(false);
    EXPECT_EQ(form->lbTimeDisplay()->palette().color(QPalette::WindowText), QColor(0xFF, 0xC0, 0x00));
    EXPECT_EQ(form->lbThisHour()->palette().color(QPalette::WindowText), QColor(0, 0x80, 0x80));
}
