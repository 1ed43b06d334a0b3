/*
 * Plays a track, or steps through a list, on output 2 in a small window with its own mixer.
 * ShowPrelistenWindow closes the window before, builds a new one, lets Prepare set up controls and
 * mutes, and shows it; the first show checks the device and starts the track. From there timers
 * drive the position bar, the next track and the close, while a network stream reports through
 * window messages. Closing ends in Shutdown, which undoes the mutes and frees player, output and
 * mixer. The window pointer, last position, mute callbacks and starting mute states are globals
 * shared by successive windows.
 */
#include "frm_prelisten.h"

#include "BaseType.h"
#include "HvAccessibleControls.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "devices/devices.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_engines_url.h"
#include "cv_utils_macros.h"
#include "dm_player.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "mainwindowhandle.h"
#include "messagewindow.h"
#include "playlist_services.h"
#include "sound.h"
#include "timer.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace snd = platform::sound;
namespace kit = tool_dialog_kit;

namespace {

// Zero-based index, used both for the slot in the settings and for the entry in the audio output
// table.
constexpr int kPrelistenOutput = 2;
constexpr int kCloseDelayMs = 100;

// The mutes can be read and flipped but not set, so code that wants a given state has to compare
// first and toggle on a difference.
struct TMuteProcs {
    std::function<bool()> GetPlaylist, GetMonitor;
    std::function<void()> TogglePlaylist, ToggleMonitor;
};

// The one window of the program and what outlives it.
QPointer<TPrelistenFrm> g_current;
// Where the last window stood when it closed, kept in memory for the next one. 0, 0 stands for "no
// position yet".
int g_left = 0, g_top = 0;
TMuteProcs g_mute;
// Mute states found when the current window opened: -1 not read, 0 not muted, 1 muted.
int g_playlistMuteState = -1, g_monitorMuteState = -1;

// Null without system settings or for an index outside the list, so callers need a fallback for
// each value they take from the slot.
TOutputDevice* OutputSlot(int AIndex) {
    TSystemIni* sys = com_settings::SystemIni();
    return sys && AIndex >= 0 && AIndex < sys->OutputDevice()->Count() ? sys->OutputDevice()->Items(AIndex) : nullptr;
}

QString HelpTopic() { return com_settings::HelpFileName() + QStringLiteral("::/setting_up_pfl.htm"); }

// A fixed message's "%d" and "%s" filled in order (a translated text is never used as a format).
QString FillMessage(QString AText, qint64 ACode, const QString& AError) {
    // The error text goes in last, so a "%d" inside it is left as it is. Just the first mark of
    // each kind is filled, and a text without marks comes back unchanged.
    const int d = AText.indexOf(QStringLiteral("%d"));
    if (d >= 0) AText.replace(d, 2, QString::number(ACode));
    const int s = AText.indexOf(QStringLiteral("%s"));
    if (s >= 0) AText.replace(s, 2, AError);
    return AText;
}

// The position bar seeks where it is pressed.
class TSeekBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    std::function<void(int)> OnPress;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The x is relative to the bar, which is what SeekAt divides by the bar's width.
        if (e->button() == Qt::LeftButton && OnPress) OnPress(int(e->position().x()));
        QProgressBar::mousePressEvent(e);
    }
};

} // namespace

