// The data folder: choice through uid.ini, seeding and re-seeding, the shared file names, the
// last-profile and running-time files and the custom-field names.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings_datafolder.h"
#include "disk_faults.h"
#include "hv_utils_system.h"
#include "test_util.h"

namespace {

using testutil::readFile;
using testutil::writeFile;

// Gives a test three empty temporary folders in place of the program folder and the per-user and
// system-wide bases. The folder settings are global to the process, so they are set before a test
// and cleared after it; otherwise the next test would start with paths to deleted folders.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prog.isValid() && perUser.isValid() && allUsers.isValid());
        com_settings::SetProgramDir(prog.path());
        // An empty data folder makes the test depend on what InitDataFolder chooses, not on a
        // folder left from before.
        com_settings::SetUserDir(QString());
        com_settings::SetDataFolderBases(perUser.path(), allUsers.path());
    }
    void TearDown() override
    {
        com_settings::SetProgramDir(QString());
        com_settings::SetUserDir(QString());
        com_settings::SetDataFolderBases(QString(), QString());
    }
    QString progFile(const QString& name) const { return prog.filePath(name); }
    // Fills the program folder with one small file of each kind the tests follow. Every text
    // starts with "shipped", so a later read tells a shipped copy from one the user changed.
    void shipProgramFiles()
    {
        for (const char* style : {"Light", "Dark", "Flat", "Black"})
            ASSERT_TRUE(writeFile(progFile(QStringLiteral("Style/%1.cvstyle").arg(QLatin1String(style))),
                                  QByteArray("shipped ") + style));
        // A fifth style beside the four named above. Those four are restored at a start, while
        // this one is treated as the user's once it has been copied.
        ASSERT_TRUE(writeFile(progFile(QStringLiteral("Style/Extra.cvstyle")), "shipped extra"));
        ASSERT_TRUE(writeFile(progFile(QStringLiteral("Presets/Cart/demo.cart")), "shipped preset"));
        ASSERT_TRUE(writeFile(progFile(QStringLiteral("Templates/Print.htm")), "shipped template"));
        ASSERT_TRUE(writeFile(progFile(QStringLiteral("line.in")), "shipped line"));
        ASSERT_TRUE(writeFile(progFile(QStringLiteral("textconversion-example.txt")), "shipped example"));
    }
    // Replaces the whole uid.ini. It is read by InitDataFolder, so a change takes effect with the
    // next call.
    void writeUid(const QByteArray& body) { ASSERT_TRUE(writeFile(progFile(QStringLiteral("uid.ini")), body)); }

    QTemporaryDir prog, perUser, allUsers;
};

