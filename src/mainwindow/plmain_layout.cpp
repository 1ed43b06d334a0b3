// The main window's layout options: the panels, bars and toolbar groups shown (View menu), the
// top panel's track row in its three modes, full screen, the splitters' limits and rights, the
// minimum sizes, the track row's proportions and the station logo. Every choice goes to the
// current profile at once.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_utils_state.h"
#include "hv_utils_checked.h"
#include "hv_utils_dpi.h"
#include "plmain_onair.h"
#include "plmain_splitter.h"
#include "taskbar_buttons.h"
#include "ui_service.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

using hv_utils::ScaleDPI;

namespace {

// The built-in logo (200 x 146).
QImage BuiltInLogo() {
    QImage img(200, 146, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill has to come before any painting.
    img.fill(QColor(30, 60, 110));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(250, 200, 60), 6));
    p.drawEllipse(QRectF(60, 18, 80, 80));
    p.setPen(QColor(255, 255, 255));
    // font() hands out a copy, so the changes take effect only through setFont below. The size is
    // in pixels because the picture has a fixed pixel size and the lettering must fit its 40-pixel
    // text box on any screen.
    QFont f = p.font();
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 100, 200, 40), Qt::AlignCenter, QStringLiteral("Corvanta"));
    return img;
}

// Forwards the events a layout reaction needs.
class TLayoutWatch : public QObject {
public:
    // AOn returns true to swallow the event and false to let it go on to the watched object. The
    // parent owns the filter, so passing the watched object as parent makes both end together.
    TLayoutWatch(QObject* AParent, std::function<bool(QObject*, QEvent*)> AOn) : QObject(AParent), FOn(std::move(AOn)) {}
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override { return FOn(AWatched, AEvent) || QObject::eventFilter(AWatched, AEvent); }

private:
    // Called for every event that arrives, without a check, so it must not be empty: calling an
    // empty std::function throws.
    std::function<bool(QObject*, QEvent*)> FOn;
};

} // namespace

