/*
 * Keeps a list of panels, lays them out side by side and paints them, with an optional size grip,
 * through an off-screen image. A change travels from the colours to the panel, from there to the
 * collection, which measures the content, and on to the bar, which repaints before the setter
 * returns. Painting first runs the layout and stores a rectangle in each panel; clicks and hints
 * look up those stored rectangles, so they answer to the last layout. In simple mode a single text
 * replaces the panels, and the bar's own events replace theirs.
 */
#include "zebStatusBar.h"

#include "hv_utils_dpi.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QToolTip>
#include <QWindow>

using hv_controls::ToQColor;

// ---- colours -------------------------------------------------------------------------------

void TzebPanelColors::Changed() {
    // Colours without an owner are plain storage: changing them paints nothing.
    if (FOwner) FOwner->Changed();
}

// The equality test matters because Changed paints synchronously; without it, setting the same
// colour again would cost a full repaint.
#define ZEB_COLOR_SETTER(Name)                                                                     \
    void TzebPanelColors::Set##Name(TColor AValue) {                                               \
        if (F##Name == AValue) return;                                                             \
        F##Name = AValue;                                                                          \
        Changed();                                                                                 \
    }
ZEB_COLOR_SETTER(BackColor)
ZEB_COLOR_SETTER(BorderShadowColor)
ZEB_COLOR_SETTER(BorderHighLightColor)
ZEB_COLOR_SETTER(FlatBorderColor)
#undef ZEB_COLOR_SETTER

void TzebPanelColors::Assign(const TzebPanelColors& ASource) {
    // The fields are copied directly so that four colours cause one repaint, not one per setter.
    FBackColor = ASource.FBackColor;
    FBorderShadowColor = ASource.FBorderShadowColor;
    FBorderHighLightColor = ASource.FBorderHighLightColor;
    FFlatBorderColor = ASource.FFlatBorderColor;
    Changed();
}

// ---- panel ---------------------------------------------------------------------------------

TzebStatusPanel::TzebStatusPanel(TzebStatusPanels* ACollection) : FCollection(ACollection) {}

// Gives -1 for a panel without a collection.
int TzebStatusPanel::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

QString TzebStatusPanel::GetDisplayName() const {
    return FText.isEmpty() ? QStringLiteral("TzebStatusPanel") : FText;
}

void TzebStatusPanel::Changed() {
    if (FCollection) FCollection->Update(this);
}

// These setters share one path: store the value, then let Changed measure the content and paint.
// Width and Visible take effect in the layout that runs within that paint.
#define ZEB_PANEL_SETTER(Type, Name)                                                               \
    void TzebStatusPanel::Set##Name(Type AValue) {                                                 \
        if (F##Name == AValue) return;                                                             \
        F##Name = AValue;                                                                          \
        Changed();                                                                                 \
    }
ZEB_PANEL_SETTER(TzebAlignment, Alignment)
ZEB_PANEL_SETTER(TzebPanelBevelStyle, Bevel)
ZEB_PANEL_SETTER(int, ImageIndex)
ZEB_PANEL_SETTER(const QString&, Text)
ZEB_PANEL_SETTER(TzebPanelDrawStyle, Style)
ZEB_PANEL_SETTER(bool, Visible)
ZEB_PANEL_SETTER(int, Width)
#undef ZEB_PANEL_SETTER

void TzebStatusPanel::SetFitToContent(bool AValue) {
    if (FFitToContent == AValue) return;
    FFitToContent = AValue;
    if (FCollection) FCollection->EvaluateIdealSize(this);
    Changed();
}

void TzebStatusPanel::SetSpring(bool AValue) {
    if (FSpring == AValue) return;
    // At most one panel should be the spring, so the others lose the flag first. Their fields are
    // written directly, which leaves a single repaint at the end.
    if (FCollection)
        for (TzebStatusPanel* p : FCollection->FItems)
            if (p != this) p->FSpring = false;
    FSpring = AValue;
    Changed();
}

