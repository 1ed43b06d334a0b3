// TzebStatusBar: a custom-painted status bar with a collection of panels.
// What a caller relies on:
// - layout (zebLayoutPanels, a pure function) at every paint: hidden panels take no width,
//   FitToContent panels take MinWidth, the last panel's edge leaves room for the size grip
//   (the style's scroll-bar extent, injectable), spare width goes to the one spring panel
//   (or the last panel), a 2-pixel gap follows every panel but the last; panels wider than
//   the bar run past its edge: the crossing one is cut, later ones are not painted;
// - every change of a panel paints the bar at once; setting a value it already has does not;
// - one off-screen image per paint; simple mode shows only SimpleText;
// - a click, double click or hint in a panel goes to that panel's events (none in a gap);
//   the panel's tool tip stays while the cursor is in the panel;
// - with SizeGrip the style's size grip is drawn in the lower-right corner while the window
//   is neither maximised nor minimised, and a press in that corner starts the window's
//   system resize (maximised too).
#pragma once
#include "HvControlTypes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QWidget>

class QPainter;
class TzebStatusBar;
class TzebStatusPanel;
class TzebStatusPanels;

class TzebPanelColors {
public:
    explicit TzebPanelColors(TzebStatusPanel* AOwner = nullptr) : FOwner(AOwner) {}

    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor AValue);
    TColor BorderShadowColor() const { return FBorderShadowColor; }
    void SetBorderShadowColor(TColor AValue);
    TColor BorderHighLightColor() const { return FBorderHighLightColor; }
    void SetBorderHighLightColor(TColor AValue);
    TColor FlatBorderColor() const { return FFlatBorderColor; }
    void SetFlatBorderColor(TColor AValue);
    void Assign(const TzebPanelColors& ASource);

private:
    friend class TzebStatusPanel;
    void Changed();
    TzebStatusPanel* FOwner;
    TColor FBackColor = clBtnFace;
    TColor FBorderShadowColor = clBtnShadow;
    TColor FBorderHighLightColor = clBtnHighlight;
    TColor FFlatBorderColor = clBtnHighlight;
};

enum TzebPanelBevelStyle { pbsSunkenBorder, pbsNoBorder, pbsRaisedBorder, pbsFlatBorder };
enum TzebPanelDrawStyle { pdsText, pdsOwnerDraw };
enum TzebAlignment { taLeftJustify, taRightJustify, taCenter };

using TzebDrawPanelEvent =
    std::function<void(TzebStatusBar* StatusBar, QPainter* Canvas, TzebStatusPanel* Panel, const QRect& Rect)>;

class TzebStatusPanel : public QObject {
    Q_OBJECT
public:
    explicit TzebStatusPanel(TzebStatusPanels* ACollection);

    TzebAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TzebAlignment AValue);
    TzebPanelBevelStyle Bevel() const { return FBevel; }
    void SetBevel(TzebPanelBevelStyle AValue);
    TzebPanelColors& Colors() { return FColors; }
    const TzebPanelColors& Colors() const { return FColors; }
    void SetColors(const TzebPanelColors& AValue) { FColors.Assign(AValue); }
    bool FitToContent() const { return FFitToContent; }
    void SetFitToContent(bool AValue);
    QString Hint() const { return FHint; }
    void SetHint(const QString& AValue) { FHint = AValue; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    QString Text() const { return FText; }
    void SetText(const QString& AValue);
    bool Spring() const { return FSpring; }
    void SetSpring(bool AValue);
    TzebPanelDrawStyle Style() const { return FStyle; }
    void SetStyle(TzebPanelDrawStyle AValue);
    qint64 Tag = 0;
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    int Width() const { return FWidth; }
    void SetWidth(int AValue);

    TNotifyEvent OnClick, OnDblClick, OnHint;

    // Content width (50 until first measured).
    int MinWidth() const { return FMinWidth; }
    // The rectangle of the last layout.
    QRect GetPanelRect() const { return FRect; }
    int Index() const;
    // The text, or "TzebStatusPanel" when it is empty.
    QString GetDisplayName() const;
    void Assign(const TzebStatusPanel& ASource);

    // Reports the panel as changed: its content is measured and the bar paints at once.
    void Changed();

private:
    friend class TzebStatusPanels;
    friend class TzebStatusBar;
    TzebStatusPanels* FCollection;
    TzebAlignment FAlignment = taLeftJustify;
    TzebPanelBevelStyle FBevel = pbsSunkenBorder;
    TzebPanelColors FColors{this};
    bool FFitToContent = false;
    QString FHint;
    int FImageIndex = -1;
    QString FText;
    bool FSpring = false;
    TzebPanelDrawStyle FStyle = pdsText;
    bool FVisible = true;
    int FWidth = 50;
    int FMinWidth = 50;
    QRect FRect;
};

