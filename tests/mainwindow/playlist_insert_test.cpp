// The Playlist menu's insert commands on the shown playlist: which item each dialog's answer
// becomes and where it goes, the folder scan, list files, and the recorder's start.
#include "playlist_cmd_fixture.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "dm_player.h"
#include "frames_services.h"
#include "frm_addtts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

namespace {

using windowtest::PlaylistCmdTest;

class PlaylistInsertTest : public PlaylistCmdTest {
protected:
    void TearDown() override {
        frames_services::ResetServices();
        PlaylistCmdTest::TearDown();
    }
};

// Each special-item command through its real dialog: the item and its broadcast title, after
// the first selected row (appended without a selection); a cancelled dialog inserts nothing.
TEST_F(PlaylistInsertTest, SpecialItemsTable) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav")), c = Tone(QStringLiteral("c.wav"));
    QDir().mkpath(path(QStringLiteral("folder")));
    frames_services::Services().MyInputQuery = [&](const QString& C, const QString& P, QString& V) {
        EXPECT_EQ(C, QStringLiteral("Comment text"));
        EXPECT_TRUE(P.isEmpty());
        V = QStringLiteral("News");
        return true;
    };
    const QString addr = QStringLiteral("http://127.0.0.1:8000/live");
    QString voiceId;
    struct Row {
        const char* action;
        const char* dialog;
        testkit::ModalFields fields;
        std::function<void(QWidget*)> act;
        QString item, title;
    } table[] = {
        {"Addcommandbeta1", "InsCommandFrm", {{"ComboBox1", "stop"}}, {}, QStringLiteral("stop.command"), QString()},
        {"Addcommandbeta1", "InsCommandFrm", {{"ComboBox1", path(QStringLiteral("folder"))}}, {}, path(QStringLiteral("folder")), QString()},
        {"Addcommandbeta1", "InsCommandFrm", {{"ComboBox1", "hello"}}, {}, QStringLiteral("hello"), QString()},
        {"AddURL1", "StringQryFrm", {{"ComboBox1", addr}, {"chPodcast", true}, {"Edit1", 1}, {"edSeconds", 30}, {"Edit3", "Live"}}, {},
         addr + QStringLiteral(" podcast #90"), QStringLiteral("Live")},
        {"AddURL1", "StringQryFrm", {{"ComboBox1", addr}, {"edHours", 1}, {"Edit1", 2}, {"edSeconds", 3}, {"Edit3", "Live"}}, {},
         addr + QStringLiteral(" #3723"), QStringLiteral("Live")},
        {"AddURL1", "StringQryFrm", {{"ComboBox1", addr + " 5"}}, {}, addr + QStringLiteral(" #300"), QString()},
        {"AddTexttoSpeech1", "AddTTSFrm", {{"ComboBox1", "-3"}, {"Memo1", "a\nb"}}, {}, QStringLiteral("TTS=-3;a b"), QString()},
        {"AddTexttoSpeech1", "AddTTSFrm", {{"ComboBox1", "0"}, {"cbVoices", 1}, {"Memo1", "t"}},
         [&](QWidget* W) { voiceId = qobject_cast<TAddTTSFrm*>(W)->FVoiceIds.value(1); }, QString(), QString()},
        {"N65", "FrmAddLineIn", {{"chInput", 1}, {"edMinutes", 1}, {"edSeconds", 5}, {"Edit3", "Studio"}}, {},
         com_settings::DataFolder() + QStringLiteral("line2.in #65"), QStringLiteral("Studio")},
        {"Addcomment1", nullptr, {}, {}, QStringLiteral("News.comment"), QString()},
        {"Insertsilence1", "TimedPauseFrm", {{"edSeconds", 30}, {"Edit3", "Quiet"}}, {}, QStringLiteral("pause #30"),
         QStringLiteral("Quiet")},
        {"AddDTMFGenerator1", "DTMFGenFrm", {{"Edit1", "12#"}}, {}, QStringLiteral("DTMF=12#"), QString()},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.action);
        for (const bool selected : {false, true}) {
            Fill(f, {a, b, c});
            if (selected) Select(f, {0, 2});
            else f->ClearSelection();
            if (r.dialog) {
                testkit::AnswerModal(QLatin1String(r.dialog), r.fields, QStringLiteral("Cancel"));
                form->Action(r.action)->trigger();
                EXPECT_EQ(Entries(f), (QStringList{a, b, c}));
                testkit::AnswerModal(QLatin1String(r.dialog), r.fields, QStringLiteral("OK"), r.act);
            }
            form->Action(r.action)->trigger();
            const int at = selected ? 1 : 3;
            ASSERT_EQ(f->Playlist()->Count(), 4);
            const QString item = r.item.isEmpty() ? QStringLiteral("TTS=+0:") + voiceId + QStringLiteral(";t") : r.item;
            EXPECT_EQ(f->Playlist()->Items(at)->FN, item);
            EXPECT_EQ(f->Playlist()->Items(at)->BroadcastTitle, r.title);
        }
    }
    EXPECT_FALSE(voiceId.isEmpty()); // espeak-ng lists its voices
    // The URL is remembered first in the profile's list, the titles in theirs.
    EXPECT_TRUE(form->Profile()->UrlHistory.startsWith(addr + QStringLiteral(" #300")));
    EXPECT_TRUE(form->Profile()->TitleHistory.startsWith(QStringLiteral("Quiet\r\nStudio")));
}

