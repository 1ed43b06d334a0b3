#include "plmain_rights.h"

#include "plmain.h"

#include "HvButton.h"
#include "HvTrack.h"
#include "TBar.h"
#include "cv_report.h"
#include "cv_uac.h"
#include "fr_playlist.h"
#include "fr_scheduler.h"
#include "frm_zone.h"
#include "hv_utils_ui.h"
#include "job_hooks.h"
#include "plmain_settings.h"
#include "plmain_zones.h"
#include "ui_service.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace plmain {
TRightsSeams& RightsSeams() {
    static TRightsSeams seams;
    return seams;
}
} // namespace plmain

namespace {
// Menu items that a right enables (found by object name; items not built yet are skipped).
void EnableItems(const TForm1& AForm, std::initializer_list<const char*> ANames, bool AEnabled) {
    for (const char* n : ANames) {
        if (QAction* a = AForm.findChild<QAction*>(QLatin1String(n))) a->setEnabled(AEnabled);
        else if (QMenu* m = AForm.findChild<QMenu*>(QLatin1String(n))) m->setEnabled(AEnabled);
    }
}

// A User menu item whose dialog is not installed: the operator is told, and the log keeps it
// (a desk believed locked stays open).
void LoginUnavailable(const QString& AItem) {
    cv_report::AddReport(AItem + QStringLiteral(": user login is not available in this build"), rtSystem);
    (void)hv_utils::MyMessageBox(QStringLiteral("User login is not available in this build."),
                                 QStringLiteral("User"), ui::MB_OK | ui::MB_ICONWARNING);
}
} // namespace

QMenu* TForm1::User1() const { return FUser1; }

void TForm1::SetUpUserMenu() {
    // The translated word for the user, kept in a hidden label the language file addresses.
    FlbUser = new QLabel(QStringLiteral("User"), this);
    FlbUser->setObjectName(QStringLiteral("lbUser"));
    FlbUser->hide();
    FUser1 = new QMenu(QStringLiteral("User"), menuBar());
    FUser1->setObjectName(QStringLiteral("User1"));
    menuBar()->addMenu(FUser1);
    const auto item = [this](const char* AName, const QString& AText, const QString& AKeys = {}) {
        auto* a = new QAction(AText, this);
        a->setObjectName(QLatin1String(AName));
        if (!AKeys.isEmpty()) a->setShortcut(QKeySequence(AKeys));
        FUser1->addAction(a);
        return a;
    };
    connect(item("Lock1", QStringLiteral("Lock"), QStringLiteral("Ctrl+Shift+L")), &QAction::triggered, this, [this] { Lock1Click(); });
    connect(item("Changeuser1", QStringLiteral("Switch user...")), &QAction::triggered, this, [this] { Changeuser1Click(); });
    connect(item("Manageusers1", QStringLiteral("Manage users...")), &QAction::triggered, this, [this] { Manageusers1Click(); });
}

void TForm1::UpdateVisibleControlsUAC() {
    const plmain::TRightsSeams& seams = plmain::RightsSeams();
    // 1. The account whose rights apply; ampersands of the name are shown as such, not as the
    // menu's mnemonic marks. Without one the menu reads the bare word.
    if (const TUACUser* user = UAC::EffectiveUser()) {
        FUser1->setTitle(QStringLiteral("%1 [%2]").arg(FlbUser->text(), hv_utils::EscapeAmpersands(user->Username)));
    } else {
        FUser1->setTitle(FlbUser->text());
    }
    RightJustifyMenuItems();
    // 2.
    EnableItems(*this, {"OpenSettingsfolder1", "OpenReportsfolder1", "Settingsbackupandrestore1"}, UAC::HasPerm(ucAdmin, false));
    // 3.
    EnableItems(*this, {"N33", "mLoadProfile", "mAutoSavePrf", "Deleteprofile1"}, UAC::HasPerm(ucSettings, false));
    // 4.
    const bool playback = UAC::HasPerm(ucPlayback, false);
    tbVol()->LockPos = !playback;
    for (const char* b : {"btRepeat", "btBreak", "btShuffle", "btRepeatList"})
        if (THvButton* btn = Button(b)) btn->AllowUserClick = playback;
    // 5.
    fr_scheduler::SchedulerState().SetUACAllowed(UAC::HasPerm(ucScheduler, false));
    // 6.
    const bool layout = UAC::HasPerm(ucPlaylistLayout, false);
    const bool drag = UAC::HasPerm(ucEditPlaylist, false);
    TPlaylistFr::ProcessAllFrames([layout, drag](TPlaylistFr* AFrame) {
        AFrame->SetAllowLayoutModify(layout);
        AFrame->SetAllowDragTracks(drag);
    });
    // 7.
    const bool dsp = UAC::HasPerm(ucDSP, false);
    if (auto* gain = findChild<TTBar*>(QStringLiteral("Gain"))) gain->setEnabled(dsp);
    // The additional-zone window's frame follows ucMoveUI.
    if (TZoneFrm* zone = plmain::ZoneWindow()) zone->ChangeUIUserRights();
    if (seams.SetDSPChainEnabled) seams.SetDSPChainEnabled(dsp);
}

void TForm1::Lock1Click() {
    // The station stays on air behind the dialog; it comes back until someone logs in, or
    // until the program closes (a signal, the end of the session): the dialog goes with the
    // program, and no new one keeps it from ending.
    const auto& dialog = plmain::RightsSeams().LoginDialog;
    if (!dialog) return LoginUnavailable(QStringLiteral("Lock"));
    while (!program_closing::IsClosing() && !dialog(this, false)) {
    }
}

void TForm1::Changeuser1Click() {
    const auto& dialog = plmain::RightsSeams().LoginDialog;
    if (!dialog) return LoginUnavailable(QStringLiteral("Switch user"));
    dialog(this, true);
}

void TForm1::Manageusers1Click() {
    if (!UAC::HasPerm(ucAdmin, true)) return;
    const auto& w = plmain::ToolWindows().value(QStringLiteral("Manageusers1"));
    if (!w) return LoginUnavailable(QStringLiteral("Manage users"));
    w();
}
