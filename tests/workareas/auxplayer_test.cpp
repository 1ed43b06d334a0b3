// Auxiliary players with real players: the main player on a mixer rendered offline under the
// simulated clock, each auxiliary player on a mixer of its own mixed into it (or on the Aux1 /
// Aux2 output slot put on the sound layer's memory device); levels read from the samples of
// tones made by sox.
#include "HvButton.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "NowPlayingBar.h"
#include "audio_autoamp.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_buttonstyle.h"
#include "cv_overlay.h"
#include "cv_uac.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "dm_services.h"
#include "fr_AuxPlayer.h"
#include "fr_playlist.h"
#include "frm_AuxSettings.h"
#include "hv_utils_dpi.h"
#include "mainthread.h"
#include "memory_audio.h"
#include "service_hooks.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "sound.h"
#include "test_util.h"
#include "timer.h"
#include "tone_level.h"
#include "widget_kit.h"
#include "slide_settle.h"

#include <QKeySequence>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include "tone_files.h"

namespace snd = platform::sound;

using namespace worktest;

namespace {

constexpr double kAuxHz = 440;

class AuxPlayers : public testkit::WidgetTest {
protected:
    AuxPlayers() {
        clock.install();
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        profile.WindowFont.Name = profile.MainFont.Name = QStringLiteral("DejaVu Sans");
        profile.WindowFont.Height = profile.MainFont.Height = -12;
        profile.SavedDPI = 96;
        profile.CPPlaylistFadeOut = 100;
        profile.CPPlaylistFadeIn = 1000;
        profile.StopFadeDuration = 0;
        profile.NextTrackFadeOut = 0;
        com_settings::SetCurrentProfile(&profile);
        UAC::Users()->Clear();
        UAC::Users()->Add(); // one account: its rights apply
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        auxMix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        snd::mixerAddChannel(mix, auxMix, 0);
        render = std::make_unique<snd::OfflineRenderer>(mix, 480);
        // No output slot is a device of its own until a test puts one on the memory device.
        TSystemIni* sys = com_settings::SystemIni();
        for (int i = 0; i < 7; ++i) {
            while (sys->OutputDevice()->Count() <= i) sys->OutputDevice()->Add();
            sys->OutputDevice()->Items(i)->DevType = TSoundDevice::odMixer;
            sys->OutputDevice()->Items(i)->Method = -1;
        }
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        main->FileTypes = profile.FileTypes();
        main->PlayerSettings = com_settings::PlayerIni();
        main->ProfileSettings = &profile;
        manager = std::make_unique<TOverlayManager>(nullptr, nullptr);
        auto& h = TAuxPlayerFr::Host();
        h.MainPlayer = [this] { return main.get(); };
        h.Overlays = [this] { return manager.get(); };
        h.Profile = [this] { return &profile; };
        h.MusicMixer = [this] { return auxMix; };
    }
    ~AuxPlayers() override {
        players.clear();
        TAuxPlayerFr::ResetHost();
        manager.reset();
        main->Stop(0);
        main.reset();
        mainList.reset();
        playlist_services::ResetServices();
        dm_player::FreeDeviceBuses();
        render.reset();
        for (auto h : {auxMix, mix}) snd::freeChannel(h);
        platform::SimulatedClock::deliverPosted();
        UAC::Users()->Clear();
        com_settings::SetCurrentProfile(nullptr);
        platform::Clock::setInstance(nullptr);
    }

