// User accounts: the store in system.ini, password hashes, login, rights and the rights file.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "cv_uac.h"
#include "messagewindow.h"
#include "test_util.h"
#include "ui_service.h"

namespace {

// The password is the value put into the user record as it stands, so a test can build a store
// with clear passwords.
struct UserSpec {
    const char* name;
    const char* password;
    TUACPerms perms;
};

// XOR with a fixed key is its own inverse, so the same call scrambles and restores. Tests use it
// to put a prepared list into the settings in the form ReadUsers expects.
QString ScrambleText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        c = QChar(char16_t(c.unicode() ^ cv_uac::kScrambleKey));
    return out;
}

// The text form of a user list as an older version stored it (clear passwords).
QString StoreText(std::initializer_list<UserSpec> users)
{
    // The list goes through the real component writer, so the text has the true layout and tests
    // can cut it at "item", "end" or a user name. It is returned unscrambled for that reason:
    // damage is applied first and ScrambleText comes last.
    TUACUsersClass obj;
    obj.setObjectName(QStringLiteral("UACUsers"));
    for (const UserSpec& u : users) {
        TUACUser* item = obj.Users()->Add();
        item->Username = QString::fromUtf8(u.name);
        item->Password = QString::fromUtf8(u.password);
        item->Permissions = u.perms;
    }
    return QString::fromUtf8(hv_persist::ComponentToText(&obj));
}

// The user list, the current user and the settings are process-wide, so each test gets its own
// temporary folder and fresh settings, and TearDown has to undo all of it.
class UACTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works without a valid
        // folder of its own.
        ASSERT_TRUE(FDir.isValid());
        com_settings::SetUserDir(FDir.path());
        com_settings::CreateGlobalSettings();
    }
    void TearDown() override
    {
        // The window of a test is a local object and is gone by now, so its handle is cleared
        // before UnitFinal. UnitFinal may still write or remove the rights file, hence it runs
        // before the settings and the folder are given up.
        UAC::SetMainWindow({});
        UAC::UnitFinal();
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
    // Saves system.ini and reads it back into fresh settings and a fresh user list.
    void SaveAndRestart()
    {
        // WriteUsers moves the list into the settings object and only Save brings it to disk.
        // ReadUsers then builds a new list, so item pointers taken before this call must be
        // fetched again.
        UAC::WriteUsers();
        com_settings::SystemIni()->Save(SystemIniName());
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->Read(SystemIniName());
        UAC::ReadUsers();
    }
    QString SystemIniName() const { return FDir.filePath(QStringLiteral("system.ini")); }
    // An empty result means that no module is denied. Whether the file exists is asked separately
    // with QFile::exists.
    QByteArray RightsFile() const { return testutil::readFile(com_settings::GetPTempFileName()); }

    QTemporaryDir FDir;
    ui::ScriptedService FUi;
    // Declared after FUi on purpose: members are destroyed in reverse order, so the scope ends
    // while the service it refers to still exists.
    ui::ScopedService FScope{FUi};
};

TEST_F(UACTest, NoStoreGivesAdminWhoseHashedPasswordSurvivesARestart)
{
    int rightsMessages = 0;
    // Only messages with both parameters zero are counted. The counter is declared before the
    // window because the callback holds a reference to it.
    platform::MessageWindow mainWindow([&](quint32 msg, quintptr w, qintptr l) {
        rightsMessages += msg == platform::msg::WM_USER_RIGHTS_CHANGED && w == 0 && l == 0;
        return qintptr(0);
    });
    UAC::SetMainWindow(mainWindow.handle());

    // The settings hold no store yet, so ReadUsers creates one administrator with an empty
    // password.
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 1);
    TUACUser* admin = UAC::Users()->GetItem(0);
    EXPECT_EQ(admin->Username, QStringLiteral("Admin"));
    EXPECT_EQ(admin->Permissions, TUACPerms(ucAdmin));
    // A refused login leaves the current user unset and sends no message; the first accepted one
    // sends exactly one. The user name is matched without regard to case.
    EXPECT_FALSE(UAC::Login(QStringLiteral("admin"), QStringLiteral("x")));
    EXPECT_EQ(UAC::CurrentUser(), nullptr);
    EXPECT_EQ(rightsMessages, 0);
    EXPECT_TRUE(UAC::Login(QStringLiteral("admin"), QString()));
    EXPECT_EQ(UAC::CurrentUser(), admin);
    EXPECT_EQ(rightsMessages, 1);
    EXPECT_TRUE(UAC::HasPerm(ucBroadcast, true)); // the administrator holds every right

    admin->Password = QStringLiteral("Geheim!"); // as the user editor sets it
    SaveAndRestart();
    // The clear value assigned above was turned into a hash on the way through WriteUsers.
    EXPECT_TRUE(cv_uac::IsPasswordHash(UAC::Users()->GetItem(0)->Password));
    // The file holds the accounts, so neither group nor others may read or write it.
    const auto groupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(SystemIniName()) & groupOrOthers);
    const QString ini = QString::fromUtf8(testutil::readFile(SystemIniName()));
    EXPECT_FALSE(ini.contains(QStringLiteral("Geheim")));
    // XOR works character by character, so scrambling the word alone gives the same characters it
    // would have inside a scrambled store.
    EXPECT_FALSE(ini.contains(ScrambleText(QStringLiteral("Geheim"))));
    // Passwords are compared with case, user names without.
    EXPECT_FALSE(UAC::Login(QStringLiteral("Admin"), QStringLiteral("geheim!")));
    EXPECT_TRUE(UAC::Login(QStringLiteral("ADMIN"), QStringLiteral("Geheim!")));
    EXPECT_TRUE(FUi.messages().empty());
}

