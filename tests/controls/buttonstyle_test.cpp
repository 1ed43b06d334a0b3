// Transport-button styles: the folder and picture choice by monitor scale, the button sizes
// and row layouts, and the fallbacks for missing or broken styles.
#include "HvButton.h"
#include "com_settings_datafolder.h"
#include "cv_buttonstyle.h"
#include "cv_utils_state.h"
#include "hv_utils_dpi.h"
#include "messagewindow.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

using namespace testkit;

namespace {

// A window whose device-pixel ratio is fixed, as on a 200 % desktop.
class RatioWindow : public QWidget {
public:
    explicit RatioWindow(qreal ARatio) : FRatio(ARatio) {}

protected:
    int metric(PaintDeviceMetric m) const override {
        if (m == PdmDevicePixelRatio) return int(FRatio);
        if (m == PdmDevicePixelRatioScaled) return int(FRatio * devicePixelRatioFScale());
        return QWidget::metric(m);
    }

private:
    qreal FRatio;
};

const QStringList kAll{QStringLiteral("play"),    QStringLiteral("pause"),      QStringLiteral("stop"),
                       QStringLiteral("next"),    QStringLiteral("prev"),       QStringLiteral("break"),
                       QStringLiteral("shuffle"), QStringLiteral("repeat"),     QStringLiteral("repeatlist")};

bool IsCheck(const QString& N) {
    return N == QLatin1String("break") || N == QLatin1String("shuffle") || N == QLatin1String("repeat") ||
           N == QLatin1String("repeatlist");
}

class ButtonStyles : public WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        FOldUserDir = com_settings::UserDir();
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        // Pictures of known sizes, made once and copied under every name.
        ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                                 "color=c=red:s=40x40", "-frames:v", "1",
                                                                 Data.filePath("p40.png")}));
        ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                                 "color=c=blue:s=80x80", "-frames:v", "1",
                                                                 Data.filePath("p80.png")}));
        Reports = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) Lines << *reinterpret_cast<const QString*>(lParam);
            return 0;
        });
        cv_utils::SetReportWindow(Reports->handle());
    }
    void TearDown() override {
        cv_utils::SetReportWindow({});
        com_settings::SetUserDir(FOldUserDir);
    }

    // "Style/<name>/" with the given style.ini (none when empty) and pictures of every button,
    // plus a "2x" folder with double-size ones when asked.
    void MakeStyle(const QString& AName, const QByteArray& AIni, bool A2x) {
        const QString dir = Data.filePath(QStringLiteral("Style/") + AName);
        QDir().mkpath(dir);
        if (!AIni.isEmpty()) {
            ASSERT_TRUE(testutil::writeFile(dir + QStringLiteral("/style.ini"), AIni));
        }
        for (const QString& n : kAll)
            for (const char* suffix : {"", "_1", "_2", "_3"}) {
                QFile::copy(Data.filePath("p40.png"), dir + "/" + n + suffix + ".png");
                if (A2x) {
                    QDir().mkpath(dir + "/2x");
                    QFile::copy(Data.filePath("p80.png"), dir + "/2x/" + n + suffix + ".png");
                }
            }
    }

    // Buttons for the names, check buttons where the name is a mode.
    QList<THvButton*> Buttons(QWidget* AParent, const QStringList& ANames) {
        QList<THvButton*> list;
        for (const QString& n : ANames) {
            auto* b = new THvButton(AParent);
            b->CheckButton = IsCheck(n);
            list << b;
        }
        return list;
    }

    QTemporaryDir Data;
    QStringList Lines;
    std::unique_ptr<platform::MessageWindow> Reports;

private:
    QString FOldUserDir;
};