// Builds the View menu items, the splitter rules and the track row, then shows the row in full
// mode. It must run once, because a second call would create the menus, the row and the filters
// again. FOnAir with its bars, FSplz12 and FSplz23 are used without a check and must exist before.
void TForm1::SetUpLayoutOptions() {
    setMinimumSize(795, 600);
    QMenu* view = ui->View1;
    // Takes the action that already bears this name, or makes one and names it, so that the
    // Action() lookups here and in the handlers find it. AText counts only for a new action; an
    // existing one keeps its own text.
    const auto check = [this, view](const char* AName, const QString& AText, const QString& AKeys = {}) {
        QAction* a = Action(AName);
        if (!a) {
            a = new QAction(AText, this);
            a->setObjectName(QLatin1String(AName));
            view->addAction(a);
        }
        a->setCheckable(true);
        // setChecked does not emit triggered, the signal these items are connected to, so setting
        // a mark from code never runs the click handlers.
        a->setChecked(true);
        if (!AKeys.isEmpty()) a->setShortcut(QKeySequence(AKeys));
        return a;
    };
    view->addSeparator();
    connect(check("ShowLeftPanel", QStringLiteral("Left panel"), QStringLiteral("Ctrl+L")), &QAction::triggered, this,
            [this] { ShowLeftPanelClick(true); });
    check("Statusbar2", QStringLiteral("Status bar"));
    connect(Action("Statusbar2"), &QAction::triggered, this, [this] { Statusbar2Click(); });
    check("mToolbar1", QStringLiteral("Tool bar"));
    connect(Action("mToolbar1"), &QAction::triggered, this, [this] { mToolbar1Click(); });
    QMenu* groups = view->addMenu(QStringLiteral("Toolbar buttons"));
    groups->menuAction()->setObjectName(QStringLiteral("Toolbarbuttons1"));
    for (const char* name : {"Clipboardbuttons1", "Modulebuttons1", "Zonebuttons1", "Trackinsertbuttons1"}) {
        static const QHash<QString, QString> texts{{QStringLiteral("Clipboardbuttons1"), QStringLiteral("Clipboard buttons")},
                                                   {QStringLiteral("Modulebuttons1"), QStringLiteral("Module buttons")},
                                                   {QStringLiteral("Zonebuttons1"), QStringLiteral("Zone buttons")},
                                                   {QStringLiteral("Trackinsertbuttons1"), QStringLiteral("Track insert buttons")}};
        auto* a = new QAction(texts.value(QLatin1String(name)), this);
        // The object name is also the key that ToolbarGroupClick compares and SyncLayoutItems
        // looks up, so a rename has to be made in all three places.
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setChecked(true);
        groups->addAction(a);
        const QString n = QLatin1String(name);
        connect(a, &QAction::triggered, this, [this, n] { ToolbarGroupClick(n); });
    }
    QMenu* top = view->addMenu(QStringLiteral("Top panel"));
    top->menuAction()->setObjectName(QStringLiteral("Toppanel1"));
    auto* modes = new QActionGroup(this);
    // The numbers are the modes that SetTopPanelMode understands, and NPFull1Click stores them in
    // the profile's NowPlayingViewStyle, so renumbering them would change the meaning of stored
    // values.
    for (const auto& [name, text, tag] :
         {std::tuple{"NPFull1", "Full", 0}, std::tuple{"NPMin1", "Minimal", -1}, std::tuple{"NPHide1", "Hide", -2}}) {
        auto* a = new QAction(QLatin1String(text), this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setData(tag);
        modes->addAction(a);
        top->addAction(a);
        const int mode = tag;
        connect(a, &QAction::triggered, this, [this, mode] { NPFull1Click(mode); });
    }
    // The left panel's toolbar button flips the item first.
    auto* left = new THvSpeedButton(ui->Panel3);
    left->setObjectName(QStringLiteral("tbLeftPanel"));
    left->setText(QStringLiteral("Left panel"));
    left->setToolTip(QStringLiteral("Left panel"));
    left->setAccessibleName(QStringLiteral("Left panel"));
    // A click here has not moved the menu item's mark, unlike a click on the item itself; false
    // makes ShowLeftPanelClick use the opposite of the mark.
    left->OnClick = [this](QObject*) { ShowLeftPanelClick(false); };
    ui->Panel3Layout->insertWidget(0, left);
    // Connected to toggled, not triggered as the items above are, so a mark changed by code runs
    // the handler too and the panel follows it.
    connect(ui->Centerpanel1, &QAction::toggled, this, [this] { Centerpanel1Click(); });
    connect(ui->Fullscreen1, &QAction::triggered, this, [this] { Fullscreen1Click(); });

    // The splitters: moving any needs the right to change the interface; the left panel keeps
    // 200 px, the control panel 250 px, the playlist area more than 300 px when the zone column
    // grows.
    auto* s2 = static_cast<THvSplitter*>(ui->Splitter2);
    // The casts are unchecked: the form has to create both splitters as THvSplitter, or the
    // OnCanResize assignments below write to a wrong type.
    auto* s1 = static_cast<THvSplitter*>(ui->Splitter1);
    s2->OnCanResize = [](int, int APos) { return UAC::HasPerm(ucMoveUI, false) && APos >= ScaleDPI(200); };
    s1->OnCanResize = [](int, int APos) { return UAC::HasPerm(ucMoveUI, false) && APos >= ScaleDPI(250); };
    FSplz23->OnCanResize = [](int, int) { return UAC::HasPerm(ucMoveUI, false); };
    FSplz12->OnCanResize = [this](int, int APos) {
        if (!UAC::HasPerm(ucMoveUI, false)) return false;
        // The width left for the zone side when the handle stands at APos. With a splitter 1000
        // wide and a handle of 3, APos 600 gives 1000 - 600 - 3 = 397. Narrowing the zone to
        // FpnlZ2's present width or less is allowed at any position; widening it needs more than
        // 300 pixels on the playlist side, so APos 250 is refused then.
        const int zone = FSplz12->width() - APos - FSplz12->handleWidth();
        return zone <= FpnlZ2->width() || FSplz12->width() - zone - FSplz12->handleWidth() > 300;
    };
    for (THvSplitter* s : {s1, s2, FSplz12, FSplz23}) s->setHandleWidth(ScaleDPI(3));
    // What a screen reader calls each handle.
    const auto nameHandle = [](QSplitter* ASplitter, int AIndex, const QString& AName) {
        // QSplitter numbers a handle after the widget to its right, so index 1 lies between the
        // first two widgets. An index without a handle gives null and is skipped.
        if (QSplitterHandle* h = ASplitter->handle(AIndex)) h->setAccessibleName(AName);
    };
    nameHandle(s2, 1, QStringLiteral("Divider between the left panel and the playlists"));
    nameHandle(s1, 1, QStringLiteral("Divider above the event log"));
    nameHandle(FSplz12, 1, QStringLiteral("Divider between the playlists and zone 2"));
    nameHandle(FSplz23, 1, QStringLiteral("Divider between zones 2 and 3"));

    // The track row: the clock block, the last-track bar, the now-playing bar and the next-track
    // bar with a splitter between each two, the logo at the right end; a line under it.
    plmain::TOnAir* onAir = FOnAir;
    FpnTrackRow = new QWidget(ui->pnMain);
    FpnTrackRow->setObjectName(QStringLiteral("pnTrackRow"));
    auto* row = new QHBoxLayout(FpnTrackRow);
    row->setContentsMargins(ScaleDPI(4), 0, ScaleDPI(4), 0);
    row->setSpacing(ScaleDPI(6));
    FPanel1 = new QWidget(FpnTrackRow);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    // The clock's column fills itself with the window colour it shows anyway, so that the
    // clock's repaint every second starts here and not at the window's panels around it.
    FPanel1->setAutoFillBackground(true);
    auto* clock = new QVBoxLayout(FPanel1);
    clock->setContentsMargins(0, ScaleDPI(3), 0, 0);
    clock->setSpacing(0);
    // The three labels move here from wherever they were built. Each leaves its old layout first,
    // so that two layouts never manage one widget.
    for (QWidget* w : {static_cast<QWidget*>(onAir->lbTodayDate), static_cast<QWidget*>(ui->lbTimeDisplay),
                       static_cast<QWidget*>(ui->lbThisHour)}) {
        if (auto* l = w->parentWidget() ? w->parentWidget()->layout() : nullptr) l->removeWidget(w);
        w->setParent(FPanel1);
        clock->addWidget(w);
        // setParent hides a widget, so it has to be shown again explicitly.
        w->show();
    }
    clock->addStretch(1);
    row->addWidget(FPanel1);
    FPanel15 = new THvSplitter(Qt::Horizontal, FpnTrackRow);
    FPanel15->setObjectName(QStringLiteral("Panel15"));
    // Without this a bar could be dragged down to nothing.
    FPanel15->setChildrenCollapsible(false);
    // The order is relied on elsewhere: SaveTrackPanelRatios reads sizes 0 and 2 as the last-track
    // and next-track bars, and PlaceTrackCaptions pairs bar i with FTrackCaptions[i].
    for (QWidget* bar : {onAir->pnLastTrack, onAir->pnNowPlaying, onAir->pnNextTrack}) {
        if (auto* l = bar->parentWidget() ? bar->parentWidget()->layout() : nullptr) l->removeWidget(bar);
        FPanel15->addWidget(bar);
    }
    // The handles come into being with the widgets, so they can be named only after the three bars
    // are in.
    FPanel15->handle(1)->setObjectName(QStringLiteral("Splitter3"));
    FPanel15->handle(2)->setObjectName(QStringLiteral("Splitter4"));
    nameHandle(FPanel15, 1, QStringLiteral("Divider between Last track and Now playing"));
    nameHandle(FPanel15, 2, QStringLiteral("Divider between Now playing and Coming up next"));
    FPanel15->setHandleWidth(ScaleDPI(3));
    FPanel15->OnCanResize = [](int, int) { return UAC::HasPerm(ucMoveUI, false); };
    // splitterMoved comes from dragging a handle, not from setSizes, so a split set by code is not
    // written back to the profile through this connection.
    connect(FPanel15, &QSplitter::splitterMoved, this, [this] { SaveTrackPanelRatios(); });
    row->addWidget(FPanel15, 1);
    FpnLogo = new QLabel(FpnTrackRow);
    FpnLogo->setObjectName(QStringLiteral("imgLogo"));
    FpnLogo->setAlignment(Qt::AlignCenter);
    FpnLogo->setAccessibleName(QStringLiteral("Logo"));
    row->addWidget(FpnLogo);
    // The captions are in no layout: they are plain children of the row, and PlaceTrackCaptions
    // moves them above their bars.
    const auto caption = [this](const char* AName, const QString& AText) {
        auto* l = new QLabel(AText, FpnTrackRow);
        l->setObjectName(QLatin1String(AName));
        return l;
    };
    FTrackCaptions = {caption("lbLastTrackCaption", QStringLiteral("Last track")),
                      caption("lbNowPlayingCaption", QStringLiteral("Now playing")),
                      caption("lbNextTrackCaption", QStringLiteral("Coming up next"))};
    FPanel10 = new QWidget(ui->pnMain);
    FPanel10->setObjectName(QStringLiteral("Panel10"));
    FPanel10->setFixedHeight(ScaleDPI(3));
    // Both positions are looked up at the moment of insertion: with pnTop at index 0 the row goes
    // in at 1 and the line under it at 2.
    ui->pnMainLayout->insertWidget(ui->pnMainLayout->indexOf(ui->pnTop) + 1, FpnTrackRow);
    ui->pnMainLayout->insertWidget(ui->pnMainLayout->indexOf(FpnTrackRow) + 1, FPanel10);
    FpnLogo->installEventFilter(new TLayoutWatch(FpnLogo, [this](QObject*, QEvent* E) {
        if (E->type() == QEvent::MouseButtonDblClick) {
            imgLogoDblClick();
            return true;
        }
        if (E->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(E)->button() == Qt::RightButton) {
            imgLogoDblClick(); // a right press asks for a picture as a double click does
            return true;
        }
        return false;
    }));
    // Resize reactions: the track row's proportions and captions, the left panel's fit.
    FPanel15->installEventFilter(new TLayoutWatch(FPanel15, [this](QObject*, QEvent* E) {
        // A filter runs before the splitter itself handles the resize, so the bars may still be at
        // their old places here. Their own move and resize events, watched below, bring the
        // captions to the final ones.
        if (E->type() == QEvent::Resize) PlaceTrackCaptions();
        return false;
    }));
    connect(FPanel15, &QSplitter::splitterMoved, this, [this] { PlaceTrackCaptions(); });
    // The captions follow their bars however the row is split (also by the stored shares).
    for (int i = 0; i < FPanel15->count(); ++i)
        FPanel15->widget(i)->installEventFilter(new TLayoutWatch(FPanel15->widget(i), [this](QObject*, QEvent* E) {
            if (E->type() == QEvent::Move || E->type() == QEvent::Resize) PlaceTrackCaptions();
            return false;
        }));
    ui->pnLeft->installEventFilter(new TLayoutWatch(ui->pnLeft, [this](QObject*, QEvent* E) {
        // Fitted later, by the window's message.
        if (E->type() == QEvent::Resize && FinishInitDone && !isMinimized())
            QMetaObject::invokeMethod(this, [this] { WndProc(platform::msg::WM_FIT_LEFT_PANEL, 0, 0); }, Qt::QueuedConnection);
        return false;
    }));
    // The row under the playlist keeps the playing time left only right of the track count;
    // the centre level panel's push-to-talk labels follow the profile.
    ui->pnPlaylistInfo->installEventFilter(new TLayoutWatch(ui->pnPlaylistInfo, [this](QObject*, QEvent* E) {
        if (E->type() == QEvent::Resize && FOnAir) FOnAir->FitTimeLeftLabel();
        return false;
    }));
    ui->pnlCenterLevel->installEventFilter(new TLayoutWatch(ui->pnlCenterLevel, [this](QObject*, QEvent* E) {
        if (E->type() == QEvent::Resize) UpdatePTTLabels();
        return false;
    }));
    // While the window is minimised its size says nothing about the layout, so neither the track
    // row nor the left panel is fitted to it.
    installEventFilter(new TLayoutWatch(this, [this](QObject* W, QEvent* E) {
        if (W == this && E->type() == QEvent::Resize && !isMinimized()) {
            AutoSizeTrackPanels();
            FitLeftPanel();
        }
        return false;
    }));
    // These come last because both work on the finished row. The call takes effect only if
    // FTopPanelMode does not hold 0 yet, since SetTopPanelMode returns at once for the mode
    // already shown.
    SetTopPanelMode(0);
    LoadLogo();
}

// ---- View items ---------------------------------------------------------------------------------

void TForm1::ShowLeftPanelClick(bool AFromItem) {
    QAction* item = Action("ShowLeftPanel");
    if (!UAC::HasPerm(ucMoveUI, true)) {
        // The menu flipped its mark already: it goes back.
        if (AFromItem) item->setChecked(!item->isChecked());
        return;
    }
    // AFromItem tells whether the mark already shows the wish. With the panel visible, the menu
    // has just cleared the mark, so false is passed on; the button finds it still set and passes
    // on its opposite, also false.
    ApplyLeftPanel(AFromItem ? item->isChecked() : !item->isChecked());
}

// Sets mark, visibility, minimum window size and profile together, so that they cannot drift
// apart. It does not check the right to change the interface; ShowLeftPanelClick does that before
// calling.
void TForm1::ApplyLeftPanel(bool AOn) {
    Action("ShowLeftPanel")->setChecked(AOn);
    ui->pnLeft->setVisible(AOn);
    // The smaller limits without the panel let the window be made narrower than the panel's layout
    // would allow.
    if (AOn) setMinimumSize(795, 570);
    else setMinimumSize(453, 370);
    if (TProfile* p = Profile()) p->ShowLeftTab = AOn;
}

// Brings the marks in line with the profile and nothing more: setChecked does not run the
// handlers, so showing or hiding the bars themselves is left to the caller. Without a profile the
// marks stay as they are.
void TForm1::SyncLayoutItems() {
    const TProfile* p = Profile();
    if (!p) return;
    Action("Statusbar2")->setChecked(p->ShowStatusBar);
    Action("mToolbar1")->setChecked(p->ShowToolBar);
    Action("Clipboardbuttons1")->setChecked(p->ToolbarClipboardButtons);
    Action("Modulebuttons1")->setChecked(p->ToolbarModuleButtons);
    Action("Zonebuttons1")->setChecked(p->ToolbarZoneButtons);
    Action("Trackinsertbuttons1")->setChecked(p->ToolbarTrackInsButtons);
}

void TForm1::Centerpanel1Click() {
    const bool on = ui->Centerpanel1->isChecked();
    if (TProfile* p = Profile()) p->ShowCenterPanel = on;
    ui->pnlCenterLevel->setVisible(on);
    if (FPageControl1) FPageControl1->setContentsMargins(0, 0, on ? 0 : 1, 0);
    UpdatePTTLabels();
    UpdateMicButtonDisplay();
}

void TForm1::Statusbar2Click() {
    const bool on = Action("Statusbar2")->isChecked();
    if (TProfile* p = Profile()) p->ShowStatusBar = on;
    ui->StatusBar1->setVisible(on);
}

void TForm1::mToolbar1Click() {
    const bool on = Action("mToolbar1")->isChecked();
    if (TProfile* p = Profile()) p->ShowToolBar = on;
    ui->Panel3->setVisible(on);
    // Lets the top panel take the height its remaining content needs once the tool bar has
    // appeared or gone.
    ui->pnTop->adjustSize();
}

// AItem is the object name of one of the four group items. The last branch is a plain else, so a
// group added to the menu needs its own test here or it would change the track insert setting.
void TForm1::ToolbarGroupClick(const QString& AItem) {
    TProfile* p = Profile();
    if (!p) return;
    const bool on = Action(AItem.toLatin1().constData())->isChecked();
    if (AItem == QLatin1String("Clipboardbuttons1")) p->ToolbarClipboardButtons = on;
    else if (AItem == QLatin1String("Modulebuttons1")) p->ToolbarModuleButtons = on;
    else if (AItem == QLatin1String("Zonebuttons1")) p->ToolbarZoneButtons = on;
    else p->ToolbarTrackInsButtons = on;
    UpdateToolbarButtonGroups();
}

// AMode must be 0, -1 or -2. The mark is set here as well, so that a call from code moves it like
// a menu click does; the exclusive group clears the other two.
void TForm1::NPFull1Click(int AMode) {
    SetTopPanelMode(AMode);
    const char* name = AMode == 0 ? "NPFull1" : AMode == -1 ? "NPMin1" : "NPHide1";
    Action(name)->setChecked(true);
    if (TProfile* p = Profile()) p->NowPlayingViewStyle = AMode;
}

// ---- Top panel -------------------------------------------------------------------------------------

void TForm1::SetTopPanelMode(int AMode) {
    // The mode shown already changes nothing (the menu has moved its mark before this runs).
    if (AMode == FTopPanelMode) return;
    // Hiding leaves the sizes inside the row untouched. The next call with 0 or -1 differs from
    // the stored -2, so it gets past the early return and sets everything up again.
    if (AMode == -2) {
        FpnTrackRow->hide();
        FPanel10->hide();
        FTopPanelMode = AMode;
        return;
    }
    // An unknown mode leaves the row and FTopPanelMode as they were.
    if (AMode != 0 && AMode != -1) return;
    const bool full = AMode == 0;
    // Before scaling, the full view puts bars of 47 at 17, ending at 64 in a row of 85, with the
    // space above for the captions. The minimal view puts bars of 30 at 5, ending at 35 in a row
    // of 46.
    const int barHeight = ScaleDPI(full ? 47 : 30), barTop = ScaleDPI(full ? 17 : 5);
    FpnTrackRow->setFixedHeight(ScaleDPI(full ? 85 : 46));
    FpnTrackRow->show();
    FPanel10->show();
    static_cast<QVBoxLayout*>(FPanel1->layout())->setContentsMargins(0, ScaleDPI(full ? 3 : 4), 0, 0);
    auto* row = static_cast<QHBoxLayout*>(FpnTrackRow->layout());
    for (QWidget* w : {static_cast<QWidget*>(FPanel15), static_cast<QWidget*>(FpnLogo)}) row->setAlignment(w, Qt::AlignTop);
    FPanel15->setContentsMargins(0, barTop, 0, 0);
    // The height includes the top margin set just before; without it the bars would lose that
    // space.
    FPanel15->setFixedHeight(barTop + barHeight);
    for (int i = 0; i < FPanel15->count(); ++i) FPanel15->widget(i)->setFixedHeight(barHeight);
    // The clock block: its full-view height from the counters' font, else the row's.
    FPanel1->setMinimumHeight(0);
    FPanel1->setMaximumHeight(QWIDGETSIZE_MAX);
    if (full) UpdateTimeDisplayHeights();
    // The extra labels: both time-to-end boxes, the logo, the date, the captions and the time
    // left in this hour.
    QList<QWidget*> extras{FpnLogo, FOnAir->lbTodayDate, ui->lbThisHour, FOnAir->EdToEnd, FOnAir->edToEnd2};
    for (QLabel* l : FTrackCaptions) extras << l;
    // In the full view this also shows the second time box whatever the width of its bar, so the
    // width test has to follow the loop.
    for (QWidget* w : extras) w->setVisible(full);
    // The second time box needs a now-playing bar of 120 pixels.
    if (full && FOnAir->edToEnd2) FOnAir->edToEnd2->setVisible(FOnAir->pnNowPlaying->width() >= 120);
    FTopPanelMode = AMode;
    // Last, because the captions are placed from the bars' positions, which the steps above
    // change.
    PlaceTrackCaptions();
}

void TForm1::PlaceTrackCaptions() {
    if (!FPanel15) return;
    for (int i = 0; i < FTrackCaptions.size() && i < FPanel15->count(); ++i) {
        QWidget* bar = FPanel15->widget(i);
        // The bars are children of the splitter and the captions children of the row, so the
        // position has to be converted to the row's coordinates.
        const QPoint at = bar->mapTo(FpnTrackRow, QPoint(0, 0));
        QLabel* l = FTrackCaptions[i];
        // No layout sizes these labels, so after a change of text, such as a translation, they get
        // their new size here, before the height is used.
        l->adjustSize();
        // The caption stands directly on its bar: a bar at 17 and a label 14 high give y = 3. A
        // label 20 high would give -3 and is held at 0.
        l->move(at.x(), std::max(0, at.y() - l->height()));
    }
}

void TForm1::SaveTrackPanelRatios() {
    TProfile* p = Profile();
    const QList<int> sizes = FPanel15->sizes();
    // Three bars have two handles between them, and the shares refer to the width without those.
    const int w = FPanel15->width() - 2 * FPanel15->handleWidth();
    if (!p || sizes.size() < 3 || w <= 0) return;
    // For a width of 1006 with handles of 3, w is 1000, and sizes of 250, 500 and 250 store 0.25
    // and 0.25. NPPanelProp1 belongs to the third bar; the middle one has no field and is what
    // remains. The check above keeps w from being zero here.
    p->NPPanelProp0 = double(sizes[0]) / w;
    p->NPPanelProp1 = double(sizes[2]) / w;
}

// ---- Full screen -------------------------------------------------------------------------------------

void TForm1::Fullscreen1Click() {
    TProfile* p = Profile();
    const bool on = ui->Fullscreen1->isChecked();
    if (on) {
        if (p) {
            // Read before showFullScreen, which changes the geometry. For a maximised window it is
            // the size the window would return to, not the screen-filling one.
            const QRect g = isMaximized() ? normalGeometry() : geometry();
            p->FormTop = g.top();
            p->FormLeft = g.left();
            // The sign carries the maximised state: a maximised window with a normal width of 1200
            // is stored as -1200, and leaving full screen takes a width of zero or less as the
            // sign to maximise again.
            p->FormWidth = isMaximized() ? -g.width() : g.width();
            p->FormHeight = g.height();
        }
        // The whole of the nearest screen, without border.
        showFullScreen();
    } else {
        // Leaves full screen first; the stored state is then applied to a normal window. Without a
        // profile this is all that happens.
        showNormal();
        if (p && p->FormWidth <= 0) {
            showMaximized();
        } else if (p) {
            setGeometry(p->FormLeft, p->FormTop, p->FormWidth, p->FormHeight);
        }
    }
    if (p) p->FormFullScreen = on;
}

// ---- Logo ----------------------------------------------------------------------------------------------

void TForm1::LoadLogo() {
    TProfile* p = Profile();
    QImage img;
    const QString path = p ? p->CustomLogoPath : QString();
    if (path.isEmpty() || !QImageReader(path).read(&img) || img.isNull()) {
        // A missing, damaged or non-image file: the built-in logo, and the profile forgets it.
        if (p) p->CustomLogoPath.clear();
        img = BuiltInLogo();
    }
    // A picture is scaled down to the limit but never enlarged. The built-in logo of 200 x 146
    // with a limit of 73 gets h = 73 and w = 73 / 146 * 200 = 100, which keeps its proportions.
    const int h = std::min(img.height(), ScaleDPI(73));
    const int w = img.height() > 0 ? int(std::trunc(double(h) / img.height() * img.width())) : ScaleDPI(66);
    FpnLogo->setFixedWidth(w);
    // Scaled once per change; the label keeps the picture.
    FpnLogo->setPixmap(QPixmap::fromImage(img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TForm1::imgLogoDblClick() {
    if (!UAC::HasPerm(ucLogo, true)) return;
    TProfile* p = Profile();
    if (!p) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = QStringLiteral("Pictures|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files|*.*");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    // The picture is copied to the data folder under a fixed name with the chosen file's last
    // suffix, so "my.photo.png" becomes "logo.png". The profile then does not depend on the
    // original staying where it was.
    const QString target = QDir(com_settings::DataFolder()).filePath(QStringLiteral("logo.") + QFileInfo(files.first()).suffix());
    // The path changes only once the copy is there: a failed copy keeps the old logo.
    QString error;
    // Choosing the logo file already in use would copy it onto itself, so the copy is left out;
    // the error text stays empty and the picture is simply loaded again.
    if (QFileInfo(files.first()).absoluteFilePath() != QFileInfo(target).absoluteFilePath())
        error = hv_utils::CopyFileAtomic(files.first(), target);
    if (!error.isEmpty()) {
        (void)ui::service().messageBox(QStringLiteral("An error occurred while changing logo picture: %1").arg(error),
                                       QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    p->CustomLogoPath = target;
    // LoadLogo also tests the file: if it cannot be read as an image, the path just stored is
    // cleared and the built-in logo appears.
    LoadLogo();
}

// ---- Taskbar -------------------------------------------------------------------------------------------

void TForm1::RemoveTaskbarButton() {
    // Works in one direction: it removes the button when the profile says so, and does nothing
    // without a profile or when the button is wanted.
    const TProfile* p = Profile();
    if (p && !p->Taskbar_btn) taskbar_buttons::DeleteTaskbarTab(this);
}
