// The main window's keyboard: the fixed window keys, the cart walls' hot keys, the profile's
// seventeen configurable hot keys and the digit keys of the quick jingles.
//
// TKeyDispatcher decides without widgets: a key with its modifiers and a description of where
// the focus is go in, the actions to run come out. The window (plmain_keys.cpp) feeds it from one
// application-wide event filter at Qt's shortcut stage and runs the actions. Main thread only.
#pragma once
#include "HvControlTypes.h"

#include <QString>

#include <functional>
#include <vector>

class QEvent;
class QKeyEvent;
class QWidget;

namespace plmain_keys {

// What kind of control has the keyboard focus (decides which keys it keeps).
enum class TFocusKind {
    None,         // no focused control
    Other,        // any control not named below (a playlist, a slider, ...)
    Edit,         // a single-line edit that can be typed into
    ReadOnlyEdit, // a read-only edit or text box
    Memo,         // a multi-line plain-text box that can be typed into
    RichEdit,     // a rich-text editor that can be typed into (the notepad tab)
    ComboBox,
    ShellList,    // the file explorer's list
    PushButton,   // push, image and toggle buttons
    ListBox,
    CheckListView, // a list or tree showing check boxes
    EventList      // a scheduler frame's event list: Enter opens its selected event
};

enum class TKeyAction {
    None,
    NowPlayingBar, // Alt+Home
    LastTrackBar,  // Alt+Left
    NextTrackBar,  // Alt+Right
    Sidechain,     // Ctrl+Shift+M
    ShowPage,      // Ctrl+Tab, Ctrl+Shift+Tab (Arg: the page index)
    Broadcast,     // Ctrl+E
    RefreshExplorer,
    VolumeDown,
    VolumeUp,
    Play,
    Stop,
    Next,
    Repeat,
    Pause,
    Break,
    Notes,
    Mute,
    Mic,      // toggles the microphone
    MicOn,    // push-to-talk pressed
    MicOff,   // push-to-talk released
    FocusPlaying,
    InsertStop,
    MoveUnderPlaying,
    Jingle // Arg: the slot, 1..10
};

struct TKeyCommand {
    TKeyAction Action = TKeyAction::None;
    int Arg = 0;
    bool Aux = false; // for the focused auxiliary player, not the main window
    bool operator==(const TKeyCommand&) const = default;
};

// Where the key arrives.
struct TKeyContext {
    TFocusKind Focus = TFocusKind::None;
    bool InWebBrowser = false;  // the playlist area shows a web tab
    bool AuxFocused = false;    // an auxiliary player's list has the focus
    bool PlaylistTab = false;   // the shown page holds a playlist
    int PageCount = 0, ActivePage = -1;
    bool btnRepeat = true, btnBreak = true; // the profile shows these buttons
    bool MicPushToTalk = false;
    bool MicDown = false;      // the microphone button is pressed
    bool MayPlayback = true;   // the user may change playback
    // The hot-key table, virtual-key codes by slot (see TProfile::CheckHotKeys).
    std::vector<int> HotKeys;
    // True when the key with these modifiers is the shortcut of an item directly under a
    // top-level menu item (those keys belong to the menu).
    std::function<bool(quint16 AKey, TShiftState AShift)> IsMenuShortcut;
    // The cart walls' hot keys: sets the key to 0 when a cart wall took it. With AMayFire false
    // the key only counts for the modifiers' tap times (it is being typed into a control).
    std::function<void(quint16& AKey, TShiftState AShift, bool AMayFire)> CartHotKey;
};

// The virtual-key codes the dispatcher names.
enum : quint16 {
    vkTab = 9, vkReturn = 13, vkSpace = 32, vkHome = 36, vkLeft = 37, vkRight = 39, vkDelete = 46,
    vkE = 69, vkM = 77, vkF1 = 112, vkF4 = 115, vkF5 = 116, vkF12 = 123
};

// The slot of the active entry equal to AKey among slots 1..17 of the table, 0 when none. Slot
// 9 (the second play key) only counts while slot 1 is on.
int HotKeySlot(const std::vector<int>& AHotKeys, quint16 AKey);

// True when the focused control keeps the key (it is no hot key there).
bool HotKeyIsBlocked(const TKeyContext& AContext, quint16 AKey);

class TKeyDispatcher {
public:
    struct TResult {
        std::vector<TKeyCommand> Commands;
        bool Taken = false; // the key press goes no further (nothing reaches the control)
    };
    // A key going down. AKey is a virtual-key code.
    TResult KeyDown(const TKeyContext& AContext, quint16 AKey, TShiftState AShift);
    // The character of the key that went down (after KeyDown). Empty text: none.
    TResult KeyPress(const TKeyContext& AContext, const QString& AText);
    // A key going up.
    TResult KeyUp(const TKeyContext& AContext, quint16 AKey, TShiftState AShift);
    bool KeyHandled() const { return FKeyHandled; }

private:
    bool FKeyHandled = false;
};

// The kind of a focused control. A spin box or date/time edit is an edit; the file explorer's
// shell list (THvShellTreeView) is the shell list.
TFocusKind FocusKindOf(const QWidget* AFocus);

// The window's hooks for the auxiliary players. Empty hooks do nothing.
struct TKeyHooks {
    std::function<void(TKeyAction)> AuxAction;            // actions for the focused auxiliary player
    std::function<bool(const QWidget* AFocus)> IsAuxList; // an auxiliary player's list
};
TKeyHooks& Hooks();
void ResetHooks();

// Other windows whose keys the main window handles as its own (the additional-zone window).
void AddKeyWindow(QWidget* AWindow);

} // namespace plmain_keys
