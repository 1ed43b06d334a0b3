// User accounts and rights: the list of users with their names, password hashes and rights,
// the current user, the login, the rights check of every protected action and the rights
// file that tells the sibling programs which of their modules the current user may not open.
//
// The user list lives in system.ini (the `Settings` property of TSystemIni) as the text form
// of a TUACUsersClass, every UTF-16 unit XORed with kScrambleKey. Passwords are kept as salted
// PBKDF2-HMAC-SHA256 hashes ("$pbkdf2-sha256$<iterations>$<salt>$<hash>", Base64); a value
// without that form is an older clear password, which logs in by exact comparison and is
// hashed at the next login or save.
//
// Main thread only.
#pragma once
#include <QObject>
#include <QString>

#include "hv_persist.h"
#include "messagewindow.h"

namespace cv_uac_types {
Q_NAMESPACE
// The rights, bit i = right number i (0 to 18) of the stored set.
enum TUACPerm {
    ucAdmin = 1 << 0,
    ucClose = 1 << 1,
    ucSettings = 1 << 2,
    ucBroadcast = 1 << 3,
    ucScheduler = 1 << 4,
    ucRunNow = 1 << 5,
    ucProfile = 1 << 6,
    ucProfileDelete = 1 << 7,
    ucPlayback = 1 << 8,
    ucDSP = 1 << 9,
    ucMoveUI = 1 << 10,
    ucAddDelTabs = 1 << 11,
    ucPlaylistLayout = 1 << 12,
    ucEditPlaylist = 1 << 13,
    ucPlGen = 1 << 14,
    ucAds = 1 << 15,
    ucLibrary = 1 << 16,
    ucLogo = 1 << 17,
    ucCartWall = 1 << 18,
};
Q_DECLARE_FLAGS(TUACPerms, TUACPerm)
Q_FLAG_NS(TUACPerms)
inline constexpr int kUACPermCount = 19;
// Every right.
inline TUACPerms AllUACPerms() { return TUACPerms::fromInt((1 << kUACPermCount) - 1); }
} // namespace cv_uac_types
Q_DECLARE_OPERATORS_FOR_FLAGS(cv_uac_types::TUACPerms)
using namespace cv_uac_types;

class TUACUser : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Username MEMBER Username)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(bool DefaultUser MEMBER DefaultUser)
    Q_PROPERTY(cv_uac_types::TUACPerms Permissions MEMBER Permissions)
public:
    // A new user holds every right except ucAdmin and ucBroadcast.
    Q_INVOKABLE explicit TUACUser(QObject* parent = nullptr)
        : TCollectionItem(parent), Permissions(AllUACPerms() & ~TUACPerms(ucAdmin | ucBroadcast))
    {
    }

    QString Username;
    // The stored password: a hash (see above) or an older clear value. The user editor may
    // assign a new clear password here; UAC::WriteUsers hashes it before it is stored.
    QString Password;
    // Logged in automatically after the profile is loaded when no login is required.
    bool DefaultUser = false;
    TUACPerms Permissions;
};

class TUACUsers : public TOwnedCollection<TUACUser> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TUACUsers(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// The stored component: the user list.
class TUACUsersClass : public QObject {
    Q_OBJECT
    Q_PROPERTY(TUACUsers* Users READ Users)
public:
    Q_INVOKABLE explicit TUACUsersClass(QObject* parent = nullptr) : QObject(parent) {}
    TUACUsers* Users() const { return FUsers; }

private:
    TUACUsers* const FUsers = new TUACUsers(this);
};

namespace cv_uac {

// The constant every UTF-16 unit of the users store is XORed with (upper byte 0).
inline constexpr char16_t kScrambleKey = 0x005A;
// The prefix of a stored password hash.
inline constexpr const char* kHashPrefix = "$pbkdf2-sha256$";
// PBKDF2 iterations of new hashes (stored with each hash, so older counts still verify).
inline constexpr int kHashIterations = 600000;

// A new salted hash of `password` in the stored form.
QString HashPassword(const QString& password);
// True when `stored` is a hash in the stored form.
bool IsPasswordHash(const QString& stored);
// True when `password` matches the stored value: by hash, or exactly (letter case counts)
// for an older clear value.
bool CheckPassword(const QString& stored, const QString& password);
// True when the account of the stored value has no password: the empty password checks
// against it (an empty value, or the hash an earlier empty login stored).
bool HasNoPassword(const QString& stored);

// The rights callback of the DSP chain editor: UAC::HasPerm(ucDSP, true).
bool DSPManagerUACCallback();

} // namespace cv_uac

// The class operations on the one user list of the run.
class UAC {
public:
    // The user list (created on first use, freed by UnitFinal).
    static TUACUsers* Users();
    // The logged-in user, nullptr before the first login.
    static TUACUser* CurrentUser();
    // The user whose rights apply: the logged-in user, else the single account while no login
    // is required, else nullptr (nothing is granted).
    static TUACUser* EffectiveUser();

    // True when the current user holds Perm; ucAdmin holds every right. While nobody has
    // logged in and RequireLogin is off, a single account is in effect (the accounts are not
    // in use); with a login required, or with two or more accounts, nothing is granted. A refusal with ShowMessage tells the user in a
    // message box, so callers that pass true do nothing further.
    static bool HasPerm(TUACPerm Perm, bool ShowMessage);

    // Logs in the first user (list order) whose name equals L ignoring case and whose
    // password is P exactly. On success the user becomes current, the main window gets
    // msg::WM_USER_RIGHTS_CHANGED (sent, both parameters 0) and the rights file is rewritten.
    // No match: false and nothing changes. While RequireLogin is on, an account without a
    // password does not log in (ANoPassword is then set), except the administrator account
    // (the first user), so that a station set up without passwords is never locked out.
    static bool Login(const QString& L, const QString& P, bool* ANoPassword = nullptr);
    // After the profile is loaded: when RequireLogin of the system settings is off, logs in
    // the first user marked DefaultUser as Login does (its password is not needed: only its
    // hash is known). False when login is required or no user is marked.
    static bool LoginDefaultUser();

    // Reads the list from the Settings property of the system settings. A damaged store (or
    // a system.ini that could not be read whole, leaving no store) keeps the users completed
    // before the damage, is logged and is reported by StoreError. An empty list gets the
    // user "Admin" with an empty password and the right ucAdmin, except when the store was
    // damaged and RequireLogin is on: then the list stays empty and no right is granted.
    // Unless exactly one user is in effect, every module is denied in the rights file until
    // someone logs in.
    static void ReadUsers();
    // Why the last ReadUsers could not read the store whole; empty when it could.
    static QString StoreError();
    // Stores the list (clear passwords hashed first) in the Settings property of the system
    // settings; the caller saves system.ini. A damaged store is left as it is.
    static void WriteUsers();

    // Rewrites the rights file: "pd1" (playlist generator), "pd2" (ad scheduler), "pd3"
    // (music library), each when AllDenied or the current user lacks the right. Errors are
    // ignored.
    static void WriteDeniedModules(bool AllDenied);

    // The window that receives msg::WM_USER_RIGHTS_CHANGED (an invalid handle: none).
    static void SetMainWindow(const platform::MessageWindow::Handle& Handle);

    // Shutdown: with fewer than two users and no login required the rights file is deleted,
    // else rewritten with every module denied; then the list is freed.
    static void UnitFinal();
};
