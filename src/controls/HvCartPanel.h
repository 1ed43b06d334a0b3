// The cart panel: a grid of instant-play buttons (carts). Each cell plays one audio file on the
// Cart output when clicked or when its hot key is pressed, shows its hot-key character, the
// cart's title, its length or the time left, and a progress bar while it plays.
//
// - TCartPanel: RowCount x ColCount cells (3 x 3 when new); Items holds exactly one item per
//   cell in row order, item i bound to button i (the panel's i-th cell).
// - TCartButton: one cell with its own playback engine and a 50 ms poll. A screen reader gets
//   a button named by the cart's title (an empty cell by its number) whose press does what a
//   left click does; it shows pressed while the cart is active.
// - TCartItem2 / TCartItemsColl2: the cells' contents; setting a property updates the cell.
// - SaveCartWall / LoadCartWall: ".cart" files (a profile in the settings text form holding
//   one cart set).
//
// What the rest of the program provides (the Cart output's mixer, the main player, the
// overlay registry and the current profile) is read through HvCartPanel::Host(); its
// defaults are the player data module's, the overlay manager's and the current profile.
// Main thread only.
#pragma once
#include "BaseType.h"
#include "HvAccessibleControls.h"
#include "HvControlTypes.h"
#include "com_settings_types.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QFont;
class QMimeData;
class THvProgressBar;
class TCartButton;
class TCartPanel;
class TCartClient;
class TOverlayItem;
class TOverlayManager;
class TPlayback;
class TPlaybackEngine;
class TProfile;
namespace platform {
class Timer;
}

enum TCartButtonState { cbsNormal, cbsActive, cbsDisabled };

using TCellClickNotify = std::function<void(TCartPanel* CP, int Idx, TMouseButton Button)>;
using TCellStateChangeNotify = std::function<void(TCartPanel* CP, int Idx, TCartButtonState NewState)>;
using TCellPanelDropFilesNotify = std::function<void(TCartPanel* CP, int Idx, const QStringList& FN)>;
// Before a cart plays: the handler may change the file or set Skip (nothing plays).
using TCartPanelPlayEvent = std::function<void(TCartButton* SenderButton, QString& FN, bool& Skip)>;
// A cart is dropped on another: the handler decides through Allow (starts false).
using TCellButtonOnDrop = std::function<void(bool& Allow)>;
using TCartPanelChangeEvent = std::function<void(TCartPanel* CP)>;
using TCartPanelGetColors = std::function<void(TColor& ADisabledColor)>;
// A drag of something other than files or a cart over the panel: true accepts it. ASource is
// the widget the drag started from (nullptr from another program).
using TCartPanelDragOver = std::function<bool(QObject* ASource, const QMimeData* AData)>;
// That drag dropped at APos (panel coordinates).
using TCartPanelDragDrop = std::function<void(QObject* ASource, const QMimeData* AData, QPoint APos)>;

// A cart bound to its button.
class TCartItem2 : public TCartItem {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCartItem2(QObject* parent = nullptr) : TCartItem(parent) {}

    void SetFN(const QString& value) override;
    void SetTitle(const QString& value) override;
    void SetLen(int value) override;
    void SetColor(TColor value) override;
    TColor GetColor() const override;
    void SetVolume(int value) override;
    void SetFontColor(TColor value) override;
    void SetLoop(bool value) override;

    TCartButton* Btn = nullptr; // not owned
};

class TCartItemsColl2 : public TCartItemsColl {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCartItemsColl2(QObject* parent = nullptr)
        : TCartItemsColl(&TCartItem2::staticMetaObject, parent) {}
    TCartItem2* Add() { return static_cast<TCartItem2*>(TCollection::Add()); }
    TCartItem2* Items(int index) const { return static_cast<TCartItem2*>(TCollection::GetItem(index)); }

    TCartPanel* CartPanel = nullptr;
};

class TCartButton : public QFrame, public IHvAccessible, public IHvAccessibleButton {
    Q_OBJECT
public:
    explicit TCartButton(QWidget* AParent = nullptr);
    ~TCartButton() override;

