// The main window's panels from the profile: the time boxes' font and heights, the top
// panel's view (Full, Minimal, Hide) a loaded profile asks for, the track row split by the
// profile's fractions, the left panel fitted to the window and the work zones shown.
#include "plmain.h"

#include "plmain_onair.h"

#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include "ui_plmain.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QSplitter>

#include <algorithm>

namespace {

// The clock block: the panel named Panel1 that holds the clock (frames have panels of that
// name too, so it is looked for among the clock's parents only). nullptr without one.
QWidget* ClockPanel(QWidget* AClock) {
    for (QWidget* w = AClock ? AClock->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("Panel1")) return w;
    return nullptr;
}

} // namespace

void TForm1::UpdateTimeDisplayHeights() {
    const TProfile* p = Profile();
    if (!p || !FOnAir) return;
    // The text height of the counters' font (the line height, as for any text of it).
    const int h = QFontMetrics(hv_utils::FontFromDesc(p->CountersFont)).height();
    if (QWidget* clock = ClockPanel(lbTimeDisplay())) clock->setFixedHeight(h + hv_utils::ScaleDPI(66));
    for (QLabel* box : {FOnAir->edToEnd2, FOnAir->EdToEnd})
        if (box) box->setFixedHeight(h + hv_utils::ScaleDPI(3));
}

void TForm1::UpdateTimeBoxes() {
    const TProfile* p = Profile();
    if (!p || !FOnAir) return;
    const QFont counters = plmain::TOnAir::TimeBoxFont(hv_utils::FontFromDesc(p->CountersFont));
    for (QLabel* box : {FOnAir->edToEnd2, FOnAir->EdToEnd})
        if (box) {
            box->setFont(counters);
            plmain::TOnAir::UnfixTicker(box);
        }
    if (p->NowPlayingViewStyle == 0) UpdateTimeDisplayHeights();
}

void TForm1::ApplyNowPlayingView() {
    const TProfile* p = Profile();
    if (!p) return;
    // The View menu's "Top panel" items; a view item that is not there changes nothing.
    const auto click = [this](const char* AName, bool AUncheck) {
        QAction* item = Action(AName);
        if (!item) return;
        // Full is applied again although it may be the view already: its handler does nothing
        // for the checked item.
        if (AUncheck) item->setChecked(false);
        item->trigger();
    };
    switch (p->NowPlayingViewStyle) {
    case -2: click("NPHide1", false); break;
    case -1: click("NPMin1", false); break;
    case 0: click("NPFull1", true); break;
    default: break;
    }
}

// ---- Panels fitting the window ------------------------------------------------------------------

namespace {

// A fraction of the track row: limited to 0..1 (a value that is not a number counts as 0).
double RowFraction(double AValue) {
    if (!(AValue >= 0)) return 0;
    return std::min(AValue, 1.0);
}

// A pane's size along its splitter is kept while the pane is hidden (a splitter counts a
// hidden pane as 0, and Qt does not keep its geometry): taken when it hides, or given while
// hidden, so that a profile saved then stores the size it will have when shown.
const char* const kHiddenSize = "cvHiddenPaneSize";

bool Vertical(const QWidget* APane, bool AHeight) {
    const auto* s = qobject_cast<const QSplitter*>(APane->parentWidget());
    return s ? s->orientation() == Qt::Vertical : AHeight;
}

class THiddenSizeKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        auto* w = qobject_cast<QWidget*>(AWatched);
        if (w && AEvent->type() == QEvent::Hide && !AEvent->spontaneous()) {
            // The geometry is still the shown one here.
            const QVariant kept = w->property(kHiddenSize);
            const int size = Vertical(w, false) ? w->height() : w->width();
            if (size > 0 || !kept.isValid()) w->setProperty(kHiddenSize, size);
        }
        return false;
    }
};

void KeepHiddenSize(QWidget* APane) {
    // By its own type: the keeper is no meta-object class, so a search by meta-object would
    // take any child (a pane's layout) for it.
    for (const QObject* c : APane->children())
        if (dynamic_cast<const THiddenSizeKeeper*>(c)) return;
    APane->installEventFilter(new THiddenSizeKeeper(APane));
}

// The size of a pane along its splitter (its width in a row, its height in a column), or,
// outside a splitter, the widget's width (its height with AHeight); a hidden pane's kept size.
int PaneSize(const QWidget* APane, bool AHeight = false) {
    if (APane->isHidden()) {
        const QVariant kept = APane->property(kHiddenSize);
        if (kept.isValid()) return kept.toInt();
    }
    if (const auto* s = qobject_cast<const QSplitter*>(APane->parentWidget())) {
        const int i = s->indexOf(const_cast<QWidget*>(APane));
        const QList<int> sizes = s->sizes();
        if (i >= 0 && i < sizes.size() && !APane->isHidden()) return sizes[i];
    }
    return Vertical(APane, AHeight) ? APane->height() : APane->width();
}