TEST_F(DataFolder, WithoutAnInstallIdEverythingLivesInTheProgramFolder)
{
    shipProgramFiles();
    const QString progDir = QDir::fromNativeSeparators(prog.path()) + QLatin1Char('/');
    // The first pass runs without uid.ini, the second with one that lacks a UID. Allusers=A alone
    // must not move the data, so both passes expect the same result.
    for (const QByteArray& uid : {QByteArray(), QByteArray("[Settings]\r\nAllusers=A\r\n")}) {
        if (!uid.isEmpty())
            writeUid(uid);
        com_settings::InitDataFolder();
        EXPECT_EQ(com_settings::UserDir(), progDir);
        EXPECT_EQ(com_settings::DataFolder(), progDir);
        EXPECT_EQ(com_settings::InstallUID(), QString());
        EXPECT_EQ(com_settings::GetInitError(), QString());
        EXPECT_FALSE(QFileInfo::exists(progFile(QStringLiteral("Profile")))); // nothing seeded
        // Neither base may gain an entry, hence the check for empty listings and not just for a
        // missing data folder.
        EXPECT_EQ(QDir(perUser.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(QDir(allUsers.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
    // The file names are built from the data folder, so this has to follow InitDataFolder.
    com_settings::InitPathNames();
    EXPECT_EQ(com_settings::GetRunIniFileName(), progDir + QStringLiteral("Profile/run.ini"));
    EXPECT_EQ(com_settings::GetTmpRestartFileName(), progDir + QStringLiteral("_tmp_restart"));
    EXPECT_EQ(com_settings::GetWindowPosFileName(), progDir + QStringLiteral("windowpos.ini"));
    EXPECT_EQ(com_settings::GetTracksDBFileName(false), progDir + QStringLiteral("tracks.db"));
    // With true the track database lies one level up, beside the program folder and not in it.
    EXPECT_EQ(com_settings::GetTracksDBFileName(true),
              QFileInfo(prog.path()).absolutePath() + QStringLiteral("/tracks.db"));
    EXPECT_EQ(com_settings::GetPTempFileName(), progDir + QStringLiteral("Temp/ptemp.dat"));
    // The temporary folder has to exist by now, although this start seeded nothing else.
    EXPECT_TRUE(QFileInfo(progFile(QStringLiteral("Temp"))).isDir());
}

TEST_F(DataFolder, OnlyACapitalAChoosesTheSystemWideFolder)
{
    const struct {
        const char* allusers;
        bool systemWide;
    } cases[] = {{"A", true}, {"a", false}, {"", false}, {"yes", false}};
    // The cases share one install id and differ only in Allusers, so the base folder is the one
    // part of the path that can change.
    for (const auto& c : cases) {
        writeUid(QByteArray("[Settings]\r\nUID=ST1\r\nAllusers=") + c.allusers + "\r\n");
        com_settings::InitDataFolder();
        const QString base = QDir::fromNativeSeparators(c.systemWide ? allUsers.path() : perUser.path());
        EXPECT_EQ(com_settings::UserDir(), base + QStringLiteral("/Corvanta/Corvanta_ST1/")) << c.allusers;
        EXPECT_EQ(com_settings::InstallUID(), QStringLiteral("ST1"));
        // Unlike the program folder case, a separate data folder gets its subfolders at the start.
        for (const char* sub : {"Profile", "Log", "VoiceTracks"})
            EXPECT_TRUE(QFileInfo(com_settings::UserDir() + QLatin1String(sub)).isDir()) << sub;
    }
}

TEST_F(DataFolder, AnInstallIdCannotLeaveItsBase)
{
    // The two slashes are dropped and the dots stay: "../../etc" becomes "....etc", which is part
    // of one folder name and no longer a way upwards.
    writeUid("[Settings]\r\nUID=../../etc\r\n");
    com_settings::InitDataFolder();
    EXPECT_EQ(com_settings::UserDir(),
              QDir::fromNativeSeparators(perUser.path()) + QStringLiteral("/Corvanta/Corvanta_....etc/"));
}

TEST_F(DataFolder, AnUnusableProgramFolderFallsBackToThePerUserFolder)
{
    // The folder is missing and there is no uid.ini to read, so the expected name has no id after
    // it: "Corvanta" and not "Corvanta_" with something behind.
    com_settings::SetProgramDir(prog.filePath(QStringLiteral("missing")));
    com_settings::InitDataFolder();
    EXPECT_EQ(com_settings::UserDir(), QDir::fromNativeSeparators(perUser.path()) + QStringLiteral("/Corvanta/Corvanta/"));
    EXPECT_TRUE(QFileInfo(com_settings::UserDir() + QStringLiteral("Profile")).isDir());
}

TEST_F(DataFolder, ASecondStartKeepsUserFilesAndRestoresTheShippedStyles)
{
    shipProgramFiles();
    writeUid("[Settings]\r\nUID=7\r\n");
    com_settings::InitDataFolder();
    // Kept to show below that the second start chooses the same folder again.
    const QString data = com_settings::UserDir();
    EXPECT_EQ(com_settings::GetInitError(), QString());
    EXPECT_EQ(readFile(data + QStringLiteral("Presets/Cart/demo.cart")), "shipped preset");
    EXPECT_EQ(readFile(data + QStringLiteral("Style/Dark.cvstyle")), "shipped Dark");

    // Files a second start must leave alone once they exist. Style/Mine.cvstyle and
    // textconversion.txt have no shipped counterpart; the others do and must still not be
    // overwritten. Templates/Print.htm is deleted again below to show the opposite case.
    const char* userFiles[] = {"Presets/Cart/demo.cart", "Templates/Print.htm", "line.in", "Style/Extra.cvstyle",
                               "Style/Mine.cvstyle", "textconversion.txt"};
    for (const char* f : userFiles)
        ASSERT_TRUE(writeFile(data + QLatin1String(f), "user's own"));
    for (const char* style : {"Light", "Dark", "Flat", "Black"})
        ASSERT_TRUE(writeFile(data + QStringLiteral("Style/%1.cvstyle").arg(QLatin1String(style)), "user's own"));
    // The example file is refreshed at a start like the four styles, so this text has to be gone
    // afterwards.
    ASSERT_TRUE(writeFile(data + QStringLiteral("textconversion-example.txt"), "user's own"));
    QFile::remove(data + QStringLiteral("Templates/Print.htm"));
    // A file that joins the program folder after the first start, as with an update, must still
    // reach the existing data folder.
    ASSERT_TRUE(writeFile(progFile(QStringLiteral("line2.in")), "shipped line2"));

    com_settings::InitDataFolder();
    EXPECT_EQ(com_settings::UserDir(), data);
    for (const char* f : userFiles) {
        if (QLatin1String(f) != QLatin1String("Templates/Print.htm")) {
            EXPECT_EQ(readFile(data + QLatin1String(f)), "user's own") << f;
        }
    }
    EXPECT_EQ(readFile(data + QStringLiteral("Templates/Print.htm")), "shipped template"); // deleted: back
    EXPECT_EQ(readFile(data + QStringLiteral("line2.in")), "shipped line2");
    for (const char* style : {"Light", "Dark", "Flat", "Black"})
        EXPECT_EQ(readFile(data + QStringLiteral("Style/%1.cvstyle").arg(QLatin1String(style))),
                  QByteArray("shipped ") + style);
    EXPECT_EQ(readFile(data + QStringLiteral("textconversion-example.txt")), "shipped example");
}

// Failures while preparing the data folder are said, and a shipped style that cannot be
// copied leaves the one already there.
TEST_F(DataFolder, FailuresAreSaidAndAFailedStyleCopyKeepsTheOldStyle)
{
    shipProgramFiles();
    writeUid("[Settings]\r\nUID=7\r\n");
    com_settings::InitDataFolder();
    const QString data = com_settings::UserDir();
    // This text differs from both the first shipped style and the new one, so the check below can
    // tell that the copy changed nothing.
    ASSERT_TRUE(writeFile(data + QStringLiteral("Style/Dark.cvstyle"), "user's own"));
    // A shipped style larger than the file size limit of the start: its copy fails at the
    // disk, the smaller ones go through.
    ASSERT_TRUE(writeFile(progFile(QStringLiteral("Style/Dark.cvstyle")), QByteArray(8000, 'd')));
    {
        // The limit of 4,096 bytes lies between the 8,000 bytes of Dark and the few bytes of the
        // other files. The inner block keeps it to this one start, so that the checks and later
        // writes run without it.
        const testutil::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        com_settings::InitDataFolder();
    }
    EXPECT_EQ(readFile(data + QStringLiteral("Style/Dark.cvstyle")), "user's own");
    // Hidden entries are listed as well, so a partly written temporary file named after the style
    // would show up here.
    EXPECT_EQ(QDir(data + QStringLiteral("Style")).entryList({QStringLiteral("Dark*")}, QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("Dark.cvstyle")});
    EXPECT_TRUE(com_settings::GetInitError().contains(QStringLiteral("Init error: cannot copy ")))
        << com_settings::GetInitError().toStdString();
    EXPECT_EQ(readFile(data + QStringLiteral("Style/Flat.cvstyle")), "shipped Flat");

    // A system-wide folder that cannot be made.
    ASSERT_TRUE(writeFile(allUsers.filePath(QStringLiteral("Corvanta")), "a file in the way"));
    // The data folder would be Corvanta/Corvanta_8 below the system-wide base. With a plain file
    // named Corvanta there, no folder can be made under that name.
    writeUid("[Settings]\r\nUID=8\r\nAllusers=A\r\n");
    com_settings::InitDataFolder();
    // The message names the path that UserDir gives, so the folder meant is still known after the
    // failure.
    EXPECT_TRUE(com_settings::GetInitError().contains(
        QStringLiteral("Init error: cannot create the data folder %1").arg(com_settings::UserDir())))
        << com_settings::GetInitError().toStdString();
}

TEST_F(DataFolder, LastProfileNameKeepsOnlyTheFileName)
{
    com_settings::InitDataFolder();
    com_settings::InitPathNames();
    const QString profileDir = com_settings::UserDir() + QStringLiteral("Profile/");

    // Nothing has been stored yet, so the name falls back to Default.prf in the Profile folder.
    com_settings::LoadLastProfileName();
    EXPECT_EQ(com_settings::CurrentProfileFN(), profileDir + QStringLiteral("Default.prf"));

    // The folder is foreign on purpose: only "Morning.prf" is carried over, and loading puts it
    // under the current Profile folder.
    com_settings::SetCurrentProfileFN(QStringLiteral("/elsewhere/Morning.prf"));
    com_settings::SaveLastProfileName();
    EXPECT_TRUE(QFile::exists(com_settings::GetLastProfileFileName() + QStringLiteral(".bak")));
    // Clearing the name makes sure that the next value comes from the file and not from memory.
    com_settings::SetCurrentProfileFN(QString());
    com_settings::LoadLastProfileName();
    EXPECT_EQ(com_settings::CurrentProfileFN(), profileDir + QStringLiteral("Morning.prf"));
    EXPECT_EQ(com_settings::CurrentProfileFile(), com_settings::CurrentProfileFN());

    // An emptied file comes back from its copy; stored Windows paths lose their folder.
    ASSERT_TRUE(writeFile(com_settings::GetLastProfileFileName(), QByteArray()));
    com_settings::LoadLastProfileName();
    EXPECT_EQ(com_settings::CurrentProfileFN(), profileDir + QStringLiteral("Morning.prf"));
    // A backslash has to count as a separator on Linux too, or the whole Windows path would be
    // taken as the file name.
    for (const char* stored : {"C:\\Profiles\\Evening.prf", "../../Evening.prf"}) {
        ASSERT_TRUE(writeFile(com_settings::GetLastProfileFileName(),
                              QByteArray("[LastProfile]\r\nLastProfileName=") + stored + "\r\n"));
        com_settings::LoadLastProfileName();
        EXPECT_EQ(com_settings::CurrentProfileFN(), profileDir + QStringLiteral("Evening.prf")) << stored;
    }
    EXPECT_EQ(com_settings::GetNotesPosFileName(profileDir + QStringLiteral("Evening.prf")),
              profileDir + QStringLiteral("Evening.notespos"));
    // The dot belongs to the folder "a.b" and not to the name "c", so the ending is appended and
    // nothing is cut off.
    EXPECT_EQ(com_settings::GetNotesPosFileName(QStringLiteral("/a.b/c")), QStringLiteral("/a.b/c.notespos"));
}

TEST_F(DataFolder, RunningTimeIsCarriedOverBetweenRuns)
{
    com_settings::InitDataFolder();
    com_settings::InitPathNames();
    // The path is known only after InitPathNames, and the stored time is read by InitPathNames as
    // well. That is why the call stands both before and after this write.
    ASSERT_TRUE(writeFile(com_settings::GetRunIniFileName(), "[Stats]\r\nRunningTime=3600\r\n"));
    com_settings::InitPathNames();
    com_settings::SetStartTick(hv_utils::TickCount64());
    // The file holds seconds and the getters give milliseconds: 3600 becomes 3,600,000. The total
    // includes the stored time, the uptime only this run.
    EXPECT_GE(com_settings::GetTotalRunningMs(), 3600000);
    EXPECT_LT(com_settings::GetUptimeMs(), 3600000);
    com_settings::SaveRunningTime();
    com_settings::InitPathNames();
    // Uptime is taken off so that only the carried part remains. It may have grown by the time of
    // this run but must not fall below the stored hour.
    EXPECT_GE(com_settings::GetTotalRunningMs() - com_settings::GetUptimeMs(), 3600000);
    EXPECT_TRUE(QFile::exists(com_settings::GetRunIniFileName() + QStringLiteral(".bak")));
}

TEST_F(DataFolder, CustomFieldsAndTemporaryNames)
{
    com_settings::InitDataFolder();
    EXPECT_EQ(com_settings::GetCustomFieldNames(), QStringList());
    ASSERT_TRUE(writeFile(com_settings::UserDir() + QStringLiteral("customfields.lst"),
                          "Mood\r\n\r\nEnergy\r\n   \r\nEra\r\nVoice\r\nTempo\r\nKey\r\n"));
    // Empty and blank lines are skipped and do not count towards the limit of five names, so Tempo
    // is still taken and the sixth name, Key, is dropped.
    EXPECT_EQ(com_settings::GetCustomFieldNames(),
              (QStringList{QStringLiteral("Mood"), QStringLiteral("Energy"), QStringLiteral("Era"),
                           QStringLiteral("Voice"), QStringLiteral("Tempo")}));

    // The number is padded with zeros to six digits: 42 gives 000042.
    const QString gn = com_settings::GetGNTempFileName(42);
    EXPECT_TRUE(gn.endsWith(QLatin1String("/Temp/GNTemp_000042.m3u8"))) << gn.toStdString();
    EXPECT_TRUE(com_settings::IsGNTempFileName(gn));
    // Letter case must not matter when the name is recognised.
    EXPECT_TRUE(com_settings::IsGNTempFileName(gn.toUpper()));
    EXPECT_TRUE(com_settings::IsGNTempFileName(com_settings::GetGNTempFileName(999999)));
    // Another temporary file of the program must not be mistaken for one of these.
    EXPECT_FALSE(com_settings::IsGNTempFileName(com_settings::GetLBTempFileName()));
    EXPECT_FALSE(com_settings::IsGNTempFileName(QStringLiteral("x")));
}

} // namespace
