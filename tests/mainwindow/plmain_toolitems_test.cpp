// The main window's tool items: which item opens what and behind which right, Search (Ctrl+F)
// by the focused control, Export/Print of the shown tab, the help and web items and the
// new-version notice.
#include "playlist_cmd_fixture.h"

#include "com_settings_current.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_AuxPlayer.h"
#include "fr_notepad.h"
#include "fr_scheduler.h"
#include "frm_zone.h"
#include "HvPageControl.h"
#include "HvVirtualTrees.h"
#include "plmain_settings.h"
#include "plmain_toolitems.h"
#include "plmain_zones.h"
#include "dm_player.h"
#include "plmain_core.h"
#include "plmain_onair.h"
#include "frm_notes.h"
#include "hv_inifile.h"
#include "test_util.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

namespace {

class ToolItemsTest : public windowtest::PlaylistCmdTest {
protected:
    void TearDown() override {
        for (const QString& k : std::as_const(FInstalled)) plmain::ToolWindows().remove(k);
        plmain::ToolItemSeams() = {};
        plmain::UninstallWorkZones();
        PlaylistCmdTest::TearDown();
    }
    // The tool windows of the items count their openings.
    void CountOpenings(std::initializer_list<const char*> AItems) {
        for (const char* n : AItems) {
            const QString name = QLatin1String(n);
            FInstalled << name;
            plmain::ToolWindows()[name] = [this, name] { ++Opened[name]; };
        }
    }
    void Activate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    }
    void Focus(QWidget* W) {
        W->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == W; }, 5000));
    }
    static bool SearchShown(TPlaylistFr* F) { return F->pnSearch && !F->pnSearch->isHidden(); }

    QStringList FInstalled;
    QMap<QString, int> Opened;
};

// Each item sits in its menu and opens its window; the settings right is asked where the item
// needs it (refusal shown, nothing opened). T in the playlist opens the notes window.
TEST_F(ToolItemsTest, ItemsOpenTheirWindowsBehindTheirRights) {
    StartWithTabs({0});
    CountOpenings({"N49", "rackListRepeatProtection1", "Sweeperrepeatprotection1", "N30"});
    struct Row {
        const char* item;
        const char* menu;
        bool settingsRight;
    } const rows[] = {
        {"N49", "Playlist1", false},
        {"rackListRepeatProtection1", "Playlist1", true},
        {"Sweeperrepeatprotection1", "Extra1", true},
        {"N30", "Jingles1", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item);
        QAction* a = form->Action(r.item);
        ASSERT_TRUE(a);
        auto* menu = form->findChild<QMenu*>(QLatin1String(r.menu));
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->actions().contains(a));
        const QString name = QLatin1String(r.item);
        LogIn(AllButAdmin());
        Service.clearRecords();
        a->trigger();
        EXPECT_EQ(Opened.value(name), 1);
        EXPECT_TRUE(Service.messages().empty());
        LogIn(AllButAdmin() & ~TUACPerms(ucSettings));
        a->trigger();
        EXPECT_EQ(Opened.value(name), r.settingsRight ? 1 : 2);
        EXPECT_EQ(Service.messages().size(), r.settingsRight ? 1u : 0u);
    }
    // The notes window's hot key.
    LogIn(AllButAdmin());
    Activate();
    Focus(Frame(0)->FLV);
    QTest::keyClick(Frame(0)->FLV, Qt::Key_T);
    EXPECT_EQ(Opened.value(QStringLiteral("N49")), 3);
    // Without an installed window the item opens the jingle list dialog itself.
    plmain::ToolWindows().remove(QStringLiteral("N30"));
    testkit::AnswerModal("frmJinList", {}, "Cancel");
    form->Action("N30")->trigger();
    EXPECT_FALSE(testkit::ModalAnswersPending());
}

