// The settings dialog's frame: the entry points, card switching by keyboard, help, the order
// of OK (side effects, the two settings files, re-initialised outputs, the restart question),
// the identifier check and Cancel; the main window's settings command as the program installs
// it, answered without a window.
#include "settings_fixture.h"

#include "com_settings_types.h"
#include "plmain_core.h"
#include "plmain_settings.h"
#include "settings_binding.h"
#include "settings_card.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QStackedWidget>
#include <QTreeWidget>

using namespace settingstest;

namespace {

// Opens the settings dialog over a recording host and message service and checks how it is
// entered, walked, confirmed and cancelled. A test prepares the shared settings, acts on the
// dialog's tree, controls or buttons, then compares Host.Log, Service.messages(), the dialog's
// result and the saved files. The settings objects are reached through com_settings and outlive a
// dialog, so what must be loaded is set before opening, and what OK must notice as changed is set
// after.
class FrameTest : public SettingsTest {};

// Gives the flat number of the tree's current item. Children count too, in display order, so the
// 14 top items and their 5 children make entries 0 to 18.
int CurrentEntry(TfrmSettings& D) { return D.EntryIndex(D.TreeView1->currentItem()); }

} // namespace

// The start request (sel, sub) is turned into a flat entry: 2 with sub 1 gives entry 4, on card 2
// as sub-card 2, while 2 with sub 5, -1 and 19 match no entry and fall back to entry 0.
TEST_F(FrameTest, EntryPointsSelectCardSubCardAndHelp) {
    struct Case {
        int sel, sub;
        int entry, card, subCard;
        const char* help;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, "general.htm"},       {1, 0, 1, 1, 0, "file_types.htm"},
        {5, 0, 5, 4, 0, "microphone___line-in.htm"},
        {2, 1, 4, 2, 2, "playback.htm"},      {3, 0, 3, 2, 1, "playback.htm"},
        {7, 0, 7, 5, 1, "view.htm"},          {10, 0, 10, 7, 1, "metadata.htm"},
        {9, 0, 9, 7, 0, "broadcast.htm"},     {14, 0, 14, 10, 0, "controls.htm"},
        {2, 5, 0, 0, 0, "general.htm"},       {-1, 0, 0, 0, 0, "general.htm"},
        {19, 0, 0, 0, 0, "general.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sel << "," << c.sub);
        // An empty page is put into the program's help folder, so the help button has a file to
        // open and its full path can be compared.
        QFile page(Program.filePath(QStringLiteral("Lang/En/help/") + QLatin1String(c.help)));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.close();
        auto d = std::make_unique<TfrmSettings>(nullptr, Host);
        d->ItemSel = c.sel;
        d->ItemSelSub = c.sub;
        // Both flags are raised before show() to prove that showing the dialog clears them:
        // filling the controls must not count as a change by the user.
        d->NeedRestart = d->NeedReinitDtmf = true;
        d->show();
        EXPECT_FALSE(d->NeedRestart);
        EXPECT_FALSE(d->NeedReinitDtmf);
        EXPECT_TRUE(d->InitFinished);
        EXPECT_EQ(CurrentEntry(*d), c.entry);
        EXPECT_EQ(d->pcSettings->currentIndex(), c.card);
        EXPECT_EQ(TfrmSettings::SubCardOfEntry(c.entry), c.subCard);
        EXPECT_EQ(d->GroupBox8->text(), d->Entry(c.entry)->text(0));
        EXPECT_EQ(d->HelpTopic(), QLatin1String(c.help));
        Service.clearRecords();
        d->Button9->click();
        ASSERT_EQ(Service.openedUrls().size(), 1u);
        EXPECT_EQ(Service.openedUrls()[0], QFileInfo(page).absoluteFilePath());
    }
}

