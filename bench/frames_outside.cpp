// The frames' printouts and their links to outside programs:
// - BM_PlaylistPage10k: the print page of 10,000 rows built from a template (title macros,
//   the four placeholders, escaping).
// - BM_PlaylistPagePdf10k: that page (written as the print command writes it), shown in the
//   print dialog's browser, printed to PDF (rare; a few iterations): with the shipped template
//   (a paragraph per row, /0) and with the rows in one table (/1).
// - BM_PlaylistPageShow10k: the page loaded into the print dialog's browser.
// - BM_ApplySegueMarks100k: a marks record of three tracks applied to a list of 100,000 rows
//   holding the run twice.
// - BM_RunningTasksRefresh50: one refresh of the running-tasks window with 50 tasks.
// bench-main: widgets
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "common/bench_main.h"
#include "copydatarecords.h"
#include "cv_scheduler_views.h"
#include "fr_playlist.h"
#include "frm_print.h"
#include "frm_runningevents.h"
#include "sound.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The row as a table row (Qt lays tables out much more slowly than paragraphs).
const QString kTableTemplate = QStringLiteral(
    "<html><head><style>td { font-size: 9pt; }</style></head><body>\r\n<h1>Running order</h1>\r\n<table>\r\n"
    "<!--PLAYLISTITEMSTART-->\r\n<tr><td>%index</td><td>%starttime</td><td>%artist</td><td>%title</td><td>%len</td>"
    "<td>%lastplayed</td></tr>\r\n<!--PLAYLISTITEMEND-->\r\n</table></body></html>");

// The print template shipped beside the program.
QString ShippedTemplate() {
    QFile f(QStringLiteral(CV_SHIPPED_TEMPLATE_DIR "/PrintPlaylist.htm"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct TSetup {
    QTemporaryDir Dir;
    std::unique_ptr<TProfile> Profile;
    quint32 Mix = 0;
    std::unique_ptr<TPlayback> Player;
    std::unique_ptr<TPlaylistFr> Frame;

    TSetup() {
        com_settings::CreateGlobalSettings();
        Profile = std::make_unique<TProfile>();
        com_settings::SetCurrentProfile(Profile.get());
        namespace snd = platform::sound;
        Mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        Player = std::make_unique<TPlayback>(Mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        Player->FileTypes = Profile->FileTypes();
        Player->PlayerSettings = com_settings::PlayerIni();
        Player->ProfileSettings = Profile.get();
        Frame = std::make_unique<TPlaylistFr>();
        Frame->Init(Player.get());
    }
    ~TSetup() {
        Player.reset();
        Frame.reset();
        platform::sound::freeChannel(Mix);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
    // The frame's list as ARows rows (a comment every 50th).
    void Fill(int ARows) {
        TPlaylist* list = Frame->Playlist();
        if (list->Count() == ARows) return;
        list->BeginUpdate();
        list->ClearPlaylist(cfAll);
        for (int i = 0; i < ARows; ++i) {
            const bool comment = i % 50 == 49;
            const QString fn = comment ? QStringLiteral("Break %1.comment").arg(i) : QStringLiteral("/music/Artist %1 - Title %2.mp3").arg(i % 997).arg(i);
            TPlaylistItem* it = list->AddTrack(fn, TPlaylistAddParams());
            it->InfoLoaded = true;
            it->T.Artist = QStringLiteral("Artist %1 & Co").arg(i % 997);
            it->T.Title = QStringLiteral("Title <%1>").arg(i);
            it->T.Duration = 180000 + i % 60000;
            it->StartTime = i % 3 ? double(i % 86400) / 86400.0 : -1;
            it->LastPlayed = i % 5 ? 45000.5 + i : 0;
        }
        list->EndUpdate();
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

void BM_PlaylistPage10k(benchmark::State& state) {
    TSetup& S = Setup();
    S.Fill(10000);
    QStringList lines;
    QString error;
    for (auto _ : state) {
        fr_playlist::BuildPrintPage(kTableTemplate, *S.Frame->Playlist(), lines, error);
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(BM_PlaylistPage10k)->Unit(benchmark::kMillisecond);

void BM_PlaylistPagePdf10k(benchmark::State& state) {
    TSetup& S = Setup();
    S.Fill(10000);
    QStringList lines;
    QString error;
    if (!fr_playlist::BuildPrintPage(state.range(0) ? kTableTemplate : ShippedTemplate(), *S.Frame->Playlist(), lines, error))
        state.SkipWithError("no page");
    const QString page = S.Dir.filePath(QStringLiteral("Playlist.htm"));
    frm_print::WritePage(page, lines, error);
    const QString pdf = S.Dir.filePath(QStringLiteral("Playlist.pdf"));
    // The dialog shows the page already; the Print button's work is measured.
    TPrintFrm f;
    f.FN = QUrl::fromLocalFile(page).toString();
    f.FormShow();
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        f.WB->document()->print(&printer);
    }
    state.counters["pdf_kB"] = double(QFileInfo(pdf).size()) / 1024.0;
    state.SetLabel(state.range(0) ? "rows in one table" : "the shipped template");
}
BENCHMARK(BM_PlaylistPagePdf10k)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(0)->Arg(1);

void BM_PlaylistPageShow10k(benchmark::State& state) {
    TSetup& S = Setup();
    S.Fill(10000);
    QStringList lines;
    QString error;
    fr_playlist::BuildPrintPage(ShippedTemplate(), *S.Frame->Playlist(), lines, error);
    const QString page = S.Dir.filePath(QStringLiteral("Playlist.htm"));
    frm_print::WritePage(page, lines, error);
    for (auto _ : state) {
        TPrintFrm f;
        f.FN = QUrl::fromLocalFile(page).toString();
        f.FormShow();
        benchmark::DoNotOptimize(f.WB->document()->pageCount());
    }
}
BENCHMARK(BM_PlaylistPageShow10k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplySegueMarks100k(benchmark::State& state) {
    TSetup& S = Setup();
    S.Fill(100000);
    TPlaylist* list = S.Frame->Playlist();
    platform::copydata::TSegueMarks m;
    m.Count = 3;
    for (int j = 0; j < 3; ++j) {
        m.FileName[j] = list->Items(500 + j)->FN;
        m.Mix[j] = 4000 + j;
        m.CueIn[j] = -1;
    }
    // The run stands twice: near the start and near the end.
    for (int j = 0; j < 3; ++j) list->Items(90000 + j)->FN = m.FileName[j];
    for (auto _ : state) S.Frame->ApplySegueMarks(m);
    if (list->Items(90001)->Mix != 4001) state.SkipWithError("the second run took no marks");
}
BENCHMARK(BM_ApplySegueMarks100k)->Unit(benchmark::kMillisecond);

void BM_RunningTasksRefresh50(benchmark::State& state) {
    cv_scheduler::ResetRunningEvents();
    for (int i = 0; i < 50; ++i) cv_scheduler::AddRunningEvent(QStringLiteral("generate playlist %1").arg(i));
    TRunningTasksFrm f;
    f.show();
    QApplication::processEvents();
    for (auto _ : state) f.RefreshList();
    cv_scheduler::ResetRunningEvents();
}
BENCHMARK(BM_RunningTasksRefresh50)->Unit(benchmark::kMicrosecond);

} // namespace
