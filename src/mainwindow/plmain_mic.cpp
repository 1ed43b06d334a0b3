// The main window's microphone: the two MIC buttons (one in the transport row, one at the foot
// of the centre level panel) that show and switch the microphone, the push-to-talk areas over
// them, and the microphone menu.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvControlTypes.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mic.h"
#include "frames_services.h"
#include "hv_colors.h"

#include <QBoxLayout>
#include <QMenu>
#include <QMouseEvent>

namespace {

// A transparent area filling its button: the left mouse button held down is push-to-talk.
class TPushToTalkArea : public QWidget {
public:
    // The callback gets true when a hold starts and false when it ends, and the two values
    // strictly alternate.
    TPushToTalkArea(QWidget* AParent, std::function<void(bool)> AOnPress)
        : QWidget(AParent), FOnPress(std::move(AOnPress)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The press is accepted here and not passed on, so the button underneath gets no click of its
    // own. FHeld keeps a second press from being reported before a release.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && !FHeld) {
            FHeld = true;
            FOnPress(true);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a release that matches a reported press counts; once hideEvent has reported the
        // end, a late release finds FHeld false and does nothing.
        if (e->button() == Qt::LeftButton && FHeld) {
            FHeld = false;
            FOnPress(false);
        }
    }
    // A hidden area releases what it held (the option turned off under the mouse).
    void hideEvent(QHideEvent*) override {
        if (FHeld) {
            FHeld = false;
            FOnPress(false);
        }
    }

private:
    std::function<void(bool)> FOnPress;
    bool FHeld = false;
};

} // namespace

// The menu is built before the buttons, whose context menu handlers open FMICPopup. MICPopupPopup
// and the click handlers ask for the actions again by the object names set here.
void TForm1::SetUpMicControls() {
    FMICPopup = new QMenu(this);
    FMICPopup->setObjectName(QStringLiteral("MICPopup"));
    auto item = [this](const char* AName, const QString& AText) {
        QAction* a = FMICPopup->addAction(AText);
        a->setObjectName(QLatin1String(AName));
        return a;
    };
    connect(item("DSP2", QStringLiteral("DSP...")), &QAction::triggered, this, [this] { DSP1Click(); });
    connect(item("Settings2", QStringLiteral("Settings...")), &QAction::triggered, this, [this] { Settings1Click(); });
    FMICPopup->addSeparator();
    connect(item("Prelisten1", QStringLiteral("Prelisten")), &QAction::triggered, this, [this] { Prelisten1Click(); });
    FMICPopup->addSeparator();
    QAction* bed = item("UseBed1", QStringLiteral("Use Bed"));
    bed->setCheckable(true);
    connect(bed, &QAction::triggered, this, [this] { UseBed1Click(); });
    // An existing action is reused, so its tick is shared with wherever else it appears; if there
    // is none, the menu simply lacks the item.
    if (QAction* side = Action("Sidechaincompressor1")) FMICPopup->addAction(side);
    QAction* next = item("NextAfterMicOff", QStringLiteral("Play next track after MIC is turned off"));
    next->setCheckable(true);
    connect(next, &QAction::triggered, this, [this] { NextAfterMicOffClick(); });
    connect(FMICPopup, &QMenu::aboutToShow, this, [this] { MICPopupPopup(); });

    // Builds one button with its push-to-talk area laid over the whole face. Both buttons lead to
    // the same MicBtnClick and PushToTalk, so it makes no difference which one is used.
    auto button = [this](QWidget* AParent, const char* AName, const char* AArea) {
        auto* b = new THvButton2(AParent);
        b->setObjectName(QLatin1String(AName));
        b->Caption = QStringLiteral("MIC");
        b->SetHint(QStringLiteral("Microphone"));
        b->setAccessibleName(QStringLiteral("MIC"));
        b->ColorNormal = TColor(16250871);
        b->ColorDown = TColor(3487231);
        b->ColorHover = TColor(15132390);
        b->ColorHoverDown = TColor(5197823);
        b->FrameColor = clGray;
        b->setMinimumSize(48, 30);
        b->OnClick = [this](QObject*) { MicBtnClick(); };
        auto* area = new TPushToTalkArea(b, [this](bool APressed) { PushToTalk(APressed); });
        area->setObjectName(QLatin1String(AArea));
        area->hide();
        auto* fill = new QHBoxLayout(b);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(area);
        // A shown area covers its button, so both need the menu handler. The position arrives in
        // the coordinates of the clicked widget and is mapped from that same widget.
        for (QWidget* w : {static_cast<QWidget*>(b), static_cast<QWidget*>(area)}) {
            w->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(w, &QWidget::customContextMenuRequested, this,
                    [this, w](const QPoint& P) { FMICPopup->popup(w->mapToGlobal(P)); });
        }
        // Stays hidden until UpdateMicButtonDisplay finds a usable input.
        b->hide();
        return b;
    };
    FMicBtn = button(ui->pnPlayback, "MicBtn", "lbPTT1");
    ui->pnPlaybackLayout->addWidget(FMicBtn);
    QWidget* center = ui->pnlCenterLevel;
    FMicBtn2 = button(center, "MicBtn2", "lbPTT2");
    FMicBtn2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (auto* l = qobject_cast<QBoxLayout*>(center->layout())) l->addWidget(FMicBtn2);
    // The centre panel shown or hidden moves the microphone button.
    connect(ui->Centerpanel1, &QAction::toggled, this, [this] { UpdateMicButtonDisplay(); });
}

