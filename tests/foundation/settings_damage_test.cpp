// Damaged settings files in a real data folder: the read says so, what came before the damage
// stays, the next save keeps the damaged file as ".damaged" and never overwrites the good
// ".bak"; a later good read makes ".bak" copies again.
#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_profile.h"
#include "test_util.h"
#include "ui_service.h"

namespace {

struct FileCase {
    const char* file;
    std::function<QObject*()> make;
    // Reads the file into the object; returns the error text (empty: read whole).
    std::function<QString(QObject*, const QString&)> read;
    std::function<void(QObject*, const QString&)> save;
    const char* early; // a property written before the damage
    QVariant earlyValue;
    const char* late;  // a property written after it
    QVariant lateValue;
};

QString ReadPlayer(QObject* o, const QString& fn)
{
    auto* p = static_cast<TPlayerIni*>(o);
    p->Read(fn);
    return p->ReadSuccessful ? QString() : p->ReadErrorText;
}

QString ReadSystem(QObject* o, const QString& fn)
{
    auto* p = static_cast<TSystemIni*>(o);
    p->Read(fn);
    return p->ReadSuccessful ? QString() : p->ReadErrorText;
}

QString ReadProfile(QObject* o, const QString& fn)
{
    auto* p = static_cast<TProfile*>(o);
    p->Read(fn);
    return p->ReadErrorText;
}

QString ReadBase(QObject* o, const QString& fn)
{
    static_cast<TBaseIni*>(o)->Read(fn, false);
    return QString(); // base.ini keeps no error text
}

const FileCase kFiles[] = {
    {"player.ini", [] { return new TPlayerIni; }, ReadPlayer,
     [](QObject* o, const QString& fn) { static_cast<TPlayerIni*>(o)->Save(fn); }, "NetBuffer", 1234,
     "WeatherValidPeriod", 5},
    {"system.ini", [] { return new TSystemIni; }, ReadSystem,
     [](QObject* o, const QString& fn) { static_cast<TSystemIni*>(o)->Save(fn); }, "MixerFreq", 44100,
     "NormalizeType", 2},
    {"profile.ini", [] { return new TProfile; }, ReadProfile,
     [](QObject* o, const QString& fn) { static_cast<TProfile*>(o)->Save(fn, true); }, "ExplorerPath",
     QStringLiteral("/srv/music"), "SyncManualWithBreak", true},
    {"base.ini", [] { return new TBaseIni; }, ReadBase,
     [](QObject* o, const QString& fn) { static_cast<TBaseIni*>(o)->Save(fn); }, "LastDir", QStringLiteral("/srv/in"),
     "BatchProcessSelectedOnly", true},
};

class DamagedSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        com_settings::SetUserDir(FDir.path());
    }
    void TearDown() override { com_settings::SetUserDir(QString()); }
    QString path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir FDir;
    ui::ScriptedService FUi;
    ui::ScopedService FScope{FUi};
};

// One damaged line in the middle of each settings file, between the two marker properties.
TEST_F(DamagedSettings, OneDamagedLineIsReportedKeptAndNeverSavedOverTheBackup)
{
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.file);
        const QString fn = path(c.file);
        {
            std::unique_ptr<QObject> good(c.make());
            good->setProperty(c.early, c.earlyValue);
            good->setProperty(c.late, c.lateValue);
            c.save(good.get(), fn);
        }
        const QByteArray goodText = testutil::readFile(fn);
        ASSERT_EQ(testutil::readFile(fn + QStringLiteral(".bak")), goodText);

        // The damage: a line that is no property, at the start of the line after the early one.
        ASSERT_GE(goodText.indexOf(c.early), 0);
        const qsizetype at = goodText.indexOf('\n', goodText.indexOf(c.early)) + 1;
        ASSERT_GT(at, 0);
        ASSERT_LT(at, goodText.indexOf(c.late));
        QByteArray damaged = goodText;
        damaged.insert(at, "  = 'broken\r\n");
        ASSERT_TRUE(testutil::writeFile(fn, damaged));

        std::unique_ptr<QObject> s(c.make());
        const QString err = c.read(s.get(), fn);
        if (std::string(c.file) != "base.ini") {
            EXPECT_TRUE(err.contains(QStringLiteral("line"))) << err.toStdString();
        }
        EXPECT_EQ(s->property(c.early), c.earlyValue);
        EXPECT_NE(s->property(c.late), c.lateValue);

        c.save(s.get(), fn);
        EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".damaged")), damaged);
        EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".bak")), goodText);
        // A second save keeps the first damaged copy and still leaves the backup alone.
        s->setProperty(c.early, c.earlyValue);
        c.save(s.get(), fn);
        EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".damaged")), damaged);
        EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".bak")), goodText);

        // The saved file reads whole: from now on every save is copied to ".bak" again.
        std::unique_ptr<QObject> again(c.make());
        EXPECT_EQ(c.read(again.get(), fn), QString());
        c.save(again.get(), fn);
        EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".bak")), testutil::readFile(fn));
    }
    EXPECT_TRUE(FUi.messages().empty());
}

// A damaged file that cannot be kept beside itself is not saved over: the operator is told.
TEST_F(DamagedSettings, DamagedFileThatCannotBeKeptIsNotSavedOver)
{
    const QString fn = path("player.ini");
    const QByteArray damaged = "object PlayerIni: TPlayerIni\r\n  NetBuffer = 777\r\n  = \r\nend\r\n";
    ASSERT_TRUE(testutil::writeFile(fn, damaged));
    ASSERT_TRUE(QDir().mkdir(fn + QStringLiteral(".damaged"))); // a folder in the way
    TPlayerIni p;
    p.Read(fn);
    EXPECT_FALSE(p.ReadSuccessful);
    EXPECT_EQ(p.NetBuffer, 777);
    p.Save(fn);
    EXPECT_EQ(testutil::readFile(fn), damaged);
    EXPECT_FALSE(QFile::exists(fn + QStringLiteral(".bak")));
    const auto msgs = FUi.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("Error saving file (player.ini): Cannot keep the damaged file")))
        << msgs[0].text.toStdString();
}

// player.ini cut at every byte: whatever the read gives, a save after it never overwrites the
// good ".bak", and a file that did not read whole is kept as ".damaged".
TEST_F(DamagedSettings, FileCutAtAnyByteNeverCostsTheGoodBackup)
{
    const QString fn = path("player.ini");
    const QString bak = fn + QStringLiteral(".bak");
    const QString kept = fn + QStringLiteral(".damaged");
    {
        TPlayerIni good;
        good.NetBuffer = 4321;
        good.RemotePassword = QStringLiteral("s3cret");
        good.WeatherValidPeriod = 5;
        good.Save(fn);
    }
    const QByteArray goodText = testutil::readFile(fn);
    ASSERT_EQ(testutil::readFile(bak), goodText);
    for (qsizetype cut = 0; cut <= goodText.size(); ++cut) {
        ASSERT_TRUE(testutil::writeFile(fn, goodText.left(cut)));
        QFile::remove(kept);
        TPlayerIni p;
        p.Read(fn);
        p.Save(fn);
        ASSERT_EQ(testutil::readFile(bak), goodText) << cut;
        if (p.ReadSuccessful) {
            EXPECT_FALSE(QFile::exists(kept)) << cut;
            EXPECT_EQ(p.WeatherValidPeriod, 5) << cut;
        } else {
            EXPECT_EQ(testutil::readFile(kept), goodText.left(cut)) << cut;
        }
    }
    EXPECT_TRUE(FUi.messages().empty());
}

} // namespace
