// The checked writer and the foundation's writers of stored files on a bad day: a full disk,
// the file size limit, a folder that turned read-only, a temporary file that vanished. The old
// file stays byte for byte, no temporary file is left, and the failure is said.
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_uac.h"
#include "disk_faults.h"
#include "hv_inifile.h"
#include "hv_utils_files.h"
#include "hv_utils_persist.h"
#include "test_util.h"
#include "ui_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testutil::DiskFault;

class CheckedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(FFolder.Mount(&why)) << why;
        ASSERT_TRUE(FSource.isValid());
    }
    // What the operator was shown in boxes since the last call.
    QString Told() {
        QString text;
        for (const auto& m : FUi.messages()) text += m.text + QLatin1Char('\n');
        FUi.clearRecords();
        return text;
    }

    testutil::FaultyFolder FFolder;
    QTemporaryDir FSource;
    ui::ScriptedService FUi;
    ui::ScopedService FScope{FUi};
};

// 7,000 bytes: less than the file layer's buffer, so that the whole file reaches the disk only
// at the end, where a failed write was renamed into place before.
QByteArray NewBytes() { return QByteArray(7000, 'n'); }

TEST_F(CheckedWrite, EveryWriterKeepsTheOldFileAndSaysWhy) {
    const QString target = FFolder.FilePath(QStringLiteral("target.dat"));
    const QString source = FSource.filePath(QStringLiteral("target.dat"));
    ASSERT_TRUE(testutil::writeFile(source, NewBytes()));
    const struct {
        const char* Name;
        std::function<QString()> Save;
    } writers[] = {
        {"whole file", [&] { return hv_utils::WriteFileAtomic(target, NewBytes()); }},
        {"piece by piece",
         [&] {
             hv_utils::TCheckedFileWriter w(target);
             if (!w.Open()) return w.ErrorString();
             for (int i = 0; i < 7; ++i)
                 if (!w.Write(QByteArray(1000, char('a' + i)))) return w.ErrorString();
             return w.Commit();
         }},
        {"secret file", [&] { return hv_utils::WriteFileAtomic(target, NewBytes(), true); }},
        {"ini file",
         [&] {
             TIniFile ini(target);
             ini.WriteString(QStringLiteral("Section"), QStringLiteral("Key"), QString(7000, QLatin1Char('v')));
             return ini.UpdateFile() ? QString() : ini.ErrorString();
         }},
        {"copy", [&] { return hv_utils::CopyFileAtomic(source, target); }},
        {"folder copy",
         [&] {
             try {
                 hv_utils::CopyDirectory(FSource.path(), FFolder.Path(), true, true);
                 return QString();
             } catch (const hv_utils::EDirCopyException& e) {
                 // The copy names the system's error number ("Code 28. ..."): here with its text.
                 const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Code (\\d+)\\.")).match(e.Message());
                 return e.Message() + QLatin1Char(' ') + (m.hasMatch() ? qt_error_string(m.captured(1).toInt()) : QString());
             }
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.Name);
        testutil::ExpectSaveKeepsTheOldFile(FFolder, target, QByteArray(3000, 'o'), 4096, w.Save);
        QFile::remove(target);
    }
}

// The folder moved away (another program tidying up) between the write and the rename: the
// commit fails and leaves nothing behind; the old file, moved with its folder, is whole.
TEST_F(CheckedWrite, AFolderThatVanishedBeforeTheRenameGetsNothing) {
    const QString folder = FFolder.FilePath(QStringLiteral("Profile"));
    const QString moved = FFolder.FilePath(QStringLiteral("Moved"));
    ASSERT_TRUE(testutil::writeFile(folder + QStringLiteral("/list.m3u8"), "old"));
    hv_utils::TCheckedFileWriter w(folder + QStringLiteral("/list.m3u8"));
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write(NewBytes()));
    ASSERT_TRUE(QDir().rename(folder, moved));
    EXPECT_FALSE(w.Commit().isEmpty());
    EXPECT_EQ(testutil::readFile(moved + QStringLiteral("/list.m3u8")), "old");
    EXPECT_EQ(testutil::FolderEntries(FFolder.Path()), (QStringList{QStringLiteral("Moved"), QStringLiteral("Moved/list.m3u8")}));
}

// The data folder's own small files: the last profile's name, the running time and the
// rights file the station's other programs read. A failed save keeps the old file and is
// said (in the event log, here the box the report falls back to without one).
TEST_F(CheckedWrite, DataFolderFilesKeepTheirOldBytesAndSaySo) {
    com_settings::SetUserDir(FFolder.Path());
    com_settings::InitPathNames();
    com_settings::CreateGlobalSettings();
    QDir().mkpath(FFolder.FilePath(QStringLiteral("Profile")));
    com_settings::SetCurrentProfileFN(FFolder.FilePath(QStringLiteral("Profile/") + QString(60, QLatin1Char('m')) +
                                                       QStringLiteral(".prf")));
    const struct {
        const char* Name;
        QString File;
        std::function<void()> Save;
    } writers[] = {
        {"last profile", com_settings::GetLastProfileFileName(), [] { com_settings::SaveLastProfileName(); }},
        {"running time", com_settings::GetRunIniFileName(), [] { com_settings::SaveRunningTime(); }},
        {"rights file", com_settings::GetPTempFileName(), [] { UAC::WriteDeniedModules(true); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.Name);
        testutil::ExpectSaveKeepsTheOldFile(FFolder, w.File, "x", 2, [&] {
            w.Save();
            return Told();
        });
    }
    com_settings::FreeGlobalSettings();
    com_settings::SetCurrentProfileFN(QString());
    com_settings::SetUserDir(QString());
}

} // namespace
