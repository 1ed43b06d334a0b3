// controls_render OUTDIR: paints the displays of hidpi_scenes.h at this process's device-pixel
// ratio (QT_SCALE_FACTOR in its environment) and writes them as PNG files into OUTDIR:
//   <scene>.png         each scene at the widget's ratio
//   odd_<display>.png   each display at an odd size (33 x 21)
//   seam.png            the waveform of a 9,000-pixel now-playing bar around its strip join
// Zero-sized and one-pixel displays are painted too (they must not crash). It prints
// "ratio R" and exits 0, or 2 when a file cannot be written.
#include "hidpi_scenes.h"
#include "widget_kit.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "controls_render: no output folder\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    testkit::UseKitFont();
    testkit::DpiScope dpi;
    auto save = [&](const QImage& AImage, const QString& AName) {
        if (AImage.isNull() || !AImage.save(out.filePath(AName + QStringLiteral(".png")), "PNG")) {
            std::fprintf(stderr, "controls_render: cannot write %s\n", qPrintable(AName));
            std::exit(2);
        }
    };
    qreal ratio = 1;
    for (hidpi::TScene& s : hidpi::Scenes()) {
        ratio = s.Widget->devicePixelRatioF();
        save(testkit::RenderAtWidgetRatio(s.Widget.get()), s.Name);
    }
    for (const QString& name : hidpi::DisplayNames()) {
        for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(0, 20), QSize(33, 21)}) {
            std::unique_ptr<QWidget> w = hidpi::MakeDisplay(name);
            w->resize(size);
            const QImage img = testkit::RenderAtWidgetRatio(w.get());
            if (size == QSize(33, 21)) save(img, QStringLiteral("odd_") + name);
        }
    }
    std::unique_ptr<QWidget> wide = hidpi::WideWaveformBar();
    const QImage all = testkit::RenderAtWidgetRatio(wide.get());
    const int x0 = int(std::floor((hidpi::kStripJoinX - 50) * ratio));
    save(all.copy(QRect(x0, 0, int(std::ceil(100 * ratio)), all.height())), QStringLiteral("seam"));
    std::printf("ratio %g\n", double(ratio));
    return 0;
}
