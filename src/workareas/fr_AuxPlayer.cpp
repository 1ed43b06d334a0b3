/*
 * Runs a playlist on a player separate from the main one and ties its widgets, settings and timers
 * to it. The constructor lays out the controls; Init then builds the player and embeds the list
 * frame, and LoadSettings fills both from Tab, so the creator sets Tab, calls Init and then loads.
 * Transport clicks go through RebindPlayer, which hands the player its hooks and options again,
 * and the player reports back through callbacks that update the bar. One timer refreshes the time
 * display; another puts an entry in the shared overlay list to lower the main playlist. The player
 * is freed only after the list frame or its playlist has let go of it.
 */
#include "fr_AuxPlayer.h"

#include "HvButton.h"
#include "HvPanel.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "NowPlayingBar.h"
#include "audio_autoamp.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_buttonstyle.h"
#include "cv_engines_special.h"
#include "cv_mainplayer.h"
#include "cv_overlay.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "fr_playlist.h"
#include "frames_services.h"
#include "frm_AuxSettings.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "timer.h"
#include "ui_service.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using hv_utils::ScaleDPI;

namespace {

// A function-local static is built on first use, so the host can be reached without depending on
// the order in which globals are initialised.
TAuxPlayerHost& HostRef() {
    static TAuxPlayerHost h;
    return h;
}

// The list holds plain pointers and owns none of them: the constructor appends a player and the
// destructor takes it out.
QList<TAuxPlayerFr*>& Players() {
    static QList<TAuxPlayerFr*> list;
    return list;
}

constexpr int kRecentMax = 10;

// Position and remaining time: minutes, seconds and tenths, the hour form from one hour on.
QString FormatTenths(qint64 AMs) {
    // The remaining time is a subtraction, len - pos in PlaybackTimer, so a position past the end
    // would give a negative value; it shows as zero.
    if (AMs < 0) AMs = 0;
    // Tenths are cut off, not rounded: 61,250 ms gives 612 tenths and 61 whole seconds, shown as
    // 01:01.2.
    const qint64 tenths = AMs / 100;
    const qint64 s = tenths / 10;
    // From one hour on, the hour stands unpadded in front: 3,725,400 ms is 3725 seconds and is
    // shown as 1:02:05.4.
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3.%4")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'))
            .arg(tenths % 10);
    return QStringLiteral("%1:%2.%3").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

// One string serves as caption, tooltip and accessible name, while the object name stays fixed and
// independent of the language.
QToolButton* ToolButton(QWidget* AParent, const char* AName, const QString& AHint) {
    auto* b = new QToolButton(AParent);
    b->setObjectName(QLatin1String(AName));
    b->setText(AHint);
    b->setToolTip(AHint);
    b->setAccessibleName(AHint);
    b->setAutoRaise(true);
    return b;
}

// The button gets a size but no layout, because pnButtons has none: LoadButtonStyles places the
// buttons later. ACheck makes a button that stays down, as loop and break need.
THvButton* TransportButton(QWidget* AParent, const char* AName, const QString& AHint, bool ACheck = false) {
    auto* b = new THvButton(AParent);
    b->setObjectName(QLatin1String(AName));
    b->setToolTip(AHint);
    b->setAccessibleName(AHint);
    b->setFocusPolicy(Qt::StrongFocus);
    b->CheckButton = ACheck;
    b->resize(ScaleDPI(36), ScaleDPI(30));
    return b;
}

// The bar's clicks: a left click selects the current row, a right-button release seeks.
class TBarClicks : public QObject {
public:
    // The frame is passed as the QObject parent, so Qt deletes the filter together with it and
    // FOwner needs no separate clean-up.
    TBarClicks(TAuxPlayerFr* AOwner) : QObject(AOwner), FOwner(AOwner) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) FOwner->NowPlayingBarClick();
            else if (m->button() == Qt::RightButton) FOwner->NowPlayingBarSeek(int(m->position().x()));
        }
        // Returning false lets the bar go on to handle the same event itself.
        return false;
    }

private:
    TAuxPlayerFr* FOwner;
};

} // namespace

namespace fr_AuxPlayer {
// This is the live list, not a copy: creating or destroying a player while looping over it changes
// the list under the loop.
const QList<TAuxPlayerFr*>& GetAuxPlayers() { return Players(); }
} // namespace fr_AuxPlayer

// One host serves all auxiliary players. It is read at each call, so a changed function takes
// effect at the next use, but a player already built keeps its mixer.
TAuxPlayerHost& TAuxPlayerFr::Host() { return HostRef(); }
// Assigning a fresh host empties its functions, which makes Prof, Main, Manager and BuildPlayer
// fall back to the program's own objects.
void TAuxPlayerFr::ResetHost() { HostRef() = TAuxPlayerHost(); }

// Integer division gives 0 to 100: position 999 becomes 1000 / 10 = 100, 500 becomes 50, and
// positions 0 to 8 give 0. Values outside 0 to 999 are clamped first.
int TAuxPlayerFr::VolumeOfPosition(int APosition) { return (std::clamp(APosition, 0, 999) + 1) / 10; }

