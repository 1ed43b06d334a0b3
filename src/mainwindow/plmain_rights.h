// The current user's rights on the main window: the controls whose state shows a right,
// adjusted after every login, and the User menu (lock, switch user, manage users).
// Main thread only.
#pragma once
#include <functional>

class QWidget;

namespace plmain {

struct TRightsSeams {
    // The login dialog, modal over AParent; AAllowClose false: it may not be closed without a
    // login. True when a user logged in (the login itself tells the window). While empty,
    // nobody logs in.
    std::function<bool(QWidget* AParent, bool AAllowClose)> LoginDialog;
    // The DSP chain frames' effect lists, by ucDSP (the frames are not built yet); nothing
    // while empty.
    std::function<void(bool)> SetDSPChainEnabled;
};
TRightsSeams& RightsSeams();

} // namespace plmain
