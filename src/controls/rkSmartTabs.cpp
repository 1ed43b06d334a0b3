/*
 * Drives a tab strip on top of QTabBar: it paints and sizes the tabs itself and asks its owner,
 * through optional callbacks, for colours, fonts, images, hints and leave to close a tab.
 * tabSizeHint and paintEvent rest on the same font, image and padding rules, so a change to one
 * usually needs a matching change in the other. The second active tab, the right-clicked tab and
 * the ends of a drag are held as tab indices, which must be shifted or cleared when the tab list
 * changes. Property setters that can change a tab's size go through Refresh, while the colour
 * setters only repaint. Objects for screen readers are made on demand by a factory installed with
 * the first strip.
 */
#include "rkSmartTabs.h"

#include "HvControlTypes.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {

// The close button of a tab: a cross in the tab's text colour. It finds its tab when pressed,
// since tabs move and the strip keeps the buttons with their tabs.
class TTabCloseButton : public QAbstractButton {
public:
    explicit TTabCloseButton(TrkSmartTabs* AStrip) : QAbstractButton(AStrip), FStrip(AStrip) {
        // SyncCloseButtons knows its own buttons by this name, so the two strings must change
        // together.
        setObjectName(QStringLiteral("CloseButton"));
        setAccessibleName(QStringLiteral("Close tab"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            for (int i = 0; i < FStrip->count(); ++i)
                if (FStrip->tabButton(i, QTabBar::RightSide) == this) {
                    // Closing shifts the indices of the tabs behind, so the search has to end
                    // here.
                    FStrip->CloseTab(i);
                    return;
                }
        });
    }
    QSize sizeHint() const override {
        const int s = hv_utils::ScaleDPI(14);
        return {s, s};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Stays -1 while the button belongs to no tab, as between its removal from a tab and its
        // deferred deletion; the palette's text colour is used then.
        int index = -1;
        for (int i = 0; i < FStrip->count() && index < 0; ++i)
            if (FStrip->tabButton(i, QTabBar::RightSide) == this) index = i;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = index >= 0 ? FStrip->TabFontColor(index) : palette().color(QPalette::ButtonText);
        if (underMouse() || isDown()) {
            QColor back = c;
            back.setAlpha(48);
            p.fillRect(rect(), back);
        }
        p.setPen(QPen(c, std::max(1, hv_utils::ScaleDPI(1)) * 1.5));
        // The cross keeps a quarter of the width free on each side, at least 3 pixels: in a button
        // 14 wide the margin is 3 and the lines run from 3 to 10.
        const int m = std::max(3, width() / 4);
        const QRect r = rect().adjusted(m, m, -m, -m);
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    }

private:
    TrkSmartTabs* FStrip;
};

// Space kept free at the left and right inside a tab; tabSizeHint and paintEvent both count on it.
int Pad() { return hv_utils::ScaleDPI(8); }
int Gap() { return hv_utils::ScaleDPI(4); }

// Blends channel by channel: F = 0 gives A, F = 1 gives B, and 0.35 gives A moved about a third of
// the way to B. Alpha is not carried over; the result is opaque.
QColor Mix(const QColor& A, const QColor& B, double F) {
    return QColor::fromRgbF(A.redF() + (B.redF() - A.redF()) * F, A.greenF() + (B.greenF() - A.greenF()) * F,
                            A.blueF() + (B.blueF() - A.blueF()) * F);
}

// For the TColor setters these two values mean "take the colour from the palette".
bool IsDefault(TColor AValue) { return AValue == clNone || AValue == clDefault; }

} // namespace

// ---- What a screen reader gets ------------------------------------------------------------------

namespace {

// One tab: its name, its place, "selected" while it is the strip's current tab and "focused"
// only while the strip also has the keyboard focus; its press selects it as a click does.
// It stands for whatever tab is at its index.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TTabAccessible(TrkSmartTabs* AStrip, int AIndex) : FStrip(AStrip), FIndex(AIndex) {}