// Gives a pane ASize along its splitter; its neighbour (the next pane, or the one before the
// last) takes or gives the difference. A hidden pane keeps the size for when it is shown.
void SetPaneSize(QWidget* APane, int ASize, bool AHeight = false) {
    ASize = std::max(0, ASize);
    KeepHiddenSize(APane);
    if (APane->isHidden()) APane->setProperty(kHiddenSize, ASize);
    auto* s = qobject_cast<QSplitter*>(APane->parentWidget());
    if (!s) {
        if (AHeight) APane->resize(APane->width(), ASize);
        else APane->resize(ASize, APane->height());
        return;
    }
    // A pane shown a moment ago has its share only once the splitter is laid out again.
    s->refresh();
    const int i = s->indexOf(APane);
    QList<int> sizes = s->sizes();
    if (i < 0 || sizes.size() < 2) return;
    const int other = i + 1 < sizes.size() ? i + 1 : i - 1;
    const int total = sizes[i] + sizes[other];
    sizes[i] = std::min(ASize, total);
    sizes[other] = total - sizes[i];
    s->setSizes(sizes);
}

} // namespace

void TForm1::AutoSizeTrackPanels() {
    // On every resize: nothing to do while the width stays.
    if (width() == FLastAutoPanelSizeWidth) return;
    auto* row = findChild<QSplitter*>(QStringLiteral("Panel15"));
    const TProfile* p = Profile();
    if (!row || !p || !FOnAir) return;
    const int last = row->indexOf(FOnAir->pnLastTrack), now = row->indexOf(FOnAir->pnNowPlaying),
              next = row->indexOf(FOnAir->pnNextTrack);
    if (last < 0 || now < 0 || next < 0) return;
    FLastAutoPanelSizeWidth = width();
    // The row less its two splitters.
    const int w = std::max(0, row->width() - 2 * row->handleWidth());
    const double f0 = RowFraction(p->NPPanelProp0);
    const double f1 = std::min(RowFraction(p->NPPanelProp1), 1.0 - f0);
    QList<int> sizes = row->sizes();
    sizes[last] = int(w * f0);
    sizes[next] = int(w * f1);
    sizes[now] = std::max(0, w - sizes[last] - sizes[next]);
    row->setSizes(sizes);
    // The second time box belongs to the full view only.
    if (FOnAir->edToEnd2) FOnAir->edToEnd2->setVisible(sizes[now] >= 120 && FTopPanelMode == 0);
}

void TForm1::FitLeftPanel() {
    // The row of the left panel and the right side; wider than the client area by e.
    QWidget* row = findChild<QWidget*>(QStringLiteral("Panel24"));
    if (!row) row = ui->Splitter2;
    const int e = row->width() - ui->pnMain->width();
    const int least = hv_utils::ScaleDPI(200);
    const int left = PaneSize(ui->pnLeft);
    if (e > 0 && left > least) SetPaneSize(ui->pnLeft, std::max(least, left - e));
}

void TForm1::ApplyZoneLayout(bool APanelsOnly) {
    const TProfile* p = Profile();
    if (!p) return;
    // One to three zones in the window (other counts are limited to those).
    const int zones = std::clamp(p->WorkZones, 1, 3);
    const auto show = [this](const char* AName, bool AVisible) {
        if (QWidget* w = findChild<QWidget*>(QLatin1String(AName))) w->setVisible(AVisible);
    };
    // The zones' splitters show and hide with their panels.
    show("pnlZ2", zones >= 2);
    show("pnlZ3", zones == 3);
    if (QWidget* column = findChild<QWidget*>(QStringLiteral("pnlZ2")); column && zones >= 2) {
        // The playlist area keeps at least the zone column's width: the left panel gives way,
        // down to its least width.
        if (auto* s = qobject_cast<QSplitter*>(column->parentWidget())) s->refresh();
        const int client = ui->pnMain->width(), zoneWidth = PaneSize(column);
        if (client - zoneWidth - PaneSize(ui->pnLeft) < zoneWidth)
            SetPaneSize(ui->pnLeft, std::max(hv_utils::ScaleDPI(200), client - 2 * zoneWidth));
    }
    if (!APanelsOnly)
        if (const auto& additional = plmain::ZoneSeams().UpdateAdditionalZoneState) additional(p->WorkZoneD);
}

void TForm1::LoadZoneLayout() {
    const TProfile* p = Profile();
    if (!p) return;
    const int zones = std::clamp(p->WorkZones, 1, 3);
    for (int i = 1; i <= 3; ++i)
        if (QAction* item = Action(QStringLiteral("miWz%1").arg(i).toLatin1().constData())) item->setChecked(i == zones);
    ApplyZoneLayout(true);
    if (QWidget* z2 = findChild<QWidget*>(QStringLiteral("pnlZ2"))) SetPaneSize(z2, p->WorkZone2Size);
    if (QWidget* z3 = findChild<QWidget*>(QStringLiteral("pnlZ3"))) SetPaneSize(z3, p->WorkZone3Size, true);
}

void TForm1::SaveZoneLayout(TProfile& AProfile) const {
    if (const QWidget* z2 = findChild<QWidget*>(QStringLiteral("pnlZ2"))) AProfile.WorkZone2Size = PaneSize(z2);
    if (const QWidget* z3 = findChild<QWidget*>(QStringLiteral("pnlZ3"))) AProfile.WorkZone3Size = PaneSize(z3, true);
}

int TForm1::LeftPanelWidth() const { return PaneSize(ui->pnLeft); }

void TForm1::SetLeftPanelWidth(int AWidth) { SetPaneSize(ui->pnLeft, AWidth); }
