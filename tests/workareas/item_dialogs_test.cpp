// The special-item, track-list, container, repeat and fillers dialogs driven as a user would:
// the item texts they give, how they pre-fill from an item, and how they refuse bad input.
#include "frm_addURL.h"
#include "frm_addcommand.h"
#include "frm_addtracklist.h"
#include "frm_addtts.h"
#include "frm_container.h"
#include "frm_repeat.h"
#include "frm_sweeperrpt.h"
#include "tool_dialogs.h"
#include "widget_kit.h"
#include "workareas_host.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_editor.h"
#include "frames_services.h"
#include "fr_playlist.h"
#include "hv_utils_system.h"
#include "test_util.h"
#include "TrackList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class ItemDialogsTest : public testkit::WidgetTest {
protected:
    ItemDialogsTest() {
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        tool_dialogs::InstallToolDialogs();
        workareas::SetWorkAreasHost(&host);
    }
    ~ItemDialogsTest() override {
        workareas::SetWorkAreasHost(nullptr);
        frames_services::ResetServices();
        frm_addtts::SetVoiceLister(nullptr);
        com_settings::SetCurrentProfile(nullptr);
    }
    struct THost : IWorkAreasHost {
        bool FinishInitDone() const override { return true; }
        void UpdateInterfaceFromProfile(bool) override {}
        void LoadButtonStyles(bool) override {}
        void RequestProfileSave() override {}
        void ShareKeys(QWidget*) override {}
        QAction* AdditionalZoneItem() const override { return nullptr; }
        void UpdateAdditionalWZState() override {}
        QWidget* MainWindow() const override { return nullptr; }
        void NewSchedulerEvent(const QString& A) override { Events << A; }
        QStringList Events;
    } host;
    QTemporaryDir dir;
    TProfile profile;
};

// Editing a stream item through the special-item editor: the boxes show the address with
// "podcast", the Podcast tick and 0:1:30; OK unchanged gives the same item back. An empty
// address is refused with "URL required." and the dialog stays open.
TEST_F(ItemDialogsTest, StreamItemPrefillAndEmptyAddress) {
    const QString a = QStringLiteral("http://127.0.0.1:8000/live");
    QStringList shown;
    testkit::AnswerModal("StringQryFrm", {}, "OK", [&](QWidget* W) {
        auto* d = qobject_cast<TStringQryFrm*>(W);
        shown << d->ComboBox1->currentText() << (d->chPodcast->isChecked() ? "ticked" : "clear")
              << QStringLiteral("%1:%2:%3").arg(d->edHours->value()).arg(d->Edit1->value()).arg(d->edSeconds->value())
              << d->Edit3->currentText();
    });
    QString item, title;
    EXPECT_EQ(cv_editor::EditSpecialItem(a + " podcast #90", "Live", item, title, false, false), 2);
    EXPECT_EQ(shown, (QStringList{a + " podcast", "ticked", "0:1:30", "Live"}));
    EXPECT_EQ(item, a + " podcast #90");
    EXPECT_EQ(title, "Live");
    EXPECT_TRUE(profile.UrlHistory.startsWith(a + " podcast #90"));

    testkit::AnswerModal("StringQryFrm", {{"ComboBox1", "  "}}, "OK");
    testkit::AnswerModal("StringQryFrm", {{"ComboBox1", a}}, "OK");
    EXPECT_TRUE(frm_addURL::ShowAddURLDialog(item, title, QString(), true, QString(), QString()));
    EXPECT_EQ(item, a + " #0");
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "URL required.");
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);
}