TEST_F(ButtonStyles, PicturesAndSizesFollowTheMonitorScale) {
    struct Case {
        int PPI;
        qreal Ratio;
        bool With2x;
        bool Expect2x;
        int LogicalSize;
    };
    const Case cases[] = {
        {192, 1.0, true, true, 80},   // "2x" pictures at their own pixels
        {144, 1.0, true, false, 60},  // 1.5 is not above 1.5: normal pictures scaled
        {192, 1.0, false, false, 80}, // no "2x" folder: normal pictures scaled
        {96, 2.0, true, true, 40},    // 200 % desktop: 40 logical, 80 on the device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 DPI ratio %2 2x %3").arg(c.PPI).arg(c.Ratio).arg(c.With2x).toStdString());
        const QString name = QStringLiteral("S%1_%2_%3").arg(c.PPI).arg(int(c.Ratio)).arg(c.With2x);
        MakeStyle(name, "[Style]\nButtonSpacing=1\n", c.With2x);
        DpiScope dpi(c.PPI);
        RatioWindow window(c.Ratio);
        ASSERT_DOUBLE_EQ(window.devicePixelRatioF(), c.Ratio);
        const QStringList names{QStringLiteral("play"), QStringLiteral("stop"), QStringLiteral("repeat")};
        const QList<THvButton*> buttons = Buttons(&window, names);
        TButtonStyleLoader loader;
        loader.InitStyle(name, &window);
        EXPECT_EQ(loader.DoubleSizeImg, c.Expect2x);
        EXPECT_TRUE(loader.LDir.endsWith(c.Expect2x ? name + "/2x/" : name + "/")) << loader.LDir.toStdString();
        loader.LoadImages(buttons, names);
        const int filePx = c.Expect2x ? 80 : 40;
        for (THvButton* b : buttons) {
            EXPECT_EQ(b->Img_Normal.size(), QSize(filePx, filePx));
            EXPECT_EQ(b->Img_Normal.devicePixelRatio(), c.Expect2x ? 2.0 : 1.0);
            EXPECT_FALSE(b->Img_Over.isNull());
            EXPECT_FALSE(b->Img_DownAndOver.isNull());
            EXPECT_EQ(b->Img_Down.isNull(), !b->CheckButton);
        }
        const int end = loader.AlignLeft(10, 100, buttons, names);
        const int gap = hv_utils::ScaleDPI(1);
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->geometry(),
                      QRect(10 + i * (c.LogicalSize + gap), 100 - c.LogicalSize / 2, c.LogicalSize, c.LogicalSize));
            EXPECT_EQ(qRound(buttons[i]->width() * c.Ratio), c.Expect2x ? 80 : buttons[i]->width());
        }
        EXPECT_EQ(end, 10 + 3 * (c.LogicalSize + gap));
    }
}

