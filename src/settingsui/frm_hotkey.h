// The hot-keys window ("Hot keys"): one key and one switch per keyboard action of the main
// window, edited in place in the profile's hot-key table (virtual-key codes; a negative value
// is an action switched off, 0 no key). Modeless, at most one at a time. Clicking a key
// control (or Space on it) captures the next assignable key: it leaves every other action,
// takes the row's old sign and shows its name; Esc ends a capture, Esc again closes. The
// window reads the keys itself and is no hot-key window of the main window, so a captured key
// never also runs the player's command.
#pragma once
#include <QDialog>
#include <QString>

#include <array>
#include <memory>

namespace Ui {
class TfrmHK;
}
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class THvHotKey;
class TIntegerArr;

class TfrmHK : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 18; // indices 1 .. 17 (12 unused)
    explicit TfrmHK(QWidget* AParent = nullptr);
    ~TfrmHK() override;

    // The table into the controls (missing entries completed with their defaults).
    void RefreshControls();
    // A key control starts capturing.
    void StartCapture(int AIndex);
    // The captured key (a virtual-key code) for the capturing row; false for a key that cannot
    // be assigned (the capture goes on).
    bool CaptureKey(int AVK);
    void CancelCapture();
    bool Capturing() const { return H != nullptr; }
    // A row's check box switched its action.
    void SwitchRow(int AIndex, bool AOn);
    void chAllClick(bool AOn);

    THvHotKey* H = nullptr; // the control capturing, none otherwise
    std::array<QCheckBox*, kRows> CheckBoxes{};
    std::array<THvHotKey*, kRows> HotKeys{};
    QCheckBox* chAll = nullptr;
    QFrame* pnlCapture = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;

private:
    TIntegerArr* Keys() const;
    int IndexOf(const THvHotKey* AControl) const;
    bool HandleKey(int AKey, Qt::KeyboardModifiers AModifiers);

    std::unique_ptr<Ui::TfrmHK> FUi;
    bool FUpdating = false;
};

namespace frm_hotkey {

// Closes an open hot-keys window and shows a new one above APopupParent.
void ShowHotKeysWindow(QWidget* APopupParent);
// The open window (nullptr when none).
TfrmHK* HotKeysWindow();

// The name a key control shows for a virtual-key code.
QString KeyName(int AVK);
// Keys that can be assigned.
bool IsAssignable(int AVK);

} // namespace frm_hotkey
