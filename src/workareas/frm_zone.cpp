/*
 * Hosts one zone of the shared zone handler in a separate window, with a tab strip over a page
 * control. Changes on either side are passed to the other, with indexes shifted by the strip's
 * fixed tabs. The constructor registers both controls with the handler and the destructor
 * withdraws them. Tab commands are carried out by the handler, which must first be pointed at this
 * zone through UpdateTabVars. Init places the window before it arms the move lock that moveEvent
 * enforces. Moving, renaming or deleting a tab and resizing a cart grid end with a request to save
 * the profile.
 */
#include "frm_zone.h"

#include "HvCartPanel.h"
#include "HvControlTypes.h"
#include "HvPageControl.h"
#include "HvPosSave.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "rkSmartTabs.h"
#include "frm_prelisten.h"
#include "workareas_host.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QVBoxLayout>

namespace {

// Looks the list up at each call instead of keeping a pointer, so tab colours and tab moves work
// on whichever profile is current.
TPlaylistTabs* ZoneTabsOfProfile() { return cv_zones::ZoneTabs(ZoneHandler().CurrentProfile(), TZoneFrm::kZone); }

// The zone handler with this window's zone selected.
TZoneHandler& Zone() {
    // The handler serves more than one zone; without this call a command could act on the zone
    // selected before.
    ZoneHandler().UpdateTabVars(TZoneFrm::kZone);
    return ZoneHandler();
}

// The constructor and ChangeUIUserRights both start from these flags, so a change of rights builds
// on the same window type. Without player settings the result is a tool window.
Qt::WindowFlags BaseFlags() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    // A window of its own with a taskbar entry, or a tool window of the main window.
    return (ini && ini->AdditionalZoneOnTaskbar) ? Qt::Window : Qt::Tool;
}

} // namespace

