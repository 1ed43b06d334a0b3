// The current user's rights on the main window: the adjustment after each login (menu
// caption, items, slider, option buttons, scheduler state, playlist frames, the DSP parts)
// and the User menu (lock, switch user, manage users).
#include "window_fixture.h"

#include "HvButton.h"
#include "HvTrack.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_uac.h"
#include "fr_playlist.h"
#include "fr_scheduler.h"
#include "job_hooks.h"
#include "plmain_core.h"
#include "plmain_rights.h"
#include "plmain_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

class RightsTest : public windowtest::WindowTest {
protected:
    void TearDown() override {
        plmain::RightsSeams() = {};
        plmain::ToolWindows().clear();
        windowtest::WindowTest::TearDown();
    }
    // The user list: the given users, each with the password "pw".
    void Users(std::initializer_list<std::pair<QString, TUACPerms>> AUsers) {
        TUACUsers* users = UAC::Users();
        while (users->Count() > 0) users->Delete(0);
        for (const auto& [name, perms] : AUsers) {
            TUACUser* u = users->Add();
            u->Username = name;
            u->Password = QStringLiteral("pw");
            u->Permissions = perms;
        }
    }
    static TUACPerms AllBut(TUACPerms AMissing) { return AllUACPerms() & ~AMissing & ~TUACPerms(ucAdmin); }
};

// Each user's login adjusts the window; the table gives what each sees.
TEST_F(RightsTest, LoginAdjustsTheWindow) {
    Start();
    auto* frame = new TPlaylistFr(form.get()); // a frame of another window (an auxiliary list)
    QList<bool> dspChain;
    plmain::RightsSeams().SetDSPChainEnabled = [&](bool A) { dspChain << A; };
    QWidget* gain = form->findChild<QWidget*>(QStringLiteral("Gain"));
    ASSERT_NE(gain, nullptr);
    Users({{QStringLiteral("Ann"), AllBut({})},
           {QStringLiteral("A&B"), AllBut(ucPlayback)},
           {QStringLiteral("Dee"), AllBut(TUACPerms(ucDSP) | ucPlaylistLayout | ucScheduler | ucSettings)},
           {QStringLiteral("Eve"), TUACPerms(ucEditPlaylist)}});
    struct Row {
        const char* user;
        const char* caption;
        bool playback, dsp, layout, drag, scheduler, settings;
    } rows[] = {
        {"Ann", "User [Ann]", true, true, true, true, true, true},
        {"A&B", "User [A&&B]", false, true, true, true, true, true},
        {"Dee", "User [Dee]", true, false, false, true, false, false},
        {"Eve", "User [Eve]", false, false, false, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.user);
        ASSERT_TRUE(UAC::Login(QLatin1String(r.user), QStringLiteral("pw")));
        EXPECT_EQ(form->User1()->title(), QLatin1String(r.caption));
        EXPECT_EQ(form->tbVol()->LockPos, !r.playback);
        for (const char* b : {"btRepeat", "btBreak", "btShuffle", "btRepeatList"}) EXPECT_EQ(form->Button(b)->AllowUserClick, r.playback) << b;
        EXPECT_EQ(gain->isEnabled(), r.dsp);
        EXPECT_EQ(dspChain.last(), r.dsp);
        EXPECT_EQ(fr_scheduler::SchedulerState().UACAllowed(), r.scheduler);
        TPlaylistFr::ProcessAllFrames([&](TPlaylistFr* F) {
            EXPECT_EQ(F->AllowLayoutModify(), r.layout);
            EXPECT_EQ(F->AllowDragTracks(), r.drag);
        });
        for (const char* item : {"N33", "mAutoSavePrf"}) EXPECT_EQ(form->Action(item)->isEnabled(), r.settings) << item;
        EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("mLoadProfile"))->isEnabled(), r.settings);
    }
    // A user without the playback right (the last login's) cannot use the option buttons or
    // Play: clicks are ignored, Play shows the refusal.
    ASSERT_TRUE(UAC::Login(QStringLiteral("A&B"), QStringLiteral("pw")));
    THvButton* repeat = form->Button("btRepeat");
    QTest::mouseClick(repeat, Qt::LeftButton, {}, repeat->rect().center());
    EXPECT_FALSE(repeat->Down());
    Service.clearRecords();
    form->SpeedButton2Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("You do not have permission to perform this action."));
    delete frame;
}