// Builds the controls, timers, message window and mixer but plays nothing: Prepare and then the
// first show must follow. A mixer that cannot be made is not reported here; its error code waits
// for DeviceCheck.
TPrelistenFrm::TPrelistenFrm(const QString& AFileName, IPrelistenTrackEnum* AEnum, QWidget* AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::WindowStaysOnTopHint), FFN(AFileName), FEnum(AEnum), FOwner(AOwner) {
    setObjectName(QStringLiteral("PrelistenFrm"));
    setWindowTitle(QStringLiteral("Monitor"));
    // Qt deletes the window some time after close(), which is why it is tracked by a QPointer and
    // why Shutdown frees the audio at the close itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // The owning dialog's close ends the pre-listen with it (see eventFilter).
    if (AOwner) AOwner->installEventFilter(this);

    lbTrackTitle = new QLabel(this);
    lbTrackTitle->setObjectName(QStringLiteral("lbTrackTitle"));
    lbTrackTitle->setTextFormat(Qt::PlainText);
    lbTrackTitle->setMinimumWidth(hv_utils::ScaleDPI(320));
    auto* bar = new TSeekBar(this);
    bar->OnPress = [this](int AX) { SeekAt(AX); };
    pb = bar;
    pb->setObjectName(QStringLiteral("pb"));
    pb->setRange(0, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setAccessibleName(QStringLiteral("Position"));
    Label3 = new QLabel(QStringLiteral("––:–– / ––:––"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    tbVolume = new THvTrackBar(this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->SetMin(0);
    tbVolume->SetMax(200);
    tbVolume->SetPosition(100);
    tbVolume->setAccessibleName(QStringLiteral("Volume"));
    tbVolume->installEventFilter(this);
    Label1 = new QLabel(QStringLiteral("100"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Button6 = kit::Button(this, "Button6", QString());
    Button6->setIcon(QIcon::fromTheme(QStringLiteral("media-seek-backward")));
    Button6->setProperty("Tag", -1);
    Button6->setAccessibleName(QStringLiteral("Previous"));
    Button1 = kit::Button(this, "Button1", QStringLiteral("Stop"));
    Button5 = kit::Button(this, "Button5", QString());
    Button5->setIcon(QIcon::fromTheme(QStringLiteral("media-seek-forward")));
    Button5->setProperty("Tag", 1);
    Button5->setAccessibleName(QStringLiteral("Next"));
    CheckBox1 = new QCheckBox(QStringLiteral("Next track after:"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    nbNext = kit::NumberBox(this, "nbNext", 0, 1000);
    Label4 = new QLabel(QStringLiteral("sec"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    chMutePlaylist = new QCheckBox(QStringLiteral("Mute playlist"), this);
    chMutePlaylist->setObjectName(QStringLiteral("chMutePlaylist"));
    chMuteMonitor = new QCheckBox(QStringLiteral("Mute monitor"), this);
    chMuteMonitor->setObjectName(QStringLiteral("chMuteMonitor"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addWidget(Button1);
    buttons->addWidget(Button5);
    buttons->addSpacing(hv_utils::ScaleDPI(8));
    buttons->addWidget(tbVolume, 1);
    buttons->addWidget(Label1);
    auto* next = new QHBoxLayout;
    next->addWidget(CheckBox1);
    next->addWidget(nbNext);
    next->addWidget(Label4);
    next->addStretch();
    auto* mutes = new QHBoxLayout;
    mutes->addWidget(chMutePlaylist);
    mutes->addWidget(chMuteMonitor);
    mutes->addStretch();
    auto* main = new QVBoxLayout(this);
    main->addWidget(lbTrackTitle);
    main->addWidget(pb);
    main->addWidget(Label3);
    main->addLayout(buttons);
    main->addLayout(next);
    main->addLayout(mutes);
    setTabOrder(Button6, Button1);
    setTabOrder(Button1, Button5);
    setTabOrder(Button5, tbVolume);
    setTabOrder(tbVolume, CheckBox1);
    setTabOrder(CheckBox1, nbNext);
    setTabOrder(nbNext, chMutePlaylist);
    setTabOrder(chMutePlaylist, chMuteMonitor);

    tmrPlayback = new platform::Timer(250, [this] { tmrPlaybackTimer(); }, this);
    // Ticks count only between a finished start and the close. The timer stops itself before the
    // step; PlayCurrent starts the count again for the new track if the box is still checked.
    tmrNextTrack = new platform::Timer(1000, [this] {
        if (!FInitDone || FClosed) return;
        tmrNextTrack->stop();
        Step(1);
    }, this);
    tmrClose = new platform::Timer(kCloseDelayMs, [this] {
        if (!FInitDone || FClosed) return;
        tmrClose->stop();
        close();
    }, this);

    connect(Button1, &QPushButton::clicked, this, [this] { close(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(Button5, &QPushButton::clicked, this, [this] { Step(1); });
    tbVolume->OnChange = [this](QObject*) { VolumeChange(); };
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { NextTrackModeChange(); });
    // The new delay goes to the profile at once, and a running count starts over with it.
    connect(nbNext, &QSpinBox::valueChanged, this, [this](int AValue) {
        if (TProfile* p = com_settings::CurrentProfile()) p->RearNextSec = AValue;
        NextTrackModeChange();
    });
    // clicked, unlike toggled, is not sent by setChecked, so Prepare has to call MuteBoxClick
    // itself after it checks a box.
    connect(chMutePlaylist, &QCheckBox::clicked, this, [this] { MuteBoxClick(false); });
    connect(chMuteMonitor, &QCheckBox::clicked, this, [this] { MuteBoxClick(true); });

    // Network streams get this window's handle from PlayCurrent and post their status to it. It
    // exists before any player does.
    FWnd = std::make_unique<platform::MessageWindow>(
        [this](quint32 AMsg, quintptr AW, qintptr AL) { return WndProc(AMsg, AW, AL); });

    // The window's own mixer, at output 2's rate, with output 2 opened on it.
    snd::setCurrentDevice(0);
    const TOutputDevice* slot = OutputSlot(kPrelistenOutput);
    // The slot's rate, or 48000 when there is no slot or its rate is not positive.
    const int rate = slot && slot->SampleFreq > 0 ? slot->SampleFreq : 48000;
    PlaybackMixer = snd::createMixer(rate, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
    if (!PlaybackMixer) FMixerErrCode = quint32(snd::lastError());
    // Only on a mixer of its own: output 2 opened on mixer 0 would play the on-air mix.
    else if (TAudio* audio = dm_player::Audio()) audio->InitOutput(kPrelistenOutput, PlaybackMixer);
}

TPrelistenFrm::~TPrelistenFrm() {
    // Freed without a close (its owner went first): the close's steps all the same, so no mute
    // it applied outlives it.
    if (!FClosed) Shutdown();
}

// Runs once per window, after g_current is set and before the show, so the mutes are in place when
// the track starts to sound.
void TPrelistenFrm::Prepare() {
    const bool withEnum = FEnum != nullptr;
    // Without a track list there is nothing to step to, so the stepping controls disappear.
    for (QWidget* w : {static_cast<QWidget*>(Button6), static_cast<QWidget*>(Button5), static_cast<QWidget*>(CheckBox1),
                       static_cast<QWidget*>(nbNext), static_cast<QWidget*>(Label4)})
        w->setVisible(withEnum);
    chMutePlaylist->setVisible(bool(g_mute.GetPlaylist));
    chMuteMonitor->setVisible(bool(g_mute.GetMonitor));
    if (withEnum) {
        FIdx = FEnum->PrelistenGetInitialIndex();
        UpdateCaption();
    }
    const TProfile* prof = com_settings::CurrentProfile();
    const TPlayerIni* ini = com_settings::PlayerIni();
    const bool allow = prof && prof->AllowPrelistenMutePlaylist;
    // The state has to be read before MuteBoxClick below changes it. Read later, the pre-listen's
    // own mute would look like the operator's, and Shutdown would leave it on.
    if (g_playlistMuteState == -1 && g_mute.GetPlaylist) g_playlistMuteState = g_mute.GetPlaylist() ? 1 : 0;
    chMutePlaylist->setEnabled(allow);
    // The choice stored from the last pre-listen is applied again, provided the profile allows
    // muting. Otherwise the box stays unchecked and disabled and nothing is muted.
    if (allow && ini && ini->MutePlaybackOnPrelisten) {
        chMutePlaylist->setChecked(true);
        MuteBoxClick(false);
    }
    if (g_monitorMuteState == -1 && g_mute.GetMonitor) g_monitorMuteState = g_mute.GetMonitor() ? 1 : 0;
    chMuteMonitor->setEnabled(allow);
    if (allow && ini && ini->MuteMonitorOnPrelisten) {
        chMuteMonitor->setChecked(true);
        MuteBoxClick(true);
    }
}

void TPrelistenFrm::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    // Device check, translation and start belong to the first show; hiding and showing the window
    // again must not restart the track.
    if (FShown) return;
    FShown = true;
    com_settings::ApplyAuxFont(this);
    if (TSystemIni* sys = com_settings::SystemIni())
        lang_1::TranslateComponent(this,
                                   com_settings::ProgramDir() + QStringLiteral("Lang/") + sys->GetLangDir() +
                                       QStringLiteral("/lang_b.ini"),
                                   QStringLiteral("Prelisten.Captions"), QStringLiteral("Caption"), false);
    // The width is measured after the font and the translation are applied, as both change it. The
    // added part leaves room for the check mark.
    CheckBox1->setFixedWidth(CheckBox1->fontMetrics().horizontalAdvance(CheckBox1->text()) + hv_utils::ScaleDPI(20) +
                             CheckBox1->iconSize().width());
    nbNext->setAccessibleName(CheckBox1->text());
    if (g_left > 0 || g_top > 0) {
        move(g_left, g_top);
    } else if (QWidget* owner = kit::DialogOwner()) {
        move(owner->geometry().center() - rect().center());
    }
    if (const TProfile* p = com_settings::CurrentProfile()) {
        // Blocked, or loading the value would write it back to the profile and could start the
        // next-track count before a track plays. PlayCurrent sets that timer at its end.
        const QSignalBlocker block(nbNext);
        nbNext->setValue(p->RearNextSec);
    }
    // A failed device check skips the playback. The close is put off because the window is still
    // inside its own show event.
    if (!DeviceCheck() || !PlayCurrent()) CloseLater();
}

// Tells whether output 2 can be used without being heard on air. The mixer comes first, then the
// output's own start result, then the cards. FInitDone is set here on success alone; after a
// failure CloseLater sets it.
bool TPrelistenFrm::DeviceCheck() {
    if (FMixerErrCode != 0) {
        hv_utils::MyMessageBox(QStringLiteral("Init error: %1").arg(hv_utils::GetErrorText(int(FMixerErrCode), false)),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR | ui::MB_HELP, HelpTopic());
        return false;
    }
    TAudio* audio = dm_player::Audio();
    const TSplitterArray table = audio ? audio->GetOutputs() : TSplitterArray();
    // A missing audio object or a table with no entry for output 2 counts as a failed start.
    const qint32 code = table.size() > size_t(kPrelistenOutput) ? table[kPrelistenOutput].InitResult : qint32(snd::ErrInit);
    const TOutputDevice* slot = OutputSlot(kPrelistenOutput);
    const int method = slot ? slot->Method : -1;
    // On the card the programme plays on, by whatever method, the pre-listen would be on air.
    const int mainCard = audio ? audio->OutputDeviceNumber(0) : -1;
    // Card numbers of 0 or less name no card to compare, so two outputs that both lack one do not
    // count as the same.
    const bool onAir = mainCard > 0 && audio->OutputDeviceNumber(kPrelistenOutput) == mainCard;
    // Sharing a card with another output is accepted for methods 0 and 1 and refused for the
    // others. Sharing with output 0 is refused for all. So method 1 on a card shared with output 3
    // passes, while method 2 there does not. A refusal for sharing shows code 0.
    if (code != 0 || onAir || (frm_prelisten::IsPrelistenDeviceShared() && method != 0 && method != 1)) {
        hv_utils::MyMessageBox(com_settings::LangStrings[35] + QStringLiteral(" Code: ") + QString::number(code),
                               QStringLiteral("Preview device"), ui::MB_OK | ui::MB_ICONWARNING | ui::MB_HELP, HelpTopic());
        return false;
    }
    FInitDone = true;
    return true;
}

bool TPrelistenFrm::IsNetStream() const { return FPlayer && FPlayer->Kind() == pkNetworkStream; }

// Loads FFN into a fresh player and starts it; used for the first track and for each step. False
// means the reason was already shown and the caller must close the window.
bool TPrelistenFrm::PlayCurrent() {
    tmrPlayback->stop();
    TPlaylistEntry t;
    t.Filename = FFN;
    playlist_services::ReadTrackInfo(FFN, t, 1);
    lbTrackTitle->setText(cv_utils::GetTrackTitle(t, QString(), false));
    // The old player goes before the new one is made, so two tracks are not mixed together.
    FPlayer.reset();
    pb->setValue(0);
    TPlayback* mp = dm_player::MainPlayback();
    try {
        if (!mp || !mp->StreamManager()) throw EPlaybackEngineError("Playback is not configured.");
        FPlayer.reset(mp->StreamManager()->NewSimpleStream(FFN, PlaybackMixer, FWnd->handle()));
    } catch (const std::exception& e) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to play: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    FPlayer->SetIsPrelisten(true);
    const TProfile* prof = com_settings::CurrentProfile();
    FPlayer->ScanTrack(t, prof && prof->CutSilence);
    FPlayer->Preamp()->SetTagLevel(t.Level);
    FPlayer->SetTimeMark(tmFadeIn, 250);
    FPlayer->SetTimeMark(tmFadeOut, 250);
    // A network stream is not started here: it plays when its status 1 reaches NetStreamStatus,
    // which also starts the position timer.
    if (FPlayer->ErrorCode() == 0 && !IsNetStream()) {
        try {
            FPlayer->Play();
        } catch (const EAudioException& e) {
            // A failed start does not return here; the error code read next decides the result.
            hv_utils::MyMessageBox(QStringLiteral("Unable to play: ") + e.Message(), QStringLiteral("Error"),
                                   ui::MB_OK | ui::MB_ICONERROR);
        }
    }
    if (const quint32 err = FPlayer->ErrorCode()) {
        const QString text = FillMessage(com_settings::LangStrings[29], err, hv_utils::GetErrorText(int(err), false));
        // Yes opens the device settings through a posted message, so they do not open inside this
        // call. The pre-listen ends with either answer.
        if (hv_utils::MyMessageBox(text, QStringLiteral("Error"), ui::MB_YESNO | ui::MB_ICONERROR) == ui::IDYES)
            platform::MainWindowHandle().post(platform::msg::WM_OPEN_DEVICE_SETTINGS);
        return false;
    }
    tbVolume->SetPosition(prof ? prof->RearVolume : 100);
    // Called directly, because a position equal to the old one may bring no change event and the
    // new player would miss its volume.
    VolumeChange();
    if (!IsNetStream()) tmrPlayback->start();
    // The count runs from the start of each track, not from the opening of the window.
    NextTrackModeChange();
    return true;
}

// Closes from the timer, for callers that are still inside a show event or a step. FInitDone must
// be set even after a failed check, since the timer ignores ticks without it and the window would
// stay open.
void TPrelistenFrm::CloseLater() {
    FInitDone = true;
    tmrClose->start(kCloseDelayMs);
}

void TPrelistenFrm::UpdateCaption() {
    const QFileInfo fi(FFN);
    const QString name = fi.isFile() ? fi.fileName() : FFN;
    setWindowTitle(QStringLiteral("[%1] %2").arg(FIdx + 1).arg(name));
}

// Milliseconds as text, with the hours shown from 3600 seconds on: 125000 gives 02:05 and 3725000
// gives 1:02:05. Zero and negative values, such as an unknown length, give dashes.
QString TPrelistenFrm::FormatTime(qint64 AMs) {
    if (AMs <= 0) return QStringLiteral("––:––");
    const qint64 s = AMs / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TPrelistenFrm::tmrPlaybackTimer() {
    if (!FInitDone || FClosed || !FPlayer) return;
    const qint64 len = FPlayer->GetPlaybackLen();
    const qint64 pos = FPlayer->GetPlaybackPos();
    // The bar counts in thousandths: 30000 of 120000 ms gives 250. An unknown length of 0 leaves
    // the bar alone and avoids a division by zero.
    if (len != 0) pb->setValue(int(std::clamp<qint64>(pos * 1000 / len, 0, 1000)));
    Label3->setText(QStringLiteral("%1 / %2").arg(FormatTime(pos), FormatTime(len)));
    // The track has ended or stopped. The close waits for about one device buffer, held to
    // 50..500, so the tail can be heard. It is armed once: started anew on each 250 ms tick, a 500
    // ms wait would not run out.
    if (FPlayer->PlaybackState() != psPlay && !tmrClose->enabled()) {
        const TOutputDevice* slot = OutputSlot(kPrelistenOutput);
        tmrClose->start(std::clamp(slot ? slot->BufSize : 500, 50, 500));
    }
}

// Turns a press into a position through thousandths of the bar: x 100 on a bar 400 wide is 250,
// which in a track of 200000 ms is 50000. Without a player or a known length the press does
// nothing.
void TPrelistenFrm::SeekAt(int AX) {
    if (!FPlayer || pb->width() <= 0) return;
    const qint64 len = FPlayer->GetPlaybackLen();
    if (len == 0) return;
    const qint64 permille = qint64(AX) * 1000 / pb->width();
    FPlayer->SetPlaybackPos(qint32(permille * len / 1000));
    if (TAudio* audio = dm_player::Audio()) audio->ResetDeviceBuffer();
    pb->setValue(int(std::clamp<qint64>(permille, 0, 1000)));
}

// ATag is -1 for the previous track and 1 for the next. The list answers an index with a file
// name; an empty answer, a missing list or a current index of -1 ends the pre-listen. FIdx moves
// only after a name has come back.
void TPrelistenFrm::Step(int ATag) {
    const qint32 idx = FIdx + ATag;
    FFN = FEnum && FIdx != -1 ? FEnum->PrelistenGetNextTrack(idx) : QString();
    if (FFN.isEmpty()) {
        CloseLater();
        return;
    }
    FIdx = idx;
    UpdateCaption();
    if (!PlayCurrent()) CloseLater();
}

// Brings label, profile and player in line with the slider. The profile keeps the value, so the
// next track and the next window start with it.
void TPrelistenFrm::VolumeChange() {
    const int v = tbVolume->Position();
    Label1->setText(QString::number(v));
    if (TProfile* p = com_settings::CurrentProfile()) p->RearVolume = v;
    if (FPlayer) FPlayer->Preamp()->SetVolume(v);
}

// Restarts the count from zero with the current delay: 5 in the box gives 5000 ms. An unchecked
// box leaves the timer stopped.
void TPrelistenFrm::NextTrackModeChange() {
    tmrNextTrack->stop();
    tmrNextTrack->setInterval(nbNext->value() * 1000);
    if (CheckBox1->isChecked()) tmrNextTrack->start();
}

void TPrelistenFrm::MuteBoxClick(bool AMonitor) {
    QCheckBox* box = AMonitor ? chMuteMonitor : chMutePlaylist;
    const auto& get = AMonitor ? g_mute.GetMonitor : g_mute.GetPlaylist;
    const auto& toggle = AMonitor ? g_mute.ToggleMonitor : g_mute.TogglePlaylist;
    // Toggles on a difference only: with the box checked and the playlist already muted, a toggle
    // would unmute it.
    if (get && toggle && box->isChecked() != get()) toggle();
    if (TPlayerIni* ini = com_settings::PlayerIni()) {
        bool& stored = AMonitor ? ini->MuteMonitorOnPrelisten : ini->MutePlaybackOnPrelisten;
        // Stored even when no toggle was needed, for Prepare of the next window to apply.
        stored = box->isChecked();
    }
}

bool TPrelistenFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // False lets the dialog handle its own Hide event as usual. FClosed keeps a window that is
    // already closing from closing again.
    if (AWatched == FOwner && AEvent->type() == QEvent::Hide && !FClosed) {
        close();
        return false;
    }
    // A right click on the slider sets the volume back to 100, and the slider does not see the
    // press.
    if (AWatched == tbVolume && AEvent->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::RightButton) {
        tbVolume->SetPosition(100);
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPrelistenFrm::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape) {
        Button1->click();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

qintptr TPrelistenFrm::WndProc(quint32 AMsg, quintptr AWParam, qintptr) {
    // A status that arrives late, after a step from a stream to a file, is dropped here because
    // the player is no longer a stream.
    if (AMsg == platform::msg::WM_NETSTREAM_STATUS && IsNetStream()) NetStreamStatus(int(AWParam));
    return 0;
}

void TPrelistenFrm::NetStreamStatus(int AKind) {
    auto* url = dynamic_cast<TPlaybackEngineURL*>(FPlayer.get());
    if (!url || FClosed) return;
    // A login in the address is never shown.
    const QString address = hv_utils::CleanStreamURL(FFN, true);
    // 0 is a progress text, 1 means the stream can play, 3 brings new titles and 4 an error. Other
    // kinds are ignored.
    switch (AKind) {
    case 0: {
        const QString status = url->GetNSStatus();
        lbTrackTitle->setText(status.isEmpty() ? address : QStringLiteral("[%1] %2").arg(status, address));
        break;
    }
    case 1:
        try {
            FPlayer->Play();
        } catch (const EAudioException& e) {
            hv_utils::MyMessageBox(QStringLiteral("Unable to play: ") + e.Message(), QStringLiteral("Error"),
                                   ui::MB_OK | ui::MB_ICONERROR);
        }
        // Started even after a failed Play: the next tick then finds a player that is not playing
        // and arms the close.
        tmrPlayback->start();
        break;
    case 3:
        lbTrackTitle->setText(QStringLiteral("%1 (%2)").arg(url->GetNSSongTitle(), url->GetNSStreamName()));
        break;
    case 4: {
        const qint32 code = url->GetNSErrCode();
        hv_utils::MyMessageBox(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(hv_utils::GetErrorText(code, false)),
                               QStringLiteral("Error playing network stream"), ui::MB_OK | ui::MB_ICONERROR);
        close();
        break;
    }
    default: break;
    }
}

void TPrelistenFrm::closeEvent(QCloseEvent* AEvent) {
    if (!FClosed) Shutdown();
    QWidget::closeEvent(AEvent);
}

// Runs once per window, from the close event or, without one, from the destructor; FClosed is set
// first so that timers, filter and stream messages do nothing from here on. The order matters: the
// player goes before the output, and the mixer both used goes last.
void TPrelistenFrm::Shutdown() {
    FClosed = true;
    if (FOwner) FOwner->removeEventFilter(this);
    g_left = x();
    g_top = y();
    // The mute is undone if it is still on, was off when the window opened and its box is still
    // checked. A playlist the operator had muted before (state 1) stays muted.
    if (g_mute.GetPlaylist && g_mute.TogglePlaylist && g_mute.GetPlaylist() && g_playlistMuteState == 0 &&
        chMutePlaylist->isChecked())
        g_mute.TogglePlaylist();
    if (g_mute.GetMonitor && g_mute.ToggleMonitor && g_mute.GetMonitor() && g_monitorMuteState == 0 &&
        chMuteMonitor->isChecked())
        g_mute.ToggleMonitor();
    // Only the current window gives output 2 back; for any other, the output may already be open
    // on a newer window's mixer.
    const bool current = g_current == this;
    if (current) g_current = nullptr;
    tmrPlayback->stop();
    tmrNextTrack->stop();
    tmrClose->stop();
    FPlayer.reset();
    // Output 2 leaves the mixer before it is freed. On a shared card the other outputs keep
    // the device open (it closes with its last output).
    if (current)
        if (TAudio* audio = dm_player::Audio()) audio->FreeOutput(kPrelistenOutput);
    if (PlaybackMixer) snd::freeChannel(PlaybackMixer);
    PlaybackMixer = 0;
    // Back to "not read", or the next window would take these old states as its starting point.
    g_playlistMuteState = g_monitorMuteState = -1;
}

namespace frm_prelisten {

// Throws EPrelistenError when playback is not configured, before the open window is touched. AEnum
// is kept beyond this call: Step asks it for each further track.
void ShowPrelistenWindow(const QString& AFileName, IPrelistenTrackEnum* AEnum) {
    TPlayback* mp = dm_player::MainPlayback();
    if (!mp || !mp->StreamManager()) throw EPrelistenError("Playback is not configured.");
    // The old window must let go of output 2 before the new constructor opens it on another mixer.
    ClosePrelistenWindow();
    // Over a modal dialog the window belongs to that dialog: input reaches it while the dialog
    // runs, and it closes with the dialog.
    auto* w = new TPrelistenFrm(AFileName, AEnum, QApplication::activeModalWidget());
    // Set before the show, which can already end in a close: Shutdown frees output 2 only for the
    // current window.
    g_current = w;
    w->Prepare();
    w->show();
    // The operator's keys (Escape, the buttons) reach the window at once.
    w->raise();
    w->activateWindow();
}

// Shows an EPrelistenError as a message; other exceptions pass through to the caller.
void TryShowPrelistenWindow(const QString& AFileName, IPrelistenTrackEnum* AEnum) {
    try {
        ShowPrelistenWindow(AFileName, AEnum);
    } catch (const EPrelistenError& e) {
        hv_utils::MyMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    }
}

void ClosePrelistenWindow() {
    // Shutdown clears g_current during close(), so the local copy carries the call. Without a
    // window nothing happens.
    if (TPrelistenFrm* w = g_current) w->close();
}

TPrelistenFrm* PrelistenWindow() { return g_current; }

// To be set before a window opens, as Prepare reads them once. An empty getter hides its check
// box.
void SetPrelistenMuteProcs(std::function<bool()> AGetPlaylistMute, std::function<bool()> AGetMonitorMute,
                           std::function<void()> ATogglePlaylistMute, std::function<void()> AToggleMonitorMute) {
    g_mute = {std::move(AGetPlaylistMute), std::move(AGetMonitorMute), std::move(ATogglePlaylistMute),
              std::move(AToggleMonitorMute)};
}

// Tells whether another output in use plays on the card of output 2. False when there are no
// settings or no such slot.
bool IsPrelistenDeviceShared() {
    TSystemIni* sys = com_settings::SystemIni();
    const TOutputDevice* p = OutputSlot(kPrelistenOutput);
    if (!sys || !p) return false;
    // The device a slot names: ":default" is the system's default card (on the plain method
    // the settings give it index 1, which is also a real card's index here).
    const auto device = [](const TOutputDevice* d) {
        return (d->Method == 0 || d->Method == 1) && d->GetIsDefault() ? audio_main::DefaultOutputDevice()
                                                                         : d->GetDeviceIdx();
    };
    // True for a slot set to the default card and, on method 0, also for one that names that card
    // by its number.
    const auto isDefault = [&device](const TOutputDevice* d) {
        return d->GetIsDefault() || (d->Method == 0 && device(d) >= 0 && device(d) == audio_main::DefaultOutputDevice());
    };
    const int pDev = device(p);
    for (int i = 0; i < sys->OutputDevice()->Count(); ++i) {
        if (i == kPrelistenOutput) continue;
        const TOutputDevice* o = sys->OutputDevice()->Items(i);
        if (o->DevType == TSoundDevice::odNotUsed) continue;
        // Numbers are compared within one method: two slots on method 1 with device 3 share it.
        // Between methods 0 and 1 the default card is the one link, tested both ways round: method
        // 0 naming the default card's number meets method 1 set to the default.
        if ((o->Method == p->Method && device(o) == pDev) || (o->Method == 0 && isDefault(o) && p->Method == 1 && p->GetIsDefault()) ||
            (p->Method == 0 && isDefault(p) && o->Method == 1 && o->GetIsDefault()))
            return true;
    }
    return false;
}

} // namespace frm_prelisten
