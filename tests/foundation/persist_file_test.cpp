// Settings files: saving through a temporary file, the ".bak" protocol and its messages.
#include "hv_utils_persist.h"
#include "persist_classes.h"
#include "test_util.h"
#include "ui_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Saves, backs up and restores settings files in a temporary folder, then checks the bytes on
// disk, what a fresh object reads back and which messages were shown. Save writes the file and
// afterwards copies it to ".bak"; Read first lets the backup replace an unusable file and then
// parses whatever file exists. The order inside Save matters: when writing throws, the copy is
// never reached and the older backup survives. The scripted UI service collects the messages, and
// most tests end by checking the restored values or those messages.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_TRUE(FDir.isValid());
        FName = FDir.filePath(QStringLiteral("player.ini"));
    }

    // Reads the file the way every settings class does.
    static void Read(TTestSettings& s, const QString& fn)
    {
        // With false a failed restore is shown as a message and the call returns; with true it
        // throws.
        hv_utils::RestoreFromBackup(fn, false);
        // A missing file is no error: the object keeps the values from its constructor.
        if (QFile::exists(fn))
            hv_utils::LoadComponentFromTextFile(&s, fn);
    }

    static void Save(const TTestSettings& s, const QString& fn, bool secret = false)
    {
        hv_utils::SaveComponentToTextFile(&s, fn, secret);
        hv_utils::BackupFile(fn);
    }

    QTemporaryDir FDir;
    QString FName;
    ui::ScriptedService FUi;
    // Built from FUi, so it must be declared after it: members are destroyed in reverse order, and
    // the scope then ends while the service still exists.
    ui::ScopedService FScope{FUi};
};

TEST_F(SettingsFile, SaveTwiceGivesIdenticalFileAndBackup)
{
    TTestSettings s;
    s.SetVolume(33);
    s.SetTitle(QStringLiteral("Studio \u00c4"));
    s.Items()->Add()->SetCaption(QStringLiteral("x"));
    Save(s, FName, true);
    const QByteArray first = testutil::readFile(FName);
    // The second save replaces an existing file and an existing backup, and must give the same
    // bytes in both.
    Save(s, FName, true);
    EXPECT_EQ(testutil::readFile(FName), first);
    EXPECT_EQ(testutil::readFile(FName + QStringLiteral(".bak")), first);
    for (const QString& fn : {FName, FName + QStringLiteral(".bak")}) {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(fn).constData(), &st), 0);
        // The mask drops the file-type bits; 0600 is read and write for the owner alone, expected
        // for the backup as well as the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << fn.toStdString();
    }
    TTestSettings back;
    Read(back, FName);
    EXPECT_EQ(back.Volume(), 33);
    EXPECT_EQ(back.Title(), s.Title());
    EXPECT_EQ(back.Items()->Count(), 1);
    EXPECT_TRUE(FUi.messages().empty());
}

TEST_F(SettingsFile, EmptyFileComesBackFromBackupAndMissingGivesDefaults)
{
    TTestSettings s;
    s.SetVolume(12);
    Save(s, FName);
    // Only the main file is emptied; the ".bak" from Save still holds Volume 12.
    ASSERT_TRUE(testutil::writeFile(FName, QByteArray()));
    TTestSettings back;
    Read(back, FName);
    EXPECT_EQ(back.Volume(), 12);

    const QString other = FDir.filePath(QStringLiteral("system.ini"));
    TTestSettings defaults;
    Read(defaults, other);
    EXPECT_EQ(defaults.Volume(), 80);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_TRUE(FUi.messages().empty());
}

TEST_F(SettingsFile, GarbledFileKeepsWhatWasReadAndTheBackup)
{
    TTestSettings s;
    s.SetVolume(12);
    Save(s, FName);
    // The text stops inside a quoted string. Volume = 44 stands before the damage and is applied,
    // Title is not. The file is not empty, so the restore leaves it alone and the reader throws;
    // the backup still gives 12.
    ASSERT_TRUE(testutil::writeFile(FName, "object TTestSettings\r\n  Volume = 44\r\n  Title = 'broken"));
    TTestSettings back;
    EXPECT_THROW(Read(back, FName), EParserError);
    EXPECT_EQ(back.Volume(), 44);
    EXPECT_EQ(back.Title(), QStringLiteral("Main"));
    TTestSettings fromBak;
    hv_utils::LoadComponentFromTextFile(&fromBak, FName + QStringLiteral(".bak"));
    EXPECT_EQ(fromBak.Volume(), 12);
}

