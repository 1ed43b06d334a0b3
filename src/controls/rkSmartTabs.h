// TrkSmartTabs: the tab strip paired with a page container (the playlist area, the work zones,
// the log and overlay strip). A QTabBar, so code holding a QTabBar* keeps working; this class
// paints the tabs itself and adds what the strips need:
//
// - the first FixedTabs() tabs are fixed: they are never dragged, never closed, and a dragged
//   tab cannot be dropped among them (picture-only tabs are allowed there);
// - ActiveTab() is the selected tab; SetActiveTab() emits TabChange unless SkipNextChange() was
//   called before it (the skip is used up by that call, changed or not, so a forgotten skip
//   never swallows a later click);
// - ActiveTab2() is a second marked tab (the playing playlist), drawn in ActiveColor2 with bold
//   text; it follows its tab through inserts, removals and moves; -1 = none;
// - RightClickTabIdx() is the tab under the last right press (-1 off every tab), set before
//   MouseDown is emitted, or the selected tab when the menu key asked for the menu; with a
//   TabMenu set, a context-menu request pops it up;
// - AllowTabMove lets the user drag a tab; on release the strip moves its entry and emits
//   TabMove(from, to) (only for a drag: moveTab() from code emits no TabMove);
// - ShowAddButton shows an add button after the last tab (object name "AddButton"), emitting
//   AddClick; AddBtnPos() is its bottom-left corner in strip coordinates (for a popup menu);
// - ShowCloseButtons gives every non-fixed tab a close button (object name "CloseButton");
//   pressing it asks OnCloseTab, and the tab is removed only when the answer stays true;
// - callbacks start with the strip's own answer and may change it: OnGetTabBgColor (selected
//   tab ActiveColor, second marked tab ActiveColor2, others TabColor), OnGetTabFont (the strip's
//   font, bold for the second marked tab), OnGetTabFontColor (black or white, whichever reads
//   better on the tab's background), OnGetImageIndex (-1), OnHint (the tab's text;
//   empty = no tooltip), OnDragOver (false; outside drags hovering the strip, idx -1 between
//   tabs);
// - a tab with an image and no text shows only the image; texts wider than MaxTabWidth are
//   elided; every tab's accessible name is its text, or its hint when it has no text.
// - a screen reader gets the tabs as page tabs (then the strip's buttons); the current tab is
//   "selected", and "focused" only while the strip has the keyboard focus; a tab's press
//   selects it as a click does.
//
// Colours are kept as QColor; the TColor setters take the stored settings' values ($BBGGRR,
// system colours resolved, clNone/clDefault = the strip's default).
#pragma once
#include "hv_colors.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>

#include <functional>

class QMimeData;
class QToolButton;

class TrkSmartTabs : public QTabBar {
    Q_OBJECT
public:
    explicit TrkSmartTabs(QWidget* AParent = nullptr);
    ~TrkSmartTabs() override;

    int FixedTabs() const { return FFixedTabs; }
    void SetFixedTabs(int AValue);

    int ActiveTab() const { return currentIndex(); }
    void SetActiveTab(int AIndex);
    // The next SetActiveTab emits no TabChange.
    void SkipNextChange() { FSkipNext = true; }

    int ActiveTab2() const { return FActiveTab2; }
    void SetActiveTab2(int AIndex);

    int RightClickTabIdx() const { return FRightClickTabIdx; }

    bool ShowAddButton() const { return FShowAddButton; }
    void SetShowAddButton(bool AValue);
    QPoint AddBtnPos() const;
    bool ShowCloseButtons() const { return FShowCloseButtons; }
    void SetShowCloseButtons(bool AValue);
    bool AllowTabMove() const { return FAllowTabMove; }
    void SetAllowTabMove(bool AValue) { FAllowTabMove = AValue; }
    // 0 = no limit; a 96-DPI value, scaled.
    int MaxTabWidth() const { return FMaxTabWidth; }
    void SetMaxTabWidth(int AValue);
    const QList<QPixmap>& Images() const { return FImages; }
    void SetImages(const QList<QPixmap>& AImages);
    QMenu* TabMenu() const { return FTabMenu; }
    void SetTabMenu(QMenu* AMenu) { FTabMenu = AMenu; }