    int Index() const { return FIndex; }
    // Turns false when the strip is gone or has become too short for the index, and true again if
    // a tab appears there, since the object is kept and not replaced.
    bool isValid() const override { return FStrip && FIndex < FStrip->count(); }
    // No QObject stands behind a tab, which is why indexOfChild recognises tabs by their type
    // instead.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return FStrip ? QAccessible::queryAccessibleInterface(FStrip.data()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return QString();
        if (t == QAccessible::Name) {
            const QString name = FStrip->accessibleTabName(FIndex);
            // The strip's own tabText is called here, so doubled ampersands are already single
            // ones.
            return name.isEmpty() ? FStrip->tabText(FIndex) : name; // the name as written
        }
        if (t == QAccessible::Description) return FStrip->tabToolTip(FIndex);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect r = FStrip->tabRect(FIndex);
        return QRect(FStrip->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = FIndex == FStrip->currentIndex();
        s.focused = s.selected && FStrip->hasFocus();
        s.disabled = !FStrip->isEnabled() || !FStrip->isTabEnabled(FIndex);
        s.invisible = !FStrip->isVisible() || !FStrip->isTabVisible(FIndex);
        // A tab scrolled out of the strip is still visible to QTabBar, so its rectangle is
        // compared with the strip's.
        s.offscreen = s.invisible || !FStrip->rect().intersects(FStrip->tabRect(FIndex));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast is needed because the result is a void pointer: the action interface is the
        // second base class and does not share the object's address.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& AName) override {
        // A screen reader can ask for the press at any time, so the states that would stop a click
        // are tested here too.
        if (AName == pressAction() && isValid() && FStrip->isEnabled() && FStrip->isTabEnabled(FIndex)) FStrip->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the strip is destroyed, so an object still held by the accessibility layer
    // answers as invalid.
    QPointer<TrkSmartTabs> FStrip;
    int FIndex;
};

// The strip: the tabs, then its buttons (scrolling, add, close). The tabs' objects are kept
// by index for as long as the strip's.
class TTabStripAccessible : public QAccessibleWidget {
public:
    explicit TTabStripAccessible(TrkSmartTabs* AStrip) : QAccessibleWidget(AStrip, QAccessible::PageTabList) {}
    ~TTabStripAccessible() override {
        // The tab objects have no QObject whose end would remove them from Qt's cache, so they are
        // deleted here.
        for (QAccessible::Id id : std::as_const(FTabs)) QAccessible::deleteAccessibleInterface(id);
    }

    // Tabs come first and buttons after them: with 3 tabs, children 0 to 2 are tabs and child 3 is
    // the first button. child and indexOfChild must keep to this numbering.
    int childCount() const override { return Strip() ? Strip()->count() + int(Buttons().size()) : 0; }
    QAccessibleInterface* child(int AIndex) const override {
        TrkSmartTabs* s = Strip();
        if (!s || AIndex < 0) return nullptr;
        if (AIndex < s->count()) {
            // The same index must give the same object each time, as indexOfChild compares the
            // registered ids.
            if (const auto it = FTabs.constFind(AIndex); it != FTabs.cend()) return QAccessible::accessibleInterface(*it);
            auto* tab = new TTabAccessible(s, AIndex);
            // Registration hands the object to Qt's cache; only its id is kept here.
            FTabs.insert(AIndex, QAccessible::registerAccessibleInterface(tab));
            return tab;
        }
        const QList<QAbstractButton*> buttons = Buttons();
        const int b = AIndex - s->count();
        return b < buttons.size() ? QAccessible::queryAccessibleInterface(buttons[b]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override {
        TrkSmartTabs* s = Strip();
        if (!s || !AChild) return -1;
        // A tab object counts as a child only if it is the one registered here for its index; one
        // made for another strip has a different id and gives -1.
        if (const auto* tab = dynamic_cast<const TTabAccessible*>(AChild))
            return FTabs.value(tab->Index()) == QAccessible::uniqueId(const_cast<QAccessibleInterface*>(AChild)) ? tab->Index() : -1;
        const qsizetype b = Buttons().indexOf(qobject_cast<QAbstractButton*>(AChild->object()));
        return b < 0 ? -1 : s->count() + int(b);
    }
    QAccessibleInterface* childAt(int AX, int AY) const override {
        TrkSmartTabs* s = Strip();
        if (!s) return nullptr;
        const QPoint p = s->mapFromGlobal(QPoint(AX, AY));
        // Buttons are tested before tabs because a close button lies inside its tab's rectangle
        // and would otherwise never be found.
        for (QAbstractButton* b : Buttons())
            if (b->isVisible() && b->geometry().contains(p)) return QAccessible::queryAccessibleInterface(b);
        const int i = s->tabAt(p);
        return i >= 0 ? child(i) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        TrkSmartTabs* s = Strip();
        return s && s->hasFocus() && s->currentIndex() >= 0 ? child(s->currentIndex()) : nullptr;
    }
    // Unnamed, the strip is called by its current tab.
    QString text(QAccessible::Text t) const override {
        QString r = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && r.isEmpty() && Strip() && Strip()->currentIndex() >= 0)
            if (QAccessibleInterface* tab = child(Strip()->currentIndex())) r = tab->text(QAccessible::Name);
        return r;
    }

private:
    TrkSmartTabs* Strip() const { return qobject_cast<TrkSmartTabs*>(object()); }
    // Gathered afresh at each call, since close buttons come and go and raise() changes the order
    // of a widget's children. A button's child index is therefore not a lasting handle.
    QList<QAbstractButton*> Buttons() const {
        return Strip() ? Strip()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly) : QList<QAbstractButton*>();
    }
    // From tab index to registered id. It is mutable because child() fills it on first request;
    // entries stay when tabs are removed, and isValid tells whether they still stand for a tab.
    mutable QHash<int, QAccessible::Id> FTabs;
};

// A null result lets Qt go on to other factories. For a derived class Qt also asks with the names
// of its base classes, so such strips are served as well.
QAccessibleInterface* StripFactory(const QString& AClass, QObject* AObject) {
    if (AClass != QLatin1String("TrkSmartTabs")) return nullptr;
    auto* s = qobject_cast<TrkSmartTabs*>(AObject);
    return s ? new TTabStripAccessible(s) : nullptr;
}

} // namespace

