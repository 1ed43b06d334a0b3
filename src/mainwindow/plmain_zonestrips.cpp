// The main window's work zones: the left zone under the control panel (four fixed tabs – File
// Explorer, Search, Schedule, FX – on their own pages, then the user's tabs), the second and
// third zone in the column right of the playlist area, the menus the three strips share, the
// number of zones shown, the additional-zone window's switch and the jumps to the fixed tabs.
// Each strip is registered with the zone handler, which builds and saves its tabs with the
// profile.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_scheduler.h"
#include "frm_zone.h"
#include "hv_utils_dpi.h"
#include "plmain_splitter.h"
#include "plmain_zones.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <stdexcept>

using hv_utils::ScaleDPI;

namespace {

constexpr int kLeftZone = 3;
constexpr int kFixedLeftTabs = 4;

// A zone's panel: its strip over its pages.
QWidget* ZonePanel(QWidget* AParent, const char* AName, TrkSmartTabs*& AStrip, const char* AStripName,
                   const QString& AAccessible, THvPageControl2*& APages, const char* APagesName) {
    auto* panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    AStrip = new TrkSmartTabs(panel);
    AStrip->setObjectName(QLatin1String(AStripName));
    AStrip->setAccessibleName(AAccessible);
    AStrip->setFocusPolicy(Qt::StrongFocus);
    AStrip->SetShowAddButton(true);
    AStrip->SetAllowTabMove(true);
    APages = new THvPageControl2(panel);
    APages->setObjectName(QLatin1String(APagesName));
    APages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    v->addWidget(AStrip);
    v->addWidget(APages, 1);
    return panel;
}

} // namespace

TrkSmartTabs* TForm1::ZoneStrip(int AZone) const { return ZoneHandler().ZoneStrip(AZone); }
THvPageControl2* TForm1::ZonePages(int AZone) const { return ZoneHandler().ZonePages(AZone); }

QWidget* TForm1::LeftFixedPage(int AIndex) const {
    return FPageControl1 && AIndex >= 0 && AIndex < FPageControl1->PageCount() ? FPageControl1->GetPage(AIndex) : nullptr;
}