    TPlaylistTab* NewTab(int AOutput = 1) {
        tabs.push_back(std::make_unique<TPlaylistTab>());
        TPlaylistTab* t = tabs.back().get();
        t->TabType = 6;
        t->AuxOutput = AOutput;
        t->AuxBreak = false;
        t->AuxVolume = 999;
        return t;
    }
    TAuxPlayerFr* NewPlayer(TPlaylistTab* ATab) {
        players.push_back(std::make_unique<TAuxPlayerFr>());
        TAuxPlayerFr* p = players.back().get();
        p->Tab = ATab;
        p->resize(600, 400);
        p->Init();
        p->LoadSettings();
        return p;
    }
    void Add(TAuxPlayerFr* P, const QString& AFN) {
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        P->Frame()->Playlist()->AddTrack(AFN, params);
        P->Frame()->UpdateTree(true);
    }
    void PlayMain(double sec = 30) {
        mainList = std::make_unique<TPlaylist>();
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        mainList->AddTrack(Tone(dir, "main.wav", sec, kMainHz), params);
        main->SetCurrentPlaylist(mainList.get());
        mainList->SetCurrentTrack(mainList->Items(0));
        main->Play(0, false);
    }
    void Run(int ms) { render->render(qint64(ms) * 48); }
    qint64 Now() const { return qint64(render->output().size() / 2); }
    double Level(int ms, double hz) const {
        const qint64 n = qint64(ms) * 48;
        return testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), hz, 48000, 2);
    }
    // Renders on (serving the main thread, where the slide's steps are applied) until the main
    // volume slide is over, then the main level over the next `ms`.
    double Settled(int ms) {
        EXPECT_TRUE(workareastest::RenderUntilSlideEnds(*main, *render));
        Run(ms);
        return Level(ms, kMainHz);
    }
    static bool Playing(TAuxPlayerFr* P) { return P->Playback()->GetPlaybackState() == psPlay; }

    platform::SimulatedClock clock;
    QTemporaryDir dir;
    TProfileStd profile;
    snd::Handle mix = 0, auxMix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaylist> mainList;
    std::unique_ptr<TPlayback> main;
    std::unique_ptr<TOverlayManager> manager;
    std::vector<std::unique_ptr<TPlaylistTab>> tabs;
    std::vector<std::unique_ptr<TAuxPlayerFr>> players;
};

} // namespace

// The slider's position gives the stream volume (position + 1) / 10 in whole percent; with
// output 0 Play does nothing and the transport and the bar are hidden.
TEST_F(AuxPlayers, VolumeAndOutputNone) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    for (const auto& [pos, volume] : {std::pair{0, 0}, {9, 1}, {998, 99}, {999, 100}, {500, 50}}) {
        p->tbVol->SetPosition(pos);
        EXPECT_EQ(p->Playback()->GetStreamVolume(), volume) << pos;
    }
    EXPECT_EQ(fr_AuxPlayer::GetAuxPlayers(), QList<TAuxPlayerFr*>{p});

    TAuxPlayerFr* none = NewPlayer(NewTab(0));
    Add(none, Tone(dir, "aux.wav", 5, kAuxHz));
    EXPECT_TRUE(none->pnButtons->isHidden());
    EXPECT_TRUE(none->NowPlayingBar1->isHidden());
    none->btPlayClick();
    Run(300);
    EXPECT_FALSE(Playing(none));
    EXPECT_EQ(fr_AuxPlayer::GetAuxPlayers().size(), 2);
}