// Ctrl+F goes by the focused control: a scheduler's event list runs that scheduler's Find, a
// notepad's editor opens its find-and-replace dialog, another rich-text editor nothing, any
// other control the shown playlist's search box (none while a cart wall is shown).
TEST_F(ToolItemsTest, SearchGoesByTheFocusedControl) {
    StartWithTabs({0, 2});
    // A scheduler, a notepad, another rich-text editor and a button beside the lists.
    auto* sched = new TSchedulerFr(form->pnLeft());
    sched->Init();
    auto* notes = new TNotepadFr(form->pnLeft());
    auto* otherEdit = new QTextEdit(form->pnLeft());
    auto* button = new QPushButton(QStringLiteral("x"), form->pnLeft());
    button->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : {static_cast<QWidget*>(sched), static_cast<QWidget*>(notes), static_cast<QWidget*>(otherEdit),
                       static_cast<QWidget*>(button)}) {
        w->resize(200, 150);
        w->show();
    }
    Activate();
    EXPECT_EQ(form->Action("N27")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    const auto findShown = [&] {
        auto* d = sched->findChild<QDialog*>(QStringLiteral("FindDialog1"));
        return d && d->isVisible();
    };
    struct Row {
        const char* what;
        QWidget* focus;
        int page;
        bool playlistSearch, schedulerFind, notesReplace;
    } const rows[] = {
        {"playlist list", Frame(0)->FLV, 0, true, false, false},
        {"button", button, 0, true, false, false},
        {"button, cart wall shown", button, 1, false, false, false},
        {"scheduler's event list", sched->EventList(), 0, false, true, false},
        {"notepad's editor", notes->RichEdit1, 0, false, false, true},
        {"other rich-text editor", otherEdit, 0, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Show(r.page);
        Frame(0)->HideSearchPane();
        if (auto* d = sched->findChild<QDialog*>(QStringLiteral("FindDialog1"))) d->hide();
        notes->ReplaceDialog1->hide();
        Activate();
        Focus(r.focus);
        // The press alone: the shortcut fires on it (the notepad's own key handling waits for
        // the release).
        QTest::keyPress(r.focus, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(SearchShown(Frame(0)), r.playlistSearch);
        EXPECT_EQ(findShown(), r.schedulerFind);
        EXPECT_EQ(notes->ReplaceDialog1->isVisible(), r.notesReplace);
    }
}

// With an auxiliary player's list focused (in the additional-zone window), Search opens that
// player's search box, not the main playlist's.
TEST_F(ToolItemsTest, SearchInAnAuxiliaryPlayersList) {
    {
        TProfileStd p;
        TPlaylistTab* t = p.ZoneDTabs()->Add();
        t->TabType = ttAUX;
        t->Caption = QStringLiteral("Studio B");
        p.CartPanelSetZD()->Add();
        p.WorkZoneD = true;
        p.Save(path(QStringLiteral("Profile/Default.prf")), false);
    }
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    TZoneFrm* z = plmain::ZoneWindow();
    ASSERT_NE(z, nullptr);
    auto* aux = cv_zones::PageFrameAs<TAuxPlayerFr>(z->pcZone2->GetPage(0));
    ASSERT_NE(aux, nullptr);
    auto* mainFrame = dynamic_cast<TPlaylistFr*>(form->PageFrame(0));
    ASSERT_NE(mainFrame, nullptr);
    z->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(z, 5000));
    Focus(aux->Frame()->FLV);
    form->Action("N27")->trigger();
    EXPECT_TRUE(SearchShown(aux->Frame()));
    EXPECT_FALSE(SearchShown(mainFrame));
    // The main window's list focused: the main playlist's search box.
    aux->Frame()->HideSearchPane();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    Focus(mainFrame->FLV);
    form->Action("N27")->trigger();
    EXPECT_FALSE(SearchShown(aux->Frame()));
    EXPECT_TRUE(SearchShown(mainFrame));
}

// Export/Print reaches the frame of the shown playlist tab; with a cart wall shown nothing.
TEST_F(ToolItemsTest, PrintReachesTheShownPlaylist) {
    StartWithTabs({0, 2, 0});
    QList<TPlaylistFr*> printed;
    plmain::ToolItemSeams().PrintPlaylist = [&](TPlaylistFr* F) { printed << F; };
    QAction* print = form->Action("Print1");
    ASSERT_TRUE(print);
    EXPECT_TRUE(form->menuBar()->findChild<QMenu*>(QStringLiteral("File1"))->actions().contains(print));
    for (int page : {0, 1, 2}) {
        Show(page);
        print->trigger();
    }
    EXPECT_EQ(printed, (QList<TPlaylistFr*>{Frame(0), Frame(2)}));
}

// Export/Print of the shown playlist, as the program has it: the page from the data folder's
// template in the print dialog.
TEST_F(ToolItemsTest, PrintOpensThePrintDialogOnTheShownPlaylist) {
    StartWithTabs({0});
    Fill(Frame(0), {Tone(QStringLiteral("first.wav")), Tone(QStringLiteral("second.wav"))});
    ASSERT_TRUE(testutil::writeFile(fr_playlist::PrintTemplateFileName(),
                                    "<html><!--PLAYLISTITEMSTART-->\n<p>%index %filename</p><!--PLAYLISTITEMEND--></html>"));
    QString shown;
    testkit::AnswerModal(QStringLiteral("Print"), {}, QString(), [&](QWidget* D) {
        shown = D->findChild<QTextBrowser*>(QStringLiteral("WB"))->toPlainText();
        static_cast<QDialog*>(D)->reject();
    });
    form->Action("Print1")->trigger();
    EXPECT_EQ(shown.simplified(), QStringLiteral("1 first 2 second"));
}

// Contents (Ctrl+F1) and Getting started open the current language's help pages, or say that
// help is missing; a web item shows while its address is set and opens it.
TEST_F(ToolItemsTest, HelpAndWebItems) {
    Start();
    com_settings::SystemIni()->SetLangDir(QStringLiteral("De"));
    const QString help = path(QStringLiteral("Lang/De/help/"));
    ASSERT_TRUE(testutil::writeFile(help + QStringLiteral("index.html"), "<html></html>"));
    ASSERT_TRUE(testutil::writeFile(help + QStringLiteral("corvanta__quick_start.htm"), "<html></html>"));
    QAction* contents = form->Action("aHelpContent");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->shortcut(), QKeySequence(QStringLiteral("Ctrl+F1")));
    Service.clearRecords();
    contents->trigger();
    form->Action("N70")->trigger();
    EXPECT_EQ(Service.openedUrls(), (std::vector<QString>{help + QStringLiteral("index.html"),
                                                          help + QStringLiteral("corvanta__quick_start.htm")}));
    EXPECT_TRUE(Service.messages().empty());
    ASSERT_TRUE(QDir(help).removeRecursively());
    Service.clearRecords();
    contents->trigger();
    EXPECT_TRUE(Service.openedUrls().empty());
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Help is not available."));

    // Web items.
    auto* helpMenu = form->menuBar()->findChild<QMenu*>(QStringLiteral("Help1"));
    ASSERT_TRUE(helpMenu);
    const char* const web[] = {"N68", "CommunityForums1", "N66_1"};
    for (const char* n : web) EXPECT_FALSE(form->Action(n)->isVisible()) << n;
    TSystemIni* sys = com_settings::SystemIni();
    sys->WebSiteURL = QStringLiteral("https://example.org/");
    sys->SupportFormURL = QStringLiteral("https://example.org/support");
    emit helpMenu->aboutToShow();
    EXPECT_TRUE(form->Action("N68")->isVisible());
    EXPECT_FALSE(form->Action("CommunityForums1")->isVisible());
    EXPECT_TRUE(form->Action("N66_1")->isVisible());
    Service.clearRecords();
    for (const char* n : web) form->Action(n)->trigger();
    EXPECT_EQ(Service.openedUrls(), (std::vector<QString>{"https://example.org/", "https://example.org/support"}));
}

