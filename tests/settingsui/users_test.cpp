// The users and login dialogs: add, delete and its refusals, the default user, the first
// user's password guarded from another administrator, OK writing only hashes, an empty
// password field keeping the hash; the login's wrong password, and "Lock" in the running
// main window whose login cannot be closed until someone logs in.
#include "settings_fixture.h"
#include "window_fixture.h"

#include "cv_uac.h"
#include "frm_settings.h"
#include "frm_uacchangeuser.h"
#include "frm_uacmanage.h"
#include "job_hooks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

using namespace settingstest;

namespace users_test {

class UsersTest : public SettingsTest {
protected:
    UsersTest() { UAC::ReadUsers(); }
    ~UsersTest() override { UAC::ReadUsers(); }
    TUACUser* AddUser(const QString& AName, const QString& APassword, TUACPerms APerms) {
        TUACUser* u = UAC::Users()->Add();
        u->Username = AName;
        u->Password = cv_uac::HashPassword(APassword);
        u->Permissions = APerms;
        return u;
    }
};

class UsersWindowTest : public windowtest::WindowTest {
protected:
    void SetUp() override {
        windowtest::WindowTest::SetUp();
        frm_settings::InstallSettingsDialog();
    }
    void TearDown() override {
        frm_settings::UninstallSettingsDialog();
        windowtest::WindowTest::TearDown();
    }
};

} // namespace users_test

using namespace users_test;

TEST_F(UsersTest, AddDeleteAndTheirRefusals) {
    ASSERT_EQ(UAC::Users()->Count(), 1);
    TUACManageFrm f;
    f.show();
    EXPECT_FALSE(f.pnDetails->isVisible());
    f.btAddClick();
    ASSERT_EQ(UAC::Users()->Count(), 2);
    EXPECT_EQ(UAC::Users()->GetItem(1)->Username, QStringLiteral("User2"));
    EXPECT_EQ(f.lbUsers->currentRow(), 1);
    EXPECT_TRUE(f.pnDetails->isVisible());
    // A new user: every right but administrator and broadcast.
    EXPECT_FALSE(f.Rights[0]->isChecked());
    EXPECT_FALSE(f.Rights[3]->isChecked());
    EXPECT_TRUE(f.Rights[2]->isChecked());

    struct TRefusal {
        int row;
        bool loginAsUser2;
        QString message;
    };
    const TRefusal refusals[] = {
        {0, false, QStringLiteral("Can not delete admin user.")},
        {-1, false, QStringLiteral("No user selected.")},
        {1, true, QStringLiteral("Can not delete currently logged in user.")},
    };
    UAC::Users()->GetItem(1)->Password = cv_uac::HashPassword(QStringLiteral("pw2"));
    for (const TRefusal& r : refusals) {
        Service.clearRecords();
        if (r.loginAsUser2) ASSERT_TRUE(UAC::Login(QStringLiteral("user2"), QStringLiteral("pw2")));
        f.lbUsers->setCurrentRow(r.row);
        f.btDeleteClick();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, r.message);
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete User"));
        EXPECT_EQ(UAC::Users()->Count(), 2);
    }
    // Another user deleted after the question.
    ASSERT_TRUE(UAC::Login(QStringLiteral("Admin"), QString()));
    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    f.lbUsers->setCurrentRow(1);
    f.btDeleteClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(UAC::Users()->Count(), 1);
    EXPECT_EQ(f.EditIdx, -1);
    EXPECT_FALSE(f.pnDetails->isVisible());
}

TEST_F(UsersTest, DefaultUserRightsAndTheGuardedAdministratorPassword) {
    TUACUser* admin = UAC::Users()->GetItem(0);
    admin->Password = cv_uac::HashPassword(QStringLiteral("adminpw"));
    admin->DefaultUser = true;
    AddUser(QStringLiteral("Boss"), QStringLiteral("bosspw"), ucAdmin);
    AddUser(QStringLiteral("Dj"), QStringLiteral("djpw"), ucPlayback);
    ASSERT_TRUE(UAC::Login(QStringLiteral("Boss"), QStringLiteral("bosspw")));
    TUACManageFrm f;
    f.show();
    // Another administrator: the first user's password read-only, no "Show"; the
    // administrator box of the first user disabled, the others with it.
    f.lbUsers->setCurrentRow(0);
    EXPECT_TRUE(f.edPassword->isReadOnly());
    EXPECT_FALSE(f.chShowPassword->isVisible());
    EXPECT_FALSE(f.Rights[0]->isEnabled());
    EXPECT_FALSE(f.Rights[5]->isEnabled());
    // Ticking "Default user" on the third clears the first; rights rebuilt from the boxes.
    f.lbUsers->setCurrentRow(2);
    EXPECT_FALSE(f.edPassword->isReadOnly());
    EXPECT_TRUE(f.chShowPassword->isVisible());
    EXPECT_TRUE(f.edPassword->text().isEmpty()); // no stored value is ever shown
    f.chDefaultUser->setChecked(true);
    f.Rights[13]->setChecked(true);
    f.edPassword->setText(QStringLiteral("newdj"));
    f.chShowPassword->setChecked(true);
    EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Normal);
    f.lbUsers->setCurrentRow(1);
    EXPECT_FALSE(admin->DefaultUser);
    EXPECT_TRUE(UAC::Users()->GetItem(2)->DefaultUser);
    EXPECT_EQ(UAC::Users()->GetItem(2)->Permissions, TUACPerms(ucPlayback | ucEditPlaylist));
    // Login required is written at once.
    f.chRequireLogin->click();
    EXPECT_TRUE(com_settings::SystemIni()->RequireLogin);
    // OK: system.ini holds only hashes; an empty field kept the first user's hash.
    const QString adminHash = admin->Password;
    f.btOKClick();
    ASSERT_TRUE(QFile::exists(DataFile(QStringLiteral("system.ini"))));
    com_settings::SystemIni()->Read(DataFile(QStringLiteral("system.ini")));
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(cv_uac::IsPasswordHash(UAC::Users()->GetItem(i)->Password)) << i;
    EXPECT_EQ(UAC::Users()->GetItem(0)->Password, adminHash);
    EXPECT_TRUE(cv_uac::CheckPassword(UAC::Users()->GetItem(2)->Password, QStringLiteral("newdj")));
    EXPECT_TRUE(com_settings::SystemIni()->RequireLogin);
}

