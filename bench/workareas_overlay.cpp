// Overlay players, auxiliary players and button styles: one display tick of a playing overlay
// frame, opening an overlay of a 100-item list until it plays (main-thread time), one
// attenuation tick of a playing auxiliary player, and a button style's Init plus LoadImages
// for nine buttons with their four pictures.
// bench-main: widgets
#include "HvButton.h"
#include "HvPageControl.h"
#include "cv_buttonstyle.h"
#include "fr_AuxPlayer.h"
#include "fr_playlist.h"
#include "timer.h"
#include "fr_overlay.h"

#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "devices/devices.h"
#include "devices/wavfilewriter.h"
#include "sound.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace snd = platform::sound;

namespace {

// Builds the tone in memory as interleaved stereo float, the same sample in both channels, then
// writes it out as 16-bit. For 10 seconds that is 480,000 frames and 960,000 floats.
QString WriteTone(const QTemporaryDir& ADir, const QString& AName, int ASeconds) {
    const int rate = 48000, frames = rate * ASeconds;
    std::vector<float> data(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        data[size_t(i) * 2] = data[size_t(i) * 2 + 1] = float(0.25 * std::sin(2 * M_PI * 440.0 * i / rate));
    const QString fn = ADir.filePath(AName);
    snd::WavFileWriter w;
    // The length passed is in frames, not floats: half the size of the buffer.
    if (w.open(fn.toStdString(), rate, 2, snd::WavSampleFormat::Int16)) w.append(data.data(), frames);
    return fn;
}

void InitSettings() {
    // The comma expression runs UnitInit when the static is first initialised, so repeated calls
    // from several benchmarks initialise the settings once per process.
    static const bool once = (com_settings::UnitInit(), true);
    (void)once;
}

// A main player, an overlay manager over a page control and the frames' host, all on one
// mixer pulled by the no-sound device.
struct OverlaySetup {
    // The mixer comes first because the device source and the player both take its handle. The
    // host callbacks capture this object, so it must stay in place until the destructor resets the
    // host.
    OverlaySetup() {
        InitSettings();
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        snd::initDevice(0);
        snd::setDeviceSource(0, snd::frameSource(mix));
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        main->FileTypes = profile.FileTypes();
        main->ProfileSettings = &profile;
        // This first tab is the resting state: the clean-up loops delete tabs from the end until
        // one is left.
        pages.AddTab();
        manager = std::make_unique<TOverlayManager>(&overlayPages, nullptr);
        auto& h = TOverlayPlaybackFr::Host();
        h.MainPlayer = [this] { return main.get(); };
        h.Overlays = [this] { return manager.get(); };
        h.Profile = [this] { return &profile; };
        // Whatever the stream type, both outputs get the one mixer that the main player uses.
        h.Mixer = [this](TOverlayStreamType, quint32& m, quint32& n) { m = n = mix; };
    }
    // Tears down in reverse order of dependence: overlays close while the host callbacks still
    // find their player and manager, then the host is reset, and the mixer is freed only after the
    // player built on it is gone.
    ~OverlaySetup() {
        manager->CloseAll();
        while (pages.PageCount() > 1) pages.DeleteTab(pages.PageCount() - 1);
        TOverlayPlaybackFr::ResetHost();
        manager.reset();
        main.reset();
        snd::freeChannel(mix);
    }
    // Declared before the player, which keeps a pointer to it, so it is destroyed later.
    TProfileStd profile;
    snd::Handle mix = 0;
    std::unique_ptr<TPlayback> main;
    THvPageControl2 pages;
    TOverlayPages overlayPages{&pages};
    std::unique_ptr<TOverlayManager> manager;
};

void BM_OverlayPlaybackTick(benchmark::State& state) {
    QTemporaryDir dir;
    const QString tone = WriteTone(dir, QStringLiteral("tone.wav"), 10);
    // Declared after the temporary folder, so it is destroyed first and the overlays are closed
    // before their files are removed.
    OverlaySetup s;
    auto* frame = dynamic_cast<TOverlayPlaybackFr*>(
        s.manager->NewPlaybackWnd(tone, QStringLiteral("Bench"), 30, 0, stSchedule, -1));
    // Checked before timing starts, since ticks of a frame that is not playing would measure
    // something else.
    if (!frame || frame->Playback()->GetPlaybackState() != psPlay) {
        state.SkipWithError("the overlay does not play");
        return;
    }
    for (auto _ : state) frame->PlaybackTimer();
}
BENCHMARK(BM_OverlayPlaybackTick)->Unit(benchmark::kMicrosecond);

void BM_NewPlaybackWndHundredItems(benchmark::State& state) {
    QTemporaryDir dir;
    const QString tone = WriteTone(dir, QStringLiteral("tone.wav"), 2);
    QByteArray text = "#EXTM3U\n";
    // Each entry gets its own copy of the tone, so the list names 100 different files.
    for (int i = 0; i < 100; ++i) {
        const QString fn = dir.filePath(QStringLiteral("t%1.wav").arg(i));
        QFile::copy(tone, fn);
        text += fn.toUtf8() + "\n";
    }
    const QString list = dir.filePath(QStringLiteral("list.m3u8"));
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    OverlaySetup s;
    for (auto _ : state) {
        IOverlayFrame* frame = s.manager->NewPlaybackWnd(list, QStringLiteral("Bench"), 30, 0, stSchedule, -1);
        auto* fr = dynamic_cast<TOverlayPlaybackFr*>(frame);
        // No event loop turn lies between opening and this check, so all 100 items must be loaded
        // and playback started by the time NewPlaybackWnd returns.
        if (!fr || fr->ItemsLoaded() != 100 || fr->Playback()->GetPlaybackState() != psPlay) {
            state.SkipWithError("the overlay does not play its 100 items");
            break;
        }
        // Closing the overlay and deleting its tab stay out of the measured time, and the next
        // round starts from a single tab again.
        state.PauseTiming();
        s.manager->CloseAll();
        while (s.pages.PageCount() > 1) s.pages.DeleteTab(s.pages.PageCount() - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewPlaybackWndHundredItems)->Unit(benchmark::kMillisecond);

// One tick of the attenuation timer of an auxiliary player that plays and lowers the main
// playlist to 30 %: its custom overlay entry replaced, the main slide checked.
void BM_AuxAttenuationTick(benchmark::State& state) {
    QTemporaryDir dir;
    const QString tone = WriteTone(dir, QStringLiteral("tone.wav"), 30);
    OverlaySetup s;
    // This host is set separately from the overlay frames' host that OverlaySetup fills. Its
    // callbacks refer to locals of this function, hence the reset at the end.
    auto& h = TAuxPlayerFr::Host();
    h.MainPlayer = [&s] { return s.main.get(); };
    h.Overlays = [&s] { return s.manager.get(); };
    h.Profile = [&s] { return &s.profile; };
    h.MusicMixer = [&s] { return quint32(s.mix); };
    UAC::Users()->Clear();
    UAC::Users()->Add(); // one account: its rights apply
    TPlaylistTab tab;
    tab.AuxOutput = 1;
    tab.AuxAttMainPlaylist = true;
    tab.AuxAttMainPlaylistLevel = 30;
    {
        // Lives in an inner block so that it is destroyed before the host is reset and while the
        // tab it points to still exists.
        TAuxPlayerFr aux;
        aux.Tab = &tab;
        aux.Init();
        aux.LoadSettings();
        aux.tmrPlaylistAtt->setEnabled(false); // ticked by the loop below only
        TPlaylistAddParams params;
        aux.Frame()->Playlist()->AddTrack(tone, params);
        aux.Frame()->UpdateTree(true);
        aux.btPlayClick();
        // There is no early return here: the stop and the host reset below must run on failure
        // too.
        if (aux.Playback()->GetPlaybackState() != psPlay) {
            state.SkipWithError("the auxiliary player does not play");
        } else {
            for (auto _ : state) aux.PlaylistAttTimer();
            // Tested once after the loop, outside the timing: 30 is the level set in the tab
            // above, which shows that the ticks really applied the attenuation.
            if (s.manager->GetPlaylistVolume() != 30) state.SkipWithError("the main playlist is not lowered");
        }
        aux.btStopClick();
    }
    TAuxPlayerFr::ResetHost();
}
BENCHMARK(BM_AuxAttenuationTick)->Unit(benchmark::kMicrosecond);

void BM_ButtonStyleInitAndLoad(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    const QString style = dir.filePath(QStringLiteral("Style/Bench"));
    QDir().mkpath(style);
    QFile ini(style + QStringLiteral("/style.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Style]\nDefaultSize=40\n");
    ini.close();
    const QStringList names{"play", "pause", "stop", "next", "prev", "break", "shuffle", "repeat", "repeatlist"};
    QImage pic(40, 40, QImage::Format_ARGB32);
    pic.fill(QColor(60, 60, 60, 200));
    // Writes 36 files, four for each of nine names, such as play.png, play_1.png, play_2.png and
    // play_3.png.
    for (const QString& n : names)
        for (const char* suffix : {"", "_1", "_2", "_3"}) pic.save(style + "/" + n + suffix + ".png");
    const QString oldDir = com_settings::UserDir();
    // The loader is given only the style's name, so the user folder is pointed at the temporary
    // folder that holds Style/Bench.
    com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
    QWidget window;
    QList<THvButton*> buttons;
    for (int i = 0; i < names.size(); ++i) {
        auto* b = new THvButton(&window);
        // Indexes follow the names list, so break, shuffle, repeat and repeatlist become check
        // buttons.
        b->CheckButton = i >= 5;
        buttons << b;
    }
    for (auto _ : state) {
        // A new loader each round keeps a previous round's loader state out of the measurement.
        TButtonStyleLoader loader;
        loader.InitStyle(QStringLiteral("Bench"), &window);
        loader.LoadImages(buttons, names);
        benchmark::DoNotOptimize(buttons[8]->Img_Down.bits());
    }
    // The user folder is a process-wide setting and the temporary one is deleted on return, so
    // later benchmarks need the old path back.
    com_settings::SetUserDir(oldDir);
}
BENCHMARK(BM_ButtonStyleInitAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
