// The additional-zone window: work zone 2, a tab strip over a page control in a window of its
// own, with the add menu and the tab menu of the main window's zones. Its position follows the
// profile (".notespos", "CV.ZoneD"); without the move right it can neither be moved, resized
// nor closed by the user. Its keys go through the main window's key handlers.
// Main thread only.
#pragma once
#include <QPoint>
#include <QWidget>

class QAction;
class QMenu;
class THvPageControl2;
class THvPosSave;
class TrkSmartTabs;

class TZoneFrm : public QWidget {
    Q_OBJECT
public:
    // The zone's index in the zone handler.
    static constexpr int kZone = 2;

    explicit TZoneFrm(QWidget* AParent = nullptr);
    ~TZoneFrm() override;

    // Restores the position (profile's ".notespos", key "CV.ZoneD"), puts the window on a
    // screen, 200 px for a stored width or height of 0, locks moves, translates.
    void Init();
    void Translate();
    void ZoneShow(bool AShow);
    // The move right: a sizeable frame with every button, else a fixed one with the system menu.
    void ChangeUIUserRights();

    // 1: the program closes the window itself (never refused).
    int Tag = 0;

    TrkSmartTabs* rkSmartTabs3 = nullptr;
    THvPageControl2* pcZone2 = nullptr;
    // The add menu (tags: the tab kinds) and the tab menu.
    QMenu* pmAddPlaylist2 = nullptr;
    QMenu* pmZone2Control = nullptr;
    QAction *MenuItem1 = nullptr, *MenuItem2 = nullptr; // "Rename...", "Delete"
    QAction *Default4 = nullptr, *Custom4 = nullptr;    // background colour
    QAction *Default3 = nullptr, *Custom3 = nullptr;    // font colour
    QAction *Load3 = nullptr, *Save3 = nullptr, *Changegridsize1 = nullptr, *Hotkeymodifier1 = nullptr;
    QAction *Turnoff2 = nullptr, *Ctrl2 = nullptr, *Shift2 = nullptr, *Playonlyonecartatatime1 = nullptr;

    // Handlers.
    void rkSmartTabs3AddClick();
    void rkSmartTabs3TabChange();
    void pcZone2Change();
    void rkSmartTabs3TabMove(int AFrom, int ATo);
    void pmZone2ControlPopup();
    void pmAddPlaylist2Popup();
    void AddItemClick(QAction* AItem);
    void MenuItem1Click();
    void MenuItem2Click();
    void Changegridsize1Click();
    // The hint of tab AIdx: its caption when wider than the tab less 2 x 20 px, else empty.
    QString TabHint(int AIdx) const;

    bool MoveLocked() const { return FMoveLock; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    QAction* AddItem(QMenu* AMenu, const char* AName, const QString& ACaption, int ATag = 0);
    THvPosSave* FPosSave = nullptr;
    bool FMoveLock = false;
    QPoint FLockedPos;
};
