// Editing the playlist frame over 100,000 rows (full-HD frame, shown): one drag step moving
// 1,000 selected rows (move, model update, selection and the paint of the frame), pasting
// 10,000 rows, deleting 5,000 scattered selected rows (each with its undo snapshot, also
// measured alone); saving a
// list with its ".state" companion (2,000 and 100,000 rows) and a 20,000-row ".m3u" list;
// sorting a folder scan of 50,000 files in 500 folders.
// bench-main: widgets
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "common/bench_main.h"
#include "cv_uac.h"
#include "fr_playlist.h"
#include "fr_playlist_model.h"
#include "frames_services.h"
#include "hv_inifile.h"
#include "m3u_playlist.h"
#include "sound.h"

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRows = 100000;
const QSize kFullHD(1920, 1080);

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
        UAC::Users()->Clear();
        UAC::Users()->Add();
        Profile = std::make_unique<TProfile>();
        Profile->MainFont.Name = Profile->WindowFont.Name = QStringLiteral("DejaVu Sans");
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
        Fill(Frame->Playlist(), kRows);
        QApplication::processEvents();
    }
    ~TSetup() {
        Frame->hide();
        Player.reset();
        Frame.reset();
        platform::sound::freeChannel(Mix);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        UAC::Users()->Clear();
    }
    static void Fill(TPlaylist* AList, int ARows) {
        AList->BeginUpdate();
        for (int i = 0; i < ARows; ++i) {
            const QString artist = QStringLiteral("Artist %1").arg(i % 997);
            const QString title = QStringLiteral("Title %1").arg(i, 6, 10, QLatin1Char('0'));
            TPlaylistItem* it =
                AList->AddTrack(QStringLiteral("/srv/music/%1/%1 - %2.mp3").arg(artist, title), TPlaylistAddParams());
            it->InfoLoaded = true;
            it->TrackTitle = artist + QStringLiteral(" - ") + title;
            it->T.Duration = 120000 + (i * 7919) % 240000;
            if (i % 5 == 0) {
                it->Played = true;
                it->CueIn = 250;
                it->Level = -1.5;
            }
        }
        AList->EndUpdate();
    }
    void Select(const QList<qint32>& ARows) {
        QItemSelection sel;
        for (qint32 r : ARows) sel.select(Frame->Model()->index(r, 0), Frame->Model()->index(r, TPlaylistFr::kColumnCount - 1));
        Frame->Selection()->select(sel, QItemSelectionModel::ClearAndSelect);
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

// Rows every 40th from 20,000 on: 1,000 of them, moved down and up by one row in turns.
void BM_PlaylistDragStep1000Rows(benchmark::State& state) {
    TSetup& S = Setup();
    QList<qint32> rows;
    for (int i = 0; i < 1000; ++i) rows << 20000 + i * 40;
    S.Select(rows);
    QImage target(kFullHD, QImage::Format_ARGB32_Premultiplied);
    int delta = 1;
    for (auto _ : state) {
        const qint32 first = S.Frame->SelectedRows().first();
        S.Frame->MoveSelection(first, first + delta);
        S.Frame->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
        delta = -delta;
    }
    S.Frame->Playlist()->SetSkipUpdateHourMarkers(false);
    state.counters["selected"] = double(S.Frame->SelectedCount());
}
BENCHMARK(BM_PlaylistDragStep1000Rows)->Unit(benchmark::kMillisecond);

void BM_PlaylistPaste10000Rows(benchmark::State& state) {
    TSetup& S = Setup();
    TPlaylist* list = S.Frame->Playlist();
    auto& clipboard = fr_playlist::PlaylistClipboard();
    clipboard.clear();
    for (int i = 0; i < 10000; ++i) clipboard.emplace_back(list->Items(i * 10)->Clone());
    for (auto _ : state) {
        S.Select({50000});
        S.Frame->Paste();
        state.PauseTiming();
        QList<qint32> pasted;
        for (int i = 0; i < 10000; ++i) pasted << 50001 + i;
        list->DelTracks(pasted);
        state.ResumeTiming();
    }
    clipboard.clear();
}
BENCHMARK(BM_PlaylistPaste10000Rows)->Unit(benchmark::kMillisecond);

void BM_PlaylistDelete5000ScatteredRows(benchmark::State& state) {
    TSetup& S = Setup();
    TPlaylist* list = S.Frame->Playlist();
    QList<qint32> rows;
    for (int i = 0; i < 5000; ++i) rows << i * 20 + 7;
    for (auto _ : state) {
        state.PauseTiming();
        S.Select(rows);
        state.ResumeTiming();
        S.Frame->DeleteSelected();
        state.PauseTiming();
        list->Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaylistDelete5000ScatteredRows)->Unit(benchmark::kMillisecond);

// The undo snapshot that every edit takes first (clones of all 100,000 rows; the playlist
// keeps five): the larger part of a paste or delete.
void BM_PlaylistUndoSnapshot(benchmark::State& state) {
    TSetup& S = Setup();
    for (auto _ : state) S.Frame->Playlist()->AddUndo();
}
BENCHMARK(BM_PlaylistUndoSnapshot)->Unit(benchmark::kMillisecond);

// The resume point's save: UTF-8 list and companion, each through a temporary file.
void BM_PlaylistSaveWithCompanion(benchmark::State& state) {
    TSetup& S = Setup();
    TPlaylist list;
    TSetup::Fill(&list, int(state.range(0)));
    const QString fn = S.Dir.filePath(QStringLiteral("save.m3u"));
    for (auto _ : state)
        if (!m3u_playlist::SavePlaylist(list, fn, m3u_playlist::spSaveState | m3u_playlist::spForceUTF8))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_PlaylistSaveWithCompanion)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Saving a 20,000-row list as ".m3u": in the code page when every path and title fits it
// (the check is part of the one conversion; Arg 0), in UTF-8 when one title does not (Arg 1:
// the conversion that found it, then the UTF-8 one).
void BM_PlaylistSaveM3U20000Rows(benchmark::State& state) {
    TSetup& S = Setup();
    TPlaylist list;
    TSetup::Fill(&list, 20000);
    if (state.range(0)) list.Items(19999)->TrackTitle = QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    const QString fn = S.Dir.filePath(QStringLiteral("save.m3u"));
    for (auto _ : state)
        if (!m3u_playlist::SavePlaylist(list, fn, 0)) state.SkipWithError("save failed");
}
BENCHMARK(BM_PlaylistSaveM3U20000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The conversion of a 20,000-row ".m3u" text to the code page alone: the lossy conversion
// (Arg 0, what the writer used before it checked for loss) against the one that also tells
// whether anything was lost (Arg 1); their ratio is the cost of the check.
void BM_M3UTextToCodePage20000Rows(benchmark::State& state) {
    TPlaylist list;
    TSetup::Fill(&list, 20000);
    QString text = QStringLiteral("#EXTM3U\r\n");
    for (int i = 0; i < list.Count(); ++i)
        text += QStringLiteral("#EXTINF:%1,%2\r\n%3\r\n")
                    .arg(list.Items(i)->T.Duration / 1000)
                    .arg(list.Items(i)->TrackTitle, list.Items(i)->FN);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(hv_inifile::UnicodeToAnsi(text));
        } else {
            QByteArray out;
            benchmark::DoNotOptimize(hv_inifile::UnicodeToAnsiLossless(text, out));
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_M3UTextToCodePage20000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FolderScanSort50000Files(benchmark::State& state) {
    QStringList files;
    for (int f = 0; f < 500; ++f)
        for (int i = 0; i < 100; ++i)
            files << QStringLiteral("/srv/Music/%1 Folder %2/track%3.mp3")
                         .arg(f % 2 ? QStringLiteral("B") : QStringLiteral("b"))
                         .arg(f)
                         .arg(i);
    for (qsizetype i = files.size() - 1; i > 0; --i) files.swapItemsAt(i, QRandomGenerator::global()->bounded(i + 1));
    for (auto _ : state) {
        state.PauseTiming();
        QStringList copy = files;
        state.ResumeTiming();
        frames_services::SortScannedFiles(copy);
        benchmark::DoNotOptimize(copy.constData());
    }
}
BENCHMARK(BM_FolderScanSort50000Files)->Unit(benchmark::kMillisecond);

} // namespace