TEST_F(ButtonStyles, PlayTakesTheDefaultSizeWhenItHasNone) {
    MakeStyle(QStringLiteral("Fixed"), "[Style]\nDefaultSize=40\nPlaySize=-1\nButtonSpacing=2\n", false);
    DpiScope dpi(144);
    QWidget window;
    const QStringList names{QStringLiteral("prev"), QStringLiteral("play"), QStringLiteral("next")};
    const QList<THvButton*> buttons = Buttons(&window, names);
    TButtonStyleLoader loader;
    loader.InitStyle(QStringLiteral("Fixed"), &window);
    EXPECT_EQ(loader.FPlaySize, 40);
    EXPECT_EQ(loader.FSpacing, 3); // 2 at 96 DPI
    loader.LoadImages(buttons, names);
    EXPECT_EQ(loader.AlignLeft(0, 50, buttons, names), 3 * (60 + 3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->geometry(), QRect(i * 63, 20, 60, 60));
}

TEST_F(ButtonStyles, CentredRowSpacesOnlyAroundTheModeButtons) {
    MakeStyle(QStringLiteral("Centre"), "[Style]\nCenterAlign=1\nScaleModeBtn=50\nModeBtnSpacing=5\n", false);
    QWidget window;
    const QStringList names{QStringLiteral("break"), QStringLiteral("prev"), QStringLiteral("play"),
                            QStringLiteral("stop"),  QStringLiteral("next"), QStringLiteral("repeat")};
    const QList<THvButton*> buttons = Buttons(&window, names);
    TButtonStyleLoader loader;
    loader.InitStyle(QStringLiteral("Centre"), &window);
    EXPECT_TRUE(loader.FCenterAlign);
    loader.LoadImages(buttons, names);
    // Widths 20 + 4 x 40 + 20 = 200, centred in 400 from x = 100; 5 after break, 5 before repeat.
    loader.AlignCenter(QRect(0, 0, 400, 50), buttons, names, false, false);
    const QList<QRect> expected{QRect(100, 15, 20, 20), QRect(125, 5, 40, 40), QRect(165, 5, 40, 40),
                                QRect(205, 5, 40, 40),  QRect(245, 5, 40, 40), QRect(290, 15, 20, 20)};
    for (int i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->geometry(), expected[i]) << i;
    // Left-aligned in a rectangle that does not start at 0, sizes kept as they are.
    loader.AlignCenter(QRect(7, 10, 400, 60), buttons, names, true, true);
    EXPECT_EQ(buttons[0]->geometry(), QRect(7, 30, 20, 20));
    EXPECT_EQ(buttons[1]->geometry(), QRect(32, 20, 40, 40));
    // A style without the "stop" picture: that button keeps its size and never shrinks away.
    ASSERT_TRUE(QFile::remove(Data.filePath(QStringLiteral("Style/Centre/stop.png"))));
    const QList<THvButton*> fresh = Buttons(&window, names);
    fresh[3]->resize(36, 30);
    loader.LoadImages(fresh, names);
    EXPECT_TRUE(fresh[3]->Img_Normal.isNull());
    loader.AlignCenter(QRect(0, 0, 400, 50), fresh, names, false, false);
    EXPECT_EQ(fresh[3]->size(), QSize(36, 30));
    EXPECT_EQ(fresh[4]->x(), fresh[3]->x() + 36);
}

TEST_F(ButtonStyles, MissingOrUnsafeStylesFallBackToMinimal) {
    // The shipped style, seeded as the program does.
    const QString shipped = testutil::dataDir() + QStringLiteral("/../../data/Style/Minimal");
    ASSERT_TRUE(QFileInfo(shipped + "/style.ini").exists());
    QDir().mkpath(Data.filePath("Style/Minimal/2x"));
    for (const QString& sub : {QString(), QStringLiteral("/2x")})
        for (const QFileInfo& f : QDir(shipped + sub).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(f.filePath(), Data.filePath("Style/Minimal" + sub + "/" + f.fileName())));
    MakeStyle(QStringLiteral("NoIni"), QByteArray(), false);
    QDir().mkpath(Data.filePath("Other"));

    for (const QString& name : {QStringLiteral("Gone"), QString(), QStringLiteral("../Other"), QStringLiteral("..")}) {
        SCOPED_TRACE(name.toStdString());
        TButtonStyleLoader loader;
        loader.InitStyle(name);
        EXPECT_EQ(loader.LDir, Data.path() + QStringLiteral("/Style/Minimal/"));
        EXPECT_FALSE(loader.DoubleSizeImg);
    }
    {   // Without a profile the profile's style is empty: Minimal, and every shipped picture loads.
        QWidget window;
        const QList<THvButton*> buttons = Buttons(&window, kAll);
        TButtonStyleLoader loader;
        loader.Init(&window);
        EXPECT_EQ(loader.LDir, Data.path() + QStringLiteral("/Style/Minimal/"));
        loader.LoadImages(buttons, kAll);
        for (int i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(kAll[i].toStdString());
            EXPECT_EQ(buttons[i]->Img_Normal.size(), QSize(40, 40));
            EXPECT_FALSE(buttons[i]->Img_Over.isNull());
            EXPECT_FALSE(buttons[i]->Img_DownAndOver.isNull());
            EXPECT_EQ(buttons[i]->Img_Down.isNull(), !IsCheck(kAll[i]));
        }
        DpiScope dpi(192);
        TButtonStyleLoader hi;
        hi.Init(&window);
        EXPECT_EQ(hi.LDir, Data.path() + QStringLiteral("/Style/Minimal/2x/"));
        hi.LoadImages(buttons, kAll);
        for (THvButton* b : buttons) EXPECT_EQ(b->Img_Normal.size(), QSize(80, 80));
    }
    // A style folder without style.ini: the defaults.
    TButtonStyleLoader loader;
    loader.FSpacing = 9, loader.FShiftCaption = false, loader.FDefaultSize = 3, loader.FCenterAlign = true;
    loader.FScaleModeBtn = 7, loader.FModeBtnSpacing = 9;
    loader.InitStyle(QStringLiteral("NoIni"));
    EXPECT_TRUE(loader.LDir.endsWith(QStringLiteral("/Style/NoIni/")));
    EXPECT_EQ(loader.FSpacing, 1);
    EXPECT_TRUE(loader.FShiftCaption);
    EXPECT_EQ(loader.FDefaultSize, -1);
    EXPECT_EQ(loader.FPlaySize, -1);
    EXPECT_FALSE(loader.FCenterAlign);
    EXPECT_EQ(loader.FScaleModeBtn, 100);
    EXPECT_EQ(loader.FModeBtnSpacing, 1);
    EXPECT_TRUE(Lines.isEmpty());
}

TEST_F(ButtonStyles, BrokenPictureReportsOnceAndEndsTheLoading) {
    MakeStyle(QStringLiteral("Broken"), "[Style]\n", false);
    const QString dir = Data.filePath(QStringLiteral("Style/Broken/"));
    QFile good(Data.filePath("p40.png"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    QFile::remove(dir + "stop_1.png");
    ASSERT_TRUE(testutil::writeFile(dir + "stop_1.png", bytes.left(bytes.size() / 2)));
    QFile::remove(dir + "play_2.png"); // a missing picture is skipped

    QWidget window;
    const QStringList names{QStringLiteral("play"), QStringLiteral("stop"), QStringLiteral("next")};
    const QList<THvButton*> buttons = Buttons(&window, names);
    TButtonStyleLoader loader;
    loader.InitStyle(QStringLiteral("Broken"), &window);
    loader.LoadImages(buttons, names);
    EXPECT_EQ(Lines, QStringList{QStringLiteral("Unable to load UI image")});
    EXPECT_FALSE(buttons[0]->Img_Normal.isNull());
    EXPECT_FALSE(buttons[0]->Img_Over.isNull());
    EXPECT_TRUE(buttons[0]->Img_DownAndOver.isNull());
    EXPECT_FALSE(buttons[1]->Img_Normal.isNull());
    EXPECT_TRUE(buttons[1]->Img_Over.isNull());
    EXPECT_TRUE(buttons[1]->Img_DownAndOver.isNull());
    EXPECT_TRUE(buttons[2]->Img_Normal.isNull());
}

} // namespace