// Only widgets and wiring are made here. FFrame and FPlayback stay null until Init, which is why
// the handlers test them before use.
TAuxPlayerFr::TAuxPlayerFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("AuxPlayerFr"));
    Players().append(this);
    // The data module's auto-amp update reaches every auxiliary player through this hook.
    static const bool autoAmpHooked = [] {
        // The static initialiser installs the hook once per process. The lambda captures no player
        // and walks the list at call time, so it stays valid as players come and go.
        dm_player::SetAuxPlayersAutoAmp([] {
            for (TAuxPlayerFr* p : Players()) p->UpdateAutoAmp();
        });
        return true;
    }();
    (void)autoAmpHooked;

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setAutoFillBackground(true);
    tbNew = ToolButton(ToolBar1, "tbNew", QStringLiteral("New playlist"));
    tbOpen = ToolButton(ToolBar1, "tbOpen", QStringLiteral("Open playlist"));
    pmRecent = new QMenu(tbOpen);
    pmRecent->setObjectName(QStringLiteral("pmRecent"));
    tbOpen->setMenu(pmRecent);
    // In this mode a click on the button itself opens the file dialog, and only its arrow drops
    // down the recent list.
    tbOpen->setPopupMode(QToolButton::MenuButtonPopup);
    tbSave = ToolButton(ToolBar1, "tbSave", QStringLiteral("Save playlist"));
    tbAddTrack = ToolButton(ToolBar1, "tbAddTrack", QStringLiteral("Add track"));
    tbAddFolder = ToolButton(ToolBar1, "tbAddFolder", QStringLiteral("Add folder"));
    tbSettings = ToolButton(ToolBar1, "tbSettings", QStringLiteral("Settings"));
    auto* tools = new QHBoxLayout(ToolBar1);
    tools->setContentsMargins(ScaleDPI(2), ScaleDPI(2), ScaleDPI(2), ScaleDPI(2));
    tools->setSpacing(ScaleDPI(2));
    for (QToolButton* b : {tbNew, tbOpen, tbSave, tbAddTrack, tbAddFolder, tbSettings}) tools->addWidget(b);
    tools->addStretch(1);

    HvPanel1 = new THvPanel(this);
    HvPanel1->setObjectName(QStringLiteral("HvPanel1"));
    auto* listBox = new QVBoxLayout(HvPanel1);
    listBox->setContentsMargins(1, 1, 1, 1);

    HvPanel2 = new THvPanel(this);
    HvPanel2->setObjectName(QStringLiteral("HvPanel2"));
    pnButtons = new QWidget(HvPanel2);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    pnButtons->setFixedHeight(ScaleDPI(52));
    btPlay = TransportButton(pnButtons, "btPlay", QStringLiteral("Play"));
    btNext = TransportButton(pnButtons, "btNext", QStringLiteral("Next track"));
    btStop = TransportButton(pnButtons, "btStop", QStringLiteral("Stop"));
    btPause = TransportButton(pnButtons, "btPause", QStringLiteral("Pause"));
    btPrevTrack = TransportButton(pnButtons, "btPrevTrack", QStringLiteral("Prev track"));
    btRepeat = TransportButton(pnButtons, "btRepeat", QStringLiteral("Loop"), true);
    btBreak = TransportButton(pnButtons, "btBreak", QStringLiteral("Stop after playing track"), true);
    // The button stays hidden until LoadButtonStyles meets a centred style, the only arrangement
    // that includes it.
    btPrevTrack->hide();
    pnTime = new QWidget(pnButtons);
    pnTime->setObjectName(QStringLiteral("pnTime"));
    pnTime->resize(ScaleDPI(90), ScaleDPI(52));
    edToEnd2 = new QLabel(pnTime);
    edToEnd2->setObjectName(QStringLiteral("edToEnd2"));
    edToEnd2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdToEnd = new QLabel(QStringLiteral("- 00:00.0"), pnTime);
    EdToEnd->setObjectName(QStringLiteral("EdToEnd"));
    EdToEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* time = new QVBoxLayout(pnTime);
    time->setContentsMargins(0, ScaleDPI(4), ScaleDPI(4), ScaleDPI(4));
    time->addWidget(edToEnd2);
    time->addWidget(EdToEnd);
    // Both time labels stay hidden until PlaybackTimer finds a track playing or paused.
    edToEnd2->hide();
    EdToEnd->hide();

    NowPlayingBar1 = new TNowPlayingBar(HvPanel2);
    NowPlayingBar1->setObjectName(QStringLiteral("NowPlayingBar1"));
    NowPlayingBar1->setFixedHeight(ScaleDPI(26));
    NowPlayingBar1->installEventFilter(new TBarClicks(this));
    tbVol = new THvTrack(HvPanel2);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    tbVol->setToolTip(QStringLiteral("Volume"));
    tbVol->setAccessibleName(QStringLiteral("Volume"));
    tbVol->setFixedSize(ScaleDPI(100), ScaleDPI(22));
    // The slider starts at full volume. OnPosChange is not set yet, so this does not call into the
    // player code.
    tbVol->SetPosition(999);
    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(ScaleDPI(4));
    barRow->addWidget(NowPlayingBar1, 1);
    barRow->addWidget(tbVol);
    auto* bottom = new QVBoxLayout(HvPanel2);
    bottom->setContentsMargins(ScaleDPI(2), 1, ScaleDPI(2), ScaleDPI(2));
    bottom->setSpacing(ScaleDPI(2));
    bottom->addWidget(pnButtons);
    bottom->addLayout(barRow);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(ToolBar1);
    main->addWidget(HvPanel1, 1);
    main->addWidget(HvPanel2);

    connect(tbNew, &QToolButton::clicked, this, [this] { NewPlaylistClick(); });
    connect(tbOpen, &QToolButton::clicked, this, [this] { OpenPlaylistClick(); });
    connect(tbSave, &QToolButton::clicked, this, [this] { (void)SavePlaylistClick(); });
    connect(tbAddTrack, &QToolButton::clicked, this, [this] { AddTrackClick(); });
    connect(tbAddFolder, &QToolButton::clicked, this, [this] { AddFolderClick(); });
    connect(tbSettings, &QToolButton::clicked, this, [this] { SettingsClick(); });
    btPlay->OnClick = [this](QObject*) { btPlayClick(); };
    btPause->OnClick = [this](QObject*) { btPauseClick(); };
    btStop->OnClick = [this](QObject*) { btStopClick(); };
    btNext->OnClick = [this](QObject*) { btNextClick(); };
    btPrevTrack->OnClick = [this](QObject*) { btPrevTrackClick(); };
    // Loop and break exclude each other; any change re-applies the options.
    btRepeat->OnDownChange = [this](QObject*) {
        // The other button is released before the options are applied, so the player is not given
        // loop and break together. If SetDown raises the other button's handler, that handler
        // finds only one button down and just applies the options.
        if (btRepeat->Down() && btBreak->Down()) btBreak->SetDown(false);
        ApplyOptions();
    };
    btBreak->OnDownChange = [this](QObject*) {
        if (btBreak->Down() && btRepeat->Down()) btRepeat->SetDown(false);
        ApplyOptions();
    };
    tbVol->OnPosChange = [this](QObject*) {
        RebindPlayer();
        ApplyVolume();
    };

    // The 100 ms interval matches the tenths of a second that the time labels show.
    tmrPlayback = std::make_unique<platform::Timer>(100, [this] { PlaybackTimer(); });
    // This timer waits, switched off, until ApplyTabSettings finds the lowering option set in the
    // tab.
    tmrPlaylistAtt = std::make_unique<platform::Timer>(50, [this] { PlaylistAttTimer(); });
    tmrPlaylistAtt->setEnabled(false);
}

