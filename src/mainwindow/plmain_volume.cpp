// The main window's level controls: the volume slider over every output with its value hint,
// the whole-output mute (the volume picture) and the monitor mute, the pre-listen window's
// mutes, the gain slider of the main player (also applied to the overlays and the playing
// carts) with its label, and the three level meters with their menu.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvLevelGraph.h"
#include "HvTrack.h"
#include "TBar.h"
#include "audio_levels.h"
#include "audio_main.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_mic.h"
#include "cv_overlay.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_overlay.h"
#include "mainthread.h"
#include "plmain_onair.h"
#include "thrd_VisUpdate.h"
#include "timer.h"
#include "zebStatusBar.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace {

// False only while a slide step moves the volume slider: a change by anyone else stops the
// slide.
bool g_userMove = true;

// The volume picture: a speaker in AInk, crossed out in red while muted (image index 4, else 3).
QIcon VolumeIcon(bool AMuted, const QColor& AInk) {
    // The picture is painted from code so that its ink can follow the window's colours. The
    // speaker body fills the left part up to x = 12, and the right part carries either the cross
    // or the two sound arcs, never both.
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AInk);
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(7, 7);
    path.lineTo(12, 3);
    path.lineTo(12, 17);
    path.lineTo(7, 13);
    path.lineTo(3, 13);
    path.closeSubpath();
    p.drawPath(path);
    // The pen was off for the filled body and is set only now for the strokes. Only this pen turns
    // red, so a muted speaker keeps its body in AInk.
    p.setPen(QPen(AMuted ? QColor(0xC0, 0, 0) : AInk, 1.6));
    if (AMuted) {
        p.drawLine(14, 7, 19, 13);
        p.drawLine(19, 7, 14, 13);
    } else {
        // Qt counts arc angles in sixteenths of a degree: the start at -60 and the span of 120
        // degrees give a curve that opens around three o'clock, away from the speaker.
        p.drawArc(QRectF(9, 6, 7, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(9, 3, 10, 14), -60 * 16, 120 * 16);
    }
    return QIcon(QPixmap::fromImage(img));
}

// ATag travels in the action's data and is what the click handlers read back: a dB number for Max,
// a source number for Source. The object name matters too, because ApplyProfileVolume and
// Peak1Click ask for the items by it.
QAction* RadioItem(QMenu* AMenu, QActionGroup* AGroup, const char* AName, const QString& AText, int ATag, bool AChecked) {
    QAction* a = AMenu->addAction(AText);
    a->setObjectName(QLatin1String(AName));
    a->setCheckable(true);
    a->setChecked(AChecked);
    a->setData(ATag);
    AGroup->addAction(a);
    return a;
}

// Turns a knob position of 0 to 999 into a volume of 0 to 100 by integer division. The added 1 is
// what lets the top end reach full volume: 999 gives 1000 / 10 = 100, 989 gives 99, while 8 still
// gives 0.
int SliderVolume(int APosition) { return (APosition + 1) / 10; }

// Ticks AItem among the items of its menu.
void SetTicked(QAction* AItem) {
    // AItem must belong to a group. Setting the check mark from code emits toggled but not
    // triggered, so the click handlers, which are connected to triggered, do not run from here.
    for (QAction* a : AItem->actionGroup()->actions()) {
        a->setProperty("Ticked", a == AItem);
        a->setChecked(a == AItem);
    }
}

plmain::TControlSeams g_controlSeams;

} // namespace

// Hands out the one shared set of callbacks by reference, so that other code can fill it in. A
// callback may still be unset when a control is used, so callers test it first, as btnAutoAmpClick
// does.
plmain::TControlSeams& plmain::ControlSeams() { return g_controlSeams; }