TrkSmartTabs::TrkSmartTabs(QWidget* AParent) : QTabBar(AParent) {
    // The static makes the installation happen once, however many strips are created.
    static const bool factory = [] {
        QAccessible::installFactory(StripFactory);
        return true;
    }();
    (void)factory;
    // paintEvent draws the background and the bottom line itself.
    setDrawBase(false);
    setExpanding(false);
    // QTabBar's own dragging stays off; the mouse handlers below move tabs, which lets them keep
    // the fixed tabs in place.
    setMovable(false);
    // Close buttons are set by SyncCloseButtons, since QTabBar would give one to fixed tabs too.
    setTabsClosable(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    setAcceptDrops(true);
    const QPalette& pal = palette();
    // These starting colours are the ones the TColor setters choose for a default value. They are
    // read from the palette once, here.
    FTabColor = pal.color(QPalette::Button);
    FActiveColor = pal.color(QPalette::Base);
    FActiveColor2 = Mix(pal.color(QPalette::Base), pal.color(QPalette::Highlight), 0.35);
    FBackColor = pal.color(QPalette::Window);
    FBottomLineColor = pal.color(QPalette::Mid);
    FAddButton = new QToolButton(this);
    FAddButton->setObjectName(QStringLiteral("AddButton"));
    FAddButton->setText(QStringLiteral("+"));
    FAddButton->setAccessibleName(QStringLiteral("Add tab"));
    FAddButton->setAutoRaise(true);
    FAddButton->setFocusPolicy(Qt::NoFocus);
    FAddButton->hide();
    connect(FAddButton, &QToolButton::clicked, this, &TrkSmartTabs::AddClick);
    connect(this, &QTabBar::currentChanged, this, &TrkSmartTabs::CurrentChanged);
    connect(this, &QTabBar::tabMoved, this, &TrkSmartTabs::Moved);
}

TrkSmartTabs::~TrkSmartTabs() = default;

// The wanted number may exceed the tabs present: 3 fixed with 2 tabs gives 2. The stored value is
// not cut, so a tab added later can still fall among the fixed ones.
int TrkSmartTabs::FixedCount() const { return std::min(FFixedTabs, count()); }

// ---- Properties ---------------------------------------------------------------------------------

void TrkSmartTabs::SetFixedTabs(int AValue) {
    FFixedTabs = std::max(0, AValue);
    // Buttons first, because the layout done by Refresh reads their width in tabSizeHint.
    SyncCloseButtons();
    Refresh();
}

void TrkSmartTabs::SetActiveTab(int AIndex) {
    // The request to skip is used up by one call. It is in force only while setCurrentIndex runs,
    // which emits currentChanged before it returns, so it cannot swallow a later TabChange even
    // when the index was already current and nothing was emitted.
    FSkipping = FSkipNext;
    FSkipNext = false;
    setCurrentIndex(AIndex);
    FSkipping = false;
}

void TrkSmartTabs::CurrentChanged(int) {
    update();
    // Reached for any change of the current tab, by mouse, by code or because the current tab was
    // removed, not only through SetActiveTab.
    if (!FSkipping) emit TabChange();
}

void TrkSmartTabs::SetActiveTab2(int AIndex) {
    // Any negative index means "none". An index past the end is kept, so the mark may be set
    // before its tab exists.
    AIndex = std::max(-1, AIndex);
    if (AIndex == FActiveTab2) return;
    FActiveTab2 = AIndex;
    // A repaint would not do: this tab is drawn bold, so its width changes with the mark.
    Refresh();
}

void TrkSmartTabs::SetShowAddButton(bool AValue) {
    FShowAddButton = AValue;
    FAddButton->setVisible(AValue);
    PlaceAddButton();
    // sizeHint reserves room for the button only while it is shown.
    updateGeometry();
}

// The bottom of a QRect is its last row inside, so one more pixel gives the first point below the
// button, in the strip's coordinates.
QPoint TrkSmartTabs::AddBtnPos() const { return FAddButton->geometry().bottomLeft() + QPoint(0, 1); }

void TrkSmartTabs::SetShowCloseButtons(bool AValue) {
    FShowCloseButtons = AValue;
    SyncCloseButtons();
    Refresh();
}

void TrkSmartTabs::SetMaxTabWidth(int AValue) {
    // Zero means no limit. The value is stored unscaled and scaled in tabSizeHint.
    FMaxTabWidth = std::max(0, AValue);
    Refresh();
}

void TrkSmartTabs::SetImages(const QList<QPixmap>& AImages) {
    FImages = AImages;
    Refresh();
}

void TrkSmartTabs::SetTabColor(const QColor& AValue) { FTabColor = AValue, update(); }
void TrkSmartTabs::SetTabColor(TColor AValue) {
    SetTabColor(IsDefault(AValue) ? palette().color(QPalette::Button) : hv_controls::ToQColor(AValue));
}
void TrkSmartTabs::SetActiveColor(const QColor& AValue) { FActiveColor = AValue, update(); }
void TrkSmartTabs::SetActiveColor(TColor AValue) {
    SetActiveColor(IsDefault(AValue) ? palette().color(QPalette::Base) : hv_controls::ToQColor(AValue));
}
void TrkSmartTabs::SetActiveColor2(const QColor& AValue) { FActiveColor2 = AValue, update(); }
void TrkSmartTabs::SetActiveColor2(TColor AValue) {
    SetActiveColor2(IsDefault(AValue) ? Mix(palette().color(QPalette::Base), palette().color(QPalette::Highlight), 0.35)
                                      : hv_controls::ToQColor(AValue));
}
void TrkSmartTabs::SetBackColor(const QColor& AValue) { FBackColor = AValue, update(); }
void TrkSmartTabs::SetBackColor(TColor AValue) {
    SetBackColor(IsDefault(AValue) ? palette().color(QPalette::Window) : hv_controls::ToQColor(AValue));
}
void TrkSmartTabs::SetBottomLineColor(const QColor& AValue) { FBottomLineColor = AValue, update(); }
void TrkSmartTabs::SetBottomLineColor(TColor AValue) {
    SetBottomLineColor(IsDefault(AValue) ? palette().color(QPalette::Mid) : hv_controls::ToQColor(AValue));
}

// ---- What a tab looks like ----------------------------------------------------------------------

QColor TrkSmartTabs::TabBgColor(int AIndex) const {
    // The current tab's colour wins when the same tab is also the second active one.
    QColor c = AIndex == currentIndex() ? FActiveColor : AIndex == FActiveTab2 ? FActiveColor2 : FTabColor;
    if (OnGetTabBgColor) OnGetTabBgColor(AIndex, c);
    return c;
}

QFont TrkSmartTabs::TabFont(int AIndex) const {
    QFont f = font();
    if (AIndex == FActiveTab2) f.setBold(true);
    if (OnGetTabFont) OnGetTabFont(AIndex, f);
    return f;
}

QColor TrkSmartTabs::TabFontColor(int AIndex) const {
    const QColor bg = TabBgColor(AIndex);
    const QColor black(Qt::black), white(Qt::white);
    // Takes black or white, whichever stands out more, with black on a tie. The background is the
    // final one, so a colour supplied by OnGetTabBgColor counts.
    QColor c = hv_controls::ContrastRatio(black, bg) >= hv_controls::ContrastRatio(white, bg) ? black : white;
    if (OnGetTabFontColor) OnGetTabFontColor(AIndex, c);
    return c;
}

int TrkSmartTabs::TabImageIndex(int AIndex) const {
    int image = -1;
    if (OnGetImageIndex) OnGetImageIndex(AIndex, image);
    // Callers index FImages with the result unchecked, so an index outside the list or a null
    // pixmap must come out as -1.
    return image >= 0 && image < FImages.size() && !FImages[image].isNull() ? image : -1;
}

QString TrkSmartTabs::TabHint(int AIndex) const {
    // The tooltip handler passes tabAt's result straight in, which is -1 beside the tabs.
    if (AIndex < 0 || AIndex >= count()) return {};
    QString hint = tabText(AIndex);
    if (OnHint) OnHint(AIndex, hint);
    return hint;
}

QSize TrkSmartTabs::tabSizeHint(int AIndex) const {
    const QFontMetrics fm(TabFont(AIndex));
    const QString text = tabText(AIndex);
    const int image = TabImageIndex(AIndex);
    int content = 0, fixedPart = 2 * Pad();
    int h = fm.height();
    if (image >= 0) {
        // The size in logical pixels, so a pixmap for a high-density screen does not widen the
        // tab.
        const QSize s = FImages[image].deviceIndependentSize().toSize();
        fixedPart += s.width() + (text.isEmpty() ? 0 : Gap());
        h = std::max(h, s.height());
    }
    // Two pixels more than the advance: rounding of glyph positions never elides a text that fits.
    if (!text.isEmpty()) content = fm.horizontalAdvance(text) + 2;
    // The style places a tab's button its own half tab spacing from the tab's right edge.
    if (QWidget* b = tabButton(AIndex, RightSide))
        fixedPart += b->sizeHint().width() + Gap() - Pad() + std::max(Pad(), style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) / 2);
    // The button's part replaces the right padding by a gap and the style's own margin. With Pad
    // 8, Gap 4, a button 14 wide and a style spacing of 24 it adds 14 + 4 - 8 + 12 = 22, so a text
    // of advance 60 gives 16 + 22 + 62 = 100.
    int w = fixedPart + content;
    // The limit shortens only text: the fixed part and three dots always fit, even if that exceeds
    // the limit. A tab without text keeps its full width.
    if (FMaxTabWidth > 0 && !text.isEmpty())
        w = std::max(fixedPart + fm.horizontalAdvance(QStringLiteral("...")), std::min(w, hv_utils::ScaleDPI(FMaxTabWidth)));
    h += hv_utils::ScaleDPI(8);
    // A strip given a fixed height (the tab height setting) makes its tabs that high.
    if (minimumHeight() == maximumHeight() && maximumHeight() > 0 && maximumHeight() < QWIDGETSIZE_MAX) h = maximumHeight();
    return {w, h};
}