// Without the editing right no dialog opens and nothing goes in; without a shown playlist the
// command ends silently.
TEST_F(PlaylistInsertTest, RightFirstThenShownPlaylist) {
    StartWithTabs({0, 2});
    Deny(ucEditPlaylist);
    form->Action("Insertsilence1")->trigger();
    EXPECT_EQ(Service.messages().size(), 1u);
    Deny({});
    Show(1);
    Service.clearRecords();
    form->Action("Insertsilence1")->trigger();
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_EQ(Frame(0)->Playlist()->Count(), 0);
}

// Files, a folder in the scan's order, a list file as one item and as its tracks.
TEST_F(PlaylistInsertTest, FilesFoldersAndLists) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav"));
    Fill(f, {a});
    // Several files in one undo step.
    Service.answerFiles(QStringList{b, a});
    form->Action("N25")->trigger();
    EXPECT_EQ(Entries(f), (QStringList{a, b, a}));
    const ui::FileDialogRequest r = Service.fileRequests().back();
    EXPECT_EQ(r.mode, ui::FileDialogRequest::OpenMultiple);
    EXPECT_TRUE(r.filter.endsWith(QStringLiteral("|Line Input (line.in)|line.in")));
    f->Undo();
    EXPECT_EQ(Entries(f), QStringList{a});

    // The folder: its playable files in the scan's order.
    const QString dir = path(QStringLiteral("scan"));
    QDir().mkpath(dir + QStringLiteral("/b sub"));
    for (const char* n : {"A2.wav", "a1.wav", "b sub/x.wav", "c.wav", "notes.txt"})
        ASSERT_TRUE(QFile::copy(Tone(QStringLiteral("a.wav")), dir + QLatin1Char('/') + QLatin1String(n)));
    Service.answerFolder(dir);
    form->Action("Addfolder1")->trigger();
    const QStringList scanned = Entries(f).mid(1);
    EXPECT_EQ(scanned.size(), 4);
    EXPECT_EQ(scanned, frames_services::ScanFolder(dir));
    Service.answerFolder(std::nullopt);
    form->Action("Addfolder1")->trigger();
    EXPECT_EQ(f->Playlist()->Count(), 5);

    // A list file: one item, or its tracks after the first selected row.
    const QString m3u = path(QStringLiteral("two.m3u8"));
    ASSERT_TRUE(testutil::writeFile(m3u, QStringLiteral("#EXTM3U\n%1\n%2\n").arg(b, b).toUtf8()));
    Fill(f, {a, a});
    Select(f, {0});
    Service.answerFiles(QStringList{m3u});
    form->Action("N47")->trigger();
    EXPECT_EQ(Entries(f), (QStringList{a, m3u, a}));
    Fill(f, {a, a});
    Select(f, {0});
    Service.answerFiles(QStringList{m3u});
    form->Action("N58")->trigger();
    EXPECT_EQ(Entries(f), (QStringList{a, b, b, a}));
    // An unreadable list inserts nothing.
    Service.answerFiles(QStringList{path(QStringLiteral("missing.m3u8"))});
    form->Action("N58")->trigger();
    EXPECT_EQ(f->Playlist()->Count(), 4);
}

