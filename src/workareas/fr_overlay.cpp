/*
 * Plays one overlay, a scheduled event or a jingle, through a player of the frame's own, while the
 * main player is lowered or paused. The owner sets the file, kind, limits and manager entry first,
 * then calls Init, which builds the player and fills the playlist, and then Start, or Wait to hold
 * back until the main track changes or the waiting time expires. Three timers drive the rest: one
 * shows progress, one notices the end, one waits. An end found by a timer is posted as a window
 * message and arrives in StopPlayback, which detaches the overlay from the manager before it
 * restores the main player. The debug log and the host hooks are shared by all frames.
 */
#include "fr_overlay.h"

#include "HvPageControl.h"
#include "TBar.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "audio_levels.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_cast.h"
#include "cv_engine_video.h"
#include "cv_relay.h"
#include "cv_report_types.h"
#include "cv_utils_macros.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_logger.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "timer.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using hv_utils::ScaleDPI;

namespace {

// Created on first use and shared by all frames. An empty hook in it means that the frame takes
// the program's own object instead.
TOverlayFrameHost& OverlayHostRef() {
    static TOverlayFrameHost h;
    return h;
}

// The debug log shared by every frame until the program ends. A new frame opens it when the
// data folder holds the marker file "overlaylog" and no frame has opened it yet.
std::unique_ptr<TLog>& DebugLogFile() {
    static std::unique_ptr<TLog> log;
    return log;
}

void OpenOverlayDebugLog() {
    std::unique_ptr<TLog>& log = DebugLogFile();
    if (log) return;
    const QString data = com_settings::DataFolder();
    // The folder string is used as a plain prefix, so it has to end with a path separator for the
    // marker and the log to be found inside the folder.
    if (QFileInfo::exists(data + QStringLiteral("overlaylog")))
        log = std::make_unique<TLog>(data + QLatin1String(hv_logger::OverlayLog.Name), hv_logger::OverlayLog.MaxMiB,
                                     hv_logger::OverlayLog.Encoding);
}

// Null while no log is open; DebugLog then drops its text.
TLog* OverlayDebugLog() { return DebugLogFile().get(); }

// The mixer on the Jingles output's device, shared by every jingle; 0 when that output is no
// device of its own. A device that failed is tried afresh for the next jingle (its slot may have
// been set right since); the error box shows for the first failure of a run only.
quint32 JinglesMixer() {
    static quint32 mixer = 0;
    const bool failedBefore = mixer == quint32(-1);
    // quint32(-1) marks a failed device. It is cleared here, before the new attempt, while
    // failedBefore keeps the memory of the failure for the call below.
    if (failedBefore) mixer = 0;
    dm_player::InitDeviceMixer(mixer, nullptr, 3, failedBefore);
    // The failure mark never leaves this function: Init sees 0 and falls back to the ordinary
    // mixers.
    return mixer == quint32(-1) ? 0 : mixer;
}

// Tells network streams from files by the start of the text, in either case. ApplyPlaylistState
// uses it to leave the main playlist alone until such a stream is ready.
bool IsStreamAddress(const QString& S) {
    for (const char* p : {"http://", "https://", "ftp://", "mms://"})
        if (S.startsWith(QLatin1String(p), Qt::CaseInsensitive)) return true;
    return false;
}

// Only the part after the last dot counts, in either case: "show.M3U8" is a list, "show.m3u.mp3"
// is not.
bool IsListFile(const QString& FN) {
    const QString ext = QFileInfo(FN).suffix().toLower();
    return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8");
}

// Cuts the folder and the last suffix only, so "a.b.mp3" gives "a.b".
QString NameOnly(const QString& FN) { return QFileInfo(FN).completeBaseName(); }

// The progress bar that seeks where it is clicked.
class TSeekBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // Gets the click's x in the bar's own coordinates; turning it into a time is left to the
    // frame. May be empty, and then clicks do nothing.
    std::function<void(int X)> OnSeek;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (OnSeek) OnSeek(int(e->position().x()));
    }
};

} // namespace

// Handed out by reference, so a change to a hook counts from the next call in frames that already
// exist too.
TOverlayFrameHost& TOverlayPlaybackFr::Host() { return OverlayHostRef(); }
void TOverlayPlaybackFr::ResetHost() { OverlayHostRef() = TOverlayFrameHost(); }
void TOverlayPlaybackFr::CloseDebugLog() { DebugLogFile().reset(); }