TEST_F(FrameTest, TreeHasItsEntriesAndIsWalkedByKeyboard) {
    auto d = Open();
    QStringList top;
    for (int i = 0; i < d->TreeView1->topLevelItemCount(); ++i) top << d->TreeView1->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList{"General", "File Types", "Playback", "Recording", "View", "Silence Detector", "Broadcast",
                                "Report", "Video", "Controls", "DTMF", "API", "Scheduler", "Relay"}));
    EXPECT_EQ(d->pcSettings->count(), TfrmSettings::kCardCount);
    // Card 3 has no entry in the tree but keeps its index, which is why the table below steps from
    // card 2 to card 4.
    EXPECT_EQ(d->pcSettings->widget(3)->objectName(), QStringLiteral("ts19_unused"));
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    d->TreeView1->setFocus();
    // Every entry in display order, the card following.
    const int cards[] = {0, 1, 2, 2, 2, 4, 5, 5, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 14};
    // The entry is checked before Down is pressed, so round 0 tests the starting entry. Down also
    // reaches children, such as entries 3 and 4 below Playback, which needs their parents
    // expanded. The press in the last round finds no further row.
    for (int i = 0; i < TfrmSettings::kEntryCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CurrentEntry(*d), i);
        EXPECT_EQ(d->pcSettings->currentIndex(), cards[i]);
        testkit::KeyTap(d->TreeView1, Qt::Key_Down);
    }
    testkit::KeyTap(d->TreeView1, Qt::Key_Home);
    EXPECT_EQ(CurrentEntry(*d), 0);
    // Tab leaves the tree for the card shown, in the card's order, then the buttons.
    testkit::KeyTap(d->TreeView1, Qt::Key_End);
    // Four steps up from the last entry, 18, lead to entry 14, Controls.
    testkit::KeyTap(d->TreeView1, Qt::Key_Up);
    testkit::KeyTap(d->TreeView1, Qt::Key_Up);
    testkit::KeyTap(d->TreeView1, Qt::Key_Up);
    testkit::KeyTap(d->TreeView1, Qt::Key_Up);
    ASSERT_EQ(CurrentEntry(*d), 14);
    QStringList order;
    // Each Tab goes to the widget that the previous one focused, and the loop ends after 14 names:
    // the card's 12 controls, then Button1 and Button3. A lost focus stops the test before the
    // null pointer is used.
    for (QWidget* w = d->TreeView1; order.size() < 14;) {
        testkit::KeyTap(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        order << w->objectName();
    }
    EXPECT_EQ(order, (QStringList{"cbcbreak", "cbcrnd", "cbcvolume", "cbcrepeat", "cbcrepeatlist", "chControlManual",
                                  "chPrelistenMutePlaylist", "chSchedulerOn", "cbPlayFunction", "cbMouseDblFunction",
                                  "cbMouseDoubleOtherLists", "btHotKeys", "Button1", "Button3"}));
}

// Hooks run by the number of their step, not in the order they were added. Within a step the
// earlier registration comes first: the General card adds its own while the dialog opens, so
// "Taskbar 1" stands before "hook 1".
TEST_F(FrameTest, OkMakesSideEffectsInOrderThenSavesSystemBeforePlayer) {
    auto d = Open();
    using S = TfrmSettings::TOkStep;
    // Added out of order, as cards would.
    for (S s : {S::DtmfWindow, S::Priority, S::Autoexec, S::Sidechain, S::RunKey, S::TaskbarButton, S::MicLive,
                S::VolumeCurve, S::StartupOptions})
        d->AddOkHook(s, [this, s] { Host.Log << QStringLiteral("hook %1").arg(int(s)); });
    // Watches the data folder from before OK, since the order of the two writes cannot be told
    // from the files' contents.
    TWriteOrder order(Data.path());
    ASSERT_TRUE(order.Valid());
    com_settings::PlayerIni()->SearchDelay = 321;
    d->Button1Click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The test's hooks after the General card's own of the same step.
    EXPECT_EQ(Host.Log, (QStringList{"hook 0", "Taskbar 1", "hook 1", "hook 2", "Autostart 0 0", "hook 3", "Priority 2",
                                     "hook 4", "VolumeCurve 0", "hook 5", "hook 6", "hook 7", "hook 8", "UpdateMixerFlags"}));
    const QStringList all = order.Names();
    const QStringList names = all.filter(QRegularExpression(QStringLiteral("^(system|player)\\.ini$")));
    EXPECT_EQ(names, (QStringList{"system.ini", "player.ini"}));
    TPlayerIni fresh;
    fresh.Read(DataFile(QStringLiteral("player.ini")));
    EXPECT_EQ(fresh.SearchDelay, 321);
    EXPECT_TRUE(d->Result().Ok);
}