// The minimum equals the wanted size, so crowded tabs are scrolled and not squeezed.
QSize TrkSmartTabs::minimumTabSizeHint(int AIndex) const { return tabSizeHint(AIndex); }

QSize TrkSmartTabs::sizeHint() const {
    QSize s = QTabBar::sizeHint();
    // Keeps the strip one text line high, plus padding, even when it has no tabs.
    const int h = QFontMetrics(font()).height() + hv_utils::ScaleDPI(8);
    s.setHeight(std::max(s.height(), h));
    if (FShowAddButton) s.rwidth() += Gap() + s.height();
    return s;
}

QSize TrkSmartTabs::minimumSizeHint() const {
    QSize s = QTabBar::minimumSizeHint();
    s.setHeight(std::max(s.height(), QFontMetrics(font()).height() + hv_utils::ScaleDPI(8)));
    return s;
}

void TrkSmartTabs::Refresh() {
    // Names of tabs without text come from TabHint, so they are asked for again here.
    UpdateAccessibleNames();
    setElideMode(elideMode()); // lays the tabs out again from tabSizeHint
    // Comes after the layout, because the button is placed from the last tab's rectangle.
    PlaceAddButton();
    updateGeometry();
    update();
}

void TrkSmartTabs::UpdateAccessibleNames() {
#if QT_CONFIG(accessibility)
    // A tab with text is named by its text (read by the accessibility layer when asked).
    for (int i = 0; i < count(); ++i) setAccessibleTabName(i, tabText(i).isEmpty() ? TabHint(i) : QString());
#endif
}