TZoneFrm::TZoneFrm(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("ZoneFrm"));
    const TPlayerIni* ini = com_settings::PlayerIni();
    // On Windows an owned window gets no taskbar button by default, so the taskbar case has no
    // parent at all. Qt's parent tree then does not delete the window either; whoever created it
    // has to.
    QWidget* owner = (ini && ini->AdditionalZoneOnTaskbar) ? nullptr : (AParent ? AParent : workareas::Host().MainWindow());
    setParent(owner, BaseFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QStringLiteral("Additional zone"));
    resize(200, 200);
    FPosSave = new THvPosSave(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rkSmartTabs3 = new TrkSmartTabs(this);
    rkSmartTabs3->setObjectName(QStringLiteral("rkSmartTabs3"));
    rkSmartTabs3->setAccessibleName(QStringLiteral("Additional zone tabs"));
    rkSmartTabs3->setFocusPolicy(Qt::StrongFocus);
    rkSmartTabs3->SetShowAddButton(true);
    rkSmartTabs3->SetAllowTabMove(true);
    pcZone2 = new THvPageControl2(this);
    pcZone2->setObjectName(QStringLiteral("pcZone2"));
    layout->addWidget(rkSmartTabs3);
    layout->addWidget(pcZone2, 1);

    // The add menu: the kinds' codes as tags.
    pmAddPlaylist2 = new QMenu(this);
    pmAddPlaylist2->setObjectName(QStringLiteral("pmAddPlaylist2"));
    // Created hidden, and nothing in this class shows it again, so the menu does not offer this
    // kind.
    AddItem(pmAddPlaylist2, "Playlist1", QStringLiteral("Playlist"), ttPL)->setVisible(false);
    AddItem(pmAddPlaylist2, "AUXPlaylist1", QStringLiteral("AUX Playlist"), ttAUX);
    AddItem(pmAddPlaylist2, "Cartmachine1", QStringLiteral("Cart machine"), ttCART);
    AddItem(pmAddPlaylist2, "Search2", QStringLiteral("Search"), ttSEARCH);
    AddItem(pmAddPlaylist2, "Scheduler2", QStringLiteral("Scheduler"), ttSCHEDULER);
    AddItem(pmAddPlaylist2, "FileExplorer2", QStringLiteral("File Explorer"), ttFILE);
    AddItem(pmAddPlaylist2, "Notepad1", QStringLiteral("Notepad"), ttNOTE);
    AddItem(pmAddPlaylist2, "Statistics1", QStringLiteral("Statistics"), ttSTATS);
    AddItem(pmAddPlaylist2, "SongRequests1", QStringLiteral("Song Requests"), ttREQ);
    AddItem(pmAddPlaylist2, "PlaybackQueue1", QStringLiteral("Playback Queue"), ttQUEUE);
    pmAddPlaylist2->addSeparator();
    AddItem(pmAddPlaylist2, "Webbrowser1", QStringLiteral("Web browser"), ttWEB);
    connect(pmAddPlaylist2, &QMenu::aboutToShow, this, [this] { pmAddPlaylist2Popup(); });
    // One connection serves the whole menu: AddItemClick reads the kind from the action's data, so
    // a further kind needs only another AddItem line with its tag.
    connect(pmAddPlaylist2, &QMenu::triggered, this, [this](QAction* a) { AddItemClick(a); });

    // The tab menu.
    pmZone2Control = new QMenu(this);
    pmZone2Control->setObjectName(QStringLiteral("pmZone2Control"));
    MenuItem1 = AddItem(pmZone2Control, "MenuItem1", QStringLiteral("Rename..."));
    MenuItem2 = AddItem(pmZone2Control, "MenuItem2", QStringLiteral("Delete"));
    QMenu* color = pmZone2Control->addMenu(QStringLiteral("Color"));
    color->setObjectName(QStringLiteral("Color1"));
    QMenu* bg = color->addMenu(QStringLiteral("Background Color"));
    bg->setObjectName(QStringLiteral("BackgroundColor1"));
    Default4 = AddItem(bg, "Default4", QStringLiteral("Default"));
    Custom4 = AddItem(bg, "Custom4", QStringLiteral("Custom..."));
    QMenu* fg = color->addMenu(QStringLiteral("Font Color"));
    fg->setObjectName(QStringLiteral("FontColor1"));
    Default3 = AddItem(fg, "Default3", QStringLiteral("Default"));
    Custom3 = AddItem(fg, "Custom3", QStringLiteral("Custom..."));
    pmZone2Control->addSeparator();
    Load3 = AddItem(pmZone2Control, "Load3", QStringLiteral("Load..."));
    Save3 = AddItem(pmZone2Control, "Save3", QStringLiteral("Save..."));
    Changegridsize1 = AddItem(pmZone2Control, "Changegridsize1", QStringLiteral("Change grid size..."));
    // The submenu and the action that opens it get separate object names. The action is the one
    // that matters later: pmZone2ControlPopup shows or hides it, and Translate looks up its
    // caption by name.
    QMenu* hk = new QMenu(QStringLiteral("Hot key modifier"), pmZone2Control);
    hk->setObjectName(QStringLiteral("Hotkeymodifier1Menu"));
    Hotkeymodifier1 = pmZone2Control->addMenu(hk);
    Hotkeymodifier1->setObjectName(QStringLiteral("Hotkeymodifier1"));
    // An action group is exclusive by default, so checking one modifier unchecks the other two.
    auto* radios = new QActionGroup(this);
    // The tags 0, 1 and 3 are sent to CmdHotKeyModifier, and pmZone2ControlPopup compares the same
    // numbers with HotKeyBase when it sets the check marks. Change both places together.
    Turnoff2 = AddItem(hk, "Turnoff2", QStringLiteral("Turn off"), 0);
    Ctrl2 = AddItem(hk, "Ctrl2", QStringLiteral("Ctrl"), 1);
    Shift2 = AddItem(hk, "Shift2", QStringLiteral("Shift"), 3);
    for (QAction* a : {Turnoff2, Ctrl2, Shift2}) {
        a->setCheckable(true);
        radios->addAction(a);
        // Listens to triggered, not toggled: pmZone2ControlPopup calls setChecked to mirror the
        // cart panel, and that must not send the command back to the handler. The action is
        // captured by value because the loop variable ends with each pass.
        connect(a, &QAction::triggered, this, [a] { Zone().CmdHotKeyModifier(a->data().toInt()); });
    }
    Playonlyonecartatatime1 =
        AddItem(pmZone2Control, "Playonlyonecartatatime1", QStringLiteral("Play only one cart at a time"));
    Playonlyonecartatatime1->setCheckable(true);
    connect(pmZone2Control, &QMenu::aboutToShow, this, [this] { pmZone2ControlPopup(); });
    connect(MenuItem1, &QAction::triggered, this, [this] { MenuItem1Click(); });
    connect(MenuItem2, &QAction::triggered, this, [this] { MenuItem2Click(); });
    connect(Default4, &QAction::triggered, this, [] { Zone().CmdResetBgColor(); });
    connect(Custom4, &QAction::triggered, this, [] { Zone().CmdSetBgColor(); });
    connect(Default3, &QAction::triggered, this, [] { Zone().CmdResetFontColor(); });
    connect(Custom3, &QAction::triggered, this, [] { Zone().CmdSetFontColor(); });
    connect(Load3, &QAction::triggered, this, [] { Zone().CmdLoad(); });
    connect(Save3, &QAction::triggered, this, [] { Zone().CmdSave(); });
    connect(Changegridsize1, &QAction::triggered, this, [this] { Changegridsize1Click(); });
    // Qt flips a checkable action before it emits triggered, so isChecked already gives the state
    // the user has just chosen.
    connect(Playonlyonecartatatime1, &QAction::triggered, this,
            [this] { Zone().CmdOneCartAtTime(Playonlyonecartatatime1->isChecked()); });

    // The strip.
    connect(rkSmartTabs3, &TrkSmartTabs::AddClick, this, [this] { rkSmartTabs3AddClick(); });
    connect(rkSmartTabs3, &TrkSmartTabs::TabChange, this, [this] { rkSmartTabs3TabChange(); });
    connect(rkSmartTabs3, &TrkSmartTabs::TabMove, this, [this](int f, int t) { rkSmartTabs3TabMove(f, t); });
    rkSmartTabs3->SetTabMenu(pmZone2Control);
    cv_zones::HookTabColors(rkSmartTabs3, &ZoneTabsOfProfile);
    rkSmartTabs3->OnHint = [this](int AIdx, QString& AHint) { AHint = TabHint(AIdx); };
    rkSmartTabs3->OnDragOver = [this](int AIdx, const QMimeData*, bool& AAccept) {
        // A dragged selection opens the tab under the mouse.
        AAccept = true;
        // The range test keeps a position off the tabs from being taken as a tab, and the last
        // test avoids setting the active tab again while the mouse moves over it.
        if (AIdx >= 0 && AIdx < rkSmartTabs3->count() && AIdx != rkSmartTabs3->ActiveTab()) rkSmartTabs3->SetActiveTab(AIdx);
    };
    pcZone2->OnChange = [this](QObject*) { pcZone2Change(); };

    // Comes after the handlers above are connected, so whatever the zone handler does to the strip
    // or the pages from here on reaches this window.
    ZoneHandler().RegisterZone(kZone, rkSmartTabs3, pcZone2);
    workareas::Host().ShareKeys(this);
}

