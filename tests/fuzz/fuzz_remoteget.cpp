// A remote-control GET request after its head: the raw query decoded, the password checked
// (an empty one admits a loopback caller; a wrong one is answered without the wait), then the
// command line or the action run against a player of the run (an offline mixer, a playlist
// of files in the run's folder, which is the one remote callers may name) with every action
// group installed. The first byte says whether the caller is on this computer; "@DIR@" in the
// query stands for the run's folder.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include <memory>

#include <QUrl>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "cv_remote_head.h"
#include "dm_player.h"
#include "dm_services.h"
#include "offline_player.h"
#include "playlist_services.h"

namespace {

struct Form : IPlayerForm {
    bool mic = false;
    bool GetMicButtonState() override { return mic; }
    void SetMicButtonState(bool AState) override { mic = AState; }
    void AfterExecCmd(const QString&, qint32, QString&) override {}
    void SchedulerStateChanged() override {}
    void DoSaveProfile(const QString&, TScheduleSaveOptions, bool) override {}
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

// The player the requests act on, made once and kept for the run.
struct Player {
    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(14, 3, 22))};
    TProfile profile;
    TPlayerSettings settings;
    Form form;
    std::unique_ptr<TdmPlayer> dm;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;

    Player() {
        com_settings::CreateGlobalSettings();
        clock.install();
        playlist_services::ResetServices();
        com_settings::SetCurrentProfile(&profile);
        dm_services::ResetServices();
        dm = std::make_unique<TdmPlayer>();
        dm_player::SetMainForm(&form);
        CreateOfflinePlayer(mix, render, player, profile, &settings, nullptr, 48000, 480);
        render->setKeepOutput(false); // nothing listens to what plays
        dm->UsePlayback(player.get());
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        TPlayerIni& ini = *com_settings::PlayerIni();
        ini.RemoteEnable = true;
        ini.RemoteAllowedFolders = {fuzz::TempDir().path()};
        cv_remote::InstallActions();
        cv_remote::SetWrongPasswordDelayMs(0);
    }
    // The list "a b c", the first one current (the requests may have changed it).
    void Reset() {
        pl.ClearPlaylist(cfAll);
        for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
            TPlaylistItem* it = pl.AddTrack(fuzz::TempDir().filePath(QLatin1String(n)), TPlaylistAddParams());
            it->InfoLoaded = true;
        }
        pl.SetCurrentTrack(pl.Items(0));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static Player* p = new Player; // never freed: the run ends with the process
    if (size == 0 || size > 1048576) // the server refuses longer request lines (414)
        return 0;
    QByteArray raw = fuzz::Bytes(data + 1, size - 1);
    raw.replace("@DIR@", QUrl::toPercentEncoding(fuzz::TempDir().path()));
    // ... and more items than it decodes (414).
    if (cv_remote::CountQueryItems(raw.constData(), size_t(raw.size()), cv_remote::kMaxQueryItems) > cv_remote::kMaxQueryItems)
        return 0;
    p->Reset();
    const cv_remote::TAnswer a = cv_remote::DispatchGet(raw, data[0] & 1);
    p->render->render(4800); // what the request started plays for 100 ms
    platform::SimulatedClock::deliverPosted();
    volatile quint64 sink = quint64(a.Body.size() + a.Status);
    (void)sink;
    return 0;
}
