// The gallery's on-air displays page: the on-air bar with the played file's waveform and
// marks, a bar in spectrum mode, label-mode bars, three level meters fed by the level thread
// and a chart of the peak level per second over the last minute.
#include "gallery_pages.h"

#include "HvChart.h"
#include "HvLevelGraph.h"
#include "NowPlayingBar.h"
#include "thrd_VisUpdate.h"
#include "thrd_waveform.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace gallery {

namespace {

// Stops the display threads when the page goes, before the bars and meters.
class TDisplaysPage : public QWidget {
public:
    ~TDisplaysPage() override {
        thrd_VisUpdate::StopVisTimer();
        thrd_waveform::StopWaveformThread();
        thrd_VisUpdate::SetDisplays({}, nullptr);
        thrd_VisUpdate::WaitVisThreadsGone(3000);
        thrd_waveform::WaitWaveformThreadsGone(3000);
    }
};

TNowPlayingBar* LabelBar(QWidget* AParent, const QString& ATitle, TColor ABack, int Y) {
    auto* b = new TNowPlayingBar(AParent);
    b->setGeometry(20, Y, 390, 26);
    b->LabelMode = true;
    b->BackColor = ABack;
    b->SetTitle(ATitle);
    return b;
}

} // namespace

QWidget* DisplaysPage(const TPlayerHooks& H) {
    auto* page = new TDisplaysPage;
    page->setAutoFillBackground(true);
    auto* onAir = new TNowPlayingBar(page);
    onAir->setGeometry(20, 20, 560, 60);
    onAir->SetVisMode(visWave);
    auto* spectrum = new TNowPlayingBar(page);
    spectrum->setGeometry(20, 90, 560, 60);
    spectrum->SetVisMode(visSpectrum);
    spectrum->SetTitle(QStringLiteral("Live spectrum of the main mix"));
    LabelBar(page, QStringLiteral("Last played: Gallery tone"), TColor(0xE0E0E0), 160);
    LabelBar(page, QStringLiteral("Next: Station ID"), TColor(0xB3FFB1), 190);
    LabelBar(page, QStringLiteral("Next event 12:00: News"), TColor(0xFFE0B0), 220);
    QLabel* caption = Note(
        page, QStringLiteral("TNowPlayingBar: waveform with marks, spectrum, label mode; THvChart: peak level (%) per second"),
        20, 250, 560);

    THvLevelGraph2* meters[3];
    for (int i = 0; i < 3; ++i) {
        auto* m = new THvLevelGraph2(page);
        m->setGeometry(590 + i * 40, 20, 36, 200);
        m->BackColor = TColor(0x202020);
        m->FrameColor = clGray;
        m->LevelFrameColor = TColor(0x202020);
        m->SetSmoothLevel(i == 2);
        QFont f = m->font();
        f.setPointSize(7);
        m->setFont(f);
        QPalette pal = m->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        m->setPalette(pal);
        meters[i] = m;
    }
    Note(page, QStringLiteral("THvLevelGraph2"), 590, 224, 120);

    auto* chart = new THvChart(page);
    const int chartTop = caption->geometry().bottom() + 4; // below the caption, however many lines it takes
    chart->setGeometry(20, chartTop, 560, std::max(60, 384 - chartTop));
    chart->SetLineCount(1);
    chart->SetMaxY(100);
    chart->SetBackColor(clWhite);
    chart->SetFrameColor(clGray);
    chart->SetLineColor(TColor(0xE0E0E0));
    chart->SetFirstLineWidth(2);
    chart->SetLastLineWidth(2);
    chart->Color = TColor(0xF0F0F0);
    auto history = std::make_shared<std::deque<int>>(60, -1);
    chart->ValueCount = 60;
    chart->OnGetData = [history](QObject*, int, int I, int& V) { V = (*history)[size_t(I)]; };
    chart->OnGetLabel = [](QObject*, int I, QString& T) { T = QString::number(I - 59); };

    // Feeding: the waveform of the played file, the marks, the position; the level thread
    // for meters and spectrum; one chart point per second from the meters.
    const QString file = H.FileName ? H.FileName() : QString();
    const qint64 len = H.Length ? H.Length() : 0;
    onAir->SetLen(len > 0 ? len : 30000);
    onAir->Intro = int(onAir->Len() / 10);
    onAir->Outro = int(onAir->Len() / 8);
    onAir->FadeOut = int(onAir->Len() / 20);
    onAir->MixPoint = int(onAir->Len() / 16);
    onAir->SetTitle(QStringLiteral("Gallery tone"));
    if (!file.isEmpty()) thrd_waveform::StartWaveformThread(file, onAir);
    if (H.Audio && H.Audio()) {
        thrd_VisUpdate::SetAudio(H.Audio());
        thrd_VisUpdate::SetDisplays({meters[0], meters[1], meters[2]}, spectrum);
        thrd_VisUpdate::StartVisTimer();
    }
    auto peak = std::make_shared<float>(0.0f);
    auto* tick = new QTimer(page);
    QObject::connect(tick, &QTimer::timeout, page, [=] {
        if (H.Position) onAir->SetPos(H.Position());
        if (H.Length && H.Length() > 0) onAir->SetLen(H.Length());
        *peak = std::max({*peak, meters[0]->LevelL(), meters[0]->LevelR()});
    });
    tick->start(40);
    auto* second = new QTimer(page);
    QObject::connect(second, &QTimer::timeout, page, [=] {
        history->pop_front();
        history->push_back(std::clamp(int(std::lround(*peak * 100)), 0, 100));
        *peak = 0;
        chart->update();
    });
    second->start(1000);
    return page;
}

} // namespace gallery
