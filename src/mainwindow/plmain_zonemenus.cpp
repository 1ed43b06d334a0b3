// The tab menu and the add menu shared by the window's work-zone strips: every command goes to
// the zone handler for the zone whose number the menu's tag holds (the strips set it), and the
// "Additional" item of the View menu that shows or hides the additional-zone window.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvCartPanel.h"
#include "cv_report.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "plmain_core.h"
#include "frm_prelisten.h"
#include "workareas_host.h"

#include <QActionGroup>
#include <QMenu>

namespace {

// The zone handler on zone AZone; false (a log line) for a number that names no zone.
bool SelectZone(int AZone) {
    // The zone handler keeps a current zone, and its commands take no zone number. Each command
    // here therefore selects its zone immediately before it runs. Only EZoneError is caught; other
    // exceptions pass on to the caller.
    try {
        ZoneHandler().UpdateTabVars(AZone);
        return true;
    } catch (const EZoneError& e) {
        cv_report::AddReport(QString::fromUtf8(e.what()), rtError);
        return false;
    }
}

} // namespace

// Builds both menus once for all strips. The handlers read the tag members when a command is
// chosen, so a strip must set the tag before it opens the menu. FmHotKeyModifier2 has to exist
// already, since it is hung into the tab menu here.
void TForm1::SetUpZoneMenus() {
    // The object name given here is the key by which ZoneMenuItem finds an item again.
    auto item = [this](QMenu* AMenu, const char* AName, const QString& ACaption, const std::function<void()>& AHandler) {
        QAction* a = AMenu->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        connect(a, &QAction::triggered, this, AHandler);
        return a;
    };
    // The add menu: the kinds as tags; work zones hold no main playlists.
    FpmAddPlaylist2 = new QMenu(this);
    FpmAddPlaylist2->setObjectName(QStringLiteral("pmAddPlaylist2"));
    const struct {
        const char* Name;
        const char* Caption;
        int Kind;
    } kinds[] = {{"Playlist2", "Playlist", ttPL},          {"AUXPlaylist1", "AUX Playlist", ttAUX},
                 {"Cartmachine1", "Cart machine", ttCART},  {"Search2", "Search", ttSEARCH},
                 {"addScheduler1", "Scheduler", ttSCHEDULER}, {"FileExplorer2", "File Explorer", ttFILE},
                 {"Notepad1", "Notepad", ttNOTE},           {"Statistics1", "Statistics", ttSTATS},
                 {"SongRequests1", "Song Requests", ttREQ}, {"PlaybackQueue1", "Playback Queue", ttQUEUE},
                 {"Webbrowser1", "Web browser", ttWEB}};
    for (const auto& k : kinds) {
        if (k.Kind == ttWEB) FpmAddPlaylist2->addSeparator();
        // Copied so that the handler holds its own number: the table and the loop variable are
        // gone by the time the item is clicked.
        const int kind = k.Kind;
        QAction* a = item(FpmAddPlaylist2, k.Name, QLatin1String(k.Caption), [this, kind] { Playlist1Click(kind); });
        a->setData(kind);
        // The playlist entry is hidden and not left out, so ZoneMenuItem can still find it by
        // name.
        a->setVisible(kind != ttPL);
    }
    connect(FpmAddPlaylist2, &QMenu::aboutToShow, this, [this] { pmAddPlaylist2Popup(); });

    // The tab menu.
    FpmZone2Control = new QMenu(this);
    FpmZone2Control->setObjectName(QStringLiteral("pmZone2Control"));
    QMenu* m = FpmZone2Control;
    item(m, "MenuItem1", QStringLiteral("Rename..."), [this] { MenuItem1Click(); });
    item(m, "MenuItem2", QStringLiteral("Delete"), [this] { MenuItem2Click(); });
    QMenu* color = m->addMenu(QStringLiteral("Color"));
    color->menuAction()->setObjectName(QStringLiteral("Color2"));
    QMenu* bg = color->addMenu(QStringLiteral("Background Color"));
    bg->menuAction()->setObjectName(QStringLiteral("BackgroundColor2"));
    item(bg, "Default4", QStringLiteral("Default"), [this] { ZoneCommand(&TZoneHandler::CmdResetBgColor); });
    item(bg, "Custom4", QStringLiteral("Custom..."), [this] { ZoneCommand(&TZoneHandler::CmdSetBgColor); });
    QMenu* fg = color->addMenu(QStringLiteral("Font Color"));
    fg->menuAction()->setObjectName(QStringLiteral("FontColor2"));
    item(fg, "Default3", QStringLiteral("Default"), [this] { ZoneCommand(&TZoneHandler::CmdResetFontColor); });
    item(fg, "Custom3", QStringLiteral("Custom..."), [this] { ZoneCommand(&TZoneHandler::CmdSetFontColor); });
    m->addSeparator();
    item(m, "Load3", QStringLiteral("Load..."), [this] { ZoneCommand(&TZoneHandler::CmdLoad); });
    item(m, "Save3", QStringLiteral("Save..."), [this] { ZoneCommand(&TZoneHandler::CmdSave); });
    item(m, "Changegridsize1", QStringLiteral("Change grid size..."), [this] { Changegridsize1Click(); });
    m->addMenu(FmHotKeyModifier2);
    // Checkable, so Qt flips the tick before the handler runs. Playonlyonecartatatime1Click relies
    // on that when it reads the new state from the item.
    QAction* one = item(m, "Playonlyonecartatatime1", QStringLiteral("Play only one cart at a time"),
                        [this] { Playonlyonecartatatime1Click(); });
    one->setCheckable(true);
    connect(m, &QMenu::aboutToShow, this, [this] { pmZone2ControlPopup(); });

    // View > "Additional" (Ctrl+4).
    connect(ui->DZone, &QAction::triggered, this, [this](bool AChecked) { DZoneClick(AChecked); });
}