// Builds the controls that the form file does not hold. Several are later looked up by object name
// (imgVolume, pnVolHint, btMute, the three meters), so a renamed control would silently drop out
// of the methods that search for it.
void TForm1::SetUpVolumeControls() {
    // The volume picture beside the slider; its click mutes every output.
    auto* img = new QToolButton(ui->pnPlaylistInfo);
    img->setObjectName(QStringLiteral("imgVolume"));
    img->setAutoRaise(true);
    img->setIcon(VolumeIcon(false, QColor(0x30, 0x30, 0x30)));
    img->setProperty("ImageIndex", 3);
    img->setAccessibleName(QStringLiteral("Mute"));
    ui->pnPlaylistInfoLayout->insertWidget(ui->pnPlaylistInfoLayout->indexOf(ui->tbVol), img);
    connect(img, &QToolButton::clicked, this, [this] { ToggleMute(); });

    // The hint is a child of the window and not of the slider's panel, so it can float above the
    // slider without being cut off. tbVolMouseMove therefore places it in window coordinates.
    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("pnVolHint"));
    hint->setAutoFillBackground(true);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    hint->setPalette(pal);
    hint->setFrameShape(QFrame::Box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFixedSize(32, 18);
    hint->hide();

    THvTrack* vol = ui->tbVol;
    vol->OnPosChange = [this](QObject*) { tbVolPosChange(); };
    // Showing the hint is also the switch for the mouse tracking: tbVolMouseMove returns at once
    // while it is hidden. Without the playback right it stays hidden, and moving the mouse does
    // nothing here. The direct call at the end places the hint before the first move.
    vol->OnMouseDown = [this, hint](QObject*, TMouseButton, TShiftState, int X, int) {
        if (UAC::HasPerm(ucPlayback, false)) {
            hint->show();
            hint->raise();
            tbVolMouseMove(X);
        }
    };
    vol->OnMouseMove = [this](QObject*, TShiftState, int X, int) { tbVolMouseMove(X); };
    vol->OnMouseUp = [hint](QObject*, TMouseButton, TShiftState, int, int) { hint->hide(); };

    // The monitor mute in the toolbar.
    auto* mute = new THvSpeedButton(ui->Panel3);
    mute->setObjectName(QStringLiteral("btMute"));
    mute->setCheckable(true);
    mute->setText(QStringLiteral("Mute monitor"));
    mute->setToolTip(QStringLiteral("Mute monitor"));
    mute->setAccessibleName(QStringLiteral("Mute monitor"));
    ui->Panel3Layout->addWidget(mute);
    mute->OnClick = [this](QObject*) { btMuteClick(); };

    // The level tab: two meters, the gain slider with its label, AutoAmp and the gap killer.
    auto* level = new QWidget(ui->pnControl);
    level->setObjectName(QStringLiteral("tsLevel"));
    // The control panel's height is the operator's (the splitter): the tab takes what it gets.
    level->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* row = new QHBoxLayout(level);
    row->setContentsMargins(2, 2, 2, 2);
    // One recipe for all three meters, so they share the scale, the menu and the click handler.
    // The top of 0 dB is only a start value that ApplyProfileVolume replaces.
    auto meter = [this](QWidget* AParent, const char* AName) {
        auto* m = new THvLevelGraph2(AParent);
        m->setObjectName(QLatin1String(AName));
        m->SetBottom_dB(-30);
        m->SetMax_dB(0);
        m->setMinimumSize(24, 20);
        m->setFocusPolicy(Qt::TabFocus);
        m->setAccessibleName(QStringLiteral("Level"));
        m->setContextMenuPolicy(Qt::CustomContextMenu);
        // FLevelPopup is created further down in this method. That works because the member is
        // read when the menu is asked for, not when the handler is connected.
        connect(m, &QWidget::customContextMenuRequested, this, [this, m](const QPoint& P) {
            FLevelPopup->popup(m->mapToGlobal(P));
        });
        m->OnClick = [this](QObject* S) { HvLevelGraph21Click(S); };
        return m;
    };
    row->addWidget(meter(level, "HvLevelGraph21"));
    row->addWidget(meter(level, "HvLevelGraph22"));
    auto* gain = new TTBar(level);
    FGain = gain;
    gain->setObjectName(QStringLiteral("Gain"));
    gain->setOrientation(Qt::Vertical);
    // The lowest step stands for silence in the label: GainChange writes -31 as "-Inf dB". SetGain
    // clamps to the same two ends, so the limits have to be changed together.
    gain->SetMin(-31);
    gain->SetMax(31);
    gain->SetPosition(0);
    gain->setTickPosition(QSlider::TicksBothSides);
    gain->setToolTip(QStringLiteral("Gain"));
    gain->setAccessibleName(QStringLiteral("Gain"));
    // Connected after the start position is set, so building the slider does not push a gain of 0
    // to the player, the overlays and the carts.
    gain->OnChange = [this](QObject*) { GainChange(); };
    gain->OnMouseRight = [this](QObject*) { GainMouseRight(); };
    gain->setMinimumHeight(20);
    row->addWidget(gain);
    auto* col = new QVBoxLayout();
    auto* gainLabel = new QLabel(QStringLiteral("0 dB"), level);
    FGainLabel = gainLabel;
    gainLabel->setObjectName(QStringLiteral("lbcmgain"));
    gainLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(gainLabel);
    auto* autoAmp = new QPushButton(QStringLiteral("AutoAmp:"), level);
    autoAmp->setObjectName(QStringLiteral("btnAutoAmp"));
    autoAmp->setAccessibleName(QStringLiteral("AutoAmp:"));
    connect(autoAmp, &QPushButton::clicked, this, [this] { btnAutoAmpClick(); });
    col->addWidget(autoAmp);
    auto* gapKiller = new QPushButton(QStringLiteral("Gap killer:"), level);
    gapKiller->setObjectName(QStringLiteral("btnGapKiller"));
    gapKiller->setAccessibleName(QStringLiteral("Gap killer:"));
    // The callback is fetched at each click, so it may be filled in after the window is built.
    // While it is unset the button does nothing.
    connect(gapKiller, &QPushButton::clicked, this, [] {
        if (const auto& open = plmain::OperationSeams().OpenSettingsWindow) open(3, 0);
    });
    col->addWidget(gapKiller);
    row->addLayout(col);
    ui->pnControlLayout->insertWidget(0, level);

    // The centre level panel: the third meter (the microphone button joins it).
    auto* center = ui->pnlCenterLevel;
    auto* centerLayout = qobject_cast<QVBoxLayout*>(center->layout());
    if (!centerLayout) centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(2, 2, 2, 2);
    centerLayout->addWidget(meter(center, "HvLevelGraph23"), 1);

    // The meters' menu.
    FLevelPopup = new QMenu(this);
    FLevelPopup->setObjectName(QStringLiteral("LevelPopup"));
    QMenu* max = FLevelPopup->addMenu(QStringLiteral("Max"));
    auto* maxGroup = new QActionGroup(this);
    // The tag is the meter's top in dB, which N0dB1Click passes on unchanged. The items ticked
    // here are defaults that hold until ApplyProfileVolume runs.
    RadioItem(max, maxGroup, "N0dB1", QStringLiteral("0 dB"), 0, true);
    RadioItem(max, maxGroup, "N3dB1", QStringLiteral("3 dB"), 3, false);
    QMenu* type = FLevelPopup->addMenu(QStringLiteral("Type"));
    auto* typeGroup = new QActionGroup(this);
    RadioItem(type, typeGroup, "Peak1", QStringLiteral("Peak"), 0, true);
    RadioItem(type, typeGroup, "RMS1", QStringLiteral("RMS"), 1, false);
    QMenu* source = FLevelPopup->addMenu(QStringLiteral("Source"));
    auto* sourceGroup = new QActionGroup(this);
    // These tags are turned directly into TNPVisSource values by AudioMix1Click, so their numbers
    // must stay in step with that enumeration.
    RadioItem(source, sourceGroup, "AudioMix1", QStringLiteral("Audio Mix"), 0, true);
    RadioItem(source, sourceGroup, "Input11", QStringLiteral("Input 1"), 1, false);
    RadioItem(source, sourceGroup, "Input12", QStringLiteral("Input 2"), 2, false);
    RadioItem(source, sourceGroup, "Input13", QStringLiteral("Input 3"), 3, false);
    // Which item is ticked is kept in "Ticked": the group ticks a chosen item before its
    // handler runs, and a ticked item chosen again must do nothing.
    for (QActionGroup* g : {maxGroup, typeGroup, sourceGroup})
        for (QAction* a : g->actions()) a->setProperty("Ticked", a->isChecked());
    for (QAction* a : maxGroup->actions()) connect(a, &QAction::triggered, this, [this, a] { N0dB1Click(a); });
    for (QAction* a : typeGroup->actions()) connect(a, &QAction::triggered, this, [this, a] { Peak1Click(a); });
    for (QAction* a : sourceGroup->actions()) connect(a, &QAction::triggered, this, [this, a] { AudioMix1Click(a); });
}