// Copies the settings but not the collection, the measured width or the rectangle. Changed
// measures the width anew, and the next layout sets the rectangle.
void TzebStatusPanel::Assign(const TzebStatusPanel& ASource) {
    FAlignment = ASource.FAlignment;
    FBevel = ASource.FBevel;
    // Copied field by field because FColors.Assign would repaint the bar while the panel is only
    // half copied.
    FColors.FBackColor = ASource.FColors.FBackColor;
    FColors.FBorderShadowColor = ASource.FColors.FBorderShadowColor;
    FColors.FBorderHighLightColor = ASource.FColors.FBorderHighLightColor;
    FColors.FFlatBorderColor = ASource.FColors.FFlatBorderColor;
    FFitToContent = ASource.FFitToContent;
    FHint = ASource.FHint;
    FImageIndex = ASource.FImageIndex;
    FText = ASource.FText;
    FSpring = ASource.FSpring;
    FStyle = ASource.FStyle;
    Tag = ASource.Tag;
    FVisible = ASource.FVisible;
    FWidth = ASource.FWidth;
    OnClick = ASource.OnClick;
    OnDblClick = ASource.OnDblClick;
    OnHint = ASource.OnHint;
    Changed();
}

// ---- collection ----------------------------------------------------------------------------

TzebStatusPanels::~TzebStatusPanels() { qDeleteAll(FItems); }

// The collection owns the new panel and deletes it in Delete, Clear or its destructor; callers
// only borrow the pointer.
TzebStatusPanel* TzebStatusPanels::Add() {
    auto* p = new TzebStatusPanel(this);
    FItems.append(p);
    Update(nullptr);
    return p;
}

void TzebStatusPanels::Delete(int AIndex) {
    // takeAt needs a valid index. It removes the pointer from the list before the delete, so the
    // repaint below cannot reach the dead panel.
    delete FItems.takeAt(AIndex);
    Update(nullptr);
}

void TzebStatusPanels::Clear() {
    qDeleteAll(FItems);
    // The list has to be empty before Update, which paints at once and would otherwise walk over
    // deleted panels.
    FItems.clear();
    Update(nullptr);
}

void TzebStatusPanels::EvaluateIdealSize(TzebStatusPanel* AItem) {
    // Until the bar has been created FMinWidth keeps its former value.
    if (!FBar || !AItem || !FBar->testAttribute(Qt::WA_WState_Created)) return;
    const QFontMetrics fm(FBar->PaintFont());
    // Where ScaleValue leaves numbers unchanged, a text 40 pixels wide with an image needs 40 + 12
    // + 16 = 68. The image counts by its index alone, even when no image list is set.
    int w = fm.horizontalAdvance(AItem->FText) + FBar->ScaleValue(12);
    if (AItem->FImageIndex >= 0) w += FBar->ScaleValue(16);
    AItem->FMinWidth = w;
}

void TzebStatusPanels::Update(TzebStatusPanel* AItem) {
    // Measured before painting, since the layout reads FMinWidth for panels with FitToContent.
    if (AItem) EvaluateIdealSize(AItem);
    if (FBar) FBar->PaintNow();
}

// ---- layout --------------------------------------------------------------------------------

QList<QRect> zebLayoutPanels(const QList<TzebLayoutPanel>& APanels, const QRect& AClient, int AScrollBarExtent) {
    const int n = int(APanels.size());
    QList<QRect> rects;
    if (n == 0) return rects;
    const int left = AClient.left(), top = AClient.top() + 2;
    const int right = AClient.left() + AClient.width(), bottom = AClient.top() + AClient.height();
    auto width = [&](int i) { return APanels[i].Visible ? APanels[i].Width : 0; };
    // e[i] is the x just past panel i, including its gap. The edges are counted from 0, which
    // suits a client rectangle starting at x = 0, like the bar's rect().
    QList<int> e(n);
    auto edges = [&](int from) {
        for (int i = from; i < n; ++i) {
            e[i] = i == 0 ? width(0) : e[i - 1] + width(i);
            // A lone panel or a hidden last one gets no extra room for the grip.
            if (i > 0 && i == n - 1 && APanels[i].Visible) e[i] += AScrollBarExtent;
        }
    };
    edges(0);
    int spring = -1;
    // If several visible panels are marked as spring, the last one wins.
    for (int i = 0; i < n; ++i)
        if (APanels[i].Visible && APanels[i].Spring) spring = i;
    // Widths 50, 60 (spring) and 40 with an extent of 17 give edges 50, 110 and 167. In a client
    // 300 wide the spring's edge grows by 133 to 243, and the last edge becomes 300. When the
    // client is too narrow, nothing shrinks.
    if (right >= e[n - 1]) {
        const int grow = spring >= 0 ? spring : n - 1;
        e[grow] += right - e[n - 1];
        // Edges after the grown one are assigned afresh, not added to, so the grip's room is still
        // counted once.
        edges(grow + 1);
    }
    rects.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int l = i == 0 ? left : e[i - 1];
        // In that example the panels span 0 to 48, 50 to 241 and 243 to 300. A hidden panel in the
        // middle ends up with width -2, which is why users of the rectangles test for a positive
        // width.
        const int r = i == n - 1 ? e[i] : e[i] - 2;
        rects.append(QRect(l, top, r - l, bottom - top));
    }
    return rects;
}