// Leaving the list first keeps the shared auto-amp hook from reaching a player that is being taken
// down.
TAuxPlayerFr::~TAuxPlayerFr() {
    Players().removeAll(this);
    // The list frame is a child widget, which Qt deletes after this body has run, so it outlives
    // the player. Its playlist must drop the pointer before ReleasePlayer frees the player.
    if (FFrame) FFrame->Playlist()->SetPlayback(nullptr);
    ReleasePlayer();
}

// A second call does no harm: without a player the frame is left alone, and ReleasePlayer finds
// nothing more to free.
void TAuxPlayerFr::FreePlayer() {
    // The list frame stays on screen until the window goes: it forgets the player first.
    if (FFrame && FPlayback) FFrame->Init(nullptr);
    ReleasePlayer();
}

// The order matters: the timers stop first so no tick meets a half-released player, then the
// overlay entry goes, then the player, and last the mixer channel it was playing on.
void TAuxPlayerFr::ReleasePlayer() {
    tmrPlayback->setEnabled(false);
    tmrPlaylistAtt->setEnabled(false);
    if (FRefOverlay) {
        // Freed while lowering the main playlist (its tab closed): the main playlist goes back
        // to the level the other overlays leave it, as when this player stops.
        if (TOverlayManager* om = Manager()) {
            om->DelFromList(FRefOverlay, false);
            const TProfile* p = Prof();
            SlideMainTo(om->GetPlaylistVolume(), p ? p->CPPlaylistFadeIn : 0);
        }
        // The pointer is cleared even when there is no manager, so that a later call cannot use a
        // stale entry.
        FRefOverlay = nullptr;
    }
    if (FPlayback) FPlayback->Stop(0);
    FPlayback.reset();
    // The value -1 marks a device that could not be opened and 0 means none was made; neither is a
    // channel to free. The music mixer is never stored here, so it is not freed with this player.
    if (FPlaybackMixer && FPlaybackMixer != quint32(-1)) platform::sound::freeChannel(FPlaybackMixer);
    FPlaybackMixer = 0;
}

// The result may be null, so callers test it and mostly use a fade time of 0 when there is no
// profile.
TProfile* TAuxPlayerFr::Prof() const { return Host().Profile ? Host().Profile() : com_settings::CurrentProfile(); }
TPlayback* TAuxPlayerFr::Main() const { return Host().MainPlayer ? Host().MainPlayer() : dm_player::MainPlayback(); }
TOverlayManager* TAuxPlayerFr::Manager() const {
    return Host().Overlays ? Host().Overlays() : cv_overlay::OverlayManager();
}

// ---- Set-up ----------------------------------------------------------------------------

void TAuxPlayerFr::Init() {
    // The player must exist first because the frame's own Init takes it. FFrame is still null
    // during this call, so HookPlayer cannot hand over the playlist yet; the next RebindPlayer
    // does.
    BuildPlayer();
    FFrame = new TPlaylistFr(HvPanel1);
    FFrame->setObjectName(QStringLiteral("AuxPlaylistFr"));
    HvPanel1->layout()->addWidget(FFrame);
    FFrame->FIsAux = true;
    FFrame->Init(FPlayback.get());
    // A double click starts playback only with a selection; without this test btPlayClick would
    // fall back to the first row.
    FFrame->OnDblClick = [this](IPlaylistFrame*) {
        if (FFrame->SelectedCount() > 0) btPlayClick();
    };
    FFrame->OnPlayColumnClick = FFrame->OnDblClick;
    // Columns 0 to 2 stay visible, and those from 3 on are hidden in an auxiliary list.
    if (FFrame->FLV)
        for (int c = 3; c < TPlaylistFr::kColumnCount; ++c) FFrame->FLV->header()->setSectionHidden(c, true);
    UpdateColors();
    NowPlayingBar1->setStyleSheet(QStringLiteral("color: black"));
    com_settings::TranslateForm(this, QStringLiteral("Aux.Captions"), false);
    UpdateRecentMenu();
    tbVol->LoadDefaultImages();
    TButtonStyleLoader L;
    L.Init(this);
    LoadButtonStyles(L, false);
}