// The profile's scheduler switches on the window's scheduler frame after a rights refresh: "On"
// is usable exactly with btnSchedulerOn and the scheduler right, "Manual" shows with btnManual;
// manual mode (its box shown) holds a due event.
TEST_F(RightsTest, SchedulerSwitchesFollowTheProfileAndTheRights) {
    Start();
    const auto& seam = plmain::SchedulerFrameSeam().Frame;
    TSchedulerFr* f = seam ? seam() : nullptr;
    ASSERT_NE(f, nullptr);
    Users({{QStringLiteral("Ann"), AllBut({})}, {QStringLiteral("Dee"), AllBut(ucScheduler)}});
    for (const bool allow : {false, true})
        for (const bool right : {false, true})
            for (const bool manual : {false, true}) {
                SCOPED_TRACE(testing::Message() << "btnSchedulerOn " << allow << ", ucScheduler " << right << ", btnManual " << manual);
                form->Profile()->btnSchedulerOn = allow;
                form->Profile()->btnManual = manual;
                form->UpdateInterfaceFromProfile(false);
                ASSERT_TRUE(UAC::Login(right ? QStringLiteral("Ann") : QStringLiteral("Dee"), QStringLiteral("pw")));
                EXPECT_EQ(f->cbSchedule->isEnabled(), allow && right);
                EXPECT_EQ(!f->chManual->isHidden(), manual);
                EXPECT_EQ(f->chManual->isEnabled(), right);
            }
    // Manual mode, switched on by the operator with the box shown, holds an event that comes due.
    cv_scheduler::InstallEventStart(); // as the program does
    fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbChecked);
    f->chManual->click();
    ASSERT_TRUE(fr_scheduler::SchedulerState().Manual());
    auto event = std::make_unique<TSchedule>();
    event->TaskName = QStringLiteral("Due");
    event->FileName = path(QStringLiteral("news.mp3"));
    const double now = com_settings::NowTZ();
    event->Time = now - std::floor(now) + 60.0 / 86400; // a minute from now, every day
    TSchedule* due = event.get();
    cv_scheduler::Events().Add(std::move(event));
    clock.advance(120000);
    EXPECT_NE(due->ManualStart, 0);
    EXPECT_TRUE(reports.join(QLatin1Char('\n')).contains(QStringLiteral("Event was not started because \"Manual\" option is enabled (Due)")))
        << reports.join(QLatin1Char('\n')).toStdString();
    cv_scheduler::ResetEventStart();
}