// Aux1 and Aux2 (outputs 2 and 3) open their output slots 5 and 6 through the device mixers:
// a slot on the memory device plays there only; a slot that is no device of its own, or a
// device that cannot start (silently: no box), plays into the music mixer. A slot set right
// later is taken when the settings dialog rebuilds the player; output 1 plays on the main.
TEST_F(AuxPlayers, OutputChoosesTheDevice) {
    const int mem = snd::findDevice(snd::DeviceKind::Memory);
    ASSERT_GT(mem, 0);
    audio_main::InstallDeviceLists(); // as the audio set-up does: slots name their devices
    snd::DeviceOptions opts;
    opts.sampleRate = 48000;
    ASSERT_TRUE(snd::initDevice(mem, opts) || snd::lastError() == snd::ErrAlready) << snd::lastError();
    TSystemIni* sys = com_settings::SystemIni();
    std::vector<float> device;
    // Plays 3 s, the main output and the memory device pulled side by side; true when the
    // tone is heard on the device, and then not on the main output.
    auto heardOnDevice = [&](TAuxPlayerFr* p) {
        p->btPlayClick();
        std::vector<float> block(4800 * 2);
        for (int i = 0; i < 30; ++i) {
            Run(100);
            EXPECT_TRUE(snd::renderDevice(mem, 4800, block.data())) << snd::lastError();
            device.insert(device.end(), block.begin(), block.end());
        }
        EXPECT_TRUE(Playing(p));
        const double onDevice = testutil::toneAmplitude(device.data() + device.size() - 14400 * 2, 14400, kAuxHz, 48000, 2);
        const double onMain = Level(300, kAuxHz);
        EXPECT_TRUE((onDevice > kToneLevel * 0.9 && onMain < kToneLevel * 0.01) || (onDevice < kToneLevel * 0.01 && onMain > kToneLevel * 0.9))
            << "device " << onDevice << ", main " << onMain;
        p->btStopClick();
        Run(100);
        return onDevice > kToneLevel * 0.9;
    };
    auto slotOn = [&](int ASlot, const char* ADevice) {
        for (int i = 5; i <= 6; ++i) sys->OutputDevice()->Items(i)->DevType = TSoundDevice::odMixer;
        TOutputDevice* d = PutSlotOnMemory(*sys, ASlot, 0);
        d->DevType = TSoundDevice::odRegular;
        d->DeviceID = d->DeviceName2 = QString::fromLatin1(ADevice);
    };
    struct Row {
        int output, slot;
        const char* device;
        bool onDevice;
    } rows[] = {{2, 5, "memory", true}, {3, 5, "memory", false}, {3, 6, "memory", true}, {2, 5, "no-such-device", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "output " << r.output << ", slot " << r.slot << " " << r.device);
        players.clear();
        slotOn(r.slot, r.device);
        TAuxPlayerFr* p = NewPlayer(NewTab(r.output));
        Add(p, Tone(dir, "aux.wav", 10, kAuxHz));
        EXPECT_EQ(heardOnDevice(p), r.onDevice);
    }
    EXPECT_TRUE(Service.messages().empty()) << "an auxiliary player's device fails silently";

    // The last player's device failed; once the slot names the memory device, OK in the
    // settings dialog (AUX1 kept) rebuilds the player there; then "Main soundcard".
    TAuxPlayerFr* p = players.back().get();
    slotOn(5, "memory");
    for (const auto& [row, onDevice] : {std::pair{2, true}, {1, false}}) {
        bool shown = false;
        QTimer::singleShot(0, [&, row = row] {
            auto* d = qobject_cast<TAuxSettingsFrm*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            shown = true;
            d->lbOutput->setCurrentRow(row);
            d->Button1->click();
        });
        p->SettingsClick();
        ASSERT_TRUE(shown);
        EXPECT_EQ(p->Tab->AuxOutput, row);
        EXPECT_EQ(heardOnDevice(p), onDevice) << row;
    }
}

// An output setting outside the list selects nothing in the dialog and plays through the
// music mixer; OK keeps it.
TEST_F(AuxPlayers, OutputOutsideTheList) {
    TPlaylistTab* tab = NewTab(7);
    TAuxPlayerFr* p = NewPlayer(tab);
    Add(p, Tone(dir, "aux.wav", 5, kAuxHz));
    p->btPlayClick();
    Run(3000);
    EXPECT_GT(Level(300, kAuxHz), kToneLevel * 0.9);
    TAuxSettingsFrm d;
    d.LoadFrom(*tab);
    EXPECT_EQ(d.lbOutput->currentRow(), -1);
    EXPECT_TRUE(d.lbOutput->selectedItems().isEmpty());
    d.tbLevel->setValue(35);
    EXPECT_EQ(d.lbLevel->text(), QStringLiteral("35"));
    d.chAttMainPlaylist->setChecked(true);
    d.StoreTo(*tab);
    EXPECT_EQ(tab->AuxOutput, 7);
    EXPECT_TRUE(tab->AuxAttMainPlaylist);
    EXPECT_EQ(tab->AuxAttMainPlaylistLevel, 35);
}

