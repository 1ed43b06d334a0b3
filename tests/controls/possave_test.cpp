// Window positions: the file layout, restoring, the write guards and bad values.
#include "HvPosSave.h"
#include "hv_inifile.h"
#include "taskbar_buttons.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace testkit;

namespace {

// Saves the geometry of a window to an ini file and reads it back, with a new temporary folder for
// each test. The order of calls matters: SavePos writes only after RestorePos has been called once
// and while a file name is set. The tests therefore call RestorePos first even where no file
// exists yet, and use a second window with the same Key to see what was stored.
class PosSave : public WidgetTest {
protected:
    QTemporaryDir Dir;
    QString File() const { return Dir.filePath(QStringLiteral("windowpos.ini")); }
};

TEST_F(PosSave, WritesTheFiveKeysInOrderAndRestoresThem) {
    QWidget form;
    form.setGeometry(50, 60, 400, 300);
    THvPosSave ps(&form);
    ps.Key = QStringLiteral("CV.VideoWindow");
    ps.SavePos(); // before any restore: nothing
    ps.IniFileName = File();
    ps.SavePos();
    EXPECT_FALSE(QFile::exists(File()));
    // Finding no file still opens the way for writing: CanWrite is true afterwards, and without
    // that a first run could never create the file.
    ps.RestorePos(); // no file: the form stays as it is
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_TRUE(ps.CanWrite);
    // With CanWrite true, the empty file name alone has to stop the write.
    ps.IniFileName.clear();
    ps.SavePos();
    EXPECT_FALSE(QFile::exists(File()));

    ps.IniFileName = File();
    // The size changes after RestorePos, so the 420 read back below proves that SavePos takes the
    // size at the time of saving.
    form.resize(420, 310);
    ps.SavePos();
    const TIniFile ini(File());
    EXPECT_EQ(ini.ReadSection(QStringLiteral("CV.VideoWindow")),
              (QStringList{"X", "Y", "W", "H", "S"}));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CV.VideoWindow"), QStringLiteral("W"), -1), 420);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CV.VideoWindow"), QStringLiteral("S"), -1), 0);

    QWidget other;
    other.resize(10, 10);
    THvPosSave ps2(&other);
    ps2.IniFileName = File();
    ps2.Key = QStringLiteral("CV.VideoWindow");
    ps2.RestorePos();
    EXPECT_EQ(other.size(), QSize(420, 310));
    EXPECT_FALSE(other.isMaximized());
}

TEST_F(PosSave, MaximisedWindows) {
    QWidget form;
    form.resize(300, 200);
    form.show();
    THvPosSave ps(&form);
    ps.IniFileName = File();
    ps.Key = QStringLiteral("CV.Stats");
    ps.RestorePos();
    form.showMaximized();
    ps.SavePos();
    const TIniFile ini(File());
    // A maximised window is stored as W=0, H=0, S=1, so its screen-filling size never passes for
    // the normal one.
    EXPECT_EQ(ini.ReadInteger(ps.Key, QStringLiteral("W"), -1), 0);
    EXPECT_EQ(ini.ReadInteger(ps.Key, QStringLiteral("H"), -1), 0);
    EXPECT_EQ(ini.ReadInteger(ps.Key, QStringLiteral("S"), -1), 1);

    QWidget again;
    again.resize(320, 240);
    again.show();
    THvPosSave ps2(&again);
    ps2.IniFileName = File();
    ps2.Key = ps.Key;
    ps2.RestorePos();
    EXPECT_TRUE(again.isMaximized());
    again.showNormal();
    // The stored zeros were not applied as a size: the window returns to the 320 x 240 it had
    // before RestorePos.
    EXPECT_EQ(again.size(), QSize(320, 240));
}

TEST_F(PosSave, BadValuesAndBadOwners) {
    ASSERT_TRUE(testutil::writeFile(File(), "[CV.ZoneD]\r\nX=12\r\nY=abc\r\nW=1e3\r\nH=250\r\nS=2\r\n"));
    QWidget form;
    form.setGeometry(5, 7, 111, 99);
    THvPosSave ps(&form);
    ps.IniFileName = File();
    ps.Key = QStringLiteral("CV.ZoneD");
    ps.RestorePos();
    // Each key is judged alone. X=12 and H=250 are taken; "abc" and "1e3" are not integers, so Y
    // keeps 7 and W keeps 111.
    EXPECT_EQ(form.pos(), QPoint(12, 7));
    EXPECT_EQ(form.size(), QSize(111, 250));
    EXPECT_FALSE(form.isMaximized()); // only 1 maximises

    // A file in a folder that cannot be written is ignored without a word.
    ps.IniFileName = Dir.filePath(QStringLiteral("missing/sub/windowpos.ini"));
    QFile(Dir.filePath(QStringLiteral("missing"))).open(QIODevice::WriteOnly); // a file where the folder should be
    EXPECT_NO_THROW(ps.SavePos());
    EXPECT_TRUE(Service.messages().empty());

    QWidget parent;
    auto* child = new QWidget(&parent);
    // The owner must be a top-level window; a child widget is refused like a null pointer.
    EXPECT_THROW(THvPosSave bad(child), std::invalid_argument);
    EXPECT_THROW(THvPosSave bad(nullptr), std::invalid_argument);

    // Taskbar tabs: nothing to do on Linux, and nothing breaks.
    taskbar_buttons::AddTaskbarTab(&form);
    taskbar_buttons::DeleteTaskbarTab(&form);
    taskbar_buttons::DeleteTaskbarTab(nullptr);
}

} // namespace