// Whole seconds are cut, not rounded: 3725000 ms gives 3725 s and "1:02:05", 65000 ms gives
// "01:05", and 999 ms still shows "00:00". Hours are not padded.
QString TOverlayPlaybackFr::FormatRemaining(qint64 AMs) {
    QString t;
    if (AMs <= 0) {
        t = QStringLiteral("\u2013\u2013:\u2013\u2013");
    } else {
        const qint64 s = AMs / 1000;
        if (s >= 3600)
            t = QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
        else
            t = QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("\u2013 ") + t;
}

TOverlayPlaybackFr::TOverlayPlaybackFr(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("OverlayPlaybackFr"));
    // Made here and not in Init, so Playlist() is valid from the start; the player that Init
    // builds only borrows it.
    FPlaylist = std::make_unique<TPlaylist>();

    ListView2 = new QTreeWidget(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setColumnCount(2);
    ListView2->setHeaderHidden(true);
    ListView2->setRootIsDecorated(false);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView2->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView2->header()->setStretchLastSection(false);
    ListView2->header()->setMinimumSectionSize(1);
    ListView2->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    ListView2->setColumnWidth(1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* seek = new TSeekBar(Panel1);
    pb = seek;
    pb->setObjectName(QStringLiteral("pb"));
    // The bar counts in thousandths of the track, whatever its length; both the seek handler and
    // PlaybackTimer rely on this range.
    pb->setRange(0, 1000);
    pb->setTextVisible(false);
    pb->setFixedHeight(ScaleDPI(10));
    // The click becomes thousandths first, then a time: at x 50 of a bar 200 wide, permille is
    // 250, and with a track of 240000 ms the player is sent to 60000. Without an engine the length
    // counts as 0. Before Init there is no player and the click is ignored.
    seek->OnSeek = [this](int X) {
        const int w = pb->width();
        if (w <= 0 || !FPlayback) return;
        TPlaybackEngine* e = FPlayback->GetMainStream();
        const qint64 len = e ? e->GetTimeMark(tmLen) : 0;
        const qint64 permille = qint64(X) * 1000 / w;
        FPlayback->SetPlaybackPos(qint32(permille * len / 1000));
        pb->setValue(int(permille));
    };
    tbVolume = new TTBar(Panel1);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setOrientation(Qt::Horizontal);
    tbVolume->setRange(0, 100);
    tbVolume->setValue(100);
    tbVolume->setFixedWidth(ScaleDPI(80));
    tbVolume->AccessibleName = QStringLiteral("Volume");
    lbPosition = new QLabel(QStringLiteral("00:00"), Panel1);
    lbPosition->setObjectName(QStringLiteral("lbPosition"));
    lbPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbPosition->setMinimumWidth(ScaleDPI(70));
    Button1 = new QPushButton(QStringLiteral("Stop"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* row = new QHBoxLayout;
    row->addWidget(tbVolume);
    row->addStretch(1);
    row->addWidget(lbPosition);
    row->addWidget(Button1);
    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(ScaleDPI(4), ScaleDPI(4), ScaleDPI(4), ScaleDPI(4));
    panel->addWidget(pb);
    panel->addLayout(row);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(ListView2, 1);
    main->addWidget(Panel1);
    setTabOrder(ListView2, tbVolume);
    setTabOrder(tbVolume, Button1);

    connect(Button1, &QPushButton::clicked, this, [this] { Stop(); });
    // Runs for changes made in code as well as by the user. For a jingle the value is also written
    // to the profile, so the next jingle starts at it; for a scheduled event it affects this
    // player alone.
    connect(tbVolume, &QSlider::valueChanged, this, [this](int v) {
        if (FStreamType == stJingle)
            if (TProfileStd* p = ProfStd()) p->JinglVolume = v;
        if (FPlayback) FPlayback->SetStreamVolume(v);
    });

    tmrPlayback = std::make_unique<platform::Timer>(75, [this] { PlaybackTimer(); });
    tmrDone = std::make_unique<platform::Timer>(1000, [this] { DoneTimer(); });
    tmrWait = std::make_unique<platform::Timer>(100, [this] { WaitTimer(); });
    // All three stay off until StartPlayback or Wait turns them on, since their handlers need what
    // Init sets up.
    for (auto* t : {tmrPlayback.get(), tmrDone.get(), tmrWait.get()}) t->setEnabled(false);

    // The close message is handled from the message loop, after the timer tick or caller that
    // posted it has returned, so the frame is not taken down in the middle of its own handler.
    FWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr) -> qintptr {
        if (msg == WM_OVERLAY_CLOSE) StopPlayback();
        return 0;
    });
    OpenOverlayDebugLog();
}

// The order matters. StopPlayback still needs the player, the timers and the manager, and does
// nothing if the overlay was stopped before. The timers go off before the player they read, and
// the player goes before the playlist it points to.
TOverlayPlaybackFr::~TOverlayPlaybackFr() {
    StopPlayback();
    for (auto* t : {tmrPlayback.get(), tmrDone.get(), tmrWait.get()}) t->setEnabled(false);
    FPlayback.reset();
    FPlaylist.reset();
}

TProfile* TOverlayPlaybackFr::Prof() const {
    return Host().Profile ? Host().Profile() : com_settings::CurrentProfile();
}
// Null both without a profile and with one of another class, so callers need a fallback for the
// jingle settings.
TProfileStd* TOverlayPlaybackFr::ProfStd() const { return qobject_cast<TProfileStd*>(Prof()); }
TPlayback* TOverlayPlaybackFr::Main() const {
    return Host().MainPlayer ? Host().MainPlayer() : dm_player::MainPlayback();
}
TOverlayManager* TOverlayPlaybackFr::Manager() const {
    return Host().Overlays ? Host().Overlays() : cv_overlay::OverlayManager();
}

void TOverlayPlaybackFr::DebugLog(const QString& S) const {
    if (TLog* l = OverlayDebugLog()) l->Log(S);
}

// The value is kept even without a player; Init and StartPlayback apply it later.
void TOverlayPlaybackFr::SetMute(bool AMute) {
    FMute = AMute;
    if (FPlayback) FPlayback->SetStreamMute(AMute);
}

void TOverlayPlaybackFr::SetWaitTimerEnabled(bool AEnabled) { tmrWait->setEnabled(AEnabled); }

// Only queues the stop, so StopPlayback has not run yet when this returns.
void TOverlayPlaybackFr::PostClose() { FWindow->post(WM_OVERLAY_CLOSE); }

// The three results are written only when it returns true, which takes a player in the playing
// state with an engine.
bool TOverlayPlaybackFr::PlayingEngine(QString& AFile, qint32& ALenMs, qint32& APosMs) const {
    if (!FPlayback || FPlayback->GetPlaybackState() != psPlay) return false;
    TPlaybackEngine* e = FPlayback->GetMainStream();
    if (!e) return false;
    AFile = e->FN();
    ALenMs = FPlayback->GetPlaybackEndPos();
    APosMs = FPlayback->GetPlaybackPos();
    return true;
}

// The file, the stream type and the duration limit must be set before this call, as the mixer, the
// command origin and the playlist are derived from them. The start time, the expiry and the pause
// flag are read later.
void TOverlayPlaybackFr::Init() {
    DebugLog(QStringLiteral("Init"));
    com_settings::TranslateForm(this, QStringLiteral("OverlayPlayer"), false);
    // Removes the "00:00" given by the constructor, so no time shows until PlaybackTimer has a
    // length to work with.
    lbPosition->clear();
    quint32 mixer = 0, noDsp = 0;
    // A jingle with a device of its own uses that mixer for both roles. Everything else, including
    // a jingle whose device is not available, goes on to the host hook or the program's audio.
    if (FStreamType == stJingle) mixer = noDsp = JinglesMixer();
    if (!mixer) {
        if (Host().Mixer) {
            Host().Mixer(FStreamType, mixer, noDsp);
        } else if (TAudio* a = dm_player::Audio()) {
            const TPlayerIni* ini = com_settings::PlayerIni();
            // Events and jingles each have their own setting for going through the music mixer.
            // With processing off, or without player settings, the sound goes to the main mixer
            // directly.
            const bool process = ini && (FStreamType == stSchedule ? ini->ProcessOverlayEvents : ini->ProcessJingles);
            mixer = process ? a->MusicMixer() : a->MainMixer();
            noDsp = a->MainMixer();
        }
    }
    FPlayback = std::make_unique<TPlayback>(mixer, noDsp, nullptr, [] { return com_settings::NowTZ(); });
    TProfile* profile = Prof();
    if (profile) FPlayback->FileTypes = profile->FileTypes();
    FPlayback->PlayerSettings = com_settings::PlayerIni();
    FPlayback->ProfileSettings = profile;
    if (TAudio* a = dm_player::Audio()) FPlayback->InputManager = a;
    FPlayback->SetCurrentPlaylist(FPlaylist.get());
    FPlayback->OnBeforePlay = [this](TPlayback*, bool) { BeforePlay(); };
    // The second half of the delay for network streams: StartPlayback skipped lowering the main
    // playlist, and it happens here once the stream is ready.
    FPlayback->OnNetStreamReady = [this](TPlayback*) { ApplyPlaylistState(false); };
    FPlayback->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* e) { PlayerCreated(e); };
    // The flag is a global one, so it is set right before the stream is created and only for a
    // video file.
    FPlayback->OnBeforeCreateStream = [this](TPlayback* p) {
        TPlaylistItem* item = p->GetCurrentTrack();
        if (item && hv_utils::IsVideoFile(item->FN)) cv_engine_video::NextVideoOnSecondary = true;
    };
    FPlayback->OnNextTrackUpdate = [this](TPlayback* p) {
        TPlaylistItem* n = p->NextTrack();
        DebugLog(QStringLiteral("Next track update: %1 (%2)")
                     .arg(quintptr(n), 0, 16)
                     .arg(n ? n->FN : QStringLiteral("-")));
    };
    FPlayback->OnPlayingTitleUpdate = [this](TPlayback*) { UpdateOverlayCastTitle(); };
    FPlayback->OnAfterPlay = [this](TPlayback*, bool) { UpdateOverlayCastTitle(); };
    FPlayback->OnReportEvent = [this](const QString& AMsg, qint32 AType) {
        DebugLog(QStringLiteral("ReportEvent: ") + AMsg);
        // Type 0 is reported as an error and type 1 as a notification; other types reach the debug
        // log only.
        if (AType == 0) cv_report::AddReport(QStringLiteral("[A] error: ") + AMsg, rtError);
        else if (AType == 1) cv_report::AddReport(QStringLiteral("[A] notification: ") + AMsg, rtPlayback);
    };
    TPlaybackOptions* o = FPlayback->Options();
    // The overlay plays its list once, from top to bottom. With a repeat on, the player would not
    // leave the playing state and DoneTimer would not close the overlay.
    o->SetShuffle(false);
    o->SetRepeatList(false);
    o->SetRepeatTrack(false);
    o->SetBreak(false);
    // Command items run through the command executor: as the scheduler's for an event, as
    // the playlist's for a quick jingle.
    const TCmdOrigin origin = FStreamType == stSchedule ? TCmdOrigin::Scheduler : TCmdOrigin::Playlist;
    // The origin is captured by value, so the command handler does not depend on the frame.
    // Without the player module a command yields an empty result.
    FPlayback->ExternalProcs.Init(
        [origin](const QString& Cmd, qint32 Idx) {
            TdmPlayer* module = dm_player::Module();
            return module ? module->ExecCmd(Cmd, Idx, origin) : TScheduleCmdRes();
        },
        [](const QString& AFileName) {
            if (const auto& f = dm_services::Services().Commands.MarkGetfileFileUsed) f(AFileName);
        });
    // Taken once: a later change of the main player's gain does not reach this overlay.
    if (TPlayback* m = Main()) FPlayback->SetStreamGain(m->GetStreamGain());
    FPlayback->SetStreamMute(FMute);
    // Comes last, because loading a list file uses the player's ExternalProcs.
    LoadPlaybackItem();
}

// Fills the playlist from FFN. A folder or an m3u list may add many items, or none, so their count
// comes from InsertTracks; any other name is taken as one item, with no check that it exists.
void TOverlayPlaybackFr::LoadPlaybackItem() {
    DebugLog(QStringLiteral("LoadPlaybackItem"));
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.IsFolder = QFileInfo(FFN).isDir();
    params.DurationLimit = FDurationLimit;
    DebugLog(QStringLiteral("DL=%1").arg(FDurationLimit));
    const bool list = IsListFile(FFN);
    if (params.IsFolder || list) {
        FItemsLoaded = FPlaylist->InsertTracks(FFN, params);
    } else {
        FPlaylist->AddTrack(FFN, params);
        FItemsLoaded = 1;
    }
    DebugLog(QStringLiteral("Added %1 items").arg(FItemsLoaded));
    if (list) FPlayback->ExternalProcs.GetFileAllowDelete(FFN);
    DebugLog(QStringLiteral("Playlist: %1").arg(FPlaylist->Count()));
    for (qint32 i = 0; i < FPlaylist->Count(); ++i) {
        TPlaylistItem* item = FPlaylist->Items(i);
        // Addresses keep the title they were added with; for other items the title is made from
        // the file name with its macros expanded.
        if (!hv_utils::IsURL(item->FN)) item->TrackTitle = cv_utils::ExpandFileMacros(item->FN, false, false);
    }
    RefreshList();
}

// Rebuilds the rows in playlist order, so a row's number equals the item's index; BeforePlay
// depends on that to select the row. The playing row is found by pointer, so the same file listed
// twice gets one bold row.
void TOverlayPlaybackFr::RefreshList() {
    ListView2->clear();
    TPlaylistItem* current = FPlayingItem;
    const bool playing = FPlayback && FPlayback->GetPlaybackState() == psPlay;
    for (qint32 i = 0; i < FPlaylist->Count(); ++i) {
        TPlaylistItem* item = FPlaylist->Items(i);
        auto* row = new QTreeWidgetItem(ListView2, {item->TrackTitle.isEmpty() ? item->FN : item->TrackTitle, item->FN});
        if (playing && item == current) {
            QFont f = row->font(0);
            f.setBold(true);
            row->setFont(0, f);
        }
    }
}

// Needs Init to have run, since the player is used without a check.
void TOverlayPlaybackFr::StartPlayback() {
    DebugLog(QStringLiteral("StartPlayback"));
    // Also covers an overlay with nothing to play: the player is not in the playing state at the
    // next tick, so the overlay closes by itself.
    tmrDone->setEnabled(true);
    SetMute(FMute);
    ApplyPlaylistState(true);
    TProfileStd* p = ProfStd();
    // Jingle items get the profile's fades and no mix before Play reads them. Scheduled events get
    // their fades in PlayerCreated instead.
    if (FStreamType == stJingle && p)
        for (qint32 i = 0; i < FPlaylist->Count(); ++i) {
            TPlaylistItem* item = FPlaylist->Items(i);
            item->FadeInFixed = p->JingleFadeIn;
            item->FadeOutFixed = p->JingleFadeOut;
            item->Mix = 0;
        }
    tmrPlayback->setEnabled(true);
    if (FPlaylist->Count() > 0) {
        FPlayback->SetCurrentPlaylist(FPlaylist.get());
        FPlaylist->SetCurrentTrack(FPlaylist->Items(0));
        FPlayback->Play(0, false);
    }
    if (FStreamType == stJingle) {
        const int v = p ? p->JinglVolume : 100;
        FPlayback->SetStreamVolume(v);
        tbVolume->setValue(v);
    } else {
        // Signals are blocked so that moving the slider to 100 does not run the volume handler and
        // set the stream's volume as well.
        tbVolume->blockSignals(true);
        tbVolume->setValue(100);
        tbVolume->blockSignals(false);
    }
}

// Lowers or pauses the main playlist for this overlay. StartPlayback passes true, which puts it
// off when the first item is a network address; otherwise the main playlist would go quiet while
// the stream is still connecting.
void TOverlayPlaybackFr::ApplyPlaylistState(bool AWaitForStream) {
    if (AWaitForStream && FPlaylist->Count() > 0 && IsStreamAddress(FPlaylist->Items(0)->FN)) return;
    TPlayback* m = Main();
    TOverlayManager* om = Manager();
    TProfile* p = Prof();
    if (m && om) {
        // Without the pause flag the main volume slides to the level the manager gives, over
        // FSlideTime. With it the main player is paused, but only if it is playing.
        if (!FPauseFlag) {
            if (m->VolSliderStream())
                m->VolSliderStream()->StartSlider(m->GetStreamVolume(), om->GetPlaylistVolume(), FSlideTime);
        } else if (m->GetPlaybackState() == psPlay) {
            m->Pause(p ? p->ScheduleFadeTime : 0);
        }
    }
    if (om) cv_relay::SetRelayMute(om->GetOverrideRelayState());
}

// Must run after DetachFromManager, so that the manager is asked for volume, pause and relay state
// without this overlay's entry.
void TOverlayPlaybackFr::RestorePlaylistState() {
    TPlayback* m = Main();
    TOverlayManager* om = Manager();
    TProfile* p = Prof();
    if (m && om) {
        if (m->VolSliderStream())
            m->VolSliderStream()->StartSlider(m->GetStreamVolume(), om->GetPlaylistVolume(), FSlideTime);
        // Another overlay may still want the playlist paused; then the main player stays as it is.
        if (!om->GetPlaylistPause() && m->GetPlaybackState() == psPause) m->Unpause(p ? p->ScheduleFadeTime : 0);
    }
    if (om) cv_relay::SetRelayMute(om->GetOverrideRelayState());
    // The former title returns only if this overlay replaced it; otherwise FCastLastTitle holds
    // nothing worth sending.
    if (FCastTitleSent) {
        dm_player::SetCurrentCastTitle(FCastLastTitle);
        cv_cast::SetCastTitle(FCastLastTitle, FCastLastT ? &*FCastLastT : nullptr);
    }
}

void TOverlayPlaybackFr::PlayerCreated(TPlaybackEngine* AEngine) {
    TProfile* p = Prof();
    // Only the outer edges of the overlay get these fades: fade-in on the first item, fade-out on
    // the last. A one-item overlay passes both tests below and gets both.
    if (FStreamType == stSchedule && p && FPlaylist->Count() > 0) {
        TPlaylistItem* item = FPlayback->GetCurrentTrack();
        if (item == FPlaylist->Items(0)) {
            AEngine->SetTimeMark(tmFadeIn, p->OverlayFadeIn);
            DebugLog(QStringLiteral("Set first track FI"));
        }
        if (item == FPlaylist->Items(FPlaylist->Count() - 1)) {
            AEngine->SetTimeMark(tmFadeOut, p->OverlayFadeOut);
            AEngine->SetTimeMark(tmFadeOutDuration, p->OverlayFadeOut);
            item->FadeOutFixed = p->OverlayFadeOut;
            DebugLog(QStringLiteral("Set last track FO"));
        }
    }
    DebugLog(QStringLiteral("Player created: %1").arg(AEngine->FN()));
    DebugLog(QStringLiteral("FI: %1 FO: %2 MX: %3 CI: %4 CO: %5")
                 .arg(AEngine->GetTimeMark(tmFadeIn))
                 .arg(AEngine->GetTimeMark(tmFadeOut))
                 .arg(AEngine->GetTimeMark(tmMix))
                 .arg(AEngine->GetTimeMark(tmCueIn))
                 .arg(AEngine->GetTimeMark(tmCueOut)));
}

void TOverlayPlaybackFr::BeforePlay() {
    TPlaylistItem* item = FPlayback->GetCurrentTrack();
    // Kept apart from the playlist's current track, since PlaybackTimer and RefreshList need the
    // item that really started.
    FPlayingItem = item;
    RefreshList();
    const qint32 idx = item ? FPlaylist->IndexOf(item) : -1;
    if (idx >= 0 && idx < ListView2->topLevelItemCount()) {
        ListView2->setCurrentItem(ListView2->topLevelItem(idx));
        ListView2->scrollToItem(ListView2->topLevelItem(idx));
    }
    // Scheduled events are entered in the report, jingles are not. One item gives "[A] name"; the
    // second of three gives "[A] 2/3 name".
    if (FStreamType == stSchedule && item) {
        const QString name = NameOnly(item->FN);
        const QString line = FPlaylist->Count() < 2
                                 ? QStringLiteral("[A] %1").arg(name)
                                 : QStringLiteral("[A] %1/%2 %3").arg(idx + 1).arg(FPlaylist->Count()).arg(name);
        const TPlayerIni* ini = com_settings::PlayerIni();
        TPlaylistEntry entry = item->T;
        cv_report::AddReport(line, rtNone, item->FN, ini && ini->StoreTrackInfoInReport ? &entry : nullptr);
    }
}

void TOverlayPlaybackFr::PlaybackTimer() {
    if (!FPlayback) return;
    const qint64 end = FPlayback->GetPlaybackEndPos();
    const qint64 pos = FPlayback->GetPlaybackPos();
    if (end != 0) {
        // At 30000 of 120000 ms the bar stands at 250 and the label shows 90 s left, "– 01:30".
        // The clamp keeps a position past the end inside the bar's range.
        pb->setValue(int(std::clamp<qint64>(pos * 1000 / end, 0, 1000)));
        lbPosition->setText(FormatRemaining(end - pos));
    } else {
        lbPosition->clear();
    }
    TProfile* p = Prof();
    const qint64 fade = p ? p->ScheduleFadeTime : 0;
    TPlaylistItem* cur = FPlayingItem;
    TPlaybackEngine* e = FPlayback->GetMainStream();
    // Starts bringing the main volume back before the overlay ends, so the two overlap. With a
    // fade time of 3000 ms and an end at 120000 it starts at the first tick from 117000 on. Only
    // the last item counts, and network streams or items without a length are left out, as their
    // end can't be foreseen.
    if (!FPlaybackEndFlag && fade >= end - pos && FPlaylist->Count() > 0 &&
        cur == FPlaylist->Items(FPlaylist->Count() - 1) && e && e->Kind() != pkNetworkStream && FPlayback->GetPlaybackLen() > 0) {
        DebugLog(QStringLiteral("PlaybackTimer - Volume"));
        TPlayback* m = Main();
        TOverlayManager* om = Manager();
        // This overlay is still in the manager's list at this time, unlike in
        // RestorePlaylistState, so the volume is asked for with the frame as argument.
        if (m && om && m->VolSliderStream())
            m->VolSliderStream()->StartSlider(m->GetStreamVolume(), om->GetPlaylistVolume(this), FSlideTime);
        // Allows the slide once per overlay; without it each 75 ms tick would start a new one.
        FPlaybackEndFlag = true;
    }
}

// Any state but playing counts as the end, a pause included. It keeps posting while the timer
// runs, and StopPlayback ignores the repeats.
void TOverlayPlaybackFr::DoneTimer() {
    if (!FPlayback || FPlayback->GetPlaybackState() != psPlay) {
        PostClose();
        DebugLog(QStringLiteral("DoneTimer"));
    }
}

void TOverlayPlaybackFr::WaitTimer() {
    if (com_settings::NowTZ() > FExpires) {
        // Action 0 drops the overlay with a report line, action 1 starts it at once. With any
        // other value the expiry has no effect and the wait for the track goes on.
        if (FExpireAction == 0 || FExpireAction == 1) {
            tmrWait->setEnabled(false);
            tmrDone->setEnabled(true);
            if (FExpireAction == 0) {
                cv_report::AddReport(
                    QStringLiteral("Deleting overlay event according to the \"maximum time wait\" option."), rtScheduler);
                PostClose();
            } else {
                WaitStartPlayback();
            }
            return;
        }
    }
    TPlayback* m = Main();
    // The wait ends when the main player has left the track that FCurrentTrack remembers, and also
    // when there is no such track or nothing is expected to play, as a change would then never
    // come.
    if (!m || !m->GetCurrentTrack() || !m->ExpectedPlaying() || !FCurrentTrack || m->GetCurrentTrack() != FCurrentTrack) {
        // Turned off before the start, so that a later tick can't start the overlay a second time.
        tmrWait->setEnabled(false);
        tmrDone->setEnabled(true);
        WaitStartPlayback();
    }
}

void TOverlayPlaybackFr::WaitStartPlayback() {
    DebugLog(QStringLiteral("WaitStartPlayback"));
    // An expiry of exactly 1.0 starts without the report line.
    if (FExpires != 1.0)
        cv_report::AddReport(
            QStringLiteral("Starting overlay event playback according to the \"maximum time wait\" option."), rtScheduler);
    StartPlayback();
}

// The first click fades out and leaves the closing to DoneTimer, once the player has stopped. A
// second click ends the overlay at once, without waiting for that.
void TOverlayPlaybackFr::Stop() {
    if (!FStopClick) {
        StopWithFade();
        FStopClick = true;
    } else {
        StopPlayback();
    }
}

void TOverlayPlaybackFr::StopWithFade() {
    if (!FPlayback || !FPlayback->GetCurrentPlaylistP()) return;
    // The fade belongs to the overlay's kind; without a fitting profile it is 0.
    const int fade = FStreamType == stJingle ? (ProfStd() ? ProfStd()->JingleFadeOut : 0)
                                             : (Prof() ? Prof()->OverlayFadeOut : 0);
    FPlayback->Stop(fade);
}

void TOverlayPlaybackFr::DetachFromManager() {
    TOverlayItem* item = FRefOverlay;
    // Cleared before the manager is called, so code reached from DelFromList finds no entry here,
    // and later title events are ignored by UpdateOverlayCastTitle.
    FRefOverlay = nullptr;
    if (TOverlayManager* om = Manager(); om && item) om->DelFromList(item, false);
}

void TOverlayPlaybackFr::StopPlayback() {
    // Several paths lead here: the close message, a second click and the destructor. Only the
    // first does the work, so the main player is restored once.
    if (FStopCalled) return;
    FStopCalled = true;
    DebugLog(QStringLiteral("StopPlayback"));
    tmrPlayback->setEnabled(false);
    // The order of these steps counts: fade out the overlay, leave the manager's list, then
    // restore the main player from what the manager says without it.
    StopWithFade();
    DetachFromManager();
    RestorePlaylistState();
    if (TOverlayManager* om = Manager()) om->DelayedUpdateOverlayTabs();
}

void TOverlayPlaybackFr::Restart() {
    if (FPlayback) FPlayback->Play(100, true);
}

void TOverlayPlaybackFr::UpdateOverlayCastTitle() {
    TProfile* p = Prof();
    if (!p || !p->SendOverlayEventsTitlesWhenPaused || !FRefOverlay) return;
    // The overlay's title is sent only while the main playlist can't be heard because of it, that
    // is paused or at volume 0.
    if (!FRefOverlay->PlaylistPause && FRefOverlay->PlaylistVol != 0) return;
    // The former title is saved before the first replacement only. Saving it again for the next
    // item would store the overlay's own title and restore that at the end. The entry is copied,
    // as the pointer is not the frame's.
    if (!FCastTitleSent) {
        FCastLastTitle = dm_player::CurrentCastTitle();
        if (const TPlaylistEntry* e = cv_cast::GetLastCastEntry()) FCastLastT = *e;
        else FCastLastT.reset();
        FCastTitleSent = true;
    }
    dm_player::UpdateCastTitle(FPlayback->GetCurrentTrack(), FPlayback.get(), false);
}

// ---------------------------------------------------------------------------------------

IOverlayFrame* TOverlayPages::AddFramePage() {
    TMyTabSheet2* page = FPages->AddTab();
    // The page is the frame's parent and owns it: when the page is destroyed the frame goes too,
    // and its destructor stops the playback. The returned pointer is only borrowed.
    auto* frame = new TOverlayPlaybackFr(page);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(frame);
    return frame;
}

qint32 TOverlayPages::PageCount() const { return FPages->PageCount(); }

IOverlayFrame* TOverlayPages::PageFrame(qint32 AIndex) const {
    TMyTabSheet2* page = FPages->GetPage(AIndex);
    if (!page) return nullptr;
    // Looks at direct children only and by type, so a page without an overlay frame, such as the
    // area's own, gives nullptr.
    return page->findChild<TOverlayPlaybackFr*>(QString(), Qt::FindDirectChildrenOnly);
}

void TOverlayPages::DeletePage(qint32 AIndex) { FPages->DeleteTab(AIndex); }

qint32 TOverlayPages::ActivePageIndex() const { return FPages->ActivePageIndex(); }

void TOverlayPages::Repaint() { FPages->update(); }