// Track lists: the modes and options give their flags; an empty path is refused and the dialog
// stays; a position the source refuses warns and still gives the item; "Create event..." hands
// the series command to the scheduler (the dialog stays) or, for the wizard, closes with it.
TEST_F(ItemDialogsTest, TrackListFlagsPositionAndEvents) {
    struct Case {
        testkit::ModalFields fields;
        QString item;
    } cases[] = {
        {{{"Edit1", "/music"}, {"rbSeries", true}, {"chRecurse", true}}, "/music*1C"},
        {{{"Edit1", "/music"}, {"rbRandom", true}}, "/music*1"},
        {{{"Edit1", "/music"}, {"rbInOrder", true}}, "/music*8"},
    };
    for (const Case& c : cases) {
        testkit::AnswerModal("frmAddTrackList", c.fields, "OK");
        QString item;
        EXPECT_TRUE(frm_addtracklist::ShowAddTrackListDialog(item, QString()));
        EXPECT_EQ(item, c.item);
    }
    // Empty path, then a path in order with a changed position the list refuses.
    testkit::AnswerModal("frmAddTrackList", {}, "OK");
    testkit::AnswerModal("frmAddTrackList", {{"Edit1", "/music"}, {"rbInOrder", true}, {"edPosition", 3}}, "OK");
    QString item;
    EXPECT_TRUE(frm_addtracklist::ShowAddTrackListDialog(item, QString()));
    EXPECT_EQ(item, "/music*8");
    const auto m = Service.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Please select playlist/folder.");
    EXPECT_EQ(m[1].text, "Setting position for the Track List failed. Possible causes: the Track List did not play yet "
                         "ot track source is empty.");
    EXPECT_EQ(m[1].caption, "Position");

    // Pre-filled from an item: Series with Recurse; "Create event..." goes to the scheduler.
    testkit::AnswerModal("frmAddTrackList", {}, "Cancel", [](QWidget* W) {
        auto* d = qobject_cast<TfrmAddTrackList*>(W);
        EXPECT_TRUE(d->rbSeries->isChecked());
        EXPECT_TRUE(d->chRecurse->isChecked());
        EXPECT_FALSE(d->chIgnoreRepeat->isEnabled());
        EXPECT_EQ(d->edPosition->value(), 1);
        ASSERT_TRUE(d->btCreateEvent->isVisible());
        d->btCreateEvent->click();
        EXPECT_TRUE(d->isVisible());
    });
    EXPECT_FALSE(frm_addtracklist::ShowAddTrackListDialog(item, "/music*14"));
    EXPECT_EQ(host.Events, QStringList{"series advance /music*1C"});
    testkit::AnswerModal("frmAddTrackList", {}, "Create event...");
    EXPECT_TRUE(frm_addtracklist::ShowAddTrackListDialog(item, "/music*14", true));
    EXPECT_EQ(item, "series advance /music*1C");
    EXPECT_EQ(host.Events.size(), 1);
}

// A source that has played shows the next position (last index 5: 6); leaving the box sets
// nothing, a changed value moves the list.
TEST_F(ItemDialogsTest, TrackListPositionOfAPlayedSource) {
    QDir(dir.path()).mkpath(QStringLiteral("eight"));
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("eight/%1.mp3").arg(i)), "x"));
    const QString source = dir.filePath(QStringLiteral("eight")) + QStringLiteral("*8");
    TTrackList& list = TrackList::Instance();
    for (int i = 0; i < 5; ++i) list.GetNextTrack(source, true, true);
    ASSERT_EQ(list.GetPositionInList(source), 5);
    testkit::AnswerModal("frmAddTrackList", {}, "OK", [](QWidget* W) {
        EXPECT_EQ(qobject_cast<TfrmAddTrackList*>(W)->edPosition->value(), 6);
    });
    QString item;
    EXPECT_TRUE(frm_addtracklist::ShowAddTrackListDialog(item, source));
    EXPECT_EQ(item, source);
    EXPECT_EQ(list.GetPositionInList(source), 5);
    testkit::AnswerModal("frmAddTrackList", {{"edPosition", 3}}, "OK");
    EXPECT_TRUE(frm_addtracklist::ShowAddTrackListDialog(item, source));
    EXPECT_EQ(list.GetPositionInList(source), 2);
    EXPECT_TRUE(Service.messages().empty());
    list.PurgeTrackList(source);
}

// A container of three files gives their container text and opens again with three rows.
TEST_F(ItemDialogsTest, ContainerOfThreeFiles) {
    const QStringList files{dir.filePath("a.mp3"), dir.filePath("b.mp3"), dir.filePath("c.mp3")};
    for (const QString& f : files) ASSERT_TRUE(testutil::writeFile(f, "x"));
    Service.answerFiles(files);
    testkit::AnswerModal("ContainerFrm", {}, "OK", [](QWidget* W) { qobject_cast<TContainerFrm*>(W)->N25->trigger(); });
    QString item;
    ASSERT_TRUE(frm_container::ShowContainerDialog(item, QString()));
    EXPECT_TRUE(item.startsWith("container=")) << item.toStdString();
    int rows = -1;
    testkit::AnswerModal("ContainerFrm", {}, "Cancel",
                         [&](QWidget* W) { rows = qobject_cast<TContainerFrm*>(W)->Frame->Playlist()->Count(); });
    QString again;
    EXPECT_FALSE(frm_container::ShowContainerDialog(again, item));
    EXPECT_EQ(rows, 3);
}

