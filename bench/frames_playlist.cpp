// The playlist frame over 100,000 rows (default columns, 5 % of the rows naming a file another
// row names too, a queue of 200 entries, a full-HD frame): the model reset with the first
// paint, scrolling one page, the duplicate marks, the missing-file marks over 100,000 local
// paths (files that exist, in a temporary folder), a sort by a text column and one search
// keystroke that walks every row. Qt's own QTreeView over a QStandardItemModel of the same
// rows and visible columns is measured in the same run for the reset with first paint and the
// page scroll, as the ratio's reference.
// bench-main: widgets
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "fr_playlist.h"
#include "fr_playlist_model.h"
#include "HvVirtualTrees.h"
#include "common/bench_main.h"
#include "sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

namespace {

constexpr int kRows = 100000;
const QSize kFullHD(1920, 1080);

// One frame with its rows, shared by the benchmarks (made on first use).
struct TSetup {
    QTemporaryDir Dir;
    std::unique_ptr<TProfile> Profile;
    quint32 Mix = 0;
    std::unique_ptr<TPlayback> Player;
    std::unique_ptr<TPlaylistFr> Frame;

    TSetup() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        com_settings::CreateGlobalSettings();
        Profile = std::make_unique<TProfile>();
        Profile->MainFont.Name = Profile->WindowFont.Name = QStringLiteral("DejaVu Sans");
        Profile->AllowSort = true;
        com_settings::SetCurrentProfile(Profile.get());
        namespace snd = platform::sound;
        Mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        Player = std::make_unique<TPlayback>(Mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        Player->FileTypes = Profile->FileTypes();
        Player->PlayerSettings = com_settings::PlayerIni();
        Player->ProfileSettings = Profile.get();
        Frame = std::make_unique<TPlaylistFr>();
        Frame->resize(kFullHD);
        Frame->Init(Player.get());
        Frame->UpdateProfileSettings();
        Frame->show();
        QApplication::processEvents();
        // The rows: every twentieth names the file of a row seven above it.
        const QString music = Dir.filePath(QStringLiteral("music"));
        QDir().mkpath(music);
        TPlaylist* list = Frame->Playlist();
        list->BeginUpdate();
        for (int i = 0; i < kRows; ++i) {
            const int n = i % 20 == 19 ? i - 7 : i;
            const QString artist = QStringLiteral("Artist %1").arg(n % 997);
            const QString title = QStringLiteral("Title %1").arg(n, 6, 10, QLatin1Char('0'));
            const QString fn = QStringLiteral("%1/%2 - %3.mp3").arg(music, artist, title);
            if (n == i) QFile(fn).open(QIODevice::WriteOnly);
            TPlaylistItem* it = list->AddTrack(fn, TPlaylistAddParams());
            it->InfoLoaded = true;
            it->TrackTitle = artist + QStringLiteral(" - ") + title;
            it->T.Artist = artist;
            it->T.Title = title;
            it->T.Duration = 120000 + (n * 7919) % 240000;
            it->T.Rating = n % 11;
            it->T.PlayCount = n % 37;
            it->T.TagsList = n % 3 ? QStringLiteral("rock\tpop") : QString();
        }
        list->EndUpdate();
        for (int i = 0; i < 200; ++i) Player->PlaybackQueue()->Add(list, list->Items(i * 499));
        Frame->SetShowDuplicates(true);
        QApplication::processEvents();
    }
    ~TSetup() {
        Frame->hide();
        Player.reset();
        Frame.reset();
        platform::sound::freeChannel(Mix);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
};

TSetup& Setup() {
    static TSetup* setup = [] {
        auto* s = new TSetup;
        benchmain::AtEnd([s] { delete s; });
        return s;
    }();
    return *setup;
}

void PaintInto(QWidget* AWidget, QImage& ATarget) {
    AWidget->render(&ATarget, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(ATarget.constBits());
}

// Rows handed to the list again (the model reset keeps the scroll offset and a single
// selected row; start times and duplicate marks follow) and the first paint of the frame.
void BM_PlaylistResetAndFirstPaint(benchmark::State& state) {
    TSetup& S = Setup();
    QImage target(kFullHD, QImage::Format_ARGB32_Premultiplied);
    S.Frame->FLV->verticalScrollBar()->setValue(0);
    for (auto _ : state) {
        S.Frame->UpdateTree(true);
        PaintInto(S.Frame.get(), target);
    }
}
BENCHMARK(BM_PlaylistResetAndFirstPaint)->Unit(benchmark::kMillisecond);

// One page down and the paint of the new page.
void BM_PlaylistScrollOnePage(benchmark::State& state) {
    TSetup& S = Setup();
    QImage target(kFullHD, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = S.Frame->FLV->verticalScrollBar();
    bar->setValue(0);
    PaintInto(S.Frame.get(), target);
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - bar->pageStep()) bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        PaintInto(S.Frame->FLV->viewport(), target);
    }
}
BENCHMARK(BM_PlaylistScrollOnePage)->Unit(benchmark::kMillisecond);

void BM_PlaylistUpdateDuplicateDisplay(benchmark::State& state) {
    TSetup& S = Setup();
    for (auto _ : state) S.Frame->UpdateDuplicateDisplay();
    int marked = 0;
    for (int i = 0; i < kRows; ++i) marked += S.Frame->Playlist()->Items(i)->ItemFlags.contains(ifDuplicate);
    state.counters["marked"] = marked;
}
BENCHMARK(BM_PlaylistUpdateDuplicateDisplay)->Unit(benchmark::kMillisecond);

// The missing-file marks over 100,000 local paths of files that exist.
void BM_PlaylistSetShowNonExistent(benchmark::State& state) {
    TSetup& S = Setup();
    for (auto _ : state) S.Frame->SetShowNonExistent(true);
    int missing = 0;
    for (int i = 0; i < kRows; ++i) missing += S.Frame->Playlist()->Items(i)->ItemFlags.contains(ifNonExistent);
    state.counters["missing"] = missing;
}
BENCHMARK(BM_PlaylistSetShowNonExistent)->Unit(benchmark::kMillisecond);

// A sort by "Track Title" of a shuffled list, with what follows it (the rows repainted in
// place, start times, duplicate marks).
void BM_PlaylistSortByTextColumn(benchmark::State& state) {
    TSetup& S = Setup();
    TPlaylist* list = S.Frame->Playlist();
    QRandomGenerator rng(42);
    for (auto _ : state) {
        state.PauseTiming();
        list->BeginUpdate();
        for (int i = kRows - 1; i > 0; --i) list->Exchange(i, int(rng.bounded(quint32(i + 1))));
        list->EndUpdate();
        state.ResumeTiming();
        S.Frame->FLVHeaderClick(TPlaylistFr::colTrackTitle, Qt::LeftButton);
        QApplication::processEvents(); // the sort is queued after the click
    }
}
BENCHMARK(BM_PlaylistSortByTextColumn)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke of the search box: a text no row holds, so every row is tested.
void BM_PlaylistSearchKeystroke(benchmark::State& state) {
    TSetup& S = Setup();
    S.Frame->ShowSearchPane();
    bool flip = false;
    for (auto _ : state) {
        S.Frame->edSearch->setText(flip ? QStringLiteral("nowhere") : QStringLiteral("nowherf"));
        flip = !flip;
    }
    S.Frame->HideSearchPane();
}
BENCHMARK(BM_PlaylistSearchKeystroke)->Unit(benchmark::kMillisecond);

// The reference: QTreeView over a QStandardItemModel of the same rows and the 13 visible
// default columns (model made outside the timing), the model set and the first paint.
struct TQtReference {
    std::unique_ptr<QStandardItemModel> Model;
    QTreeView View;
    TQtReference() {
        TSetup& S = Setup();
        const QHeaderView* header = S.Frame->FLV->header();
        QList<int> columns;
        for (int v = 0; v < header->count(); ++v)
            if (!header->isSectionHidden(header->logicalIndex(v))) columns << header->logicalIndex(v);
        Model = std::make_unique<QStandardItemModel>(kRows, int(columns.size()));
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < columns.size(); ++c)
                Model->setItem(r, c, new QStandardItem(S.Frame->FLVGetText(r, columns[c])));
        View.setUniformRowHeights(true);
        View.setRootIsDecorated(false);
        View.resize(kFullHD);
        View.show();
    }
};

TQtReference& Reference() {
    static TQtReference* reference = [] {
        auto* r = new TQtReference;
        benchmain::AtEnd([r] { delete r; });
        return r;
    }();
    return *reference;
}

void BM_QtStandardModelResetAndFirstPaint(benchmark::State& state) {
    TQtReference& R = Reference();
    QImage target(kFullHD, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        R.View.setModel(nullptr);
        R.View.setModel(R.Model.get());
        PaintInto(&R.View, target);
    }
}
BENCHMARK(BM_QtStandardModelResetAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_QtStandardModelScrollOnePage(benchmark::State& state) {
    TQtReference& R = Reference();
    R.View.setModel(R.Model.get());
    QImage target(kFullHD, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = R.View.verticalScrollBar();
    PaintInto(&R.View, target);
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - bar->pageStep()) bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        PaintInto(R.View.viewport(), target);
    }
}
BENCHMARK(BM_QtStandardModelScrollOnePage)->Unit(benchmark::kMillisecond);

} // namespace