TZoneFrm::~TZoneFrm() {
    // Withdraws the registration only while it is still this window's own. If another strip has
    // been registered for the zone since, clearing it would cut that one off.
    if (ZoneHandler().ZoneStrip(kZone) == rkSmartTabs3) ZoneHandler().RegisterZone(kZone, nullptr, nullptr);
    // Web frames outlive the window: they go to the main window, which frees them at its end.
    if (QWidget* main = workareas::Host().MainWindow(); main && main != this)
        for (int i = 0; i < pcZone2->PageCount(); ++i)
            if (QWidget* f = cv_zones::PageFrame(pcZone2->GetPage(i)); f && dynamic_cast<IZoneWebFrame*>(f)) {
                // Taking the frame out of its page is what saves it: the children still under this
                // window are deleted by the base destructor, after this body ends. Frames that do
                // not implement IZoneWebFrame stay where they are.
                f->hide();
                f->setParent(main);
            }
}

// The object name is more than a label, since Translate uses it to find the action of the same
// name in the main window. The tag goes into the action's data, where the click handlers read it.
QAction* TZoneFrm::AddItem(QMenu* AMenu, const char* AName, const QString& ACaption, int ATag) {
    QAction* a = AMenu->addAction(ACaption);
    a->setObjectName(QString::fromLatin1(AName));
    a->setData(ATag);
    return a;
}