// The new-version item shows when the update check found a greater version (numbers compared,
// not texts), and stays at the menu bar's right end.
TEST_F(ToolItemsTest, UpdateNoticeForANewerVersion) {
    Start();
    QAction* notice = form->Action("UpdateAvailable");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("\u2022 A new version is available! \u2022"));
    form->ShowUpdateAvailable(); // no check yet
    EXPECT_FALSE(notice->isVisible());
    struct Row {
        const char* running;
        const char* latest;
        bool shown;
    } const rows[] = {
        {"9.9.9.9", "10.0.0.0", true},
        {"10.9.0.0", "10.10.0.1", true},
        {"1.2.3.4", "1.2.3.4", false},
        {"1.2.3.4", "1.2.3.3", false},
        {"1.2.3.4", "n/a", false},
        {"1.2.3.4", "", false},
        {"1.2.3.4", "x.y", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.running) + " -> " + r.latest);
        notice->setVisible(false);
        plmain::ToolItemSeams().UpdateCheckResult = [&r] {
            return plmain::TUpdateCheckResult{QLatin1String(r.running), QLatin1String(r.latest)};
        };
        form->ShowUpdateAvailable();
        EXPECT_EQ(notice->isVisible(), r.shown);
    }
    auto* corner = qobject_cast<QMenuBar*>(form->menuBar()->cornerWidget(Qt::TopRightCorner));
    ASSERT_TRUE(corner);
    EXPECT_TRUE(corner->actions().contains(notice));
    EXPECT_FALSE(form->menuBar()->actions().contains(notice));
}

} // namespace