TEST_F(UACTest, OldClearPasswordLogsInOnceAndIsStoredHashed)
{
    com_settings::SystemIni()->Settings = ScrambleText(StoreText(
        {{"Admin", "", ucAdmin}, {"Ann", "Secret", TUACPerms(ucPlayback) | ucPlGen}}));
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 2);
    TUACUser* ann = UAC::Users()->GetItem(1);
    // Reading alone does not convert an old password; the clear value stays until a login or a
    // save.
    EXPECT_EQ(ann->Password, QStringLiteral("Secret"));
    EXPECT_FALSE(UAC::Login(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_TRUE(UAC::Login(QStringLiteral("ann"), QStringLiteral("Secret")));
    // The successful login itself replaced the clear value in memory, before anything was saved.
    // The failed attempt above did not.
    EXPECT_TRUE(cv_uac::IsPasswordHash(ann->Password));

    SaveAndRestart();
    // The list was rebuilt by the restart, so the earlier pointer is no longer valid.
    ann = UAC::Users()->GetItem(1);
    EXPECT_TRUE(cv_uac::IsPasswordHash(ann->Password));
    EXPECT_EQ(ann->Permissions, TUACPerms(ucPlayback) | ucPlGen);
    EXPECT_FALSE(UAC::Login(QStringLiteral("Ann"), ann->Password)); // the hash is no password
    EXPECT_TRUE(UAC::Login(QStringLiteral("Ann"), QStringLiteral("Secret")));
}

TEST_F(UACTest, DamagedStoreKeepsWhatWasRead)
{
    // The first cut ends inside Bob's entry, which is dropped as incomplete. The last replaces the
    // final "end" after both entries are closed, so both users survive. Pure garbage yields no
    // user and falls back to the default Admin.
    const QString twoUsers = StoreText({{"Admin", "", ucAdmin}, {"Bob", "pw", ucClose}});
    const struct {
        const char* what;
        QString settings;
        QStringList names;
    } cases[] = {
        {"garbage", QStringLiteral("\x01\x02garbage\u20ac"), {QStringLiteral("Admin")}},
        {"cut inside the list", ScrambleText(twoUsers.left(twoUsers.indexOf(QStringLiteral("Bob")))),
         {QStringLiteral("Admin")}},
        {"damage after the list", ScrambleText(twoUsers.left(twoUsers.lastIndexOf(QStringLiteral("end"))) + "= ("),
         {QStringLiteral("Admin"), QStringLiteral("Bob")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        com_settings::SystemIni()->Settings = c.settings;
        UAC::ReadUsers();
        QStringList names;
        for (int i = 0; i < UAC::Users()->Count(); ++i)
            names << UAC::Users()->GetItem(i)->Username;
        EXPECT_EQ(names, c.names);
    }
}

// A damaged store: the users completed before the damage stay, the store text is not saved
// over, and no password-less administrator appears while a login is required.
TEST_F(UACTest, DamagedStoreIsKeptAndGrantsNothingItCouldNotRead)
{
    const QString three = StoreText({{"Alice", "pw", ucAdmin}, {"Bob", "x", ucClose}, {"Carol", "c", ucPlayback}});
    const qsizetype inBob = three.indexOf(QStringLiteral("Bob"));
    // The backward search from Carol's name finds the start of her entry. Damage inserted there
    // leaves Alice and Bob complete and makes everything from Carol on unreadable.
    const qsizetype atCarol = three.lastIndexOf(QStringLiteral("item"), three.indexOf(QStringLiteral("Carol")));
    const struct {
        const char* what;
        QString settings;
        bool requireLogin;
        QStringList names;
        bool settingsGranted; // HasPerm(ucSettings) with nobody logged in
    } cases[] = {
        {"cut inside the second user", ScrambleText(three.left(inBob + 2)), true, {QStringLiteral("Alice")}, false},
        {"cut inside the second user, no login", ScrambleText(three.left(inBob + 2)), false, {QStringLiteral("Alice")},
         true},
        {"third user damaged", ScrambleText(three.left(atCarol) + "\x01 = (" + three.mid(atCarol)), true,
         {QStringLiteral("Alice"), QStringLiteral("Bob")}, false},
        {"garbage, login required", QStringLiteral("\x01\x02garbage"), true, {}, false},
        {"garbage, no login", QStringLiteral("\x01\x02garbage"), false, {QStringLiteral("Admin")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        com_settings::SystemIni()->Settings = c.settings;
        // This has to be set before ReadUsers, which consults it when no user could be read: the
        // default Admin is created only if no login is required.
        com_settings::SystemIni()->RequireLogin = c.requireLogin;
        UAC::ReadUsers();
        QStringList names;
        for (int i = 0; i < UAC::Users()->Count(); ++i)
            names << UAC::Users()->GetItem(i)->Username;
        EXPECT_EQ(names, c.names);
        // The error is kept even where the default Admin stands in for the lost list.
        EXPECT_FALSE(UAC::StoreError().isEmpty());
        // Nobody is logged in yet, so a right can only come from a single account while no login
        // is required. This check must precede the Login call below.
        EXPECT_EQ(UAC::HasPerm(ucSettings, false), c.settingsGranted);
        // The empty password fits only the default Admin; the users read from the damaged texts
        // are named differently.
        EXPECT_EQ(UAC::Login(QStringLiteral("Admin"), QString()), c.names.contains(QStringLiteral("Admin")));
        // Where nothing is granted, the file lists pd1 to pd3 as denied.
        EXPECT_EQ(RightsFile(), c.settingsGranted ? QByteArray() : QByteArray("pd1\r\npd2\r\npd3\r\n"));
        // Removed so that the next case cannot pass on content left by this one.
        QFile::remove(com_settings::GetPTempFileName());
        // Saving the settings keeps the damaged store for its repair.
        UAC::WriteUsers();
        EXPECT_EQ(com_settings::SystemIni()->Settings, c.settings);
    }
    // A system.ini that could not be read whole before its store, with a login required.
    const QByteArray ini = "object SystemIni: TSystemIni\r\n  RequireLogin = True\r\n  = \r\nend\r\n";
    // The line without a property name stops the reader after RequireLogin was taken over but
    // before any store was seen.
    ASSERT_TRUE(testutil::writeFile(SystemIniName(), ini));
    com_settings::CreateGlobalSettings();
    com_settings::SystemIni()->Read(SystemIniName());
    // The rest depends on this: the read must have failed, otherwise the empty store would count
    // as a first start.
    ASSERT_FALSE(com_settings::SystemIni()->ReadSuccessful);
    UAC::ReadUsers();
    // An absent store proves nothing after a broken read, so no default Admin is created. The last
    // case above logged Admin in, so the next check also shows that ReadUsers ends a former login.
    EXPECT_EQ(UAC::Users()->Count(), 0);
    EXPECT_FALSE(UAC::HasPerm(ucClose, false));
    EXPECT_TRUE(FUi.messages().empty());
}

// With one account and nobody logged in, its rights apply only while no login is required.
TEST_F(UACTest, SingleAccountNeedsALoginWhenOneIsRequired)
{
    com_settings::SystemIni()->Settings = ScrambleText(StoreText({{"Boss", "pw", ucAdmin}}));
    // The same account is read under both settings; only the need for a login may change the
    // result.
    for (const bool require : {false, true}) {
        SCOPED_TRACE(require);
        com_settings::SystemIni()->RequireLogin = require;
        UAC::ReadUsers();
        EXPECT_TRUE(UAC::StoreError().isEmpty());
        EXPECT_EQ(UAC::HasPerm(ucSettings, false), !require);
        EXPECT_EQ(RightsFile(), require ? QByteArray("pd1\r\npd2\r\npd3\r\n") : QByteArray());
        ASSERT_TRUE(UAC::Login(QStringLiteral("boss"), QStringLiteral("pw")));
        EXPECT_TRUE(UAC::HasPerm(ucSettings, false));
        // At shutdown the denied list stays on disk if a login is required and disappears
        // otherwise, although Boss held every right tested here while logged in.
        UAC::UnitFinal();
        EXPECT_EQ(QFile::exists(com_settings::GetPTempFileName()), require);
        QFile::remove(com_settings::GetPTempFileName());
    }
}

TEST_F(UACTest, RightsFileFollowsTheCurrentUserAndShutdown)
{
    com_settings::SystemIni()->Settings = ScrambleText(StoreText(
        {{"Admin", "a", ucAdmin}, {"Dj", "d", TUACPerms(ucPlGen) | ucLibrary | ucPlayback}}));
    UAC::ReadUsers();
    EXPECT_EQ(RightsFile(), "pd1\r\npd2\r\npd3\r\n"); // several users, nobody logged in
    EXPECT_FALSE(UAC::HasPerm(ucPlayback, false));

    ASSERT_TRUE(UAC::Login(QStringLiteral("dj"), QStringLiteral("d")));
    // The login rewrote the file: with the three rights of Dj only pd2 remains denied.
    EXPECT_EQ(RightsFile(), "pd2\r\n");
    // The second argument asks for a message on refusal. A granted right stays silent even with
    // true, a refused one stays silent with false, and only the refused call with true adds the
    // single message counted below.
    EXPECT_TRUE(UAC::HasPerm(ucPlayback, true));
    EXPECT_TRUE(FUi.messages().empty());
    EXPECT_FALSE(UAC::HasPerm(ucSettings, false));
    EXPECT_TRUE(FUi.messages().empty());
    EXPECT_FALSE(UAC::HasPerm(ucSettings, true));
    ASSERT_EQ(FUi.messages().size(), 1u);
    EXPECT_EQ(FUi.messages()[0].caption, QStringLiteral("UAC"));

    // With two accounts, shutdown drops the rights of Dj and writes the full denied list again.
    UAC::UnitFinal();
    EXPECT_EQ(RightsFile(), "pd1\r\npd2\r\npd3\r\n");

    // A single account: no rights file after shutdown, and its rights apply without login.
    com_settings::SystemIni()->Settings.clear();
    // The cleared store brings back the single default Admin, and no login is required here.
    UAC::ReadUsers();
    EXPECT_TRUE(UAC::HasPerm(ucClose, false));
    UAC::WriteDeniedModules(false);
    EXPECT_EQ(RightsFile(), "");
    UAC::UnitFinal();
    EXPECT_FALSE(QFile::exists(com_settings::GetPTempFileName()));
}

TEST_F(UACTest, DefaultUserLogsInOnlyWhenNoLoginIsRequired)
{
    com_settings::SystemIni()->Settings = ScrambleText(StoreText({{"Admin", "a", ucAdmin}, {"Dj", "d", ucPlayback}}));
    UAC::ReadUsers();
    // StoreText does not set this flag, so it is set on the list after reading.
    UAC::Users()->GetItem(1)->DefaultUser = true;
    com_settings::SystemIni()->RequireLogin = true;
    EXPECT_FALSE(UAC::LoginDefaultUser());
    EXPECT_EQ(UAC::CurrentUser(), nullptr);
    com_settings::SystemIni()->RequireLogin = false;
    // The default user is logged in without being asked for a password, although Dj has one. That
    // is why RequireLogin must block this path.
    EXPECT_TRUE(UAC::LoginDefaultUser());
    EXPECT_EQ(UAC::CurrentUser(), UAC::Users()->GetItem(1));
}

TEST(UACPassword, HashesAreSaltedAndCheckedExactly)
{
    const QString a = cv_uac::HashPassword(QStringLiteral("pass word"));
    // Each call uses a new salt, so equal passwords give different texts. Stored hashes must
    // therefore be checked with CheckPassword and never compared with a newly made hash.
    const QString b = cv_uac::HashPassword(QStringLiteral("pass word"));
    EXPECT_TRUE(a.startsWith(QLatin1String(cv_uac::kHashPrefix)));
    EXPECT_NE(a, b);
    EXPECT_TRUE(cv_uac::CheckPassword(a, QStringLiteral("pass word")));
    EXPECT_FALSE(cv_uac::CheckPassword(a, QStringLiteral("Pass word")));
    EXPECT_FALSE(cv_uac::CheckPassword(a, QString()));
    // A damaged hash is no hash: it only matches itself as a clear value.
    QString damaged = a;
    // Cutting the end leaves the prefix in place, so IsPasswordHash has to look at more than the
    // prefix to refuse this value.
    damaged.chop(4);
    EXPECT_FALSE(cv_uac::IsPasswordHash(damaged));
    EXPECT_FALSE(cv_uac::CheckPassword(damaged, QStringLiteral("pass word")));
}

} // namespace