void TForm1::SetUpZoneStrips() {
    // ---- The left zone, under the control panel's other parts.
    FrkSmartTabs2 = new TrkSmartTabs(ui->pnControl);
    FrkSmartTabs2->setObjectName(QStringLiteral("rkSmartTabs2"));
    FrkSmartTabs2->setAccessibleName(QStringLiteral("Left zone tabs"));
    FrkSmartTabs2->setFocusPolicy(Qt::StrongFocus);
    FrkSmartTabs2->SetShowAddButton(true);
    FrkSmartTabs2->SetAllowTabMove(true);
    for (int i = 0; i < kFixedLeftTabs; ++i) FrkSmartTabs2->addTab(QString());
    UpdateLeftTabImages();
    FrkSmartTabs2->SetFixedTabs(kFixedLeftTabs);
    // The fixed tabs' pages (File Explorer, Search, Schedule, FX); the frames of the first three
    // come with their owners, the FX page takes the level tab (meters, gain, AutoAmp).
    FPageControl1 = new THvPageControl2(ui->pnControl);
    FPageControl1->setObjectName(QStringLiteral("PageControl1"));
    FPageControl1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const char* name : {"tsFileExplorer", "tsSearch", "tsSchedule", "tsFX"}) {
        QWidget* page = FPageControl1->AddTab();
        page->setObjectName(QLatin1String(name));
        auto* fill = new QVBoxLayout(page);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    if (QWidget* level = ui->pnControl->findChild<QWidget*>(QStringLiteral("tsLevel"), Qt::FindDirectChildrenOnly)) {
        ui->pnControlLayout->removeWidget(level);
        level->setParent(FPageControl1->GetPage(3));
        level->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        FPageControl1->GetPage(3)->layout()->addWidget(level);
        level->show();
    }
    FpcZoneL = new THvPageControl2(ui->pnControl);
    FpcZoneL->setObjectName(QStringLiteral("pcZoneL"));
    FpcZoneL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FpcZoneL->hide();
    ui->pnControlLayout->addWidget(FrkSmartTabs2);
    ui->pnControlLayout->addWidget(FPageControl1, 1);
    ui->pnControlLayout->addWidget(FpcZoneL, 1);
    FPageControl1->SetPageIndex(0);
    FrkSmartTabs2->OnGetImageIndex = [](int AIdx, int& AImage) { AImage = AIdx < kFixedLeftTabs ? AIdx : -1; };
    // However the left tab changes (a click, a stored tab, a page shown by code), its page
    // control shows and the profile keeps the tab.
    connect(FrkSmartTabs2, &QTabBar::currentChanged, this, [this](int AIdx) {
        if (TProfile* p = Profile(); p && AIdx >= 0) p->LeftTabIdx = AIdx;
        if (AIdx >= 0 && AIdx < kFixedLeftTabs) FPageControl1->SetPageIndex(AIdx);
        ShowLeftZonePages();
    });

    // ---- The zone column right of the playlist area: the second zone over the third.
    auto* pnRight = new QWidget; // replaceWidget takes it into the splitter
    pnRight->setObjectName(QStringLiteral("pnRight"));
    auto* right = new QHBoxLayout(pnRight);
    right->setContentsMargins(0, 0, 0, 0);
    FSplz12 = new THvSplitter(Qt::Horizontal, pnRight);
    FSplz12->setObjectName(QStringLiteral("splz12"));
    FSplz12->setChildrenCollapsible(false);
    right->addWidget(FSplz12);
    ui->Splitter2->replaceWidget(ui->Splitter2->indexOf(ui->Panel8), pnRight);
    FSplz12->addWidget(ui->Panel8);
    FpnlZ2 = new QWidget(FSplz12);
    FpnlZ2->setObjectName(QStringLiteral("pnlZ2"));
    auto* z2 = new QVBoxLayout(FpnlZ2);
    z2->setContentsMargins(0, 0, 0, 0);
    FSplz23 = new THvSplitter(Qt::Vertical, FpnlZ2);
    FSplz23->setObjectName(QStringLiteral("splz23"));
    FSplz23->setChildrenCollapsible(false);
    z2->addWidget(FSplz23);
    TrkSmartTabs *strip3 = nullptr, *strip4 = nullptr;
    THvPageControl2 *pages2 = nullptr, *pages3 = nullptr;
    FSplz23->addWidget(ZonePanel(FSplz23, "Panel14", strip3, "rkSmartTabs3", QStringLiteral("Zone 2 tabs"), pages2, "pcZone2"));
    FpnlZ3 = ZonePanel(FSplz23, "pnlZ3", strip4, "rkSmartTabs4", QStringLiteral("Zone 3 tabs"), pages3, "pcZone3");
    FSplz23->addWidget(FpnlZ3);
    FSplz12->addWidget(FpnlZ2);
    FSplz12->setStretchFactor(0, 1);
    FSplz12->setStretchFactor(1, 0);
    FSplz23->setStretchFactor(0, 1);
    FSplz23->setStretchFactor(1, 0);
    // One zone until a profile says more.
    FpnlZ2->hide();
    FpnlZ3->hide();

    // ---- The strips.
    const struct {
        int Zone;
        TrkSmartTabs* Strip;
        THvPageControl2* Pages;
    } zones[] = {{0, strip3, pages2}, {1, strip4, pages3}, {kLeftZone, FrkSmartTabs2, FpcZoneL}};
    for (const auto& z : zones) {
        const int zone = z.Zone;
        TrkSmartTabs* strip = z.Strip;
        connect(strip, &TrkSmartTabs::AddClick, this, [this, zone] { ZoneStripAddClick(zone); });
        connect(strip, &TrkSmartTabs::MouseDown, this, [this, zone](Qt::MouseButton B, QPoint) { ZoneStripMouseDown(zone, B); });
        connect(strip, &TrkSmartTabs::TabChange, this, [this, zone] { ZoneStripTabChange(zone); });
        connect(strip, &TrkSmartTabs::TabMove, this, [this, zone](int F, int T) { ZoneStripTabMove(zone, F, T); });
        z.Pages->OnChange = [this, zone](QObject*) { ZonePageChange(zone); };
        strip->SetTabMenu(pmZone2Control());
        cv_zones::HookTabColors(strip, [this, zone]() -> TPlaylistTabs* {
            return Profile() ? cv_zones::ZoneTabs(Profile(), zone) : nullptr;
        });
        ZoneHandler().RegisterZone(zone, strip, z.Pages);
    }
    // The second and third strip take the playlist strip's hints and its drag rule (rows
    // dragged from a tree list open the tab under the mouse).
    for (TrkSmartTabs* strip : {strip3, strip4}) {
        strip->OnHint = [strip](int AIdx, QString& AHint) { AHint = cv_zones::TabHint(strip, AIdx); };
        BindTabStripDragOver(strip);
    }
    FrkSmartTabs2->OnHint = [this](int AIdx, QString& AHint) {
        static const char* const kItems[] = {"FileExplorer1", "Search1", "Schedule1", "FX1"};
        if (AIdx >= 0 && AIdx < kFixedLeftTabs) {
            const QAction* a = Action(kItems[AIdx]);
            AHint = a ? a->text() : QString();
        } else {
            AHint = cv_zones::TabHint(FrkSmartTabs2, AIdx);
        }
        AHint.remove(QLatin1Char('&'));
    };

    // ---- The View menu: the fixed left tabs (F1 to F4), the number of zones (Ctrl+1 to Ctrl+3)
    // and the additional zone (Ctrl+4); the toolbar's zone buttons.
    QMenu* view = ui->View1;
    const struct {
        const char* Name;
        const char* Text;
        const char* Keys;
    } fixed[] = {{"FileExplorer1", "File Explorer", "F1"}, {"Search1", "Search", "F2"}, {"Schedule1", "Schedule", "F3"}, {"FX1", "FX", "F4"}};
    QAction* before = view->actions().value(0);
    for (int i = 0; i < kFixedLeftTabs; ++i) {
        // "Schedule" may be there already (its caption names the scheduler in the log).
        QAction* a = Action(fixed[i].Name);
        if (!a) {
            a = new QAction(QLatin1String(fixed[i].Text), this);
            a->setObjectName(QLatin1String(fixed[i].Name));
        } else {
            view->removeAction(a);
        }
        a->setShortcut(QKeySequence(QLatin1String(fixed[i].Keys)));
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { FileExplorer1Click(i); });
        view->insertAction(before, a);
    }
    QMenu* zonesMenu = new QMenu(QStringLiteral("Work zones"), view);
    zonesMenu->setObjectName(QStringLiteral("Workzones1"));
    view->insertMenu(before, zonesMenu);
    view->insertSeparator(before);
    auto* group = new QActionGroup(this);
    for (int i = 1; i <= 3; ++i) {
        auto* a = new QAction(QString::number(i), this);
        a->setObjectName(QStringLiteral("miWz%1").arg(i));
        a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i)));
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        zonesMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { miWz1Click(i); });
    }
    Action("miWz1")->setChecked(true);
    zonesMenu->addSeparator();
    view->removeAction(ui->DZone);
    zonesMenu->addAction(ui->DZone);
    for (int i = 1; i <= 4; ++i) {
        auto* b = new THvSpeedButton(ui->Panel3);
        const bool add = i == 4;
        b->setObjectName(add ? QStringLiteral("tbWzAdd") : QStringLiteral("tbWz%1").arg(i));
        const QString text = add ? QStringLiteral("Work zones: Additional") : QStringLiteral("Work zones: %1").arg(i);
        b->setText(add ? QStringLiteral("+") : QString::number(i));
        b->setToolTip(text);
        b->setAccessibleName(text);
        b->OnClick = [this, i, add](QObject*) {
            if (add) tbWzAddClick();
            else miWz1Click(i);
        };
        auto* box = static_cast<QBoxLayout*>(ui->Panel3->layout());
        const int at = box->indexOf(ui->Panel3->findChild<QWidget*>(QStringLiteral("tbBroadcastOn")));
        box->insertWidget(at < 0 ? box->count() : at, b);
    }
}

