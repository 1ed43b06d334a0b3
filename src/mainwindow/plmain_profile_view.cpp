// The main window's side of the profiles: the profile menu (save as, load, delete), the
// recent-lists items h1 to h9, what the window stores in a profile and the layout a loaded
// profile gives the window (bounds, position, panel sizes).
#include "plmain.h"
#include "frames_services.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvTrack.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

void TForm1::SetUpProfileViews() {
    // Settings: "Save profile", "Load profile", "Delete profile" before "Profile auto-save".
    auto* save = new QAction(QStringLiteral("Save profile"), this);
    save->setObjectName(QStringLiteral("N33"));
    connect(save, &QAction::triggered, this, [this] { N33Click(); });
    FmLoadProfile = new QMenu(QStringLiteral("Load profile"), this);
    FmLoadProfile->setObjectName(QStringLiteral("mLoadProfile"));
    FDeleteprofile1 = new QMenu(QStringLiteral("Delete profile"), this);
    FDeleteprofile1->setObjectName(QStringLiteral("Deleteprofile1"));
    ui->Settings1->insertAction(ui->mAutoSavePrf, save);
    ui->Settings1->insertMenu(ui->mAutoSavePrf, FmLoadProfile);
    ui->Settings1->insertMenu(ui->mAutoSavePrf, FDeleteprofile1);
    // File: the recent lists h1 to h9 (hidden until the profile names them) before "Exit".
    for (int i = 1; i <= 9; ++i) {
        auto* h = new QAction(this);
        h->setObjectName(QStringLiteral("h%1").arg(i));
        h->setVisible(false);
        ui->File1->insertAction(ui->N20, h);
    }
    ProfileNameQuery = [](const QString& ACaption, const QString& APrompt, QString& AValue) {
        const auto& query = frames_services::Services().MyInputQuery;
        return query && query(ACaption, APrompt, AValue);
    };
}

void TForm1::ProfilesMenuView(const QStringList& ANames) {
    FmLoadProfile->clear();
    FDeleteprofile1->clear();
    for (qint32 i = 0; i < ANames.size(); ++i) {
        const QString name = hv_utils::EscapeAmpersands(ANames[i]);
        QAction* load = FmLoadProfile->addAction(name);
        load->setData(i);
        connect(load, &QAction::triggered, this, [this, i] {
            OnLoadProfileClick(i);
            update();
        });
        QAction* del = FDeleteprofile1->addAction(name);
        del->setData(i);
        connect(del, &QAction::triggered, this, [this, i] { OnDeleteProfileClick(i); });
    }
    FmLoadProfile->setEnabled(!ANames.isEmpty());
}

void TForm1::ShowProfileWarning(const QString& AText) {
    (void)hv_utils::MyMessageBox(AText, QStringLiteral("Profile"), ui::MB_OK | ui::MB_ICONWARNING);
}

void TForm1::SaveProfileView(TProfile& P) {
    // 2.
    SaveMainExplorerState(P);
    // 4.
    P.Gain = int(GetGain());
    // 6, 10.
    com_settings::SaveTreeColumns(ui->lvReport, P.Col_Report());
    SaveMainSearchState(P);
    // 7. The option switches are the buttons' own enabled flags, as the profile or the settings
    // applied them (isEnabled() is false as well while a parent is disabled).
    const auto switchedOn = [this](const char* AName) { return !Button(AName)->testAttribute(Qt::WA_ForceDisabled); };
    P.btnShuffle = switchedOn("btShuffle");
    P.btnRepeat = switchedOn("btRepeat");
    P.btnBreak = switchedOn("btBreak");
    P.btnRepeatList = switchedOn("btRepeatList");
    P.ctrVolume = !ui->tbVol->isHidden();
    P.btRepeat = Button("btRepeat")->Down();
    P.btBreak = Button("btBreak")->Down();
    P.btShuffle = Button("btShuffle")->Down();
    P.btRepeatList = Button("btRepeatList")->Down();
    P.Volume = ui->tbVol->Position();
    // 9. A maximised window comes back maximised and restores to 799 x 573.
    if (!ui->Fullscreen1->isChecked()) {
        if (isMaximized()) {
            P.FormWidth = -799;
            P.FormHeight = 573;
        } else {
            P.FormWidth = width();
            P.FormHeight = height();
        }
        P.FormTop = y();
        P.FormLeft = x();
    }
    // 11 (the other two items keep the profile up to date themselves).
    if (QAction* a = Action("Automaticallycheckforupdates1")) P.AutoCheckUpdates = a->isChecked();
    if (QAction* a = Action("Selectionfollowsplayback1")) P.SelectionFollowsPlayback = a->isChecked();
    if (QAction* a = Action("CurrentTrackInTI")) P.ShowCurrentTrackInTI = a->isChecked();
    // 15.
    P.Sz_Width = LeftPanelWidth();
    P.Sz_Height = ControlPanelHeight();
    P.Sz_HeightM = MaximizedCPHeight;
    SaveZoneLayout(P);
}

