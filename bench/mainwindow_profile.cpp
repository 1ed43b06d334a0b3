// bench-main: widgets
// Profiles and the look of the main window (offscreen, its data module on the memory device,
// in this process):
// - BM_LoadProfile20Tabs: a profile with 20 playlist tabs whose lists hold 1,000 items each,
//   from the load to the end of its continuation ("Update UI done").
// - BM_SaveProfile20Tabs: the save of that profile with its 20 lists and their ".state".
// - BM_ProfileAutoSave: the auto-save a playlist change fires, of a profile whose one tab holds
//   3,000 rows: the events file, the list and its ".state", the profile, each written through
//   the checked writer (flushed, synced to the disk, renamed) into a folder on the disk.
// - BM_UpdateInterfaceFromProfile: the look applied from the loaded profile, with the shipped
//   "Flat" and "Dark" styles.
// - BM_AutoSizeTrackPanelsSameWidth: the track row's split on a resize that kept the width.
// - BM_TranslateUI: the window translated from a language file naming every object of the
//   window (and 2,000 keys more).
// - BM_SwitchToShippedEnglish: the switch from that language to the shipped English one: the
//   window's built-in texts given back and the translation from the shipped file.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_report.h"
#include "dm_player.h"
#include "dm_services.h"
#include "m3u_playlist.h"
#include "plmain.h"
#include "timer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSplitter>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kTabs = 20;
constexpr int kItems = 1000;

struct ProfileWindow {
    QTemporaryDir dir;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
    QString profile;

    explicit ProfileWindow(int ATabs = kTabs, int AItems = kItems) {
        const QString root = dir.path() + QLatin1Char('/');
        benchwindow::UseMemoryDeviceSettings(root);
        dm_services::Services().Library.SavePlaylistFrame =
            [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) -> std::optional<m3u_playlist::TPlaylistSave> {
            if (!AFrame || !AFrame->Playlist()) return std::nullopt;
            return m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags);
        };
        // The profile and its 20 lists (the items name files that are not read here).
        QDir().mkpath(root + QStringLiteral("Profile"));
        profile = root + QStringLiteral("Profile/Big.prf");
        TProfileStd p;
        p.PlaylistTabs()->Clear();
        for (int t = 0; t < ATabs; ++t) {
            p.PlaylistTabs()->Add()->Caption = QStringLiteral("List %1").arg(t);
            QByteArray list = "#EXTM3U\r\n";
            for (int i = 0; i < AItems; ++i)
                list += QStringLiteral("#EXTINF:180,Artist %1 - Title %2\r\n%3Music/%1/%2.mp3\r\n").arg(t).arg(i).arg(root).toUtf8();
            QFile f(root + QStringLiteral("Profile/Big_%1.m3u").arg(t));
            if (f.open(QIODevice::WriteOnly)) f.write(list);
        }
        p.Save(profile, false);
        benchwindow::OpenWindow(dm, form);
        QCoreApplication::processEvents();
    }
    ~ProfileWindow() {
        dm->Deinit();
        dm_player::SetMainForm(nullptr);
        form.reset();
        dm->Destroy();
        dm.reset();
        dm_services::Services().Library.SavePlaylistFrame = nullptr;
        cv_report::SetReportHandler({});
        com_settings::UnitFinal();
    }
    // The load and its continuation (the posted message).
    void load() {
        form->LoadProfile(profile);
        QCoreApplication::processEvents();
    }
};