    QColor TabColor() const { return FTabColor; }
    void SetTabColor(const QColor& AValue);
    void SetTabColor(TColor AValue);
    QColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(const QColor& AValue);
    void SetActiveColor(TColor AValue);
    QColor ActiveColor2() const { return FActiveColor2; }
    void SetActiveColor2(const QColor& AValue);
    void SetActiveColor2(TColor AValue);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& AValue);
    void SetBackColor(TColor AValue);
    // The line under the tabs.
    QColor BottomLineColor() const { return FBottomLineColor; }
    void SetBottomLineColor(const QColor& AValue);
    void SetBottomLineColor(TColor AValue);

    std::function<void(int idx, QColor& c)> OnGetTabBgColor;
    std::function<void(int idx, QFont& f)> OnGetTabFont;
    std::function<void(int idx, QColor& c)> OnGetTabFontColor;
    std::function<void(int idx, int& image)> OnGetImageIndex;
    std::function<void(int idx, QString& hint)> OnHint;
    std::function<void(int idx, bool& close)> OnCloseTab;
    std::function<void(int idx, const QMimeData* data, bool& accept)> OnDragOver;

    // What the callbacks make of a tab (also what is painted).
    QColor TabBgColor(int AIndex) const;
    QFont TabFont(int AIndex) const;
    QColor TabFontColor(int AIndex) const;
    int TabImageIndex(int AIndex) const;
    QString TabHint(int AIndex) const;
    // Runs the close button's path for a tab: OnCloseTab, then removal when allowed. False
    // when the tab is fixed, outside the list or kept.
    bool CloseTab(int AIndex);
    // Re-reads the callbacks: sizes, accessible names, painting.
    void Refresh();

    // Tab texts are shown as written: an "&" is a character, not the mark of a shortcut key.
    // The strip paints its texts itself; the base keeps them with each "&" doubled, so that it
    // takes no key for a tab and the accessibility layer reads the whole text.
    int addTab(const QString& AText);
    int insertTab(int AIndex, const QString& AText);
    void setTabText(int AIndex, const QString& AText);
    QString tabText(int AIndex) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void TabChange();
    void TabMove(int from, int to);
    void AddClick();
    void MouseDown(Qt::MouseButton button, QPoint pos);

protected:
    QSize tabSizeHint(int AIndex) const override;
    QSize minimumTabSizeHint(int AIndex) const override;
    void tabInserted(int AIndex) override;
    void tabRemoved(int AIndex) override;
    void tabLayoutChange() override;
    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    void CurrentChanged(int AIndex);
    void Moved(int AFrom, int ATo);
    void SyncCloseButtons();
    void PlaceAddButton();
    void UpdateAccessibleNames();
    int DropIndex(QPoint APos) const;
    void AskDrag(QDragMoveEvent* AEvent);
    int FixedCount() const;

    int FFixedTabs = 0;
    int FActiveTab2 = -1;
    int FRightClickTabIdx = -1;
    bool FSkipNext = false;
    bool FSkipping = false;
    bool FShowAddButton = false;
    bool FShowCloseButtons = false;
    bool FAllowTabMove = false;
    int FMaxTabWidth = 0;
    QList<QPixmap> FImages;
    QPointer<QMenu> FTabMenu;
    QColor FTabColor, FActiveColor, FActiveColor2, FBackColor, FBottomLineColor;
    QToolButton* FAddButton = nullptr;
    // Own drag of a tab: the pressed tab, where the press was, and the drop place while dragging.
    int FDragFrom = -1;
    QPoint FDragStart;
    int FDragTo = -1;
};
