// The main window's remaining tool items: Search (Ctrl+F) by the focused control, Export/Print
// of the shown playlist, the notes window, the repeat-protection and jingle-list dialogs, the
// help and web items, and the new-version notice.
#include "plmain.h"

#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "frm_jinlist.h"
#include "frm_repeat.h"
#include "frm_sweeperrpt.h"
#include "cv_uac.h"
#include "fr_AuxPlayer.h"
#include "fr_notepad.h"
#include "fr_playlist.h"
#include "fr_scheduler.h"
#include "hv_utils_ui.h"
#include "plmain_auxplayers.h"
#include "plmain_settings.h"
#include "plmain_toolitems.h"
#include "ui_service.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextEdit>
#include <QUrl>

namespace plmain {
void PrintPlaylistFrame(TPlaylistFr* AFrame) {
    if (AFrame) AFrame->PrintPlaylist();
}

TToolItemSeams& ToolItemSeams() {
    static TToolItemSeams seams;
    return seams;
}

QString ServiceUrl(const QString& AHost, const QString& APath) {
    static const QRegularExpression host(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?$"));
    const QString h = AHost.trimmed();
    if (!host.match(h).hasMatch()) return {};
    return QStringLiteral("https://") + h + APath;
}

QString HttpsAddress(const QString& AUrl) {
    const QString s = AUrl.trimmed();
    const QUrl u(s, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty()) return {};
    return s;
}
} // namespace plmain

namespace {

// A tool window by the object name of its item (nothing while its unit has not installed it).
// The work areas' own dialogs answer where no unit registered the item.
void OpenToolWindow(const QString& AItem) {
    if (const auto& w = plmain::ToolWindows().value(AItem)) w();
    else if (AItem == QLatin1String("rackListRepeatProtection1")) frm_repeat::ShowTrackListRepeatDialog();
    else if (AItem == QLatin1String("Sweeperrepeatprotection1")) frm_sweeperrpt::ShowSweeperRepeatDialog();
}

// The help file of the current language.
QString HelpFile() { return com_settings::HelpFileName(); }

// The web items and the system setting holding each one's address.
struct TWebItem {
    const char* Name;
    const char* Text;
    QString TSystemIni::*Url;
};
const TWebItem kWebItems[] = {
    {"N68", "Web site", &TSystemIni::WebSiteURL},
    {"CommunityForums1", "Community Forums", &TSystemIni::ForumURL},
    {"N66_1", "Support form", &TSystemIni::SupportFormURL},
};

QString WebAddress(const TWebItem& AItem) {
    const TSystemIni* sys = com_settings::SystemIni();
    return sys ? (sys->*AItem.Url).trimmed() : QString();
}

} // namespace

void TForm1::SetUpToolItems() {
    const auto item = [this](QMenu* AMenu, const char* AName, const QString& AText, std::function<void()> AOn,
                             const QString& AKeys = {}, QAction* ABefore = nullptr) {
        auto* a = new QAction(AText, this);
        a->setObjectName(QLatin1String(AName));
        if (!AKeys.isEmpty()) a->setShortcut(QKeySequence(AKeys));
        AMenu->insertAction(ABefore, a);
        connect(a, &QAction::triggered, this, std::move(AOn));
        return a;
    };
    // Behind the settings right, with its refusal.
    const auto withSettingsRight = [](const char* AName) {
        return [name = QLatin1String(AName)] {
            if (UAC::HasPerm(ucSettings, true)) OpenToolWindow(name);
        };
    };
    QMenu* file = MainMenu("File1", QStringLiteral("File"));
    item(file, "Print1", QStringLiteral("Export/Print..."), [this] { Print1Click(); }, {}, Action("N20"));

    QMenu* playlist = MainMenu("Playlist1", QStringLiteral("Playlist"));
    QMenu* extra = playlist->findChild<QMenu*>(QStringLiteral("Extra1"));
    QAction* beforeExtra = extra ? extra->menuAction() : nullptr;
    item(playlist, "N27", QStringLiteral("Search"), [this] { N27Click(); }, QStringLiteral("Ctrl+F"), beforeExtra);
    item(playlist, "N49", QStringLiteral("Notepad... (T)"), [] { OpenToolWindow(QStringLiteral("N49")); }, {}, beforeExtra);
    item(playlist, "rackListRepeatProtection1", QStringLiteral("Track List Repeat Protection..."),
         withSettingsRight("rackListRepeatProtection1"), {}, beforeExtra);
    playlist->insertSeparator(beforeExtra);
    if (extra)
        item(extra, "Sweeperrepeatprotection1", QStringLiteral("Sweeper repeat protection..."),
             withSettingsRight("Sweeperrepeatprotection1"));
    if (FJinglesMenu) {
        FJinglesMenu->addSeparator();
        item(FJinglesMenu, "N30", QStringLiteral("Assign..."), [this] {
            if (const auto& w = plmain::ToolWindows().value(QStringLiteral("N30"))) w();
            else frm_jinlist::ShowJingleListDialog(this, [this] { CheckJingles(); });
        });
    }

    QMenu* help = MainMenu("Help1", QStringLiteral("Help"));
    QAction* first = help->actions().value(0);
    item(help, "aHelpContent", QStringLiteral("Contents"), [] { hv_utils::ShowHelpTopic(HelpFile()); },
         QStringLiteral("Ctrl+F1"), first);
    item(help, "N70", QStringLiteral("Getting started"),
         [] { hv_utils::ShowHelpTopic(HelpFile() + QStringLiteral("::/corvanta__quick_start.htm")); }, {}, first);
    help->insertSeparator(first);
    for (const TWebItem& w : kWebItems)
        item(help, w.Name, QLatin1String(w.Text), [&w] {
            const QString url = WebAddress(w);
            if (!url.isEmpty()) (void)ui::service().openUrl(url);
        }, {}, first);
    if (first) help->insertSeparator(first);
    // An item whose address is empty is hidden; the addresses may change while the program runs.
    UpdateWebItems();
    connect(help, &QMenu::aboutToShow, this, [this] { UpdateWebItems(); });

    // The new-version notice on the menu bar, hidden until an update check reports one.
    auto* notice = new QAction(QStringLiteral("\u2022 A new version is available! \u2022"), this);
    notice->setObjectName(QStringLiteral("UpdateAvailable"));
    notice->setVisible(false);
    connect(notice, &QAction::triggered, this, [] { OpenToolWindow(QStringLiteral("UpdateAvailable")); });
    menuBar()->addAction(notice);
}

void TForm1::UpdateWebItems() {
    for (const TWebItem& w : kWebItems)
        if (QAction* a = Action(w.Name)) a->setVisible(!WebAddress(w).isEmpty());
}

void TForm1::N27Click() {
    // 1. The list of an auxiliary player.
    if (TAuxPlayerFr* aux = plmain::GetFocusedAuxPlayer()) {
        if (TPlaylistFr* f = aux->Frame()) f->ShowSearchPane();
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = focusWidget();
    if (focus) {
        // 2. A scheduler's event list: that scheduler's Find.
        for (TSchedulerFr* s : fr_scheduler::SchedulerFrames())
            if (s && focus == static_cast<QWidget*>(s->EventList())) {
                s->Find1Click();
                return;
            }
        // 3. A rich-text editor: a notepad's find-and-replace dialog when it sits on one.
        if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
            if (auto* notes = qobject_cast<TNotepadFr*>(edit->parentWidget())) notes->ReplaceDialog1->Execute();
            return;
        }
    }
    // 4. The shown playlist.
    if (TPlaylistFr* f = ShownPlaylistFr()) f->ShowSearchPane();
}

void TForm1::Print1Click() {
    TPlaylistFr* f = ShownPlaylistFr();
    if (!f) return;
    if (const auto& print = plmain::ToolItemSeams().PrintPlaylist) print(f);
}

void TForm1::ShowUpdateAvailable() {
    const auto& check = plmain::ToolItemSeams().UpdateCheckResult;
    if (!check) return;
    const plmain::TUpdateCheckResult r = check();
    if (!plmain::IsNewerVersion(r.Latest, r.Running)) return;
    QAction* notice = Action("UpdateAvailable");
    if (!notice) return;
    notice->setVisible(true);
    RightJustifyMenuItems();
}