// Two players lowering the main playlist to 50 and 20: the main plays at 20; when the second
// stops it comes back to 50 over CPPlaylistFadeIn (a slide taken whole, not restarted every
// tick); when both stop, to full, and the custom entries are gone.
TEST_F(AuxPlayers, TwoPlayersAttenuateTheMainPlaylist) {
    PlayMain();
    Run(3000); // past the start's fade-in
    ASSERT_NEAR(Level(300, kMainHz), kToneLevel, kToneLevel * 0.05);
    TPlaylistTab* a = NewTab();
    a->AuxAttMainPlaylist = true;
    a->AuxAttMainPlaylistLevel = 50;
    TPlaylistTab* b = NewTab();
    b->AuxAttMainPlaylist = true;
    b->AuxAttMainPlaylistLevel = 20;
    TAuxPlayerFr* pa = NewPlayer(a);
    TAuxPlayerFr* pb = NewPlayer(b);
    EXPECT_TRUE(pa->tmrPlaylistAtt->enabled());
    Add(pa, Tone(dir, "aux.wav", 20, kAuxHz));
    Add(pb, Tone(dir, "aux.wav", 20, kAuxHz));
    pa->btPlayClick();
    pb->btPlayClick();
    Run(200);
    EXPECT_NEAR(Settled(200), kToneLevel * 0.2, kToneLevel * 0.03);
    EXPECT_EQ(manager->Count(), 2);
    EXPECT_TRUE(manager->Items(0)->IsCustomItem);

    pb->btStopClick();
    // The level rises (rendering on, serving the main thread, until it does: a busy machine
    // may start the slide late) over the fade-in time, not at once.
    double rising = Level(50, kMainHz);
    for (int i = 0; i < 200 && rising <= kToneLevel * 0.25; ++i) {
        platform::waitServingMainThread([] { return false; }, 2);
        Run(25);
        rising = Level(50, kMainHz);
    }
    EXPECT_GT(rising, kToneLevel * 0.25) << "the level rises";
    Run(50);
    EXPECT_LT(Level(50, kMainHz), kToneLevel * 0.45) << "over the fade-in time, not at once";
    Run(700);
    EXPECT_NEAR(Settled(200), kToneLevel * 0.5, kToneLevel * 0.03) << "at 50 within CPPlaylistFadeIn";
    EXPECT_EQ(manager->Count(), 1);

    pa->btStopClick();
    Run(200);
    EXPECT_NEAR(Settled(200), kToneLevel, kToneLevel * 0.05);
    EXPECT_EQ(manager->Count(), 0);
    EXPECT_EQ(pa->RefOverlay(), nullptr);
}

// A player deleted while it lowers the main playlist (its tab closed): its entry goes and the
// main comes back to full over CPPlaylistFadeIn, as when it stops.
TEST_F(AuxPlayers, DeletedWhileAttenuatingGivesTheMainItsLevelBack) {
    PlayMain();
    Run(3000); // past the start's fade-in
    TPlaylistTab* t = NewTab();
    t->AuxAttMainPlaylist = true;
    t->AuxAttMainPlaylistLevel = 20;
    TAuxPlayerFr* p = NewPlayer(t);
    Add(p, Tone(dir, "aux.wav", 20, kAuxHz));
    p->btPlayClick();
    Run(200);
    EXPECT_NEAR(Settled(200), kToneLevel * 0.2, kToneLevel * 0.03);
    ASSERT_EQ(manager->Count(), 1);
    players.clear();
    EXPECT_EQ(manager->Count(), 0);
    Run(1100);
    EXPECT_NEAR(Settled(200), kToneLevel, kToneLevel * 0.05);
}

// Command items: "stop" stops only the auxiliary player; any other command is ignored and
// the list plays on.
TEST_F(AuxPlayers, OnlyTheStopCommandActs) {
    PlayMain();
    for (const auto& [command, stops] : {std::pair{"next", false}, {"stop", true}}) {
        SCOPED_TRACE(command);
        TAuxPlayerFr* p = NewPlayer(NewTab());
        Add(p, Tone(dir, "one.wav", 0.5, kAuxHz));
        Add(p, QString::fromLatin1(command) + QStringLiteral(".command"));
        Add(p, Tone(dir, "two.wav", 10, 660));
        p->btPlayClick();
        for (int i = 0; i < 30 && Playing(p); ++i) Run(100);
        Run(3000);
        EXPECT_EQ(main->GetPlaybackState(), psPlay) << "the main player plays on";
        EXPECT_EQ(Playing(p), !stops);
        if (!stops) EXPECT_GT(Level(300, 660), kToneLevel * 0.9) << "the item after the command plays";
        p->btStopClick();
        Run(100);
    }
}

