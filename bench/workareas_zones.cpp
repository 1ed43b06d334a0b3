// The work zones: building a desk of 40 tabs over the four zones from the profile (cart walls,
// schedulers, auxiliary players, notepads, song requests and the pages of searches, explorers,
// statistics and queues; web tabs excluded), and saving every zone's state into the profile.
// bench-main: widgets
#include "cv_zones.h"

#include "HvCartPanel.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_overlay.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "cv_uac.h"
#include "fr_AuxPlayer.h"
#include "fr_scheduler.h"
#include "sound.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace snd = platform::sound;

namespace {

// Assembles a complete desk for the two benchmarks: settings, one user, a profile with its tabs, a
// mixer with player and overlays, and four pairs of tab strip and page control registered with the
// zone handler. Build turns the profile's tabs into pages, and SaveZones carries the state back
// into the same profile. The constructor hands out pointers to its own members through global
// hosts, so a Desk must stay where it was built, and its destructor has to withdraw them in order.
struct Desk {
    Desk() {
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        // The user list is global and a Desk is built more than once per process; clearing first
        // leaves exactly one user each time.
        UAC::Users()->Clear();
        UAC::Users()->Add();
        com_settings::SetCurrentProfile(&profile);
        cv_scheduler::InstallScheduleViews();
        fr_scheduler::InstallSchedulerState();
        // One mixer serves the player, the cart walls and the auxiliary players, so it has to
        // outlive them all.
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        overlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        HvCartPanel::Host().InitCartMixer = [this](quint32& m) { m = mix; };
        HvCartPanel::Host().MainPlayer = [this] { return main.get(); };
        HvCartPanel::Host().Overlays = [this] { return overlays.get(); };
        TAuxPlayerFr::Host().MainPlayer = [this] { return main.get(); };
        TAuxPlayerFr::Host().Overlays = [this] { return overlays.get(); };
        TAuxPlayerFr::Host().MusicMixer = [this] { return mix; };
        // Ten tabs per zone, every kind but web.
        const int kinds[] = {ttCART, ttSEARCH, ttSCHEDULER, ttFILE, ttAUX, ttNOTE, ttSTATS, ttREQ, ttQUEUE, ttCART};
        for (int z = 0; z < cv_zones::kZoneCount; ++z) {
            // Ten entries over four zones make the 40 tabs; ttCART stands twice in the list, so
            // eight of them are cart walls.
            for (int k : kinds) {
                TPlaylistTab* t = cv_zones::ZoneTabs(&profile, z)->Add();
                t->TabType = k;
                t->Caption = cv_zones::TabTypeCode(k) + QString::number(z);
            }
            // Strip and page control are children of the window, which deletes them; the arrays
            // only hold plain pointers.
            strips[z] = new TrkSmartTabs(&window);
            pages[z] = new THvPageControl2(&window);
            ZoneHandler().RegisterZone(z, strips[z], pages[z]);
        }
        strips[3]->addTab(QString());
        strips[3]->addTab(QString());
        strips[3]->addTab(QString());
        strips[3]->addTab(QString());
        // The count matches the four tabs added just above; change both together.
        strips[3]->SetFixedTabs(4);
        window.resize(1200, 600);
    }
    ~Desk() {
        // Order matters: the zones are unregistered and their pages deleted while the hosts,
        // player and mixer still exist. Then the hosts drop their callbacks into this object, and
        // the mixer goes last because the player was created on it.
        for (int z = 0; z < cv_zones::kZoneCount; ++z) {
            ZoneHandler().RegisterZone(z, nullptr, nullptr);
            while (pages[z]->PageCount() > 0) pages[z]->DeleteTab(0);
        }
        TAuxPlayerFr::ResetHost();
        HvCartPanel::ResetHost();
        overlays.reset();
        main.reset();
        snd::freeChannel(mix);
        com_settings::SetCurrentProfile(nullptr);
    }
    void Build() {
        for (int z = 0; z < cv_zones::kZoneCount; ++z) cv_zones::BuildProfileZone(profile, z, false);
    }
    QTemporaryDir dir;
    TProfile profile;
    snd::Handle mix = 0;
    std::unique_ptr<TPlayback> main;
    std::unique_ptr<TOverlayManager> overlays;
    // Declared after the profile, player and overlays, so it is destroyed before them, along with
    // its child widgets.
    QWidget window;
    TrkSmartTabs* strips[4] = {};
    THvPageControl2* pages[4] = {};
};

void BM_BuildDesk40Tabs(benchmark::State& state) {
    Desk d;
    for (auto _ : state) {
        d.Build();
        benchmark::DoNotOptimize(d.pages[0]->PageCount());
    }
}
BENCHMARK(BM_BuildDesk40Tabs)->Unit(benchmark::kMillisecond);

void BM_SaveAllZoneStates(benchmark::State& state) {
    Desk d;
    // The pages are built once outside the loop, so only the saving is timed, each pass writing
    // into the same profile.
    d.Build();
    for (auto _ : state) {
        cv_zones::SaveZones(d.profile, nullptr, nullptr);
        benchmark::DoNotOptimize(d.profile.CartPanelSetZ2()->Count());
    }
}
BENCHMARK(BM_SaveAllZoneStates)->Unit(benchmark::kMillisecond);

} // namespace