    QString AccName() const override;
    QString AccValue() const override { return QString(); }
    QString AccDescription() const override { return QString(); }
    QAccessible::Role AccRole() const override { return QAccessible::Button; }
    bool AccToggles() const override { return false; }
    bool AccPressable() const override { return State() != cbsDisabled; }
    void AccPress() override { PanelMouseUp(Qt::LeftButton); }
    bool AccPressed() const override { return FState == cbsActive; }

    int Idx() const { return FIdx; }
    void SetIndex(int AValue);
    // cbsDisabled whenever the item has no file, else the stored state.
    TCartButtonState State() const;
    void SetState(TCartButtonState AValue);
    // The state last set, whatever the item holds.
    TCartButtonState StoredState() const { return FState; }
    TCartItem2* CartItem() const;
    TCartPanel* CartPanel() const;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    // True while the engine exists and plays.
    bool Playing() const;
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor AValue);
    // The colour the cell shows now.
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);

    void CreateControls();
    void UpdateLayout();
    void ChangeFont(const QFont& AFont);
    // Plays the item's file (or ATestFN when given).
    void Play(const QString& ATestFN = QString());
    // Stops or fades the engine; the engine stays until the next Play, end or destruction.
    void StopPlayback();
    // Stops the cart at once and frees its engine and its overlay entry: the engine was made by
    // the main player, which must outlive it (the program's close frees the carts first).
    void FreePlayback();
    // One 50 ms step of the poll.
    void TimerTick();
    bool TimerEnabled() const;

    TPlaybackEngine* Engine() const { return FEngine; }

    // The overlay-registry entry the work area makes for a playing cart (nullptr when none).
    TOverlayItem* RefOverlay = nullptr;
    TPlaylistEntry PlayingT;

    // Child controls (object names as the language files address them).
    QLabel* lbNum = nullptr;
    QLabel* lbName = nullptr;
    QLabel* lbTime = nullptr; // "lbLen"
    QLabel* lbNotFound = nullptr;
    TCartClient* lbClient = nullptr;
    THvProgressBar* pbProgress = nullptr;

    // Mouse handlers of lbClient (positions in the button's coordinates).
    void PanelMouseDown(Qt::MouseButton AButton, QPoint APos);
    void PanelMouseMove(Qt::MouseButtons AButtons, QPoint APos);
    void PanelMouseUp(Qt::MouseButton AButton);
    void PanelMouseLeave();
    // A cart button dropped on this one (the work area's handler may refuse).
    void PanelDragDrop(TCartButton* ASource);
    bool Dragging() const { return FDragging; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void FreeEngine();
    void ShowLen(qint64 AMs);
    void ApplyColor(TColor AColor);
    void StartDrag();

    int FIdx = 0;
    TCartButtonState FState = cbsNormal;
    QString FCaption;
    TColor FFontColor = clBlack;
    TColor FColor = clBtnFace;
    TPlaybackEngine* FEngine = nullptr; // owned
    quint32 FMixer = 0;                 // the Cart output's mixer, 0 none, -1 failed
    std::unique_ptr<platform::Timer> FTimer;
    bool FMouseDown = false;
    bool FDragging = false;
    QPoint FMousePos;
};

class TCartPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCartPanel(QWidget* AParent = nullptr);
    ~TCartPanel() override;

    int RowCount() const { return FRowCount; }
    void SetRowCount(int AValue);
    int ColCount() const { return FColCount; }
    void SetColCount(int AValue);
    void SetSize(int ACols, int ARows);
    TCartItemsColl2* Items() const { return FItems; }
    // The button of cell AIdx (nullptr outside the grid).
    TCartButton* Button(int AIdx) const;
    int ActiveCellIdx() const { return FActiveCellIdx; }
    void SetActiveCellIdx(int AValue) { FActiveCellIdx = AValue; }
    int HotKeyBase() const { return FHotKeyBase; }
    // Every panel holding the value (this one included) drops to 0; then this one takes it.
    void SetHotKeyBase(int AValue);
    TColor ActiveColor = clLime;
    bool OneAtATime = false;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0) --FUpdateCount;
    }
    void RecreatePanels();
    // Changes the grid keeping each cart in its row and column.
    void ResizeGrid(int C, int R);
    // The cell under the mouse cursor, -1 outside the grid.
    int CellIdxFromMousePos() const;
    // The cell at a point of the panel, -1 outside the grid.
    int CellIdxFromPos(QPoint APos) const;
    // Plays every enabled cart whose number is the key's character (Qt key code).
    void ProcessHotKey(int AKey);
    void ChangeFont(const QFont& AFont);
    void UpdateLayout();

    const TCellPanelDropFilesNotify& OnDropFiles() const { return FOnDropFiles; }
    // Dropped files are accepted only while a handler is set.
    void SetOnDropFiles(TCellPanelDropFilesNotify AValue);
    // Files dropped at APos (panel coordinates): local files only reach OnDropFiles.
    void DropFiles(QPoint APos, const QList<QUrl>& AUrls);

    TCellClickNotify OnCellClick;
    TCellStateChangeNotify OnCellStateChange;
    TCartPanelPlayEvent OnPlay;
    TCellButtonOnDrop OnButtonDragDrop;
    TCartPanelChangeEvent OnCartPanelChange;
    TCartPanelGetColors OnGetColors;
    TCartPanelDragOver OnDragOver;
    TCartPanelDragDrop OnDragDrop;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void DoLayout();
    bool AcceptsDrag(const QDropEvent* e) const;

    int FRowCount = 3;
    int FColCount = 3;
    int FHotKeyBase = 0;
    int FActiveCellIdx = -1;
    int FUpdateCount = 0;
    TCartItemsColl2* FItems;
    QList<TCartButton*> FButtons;
    TCellPanelDropFilesNotify FOnDropFiles;
};

// A cart-wall file that holds no cart set, or one whose grid lies outside 1..20.
class ECartWallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace HvCartPanel {

// What the panel takes from the program. Empty members use the defaults.
struct TCartPanelHost {
    // The Cart output's mixer into AMixer: 0 = play through the main player's mixer,
    // -1 = failed. Default: the player data module's device mixer of output 4, with messages.
    std::function<void(quint32& AMixer)> InitCartMixer;
    // Default: the player data module's main player.
    std::function<TPlayback*()> MainPlayer;
    // Default: the overlay manager of the process.
    std::function<TOverlayManager*()> Overlays;
    // Default: the current profile (a new profile's values while none is loaded).
    std::function<TProfile*()> Profile;
};
TCartPanelHost& Host();
void ResetHost();
// What the host gives now (its defaults where a member is empty). Profile may be nullptr.
TPlayback* HostMainPlayer();
TOverlayManager* HostOverlays();
TProfile* HostProfile();

// Every panel, in creation order.
const QList<TCartPanel*>& CartPanels();
// Every live cart engine (not owned).
const QList<TPlaybackEngine*>& CartEngines();
// FreePlayback on every cart of every panel (the program's close, before the main player goes).
void FreeAllPlayback();
// The hot-key character of table entry AIndex (0..399): "1".."9", "0", "A".."Z" for 1..36,
// else empty.
QString HotKeyChar(int AIndex);

// Writes the panel's grid and carts to a ".cart" file (no ".bak" copy).
void SaveCartWall(const QString& FN, TCartPanel* Panel);
// Replaces the panel's grid and carts with the file's; raises ECartWallError for a file
// without a usable cart set (the panel is then unchanged).
void LoadCartWall(const QString& FN, TCartPanel* Panel);

// The in-process drag type naming a cart button.
inline constexpr const char* kCartButtonMime = "application/x-corvanta-cartbutton";
// Starts a drag of the mime data from the widget (default: QDrag::exec); tests replace it.
using TDragRunner = std::function<void(QWidget* ASource, QMimeData* AData)>;
void SetDragRunner(TDragRunner ARunner);

} // namespace HvCartPanel