// Builds the player anew for the output chosen in the tab: 2 and 3 open a device mixer, other
// values use the music mixer, and a frame without a tab counts as 1. An old player is stopped and
// freed. The frame is left without a player, so the caller must call the frame's Init with the new
// one.
void TAuxPlayerFr::BuildPlayer() {
    const qint32 output = Tab ? Tab->AuxOutput : 1;
    quint32 mixer = 0;
    if (output == 2 || output == 3) {
        // A device that failed before is tried afresh (its slot may have been set right since).
        if (FPlaybackMixer == quint32(-1)) FPlaybackMixer = 0;
        dm_player::InitDeviceMixer(FPlaybackMixer, nullptr, output == 2 ? 5 : 6, true);
        // If the device gives no usable mixer, the local value stays 0 and the music mixer below
        // takes over, while FPlaybackMixer keeps -1 as the mark of the failure.
        if (FPlaybackMixer != 0 && FPlaybackMixer != quint32(-1)) mixer = FPlaybackMixer;
    }
    if (!mixer) {
        if (Host().MusicMixer) mixer = Host().MusicMixer();
        else if (TAudio* a = dm_player::Audio()) mixer = a->MusicMixer();
    }
    // The frame lets go of the old player before it is freed; otherwise it would hold a dangling
    // pointer.
    if (FFrame) FFrame->Init(nullptr);
    if (FPlayback) FPlayback->Stop(0);
    FPlayback.reset();
    const auto& trackList = dm_services::Services().Library.TrackList;
    FPlayback = std::make_unique<TPlayback>(mixer, mixer, trackList ? trackList() : nullptr,
                                            [] { return com_settings::NowTZ(); });
    FPlayback->MarkAsPlayed = false;
    FPlayback->UseProfileBreak1 = false;
    // A new player knows nothing of the current controls, so its hooks, loop and break options and
    // slider volume are all handed over here.
    HookPlayer();
    ApplyOptions();
    ApplyVolume();
}

// Repeating this is harmless because it assigns values and does not add to them. Each run reads
// the current profile and settings again, so a change of profile reaches the player at the next
// transport action. The callbacks capture this frame, which owns the player.
void TAuxPlayerFr::HookPlayer() {
    TPlayback* p = FPlayback.get();
    if (!p) return;
    TProfile* profile = Prof();
    p->PlayerSettings = com_settings::PlayerIni();
    p->ProfileSettings = profile;
    p->FileTypes = profile ? profile->FileTypes() : nullptr;
    if (TAudio* a = dm_player::Audio()) p->InputManager = a;
    if (FFrame) p->SetCurrentPlaylist(FFrame->Playlist());
    // The queue is offered this frame's list and no other, which keeps it away from the playlists
    // of the main player. FFrame is read at call time, so a frame made after the hook is found
    // too.
    p->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) {
        AList.clear();
        if (FFrame) AList.append(FFrame->Playlist());
    };
    p->SetOnGetStreamType(&cv_engines::GetSpecialEngineClass);
    p->OnAfterPlay = [this](TPlayback*, bool) { AfterPlay(); };
    // Tracks go into the report, but command entries mostly do not. The suffix has 8 characters,
    // so for stop.command the text parsed is stop, and only commands 29 and 30 go on to the
    // report.
    p->OnBeforePlay = [](TPlayback* ASender, bool ASkipped) {
        TPlaylistItem* cur = ASender->GetCurrentTrack();
        if (cur && cur->FN.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) {
            const qint32 cmd = cv_utils::ParseCommand(cur->FN.left(cur->FN.size() - 8));
            if (cmd != 29 && cmd != 30) return; // "playrequestedsong" and "getfile" are logged
        }
        if (TPlaybackControl* c = dm_player::PlaybackControl()) c->AddTrackToReport(ASender, ASkipped, QStringLiteral("[AUX] "));
    };
    // Empties the bar when the player stops, also when the stop did not come from the button.
    p->OnStop = [this](TPlayback*, bool) {
        NowPlayingBar1->SetTitle(QString());
        NowPlayingBar1->SetPos(0);
        NowPlayingBar1->FadeOut = 0;
        NowPlayingBar1->update();
    };
    p->OnReportEvent = [](const QString& AMsg, qint32 AType) {
        cv_utils::ReportPlayback(QStringLiteral("AUX: ") + AMsg, AType);
    };
    p->OnPlayingTitleUpdate = [this](TPlayback* ASender) {
        TPlaylistItem* cur = ASender->GetCurrentTrack();
        // A track without a title shows its file name without folder and last extension:
        // music/a.live.mp3 becomes a.live.
        const QString t = cur ? (cur->TrackTitle.isEmpty() ? QFileInfo(cur->FN).completeBaseName() : cur->TrackTitle)
                              : QString();
        NowPlayingBar1->SetTitle(t);
        NowPlayingBar1->SetHint(t);
    };
    // Only "stop" acts in an auxiliary list; every other command is ignored.
    p->ExternalProcs.Init(
        [this](const QString& Cmd, qint32) {
            TScheduleCmdRes r;
            // Only the first word counts, in any letter case: " Stop 5" matches, while stopall
            // does not. The result is returned in its default state whether or not the command
            // acted.
            if (Cmd.trimmed().section(QLatin1Char(' '), 0, 0).compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0 &&
                FPlayback) {
                const TProfile* prof = Prof();
                FPlayback->Stop(prof ? prof->StopFadeDuration : 0);
            }
            return r;
        },
        [](const QString& AFileName) {
            if (const auto& f = dm_services::Services().Commands.MarkGetfileFileUsed) f(AFileName);
        });
}