// Reading FMicBtn is enough, since MicBtnClick gives both buttons the same state.
bool TForm1::GetMicButtonState() {
    return FMicBtn && FMicBtn->Down();
}

void TForm1::SetMicButtonState(bool AState) {
    THvButton2 *b = FMicBtn, *b2 = FMicBtn2;
    // Without the buttons the switch does nothing, and the state stays as it is.
    if (!b || !b2 || (b->isHidden() && b2->isHidden())) return;
    // MicBtnClick toggles, so the button is first set to the opposite of the wanted state: for
    // AState true, Down becomes false, and the click reads that and switches on. Asking for the
    // state already in effect therefore runs SwitchMicrophone again.
    b->SetDown(!AState);
    MicBtnClick();
}

void TForm1::MicBtnClick() {
    THvButton2 *b = FMicBtn, *b2 = FMicBtn2;
    if (!b || !b2 || (b->isHidden() && b2->isHidden())) return;
    const bool on = !b->Down();
    // The buttons change before the microphone is switched, so GetMicButtonState already gives the
    // new state during SwitchMicrophone.
    b->SetDown(on);
    b2->SetDown(on);
    // The archive, the input, the start or stop, the ducking slide, the next track and the
    // monitor (a failed start leaves the buttons down and slides nothing).
    cv_mic::SwitchMicrophone(on);
}

void TForm1::PushToTalk(bool APressed) { SetMicButtonState(APressed); }

void TForm1::UpdateMicButtonDisplay() {
    THvButton2 *b = FMicBtn, *b2 = FMicBtn2;
    if (!b || !b2) return;
    const TSystemIni* sys = com_settings::SystemIni();
    const TInputDevicesList* inputs = sys ? sys->Inputs() : nullptr;
    // A first input with a negative Method counts as no input, just like an empty list or missing
    // settings.
    const bool capture = inputs && inputs->Count() > 0 && inputs->Items(0)->Method >= 0;
    b2->setVisible(capture);
    // FMicBtn2 sits inside the centre panel and vanishes with it, so FMicBtn takes over only while
    // that panel is hidden; at most one of the two is seen.
    b->setVisible(capture && ui->pnlCenterLevel->isHidden());
    UpdatePTTLabels();
}

void TForm1::UpdatePTTLabels() {
    const TProfile* p = Profile();
    const bool on = p && p->MicPushToTalk;
    for (const char* n : {"lbPTT1", "lbPTT2"})
        if (auto* w = findChild<QWidget*>(QLatin1String(n))) w->setVisible(on);
}

// Copies the stored settings into the ticks each time the menu opens, so changes made elsewhere
// show up. setChecked does not emit triggered, so the click handlers do not run from here.
void TForm1::MICPopupPopup() {
    if (const TSystemIni* sys = com_settings::SystemIni()) Action("UseBed1")->setChecked(sys->MicUseBed);
    if (const TProfile* p = Profile()) Action("NextAfterMicOff")->setChecked(p->NextTrackAfterMicOff);
    if (const TSystemIni* sys = com_settings::SystemIni())
        if (QAction* side = Action("Sidechaincompressor1")) side->setChecked(sys->MicSidechain);
}

void TForm1::UseBed1Click() {
    // The item ticked itself already.
    if (TSystemIni* sys = com_settings::SystemIni()) sys->MicUseBed = Action("UseBed1")->isChecked();
}

void TForm1::NextAfterMicOffClick() {
    if (TProfile* p = Profile()) p->NextTrackAfterMicOff = Action("NextAfterMicOff")->isChecked();
}

void TForm1::Prelisten1Click() {
    if (const auto& show = frames_services::Services().ShowPrelistenWindow) show(QStringLiteral("mic.in"), nullptr);
}