void TForm1::LoadProfileView(int AStep) {
    TProfile* p = Profile();
    if (!p) return;
    switch (AStep) {
    case 10:
        // B's value (what the handlers wrote into A is not taken); the handler runs.
        SetGain(LoadingProfileB() ? LoadingProfileB()->Gain : p->Gain);
        GainChange();
        break;
    case 12:
        ApplyAutoCheckUpdates(p->AutoCheckUpdates);
        break;
    case 13:
        // A's values: the profile read, with what the load's handlers wrote so far.
        if (QAction* a = Action("Selectionfollowsplayback1")) a->setChecked(p->SelectionFollowsPlayback);
        if (QAction* a = Action("CurrentTrackInTI")) a->setChecked(p->ShowCurrentTrackInTI);
        break;
    case 26:
        SetFormBackColor(p->WindowColor);
        ui->StatusBar1->setVisible(p->ShowStatusBar);
        ui->Panel3->setVisible(p->ShowToolBar);
        SyncLayoutItems();
        break;
    case 27:
        LoadZoneLayout();
        break;
    case 28:
        // The profile's own layout, applied as it stands: the right to move the layout is the
        // operator's, asked when the item is clicked (the load runs before the start-up's
        // login, where a refusal box would hold the start-up).
        ApplyLeftPanel(p->ShowLeftTab);
        break;
    case 29:
        if (!isMaximized()) {
            setGeometry(p->FormLeft, p->FormTop, std::abs(p->FormWidth), p->FormHeight);
            if (p->FormWidth < 0) showMaximized();
        }
        break;
    case 30:
        SetLeftPanelWidth(p->Sz_Width);
        SetControlPanelHeight(p->Sz_Height);
        RestoreWindowPosition();
        break;
    case 31:
        ApplyNowPlayingView();
        break;
    case 36:
        UpdateRecentFilesMenu();
        break;
    case 37:
        LoadButtonStyles(false);
        break;
    default:
        break;
    }
}

void TForm1::RestoreWindowPosition() {
    const TProfile* p = Profile();
    if (!p || isMaximized()) return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    const QRect desktop = screen ? screen->geometry() : work;
    // The whole window, its frame included, stays within the work area at any scale: a stored
    // size larger than the area (or a layout that a large scale made larger than the screen) is
    // reduced to fit, so that no part of the window is out of reach.
    const QSize frame = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    const QSize room = (work.size() - frame).expandedTo(QSize(1, 1));
    if (width() > room.width() || height() > room.height()) {
        const QSize fit = size().boundedTo(room);
        if (minimumWidth() > fit.width() || minimumHeight() > fit.height()) setMinimumSize(minimumSize().boundedTo(fit));
        resize(fit);
    }
    const QSize outer = size() + frame;
    int left, top;
    if (p->FormLeft < 0 && p->FormTop < 0) {
        left = work.width() / 2 - width() / 2;
        top = work.height() / 2 - height() / 2;
        if (left < 0) left = 0;
        if (top < 0) top = 0;
    } else {
        left = p->FormLeft;
        top = p->FormTop;
        if (left > desktop.width() - 20) left = work.left();
    }
    // Pulled inside the work area.
    left = std::clamp(left, work.left(), std::max(work.left(), work.left() + work.width() - outer.width()));
    top = std::clamp(top, work.top(), std::max(work.top(), work.top() + work.height() - outer.height()));
    move(left, top);
}

void TForm1::UpdateRecentFilesMenu() {
    const TProfile* p = Profile();
    if (!p) return;
    for (int i = 0; i < 9; ++i) {
        QAction* h = Action(QStringLiteral("h%1").arg(i + 1).toLatin1().constData());
        if (!h) continue;
        const bool filled = i < p->PlaylistHistory.size();
        // The path as it is written: an "&" in it is no mnemonic mark.
        if (filled) h->setText(QStringLiteral("%1. %2").arg(i + 1).arg(hv_utils::EscapeAmpersands(p->PlaylistHistory.at(i))));
        h->setVisible(filled);
    }
}