// With the data module over the main player: every track an auxiliary player starts is
// logged with "[AUX] " in front, command items only when they are "playrequestedsong" or
// "getfile"; the program's auto-amp switch ("set autoamp" / "clr autoamp") reaches the
// auxiliary player's stream: a quiet tone is raised toward the target, then plays as it is.
TEST_F(AuxPlayers, PlayLogAndAutoAmp) {
    TdmPlayer dm;
    dm.UsePlayback(main.get());
    QStringList log;
    cv_report::SetReportHandler([&](const QString& AText, TReportType, const QString&, const TPlaylistEntry*, qint32) {
        log << AText;
    });
    TFXParams& fx = com_settings::FXParams();
    const TFXParams saved = fx;
    fx.AutoAmpOn = false;
    fx.AutoAmpPreset.target_lev = 0.4f;
    fx.AutoAmpPreset.rate = 0.2f;
    fx.AutoAmpPreset.delay = 0.1f;
    const double quiet = 0.1; // -20 dBFS: above the preset's quiet level
    const QString quietFn = dir.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", quietFn, "synth", "30", "sine",
                                          QString::number(kAuxHz), "gain", "-20"}));

    TAuxPlayerFr* p = NewPlayer(NewTab());
    Add(p, Tone(dir, "one.wav", 0.5, 660));
    Add(p, QStringLiteral("next.command"));
    Add(p, QStringLiteral("playrequestedsong.command"));
    Add(p, quietFn);
    p->btPlayClick();
    for (int i = 0; i < 50 && p->Frame()->Playlist()->CurrentTrack() != p->Frame()->Playlist()->Items(3); ++i) Run(100);
    Run(3000); // past the general file type's 2.5 s fade-in
    ASSERT_TRUE(Playing(p));
    const QStringList aux = log.filter(QStringLiteral("[AUX] "));
    ASSERT_EQ(aux.size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(aux[0], QStringLiteral("[AUX] one"));
    EXPECT_TRUE(aux[1].startsWith(QStringLiteral("[AUX] "))) << "the requested-song item is logged";
    EXPECT_FALSE(aux[1].contains(QStringLiteral("next")));
    EXPECT_EQ(aux[2], QStringLiteral("[AUX] quiet"));
    EXPECT_NEAR(Level(300, kAuxHz), quiet, quiet * 0.1) << "as it is";

    ASSERT_EQ(dm.ExecCmd(QStringLiteral("set autoamp"), -1, TCmdOrigin::Scheduler).ErrMsg, QString());
    EXPECT_TRUE(p->Playback()->GetMainStream()->AutoAmp()->IsAutoAmp());
    Run(3000);
    EXPECT_GT(Level(300, kAuxHz), quiet * 2.5) << "raised toward the target";
    dm.ExecCmd(QStringLiteral("clr autoamp"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(p->Playback()->GetMainStream()->AutoAmp()->IsAutoAmp());
    Run(1000);
    EXPECT_NEAR(Level(300, kAuxHz), quiet, quiet * 0.1) << "as it is again";

    p->btStopClick();
    Run(100);
    fx = saved;
    cv_report::SetReportHandler({});
    dm.UsePlayback(nullptr);
}

// Stop while playing selects and focuses the row after the current one; the bar's click
// selects the current row; a seek on a bar of width 0 does nothing.
TEST_F(AuxPlayers, StopSelectsTheNextRow) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) Add(p, Tone(dir, QLatin1String(n), 5, kAuxHz));
    p->show();
    p->Frame()->SelectRow(1, true);
    p->btPlayClick();
    Run(1000);
    ASSERT_TRUE(Playing(p));
    EXPECT_EQ(p->Frame()->Playlist()->CurrentTrack(), p->Frame()->Playlist()->Items(1));
    p->PlaybackTimer();
    EXPECT_TRUE(p->edToEnd2->isVisible());
    EXPECT_TRUE(p->EdToEnd->text().startsWith(QStringLiteral("\u2013 00:0"))) << p->EdToEnd->text().toStdString();
    p->Frame()->ClearSelection();
    p->NowPlayingBarClick();
    EXPECT_EQ(p->Frame()->SelectedRows(), QList<qint32>{1});
    p->NowPlayingBar1->setFixedWidth(0);
    const qint32 pos = p->Playback()->GetPlaybackPos();
    p->NowPlayingBarSeek(10);
    EXPECT_LT(std::abs(p->Playback()->GetPlaybackPos() - pos), 200);
    p->btStopClick();
    EXPECT_EQ(p->Frame()->SelectedRows(), QList<qint32>{2});
    EXPECT_EQ(p->Frame()->FocusedRow(), 2);
    Run(200);
    p->PlaybackTimer();
    EXPECT_FALSE(p->edToEnd2->isVisible());
}