// Runs any zone command that takes no arguments, passed as a member pointer, on the zone of the
// tab menu. If the tag names no zone, the command is dropped and SelectZone has logged the reason.
void TForm1::ZoneCommand(void (TZoneHandler::*ACommand)()) {
    if (SelectZone(pmZone2ControlTag)) (ZoneHandler().*ACommand)();
}

// Searches depth first and returns the first match, the tab menu before the add menu, or null when
// the name is unknown. A submenu's own entry is compared before its contents. Menus that are not
// built yet are skipped.
QAction* TForm1::ZoneMenuItem(const char* AName) const {
    // Submenus included (the hot-key items belong to the window, not to their menu).
    const std::function<QAction*(const QMenu*)> find = [&](const QMenu* AMenu) -> QAction* {
        for (QAction* a : AMenu->actions()) {
            if (a->objectName() == QLatin1String(AName)) return a;
            if (QAction* sub = a->menu() ? find(a->menu()) : nullptr) return sub;
        }
        return nullptr;
    };
    for (QMenu* m : {FpmZone2Control, FpmAddPlaylist2})
        if (QAction* a = m ? find(m) : nullptr) return a;
    return nullptr;
}

// Prepares the tab menu each time it opens. The user's right decides whether the cart items are
// enabled, and the kind of tab decides whether they are visible at all.
void TForm1::pmZone2ControlPopup() {
    // The entries are used below without a null check, so these names must match the ones given in
    // SetUpZoneMenus.
    const QList<QAction*> cart = {ZoneMenuItem("Load3"), ZoneMenuItem("Save3"), ZoneMenuItem("Changegridsize1"),
                                  FmHotKeyModifier2->menuAction(), ZoneMenuItem("Playonlyonecartatatime1")};
    const bool carts = UAC::HasPerm(ucCartWall, false);
    for (QAction* a : cart) a->setEnabled(carts);
    const bool valid = SelectZone(pmZone2ControlTag);
    // Hidden first, so that the early return for an invalid zone or a tab without carts leaves
    // none of them over from the last opening.
    for (QAction* a : cart) a->setVisible(false);
    TZoneHandler& z = ZoneHandler();
    if (!valid || !z.ValidCartTab()) return;
    for (QAction* a : cart) a->setVisible(true);
    TCartPanel* cp = z.GetCP();
    const QList<QAction*> modifiers = FmHotKeyModifier2->actions();
    if (QActionGroup* group = modifiers.isEmpty() ? nullptr : modifiers.first()->actionGroup()) {
        // A modifier of 2 (Alt) marks none of the three.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        // Compares each item's number with the panel's present hot-key base. With the group's
        // exclusion lifted, a base that matches no item can leave them all unticked.
        for (QAction* a : modifiers) a->setChecked(a->data().toInt() == cp->HotKeyBase());
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
    // Setting the tick from code does not emit triggered, so opening the menu shows the panel's
    // state without sending the one-cart command.
    ZoneMenuItem("Playonlyonecartatatime1")->setChecked(cp->OneAtATime);
}

// Selects the zone as soon as the add menu opens. The result can be ignored because Playlist1Click
// selects and checks the zone again before it adds a tab.
void TForm1::pmAddPlaylist2Popup() { SelectZone(pmAddPlaylist2Tag); }

// ATabType is one of the tt values stored with the menu items. The profile save is requested even
// when the zone number was refused.
void TForm1::Playlist1Click(int ATabType) {
    if (SelectZone(pmAddPlaylist2Tag)) ZoneHandler().CmdAddTab(ATabType);
    plmain::RequestProfileSave();
}

void TForm1::MenuItem1Click() {
    if (SelectZone(pmZone2ControlTag)) ZoneHandler().CmdRename();
    plmain::RequestProfileSave();
}

void TForm1::MenuItem2Click() {
    // The pre-listen window is closed before the tab is deleted, and also when the zone then
    // proves invalid.
    frm_prelisten::ClosePrelistenWindow();
    if (SelectZone(pmZone2ControlTag)) ZoneHandler().CmdDelete();
    plmain::RequestProfileSave();
}

void TForm1::Changegridsize1Click() {
    if (SelectZone(pmZone2ControlTag)) ZoneHandler().CmdGridResize();
    plmain::RequestProfileSave();
}

void TForm1::Playonlyonecartatatime1Click() {
    // The item already carries the tick the user has just chosen, so its state is passed on as it
    // is, without negation.
    if (SelectZone(pmZone2ControlTag)) ZoneHandler().CmdOneCartAtTime(ZoneMenuItem("Playonlyonecartatatime1")->isChecked());
}

// Takes the hot-key base for the cart panel in the same numbering that pmZone2ControlPopup
// compares with the items' data.
void TForm1::ZoneHotKeyModifier(int AModifier) {
    if (SelectZone(pmZone2ControlTag)) ZoneHandler().CmdHotKeyModifier(AModifier);
}

// Runs after the View item has already changed its tick, so AChecked is the new state and its
// opposite is the one to restore.
void TForm1::DZoneClick(bool AChecked) {
    // Without the right the tick goes back to what it was.
    if (!UAC::HasPerm(ucMoveUI, true)) {
        // Keeps the restoring setChecked from emitting signals, so whoever listens to the item's
        // toggled signal does not take the reset for another switch.
        const QSignalBlocker block(ui->DZone);
        ui->DZone->setChecked(!AChecked);
        return;
    }
    // No state is passed along, only the notice that it may have changed.
    workareas::Host().UpdateAdditionalWZState();
}