// "Add teaser..." with no remembered teaser, the dialog confirmed at once.
TEST_F(PlaylistInsertTest, TeaserFromItsDialog) {
    StartWithTabs({0});
    form->Profile()->TeaserLast.clear();
    QTimer::singleShot(0, [] {
        for (int i = 0; i < 200; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                d->accept();
                return;
            }
            QCoreApplication::processEvents();
        }
    });
    form->Action("Addteaser1")->trigger();
    ASSERT_EQ(Frame(0)->Playlist()->Count(), 1);
    EXPECT_EQ(Frame(0)->Playlist()->Items(0)->FN, QStringLiteral("TEASER=|||P|10||4|R|5000|R|0"));
}

// "Record voice-track..." starts the recorder of the program folder with the window's bus id
// only, also with a cart wall shown and without the editing right.
TEST_F(PlaylistInsertTest, RecorderStartsWithTheBusId) {
    StartWithTabs({0, 2});
    Show(1);
    Deny(ucEditPlaylist);
    dm_player::SetMainWindowBusId(4242);
    form->Action("Recordvoicetrack1")->trigger();
    dm_player::SetMainWindowBusId(0);
    ASSERT_EQ(Service.processes().size(), 1u);
    EXPECT_EQ(Service.processes()[0].program, com_settings::ProgramDir() + QStringLiteral("cuebooth"));
    EXPECT_EQ(Service.processes()[0].arguments, QStringList{QStringLiteral("4242")});
    EXPECT_TRUE(Service.messages().empty());
}

// The recorder really starts: a fake "cuebooth" in the program folder writes the arguments it
// was given; it gets exactly the window's bus id.
TEST_F(PlaylistInsertTest, FakeRecorderInTheProgramFolderGetsTheBusId) {
    StartWithTabs({0});
    const QString program = com_settings::ProgramDir() + QStringLiteral("cuebooth");
    const QString out = com_settings::ProgramDir() + QStringLiteral("cuebooth.args");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    // Processes start for real; the rest stays scripted.
    struct TRealStarts : ui::ScriptedService {
        QString startProcess(const ui::ProcessRequest& ARequest, qint64* AId) override {
            return ui::WidgetService().startProcess(ARequest, AId);
        }
    } real;
    ui::ScopedService scope(real);
    dm_player::SetMainWindowBusId(31337);
    form->Action("Recordvoicetrack1")->trigger();
    dm_player::SetMainWindowBusId(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 30000)) << "the fake recorder did not start";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("1\n31337\n"));
}

// The menu bar gives up the mnemonics of the Playlist menu's Alt keys, translated titles too:
// Alt+D and Alt+W reach "Add folder..." and "Add comment..." also under a translation whose
// titles use D and W.
TEST_F(PlaylistInsertTest, PlaylistAltKeysWinOverMenuTitles) {
    struct Case {
        const char* title;
        const char* shown;
    } cases[] = {
        {"&File", "File"},   {"&datei", "datei"}, {"E&xtras", "E&xtras"}, {"A&&B &Cart", "A&&B Cart"},
        {"&Help", "&Help"},  {"&&W", "&&W"},      {"Wo&ché", "Woché"},   {"Vista &u", "Vista u"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plmain::WithoutTakenMnemonic(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown)) << c.title;

    StartWithTabs({0});
    QStringList titles;
    for (QAction* a : form->menuBar()->actions())
        if (a->menu()) titles << a->menu()->title();
    EXPECT_TRUE(titles.contains(QStringLiteral("&Playlist"))) << titles.join(' ').toStdString();
    for (const QString& t : titles) EXPECT_EQ(plmain::WithoutTakenMnemonic(t), t);

    form->findChild<QMenu*>(QStringLiteral("File1"))->setTitle(QStringLiteral("&Datei"));
    form->findChild<QMenu*>(QStringLiteral("View1"))->setTitle(QStringLiteral("&Wiedergabe"));
    form->TranslateUI();
    EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("File1"))->title(), QStringLiteral("Datei"));
    ASSERT_TRUE(Activate());
    QTest::keyClick(form.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(Service.folderRequests().size(), 1u);
    int comments = 0;
    frames_services::Services().MyInputQuery = [&](const QString& C, const QString&, QString&) {
        comments += C == QStringLiteral("Comment text");
        return false;
    };
    QTest::keyClick(form.get(), Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(comments, 1);
    frames_services::ResetServices();
}

} // namespace