// ---- Tab list -----------------------------------------------------------------------------------

int TrkSmartTabs::addTab(const QString& AText) { return QTabBar::addTab(hv_utils::EscapeAmpersands(AText)); }

// This hides QTabBar's function of the same name and does not override it: a call through a
// QTabBar pointer would skip the escaping, and an ampersand would then mark a shortcut key.
int TrkSmartTabs::insertTab(int AIndex, const QString& AText) {
    return QTabBar::insertTab(AIndex, hv_utils::EscapeAmpersands(AText));
}

void TrkSmartTabs::setTabText(int AIndex, const QString& AText) { QTabBar::setTabText(AIndex, hv_utils::EscapeAmpersands(AText)); }

// Gives back the text as the caller wrote it: a stored "R&&D" reads "R&D".
QString TrkSmartTabs::tabText(int AIndex) const { return QTabBar::tabText(AIndex).replace(QLatin1String("&&"), QLatin1String("&")); }

void TrkSmartTabs::tabInserted(int AIndex) {
    QTabBar::tabInserted(AIndex);
    // Marks that point at a tab follow it; an index set before its tab exists stays as given.
    const int before = count() - 1;
    // Only marks on tabs that existed before are moved. With 3 tabs and an insertion at 0, mark 1
    // becomes 2, while mark 5, set in advance, stays 5.
    if (FActiveTab2 >= AIndex && FActiveTab2 < before) ++FActiveTab2;
    if (FRightClickTabIdx >= AIndex && FRightClickTabIdx < before) ++FRightClickTabIdx;
    // The drag's indices may now mean other tabs, so a drag in progress is dropped.
    FDragFrom = FDragTo = -1;
    // An insertion among the fixed tabs pushes the last of them past the limit, and that tab then
    // gets a button.
    SyncCloseButtons();
    UpdateAccessibleNames();
}