void TZoneFrm::Init() {
    // The lock is off while the window is placed. With it on and no move right, moveEvent would
    // push the window back to the old FLockedPos. This matters at every run after the first, as
    // ZoneShow calls Init each time it shows the window.
    FMoveLock = false;
    // Set at each run and before RestorePos, so the position comes from the file of the profile
    // that is current now.
    FPosSave->IniFileName = com_settings::GetNotesPosFileName(com_settings::CurrentProfileFN());
    FPosSave->Key = QStringLiteral("CV.ZoneD");
    FPosSave->RestorePos();
    hv_utils::EnsureFormOnScreen(this);
    // A stored width or height of 0 (never sized, or maximised) gives 200 px.
    const TIniFile ini(FPosSave->IniFileName);
    // The default -1 tells a missing entry from a stored 0, and only 0 is replaced. With W = 0 and
    // H = 350 the width becomes 200 and the height stays as RestorePos left it.
    const int w = ini.ReadInteger(FPosSave->Key, QStringLiteral("W"), -1);
    const int h = ini.ReadInteger(FPosSave->Key, QStringLiteral("H"), -1);
    if (w == 0 || h == 0) resize(w == 0 ? 200 : width(), h == 0 ? 200 : height());
    // Taken after the last step that may move the window, so the locked position is the final one;
    // only then is the lock armed.
    FLockedPos = pos();
    FMoveLock = true;
    Translate();
}

void TZoneFrm::Translate() {
    const QString lang = com_settings::GetLangFileName();
    // The language file is applied first and the main window's texts afterwards, so for an action
    // named in both places the main window's caption wins. Actions without a name, such as the
    // separators, are passed over there.
    lang_1::TranslateComponent(this, lang, QStringLiteral("Form1.Captions"), QStringLiteral("Caption"), true);
    lang_1::TranslateComponent(this, lang, QStringLiteral("Form1.MenuItems"), QStringLiteral("Caption"), true);
    // The items bear the names of the main window's zone menus: they take their captions.
    if (QWidget* main = workareas::Host().MainWindow())
        for (QAction* mine : findChildren<QAction*>())
            if (!mine->objectName().isEmpty())
                if (const auto* theirs = main->findChild<QAction*>(mine->objectName())) mine->setText(theirs->text());
}

// Showing goes through Init each time, which restores the stored position. Hiding sends no close
// event, so the permission check, the menu update and the SavePos of closeEvent do not run.
void TZoneFrm::ZoneShow(bool AShow) {
    if (AShow) {
        Init();
        show();
        raise();
    } else {
        hide();
    }
}

void TZoneFrm::ChangeUIUserRights() {
    const bool canMove = UAC::HasPerm(ucMoveUI, false);
    // Read before the flags change, because setWindowFlags hides a visible window and the old
    // state could not be told afterwards.
    const bool wasVisible = isVisible();
    Qt::WindowFlags f = BaseFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (canMove) {
        // Undoes an earlier setFixedSize, which pins both minimum and maximum; releasing only one
        // of them would still limit resizing.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        f |= Qt::WindowMinMaxButtonsHint;
    } else {
        // Freezes the window at the size it has at this moment.
        setFixedSize(size());
        f |= Qt::MSWindowsFixedSizeDialogHint;
    }
    // Unchanged flags are left alone, which spares a visible window from being hidden and shown
    // again.
    if (f != windowFlags()) {
        setWindowFlags(f);
        if (wasVisible) show();
    }
}

// Moving the window back raises another move event. By then the position equals FLockedPos, so the
// comparison at the end stops the recursion.
void TZoneFrm::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!FMoveLock) return;
    if (UAC::HasPerm(ucMoveUI, false)) {
        // A permitted move becomes the new locked position, so if the right is withdrawn later the
        // window stays where it was last put.
        FLockedPos = pos();
        return;
    }
    // Without the move right the window stays where it is (where the platform lets a program
    // place its windows).
    if (pos() != FLockedPos) move(FLockedPos);
}

void TZoneFrm::closeEvent(QCloseEvent* e) {
    // The Tag test comes first, so a close by the program does not ask for the permission at all.
    // A refused close returns before the menu item, the host's state or the stored position is
    // touched.
    if (Tag != 1 && !UAC::HasPerm(ucMoveUI, true)) {
        e->ignore();
        return;
    }
    IWorkAreasHost& host = workareas::Host();
    if (QAction* item = host.AdditionalZoneItem()) item->setChecked(false);
    host.UpdateAdditionalWZState();
    // Uses the file and key set by the last Init, so the position goes to the profile that was
    // current then.
    FPosSave->SavePos();
    e->accept();
}

