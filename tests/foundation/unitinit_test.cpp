// Start-up of the settings unit in a temporary program folder without uid.ini.
#include <QDir>
#include <QPushButton>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_lang.h"
#include "service_hooks.h"
#include "soundnet.h"
#include "test_util.h"

namespace {

// The per-user bases point to a second temporary folder that must still be empty at the end, which
// shows that nothing was written there. Folders and files have to be in place before UnitInit,
// because it loads the settings and language strings from them.
TEST(UnitInit, WithoutUidIniEverythingLivesInTheProgramFolder)
{
    QTemporaryDir prog, perUser;
    ASSERT_TRUE(prog.isValid() && perUser.isValid());
    com_settings::SetProgramDir(prog.path());
    com_settings::SetDataFolderBases(perUser.path(), perUser.path());
    ASSERT_TRUE(testutil::writeFile(prog.filePath(QStringLiteral("player.ini")),
                                    "object PlayerIni: TPlayerIni\r\n  NetBuffer = 1234\r\nend\r\n"));
    // The quotes keep the trailing blank, which the check of LangStrings[0] relies on.
    ASSERT_TRUE(testutil::writeFile(prog.filePath(QStringLiteral("Lang/En/lang.ini")),
                                    "[Strings]\r\ns0='Translated '\r\n"));

    com_settings::UnitInit();
    const QString progDir = prog.path() + QLatin1Char('/');
    EXPECT_EQ(com_settings::UserDir(), progDir);
    ASSERT_NE(com_settings::PlayerIni(), nullptr);
    ASSERT_NE(com_settings::SystemIni(), nullptr);
    EXPECT_EQ(com_settings::PlayerIni()->NetBuffer, 1234);
    EXPECT_EQ(com_settings::GetLangFileName(), progDir + QStringLiteral("Lang/En/lang.ini"));
    EXPECT_EQ(com_settings::LangStrings[0], QStringLiteral("Translated "));
    EXPECT_EQ(platform::sound::netAgent(), "Corvanta");
    EXPECT_EQ(com_settings::GetRunIniFileName(), progDir + QStringLiteral("Profile/run.ini"));
    // Saving comes before the look into the per-user folder, so that check covers writing as well
    // as start-up.
    com_settings::SystemIni()->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
    EXPECT_TRUE(QFile::exists(progDir + QStringLiteral("system.ini")));
    EXPECT_EQ(QDir(perUser.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // After this the settings objects are gone and the strings are back to the built-in ones, so
    // pointers fetched earlier must not be used.
    com_settings::UnitFinal();
    EXPECT_EQ(com_settings::PlayerIni(), nullptr);
    EXPECT_EQ(com_settings::LangStrings[0], com_settings::BuiltInLangString(0));
    // The folders are process-wide and would otherwise still name temporary directories deleted at
    // the end of this test.
    com_settings::SetProgramDir(QString());
    com_settings::SetDataFolderBases(QString(), QString());
}

} // namespace

namespace {

TEST(UnitInit, TagDialogHookTranslatesAndDatabaseSeamNeedsAConnector)
{
    QTemporaryDir prog;
    ASSERT_TRUE(prog.isValid());
    com_settings::SetProgramDir(prog.path());
    ASSERT_TRUE(testutil::writeFile(prog.filePath(QStringLiteral("Lang/En/lang.ini")),
                                    "[TagsList.Captions]\r\nbtnOk='Fine'\r\n"));
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    // The object name is the key looked up in [TagsList.Captions]; without it the button would
    // keep "OK".
    button->setObjectName(QStringLiteral("btnOk"));

    cv_taglist_hooks::CallInitFormCallback(&form); // no hook yet: nothing happens
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    EXPECT_FALSE(com_settings::ConnectDatabase()); // no settings, no connector

    com_settings::UnitInit();
    cv_taglist_hooks::CallInitFormCallback(&form);
    EXPECT_EQ(button->text(), QStringLiteral("Fine"));

    EXPECT_FALSE(com_settings::ConnectDatabase()); // the library layer is not built in
    com_settings::SystemIni()->AdditionalInfoStorage = aiMySQL;
    com_settings::SystemIni()->MySqlHost = QStringLiteral("db.example");
    TAddInfoStorageType storage = aiNotSet;
    TDatabaseParams params;
    // The connector only records what it receives. It captures locals by reference, so it has to
    // be removed again before they go out of scope.
    com_settings::SetDatabaseConnector([&](TAddInfoStorageType s, const TDatabaseParams& p) {
        storage = s;
        params = p;
        return true;
    });
    EXPECT_TRUE(com_settings::ConnectDatabase());
    com_settings::SetDatabaseConnector({});
    EXPECT_EQ(storage, aiMySQL);
    EXPECT_EQ(params.Host, QStringLiteral("db.example"));
    // The caller passes no paths: ConnectDatabase takes the database file and user folder from the
    // settings unit itself.
    EXPECT_EQ(params.DBPath, com_settings::GetTracksDBFileName(true));
    EXPECT_EQ(params.UsrDir, com_settings::UserDir());

    com_settings::UnitFinal();
    // The caption is put back by hand, since "Fine" would remain from the earlier call and hide
    // whether UnitFinal removed the hook.
    button->setText(QStringLiteral("OK"));
    cv_taglist_hooks::CallInitFormCallback(&form);
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    com_settings::SetProgramDir(QString());
}

} // namespace