// Volume is not part of this; the slider's handler calls ApplyVolume after it. Without a player
// both steps return at once.
void TAuxPlayerFr::RebindPlayer() {
    HookPlayer();
    ApplyOptions();
}

// Loop and break come from the two buttons. Shuffle and list repeat have no control here, so they
// are forced off each time.
void TAuxPlayerFr::ApplyOptions() {
    if (!FPlayback) return;
    TPlaybackOptions* o = FPlayback->Options();
    o->SetRepeatTrack(btRepeat->Down());
    o->SetBreak(btBreak->Down());
    o->SetShuffle(false);
    o->SetRepeatList(false);
}

void TAuxPlayerFr::ApplyVolume() {
    if (FPlayback) FPlayback->SetStreamVolume(VolumeOfPosition(tbVol->Position()));
}

void TAuxPlayerFr::ApplyTabSettings() {
    if (!Tab) return;
    tbVol->SetPosition(Tab->AuxVolume);
    tmrPlaylistAtt->setEnabled(Tab->AuxAttMainPlaylist);
    // With output 0 the buttons and the bar disappear, but the list and its tools stay usable;
    // btPlayClick refuses to play in that state.
    const bool out = Tab->AuxOutput != 0;
    pnButtons->setVisible(out);
    NowPlayingBar1->setVisible(out);
    btRepeat->SetDown(Tab->AuxRepeat);
    btBreak->SetDown(Tab->AuxBreak);
}

// Call this after Init: without the frame only the tab's settings are applied, and the columns and
// the list are skipped.
void TAuxPlayerFr::LoadSettings() {
    if (!Tab) return;
    // Columns are restored only when some were saved, so a new tab keeps the layout that Init gave
    // it.
    if (FFrame && FFrame->FLV && Tab->Cols()->Count() > 0) com_settings::LoadTreeColumns(FFrame->FLV, Tab->Cols());
    ApplyTabSettings();
    // The list's own text; a text that does not parse loads nothing.
    if (FFrame && !Tab->PlaylistContents.isEmpty()) {
        (void)FFrame->LoadFromPlaylist(Tab->PlaylistContents, {}, false, false, true);
        FFrame->UpdateTree(true);
    }
}

// Copies the state of the controls into Tab. The output and the lowering options are not written,
// because this frame keeps no copy of them and reads them straight from Tab.
void TAuxPlayerFr::SaveSettings() {
    if (!Tab) return;
    if (FFrame && FFrame->FLV) com_settings::SaveTreeColumns(FFrame->FLV, Tab->Cols());
    Tab->AuxRepeat = btRepeat->Down();
    Tab->AuxBreak = btBreak->Down();
    // With an empty file name the call is used for the text it returns, which LoadSettings later
    // reads back as the list.
    if (FFrame) Tab->PlaylistContents = FFrame->SavePlaylist(QString(), 0);
    Tab->AuxVolume = tbVol->Position();
}

void TAuxPlayerFr::UpdateAutoAmp() {
    if (FPlayback) FPlayback->UpdateAutoAmp(com_settings::FXParams());
}

void TAuxPlayerFr::UpdateColors() {
    const TProfile* p = Prof();
    if (!p) return;
    QPalette pal = ToolBar1->palette();
    // The colour shows because the constructor turned on automatic background filling for the tool
    // bar.
    pal.setColor(QPalette::Window, hv_controls::ToQColor(p->WindowColor));
    ToolBar1->setPalette(pal);
    HvPanel1->SetFrameColor(p->FrameColor);
    HvPanel2->SetFrameColor(p->FrameColor);
    tbVol->Color = clWindow;
    tbVol->update();
}

// Picks one of two arrangements, centred with the previous-track button or left-aligned without
// it. In each, the lists b and n run in parallel: a button and its picture name must keep the same
// index.
void TAuxPlayerFr::LoadButtonStyles(TButtonStyleLoader& L, bool AAlignOnly) {
    btBreak->ShiftCaption = L.FShiftCaption;
    FCenterAlign = L.FCenterAlign;
    btPrevTrack->setVisible(L.FCenterAlign);
    if (L.FCenterAlign) {
        const QList<THvButton*> b{btBreak, btPrevTrack, btPause, btPlay, btStop, btNext, btRepeat};
        const QStringList n{QStringLiteral("break"), QStringLiteral("prev"), QStringLiteral("pause"), QStringLiteral("play"),
                            QStringLiteral("stop"),  QStringLiteral("next"), QStringLiteral("repeat")};
        if (!AAlignOnly) L.LoadImages(b, n);
        const int left = ScaleDPI(6);
        // The centring area leaves out the time panel and a left margin: with 600 for the buttons,
        // 90 for the panel and 6 for the margin, 504 remain. A very narrow frame gives 0, not a
        // negative width.
        L.AlignCenter(QRect(left, 0, std::max(0, pnButtons->width() - pnTime->width() - left), pnButtons->height()), b, n,
                      AAlignOnly, false);
    } else {
        const QList<THvButton*> b{btPlay, btNext, btPause, btStop, btRepeat, btBreak};
        const QStringList n{QStringLiteral("play"), QStringLiteral("next"), QStringLiteral("pause"),
                            QStringLiteral("stop"), QStringLiteral("repeat"), QStringLiteral("break")};
        if (!AAlignOnly) L.LoadImages(b, n);
        L.AlignLeft(ScaleDPI(4), ScaleDPI(26), b, n);
    }
    // The buttons may have moved, so whether the time panel still fits is worked out again.
    UpdateTimePanel();
}