TEST_F(UsersTest, ADamagedStoreIsShownAndNotSavedOverSilently) {
    const QString garbled = QStringLiteral("\x01\x02garbage");
    com_settings::SystemIni()->Settings = garbled;
    UAC::ReadUsers();
    ASSERT_FALSE(UAC::StoreError().isEmpty());
    TUACManageFrm f;
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 5000));
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("The stored user list is damaged (")));
    EXPECT_TRUE(Service.messages()[0].text.contains(QStringLiteral("1 user(s) could be read")));
    ASSERT_EQ(f.lbUsers->count(), 1); // what was read
    Service.clearRecords();
    f.btAddClick();
    f.btOKClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("The user list was not saved")));
    EXPECT_EQ(com_settings::SystemIni()->Settings, garbled);
    com_settings::SystemIni()->Settings.clear();
}

TEST_F(UsersTest, LoginRefusesAWrongPasswordAndClosesOnlyAfterALogin) {
    AddUser(QStringLiteral("Dj"), QStringLiteral("djpw"), ucPlayback);
    TUACLogin d;
    d.FAllowClose = false;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(d.cbUser->count(), 2);
    EXPECT_EQ(d.cbUser->currentIndex(), 0); // nobody logged in: the first
    d.cbUser->setCurrentIndex(1);
    d.edPassword->setText(QStringLiteral("wrong"));
    d.btLoginClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Password is incorrect."));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("UAC"));
    EXPECT_TRUE(d.edPassword->text().isEmpty());
    EXPECT_TRUE(d.edPassword->hasFocus());
    EXPECT_EQ(UAC::CurrentUser(), nullptr);
    // Escape and the close request are refused, until the program closes.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    program_closing::SetClosing(true);
    EXPECT_TRUE(d.close());
    program_closing::SetClosing(false);
    d.show();
    QTest::keyClicks(d.edPassword, QStringLiteral("djpw"));
    QTest::keyClick(d.edPassword, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    ASSERT_TRUE(UAC::CurrentUser());
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Dj"));
}

// The login table: with a login required an account without a password (an empty value, or
// the hash an earlier empty login stored) is refused with its own text, except the
// administrator account, which logs in and is told to get a password; a password of blanks is
// a password; without the requirement an empty password logs in as before.
TEST_F(UsersTest, WithALoginRequiredOnlyTheAdministratorLogsInWithoutAPassword) {
    // The stored values, hashed once: "Nopw" has an empty value, "Earlier" the hash an earlier
    // empty login stored.
    const QString adminHash = cv_uac::HashPassword(QStringLiteral("adminpw"));
    const QList<std::pair<QString, QString>> others = {{QStringLiteral("Nopw"), QString()},
                                                      {QStringLiteral("Earlier"), cv_uac::HashPassword(QString())},
                                                      {QStringLiteral("Dj"), cv_uac::HashPassword(QStringLiteral("djpw"))},
                                                      {QStringLiteral("Blank"), cv_uac::HashPassword(QStringLiteral("  "))}};
    const QString incorrect = QStringLiteral("Password is incorrect.");
    const QString none = QStringLiteral("This account has no password. An administrator must set one before it can log in.");
    const QString adminNone = QStringLiteral("The administrator account has no password. Set one in User > Manage users.");
    struct Row {
        bool required;
        bool adminPassword;
        const char* user;
        const char* typed;
        bool in;
        QString message;
        int icon;
    } const rows[] = {
        {true, true, "Admin", "adminpw", true, {}, 0},
        {true, true, "Admin", "", false, incorrect, ui::MB_ICONERROR},
        {true, true, "Nopw", "", false, none, ui::MB_ICONERROR},
        {true, true, "Earlier", "", false, none, ui::MB_ICONERROR},
        {true, true, "Dj", "djpw", true, {}, 0},
        {true, true, "Blank", "  ", true, {}, 0},
        {true, true, "Blank", "", false, incorrect, ui::MB_ICONERROR},
        {false, true, "Nopw", "", true, {}, 0},
        {true, false, "Admin", "", true, adminNone, ui::MB_ICONWARNING},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.user) + " \"" + r.typed + "\"" + (r.required ? ", login required" : ""));
        UAC::ReadUsers(); // nobody logged in, the administrator alone
        UAC::Users()->GetItem(0)->Password = r.adminPassword ? adminHash : QString();
        for (const auto& [name, stored] : others) {
            TUACUser* u = UAC::Users()->Add();
            u->Username = name;
            u->Password = stored;
        }
        com_settings::SystemIni()->RequireLogin = r.required;
        Service.clearRecords();
        TUACLogin d;
        d.FAllowClose = false;
        d.show();
        d.cbUser->setCurrentIndex(d.cbUser->findText(QLatin1String(r.user)));
        d.edPassword->setText(QLatin1String(r.typed));
        d.btLoginClick();
        EXPECT_EQ(d.LoggedIn(), r.in);
        EXPECT_EQ(UAC::CurrentUser() ? UAC::CurrentUser()->Username : QString(), r.in ? QLatin1String(r.user) : QString());
        if (r.message.isEmpty()) {
            EXPECT_TRUE(Service.messages().empty());
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, r.message);
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("UAC"));
            EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, r.icon);
        }
    }
    com_settings::SystemIni()->RequireLogin = false;
}