// ---- The strips and their menus -------------------------------------------------------------------

void TForm1::ZoneStripAddClick(int AZone) {
    if (!LoginStepDone || !UAC::HasPerm(ucAddDelTabs, true)) return;
    TrkSmartTabs* strip = ZoneStrip(AZone);
    if (!strip) return;
    pmAddPlaylist2Tag = AZone;
    pmAddPlaylist2()->popup(strip->mapToGlobal(strip->AddBtnPos()));
}

void TForm1::ZoneStripMouseDown(int AZone, Qt::MouseButton) {
    pmZone2ControlTag = AZone;
    // The fixed left tabs have no tab menu.
    if (AZone == kLeftZone) {
        const int idx = FrkSmartTabs2->RightClickTabIdx();
        FrkSmartTabs2->SetTabMenu(idx >= 0 && idx < kFixedLeftTabs ? nullptr : pmZone2Control());
    }
}

void TForm1::ZoneStripTabChange(int AZone) {
    TrkSmartTabs* strip = ZoneStrip(AZone);
    THvPageControl2* pages = ZonePages(AZone);
    if (!strip || !pages) return;
    const int tab = strip->ActiveTab();
    if (AZone != kLeftZone) {
        if (tab >= 0 && tab < pages->PageCount()) pages->SetPageIndex(tab);
        return;
    }
    if (TProfile* p = Profile()) p->LeftTabIdx = tab;
    if (tab >= 0 && tab < kFixedLeftTabs) {
        FPageControl1->SetPageIndex(tab);
        // The search box of the search frame takes the focus when it shows.
        if (tab == 1)
            if (QWidget* f = cv_zones::PageFrame(LeftFixedPage(1)); f && f->isVisible()) f->setFocus(Qt::OtherFocusReason);
    } else if (tab - kFixedLeftTabs < pages->PageCount()) {
        pages->SetPageIndex(tab - kFixedLeftTabs);
    }
    ShowLeftZonePages();
}