// Loop and break exclude each other; SaveSettings then LoadSettings on a new frame gives the
// same output, options, volume, columns and rows.
TEST_F(AuxPlayers, SettingsRoundTrip) {
    TPlaylistTab* tab = NewTab(3);
    TAuxPlayerFr* p = NewPlayer(tab);
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) Add(p, Tone(dir, QLatin1String(n), 1, kAuxHz));
    p->btBreak->SetDown(true);
    p->btRepeat->SetDown(true);
    EXPECT_FALSE(p->btBreak->Down());
    EXPECT_TRUE(p->Playback()->Options()->RepeatTrack());
    EXPECT_FALSE(p->Playback()->Options()->Break());
    p->tbVol->SetPosition(640);
    QHeaderView* header = p->Frame()->FLV->header();
    EXPECT_FALSE(header->isSectionHidden(2));
    EXPECT_TRUE(header->isSectionHidden(3));
    header->resizeSection(1, 210);
    p->SaveSettings();
    EXPECT_TRUE(tab->AuxRepeat);
    EXPECT_EQ(tab->AuxVolume, 640);
    EXPECT_TRUE(tab->PlaylistContents.contains(QStringLiteral("b.wav")));

    TAuxPlayerFr* q = NewPlayer(tab);
    EXPECT_EQ(q->tbVol->Position(), 640);
    EXPECT_EQ(q->Playback()->GetStreamVolume(), 64);
    EXPECT_TRUE(q->btRepeat->Down());
    EXPECT_FALSE(q->btBreak->Down());
    EXPECT_TRUE(q->Playback()->Options()->RepeatTrack());
    EXPECT_EQ(q->Tab->AuxOutput, 3);
    EXPECT_EQ(q->Frame()->FLV->header()->sectionSize(1), 210);
    ASSERT_EQ(q->Frame()->Playlist()->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q->Frame()->Playlist()->Items(i)->FN, p->Frame()->Playlist()->Items(i)->FN);

    // A text that does not parse loads nothing and leaves the frame usable.
    tab->PlaylistContents = QStringLiteral("\x01\x02 not a list");
    TAuxPlayerFr* r = NewPlayer(tab);
    EXPECT_LE(r->Frame()->Playlist()->Count(), 1);
    r->Frame()->Playlist()->ClearPlaylist(cfAll);
    Add(r, Tone(dir, "a.wav", 1, kAuxHz));
    r->btPlayClick();
    Run(300);
    EXPECT_TRUE(Playing(r));
}

// The recent list: a new file goes on top, the eleventh drops the oldest, one already there
// stays where it is; a menu entry loads its file and leaves the list alone.
TEST_F(AuxPlayers, RecentPlaylists) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    const QString tone = Tone(dir, "a.wav", 1, kAuxHz);
    QStringList names;
    for (int i = 0; i < 11; ++i) {
        names << dir.filePath(QStringLiteral("list%1%2.m3u8").arg(i).arg(i == 10 ? QStringLiteral(" R&B") : QString()));
        QStringList lines{QStringLiteral("#EXTM3U")};
        for (int k = 0; k <= i % 3; ++k) lines << tone;
        ASSERT_TRUE(testutil::writeFile(names.last(), lines.join(QLatin1Char('\n')).toUtf8()));
        Service.answerFiles(QStringList{names.last()});
        p->OpenPlaylistClick();
    }
    ASSERT_EQ(profile.AuxPlaylistHistory.size(), 10);
    EXPECT_EQ(profile.AuxPlaylistHistory.first(), names[10]);
    EXPECT_FALSE(profile.AuxPlaylistHistory.contains(names[0]));
    EXPECT_EQ(p->pmRecent->actions().size(), 10);
    // The entry shows its name as written (an "&" is no mnemonic mark).
    EXPECT_EQ(p->pmRecent->actions().first()->iconText(), names[10]);
    EXPECT_TRUE(QKeySequence::mnemonic(p->pmRecent->actions().first()->text()).isEmpty());
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 10 % 3 + 1);
    EXPECT_EQ(p->CurPlaylist(), names[10]);
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("M3U Playlist|*.m3u;*.m3u8"));

    Service.answerFiles(QStringList{names[5]});
    p->OpenPlaylistClick();
    EXPECT_EQ(profile.AuxPlaylistHistory.first(), names[10]) << "already listed: stays where it is";
    p->pmRecent->actions().last()->trigger(); // names[1]
    EXPECT_EQ(p->CurPlaylist(), names[1]);
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 1 % 3 + 1);
    EXPECT_EQ(profile.AuxPlaylistHistory.first(), names[10]);
}