// A save that stops at any byte (here: the file-size limit of the process makes the write
// fail there) leaves the old settings, or the new ones when it got through.
TEST_F(SettingsFile, SaveInterruptedAtAnyByteLeavesOldOrNew)
{
    TTestSettings oldS, newS;
    oldS.SetVolume(1);
    oldS.SetTitle(QStringLiteral("old"));
    newS.SetVolume(2);
    newS.SetTitle(QStringLiteral("new and longer, to span several bytes"));
    newS.Items()->Add()->SetNumber(5);
    Save(oldS, FName);
    const QByteArray oldBak = testutil::readFile(FName + QStringLiteral(".bak"));
    const qsizetype newSize = hv_persist::ComponentToText(&newS).size();

    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, and that can come back as EStreamError.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The range includes newSize, the first limit at which the whole file fits, so only the last
    // pass may succeed.
    for (qsizetype limit = 0; limit <= newSize; ++limit) {
        rlimit lim = saved;
        // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
        // again.
        lim.rlim_cur = rlim_t(limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        bool failed = false;
        try {
            Save(newS, FName);
        } catch (const EStreamError&) {
            failed = true;
        }
        // The limit holds for every file the process writes, so it is lifted before Read, which
        // may have to restore a backup.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        TTestSettings back;
        Read(back, FName);
        if (failed) {
            EXPECT_EQ(back.Volume(), 1) << limit;
            EXPECT_EQ(back.Title(), QStringLiteral("old")) << limit;
            // The backup step is skipped when the save throws, so its bytes must not change.
            EXPECT_EQ(testutil::readFile(FName + QStringLiteral(".bak")), oldBak) << limit;
        } else {
            EXPECT_EQ(limit, newSize);
            EXPECT_EQ(back.Volume(), 2);
            EXPECT_EQ(back.Items()->Count(), 1);
        }
    }
    std::signal(SIGXFSZ, previous);
    // Leftover temporary files are never read.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(SettingsFile, FailuresAreReportedWithTheirTexts)
{
    // A save into a missing folder throws and writes nothing.
    TTestSettings s;
    EXPECT_THROW(hv_utils::SaveComponentToTextFile(&s, FDir.filePath(QStringLiteral("no/such/player.ini"))), EStreamError);

    // The backup copy cannot be written: an error box, the caller goes on.
    Save(s, FName);
    const QString bak = FName + QStringLiteral(".bak");
    QFile::remove(bak);
    // A folder with the backup's name blocks the copy even for a user whom permission bits would
    // not stop. The old backup has to go first, since mkdir fails on an existing name.
    ASSERT_TRUE(QDir().mkdir(bak));
    hv_utils::BackupFile(FName);
    auto msgs = FUi.messages();
    // ASSERT, not EXPECT, because msgs[0] is read next.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("Copy failed: %1 (").arg(bak))) << msgs[0].text.toStdString();
    EXPECT_TRUE(msgs[0].caption.isEmpty());

    // Restoring over something that cannot be replaced: message, or raised when asked to.
    const QString dirAsFile = FDir.filePath(QStringLiteral("profile.ini"));
    ASSERT_TRUE(QDir().mkdir(dirAsFile));
    ASSERT_TRUE(testutil::writeFile(dirAsFile + QStringLiteral(".bak"), hv_persist::ComponentToText(&s)));
    // Drops the copy message from above so that the count of one below belongs to the restore
    // alone.
    FUi.clearRecords();
    hv_utils::RestoreFromBackup(dirAsFile, false);
    msgs = FUi.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("Unable to load file %1 (").arg(dirAsFile)));
    EXPECT_TRUE(msgs[0].text.endsWith(QStringLiteral("). Failed to restore file from backup. Loading default settings.")));
    // The same failure with the flag set is thrown instead of shown.
    EXPECT_THROW(hv_utils::RestoreFromBackup(dirAsFile, true), EStreamError);

    // A backup that is there but cannot be opened is said too, not silently skipped.
    const QString noFile = FDir.filePath(QStringLiteral("system.ini"));
    // Here system.ini itself does not exist and its backup is a folder; the message keeps this
    // apart from the silent case where both are missing.
    ASSERT_TRUE(QDir().mkdir(noFile + QStringLiteral(".bak")));
    FUi.clearRecords();
    hv_utils::RestoreFromBackup(noFile, false);
    msgs = FUi.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("Unable to load file %1 (").arg(noFile)));
}

} // namespace