// Connects the finished controls to the player and the meter updates. It needs SetUpVolumeControls
// to have run and FOnAir to exist, since NPBar is read from it unless the system settings switch
// the meter thread off.
void TForm1::ShowStageVolume() {
    if (TPlayback* p = dm_player::MainPlayback()) {
        // Steps of a slide started by SlideMainVol come back to the window through this callback.
        p->OnCustomSlider = [this](TPlayback* S, double APos) { CustomSliderStep(S, APos); };
        // The player may outlive the window.
        p->OnStreamTermsChange = [w = QPointer<TForm1>(this)](TPlayback*) {
            if (w) w->WakeGainLabel();
        };
    }
    // Missing system settings count as "not disabled", so the meters are registered in that case
    // too. AudioMix1Click applies the same test before it starts the timer.
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys || !sys->DisableVisThread) {
        QList<THvLevelGraph2*> meters;
        for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"})
            meters << findChild<THvLevelGraph2*>(QLatin1String(n));
        thrd_VisUpdate::SetDisplays(meters, FOnAir->NPBar);
    }
    // Sends the slider's present position to the outputs and the status bar once, without waiting
    // for the first move of the knob.
    tbVolPosChange();
}

// Brings the controls in line with the loaded profile. The ticks are set through SetTicked, so no
// click handler runs and nothing is written back to the profile.
void TForm1::ApplyProfileVolume() {
    const TProfile* p = Profile();
    if (!p) return;
    if (auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"))) mute->setChecked(p->MutePressed);
    // Only a stored 3 selects the higher scale. Whatever else the profile holds, such as 5, falls
    // back to 0 dB, and the menu tick below is chosen by the same test.
    for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"})
        if (auto* m = findChild<THvLevelGraph2*>(QLatin1String(n))) m->SetMax_dB(p->LevelMeterMax == 3 ? 3 : 0);
    SetTicked(Action(p->LevelMeterMax == 3 ? "N3dB1" : "N0dB1"));
    SetTicked(Action(p->LevelMeterRMS ? "RMS1" : "Peak1"));
    if (const TPlayerIni* ini = com_settings::PlayerIni())
        SetTicked(Action(ini->VisSource == vsInput1 ? "Input11" : ini->VisSource == vsInput2 ? "Input12" : ini->VisSource == vsInput3 ? "Input13" : "AudioMix1"));
    thrd_VisUpdate::SetRmsLevelMode(p->LevelMeterRMS);
    // Comes after the mute button has been set from the profile, because the monitor volume is
    // worked out from the button's state.
    ApplyMonitorVolume();
}

// ---- Volume -------------------------------------------------------------------------------------

void TForm1::tbVolPosChange() {
    TPlayback* player = dm_player::MainPlayback();
    // A slide's own steps arrive with g_userMove false and pass by. Every other call ends a
    // running slide, ToggleMute's included. The flag set here makes CustomSliderStep drop steps
    // that were already on their way.
    if (g_userMove && player && player->VolSliderCustom()->GetActive()) {
        player->VolSliderCustom()->Stop();
        FVolSlideCancelled = true;
    }
    // Muting leaves the knob where it is, so unmuting finds the old volume again: position 499
    // gives 0 while muted and (499 + 1) / 10 = 50 afterwards.
    const int v = IsOutputMuted() ? 0 : SliderVolume(ui->tbVol->Position());
    if (TAudio* audio = dm_player::Audio()) {
        const TPlayerIni* ini = com_settings::PlayerIni();
        const bool mainOnly = ini && ini->VolumeSliderMainOnly;
        auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"));
        const size_t n = audio->GetOutputs().size();
        for (size_t i = 0; i < n; ++i) {
            // With the slider limited to the main output, the monitor does not follow the knob: it
            // gets 0 or 100 from ApplyMonitorVolume, or a plain 100 when the mute button is hidden
            // or absent. Otherwise a muted monitor is skipped, so moving the knob cannot bring its
            // sound back.
            if (i == 1 && mainOnly) {
                if (mute && !mute->isHidden()) ApplyMonitorVolume();
                else audio->SetVolume(1, 100);
            } else if (i == 1 && IsMonitorMuted()) {
                // stays as it is
            } else {
                // Reached by every output except the monitor, and by the monitor as well when it
                // is not muted and the slider covers all outputs.
                audio->SetVolume(qint32(i), v);
            }
        }
    }
    // The value hint follows the knob (the slider reports the mouse before it moves).
    if (auto* hint = findChild<QLabel*>(QStringLiteral("pnVolHint")); hint && !hint->isHidden())
        hint->setText(QString::number(std::nearbyint(ui->tbVol->Position() / 10.0)));
    TzebStatusBar* bar = ui->StatusBar1;
    if (bar->Panels().Count() > 0) {
        // The panel shows the volume sent to the outputs, so it reads 0 while muted even though
        // the knob stands higher. An empty language entry falls back to the English word.
        const QString word = com_settings::LangStrings[74].isEmpty() ? QStringLiteral("Volume") : com_settings::LangStrings[74];
        bar->Panels()[0]->SetText(QStringLiteral("%1: %2").arg(word).arg(v));
    }
}

// Moves the hint along with the mouse. AX is measured from the slider's left edge. A hidden hint
// means that no permitted press is under way.
void TForm1::tbVolMouseMove(int AX) {
    auto* hint = findChild<QLabel*>(QStringLiteral("pnVolHint"));
    if (!hint || hint->isHidden()) return;
    hint->setText(QString::number(std::nearbyint(ui->tbVol->Position() / 10.0)));
    const int w = hint->width();
    // Keeps the hint over the slider: with a hint 32 wide and a slider 200 wide, AX 5 becomes 16
    // and AX 195 becomes 184. The inner max matters for a slider narrower than the hint, because
    // std::clamp is undefined when its upper bound lies below the lower one.
    const int c = std::clamp(AX, w / 2, std::max(w / 2, ui->tbVol->width() - w / 2));
    const QPoint origin = ui->tbVol->mapTo(this, QPoint(0, 0));
    // The hint is centred on the clamped point and sits directly above the slider. At the left end
    // this gives 16 - 16 - 1, one pixel left of the slider's edge.
    hint->move(origin.x() + c - int(std::nearbyint(w / 2.0)) - 1, origin.y() - hint->height());
}

// Moves the main volume to APosition, in slider units and not in percent. The player's custom
// slider produces the steps; without a player there is nothing to time them, so the knob jumps to
// the target.
void TForm1::SlideMainVol(int APosition, int AMs) {
    const int target = std::clamp(APosition, 0, 999);
    TPlayback* player = dm_player::MainPlayback();
    if (!player) {
        ui->tbVol->SetPosition(target);
        return;
    }
    // Has to be cleared before the slide starts. A flag left over from an earlier cancelled slide
    // would make CustomSliderStep ignore all steps of the new one.
    FVolSlideCancelled = false;
    player->VolSliderCustom()->StartSlider(ui->tbVol->Position(), target, AMs);
}

void TForm1::CustomSliderStep(TPlayback*, double APosition) {
    // A step handed over after the user took the slider is late: the user's position stays.
    if (FVolSlideCancelled) return;
    // Setting the position leads back into tbVolPosChange. With the flag down, that call sends the
    // new volume but does not take the step for a user's move and stop the slide that produced it.
    g_userMove = false;
    ui->tbVol->SetPosition(int(std::trunc(APosition)));
    g_userMove = true;
}

// The flag has to flip first, because the picture is drawn from it. The second call then sends the
// volumes again, although the knob has not moved.
void TForm1::ToggleMute() {
    FMuting = !FMuting;
    UpdateVolumePicture();
    tbVolPosChange();
}

// Must be called again whenever the mute or the window colours change, since the icon is a
// finished picture. Without a profile, or on a light window, the ink is the same dark grey as at
// start-up.
void TForm1::UpdateVolumePicture() {
    auto* img = findChild<QToolButton*>(QStringLiteral("imgVolume"));
    if (!img) return;
    img->setProperty("ImageIndex", FMuting ? 4 : 3);
    // The picture lies on the window colour: on a dark one it is drawn in the window font's colour.
    const TProfile* p = Profile();
    img->setIcon(VolumeIcon(FMuting, p && DarkWindow() ? hv_controls::ToQColor(p->WindowFont.Color) : QColor(0x30, 0x30, 0x30)));
}

// The button is checkable and has already switched when this runs. A refused click therefore has
// to be undone from the profile, which still holds the last accepted state.
void TForm1::btMuteClick() {
    auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"));
    if (!UAC::HasPerm(ucPlayback, true)) {
        // Refused: the button shows the state in force again.
        if (const TProfile* p = Profile(); p && mute) mute->setChecked(p->MutePressed);
        return;
    }
    // The profile is updated only past the permission check, so it can serve as the state to
    // return to after a later refusal.
    if (TProfile* p = Profile(); p && mute) p->MutePressed = mute->isChecked();
    ApplyMonitorVolume();
}

// Sets output 1 alone. While the mute button is hidden or no audio exists, the monitor's volume is
// left untouched.
void TForm1::ApplyMonitorVolume() {
    auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"));
    TAudio* audio = dm_player::Audio();
    if (!mute || mute->isHidden() || !audio) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    int v;
    // The order decides: a mute wins over both settings, then a slider limited to the main output
    // gives the fixed 100, and only then does the knob count, with position 750 giving 75.
    if (mute->isChecked() || cv_mic::MonitorMutedByMic()) v = 0; // the microphone's mute holds too
    else if (ini && ini->VolumeSliderMainOnly) v = 100;
    else v = int(std::nearbyint(ui->tbVol->Position() / 10.0));
    audio->SetVolume(1, v);
}

// Any one of three independent mutes is enough: the toolbar button, the pre-listen window's switch
// or the microphone. A pressed button counts only while it is not hidden. In Qt isHidden reports
// an explicit hide, so a button whose window is not on screen yet still counts.
bool TForm1::IsMonitorMuted() const {
    auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"));
    return (mute && !mute->isHidden() && mute->isChecked()) || FPrelistenMuteMonitor || cv_mic::MonitorMutedByMic();
}

// Works out a volume for the monitor without setting anything. With the slider limited to the main
// output, only the mute button chooses between 0 and 100; otherwise the monitor and output mutes
// both give 0, and the knob decides the rest.
int TForm1::MonitorVolumeNow() const {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (ini && ini->VolumeSliderMainOnly) {
        auto* mute = findChild<THvSpeedButton*>(QStringLiteral("btMute"));
        return mute && !mute->isHidden() && mute->isChecked() ? 0 : 100;
    }
    return IsMonitorMuted() || IsOutputMuted() ? 0 : SliderVolume(ui->tbVol->Position());
}

// Flips the switch and then sends output 0 its volume, worked out afresh from IsOutputMuted and
// the knob. The other outputs are not written here.
void TForm1::TogglePrelistenMute() {
    FPrelistenMute = !FPrelistenMute;
    if (TAudio* audio = dm_player::Audio()) audio->SetVolume(0, IsOutputMuted() ? 0 : SliderVolume(ui->tbVol->Position()));
}

// The switch must flip before IsMonitorMuted is asked, because that method reads it. Turning it
// off does not always bring the sound back: the monitor stays at 0 while the toolbar button or the
// microphone still mutes it.
void TForm1::TogglePrelistenMuteMonitor() {
    FPrelistenMuteMonitor = !FPrelistenMuteMonitor;
    if (TAudio* audio = dm_player::Audio()) audio->SetVolume(1, IsMonitorMuted() ? 0 : SliderVolume(ui->tbVol->Position()));
}

void TForm1::SeguePrelistenMsg(quintptr AWParam) {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini || !ini->MutePlaybackOnPrelistenSecondary) return;
    // A parameter of 1 asks for sound, any other value asks for the mute. The toggle runs only
    // when the present state is the opposite: 1 while muted unmutes, 0 while unmuted mutes, and a
    // repeated message changes nothing.
    if ((AWParam == 1) == FPrelistenMute) TogglePrelistenMute();
}