void TAuxPlayerFr::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    UpdateTimePanel();
}

void TAuxPlayerFr::UpdateTimePanel() {
    pnTime->move(pnButtons->width() - pnTime->width(), 0);
    // Loop is the last button in the centred order and break in the left-aligned one; comparing
    // positions finds the right-hand one in either.
    THvButton* right = btRepeat->x() >= btBreak->x() ? btRepeat : btBreak;
    // The panel is hidden when it would cover the buttons: with the last button ending at 250, a
    // panel of 90 and a gap of 5, the frame must be at least 345 wide.
    pnTime->setVisible(right->x() + right->width() + pnTime->width() + ScaleDPI(5) <= width());
}

// ---- Transport -------------------------------------------------------------------------

void TAuxPlayerFr::btPlayClick() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (!Tab || Tab->AuxOutput == 0 || !FPlayback || !FFrame) return;
    TPlaylist* list = FFrame->Playlist();
    if (list->Count() == 0) return;
    const QList<qint32> sel = FFrame->SelectedRows();
    // Playback starts from the first selected row, or from the top of the list when nothing is
    // selected. The empty list was turned away above, so row 0 exists.
    const qint32 row = sel.isEmpty() ? 0 : sel.first();
    RebindPlayer();
    FPlayback->SetCurrentPlaylist(list);
    // Play takes no track argument, so the chosen row is made the list's current track beforehand.
    list->SetCurrentTrack(list->Items(row));
    const TProfile* p = Prof();
    FPlayback->Play(p ? p->NextTrackFadeOut : 0, true);
}

void TAuxPlayerFr::btPauseClick() {
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback) return;
    RebindPlayer();
    const TPlayerIni* ini = com_settings::PlayerIni();
    const int fade = ini ? ini->PauseFadeOut : 0;
    // One button does both: it pauses a playing track and resumes a paused one with the same fade
    // time, and other states are left as they are.
    if (FPlayback->GetPlaybackState() == psPlay) FPlayback->Pause(fade);
    else if (FPlayback->GetPlaybackState() == psPause) FPlayback->Unpause(fade);
    if (FFrame) FFrame->UpdateStartTimes();
}

void TAuxPlayerFr::btStopClick() {
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback) return;
    RebindPlayer();
    // State, current track and last index are read before Stop, since stopping may change them and
    // the choice of the next row depends on them.
    const TPlaybackState state = FPlayback->GetPlaybackState();
    const bool active = (state == psPlay || state == psPause) && !FPlayback->StopFlag();
    TPlaylist* list = FFrame ? FFrame->Playlist() : nullptr;
    TPlaylistItem* cur = list ? list->CurrentTrack() : nullptr;
    const qint32 lastIndex = FPlayback->LastStarted().Index;
    const TProfile* p = Prof();
    FPlayback->Stop(p ? p->StopFadeDuration : 0);
    NowPlayingBar1->Clear();
    if (!active || !list) return;
    const qint32 at = cur ? list->IndexOf(cur) : -1;
    // Stopping row 4 selects row 5, ready for the next play. If the current track is no longer in
    // the list, the index it was started at is used unchanged, because the rows after a removed
    // one move up.
    const qint32 row = at >= 0 ? at + 1 : lastIndex;
    // After the last row there is nothing to select, so the selection stays as it was.
    if (row < 0 || row >= list->Count()) return;
    FFrame->ClearSelection();
    FFrame->SelectRow(row, true);
}

void TAuxPlayerFr::btNextClick() {
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback) return;
    RebindPlayer();
    const TProfile* p = Prof();
    FPlayback->Next(p ? p->NextTrackFadeOut : 0);
}

void TAuxPlayerFr::btPrevTrackClick() {
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback) return;
    RebindPlayer();
    const TProfile* p = Prof();
    FPlayback->Prev(p ? p->NextTrackFadeOut : 0);
}

