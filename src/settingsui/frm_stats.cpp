/*
 * Hosts the broadcast statistics frame in a single window that frees itself on closing. The frame
 * is built on the first show, not in the constructor, and takes its period from the current
 * profile. Closing saves the window position and writes the chosen period back to the profile
 * object, then hides the window and schedules its deletion.
 */
#include "frm_stats.h"

#include "HvPosSave.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "fr_stats.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "tool_windows.h"
#include "ui_frm_stats.h"

#include <QComboBox>
#include <QLayout>
#include <QPointer>
#include <QShortcut>

namespace {
QPointer<TBroadStatsFrm> GStatsWindow;
}

TBroadStatsFrm::TBroadStatsFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TBroadStatsFrm>()) {
    FUi->setupUi(this);
    // The system menu's close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const int m = hv_utils::ScaleDPI(8);
    layout()->setContentsMargins(m, m, m, m);
    setMinimumSize(hv_utils::ScaleDPI(300), hv_utils::ScaleDPI(300));
    settingsui::SizeWindow(this, 616, 400, false);
    HvPosSave1 = new THvPosSave(this);
    HvPosSave1->Key = QStringLiteral("CV.Stats");
    auto* demo = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), this);
    // The frame does not exist before the first show, hence the check.
    connect(demo, &QShortcut::activated, this, [this] {
        if (Stats) Stats->CreateFakeData();
    });
}

TBroadStatsFrm::~TBroadStatsFrm() = default;

void TBroadStatsFrm::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    // The frame pointer doubles as the first-show flag, so later show events leave the frame and
    // the position alone.
    if (!Stats) FormShow();
}

void TBroadStatsFrm::FormShow() {
    Stats = new TStatsFr(this);
    layout()->addWidget(Stats);
    Stats->show();
    Stats->Init(com_settings::GetLangFileName(), com_settings::PlayerIni());
    Stats->SetOnButtonClick([this] { close(); });
    com_settings::TranslateForm(this, QStringLiteral("BroadcastStats.Captions"), true);
    // With no current profile the list starts at index 0.
    if (const TProfile* p = com_settings::CurrentProfile()) Stats->SetStatPeriodIdx(p->StatPeriodIndex);
    else Stats->SetStatPeriodIdx(0);
    com_settings::ApplyAuxFont(this);
    // The position file is derived from the current profile's file name, and must be set before
    // RestorePos reads from it.
    HvPosSave1->IniFileName = com_settings::GetNotesPosFileName(com_settings::CurrentProfileFN());
    HvPosSave1->RestorePos();
    // Runs after RestorePos because a stored position may lie outside the present screens.
    hv_utils::EnsureFormOnScreen(this);
    Stats->cbStatPeriod->setFocus();
}

void TBroadStatsFrm::done(int AResult) {
    // The close box, Escape and the frame's "OK" all end here: the window goes.
    HvPosSave1->SavePos();
    // Deletion is deferred, so the pointer would still be set for a while; clearing it now makes a
    // show request in that gap create a new window instead of reviving this one.
    if (GStatsWindow == this) GStatsWindow = nullptr;
    // The frame is missing if the window was never shown, and then the profile keeps its stored
    // period.
    if (Stats)
        if (TProfile* p = com_settings::CurrentProfile()) p->StatPeriodIndex = Stats->StatPeriodIdx();
    QDialog::done(AResult);
    deleteLater();
}

namespace frm_stats {

void ShowBroadcastStatsWindow() {
    if (!GStatsWindow) GStatsWindow = new TBroadStatsFrm(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    GStatsWindow->show();
    GStatsWindow->raise();
    GStatsWindow->activateWindow();
}

TBroadStatsFrm* BroadStatsFrm() { return GStatsWindow.data(); }

} // namespace frm_stats
