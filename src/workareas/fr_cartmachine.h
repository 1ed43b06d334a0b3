// The cart-wall frame: one cart panel on a work-area tab with the program's behaviour around it
// – rights, command carts, ducking the main playlist while a cart plays, the event-log line,
// filling cells by dropping files or list rows, the cell menu – and the program-wide cart hot
// keys, which pick a cart wall by a tapped modifier key.
#pragma once
#include "HvCartPanel.h"
#include "HvControlTypes.h"

#include <QFrame>
#include <functional>

class QAction;
class QMenu;

namespace fr_cartmachine {

// What the frame takes from the program. Empty members use the defaults.
struct TCartMachineHost {
    // Runs a command cart's line (default: the player data module's executor, origin "cart").
    std::function<void(const QString& ACmd)> ExecCmd;
    // The pre-listen window for one file without a track list (default: frm_prelisten's).
    std::function<void(const QString& AFileName)> Prelisten;
    // The track-editing program for one file (default: the launcher, nobody notified).
    std::function<void(const QString& AFileName)> Cuemark;
    // Starts the main window's profile saver (default: none).
    std::function<void()> RequestProfileSave;
    // The file names of the selected rows of the list a drag started from, in list order; false
    // when the source is no list the cart wall takes. Default: the playlist frames' lists.
    std::function<bool(QObject* ASource, QStringList& AFiles)> ListFiles;
};
TCartMachineHost& Host();
void ResetHost();

// The cart hot keys, for every key-down of the main window and the additional-zone window.
// Key is a virtual-key code and Shift the held modifiers (ssShift, ssAlt, ssCtrl); Key is 0 on
// return when a cart wall used it. A tapped Ctrl or Alt arms its wall for 700 ms from its last
// key-down, a tapped Shift for the next key only; Shift wins over Alt, Alt over Ctrl. With
// AMayFire false (a key typed into a text control) no cart fires and the key stays; the tap
// times are kept as for any other key.
void HandleCartHotKey(quint16& Key, TShiftState Shift, bool AMayFire = true);
// Forgets the tap times (start of the run).
void ResetCartHotKeys();

} // namespace fr_cartmachine

class TCartMachineFr : public QFrame {
    Q_OBJECT
public:
    explicit TCartMachineFr(QWidget* AParent = nullptr);
    ~TCartMachineFr() override;

    // Creates and wires the panel: an empty 5 x 5 grid.
    void Init();
    void SetFont(const QFont& AFont);
    void UpdateLayout();
    TCartPanel* CP() const { return FCP; }
    // The cart of the panel's active cell, nullptr when none.
    TCartItem2* SelectedCart() const;

    QMenu* PopupMenu1 = nullptr;
    QAction* Edit1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* Loop1 = nullptr;
    QAction* Cuemark1 = nullptr;
    QAction* Prelisten1 = nullptr;

    // The panel's events.
    void CartPanelDropFiles(TCartPanel* Panel, int Idx, const QStringList& FileNames);
    bool CartPanelDragOver(QObject* ASource);
    void CartPanelDragDrop(QObject* ASource, QPoint APos);
    void CartPanelButtonDrop(bool& Allow);
    void CartPanelCellStateChange(TCartPanel* Panel, int Idx, TCartButtonState NewState);
    void CartPanelChange(TCartPanel* Panel);
    void CartPanelPlay(TCartButton* Button, QString& FileName, bool& Handled);
    void CartPanelGetColors(TColor& DisabledColor);

    // The cell menu at a global position; false when it is refused.
    bool PopupMenu1Popup(QPoint AGlobal);
    void Edit1Click();
    void Clear1Click();
    void Loop1Click();
    void Cuemark1Click();
    void Prelisten1Click();

private:
    TCartPanel* FCP = nullptr;
};