// Runs from the player's OnAfterPlay callback: it passes on the auto-amp settings, starts a
// prescan if one is wanted, and gives the bar its title and length.
void TAuxPlayerFr::AfterPlay() {
    UpdateAutoAmp();
    TPlaybackEngine* e = FPlayback ? FPlayback->GetMainStream() : nullptr;
    const TFXParams& fx = com_settings::FXParams();
    const TProfile* profile = Prof();
    // A prescan needs all of these: a running engine with its own auto-amp, the general switch on,
    // and a profile that asks for it.
    if (e && e->AutoAmp() && fx.AutoAmpOn && profile && profile->AutoAmpUsePrescan) {
        // Only a local file that exists is measured: no stream, line input, video or CD track.
        const QString fn = e->FN();
        if (e->Kind() == pkDefault && !hv_utils::IsURL(fn) && !hv_utils::IsLineIn(fn) && !hv_utils::IsVideoFile(fn) &&
            !fn.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive) && QFileInfo(fn).isFile())
            e->AutoAmp()->Prescan(fn);
    }
    TPlaylistItem* cur = FPlayback ? FPlayback->GetCurrentTrack() : nullptr;
    if (cur)
        NowPlayingBar1->SetTitle(cur->TrackTitle.isEmpty() ? QFileInfo(cur->FN).completeBaseName() : cur->TrackTitle);
    // Without an engine the length is 0, so the bar does not keep the length of the track before.
    NowPlayingBar1->SetLen(e ? e->GetTimeMark(tmLen) : 0);
}

// ---- Timers ----------------------------------------------------------------------------

void TAuxPlayerFr::PlaybackTimer() {
    if (!FPlayback) return;
    const TPlaybackState state = FPlayback->GetPlaybackState();
    const bool active = state == psPlay || state == psPause;
    const qint64 pos = FPlayback->GetPlaybackPos();
    // The end position serves as the length here. If it is 0, the elapsed time still shows, but
    // the remaining time is hidden and the bar stays at 0.
    const qint64 len = FPlayback->GetPlaybackEndPos();
    edToEnd2->setVisible(active);
    EdToEnd->setVisible(active && len > 0);
    if (active) {
        edToEnd2->setText(FormatTenths(pos));
        if (len > 0) EdToEnd->setText(QStringLiteral("\u2013 ") + FormatTenths(len - pos));
    }
    NowPlayingBar1->SetPos(len > 0 ? pos : 0);
}

void TAuxPlayerFr::PlaylistAttTimer() {
    TOverlayManager* om = Manager();
    TPlayback* m = Main();
    // Without a main player and its volume slider there is nothing to lower, so the tick leaves
    // the overlay list as it is.
    if (!om || !m || !m->VolSliderStream() || !Tab) return;
    const TProfile* p = Prof();
    int fade;
    if (FPlayback && FPlayback->GetPlaybackState() == psPlay) {
        // The old entry is replaced on each tick, so a new level in the tab takes effect at the
        // next one and this player never holds two entries.
        if (FRefOverlay) om->DelFromList(FRefOverlay, false);
        FRefOverlay = om->AddToList(Tab->AuxAttMainPlaylistLevel, false, nullptr);
        FRefOverlay->IsCustomItem = true;
        fade = p ? p->CPPlaylistFadeOut : 0;
    } else {
        // Only a playing track lowers the main playlist. Pausing or stopping removes the entry,
        // and the volume climbs back with the fade-in time.
        if (FRefOverlay) om->DelFromList(FRefOverlay, false);
        FRefOverlay = nullptr;
        fade = p ? p->CPPlaylistFadeIn : 0;
    }
    // The target comes from the whole overlay list, not from this entry alone, so other overlays
    // still count.
    SlideMainTo(om->GetPlaylistVolume(), fade);
}

void TAuxPlayerFr::SlideMainTo(double ATarget, int AFade) {
    TPlayback* m = Main();
    if (!m || !m->VolSliderStream()) return;
    // A slide already heading for the level goes on: started again every tick it would only
    // creep toward the level and never take its fade time.
    TVolumeSlider* s = m->VolSliderStream();
    // With the volume at 100 and a target of 30, the first tick starts the slide, later ticks see
    // its target is already 30 and return, and once it has ended the volume itself equals 30.
    if (s->GetActive() ? s->GetTarget() == ATarget : m->GetStreamVolume() == ATarget) return;
    // The slide starts from the present volume, so one reversed halfway turns round there without
    // a jump.
    s->StartSlider(m->GetStreamVolume(), ATarget, AFade);
}

// ---- Now-playing bar -------------------------------------------------------------------

void TAuxPlayerFr::NowPlayingBarClick() {
    TPlaylist* list = FFrame ? FFrame->Playlist() : nullptr;
    TPlaylistItem* cur = list ? list->CurrentTrack() : nullptr;
    // The current track may have been removed from the list; the index is then -1 and the
    // selection is left alone.
    const qint32 row = cur ? list->IndexOf(cur) : -1;
    if (row < 0) return;
    FFrame->ClearSelection();
    FFrame->SelectRow(row, false);
    FFrame->ScrollToRow(row);
}

void TAuxPlayerFr::NowPlayingBarSeek(int AX) {
    if (!FPlayback || !UAC::HasPerm(ucPlayback, true)) return;
    const TPlaybackState state = FPlayback->GetPlaybackState();
    const int w = NowPlayingBar1->width();
    // The width test also guards the division below.
    if ((state != psPlay && state != psPause) || w <= 0) return;
    const qint64 len = FPlayback->GetPlaybackLen();
    // The click's share of the width becomes the same share of the track: x 100 on a bar 400 wide
    // in a 200,000 ms track gives 50,000. The mouse can be released outside the bar, so the result
    // is clamped to the track.
    FPlayback->SetPlaybackPos(qint32(std::clamp<qint64>(len * qint64(AX) / w, 0, len)));
    if (FFrame) FFrame->UpdateStartTimes();
}

// ---- Playlist tools --------------------------------------------------------------------