void BM_LoadProfile20Tabs(benchmark::State& state) {
    ProfileWindow w;
    for (auto _ : state) w.load();
    qint64 rows = 0;
    for (int i = 0; i < w.form->PageCount(); ++i)
        if (IPlaylistFrame* f = w.form->PageFrame(i); f && f->Playlist()) rows += f->Playlist()->Count();
    if (rows != qint64(kTabs) * kItems) state.SkipWithError("the lists did not load whole");
}
BENCHMARK(BM_LoadProfile20Tabs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SaveProfile20Tabs(benchmark::State& state) {
    ProfileWindow w;
    w.load();
    for (auto _ : state) w.form->SaveProfile(w.profile, TScheduleSaveOptions(), true);
}
BENCHMARK(BM_SaveProfile20Tabs)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ProfileAutoSave(benchmark::State& state) {
    ProfileWindow w(1, 3000);
    w.load();
    for (auto _ : state) w.form->SaveProfile(w.profile, TScheduleSaveOptions{soDoNotChangeCurrentFile}, true);
    TPlaylist back;
    if (back.InsertTracks(w.dir.filePath(QStringLiteral("Profile/Big_0.m3u")), TPlaylistAddParams()) != 3000)
        state.SkipWithError("the list was not saved whole");
}
BENCHMARK(BM_ProfileAutoSave)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Argument: the shipped style the profile takes first (0 "Flat", 1 "Dark": the toolbar's
// pictures from the dark icon theme); each time the toolbar is painted too, its pictures drawn.
void BM_UpdateInterfaceFromProfile(benchmark::State& state) {
    ProfileWindow w;
    const QString style = state.range(0) == 1 ? QStringLiteral("Dark") : QStringLiteral("Flat");
    const QString dir = com_settings::UserDir() + QStringLiteral("Style/");
    QDir().mkpath(dir);
    QFile::copy(QStringLiteral(CV_STYLE_DIR "/") + style + QStringLiteral(".cvstyle"), dir + style + QStringLiteral(".cvstyle"));
    w.form->Profile()->ApplyStyle(style);
    w.form->resize(1200, 700);
    QWidget* bar = w.form->findChild<QWidget*>(QStringLiteral("Panel3"));
    for (auto _ : state) {
        w.form->UpdateInterfaceFromProfile(false);
        QImage toolbar(bar->size(), QImage::Format_ARGB32_Premultiplied);
        bar->render(&toolbar);
        benchmark::DoNotOptimize(toolbar.constBits());
    }
    if (w.form->DarkWindow() != (state.range(0) == 1)) state.SkipWithError("the style was not applied");
}
BENCHMARK(BM_UpdateInterfaceFromProfile)->ArgName("dark")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// The resize reaction at a width the track row was already split for (the window's own row
// Panel15: the last-track, now-playing and next-track panels side by side).
void BM_AutoSizeTrackPanelsSameWidth(benchmark::State& state) {
    ProfileWindow w;
    auto* row = w.form->findChild<QSplitter*>(QStringLiteral("Panel15"));
    if (!row) {
        state.SkipWithError("no track row");
        return;
    }
    w.form->FLastAutoPanelSizeWidth = -1;
    w.form->AutoSizeTrackPanels();
    for (auto _ : state) w.form->AutoSizeTrackPanels();
}
BENCHMARK(BM_AutoSizeTrackPanelsSameWidth)->Unit(benchmark::kNanosecond)->MinTime(0.2);

// A language "Xx" whose file names every object of the window (and 2,000 keys more); false
// when it cannot be written.
bool WriteFullLanguage(const QList<QObject*>& AObjects) {
    const QString dir = com_settings::ProgramDir() + QStringLiteral("Lang/Xx");
    QDir().mkpath(dir);
    QByteArray ini = "[Form1.Captions]\n";
    for (QObject* o : AObjects)
        if (!o->objectName().isEmpty()) ini += o->objectName().toUtf8() + "=Text of " + o->objectName().toUtf8() + "\n";
    ini += "[Form1.Hints]\n";
    for (QObject* o : AObjects)
        if (!o->objectName().isEmpty()) ini += o->objectName().toUtf8() + "=Hint of " + o->objectName().toUtf8() + "\n";
    ini += "[Other.Captions]\n";
    for (int i = 0; i < 2000; ++i) ini += "Item" + QByteArray::number(i) + "=Other text " + QByteArray::number(i) + "\n";
    ini += "[Strings]\ns31=Sicher?\n[Log.Columns]\nc0=Zeit\n";
    QFile f(dir + QStringLiteral("/lang.ini"));
    return f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
}

void BM_TranslateUI(benchmark::State& state) {
    ProfileWindow w;
    const QList<QObject*> objects = w.form->findChildren<QObject*>();
    if (!WriteFullLanguage(objects)) {
        state.SkipWithError("cannot write the language file");
        return;
    }
    com_settings::SystemIni()->SetLangDir(QStringLiteral("Xx"));
    for (auto _ : state) w.form->TranslateUI();
    state.counters["objects"] = double(objects.size());
}
BENCHMARK(BM_TranslateUI)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_SwitchToShippedEnglish(benchmark::State& state) {
    ProfileWindow w;
    const QString en = com_settings::ProgramDir() + QStringLiteral("Lang/En");
    QDir().mkpath(en);
    for (const char* file : {"name", "lang.ini"})
        QFile::copy(QStringLiteral(CV_SHIPPED_LANG_DIR "/En/") + QLatin1String(file), en + QLatin1Char('/') + QLatin1String(file));
    if (!WriteFullLanguage(w.form->findChildren<QObject*>()) || !QFile::exists(en + QStringLiteral("/lang.ini"))) {
        state.SkipWithError("cannot write the language folders");
        return;
    }
    TSystemIni* sys = com_settings::SystemIni();
    for (auto _ : state) {
        state.PauseTiming();
        sys->SetLangDir(QStringLiteral("Xx"));
        w.form->TranslateUI();
        sys->SetLangDir(QStringLiteral("En"));
        state.ResumeTiming();
        w.form->TranslateUI();
    }
    if (w.form->findChild<QAction*>(QStringLiteral("Fullscreen1"))->text() != QStringLiteral("Full Screen"))
        state.SkipWithError("the built-in texts did not come back");
}
BENCHMARK(BM_SwitchToShippedEnglish)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

} // namespace