// ---- Gain ---------------------------------------------------------------------------------------

double TForm1::GetGain() {
    return FGain ? FGain->Position() : 0;
}

void TForm1::SetGain(double AValue) {
    // NaN would pass through the clamp below, and turning it into an int is undefined, so
    // non-finite values are dropped here. Finite ones are rounded and limited: 40.2 ends up as 31.
    if (!std::isfinite(AValue)) return;
    if (FGain) FGain->SetPosition(int(std::clamp(std::nearbyint(AValue), -31.0, 31.0)));
}

// Spreads one whole dB step from the slider to the main player, the overlays and the cart engines.
// It reaches those that exist at this moment.
void TForm1::GainChange() {
    const int p = int(GetGain());
    if (TPlayback* player = dm_player::MainPlayback()) player->SetStreamGain(p);
    if (FGainLabel) FGainLabel->setText(p == -31 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(p));
    if (TOverlayManager* om = cv_overlay::OverlayManager()) {
        for (int i = 0; i < om->Count(); ++i) {
            // An overlay's frame may be of another kind or have no player yet; both cases are
            // skipped.
            auto* fr = dynamic_cast<TOverlayPlaybackFr*>(om->Items(i)->Frame);
            if (fr && fr->Playback()) fr->Playback()->SetStreamGain(p);
        }
    }
    for (TPlaybackEngine* e : HvCartPanel::CartEngines())
        if (e) e->Preamp()->SetByIndex(TPreampValues::idxGain, p);
}