// The list is worked through as it stands, so output 2, listed twice, is re-initialised twice.
// Output 0 fails, which gives one message but does not keep the last one from its turn; the volume
// and the error report follow once, after the whole list.
TEST_F(FrameTest, ChangedOutputsAreReinitialisedInChangeOrderAndFailuresGoOn) {
    auto d = Open();
    d->RestartDevicesIdx = {2, 0, 2};
    Host.FailReinit = {0};
    d->Button1Click();
    EXPECT_EQ(Host.Log.filter(QRegularExpression(QStringLiteral("^(Reinit|Apply|Report|Update)"))), (QStringList{"Reinit 2", "Reinit 0", "Reinit 2", "ApplyVolume", "ReportDeviceInitErrors",
                                     "UpdateMixerFlags"}));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to reinit ASIO device: device lost"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONERROR);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// The dialog opens with one real output and loses it before OK, and that brings up the question.
// On Yes the guard is started before the main window is closed; if the guard fails, the log ends
// at StartGuard, the window is not closed and a second message gives the error.
TEST_F(FrameTest, NoSoundOnBothFirstOutputsAsksForARestart) {
    struct Case {
        int answer;
        QString guardError;
        QStringList log;
        QString error;
    };
    const Case cases[] = {
        {ui::IDNO, QString(), {"UpdateMixerFlags"}, QString()},
        {ui::IDYES, QString(),
         {"UpdateMixerFlags", "TerminateHelperProcess", "SaveProfile", "StartGuard", "CloseMainWindow"}, QString()},
        {ui::IDYES, QStringLiteral("No such file or directory"),
         {"UpdateMixerFlags", "TerminateHelperProcess", "SaveProfile", "StartGuard"},
         QStringLiteral("Unable to restart Corvanta: No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Host.Log.clear();
        Host.GuardError = c.guardError;
        Service.clearRecords();
        // Removed in each round, as a file left by the previous one would satisfy the check that
        // OK saved it.
        QFile::remove(DataFile(QStringLiteral("player.ini")));
        TSystemIni* sys = com_settings::SystemIni();
        sys->OutputDevice()->Items(0)->Method = 1;
        sys->OutputDevice()->Items(1)->Method = -1;
        auto d = Open();
        EXPECT_FALSE(d->Prv_NoRealOutDevices);
        sys->OutputDevice()->Items(0)->Method = -1; // as a device dialog would
        Service.answerMessage(c.answer);
        d->Button1Click();
        EXPECT_EQ(Host.Log.mid(Host.Log.indexOf(QStringLiteral("UpdateMixerFlags"))), c.log);
        ASSERT_GE(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, com_settings::BuiltInLangString(33));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Restart required"));
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
        if (!c.error.isEmpty()) {
            ASSERT_EQ(Service.messages().size(), 2u);
            EXPECT_EQ(Service.messages()[1].text, c.error);
        }
        // Stored and saved whatever the answer.
        EXPECT_TRUE(QFileInfo::exists(DataFile(QStringLiteral("player.ini"))));
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
}

// Every number box of every card that shows its setting to its own precision (tenths,
// whole seconds, decibels): a value the box cannot show exactly, left untouched, is stored as
// it was by OK (in memory and in player.ini); one the user changes and changes back too.
TEST_F(FrameTest, OkKeepsEveryUntouchedNumberAsItWas) {
    // A setting that must be kept. value is what the object returned after the odd number was
    // written, not the number asked for, so a conversion on storing does not count as a loss.
    struct TRow {
        QString control;
        QObject* object;
        QByteArray key;
        QVariant value;
    };
    std::vector<TRow> rows;
    {
        // This dialog only serves to list the bindings and goes out of scope without OK. The odd
        // values are written straight into the settings behind it, so the dialogs opened later
        // load them.
        auto d = Open();
        for (int i = 0; i < TfrmSettings::kCardCount; ++i) {
            settingsui::TSettingsCard* card = d->Card(i);
            if (!card) continue;
            for (const settings_binding::TBindingRow& r : card->Bindings.Rows()) {
                if (!r.Converter.KeepsUnchanged || !card->findChild<QWidget*>(r.Control)) continue;
                const QVariant v = settings_binding::ReadSetting(r.Object, r.Key);
                // A value between the box's steps, inside every row's limits.
                QVariant odd;
                // Zero is replaced by 0.5, as a factor would leave it at 0: 0 becomes 0.50865 and
                // 2 becomes 2.0346. Whole numbers grow by 1241, so 3000 becomes 4241.
                if (v.typeId() == QMetaType::Double) odd = (v.toDouble() != 0 ? v.toDouble() : 0.5) * 1.0173;
                else odd = v.toInt() + 1234 + 7;
                ASSERT_TRUE(settings_binding::WriteSetting(r.Object, r.Key, odd)) << r.Key.constData();
                rows.push_back({r.Control, r.Object, r.Key, settings_binding::ReadSetting(r.Object, r.Key)});
            }
        }
    }
    QByteArrayList keys;
    for (const TRow& r : rows) keys << r.key;
    // Guards against an empty or shortened list, with which the loops below would pass without
    // testing anything.
    for (const char* k : {"DTMFDelay", "DTMFThreshold", "RelaySilenceThreshold", "SweeperDelta", "Threshold"})
        EXPECT_TRUE(keys.contains(k)) << k;
    for (bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "changed and changed back" : "untouched");
        auto d = Open();
        if (touched)
            for (const TRow& r : rows) {
                auto* box = d->findChild<QDoubleSpinBox*>(r.control);
                if (!box) continue;
                const double shown = box->value();
                // Goes to the maximum, or to the minimum if the box is already at its maximum, so
                // that the value really changes; a spin box signals nothing when set to the value
                // it has.
                box->setValue(shown == box->maximum() ? box->minimum() : box->maximum());
                box->setValue(shown);
            }
        d->Button1Click();
        TPlayerIni player;
        player.Read(DataFile(QStringLiteral("player.ini")));
        for (const TRow& r : rows) {
            EXPECT_EQ(settings_binding::ReadSetting(r.object, r.key), r.value) << r.control.toStdString() << " -> " << r.key.constData();
            if (r.object != com_settings::PlayerIni()) continue;
            const QVariant saved = settings_binding::ReadSetting(&player, r.key);
            // A double has passed through the file's text, so a tiny error is allowed: 1e-12 up to
            // a size of 1, and 2e-10 for 200.
            if (r.value.typeId() == QMetaType::Double)
                EXPECT_NEAR(saved.toDouble(), r.value.toDouble(), 1e-12 * std::max(1.0, std::fabs(r.value.toDouble()))) << r.key.constData();
            else
                EXPECT_EQ(saved, r.value) << r.key.constData();
        }
    }
}

TEST_F(FrameTest, BlankFileTypeIdStopsOkAndCancelWritesNothing) {
    QDir().mkpath(Host.AutostartFolder);
    QFile other(Host.AutostartFolder + QStringLiteral("/other.desktop"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nExec=\"/opt/Corvanta Player/corvanta\"\n");
    other.close();
    QFile autoexec(DataFile(QStringLiteral("autoexec.ini")));
    ASSERT_TRUE(autoexec.open(QIODevice::WriteOnly));
    autoexec.write("startplaylist\r\n");
    autoexec.close();
    // Spaces alone must count as empty. The id is spoiled before the dialog opens, so OK meets it
    // without a visit to the File Types card.
    Profile.FileTypes()->GetItem(3)->Id = QStringLiteral("   ");
    // Taken once the files above are written, so that it is the state a refused OK must leave.
    const auto before = Files();

    auto d = Open(14);
    // Starts on Controls with an output waiting: the refusal must jump to File Types, entry 1, and
    // the empty log shows that no output was re-initialised.
    d->RestartDevicesIdx = {0};
    d->Button1Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("File type identifier can not be empty."));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(CurrentEntry(*d), 1);
    EXPECT_EQ(d->pcSettings->currentIndex(), 1);
    EXPECT_TRUE(Host.Log.isEmpty());
    EXPECT_EQ(Files(), before);

    d->Button3->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(d->Result().Ok);
    EXPECT_EQ(Files(), before);
}

TEST_F(FrameTest, WindowsSettingsCommandGetsWhatTheDialogLeaves) {
    // The program's host over no window: the priority goes to the window's routine, stubbed.
    QList<int> nices;
    // The setter records instead of acting and holds a reference to the local list, so it must be
    // removed before the list dies. uninstall is declared later and therefore destroyed first, on
    // a failed ASSERT too.
    plmain::SetNiceSetter([&nices](int ANice) {
        nices << ANice;
        return true;
    });
    frm_settings::InstallSettingsDialog();
    struct Uninstall {
        ~Uninstall() {
            frm_settings::UninstallSettingsDialog();
            plmain::SetNiceSetter(nullptr);
        }
    } uninstall;
    ASSERT_TRUE(plmain::SettingsDialog());

    // The answer is set up before the call, since the command returns only when its modal dialog
    // is closed. Button3 cancels, and the priority routine is not reached.
    testkit::AnswerModal(QStringLiteral("frmSettings"), {}, QStringLiteral("Button3"));
    plmain::TSettingsDialogResult r = plmain::SettingsDialog()(nullptr, 15, 0);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.NeedReinitDtmf);
    EXPECT_TRUE(nices.isEmpty());

    // A DTMF source of its own: the window is told to set the detector up again, and only that.
    bool shown = false;
    // shown proves that the callback ran; otherwise its checks could be skipped unnoticed. An
    // ASSERT inside it leaves only the callback, not the test.
    testkit::AnswerModal(QStringLiteral("frmSettings"), {}, QStringLiteral("Button1"), [&shown](QWidget* W) {
        auto* d = qobject_cast<TfrmSettings*>(W);
        ASSERT_TRUE(d);
        shown = true;
        EXPECT_EQ(d->pcSettings->currentIndex(), 11);
        auto* url = d->findChild<QRadioButton*>(QStringLiteral("chDTMFUrl"));
        ASSERT_TRUE(url);
        QTest::keyClick(url, Qt::Key_Space);
        EXPECT_TRUE(d->NeedReinitDtmf);
    });
    r = plmain::SettingsDialog()(nullptr, 15, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(r.NeedReinitDtmf);
    EXPECT_FALSE(r.EncoderSrcChanged);
    EXPECT_FALSE(r.FInputChanged);
    EXPECT_FALSE(r.EncoderTitleFormatChanged);
    EXPECT_FALSE(r.PlaylistTitleFormatChanged);
    EXPECT_EQ(com_settings::PlayerIni()->DTMFSource, 1);
    EXPECT_EQ(nices, QList<int>{plmain::NiceOfPriority(com_settings::SystemIni()->GetPriority())});
}