// Repeat rules: "1 week" sets 10080 with a label of seven days; under an hour the label hides;
// OK stores the values in player.ini; the sweeper dialog's caption says "Sweeper".
TEST_F(ItemDialogsTest, RepeatRulesIntervalsAndStore) {
    testkit::AnswerModal("frmRepeat", {{"chAlbum", true}}, "OK", [](QWidget* W) {
        auto* d = qobject_cast<TfrmRepeat*>(W);
        QAction* week = d->pmInterval->findChild<QAction*>("mi10");
        ASSERT_NE(week, nullptr);
        EXPECT_EQ(week->text(), "1 week");
        // The drop-down button pops the interval menu up under the row; "1 week" is chosen.
        QTimer::singleShot(0, d, [d, week] {
            EXPECT_TRUE(d->pmInterval->isVisible());
            d->pmInterval->setActiveAction(week);
            testkit::KeyTap(d->pmInterval, Qt::Key_Return);
        });
        d->Rows[2].Drop->click();
        EXPECT_EQ(d->Rows[2].UpDown->value(), 10080);
        EXPECT_FALSE(d->Rows[2].Label->isHidden());
        EXPECT_TRUE(d->Rows[2].Label->text().startsWith("(7")) << d->Rows[2].Label->text().toStdString();
        d->Rows[0].UpDown->setValue(59);
        EXPECT_TRUE(d->Rows[0].Label->isHidden());
    });
    EXPECT_TRUE(frm_repeat::ShowTrackListRepeatDialog());
    EXPECT_TRUE(com_settings::PlayerIni()->DoNotRepeatAlbum);
    EXPECT_EQ(com_settings::PlayerIni()->DoNotRepeatAlbumTime, 10080);
    EXPECT_EQ(com_settings::PlayerIni()->DoNotRepeatArtistTime, 59);
    const QByteArray ini = testutil::readFile(dir.filePath("player.ini"));
    EXPECT_TRUE(ini.contains("DoNotRepeatAlbumTime = 10080")) << ini.toStdString();

    QString caption;
    testkit::AnswerModal("SweeperRptFrm", {}, "Cancel", [&](QWidget* W) { caption = W->windowTitle(); });
    frm_sweeperrpt::ShowSweeperRepeatDialog();
    EXPECT_TRUE(caption.startsWith("Sweeper")) << caption.toStdString();
}

// The hooks: the event editor's fillers, the command dialog of the event actions, the speech
// dialog with a failing voice list ("(Default)" only, with the error).
TEST_F(ItemDialogsTest, HooksAndVoiceListFailure) {
    frames_services::TFillersValues v{"/old", 90, false, false};
    testkit::AnswerModal("FillersFrm", {{"edFillers", "/sweepers"}, {"uFillerAmt", 120}, {"chSubfolders", true}}, "OK");
    ASSERT_TRUE(frames_services::Services().FillersDialog(v));
    EXPECT_EQ(v.Source, "/sweepers");
    EXPECT_EQ(v.MaxAmount, 120);
    EXPECT_TRUE(v.Recurse);

    QString fname;
    testkit::AnswerModal("InsCommandFrm", {{"ComboBox1", "scheduler off"}}, "OK");
    ASSERT_TRUE(frames_services::Services().CommandDialog(nullptr, fname));
    EXPECT_EQ(fname, "scheduler off.command");

    frm_addtts::SetVoiceLister([](std::vector<std::pair<QString, QString>>&) { return QStringLiteral("no data"); });
    int voices = 0;
    testkit::AnswerModal("AddTTSFrm", {{"Memo1", "x"}}, "OK",
                         [&](QWidget* W) { voices = qobject_cast<TAddTTSFrm*>(W)->cbVoices->count(); });
    frames_services::TSpecialItemEdit e;
    e.Item = "TTS=+2;old";
    ASSERT_TRUE(frames_services::Services().SpecialItemDialog(frames_services::TSpecialKind::TTS, e));
    EXPECT_EQ(e.NewItem, "TTS=+2;x");
    EXPECT_EQ(voices, 1);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "Error getting voices list: no data");
}

// "Select program": a program browsed to goes into the box as one word of the command line,
// whatever its folder's name holds, and the line then starts that program with the arguments
// typed after it.
TEST_F(ItemDialogsTest, ABrowsedProgramStartsFromItsWholePath) {
    const QString names[] = {"bad station", "say \"hi\"", "it's", "Ñandú Радио 電台", "&%#,;", "\"", "plain"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = dir.path() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString prog = folder + "/tool";
        ASSERT_TRUE(testutil::writeFile(prog, "#!/bin/sh\nexit 0\n"));
        ASSERT_TRUE(QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Service.answerFiles(QStringList{prog});
        testkit::AnswerModal("FrmRun", {}, "OK", [](QWidget* D) { D->findChild<QPushButton*>("Button1")->click(); });
        QString line;
        ASSERT_TRUE(frames_services::Services().SelectProgramDialog(nullptr, line));
        const size_t before = Service.processes().size();
        EXPECT_EQ(hv_utils::StartProgram(line + " -x"), "") << line.toStdString();
        ASSERT_EQ(Service.processes().size(), before + 1) << line.toStdString();
        EXPECT_EQ(Service.processes().back().program, prog);
        EXPECT_EQ(Service.processes().back().arguments, QStringList{"-x"});
    }
}

} // namespace