// New playlist: Cancel keeps the list, No clears it, Yes saves first (with its ".state"
// companion) — and a save that is cancelled or fails keeps the list.
TEST_F(AuxPlayers, NewPlaylistAsksToSave) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    const QString tone = Tone(dir, "a.wav", 1, kAuxHz);
    auto fill = [&] {
        p->Frame()->Playlist()->ClearPlaylist(cfAll);
        Add(p, tone);
        Add(p, tone);
    };
    fill();
    Service.answerMessage(ui::IDCANCEL);
    p->NewPlaylistClick();
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 2);
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Corvanta"));
    EXPECT_EQ(Service.messages().back().text, com_settings::LangStrings[1]);

    Service.answerMessage(ui::IDYES);
    Service.answerFiles(std::nullopt);
    p->NewPlaylistClick();
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 2) << "save dialog cancelled";

    Service.answerMessage(ui::IDYES);
    Service.answerFiles(QStringList{dir.filePath(QStringLiteral("missing/folder/x.m3u8"))});
    p->NewPlaylistClick();
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 2) << "the save failed";

    const QString saved = dir.filePath(QStringLiteral("saved.m3u8"));
    Service.answerMessage(ui::IDYES);
    Service.answerFiles(QStringList{saved});
    p->NewPlaylistClick();
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_TRUE(QFileInfo::exists(saved + QStringLiteral(".state")));
    EXPECT_TRUE(QString::fromUtf8(testutil::readFile(saved)).contains(QStringLiteral("\na.wav")))
        << "paths relative to the list's folder";
    EXPECT_EQ(Service.fileRequests().back().defaultExt, QStringLiteral("m3u8"));
    EXPECT_TRUE(p->CurPlaylist().isEmpty());

    fill();
    Service.answerMessage(ui::IDNO);
    p->NewPlaylistClick();
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 0);
}

// Add track and Add folder insert after the selection.
TEST_F(AuxPlayers, AddTracksAndFolders) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    const QString a = Tone(dir, "a.wav", 1, kAuxHz), b = Tone(dir, "b.wav", 1, kAuxHz);
    Add(p, a);
    Add(p, a);
    p->Frame()->SelectRow(0, true);
    Service.answerFiles(QStringList{b, b});
    p->AddTrackClick();
    EXPECT_TRUE(Service.fileRequests().back().filter.endsWith(QStringLiteral("|Line Input (line.in)|line.in")));
    TPlaylist* list = p->Frame()->Playlist();
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Items(1)->FN, b);
    EXPECT_EQ(list->Items(2)->FN, b);
    EXPECT_EQ(list->Items(3)->FN, a);

    QTemporaryDir folder;
    Tone(folder, "x1.wav", 1, kAuxHz);
    Tone(folder, "x2.wav", 1, kAuxHz);
    p->Frame()->ClearSelection();
    p->Frame()->SelectRow(0, true);
    Service.answerFolder(folder.path());
    p->AddFolderClick();
    ASSERT_EQ(list->Count(), 6);
    EXPECT_TRUE(list->Items(1)->FN.endsWith(QStringLiteral("x1.wav")));
    EXPECT_TRUE(list->Items(2)->FN.endsWith(QStringLiteral("x2.wav")));
}

// Without the playback right the transport does nothing; without the edit right the list
// tools do nothing.
TEST_F(AuxPlayers, RightsRefused) {
    TAuxPlayerFr* p = NewPlayer(NewTab());
    Add(p, Tone(dir, "a.wav", 5, kAuxHz));
    UAC::Users()->GetItem(0)->Permissions &= ~(TUACPerms(ucPlayback) | ucEditPlaylist | ucAdmin);
    p->btPlayClick();
    Run(300);
    EXPECT_FALSE(Playing(p));
    const size_t boxes = Service.messages().size();
    EXPECT_GE(boxes, 1u);
    Service.answerFiles(QStringList{Tone(dir, "b.wav", 1, kAuxHz)});
    p->AddTrackClick();
    p->NewPlaylistClick();
    p->OpenPlaylistClick();
    EXPECT_TRUE(Service.fileRequests().empty());
    EXPECT_EQ(p->Frame()->Playlist()->Count(), 1);

    UAC::Users()->GetItem(0)->Permissions |= TUACPerms(ucPlayback);
    p->btPlayClick();
    Run(300);
    EXPECT_TRUE(Playing(p));
}