namespace {

// The notes window follows the focused row: a row whose file has a note shows it, one without
// closes the window; "Notepad... (T)" toggles it.
TEST_F(ToolItemsTest, NotesWindowFollowsTheFocusedRow) {
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    TProfileStd p;
    p.PlaylistTabs()->Clear();
    p.PlaylistTabs()->Add()->Caption = QStringLiteral("T0");
    p.NotesReadTag = false; // the window follows the tracks
    const QString fn = path(QStringLiteral("Profile/Tabs.prf"));
    p.Save(fn, false);
    form->LoadProfile(fn);
    TPlaylistFr* f = Frame(0);
    ASSERT_TRUE(f);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav"));
    Fill(f, {a, b});
    const QString note = TNotesFrm::GetCommentFileName(a);
    QDir().mkpath(QFileInfo(note).path());
    ASSERT_TRUE(testutil::writeFile(note, hv_inifile::EncodeText(QStringLiteral("Talk over the intro"),
                                                                  hv_inifile::TTextEncoding::Utf16LE)));
    // The playing list's frame reports its focused row.
    const auto focus = [&](int ARow) {
        Select(f, {ARow});
        form->OnAir()->DoPlaybackEvent(dm_player::PlaybackControl(), plnSelectionChange);
        QCoreApplication::processEvents();
    };
    ASSERT_TRUE(plmain::NotesWindowSeam().Bind);
    TNotesFrm* w = frm_notes::GetNotesWindow();
    focus(0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Memo1->toPlainText(), QStringLiteral("Talk over the intro"));
    focus(1);
    EXPECT_FALSE(w->isVisible());
    form->Action("N49")->trigger();
    EXPECT_TRUE(w->isVisible());
    form->Action("N49")->trigger();
    EXPECT_FALSE(w->isVisible());
    // The do-not-bind switch on: other rows change nothing.
    w->Donotbindtotrack1->trigger();
    form->Action("N49")->trigger();
    focus(0);
    focus(1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Memo1->toPlainText().isEmpty());
}

// A new profile starts unbound: T shows the window at the top-right corner of the playlist
// area, read-only with the placeholder, and typed keys change nothing. Bound to a row (the
// switch off), the window takes text and Escape writes it to the row's note file (UTF-16 LE
// with a byte-order mark, CR LF).
TEST_F(ToolItemsTest, NotesWindowUnboundTakesNoTextAndOpensAtThePlaylistArea) {
    Start([](TForm1& AForm) { plmain::InstallWorkZones(&AForm); });
    TProfileStd p;
    p.PlaylistTabs()->Clear();
    p.PlaylistTabs()->Add()->Caption = QStringLiteral("T0");
    ASSERT_TRUE(p.NotesReadTag) << "a new profile starts with the switch on";
    const QString fn = path(QStringLiteral("Profile/New.prf"));
    p.Save(fn, false);
    form->LoadProfile(fn);
    TPlaylistFr* f = Frame(0);
    ASSERT_TRUE(f);
    const QString a = Tone(QStringLiteral("a.wav"));
    Fill(f, {a});
    TNotesFrm* w = frm_notes::GetNotesWindow();
    ASSERT_TRUE(w->SimpleMode);

    form->Action("N49")->trigger();
    ASSERT_TRUE(w->isVisible());
    const QWidget* area = form->pcPlaylist();
    EXPECT_EQ(w->frameGeometry().topRight(), area->mapToGlobal(QPoint(area->width() - 1, 0)));
    EXPECT_TRUE(w->Memo1->isReadOnly());
    EXPECT_EQ(w->Memo1->placeholderText(),
              QStringLiteral("No track is bound. Untick \"Do not bind to track\" (right-click) and select a track to write "
                             "its note."));
    QTest::keyClicks(w->Memo1, QStringLiteral("lost words"));
    EXPECT_TRUE(w->Memo1->toPlainText().isEmpty());
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(QDir(com_settings::DataFolder() + QStringLiteral("Txt")).exists() &&
                 !QDir(com_settings::DataFolder() + QStringLiteral("Txt")).isEmpty(QDir::Files));

    // Bound: the row without a note closes the window; T shows it, typing is taken.
    w->Donotbindtotrack1->trigger();
    Select(f, {0});
    form->OnAir()->DoPlaybackEvent(dm_player::PlaybackControl(), plnSelectionChange);
    QCoreApplication::processEvents();
    form->Action("N49")->trigger();
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Memo1->isReadOnly());
    EXPECT_TRUE(w->Memo1->placeholderText().isEmpty());
    QTest::keyClicks(w->Memo1, QStringLiteral("Intro 12 s"));
    QTest::keyClick(w->Memo1, Qt::Key_Return);
    QTest::keyClicks(w->Memo1, QStringLiteral("Back-announce"));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(testutil::readFile(TNotesFrm::GetCommentFileName(a)),
              hv_inifile::EncodeText(QStringLiteral("Intro 12 s\r\nBack-announce"), hv_inifile::TTextEncoding::Utf16LE));
}

} // namespace