void TAuxPlayerFr::NewPlaylistClick() {
    // Yes saves and then clears, No clears at once, and Cancel leaves everything as it was.
    if (!UAC::HasPerm(ucEditPlaylist, true) || !FFrame) return;
    const int r = hv_utils::MyMessageBox(com_settings::LangStrings[1], QStringLiteral("Corvanta"), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
    if (r == ui::IDCANCEL) return;
    // A list that could not be saved is not thrown away.
    if (r == ui::IDYES && !SavePlaylistClick()) return;
    TPlaylist* list = FFrame->Playlist();
    list->BeginUpdate();
    list->ClearPlaylist(cfAll);
    list->EndUpdate();
    FFrame->UpdateTree(true);
    // The new list belongs to no file, so the next dialog must not offer the old name.
    FCurPlaylist.clear();
}

void TAuxPlayerFr::OpenPlaylistClick() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
    r.folder = QFileInfo(FCurPlaylist).absolutePath();
    r.fileName = QFileInfo(FCurPlaylist).fileName();
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    LoadPlaylistFile(files.first());
    AddToRecent(files.first());
}

// Skips the dialog and AddToRecent, so choosing an entry does not reorder the menu.
void TAuxPlayerFr::OpenRecent(const QString& AFileName) { LoadPlaylistFile(AFileName); }

void TAuxPlayerFr::LoadPlaylistFile(const QString& AFileName) {
    if (!FFrame) return;
    // The remembered name changes only after a successful load, so the next save dialog does not
    // propose a file that was never read in.
    if (FFrame->LoadFromPlaylist(AFileName, {}, false, false, false)) FCurPlaylist = AFileName;
    FFrame->UpdateTree(true);
}

void TAuxPlayerFr::AddToRecent(const QString& AFileName) {
    TProfile* p = Prof();
    if (!p) return;
    QStringList& h = p->AuxPlaylistHistory;
    // New names go to the front and the oldest drop off the end; a name already present keeps its
    // place. The list is a reference into the profile, so the change is stored there directly.
    if (!h.contains(AFileName)) h.insert(0, AFileName);
    while (h.size() > kRecentMax) h.removeLast();
    UpdateRecentMenu();
}

void TAuxPlayerFr::UpdateRecentMenu() {
    pmRecent->clear();
    const TProfile* p = Prof();
    if (!p) return;
    // Ampersands are escaped because a menu would take them as shortcut marks. Each action keeps
    // its own copy of the name, so later changes to the history cannot affect it.
    for (const QString& fn : p->AuxPlaylistHistory)
        pmRecent->addAction(hv_utils::EscapeAmpersands(fn), this, [this, fn] { OpenRecent(fn); });
}

// Returns true only once the file is written. NewPlaylistClick relies on this before it clears the
// list.
bool TAuxPlayerFr::SavePlaylistClick() {
    if (!FFrame) return false;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Save;
    r.filter = QStringLiteral("M3U Playlist (UTF-8)|*.m3u8|M3U Playlist|*.m3u");
    r.defaultExt = QStringLiteral("m3u8");
    r.folder = QFileInfo(FCurPlaylist).absolutePath();
    r.fileName = QFileInfo(FCurPlaylist).fileName();
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return false;
    const QString fn = files.first();
    bool ok = false;
    (void)FFrame->SavePlaylist(fn, m3u_playlist::spSaveState | m3u_playlist::spUseCommonPath, &ok);
    if (!ok) return false;
    FCurPlaylist = fn;
    return true;
}

void TAuxPlayerFr::AddTrackClick() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::OpenMultiple;
    // The extra entry lets the user pick a line.in file, which adds a line input to the list as if
    // it were a track.
    r.filter = cv_utils::GetAudioFilesFilter() + QStringLiteral("|Line Input (line.in)|line.in");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty() || !FFrame) return;
    FFrame->InsertAfterSelected(files, QString());
}

void TAuxPlayerFr::AddFolderClick() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    QString folder;
    if (!hv_utils::SelectFolder(folder) || !FFrame) return;
    // The folder's files, listed behind the progress window when one is installed.
    QStringList files;
    if (const auto& scan = frames_services::Services().ScanFolderWithProgress) {
        // When the scan reports false the method ends, and whatever was collected so far is not
        // inserted.
        if (!scan(folder, com_settings::LangStrings[44], files)) return;
    } else {
        files = frames_services::ScanFolder(folder);
    }
    // Sorting comes before the insertion, so the tracks do not enter the list in the order in
    // which the scan found them.
    frames_services::SortScannedFiles(files);
    FFrame->InsertAfterSelected(files, QString());
}

void TAuxPlayerFr::SettingsClick() {
    if (!Tab) return;
    TAuxSettingsFrm dlg(this);
    dlg.LoadFrom(*Tab);
    if (dlg.exec() != QDialog::Accepted) return;
    // The values must be in Tab before the next steps, since ApplyTabSettings and BuildPlayer both
    // read them from there.
    dlg.StoreTo(*Tab);
    tmrPlaylistAtt->setEnabled(Tab->AuxAttMainPlaylist);
    ApplyTabSettings();
    // Accepting the dialog replaces the player even if the output is unchanged, so a running track
    // stops. The slider was set just before, and the new player takes its volume from it.
    BuildPlayer();
    if (FFrame) {
        // BuildPlayer detached the frame from the old player; here it gets the new one, and the
        // player gets the list back.
        FFrame->Init(FPlayback.get());
        FPlayback->SetCurrentPlaylist(FFrame->Playlist());
    }
}