// Button styles: a left-aligned style puts six buttons from x = 4 on the middle 26 and hides
// "prev"; a centred one shows seven, centred from x = 6 to the time panel. Rendered for
// review in both layouts at 96 and 192 DPI.
TEST_F(AuxPlayers, ButtonLayouts) {
    const QString shipped = testutil::dataDir() + QStringLiteral("/../../data/Style/Minimal");
    for (const QString style : {QStringLiteral("Minimal"), QStringLiteral("Centred")}) {
        for (const QString sub : {QString(), QStringLiteral("/2x")}) {
            QDir().mkpath(dir.filePath(QStringLiteral("Style/") + style + sub));
            for (const QFileInfo& f : QDir(shipped + sub).entryInfoList(QDir::Files))
                QFile::copy(f.filePath(), dir.filePath(QStringLiteral("Style/") + style + sub + "/" + f.fileName()));
        }
    }
    ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("Style/Centred/style.ini")), "[Style]\r\nCenterAlign=1\r\n"));
    TAuxPlayerFr* p = NewPlayer(NewTab());
    for (const char* n : {"a.wav", "b.wav"}) Add(p, Tone(dir, QLatin1String(n), 5, kAuxHz));
    p->show();
    {
        TButtonStyleLoader L;
        L.InitStyle(QStringLiteral("Minimal"), p);
        p->LoadButtonStyles(L, false);
    }
    EXPECT_FALSE(p->btPrevTrack->isVisibleTo(p));
    const QList<THvButton*> left{p->btPlay, p->btNext, p->btPause, p->btStop, p->btRepeat, p->btBreak};
    for (int i = 0; i < left.size(); ++i) EXPECT_EQ(left[i]->geometry(), QRect(4 + i * 41, 26 - 20, 40, 40)) << i;

    p->resize(700, 400);
    QCoreApplication::processEvents();
    TButtonStyleLoader C;
    C.InitStyle(QStringLiteral("Centred"), p);
    p->LoadButtonStyles(C, false);
    EXPECT_TRUE(p->btPrevTrack->isVisibleTo(p));
    const QList<THvButton*> centred{p->btBreak, p->btPrevTrack, p->btPause, p->btPlay, p->btStop, p->btNext, p->btRepeat};
    const int width = p->pnButtons->width() - p->pnTime->width() - 6;
    const int x0 = 6 + width / 2 - 7 * 40 / 2;
    int x = x0;
    for (int i = 0; i < centred.size(); ++i) {
        if (i == 6) x += 1; // mode spacing before "repeat"
        EXPECT_EQ(centred[i]->x(), x) << i;
        x += 40;
        if (i == 0) x += 1; // and after "break"
    }
    EXPECT_TRUE(p->pnTime->isVisibleTo(p));

    // Review pictures of both layouts, playing.
    p->btPlayClick();
    Run(3000);
    p->PlaybackTimer();
    QDir().mkpath(testkit::GalleryDir());
    for (const bool centre : {false, true}) {
        for (const int dpi : {96, 192}) {
            testkit::DpiScope scope(dpi);
            TButtonStyleLoader L;
            L.InitStyle(centre ? QStringLiteral("Centred") : QStringLiteral("Minimal"), p);
            p->LoadButtonStyles(L, false);
            const QImage img = testkit::Render(p);
            ASSERT_FALSE(img.isNull());
            EXPECT_TRUE(img.save(testkit::GalleryDir() +
                                 QStringLiteral("/auxplayer_%1_%2dpi.png").arg(centre ? "centred" : "left").arg(dpi)));
        }
    }
    // The settings dialog: its sizes follow the screen's DPI.
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TAuxSettingsFrm d(p);
        d.LoadFrom(*p->Tab);
        d.show();
        EXPECT_EQ(d.lbOutput->height(), 76 * dpi / 96);
        EXPECT_GE(d.width(), 320 * dpi / 96);
        EXPECT_GE(d.lbLevel->width(), 24 * dpi / 96);
        EXPECT_TRUE(testkit::Render(&d, TColor(0xF0F0F0))
                        .save(testkit::GalleryDir() + QStringLiteral("/auxsettings_%1dpi.png").arg(dpi)));
    }
}