void TForm1::ShowLeftZonePages() {
    const bool user = FrkSmartTabs2->ActiveTab() >= kFixedLeftTabs;
    FpcZoneL->setVisible(user);
    FPageControl1->setVisible(!user);
}

void TForm1::ZonePageChange(int AZone) {
    TrkSmartTabs* strip = ZoneStrip(AZone);
    THvPageControl2* pages = ZonePages(AZone);
    if (!strip || !pages || !pages->ActivePage()) return;
    const int tab = pages->ActivePageIndex() + (AZone == kLeftZone ? kFixedLeftTabs : 0);
    if (tab < strip->count()) {
        strip->SkipNextChange();
        strip->SetActiveTab(tab);
    }
    if (AZone == kLeftZone) ShowLeftZonePages();
}

void TForm1::ZoneStripTabMove(int AZone, int AFrom, int ATo) {
    const int fixed = AZone == kLeftZone ? kFixedLeftTabs : 0;
    if (Profile()) ZoneHandler().MoveTab(ZonePages(AZone), cv_zones::ZoneTabs(Profile(), AZone), AFrom - fixed, ATo - fixed);
    RequestProfileSave();
}

// ---- Zones shown ------------------------------------------------------------------------------------

void TForm1::miWz1Click(int ATag) {
    TProfile* p = Profile();
    if (UAC::HasPerm(ucMoveUI, true) && p) {
        p->WorkZones = ATag;
        ApplyZoneLayout(false);
    }
    // The mark stays on the stored count (the menu moved it already).
    const int zones = p ? p->WorkZones : 1;
    Action(zones < 2 ? "miWz1" : zones == 2 ? "miWz2" : "miWz3")->setChecked(true);
}

void TForm1::tbWzAddClick() { ui->DZone->trigger(); }

void TForm1::FileExplorer1Click(int ATag) {
    if (ATag < 0 || ATag >= kFixedLeftTabs) return;
    FrkSmartTabs2->SetActiveTab(ATag);
    // The frame's list takes the focus; a hidden control (the left panel off) cannot, which is
    // no error.
    QWidget* target = nullptr;
    if (ATag == 2) {
        const auto& frame = plmain::SchedulerFrameSeam().Frame;
        if (TSchedulerFr* f = frame ? frame() : nullptr) target = f->EventList();
    }
    if (!target && ATag < 3) target = cv_zones::PageFrame(LeftFixedPage(ATag));
    if (ATag == 0)
        if (auto* explorer = dynamic_cast<IZoneExplorerFrame*>(target); explorer && target)
            if (auto* list = target->findChild<QTreeView*>()) target = list;
    if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
}