void TrkSmartTabs::tabRemoved(int AIndex) {
    QTabBar::tabRemoved(AIndex);
    const int before = count() + 1;
    // A mark on the removed tab is cleared and marks behind it step down. Removing tab 1 of 4
    // turns mark 1 into -1 and mark 3 into 2; mark 6, beyond the old end, stays.
    auto follow = [&](int& AMark) {
        if (AMark == AIndex) AMark = -1;
        else if (AMark > AIndex && AMark < before) --AMark;
    };
    follow(FActiveTab2);
    follow(FRightClickTabIdx);
    FDragFrom = FDragTo = -1;
    SyncCloseButtons();
    UpdateAccessibleNames();
    update();
}

void TrkSmartTabs::Moved(int AFrom, int ATo) {
    // The moved tab takes its mark along and the tabs it passes shift by one the other way. For a
    // move from 1 to 3, mark 1 becomes 3, 2 becomes 1 and 3 becomes 2; marks 0 and 4 stay.
    auto follow = [&](int& AMark) {
        if (AMark == AFrom) AMark = ATo;
        else if (AFrom < AMark && AMark <= ATo) --AMark;
        else if (ATo <= AMark && AMark < AFrom) ++AMark;
    };
    follow(FActiveTab2);
    follow(FRightClickTabIdx);
    // moveTab called by other code may carry a tab across the fixed limit, so the buttons are
    // checked again.
    SyncCloseButtons();
    UpdateAccessibleNames();
    update();
}

void TrkSmartTabs::tabLayoutChange() {
    QTabBar::tabLayoutChange();
    PlaceAddButton();
}

void TrkSmartTabs::SyncCloseButtons() {
    for (int i = 0; i < count(); ++i) {
        const bool want = FShowCloseButtons && i >= FFixedTabs;
        QWidget* have = tabButton(i, RightSide);
        // A widget that other code has put in this place is left alone, both here and in the
        // removal below.
        if (want && !have) {
            auto* b = new TTabCloseButton(this);
            // The style places a tab's button by its current size, so the size has to be set
            // before the button is handed over.
            b->resize(b->sizeHint());
            setTabButton(i, RightSide, b);
        } else if (!want && have && have->objectName() == QStringLiteral("CloseButton")) {
            setTabButton(i, RightSide, nullptr);
            // Deletion waits for the event loop because this can run while a button's click is
            // still being handled: the click closes a tab, and tabRemoved calls this method.
            have->deleteLater();
        }
    }
}

void TrkSmartTabs::PlaceAddButton() {
    if (!FShowAddButton) return;
    // A square that leaves a pixel above and below: with a strip 30 high and a font height of 16,
    // unscaled, the side is min(28, 24) = 24. It never falls below 1.
    const int side = std::max(1, std::min(height() - 2, QFontMetrics(font()).height() + hv_utils::ScaleDPI(8)));
    int x = count() > 0 ? tabRect(count() - 1).right() + 1 + Gap() : Gap();
    // When the tabs fill the strip the button is held at the right edge, over the tabs, which is
    // why it is raised below.
    x = std::max(0, std::min(x, width() - side));
    FAddButton->setGeometry(x, (height() - side) / 2, side, side);
    FAddButton->raise();
}

bool TrkSmartTabs::CloseTab(int AIndex) {
    if (AIndex < FFixedTabs || AIndex >= count()) return false;
    bool close = true;
    // Without a callback the tab closes; with one, the owner can refuse by clearing the flag.
    if (OnCloseTab) OnCloseTab(AIndex, close);
    // The callback may have changed the tab list, so the index is tested again.
    if (!close || AIndex >= count()) return false;
    removeTab(AIndex);
    return true;
}