// ---- bar -----------------------------------------------------------------------------------

TzebStatusBar::TzebStatusBar(QWidget* AParent) : QWidget(AParent) {
    // Without tracking, Qt sends moves only while a button is down, and the cursor would not
    // change over the sizing corner.
    setMouseTracking(true);
    // paintEvent covers the widget with its own image, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 19);
    setMinimumHeight(FMinHeight);
    // A bar along the window's edge: as high as its text, the window's other parts take the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TzebStatusBar::~TzebStatusBar() {
    // FPanels is destroyed after this body. With the link cut, a panel that reports a change
    // during teardown no longer reaches a half-destroyed bar.
    FPanels.FBar = nullptr;
}

int TzebStatusBar::ScaleValue(int N) const { return hv_utils::ScaleDPI(N); }

int TzebStatusBar::ScrollBarExtent() const {
    // A set value of 0 counts too; only negative values fall back to the style.
    return FScrollBarExtent >= 0 ? FScrollBarExtent : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void TzebStatusBar::SetScrollBarExtent(int AValue) {
    FScrollBarExtent = AValue;
    update();
}

QFont TzebStatusBar::PaintFont() const { return FUseSystemFont ? QApplication::font("QMenu") : font(); }

QSize TzebStatusBar::sizeHint() const { return QSize(200, std::max(19, FMinHeight)); }

void TzebStatusBar::SetImages(const QList<QImage>* AValue) {
    // Only the pointer is kept, so the list must stay alive while it is set here.
    FImages = AValue;
    update();
}

void TzebStatusBar::SetSizeGrip(bool AValue) {
    FSizeGrip = AValue;
    update();
}

void TzebStatusBar::SetSimplePanel(bool AValue) {
    FSimplePanel = AValue;
    update();
}

void TzebStatusBar::SetSimpleText(const QString& AValue) {
    FSimpleText = AValue;
    // In panel mode the text is just stored and shows once simple mode is turned on.
    if (FSimplePanel) update();
}

void TzebStatusBar::SetUseSystemFont(bool AValue) {
    FUseSystemFont = AValue;
    if (AValue) {
        FMinHeight = 19;
        setMinimumHeight(FMinHeight);
    }
    update();
}

void TzebStatusBar::SetColor(TColor AValue) {
    if (FColor == AValue) return;
    FColor = AValue;
    update();
}

void TzebStatusBar::PaintNow() {
    // repaint, unlike update, paints before it returns. A handler of OnDrawPanel already runs
    // inside paintEvent, so it must not call panel setters that lead here.
    if (isVisible()) repaint();
}

void TzebStatusBar::UpdatePanelRects() {
    QList<TzebLayoutPanel> in;
    in.reserve(FPanels.Count());
    for (const TzebStatusPanel* p : FPanels.FItems)
        in.append(TzebLayoutPanel{p->FFitToContent ? p->FMinWidth : p->FWidth, p->FVisible, p->FSpring});
    // The layout returns one rectangle per panel in the same order, hidden ones included, so the
    // indexes match.
    const QList<QRect> rects = zebLayoutPanels(in, rect(), ScrollBarExtent());
    for (int i = 0; i < rects.size(); ++i) FPanels.FItems[i]->FRect = rects[i];
}

bool TzebStatusBar::IsSizingCorner(const QPoint& P) const {
    const int sb = ScrollBarExtent();
    // With a width of 300 and an extent of 17 the corner covers x from 284 to 299, the same
    // columns that paintEvent gives to the grip.
    return FSizeGrip && rect().contains(P) && P.x() > width() - sb && P.y() > height() - sb;
}

TzebStatusPanel* TzebStatusBar::PanelAt(const QPoint& P) const {
    for (TzebStatusPanel* p : FPanels.FItems)
        if (p->FVisible && p->FRect.width() > 0 && p->FRect.contains(P)) return p;
    return nullptr;
}

void TzebStatusBar::paintEvent(QPaintEvent*) {
    if (!hv_controls::FitFrameImage(FBuffer, this, size())) return;
    FBuffer.fill(ToQColor(FColor));
    // Must come before the painting below, which reads FRect.
    UpdatePanelRects();
    {
        // The inner block ends this painter before FBuffer is drawn onto the widget.
        QPainter p(&FBuffer);
        p.setFont(PaintFont());
        p.setPen(palette().color(QPalette::WindowText));
        if (FSimplePanel) {
            p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, FSimpleText);
        } else {
            const int n = FPanels.Count();
            for (int i = 0; i < n; ++i) {
                TzebStatusPanel* panel = FPanels.FItems[i];
                QRect r = panel->FRect;
                bool cut = false;
                // A panel at x = 250 with width 100 in a bar of 300 is cut to 50. Those after it
                // start beyond the edge, so the loop can stop.
                if (r.left() + r.width() > width()) {
                    r.setWidth(width() - r.left());
                    cut = true;
                }
                if (panel->FVisible && r.width() > 0) PaintPanel(p, panel, r, i == n - 1);
                if (cut) break;
            }
        }
        const QWidget* win = window();
        if (FSizeGrip && !(win->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
            const int sb = ScrollBarExtent();
            QStyleOptionSizeGrip opt;
            // initFrom also sets the rectangle, so the grip's own one has to be assigned after it.
            opt.initFrom(this);
            opt.rect = QRect(width() - sb + 1, height() - sb + 1, sb - 1, sb - 1);
            opt.corner = Qt::BottomRightCorner;
            style()->drawControl(QStyle::CE_SizeGrip, &opt, &p, this);
        }
    }
    QPainter out(this);
    out.drawImage(0, 0, FBuffer);
}

void TzebStatusBar::PaintPanel(QPainter& P, TzebStatusPanel* APanel, QRect R, bool ALast) {
    if (APanel->FStyle == pdsOwnerDraw) {
        // The handler gets the panel's full rectangle, not the cut one, and no border or
        // background is drawn for it. The painter is shared with the other panels, so a handler
        // should restore what it changes.
        if (OnDrawPanel) OnDrawPanel(this, &P, APanel, APanel->FRect);
        return;
    }
    if (!FUseSystemFont) P.setFont(font());
    // r and b lie one pixel past the rectangle, unlike QRect's right() and bottom(); hence the - 1
    // in the lines below.
    const int l = R.left(), t = R.top(), r = R.left() + R.width(), b = R.top() + R.height();
    const TzebPanelColors& c = APanel->FColors;
    // The first colour goes on the left and top edges, the second on the right and bottom. A
    // raised border is the same drawing with the colours swapped.
    auto sunken = [&](TColor AShadow, TColor ALight) {
        P.setPen(ToQColor(AShadow));
        P.drawLine(l, b - 1, l, t);
        P.drawLine(l, t, r - 1, t);
        P.setPen(ToQColor(ALight));
        P.drawLine(r - 1, t, r - 1, b - 1);
        P.drawLine(r - 1, b - 1, l, b - 1);
    };
    switch (APanel->FBevel) {
    case pbsSunkenBorder: sunken(c.BorderShadowColor(), c.BorderHighLightColor()); break;
    case pbsRaisedBorder: sunken(c.BorderHighLightColor(), c.BorderShadowColor()); break;
    case pbsFlatBorder:
        P.setPen(ToQColor(c.FlatBorderColor()));
        P.setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect covers one pixel more than the given size in each
        // direction.
        P.drawRect(l, t, R.width() - 1, R.height() - 1);
        break;
    case pbsNoBorder: break;
    }
    QRect in = R.adjusted(1, 1, -1, -1);
    P.fillRect(in, ToQColor(c.BackColor()));
    in.adjust(1, 0, -1, 0);
    // Keeps the last panel's text and image out from under the grip.
    if (ALast && FSizeGrip) in.setRight(in.right() - ScrollBarExtent());
    P.setPen(palette().color(QPalette::WindowText));
    const QString& text = APanel->FText;
    // An index beyond the list, or a missing list, falls back to plain text.
    const bool hasImage = APanel->FImageIndex >= 0 && FImages && APanel->FImageIndex < FImages->size();
    if (!hasImage) {
        const int align = APanel->FAlignment == taRightJustify ? Qt::AlignRight
                          : APanel->FAlignment == taCenter    ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
        P.drawText(in, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    const QImage& img = FImages->at(APanel->FImageIndex);
    const int s16 = ScaleValue(16);
    // For an area 15 high and a 16-pixel image, (15 - 16) / 2 is 0 in integer division: the image
    // starts at the top and the clip removes its last row.
    const int imgTop = in.top() + (in.height() - s16) / 2;
    // The clip must not outlast this panel, so the painter's state is saved here and restored
    // after the switch.
    P.save();
    P.setClipRect(in);
    switch (APanel->FAlignment) {
    case taLeftJustify:
        P.drawImage(QRect(in.left(), imgTop, s16, s16), img);
        if (!text.isEmpty())
            P.drawText(in.adjusted(ScaleValue(17), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        break;
    case taRightJustify: {
        // The image sits at the right edge, and the text is right-aligned to end 2 pixels before
        // it.
        const int imgLeft = in.left() + in.width() - s16;
        P.drawImage(QRect(imgLeft, imgTop, s16, s16), img);
        if (!text.isEmpty())
            P.drawText(QRect(in.left(), in.top(), imgLeft - 2 - in.left(), in.height()),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        break;
    }
    case taCenter: {
        // Image and text are centred as one group. In an area 100 wide from x = 2, a text of 40
        // makes a group of 60, so the image starts at 22. A group wider than the area starts left
        // of it and is clipped on both sides.
        const int group = P.fontMetrics().horizontalAdvance(text) + 20;
        const int imgLeft = in.left() + (in.width() - group) / 2;
        P.drawImage(QRect(imgLeft, imgTop, s16, s16), img);
        const int tx = imgLeft + ScaleValue(20);
        P.drawText(QRect(tx, in.top(), in.left() + in.width() - tx, in.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
        break;
    }
    }
    P.restore();
}

void TzebStatusBar::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Remembers where the press began, so that releasing the button after a press on the grip is
    // not taken for a click.
    FPressInPanelArea = !IsSizingCorner(pos);
    if (!FPressInPanelArea && e->button() == Qt::LeftButton) {
        if (QWindow* w = window()->windowHandle()) w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    }
}

void TzebStatusBar::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // The panel under the release gets the click, even when the press was on another panel.
    const bool clicked = FPressInPanelArea && e->button() == Qt::LeftButton && rect().contains(pos);
    // Cleared before a handler runs, so each release needs a new press to count.
    FPressInPanelArea = false;
    if (!clicked) return;
    if (FSimplePanel) {
        if (OnClick) OnClick(this);
        return;
    }
    if (TzebStatusPanel* p = PanelAt(pos); p && p->OnClick) p->OnClick(p);
}

void TzebStatusBar::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Qt sends press, release, double click, release: OnClick has already run once for the first
    // release.
    FPressInPanelArea = false; // the release that follows is no click
    if (e->button() != Qt::LeftButton || IsSizingCorner(pos)) return;
    if (FSimplePanel) {
        if (OnDblClick) OnDblClick(this);
        return;
    }
    if (TzebStatusPanel* p = PanelAt(pos); p && p->OnDblClick) p->OnDblClick(p);
}

void TzebStatusBar::mouseMoveEvent(QMouseEvent* e) {
    if (IsSizingCorner(e->position().toPoint()))
        setCursor(Qt::SizeFDiagCursor);
    else
        unsetCursor();
}

void TzebStatusBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Follows the widget's font: a text height of 14 gives a minimum of 20.
        FMinHeight = QFontMetrics(font()).boundingRect(QStringLiteral("Xy")).height() + 6;
        setMinimumHeight(FMinHeight);
        update();
    } else if (e->type() == QEvent::PaletteChange) {
        update();
    }
}

bool TzebStatusBar::HintAt(const QPoint& P, QString& AText, QRect& AArea) {
    if (FSimplePanel) {
        if (OnHint) OnHint(this);
        AText = toolTip();
        AArea = rect();
        return true;
    }
    TzebStatusPanel* panel = PanelAt(P);
    if (!panel) return false;
    // OnHint runs before the text is read, so the handler can still set the hint. SetHint only
    // stores it and causes no repaint.
    if (panel->OnHint) panel->OnHint(panel);
    AText = panel->FHint;
    AArea = panel->FRect;
    return true;
}

bool TzebStatusBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        QString text;
        QRect area;
        if (HintAt(he->pos(), text, area)) {
            // An empty hint still counts as handled: it hides a tip left from another panel. In a
            // gap HintAt returns false, and QWidget handles the event.
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(he->globalPos(), text, this, area);
            return true;
        }
    }
    return QWidget::event(e);
}