// The users dialog opens with nobody chosen, also with the focus in its list; "-" then says
// so. "Users must login" is refused while the administrator has no password, neither stored
// nor typed; a password of blanks typed into its field is one, and is stored as typed.
TEST_F(UsersTest, DialogOpensWithNobodyChosenAndGuardsTheLoginRequirement) {
    AddUser(QStringLiteral("Dj"), QStringLiteral("djpw"), ucPlayback);
    TUACManageFrm f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.lbUsers->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(f.lbUsers->hasFocus());
    EXPECT_EQ(f.lbUsers->currentRow(), -1);
    EXPECT_EQ(f.EditIdx, -1);
    EXPECT_FALSE(f.pnDetails->isVisible());
    EXPECT_TRUE(f.findChild<QLabel*>(QStringLiteral("lbNoUser"))->isVisible());
    f.btDeleteClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("No user selected."));

    // The administrator has no password: ticking is refused, the box stays unticked.
    Service.clearRecords();
    f.chRequireLogin->click();
    EXPECT_FALSE(f.chRequireLogin->isChecked());
    EXPECT_FALSE(com_settings::SystemIni()->RequireLogin);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Give the administrator account a password before requiring users to log in."));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Users"));
    EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONWARNING);
    // Another user's password does not count; one typed into the administrator's field does.
    f.lbUsers->setCurrentRow(1);
    f.edPassword->setText(QStringLiteral("djnew"));
    f.chRequireLogin->click();
    EXPECT_FALSE(f.chRequireLogin->isChecked());
    f.lbUsers->setCurrentRow(0);
    f.edPassword->setText(QStringLiteral("  "));
    Service.clearRecords();
    f.chRequireLogin->click();
    EXPECT_TRUE(f.chRequireLogin->isChecked());
    EXPECT_TRUE(com_settings::SystemIni()->RequireLogin);
    EXPECT_TRUE(Service.messages().empty());
    f.btOKClick();
    EXPECT_TRUE(cv_uac::CheckPassword(UAC::Users()->GetItem(0)->Password, QStringLiteral("  ")));
    EXPECT_FALSE(cv_uac::HasNoPassword(UAC::Users()->GetItem(0)->Password));
    // Unticking is always taken.
    f.chRequireLogin->click();
    EXPECT_FALSE(com_settings::SystemIni()->RequireLogin);
}

TEST_F(UsersWindowTest, LockShowsALoginThatOnlyALoginCloses) {
    Start();
    UAC::ReadUsers();
    bool shown = false;
    testkit::AnswerModal(QStringLiteral("UACLogin"), {}, QString(), [&shown](QWidget* W) {
        shown = true;
        EXPECT_FALSE(W->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QTest::keyClick(W, Qt::Key_Escape);
        QTest::keyClick(W, Qt::Key_F4, Qt::AltModifier);
        W->close();
        EXPECT_TRUE(W->isVisible());
        auto* pass = W->findChild<QLineEdit*>(QStringLiteral("edPassword"));
        pass->setText(QString()); // Admin's empty password
        QTest::keyClick(pass, Qt::Key_Return);
    });
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(UAC::CurrentUser());
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Admin"));
    // "Manage users..." opens the users dialog for an administrator.
    bool users = false;
    testkit::AnswerModal(QStringLiteral("UACManageFrm"), {}, QStringLiteral("btOK"), [&users](QWidget*) { users = true; });
    auto* manage = form->findChild<QAction*>(QStringLiteral("Manageusers1"));
    ASSERT_TRUE(manage);
    manage->trigger();
    EXPECT_TRUE(users);
}