class TzebStatusPanels {
public:
    explicit TzebStatusPanels(TzebStatusBar* ABar) : FBar(ABar) {}
    ~TzebStatusPanels();
    TzebStatusPanels(const TzebStatusPanels&) = delete;
    TzebStatusPanels& operator=(const TzebStatusPanels&) = delete;

    TzebStatusPanel* Add();
    void Delete(int AIndex);
    void Clear();
    int Count() const { return int(FItems.size()); }
    TzebStatusPanel* GetItem(int AIndex) const { return FItems.at(AIndex); }
    void SetItem(int AIndex, const TzebStatusPanel& AValue) { FItems.at(AIndex)->Assign(AValue); }
    TzebStatusPanel* operator[](int AIndex) const { return GetItem(AIndex); }
    int IndexOf(const TzebStatusPanel* APanel) const { return FItems.indexOf(const_cast<TzebStatusPanel*>(APanel)); }
    // MinWidth of the item from its text and image (only while the bar is created).
    void EvaluateIdealSize(TzebStatusPanel* AItem);
    // After a change of AItem (or of the collection when null): measure it, paint at once.
    void Update(TzebStatusPanel* AItem);
    TzebStatusBar* Bar() const { return FBar; }

private:
    friend class TzebStatusPanel;
    friend class TzebStatusBar;
    TzebStatusBar* FBar;
    QList<TzebStatusPanel*> FItems;
};

// One panel as the layout sees it.
struct TzebLayoutPanel {
    int Width = 50; // the width in use (Width, or MinWidth with FitToContent)
    bool Visible = true;
    bool Spring = false;
};
// The panel rectangles in a client rectangle; AScrollBarExtent is the room kept for the grip.
QList<QRect> zebLayoutPanels(const QList<TzebLayoutPanel>& APanels, const QRect& AClient, int AScrollBarExtent);

class TzebStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TzebStatusBar(QWidget* AParent = nullptr);
    ~TzebStatusBar() override;

    // 16-pixel pictures of the panels (owned by the caller).
    const QList<QImage>* Images() const { return FImages; }
    void SetImages(const QList<QImage>* AValue);
    TzebStatusPanels& Panels() { return FPanels; }
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool AValue);
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool AValue);
    QString SimpleText() const { return FSimpleText; }
    void SetSimpleText(const QString& AValue);
    bool UseSystemFont() const { return FUseSystemFont; }
    void SetUseSystemFont(bool AValue);
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);

    TzebDrawPanelEvent OnDrawPanel;
    TNotifyEvent OnHint, OnClick, OnDblClick;

    // The scroll-bar extent kept for the grip: the style's, or the value set (-1: the style's).
    int ScrollBarExtent() const;
    void SetScrollBarExtent(int AValue);
    // True when the point answers as the window's sizing corner.
    bool IsSizingCorner(const QPoint& AClientPoint) const;
    // The panel under a client point (hidden panels and gaps excepted), or null.
    TzebStatusPanel* PanelAt(const QPoint& AClientPoint) const;
    // Runs the layout on the current size (GetPanelRect reads its result).
    void UpdatePanelRects();
    // The font the panels are painted with.
    QFont PaintFont() const;
    int MinHeight() const { return FMinHeight; }
    // The text and the area of the tool tip at a point; false when the bar's own hint stays.
    bool HintAt(const QPoint& AClientPoint, QString& AText, QRect& AArea);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class TzebStatusPanels;
    int ScaleValue(int N) const;
    void PaintPanel(QPainter& P, TzebStatusPanel* APanel, QRect R, bool ALast);
    void PaintNow();

    TzebStatusPanels FPanels{this};
    const QList<QImage>* FImages = nullptr;
    bool FSizeGrip = true;
    bool FSimplePanel = false;
    QString FSimpleText;
    bool FUseSystemFont = true;
    TColor FColor = clBtnFace;
    int FMinHeight = 19;
    int FScrollBarExtent = -1;
    QImage FBuffer;
    bool FPressInPanelArea = false;
};