// ---- Painting -----------------------------------------------------------------------------------

void TrkSmartTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FBackColor);
    const int bottom = height() - 1;
    p.setPen(FBottomLineColor);
    p.drawLine(0, bottom, width() - 1, bottom);
    const int lowered = hv_utils::ScaleDPI(2);
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        // QTabBar gives an empty rectangle for a hidden tab.
        if (!r.isValid()) continue;
        const bool selected = i == currentIndex();
        // Tabs sit on the bottom line; the selected one is higher and open to its page.
        const QRect body(r.left(), selected ? 0 : lowered, r.width() - 1, height() - (selected ? 0 : lowered));
        p.fillRect(body, TabBgColor(i));
        p.setPen(FBottomLineColor);
        p.drawLine(body.topLeft(), body.bottomLeft());
        p.drawLine(body.topLeft(), body.topRight());
        p.drawLine(body.topRight(), body.bottomRight());
        // The tab's fill has covered the strip's bottom line, so it is drawn again, except under
        // the selected tab.
        if (!selected) p.drawLine(body.left(), bottom, body.right(), bottom);
        QRect content = body.adjusted(Pad(), 0, -Pad(), 0);
        // The button's real position decides where the content ends, so text is elided before it
        // reaches the button.
        if (QWidget* b = tabButton(i, RightSide)) content.setRight(std::min(content.right(), b->geometry().left() - Gap()));
        const QString text = tabText(i);
        const int image = TabImageIndex(i);
        if (image >= 0) {
            const QPixmap& pm = FImages[image];
            const QSize s = pm.deviceIndependentSize().toSize();
            // An image alone is centred; beside text it stands at the left and the text is centred
            // in what remains.
            const int x = text.isEmpty() ? content.left() + (content.width() - s.width()) / 2 : content.left();
            p.drawPixmap(QRect(QPoint(x, body.top() + (body.height() - s.height()) / 2), s), pm);
            if (!text.isEmpty()) content.setLeft(x + s.width() + Gap());
        }
        if (!text.isEmpty() && content.width() > 0) {
            const QFont f = TabFont(i);
            p.setFont(f);
            p.setPen(TabFontColor(i));
            const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, content.width());
            p.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, shown);
        }
    }
    // Where a dragged tab will land.
    if (FDragFrom >= 0 && FDragTo >= 0 && FDragTo != FDragFrom) {
        const QRect t = tabRect(FDragTo);
        // A tab dragged to the right lands behind the target, one dragged to the left before it,
        // so the mark stands on that side.
        const int x = FDragTo > FDragFrom ? t.right() - 1 : t.left();
        p.fillRect(QRect(x, 0, hv_utils::ScaleDPI(2), height()), palette().color(QPalette::Highlight));
    }
}

void TrkSmartTabs::resizeEvent(QResizeEvent* AEvent) {
    QTabBar::resizeEvent(AEvent);
    // Tab height can follow the strip's fixed height, so a new height needs a new layout; a new
    // width only moves the add button here.
    if (AEvent->oldSize().height() != height()) Refresh();
    else PlaceAddButton();
}

// ---- Mouse --------------------------------------------------------------------------------------

void TrkSmartTabs::mousePressEvent(QMouseEvent* AEvent) {
    const QPoint pos = AEvent->position().toPoint();
    const int idx = tabAt(pos);
    // A right press beside the tabs stores -1, so the index of an earlier press does not linger.
    if (AEvent->button() == Qt::RightButton) FRightClickTabIdx = idx;
    // Sent before QTabBar sees the press, so a receiver still finds the previous tab current.
    emit MouseDown(AEvent->button(), pos);
    // Other buttons end here and never reach QTabBar, so a right press does not select the tab.
    if (AEvent->button() != Qt::LeftButton) {
        AEvent->accept();
        return;
    }
    // -1 means no drag: moving is not allowed, the press missed the tabs, or it hit a fixed one.
    FDragFrom = FAllowTabMove && idx >= FixedCount() ? idx : -1;
    FDragStart = pos;
    // Stays -1 until the pointer has moved far enough, which is how release tells a click from a
    // drag.
    FDragTo = -1;
    QTabBar::mousePressEvent(AEvent);
}