// Lock: the dialog may not be closed and comes back until a login; the window's message
// does the same. Switch user may be cancelled: the user stays and nothing is adjusted.
TEST_F(RightsTest, UserMenu) {
    Start();
    Users({{QStringLiteral("Ann"), AllBut({})}, {QStringLiteral("Bob"), AllBut(ucPlayback)}});
    ASSERT_TRUE(UAC::Login(QStringLiteral("Ann"), QStringLiteral("pw")));
    int adjusted = 0;
    plmain::RightsSeams().SetDSPChainEnabled = [&](bool) { ++adjusted; };
    QList<bool> allowClose;
    int failuresLeft = 2;
    plmain::RightsSeams().LoginDialog = [&](QWidget* AParent, bool AAllowClose) {
        EXPECT_EQ(AParent, form.get());
        allowClose << AAllowClose;
        if (AAllowClose) return false; // cancelled
        if (failuresLeft-- > 0) return false; // Escape, Alt+F4
        return UAC::Login(QStringLiteral("Bob"), QStringLiteral("pw"));
    };
    QAction* lock = form->Action("Lock1");
    EXPECT_EQ(lock->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    lock->trigger();
    EXPECT_EQ(allowClose, (QList<bool>{false, false, false}));
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Bob"));
    EXPECT_EQ(adjusted, 1);
    EXPECT_EQ(form->User1()->title(), QStringLiteral("User [Bob]"));
    // The lock message.
    allowClose.clear();
    failuresLeft = 0;
    form->WndProc(platform::msg::WM_LOCK_WINDOW, 0, 0);
    EXPECT_EQ(allowClose, QList<bool>{false});
    // Switch user, cancelled.
    allowClose.clear();
    adjusted = 0;
    form->Action("Changeuser1")->trigger();
    EXPECT_EQ(allowClose, QList<bool>{true});
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Bob"));
    EXPECT_EQ(adjusted, 0);
    // Manage users needs the admin right.
    int managed = 0;
    plmain::ToolWindows()[QStringLiteral("Manageusers1")] = [&] { ++managed; };
    Service.clearRecords();
    form->Action("Manageusers1")->trigger();
    EXPECT_EQ(managed, 0);
    EXPECT_EQ(Service.messages().size(), 1u);
    UAC::Users()->GetItem(1)->Permissions = TUACPerms(ucAdmin);
    form->Action("Manageusers1")->trigger();
    EXPECT_EQ(managed, 1);
}

// The program's close ends the lock: the dialog that the close shut is not shown again, and
// a Lock once the close has begun shows none.
TEST_F(RightsTest, LockEndsWithTheProgramsClose) {
    Start();
    int shows = 0;
    plmain::RightsSeams().LoginDialog = [&](QWidget*, bool) {
        program_closing::SetClosing(true); // the close began while the dialog was open
        return ++shows > 3;                // a login at last, should the dialog come back
    };
    form->Action("Lock1")->trigger();
    EXPECT_EQ(shows, 1);
    form->WndProc(platform::msg::WM_LOCK_WINDOW, 0, 0);
    EXPECT_EQ(shows, 1);
    program_closing::SetClosing(false);
}

// Without the login and user dialogs, Lock (menu, Ctrl+Shift+L, the lock message), Switch user
// and Manage users each say so in a box and in the event log; the desk is not locked. With a
// login dialog, Lock shows it modally and it comes back after Escape until someone logs in.
TEST_F(RightsTest, UserMenuWithoutItsDialogs) {
    Start();
    Users({{QStringLiteral("Ann"), TUACPerms(ucAdmin)}, {QStringLiteral("Bob"), AllBut({})}});
    ASSERT_TRUE(UAC::Login(QStringLiteral("Ann"), QStringLiteral("pw")));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Lock", [&] { form->Action("Lock1")->trigger(); }},
        {"Lock", [&] { QTest::keyClick(form->focusWidget() ? form->focusWidget() : form.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Lock", [&] { form->WndProc(platform::msg::WM_LOCK_WINDOW, 0, 0); }},
        {"Switch user", [&] { form->Action("Changeuser1")->trigger(); }},
        {"Manage users", [&] { form->Action("Manageusers1")->trigger(); }},
    };
    for (const auto& [item, run] : ways) {
        SCOPED_TRACE(item);
        Service.clearRecords();
        reports.clear();
        run();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("User login is not available in this build."));
        EXPECT_EQ(texts(rtSystem), QStringList{QLatin1String(item) + QStringLiteral(": user login is not available in this build")});
        EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Ann"));
    }

    int shows = 0;
    plmain::RightsSeams().LoginDialog = [&](QWidget* AParent, bool AAllowClose) {
        EXPECT_FALSE(AAllowClose);
        QDialog dialog(AParent);
        ++shows;
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
            if (shows == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (UAC::Login(QStringLiteral("Bob"), QStringLiteral("pw"))) dialog.accept();
        });
        return dialog.exec() == QDialog::Accepted;
    };
    form->Action("Lock1")->trigger();
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Bob"));
}

// The rights in effect after the start-up's login step, with no default user to log in: a
// single account's (the menu names it), none with two accounts.
TEST_F(RightsTest, StartUpWithoutADefaultUser) {
    Start();
    for (bool single : {true, false}) {
        SCOPED_TRACE(single);
        if (single) Users({{QStringLiteral("Ann"), AllBut(ucPlayback)}});
        else Users({{QStringLiteral("Ann"), AllBut({})}, {QStringLiteral("Bob"), AllBut({})}});
        form->LoadProfile(com_settings::CurrentProfileFN());
        clock.advance(1);
        EXPECT_EQ(UAC::CurrentUser(), nullptr);
        EXPECT_EQ(form->User1()->title(), single ? QStringLiteral("User [Ann]") : QStringLiteral("User"));
        EXPECT_TRUE(form->tbVol()->LockPos);
        EXPECT_FALSE(form->Button("btRepeat")->AllowUserClick);
        EXPECT_EQ(form->Action("N33")->isEnabled(), single);
    }
}

// Keys and the tab strip's add button wait for the start-up's login step: P before it shows no
// refusal and holds nothing; the start-up ends with the default user logged in.
TEST_F(RightsTest, StartUpKeysWaitForTheLogin) {
    Users({{QStringLiteral("Ann"), AllBut({})}, {QStringLiteral("Bob"), AllBut({})}});
    UAC::Users()->GetItem(0)->DefaultUser = true;
    UAC::WriteUsers();
    Start({}, [](TForm1& AForm) {
        QTest::keyClick(AForm.focusWidget() ? AForm.focusWidget() : &AForm, Qt::Key_P);
        AForm.HvButton13Click();
    });
    for (const auto& m : Service.messages()) ADD_FAILURE() << m.text.toStdString();
    EXPECT_TRUE(form->UIInitialized);
    ASSERT_NE(UAC::CurrentUser(), nullptr);
    EXPECT_EQ(UAC::CurrentUser()->Username, QStringLiteral("Ann"));
    EXPECT_EQ(form->User1()->title(), QStringLiteral("User [Ann]"));
}

} // namespace
