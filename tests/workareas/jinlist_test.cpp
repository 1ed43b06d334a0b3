// The jingle list dialog: rows 1..9, 0, list files byte for byte, reading other encodings and
// bad files, the fade boxes and what OK and Cancel keep.
#include "frm_jinlist.h"
#include "widget_kit.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "hv_inifile.h"
#include "test_util.h"

#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

class JinListTest : public testkit::WidgetTest {
protected:
    JinListTest() {
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
    }
    ~JinListTest() override { com_settings::SetCurrentProfile(nullptr); }
    QTemporaryDir dir;
    TProfileStd profile;
};

// Rows are captioned 1..9 then 0; a list with only the last slot set is nine empty lines and
// the path, UTF-16 LE with a byte-order mark; a 3-line file fills rows 1 to 3; a file of many
// lines reads ten; a missing file says so and leaves the rows cleared.
TEST_F(JinListTest, RowsAndListFiles) {
    TfrmJinList d;
    d.Load(&profile);
    QStringList captions;
    for (int i = 0; i < d.ListView1->topLevelItemCount(); ++i) captions << d.ListView1->topLevelItem(i)->text(0);
    EXPECT_EQ(captions, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));

    QStringList paths(10);
    paths[9] = "/jingles/ten.mp3";
    d.SetPaths(paths);
    const QString lst = dir.filePath("last.lst");
    ASSERT_TRUE(d.SaveList(lst));
    EXPECT_EQ(testutil::readFile(lst),
              hv_inifile::EncodeText(QString("\r\n").repeated(9) + "/jingles/ten.mp3\r\n", hv_inifile::TTextEncoding::Utf16LE));
    EXPECT_TRUE(testutil::readFile(lst).startsWith("\xFF\xFE"));

    ASSERT_TRUE(testutil::writeFile(dir.filePath("three.lst"),
                                    hv_inifile::EncodeText("/a.mp3\r\n/b.mp3\r\n/c.mp3", hv_inifile::TTextEncoding::Utf16BE)));
    ASSERT_TRUE(d.LoadList(dir.filePath("three.lst")));
    EXPECT_EQ(d.Paths(), (QStringList{"/a.mp3", "/b.mp3", "/c.mp3", "", "", "", "", "", "", ""}));
    EXPECT_EQ(d.ListView1->topLevelItem(1)->text(1), "b.mp3");

    QByteArray many;
    for (int i = 0; i < 10000; ++i) many += "/j" + QByteArray::number(i) + ".mp3\r\n";
    ASSERT_TRUE(testutil::writeFile(dir.filePath("many.lst"), many));
    ASSERT_TRUE(d.LoadList(dir.filePath("many.lst")));
    EXPECT_EQ(d.Paths().size(), 10);
    EXPECT_EQ(d.Paths().last(), "/j9.mp3");

    // Ten paths of the longest a system allows come back whole.
    QStringList longest;
    for (int i = 0; i < 10; ++i) longest << "/" + QString(4094, QChar(u'a' + i));
    d.SetPaths(longest);
    ASSERT_TRUE(d.SaveList(dir.filePath("longest.lst")));
    ASSERT_TRUE(d.LoadList(dir.filePath("longest.lst")));
    EXPECT_EQ(d.Paths(), longest);

    EXPECT_FALSE(d.LoadList(dir.filePath("missing.lst")));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith("An error occurred: "));
    EXPECT_EQ(d.ListView1->topLevelItemCount(), 0);
}

// Files that are not jingle lists (control characters other than TAB, CR and LF: NUL bytes,
// binary files, UTF-16 without a byte-order mark) give the stream-error message and leave the
// rows cleared; an empty file is ten empty rows, and a TAB in a path is kept.
TEST_F(JinListTest, FilesThatAreNotListsAreRefused) {
    QByteArray random(5000, '\0');
    quint32 seed = 99;
    for (char& c : random) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    const struct {
        const char* What;
        QByteArray Bytes;
        QStringList Paths; // empty: refused
    } rows[] = {
        {"NUL bytes", QByteArray("/a.mp3\r\n/b\0.mp3\r\n", 17), {}},
        {"escape", QByteArray("/a.mp3\r\n/b\x1B.mp3\r\n"), {}},
        {"DEL", QByteArray("/a\x7F.mp3\r\n"), {}},
        {"UTF-16 without byte-order mark", hv_inifile::EncodeText("/a.mp3\r\n", hv_inifile::TTextEncoding::Utf16LE).mid(2), {}},
        {"random bytes", random, {}},
        {"empty", QByteArray(), QStringList(10)},
        {"TAB in a path", QByteArray("/a\tb.mp3\n/c.mp3"), QStringList{"/a\tb.mp3", "/c.mp3", "", "", "", "", "", "", "", ""}},
    };
    TfrmJinList d;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        Service.clearRecords();
        d.SetPaths({"/old.mp3"});
        const QString fn = dir.filePath("list.lst");
        ASSERT_TRUE(testutil::writeFile(fn, r.Bytes));
        const bool refused = r.Paths.isEmpty();
        EXPECT_EQ(d.LoadList(fn), !refused);
        if (refused) {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, "An error occurred: the file is not a jingle list.");
            EXPECT_EQ(Service.messages()[0].caption, "Error");
            EXPECT_EQ(d.ListView1->topLevelItemCount(), 0);
        } else {
            EXPECT_TRUE(Service.messages().empty());
            EXPECT_EQ(d.Paths(), r.Paths);
            EXPECT_EQ(d.ListView1->topLevelItemCount(), 10);
        }
    }
}

// OK stores the ten slots (ten empty ones after a failed load), 2.55 s as 2550 ms, the box
// stops at 10.0 s and the main window refreshes its buttons; Cancel keeps only the moved level.
TEST_F(JinListTest, OkAndCancel) {
    while (profile.Jingles()->Count() < 10) profile.Jingles()->Add();
    for (int i = 0; i < 10; ++i) profile.Jingles()->Items(i)->Value = QStringLiteral("/old%1.mp3").arg(i);
    profile.JVol = 30;
    testkit::AnswerModal("frmJinList", {{"tbVol", 70}, {"nbFadeIn", 2.55}}, "Cancel");
    EXPECT_FALSE(frm_jinlist::ShowJingleListDialog(nullptr, {}));
    EXPECT_EQ(profile.JVol, 70);
    EXPECT_EQ(profile.Jingles()->Items(0)->Value, "/old0.mp3");

    Service.answerFiles(QStringList{dir.filePath("missing.lst")});
    int refreshed = 0;
    QStringList atRefresh;
    testkit::AnswerModal("frmJinList", {{"nbFadeIn", 2.55}, {"nbFadeOut", 12.0}, {"chOnlyOne", true}}, "OK",
                         [](QWidget* W) { qobject_cast<TfrmJinList*>(W)->btLoad->click(); });
    EXPECT_TRUE(frm_jinlist::ShowJingleListDialog(nullptr, [&] {
        ++refreshed;
        atRefresh << profile.Jingles()->Items(0)->Value;
    }));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(atRefresh, QStringList{""});
    EXPECT_EQ(profile.Jingles()->Count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(profile.Jingles()->Items(i)->Value.isEmpty()) << i;
    EXPECT_EQ(profile.JingleFadeIn, 2550);
    EXPECT_EQ(profile.JingleFadeOut, 10000);
    EXPECT_TRUE(profile.JingleOnlyOne);
}

} // namespace