void TForm1::GainMouseRight() {
    if (FGain) FGain->SetPosition(0);
}

// May be called from any thread, since the player reports its changes through it. Off the main
// thread it queues itself to the window's thread, because a QTimer may only be started from the
// thread it lives in.
void TForm1::WakeGainLabel() {
    if (!platform::isMainThread()) {
        QMetaObject::invokeMethod(this, [this] { WakeGainLabel(); }, Qt::QueuedConnection);
        return;
    }
    // Enabling a running timer changes nothing: a stepping slider does not hold it back.
    if (FSlidersOn && FSliders) FSliders->setEnabled(true);
}

// Keeps the gain label showing the sum of the stream gain and the microphone attenuation, in red
// while the attenuation is not zero. A tick that changes something records the result; a later one
// that finds nothing new puts the timer to sleep until WakeGainLabel enables it.
void TForm1::tmrSlidersTimer() {
    TPlayback* player = dm_player::MainPlayback();
    QLabel* label = FGainLabel;
    if (!player || !label) return;
    // Fractions are cut towards zero, so an attenuation of -0.9 counts as 0 and leaves the label
    // in its normal colour.
    const int a = int(std::trunc(player->GetStreamMicAtt()));
    const int g = int(std::trunc(player->GetStreamGain()));
    // Nothing to do while the terms, the label and the palettes are as the last tick left them:
    // the timer sleeps until one of them changes.
    TGainShown& shown = FGainShown;
    if (shown.A == a && shown.G == g && shown.Text == label->text() &&
        shown.WindowPalette == palette().cacheKey() && shown.LabelPalette == label->palette().cacheKey()) {
        FSliders->setEnabled(false);
        return;
    }
    const QColor color = a != 0 ? QColor(Qt::red) : palette().color(QPalette::WindowText);
    if (label->palette().color(QPalette::WindowText) != color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    // The limit applies to the sum: -20 and -12 make -32 and show as "-Inf dB", while exactly -30
    // is still written as a number.
    const QString text = a + g < -30 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(a + g);
    if (label->text() != text) label->setText(text);
    // The palette key is read back after the label was changed, because setPalette gives the label
    // a new one. Keeping the earlier key would make the next tick see a difference that is not
    // there.
    shown = {a, g, label->text(), palette().cacheKey(), label->palette().cacheKey()};
}

// ---- Level meters -------------------------------------------------------------------------------

namespace {
// Ticks AItem among the items of its menu; false when it was ticked already.
bool TickItem(QAction* AItem) {
    if (AItem->property("Ticked").toBool()) return false;
    SetTicked(AItem);
    return true;
}
} // namespace

// Serves both Max items. The new top goes to all three meters at once and into the profile, from
// which ApplyProfileVolume restores it.
void TForm1::N0dB1Click(QAction* AItem) {
    if (!TickItem(AItem)) return;
    const int top = AItem->data().toInt();
    for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"})
        if (auto* m = findChild<THvLevelGraph2*>(QLatin1String(n))) m->SetMax_dB(top);
    if (TProfile* p = Profile()) p->LevelMeterMax = top;
}

void TForm1::Peak1Click(QAction* AItem) {
    if (!TickItem(AItem)) return;
    // Read after TickItem has moved the tick, so it gives the new choice. One handler thus serves
    // both Peak and RMS without looking at which item was clicked.
    const bool rms = Action("RMS1")->property("Ticked").toBool();
    if (TProfile* p = Profile()) p->LevelMeterRMS = rms;
    thrd_VisUpdate::SetRmsLevelMode(rms);
}

// Goes on even if the item was ticked already: the source is stored again and the timer is started
// again. The clamp keeps the tag within the four sources before the cast.
void TForm1::AudioMix1Click(QAction* AItem) {
    SetTicked(AItem);
    if (TPlayerIni* ini = com_settings::PlayerIni()) ini->VisSource = TNPVisSource(std::clamp(AItem->data().toInt(), 0, 3));
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys || !sys->DisableVisThread) thrd_VisUpdate::StartVisTimer();
}

void TForm1::HvLevelGraph21Click(QObject* AMeter) {
    if (auto* m = qobject_cast<THvLevelGraph2*>(AMeter)) {
        // Clears the flag on the clicked meter only; the other two keep theirs. The repaint is
        // requested by hand because assigning a plain field does not cause one.
        m->HitTopLevel = false;
        m->update();
    }
}

void TForm1::btnAutoAmpClick() {
    // The right is checked first, so a refused user gets no window even when the callback is set.
    if (!UAC::HasPerm(ucDSP, true)) return;
    if (const auto& show = plmain::ControlSeams().ShowAutoAmpWindow) show();
}