int TrkSmartTabs::DropIndex(QPoint APos) const {
    if (count() == 0) return -1;
    // The height is clamped so that a pointer slightly above or below the strip still finds the
    // tab in its column.
    int idx = tabAt(QPoint(APos.x(), std::clamp(APos.y(), 0, std::max(0, height() - 1))));
    if (idx < 0) idx = APos.x() < tabRect(0).left() ? 0 : count() - 1;
    // Fixed tabs are never a target: with 2 fixed tabs of 5, a pointer over tab 0 gives 2. The
    // bounds need at least one tab that is not fixed; a drag begins only on such a tab.
    return std::clamp(idx, FixedCount(), count() - 1);
}

void TrkSmartTabs::mouseMoveEvent(QMouseEvent* AEvent) {
    if (FDragFrom >= 0 && (AEvent->buttons() & Qt::LeftButton)) {
        const QPoint pos = AEvent->position().toPoint();
        // The distance counts only until the first target is set; after that the drag goes on even
        // when the pointer returns to its start.
        if (FDragTo < 0 && (pos - FDragStart).manhattanLength() < QApplication::startDragDistance()) return;
        const int to = DropIndex(pos);
        if (to != FDragTo) {
            FDragTo = to;
            update();
        }
        return;
    }
    QTabBar::mouseMoveEvent(AEvent);
}

void TrkSmartTabs::mouseReleaseEvent(QMouseEvent* AEvent) {
    const int from = FDragFrom, to = FDragTo;
    // Cleared before any signal goes out, so receivers find the drag finished.
    FDragFrom = FDragTo = -1;
    if (AEvent->button() == Qt::LeftButton && from >= 0 && to >= 0) {
        update();
        // A drop on its own place moves nothing, yet still counts as a drag and is not passed on
        // as a click.
        if (to != from && from >= FixedCount() && to >= FixedCount() && from < count() && to < count()) {
            // moveTab emits tabMoved, so Moved has already adjusted the marks when TabMove goes
            // out. TabMove tells only of moves made with the mouse.
            moveTab(from, to);
            emit TabMove(from, to);
        }
        AEvent->accept();
        return;
    }
    if (AEvent->button() != Qt::LeftButton) {
        AEvent->accept();
        return;
    }
    QTabBar::mouseReleaseEvent(AEvent);
}

void TrkSmartTabs::contextMenuEvent(QContextMenuEvent* AEvent) {
    // The menu key works on the selected tab, as a right press on it would.
    if (AEvent->reason() == QContextMenuEvent::Keyboard) FRightClickTabIdx = currentIndex();
    if (FTabMenu) {
        // popup returns at once, so FRightClickTabIdx has to last until a menu entry is chosen.
        FTabMenu->popup(AEvent->globalPos());
        AEvent->accept();
    } else {
        // Ignored, the event goes on to the parent widget, which may have a menu of its own.
        AEvent->ignore();
    }
}

bool TrkSmartTabs::event(QEvent* AEvent) {
    // Answered here and not by QTabBar, so the tip shown is TabHint's text, not the tab's toolTip
    // property; that one serves as the screen reader's description.
    if (AEvent->type() == QEvent::ToolTip) {
        auto* e = static_cast<QHelpEvent*>(AEvent);
        const int idx = tabAt(e->pos());
        const QString hint = TabHint(idx);
        if (hint.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(e->globalPos(), hint, this, tabRect(idx));
        return true;
    }
    return QTabBar::event(AEvent);
}

// ---- Outside drags ------------------------------------------------------------------------------

void TrkSmartTabs::AskDrag(QDragMoveEvent* AEvent) {
    bool accept = false;
    // Beside the tabs the owner is asked with index -1. The answer starts as a refusal, so a
    // callback must set it to accept.
    if (OnDragOver) OnDragOver(tabAt(AEvent->position().toPoint()), AEvent->mimeData(), accept);
    if (accept) AEvent->acceptProposedAction();
    else AEvent->ignore();
}

void TrkSmartTabs::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (!OnDragOver) {
        AEvent->ignore();
        return;
    }
    // Asked already on entering, so the owner learns of the first tab under the pointer; the
    // acceptance below then overrides a refusal.
    AskDrag(AEvent);
    // The enter is taken in any case, so the moves over other tabs are asked as well.
    AEvent->accept();
}

void TrkSmartTabs::dragMoveEvent(QDragMoveEvent* AEvent) {
    if (!OnDragOver) {
        AEvent->ignore();
        return;
    }
    AskDrag(AEvent);
}

// The strip takes no drop itself: hovering lets the owner switch pages, the drop goes into
// the page. Refusing it keeps a moving source from deleting what it sent.
void TrkSmartTabs::dropEvent(QDropEvent* AEvent) {
    // With this action the source's drag reports that nothing was taken.
    AEvent->setDropAction(Qt::IgnoreAction);
    AEvent->ignore();
}