QString TZoneFrm::TabHint(int AIdx) const { return cv_zones::TabHint(rkSmartTabs3, AIdx); }

// ---- The strip and its menus --------------------------------------------------------------------

void TZoneFrm::rkSmartTabs3AddClick() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    // popup returns at once; the choice arrives later through the menu's triggered signal.
    pmAddPlaylist2->popup(rkSmartTabs3->mapToGlobal(rkSmartTabs3->AddBtnPos()));
}

void TZoneFrm::rkSmartTabs3TabChange() {
    // Fixed tabs have no page. With one fixed tab, strip tab 3 is page 2, while tab 0 gives -1 and
    // is ignored.
    const int page = rkSmartTabs3->ActiveTab() - rkSmartTabs3->FixedTabs();
    if (page >= 0 && page < pcZone2->PageCount()) pcZone2->SetPageIndex(page);
}

// The reverse of rkSmartTabs3TabChange: the page index plus the fixed tabs gives the strip index.
// A page whose tab is not in the strip yet leaves the strip alone.
void TZoneFrm::pcZone2Change() {
    if (!pcZone2->ActivePage()) return;
    const int tab = pcZone2->ActivePageIndex() + rkSmartTabs3->FixedTabs();
    if (tab >= rkSmartTabs3->count()) return;
    // Has to stand directly before SetActiveTab, so that the change made here is the one skipped
    // and does not come back through rkSmartTabs3TabChange.
    rkSmartTabs3->SkipNextChange();
    rkSmartTabs3->SetActiveTab(tab);
}

void TZoneFrm::rkSmartTabs3TabMove(int AFrom, int ATo) {
    const int fixed = rkSmartTabs3->FixedTabs();
    // The strip counts its fixed tabs, but the pages and the profile's list do not, so both
    // positions are shifted before the move.
    ZoneHandler().MoveTab(pcZone2, ZoneTabsOfProfile(), AFrom - fixed, ATo - fixed);
    workareas::Host().RequestProfileSave();
}

void TZoneFrm::pmAddPlaylist2Popup() { ZoneHandler().UpdateTabVars(kZone); }

void TZoneFrm::AddItemClick(QAction* AItem) {
    // Selected again although the popup has done so: the menu does not block while it is open, and
    // the handler may have been turned to another zone since.
    ZoneHandler().UpdateTabVars(kZone);
    ZoneHandler().CmdAddTab(AItem->data().toInt());
}

void TZoneFrm::pmZone2ControlPopup() {
    TZoneHandler& z = ZoneHandler();
    z.UpdateTabVars(kZone);
    const bool carts = UAC::HasPerm(ucCartWall, false);
    const bool cartTab = z.ValidCartTab();
    // These five apply to carts only: the kind of tab decides whether they are visible, the cart
    // permission whether they can be used.
    for (QAction* a : {Load3, Save3, Changegridsize1, Hotkeymodifier1, Playonlyonecartatatime1}) {
        a->setEnabled(carts);
        a->setVisible(cartTab);
    }
    // GetCP is called only past this point, where the selected tab is known to be a cart tab.
    if (!cartTab) return;
    TCartPanel* cp = z.GetCP();
    switch (cp->HotKeyBase()) {
    case 0: Turnoff2->setChecked(true); break;
    case 1: Ctrl2->setChecked(true); break;
    case 3: Shift2->setChecked(true); break;
    default: break; // Alt (only from a stored profile) leaves the radios as they were
    }
    Playonlyonecartatatime1->setChecked(cp->OneAtATime);
}

void TZoneFrm::MenuItem1Click() {
    ZoneHandler().UpdateTabVars(kZone);
    ZoneHandler().CmdRename();
    workareas::Host().RequestProfileSave();
}

void TZoneFrm::MenuItem2Click() {
    // Comes first, so that no prelisten window is open while the tab and its page go away.
    frm_prelisten::ClosePrelistenWindow();
    ZoneHandler().UpdateTabVars(kZone);
    ZoneHandler().CmdDelete();
    workareas::Host().RequestProfileSave();
}

void TZoneFrm::Changegridsize1Click() {
    ZoneHandler().UpdateTabVars(kZone);
    ZoneHandler().CmdGridResize();
    workareas::Host().RequestProfileSave();
}
