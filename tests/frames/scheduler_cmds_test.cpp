// The scheduler frame's commands through its buttons, menu items and keys: the editor
// protocol (add, edit, duplicate, the default event), delete with its prompt, enabling events
// and groups, renaming a group, run now, saving the selection and the in-list find.
#include "scheduler_frame_fixture.h"

#include "event_editor_fixture.h"
#include "frames_services.h"
#include "frm_event.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace schedframetest;

namespace {

class SchedulerCommands : public SchedulerFrameTest {
protected:
    // The event editor as the commands see it: records each request and answers with Ok after
    // calling Edit on it.
    void InstallEditor(bool AOk, std::function<void(TEventEditRequest&)> AEdit = {}) {
        fr_scheduler::Hooks().EditEvent = [this, AOk, AEdit](TEventEditRequest& R) {
            Edits.push_back({R.EditItem ? R.EditItem->TaskName : QString(), R.IsNew, R.GroupNames});
            if (AEdit) AEdit(R);
            return AOk;
        };
    }
    struct TEdit {
        QString Task;
        bool IsNew;
        QStringList Groups;
    };
    std::vector<TEdit> Edits;
};

std::vector<TEv> Abcde() {
    return {{QStringLiteral("A"), {QStringLiteral("GroupName=News")}},
            {QStringLiteral("B"), {}},
            {QStringLiteral("C"), {QStringLiteral("GroupName=news")}},
            {QStringLiteral("D"), {}},
            {QStringLiteral("E"), {}}};
}

} // namespace

TEST_F(SchedulerCommands, EditNeedsExactlyOneSelectedEvent) {
    Load(Abcde());
    TSchedulerFr* F = NewFrame();
    F->show();
    InstallEditor(true);
    // Edit..., a double click on the first selected row, Return and the keypad's Enter.
    const std::function<void(const QString&)> ways[] = {
        [&](const QString&) { F->btsaddClick(0); },
        [&](const QString& ARow) { F->EventListDblClick(F->Model()->IndexOf(NodeOf(F, ARow))); },
        [&](const QString&) { testkit::KeyTap(F->EventList(), Qt::Key_Return); },
        [&](const QString&) { testkit::KeyTap(F->EventList(), Qt::Key_Enter, Qt::KeypadModifier); },
    };
    for (const QStringList& sel : {QStringList{QStringLiteral("News")}, QStringList{QStringLiteral("B"), QStringLiteral("D")}}) {
        Select(F, sel);
        EXPECT_FALSE(F->btsedit->isEnabled());
        EXPECT_FALSE(F->Edit1->isEnabled());
        for (const auto& way : ways) way(sel.front());
    }
    EXPECT_TRUE(Edits.empty());
    Select(F, {QStringLiteral("B")});
    for (const auto& way : ways) way(QStringLiteral("B"));
    ASSERT_EQ(Edits.size(), std::size(ways));
    for (const TEdit& e : Edits) {
        EXPECT_EQ(e.Task, QStringLiteral("B"));
        EXPECT_FALSE(e.IsNew);
        EXPECT_EQ(e.Groups, QStringList{QStringLiteral("News")});
    }
}

TEST_F(SchedulerCommands, AddAndDuplicate) {
    TFormRecorder form;
    dm_player::SetMainForm(&form);
    com_settings::SetCurrentProfileFN(Data + QStringLiteral("Profile/main.prf"));
    ASSERT_TRUE(testutil::writeFile(Data + QStringLiteral("Presets/DefaultEvent.sdl"),
                                    "[DefaultEvent]\r\nTaskName=Default news\r\nFileName=C:\\x.mp3\r\nGroupName=News\r\n"));
    Load(Abcde());
    TSchedulerFr* F = NewFrame();
    // Duplicate with nothing selected is Add: the default event, today at 00:00 station time;
    // the editor makes it due 3 s from now.
    InstallEditor(true, [](TEventEditRequest& R) {
        EXPECT_TRUE(R.EditItem->FileName.isEmpty());
        EXPECT_EQ(R.EditItem->Time, DT(2025, 6, 3));
        R.EditItem->FileName = QStringLiteral("C:\\news.mp3");
        R.EditItem->Time = DT(2025, 6, 3, 10, 0, 3);
        R.EditItem->Enqueue = false;
    });
    F->Selection()->clearSelection();
    EXPECT_FALSE(F->Duplicate1->isEnabled());
    F->btsaddClick(3);
    ASSERT_EQ(Edits.size(), 1u);
    EXPECT_EQ(Edits[0].Task, QStringLiteral("Default news"));
    EXPECT_TRUE(Edits[0].IsNew);
    ASSERT_EQ(cv_scheduler::Events().Count(), 6);
    EXPECT_EQ(Event(5)->TaskName, QStringLiteral("Default news"));
    EXPECT_EQ(Rows(F).mid(0, 4), (QStringList{QStringLiteral("[News]"), QStringLiteral("  A"), QStringLiteral("  C"),
                                              QStringLiteral("  Default news")}));
    // Saved with the profile, which keeps its own events file.
    ASSERT_EQ(form.SavedProfiles.size(), 1u);
    EXPECT_EQ(form.SavedProfiles[0], Data + QStringLiteral("Profile/main.prf"));
    EXPECT_TRUE(form.SaveOptions[0].contains(soDoNotChangeCurrentFile));

    // The engine does not start it within 5 s of its save; it starts once that is over.
    cv_scheduler::SetSchedulerTimerEnabled(true);
    Clock.advance(4800);
    EXPECT_TRUE(Starts.empty());
    Clock.advance(3000);
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, QStringLiteral("Default news"));

    // A duplicate: a new id, at the end of the list, not started before its time.
    cv_scheduler::SetSchedulerTimerEnabled(false);
    InstallEditor(true);
    Select(F, {QStringLiteral("B")});
    F->Duplicate1->trigger();
    ASSERT_EQ(cv_scheduler::Events().Count(), 7);
    EXPECT_EQ(Event(6)->TaskName, QStringLiteral("B"));
    EXPECT_NE(Event(6)->Id, Event(1)->Id);
    EXPECT_TRUE(Event(6)->StartFlag);

    // The main window's queued "add": the editor opens for a new event.
    F->PostAddEvent();
    QCoreApplication::sendPostedEvents(F);
    ASSERT_EQ(Edits.size(), 3u);
    EXPECT_TRUE(Edits[2].IsNew);
    ASSERT_EQ(cv_scheduler::Events().Count(), 8);

    // Cancel adds nothing; an unreadable default event is reported and the editor still opens.
    ASSERT_TRUE(QFile::remove(Data + QStringLiteral("Presets/DefaultEvent.sdl")));
    ASSERT_TRUE(QDir().mkpath(Data + QStringLiteral("Presets/DefaultEvent.sdl")));
    InstallEditor(false);
    F->btsadd->click();
    EXPECT_EQ(cv_scheduler::Events().Count(), 8);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Error loading default option set for event: ")));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Edits.size(), 4u);
}

// The event editor holds its event by the Id. While it is open, events A, B, C change under
// it: one expires with "Delete event" (on the scheduler's clock) or is deleted as the remote
// API deletes. OK then changes B alone, "Delete Event" deletes B alone and saves the events
// file; when B itself is gone both say so and change nothing.
TEST_F(SchedulerCommands, EditorFindsItsEventAgainByItsId) {
    frm_event::InstallEventEditor();
    struct TSavingForm : TFormRecorder {
        QString File;
        // The window's profile save writes the events file too.
        void DoSaveProfile(const QString& FN, TScheduleSaveOptions O, bool B) override {
            TFormRecorder::DoSaveProfile(FN, O, B);
            cv_scheduler::SaveEvents(File, TScheduleSaveOptions{soDoNotChangeCurrentFile});
        }
    } form;
    dm_player::SetMainForm(&form);
    Profile.AutoSavePrf = true;
    com_settings::SetCurrentProfileFN(Data + QStringLiteral("Profile/main.prf"));
    const QString gone = QStringLiteral("The event no longer exists: it was deleted while the editor was open. Nothing was changed.");
    struct Case {
        const char* what;
        const char* leaves; // the event that leaves the list while the editor is open on B
        bool expires;       // at its expiry time, else deleted as the remote API deletes
        bool ok;            // OK (B renamed "B2"), else "Delete Event"
        QStringList after;
        bool told;
    } cases[] = {
        {"A expires, OK", "A", true, true, {"B2", "C"}, false},
        {"B expires, OK", "B", true, true, {"A", "C"}, true},
        {"A removed, Delete Event", "A", false, false, {"C"}, false},
        {"B removed remotely, Delete Event", "B", false, false, {"A", "C"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv_scheduler::SetSchedulerTimerEnabled(false);
        Clock.setLocalNow(QDateTime(QDate(2025, 6, 3), QTime(10, 0)));
        const QString leaves = QString::fromLatin1(c.leaves);
        std::vector<TEv> events;
        for (const QString& task : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            QStringList keys{QStringLiteral("Days=0000000")};
            if (task == leaves && c.expires) keys << QStringLiteral("DelTask=1") << QStringLiteral("DelTaskTime=0.41701"); // 10:00:30
            events.push_back({task, keys});
        }
        form.File = Load(events);
        TSchedulerFr* F = NewFrame();
        Select(F, {QStringLiteral("B")});
        const QString idB = EventNamed(QStringLiteral("B"))->Id;
        const size_t asked = Service.messages().size();
        editortest::WhenModal<TEventFrm>([&](TEventFrm* d) {
            if (c.expires) {
                cv_scheduler::SetSchedulerTimerEnabled(true);
                Clock.advance(60000);
            } else {
                cv_scheduler::DeleteEvent(cv_scheduler::IndexOfEventId(EventNamed(leaves)->Id), true);
                cv_scheduler::UpdateScheduleLists(false);
            }
            ASSERT_EQ(EventNamed(leaves), nullptr);
            if (c.ok) {
                d->edTaskName->setText(QStringLiteral("B2"));
                d->Button1->click();
            } else {
                Service.answerMessage(ui::IDYES);
                d->Button6->click();
            }
        });
        const size_t saves = form.SavedProfiles.size();
        F->btsedit->click();
        EXPECT_EQ(ListOrder(), c.after);
        std::vector<ui::ScriptedService::Message> messages = Service.messages();
        messages.erase(messages.begin(), messages.begin() + qsizetype(asked));
        ASSERT_EQ(messages.size(), size_t(c.ok ? 0 : 1) + (c.told ? 1 : 0));
        if (c.told) EXPECT_EQ(messages.back().text, gone);
        EXPECT_EQ(form.SavedProfiles.size(), saves + (c.told ? 0 : 1));
        if (c.ok && !c.told) EXPECT_EQ(EventNamed(QStringLiteral("B2"))->Id, idB);
        if (!c.ok && !c.told) {
            const QByteArray file = testutil::readFile(form.File);
            EXPECT_TRUE(file.contains("TaskName=C")) << file.toStdString();
            EXPECT_FALSE(file.contains("TaskName=B")) << file.toStdString();
        }
        Testers.clear();
        Frames.clear();
    }
    fr_scheduler::Hooks().EditEvent = nullptr;
}

TEST_F(SchedulerCommands, DeleteAsksDeletesAndSkipsEventsGoneMeanwhile) {
    com_settings::PlayerIni()->DeleteEventShowName = true;
    Load({{QStringLiteral("Morning news bulletin extended"), {}}, {QStringLiteral("B"), {QStringLiteral("GroupName=G")}},
          {QStringLiteral("C"), {}}, {QStringLiteral("D"), {}}});
    TSchedulerFr* F = NewFrame();
    Select(F, {QStringLiteral("Morning news bulletin extended")});
    Service.answerMessage(ui::IDNO);
    F->btsdel->click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure? (Event: Morning news bulleti...)"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete event(s)"));
    EXPECT_EQ(cv_scheduler::Events().Count(), 4);

    // Only a group row: asked, nothing deleted, rebuilt.
    Select(F, {QStringLiteral("G")});
    Service.answerMessage(ui::IDYES);
    F->Delete1->trigger();
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(cv_scheduler::Events().Count(), 4);
    EXPECT_EQ(Rows(F).size(), 5);

    // An event that left the list before the delete is skipped and logged; the rest go and
    // the trees come back. The Delete key does the same as the button.
    Select(F, {QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("B")});
    cv_scheduler::Events().Delete(2); // C, behind the trees' back
    Service.answerMessage(ui::IDYES);
    testkit::KeyTap(F->EventList(), Qt::Key_Delete);
    EXPECT_EQ(ListOrder(), QStringList{QStringLiteral("Morning news bulletin extended")});
    EXPECT_EQ(Rows(F), QStringList{QStringLiteral("Morning news bulletin extended")});
    EXPECT_EQ(CountReports(QStringLiteral("Deleting non existing scheduled event.")), 1);

    // Nothing selected: Delete does nothing, not even ask.
    F->Selection()->clearSelection();
    const size_t asked = Service.messages().size();
    testkit::KeyTap(F->EventList(), Qt::Key_Delete);
    EXPECT_EQ(Service.messages().size(), asked);
}

TEST_F(SchedulerCommands, EnableGroupsRenameRunNowAndSaveSelected) {
    Load(Abcde());
    TSchedulerFr* F = NewFrame();
    TSchedulerFr* filtered = NewFrame();
    filtered->Filter1->trigger();
    filtered->chFilterEnabled->click();

    // Disabling events greys them at once; a frame filtered by "Enabled" keeps them until the
    // next rebuild.
    Select(F, {QStringLiteral("B"), QStringLiteral("D")});
    F->Disable2->trigger();
    EXPECT_FALSE(EventNamed(QStringLiteral("B"))->EnabledEvent);
    EXPECT_EQ(F->TextColor(NodeOf(F, QStringLiteral("B")), false), clGray);
    EXPECT_NE(NodeOf(filtered, QStringLiteral("B")), nullptr);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(NodeOf(filtered, QStringLiteral("B")), nullptr);

    // A group shown as "News" holds "News" and "news" events; the group's Disable touches the
    // events written exactly "News".
    Select(F, {QStringLiteral("News")});
    F->Disable1->trigger();
    EXPECT_FALSE(EventNamed(QStringLiteral("A"))->EnabledEvent);
    EXPECT_TRUE(EventNamed(QStringLiteral("C"))->EnabledEvent);

    // Renaming to an empty name ungroups the exact name's events; the events file is saved
    // with the profile at once.
    TFormRecorder form;
    dm_player::SetMainForm(&form);
    Profile.AutoSavePrf = true;
    QString asked;
    frames_services::Services().MyInputQuery = [&](const QString& ACaption, const QString& APrompt, QString& AText) {
        asked = ACaption + QLatin1Char('|') + APrompt + QLatin1Char('|') + AText;
        AText.clear();
        return true;
    };
    Select(F, {QStringLiteral("News")});
    F->Renamegroup1->trigger();
    EXPECT_EQ(asked, QStringLiteral("Group|New group name:|News"));
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("[news]"), QStringLiteral("  C"),
                                    QStringLiteral("D"), QStringLiteral("E")}));
    EXPECT_EQ(form.SavedProfiles.size(), 1u);

    // Ctrl+U runs the selected event; Ctrl+Shift+U does not.
    Select(F, {QStringLiteral("E")});
    testkit::KeyTap(F->EventList(), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Starts.empty());
    testkit::KeyTap(F->EventList(), Qt::Key_U, Qt::ControlModifier);
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].Task, QStringLiteral("E"));
    EXPECT_TRUE(Starts[0].Manual);

    // "Save selected..." writes this frame's selection in tree order and makes the file current;
    // with nothing selected the file has no events.
    const QString sel = Data + QStringLiteral("Presets/Schedule/sel.sdl");
    Select(F, {QStringLiteral("D"), QStringLiteral("A")});
    Service.answerFiles(QStringList{sel});
    F->Saveselected1->trigger();
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("Schedule (*.sdl)|*.sdl"));
    EXPECT_EQ(Service.fileRequests().back().folder, Data + QStringLiteral("Presets/Schedule/"));
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), sel);
    auto read = cv_scheduler::ReadEventsFromFile(sel);
    ASSERT_EQ(read.Events.size(), 2u);
    EXPECT_EQ(read.Events[0]->TaskName, QStringLiteral("A"));
    EXPECT_EQ(read.Events[1]->TaskName, QStringLiteral("D"));
    F->Selection()->clearSelection();
    Service.answerFiles(QStringList{sel});
    F->Saveselected1->trigger();
    EXPECT_TRUE(cv_scheduler::ReadEventsFromFile(sel).Events.empty());

    // Loading it replaces the list in every frame.
    Select(F, {QStringLiteral("D"), QStringLiteral("A")});
    Service.answerFiles(QStringList{sel});
    F->Saveselected1->trigger();
    Service.answerFiles(QStringList{sel});
    F->Load1->trigger();
    EXPECT_EQ(ListOrder(), (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    EXPECT_EQ(Rows(F), ListOrder());
    EXPECT_TRUE(Rows(filtered).isEmpty()); // both were disabled above
}

TEST_F(SchedulerCommands, FindDownUpAndAfterARebuild) {
    Load({{QStringLiteral("Jingle one"), {}},
          {QStringLiteral("News"), {QStringLiteral("GroupName=Jingles")}},
          {QStringLiteral("Jingle two"), {}},
          {QStringLiteral("Ads"), {}}});
    TSchedulerFr* F = NewFrame();
    // Rows: Jingle one, [Jingles], News, Jingle two, Ads.
    auto found = [&] { return F->FindPos() ? (F->FindPos()->Data.Event ? F->FindPos()->Data.Event->TaskName : F->FindPos()->Data.GroupName) : QString(); };
    F->Find1->trigger();
    ASSERT_NE(F->FindDialog1, nullptr);
    EXPECT_TRUE(F->FindNext(QStringLiteral("JINGLE"), false)); // a new text upward starts at the last row
    EXPECT_EQ(found(), QStringLiteral("Jingle two"));
    EXPECT_TRUE(F->FindNext(QStringLiteral("jingle"), false));
    EXPECT_EQ(found(), QStringLiteral("Jingles"));
    EXPECT_EQ(F->SelectedEvents(), QList<TSchedule*>{nullptr});
    EXPECT_TRUE(F->FindNext(QStringLiteral("jingle"), false));
    EXPECT_EQ(found(), QStringLiteral("Jingle one"));
    EXPECT_FALSE(F->FindNext(QStringLiteral("jingle"), false));
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("No more items found."));
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Search"));
    // Downward, then a rebuild: the search starts afresh.
    EXPECT_TRUE(F->FindNext(QStringLiteral("jingle"), true));
    EXPECT_TRUE(F->FindNext(QStringLiteral("jingle"), true));
    EXPECT_EQ(found(), QStringLiteral("Jingles"));
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(F->FindPos(), nullptr);
    EXPECT_TRUE(F->FindNext(QStringLiteral("jingle"), true));
    EXPECT_EQ(found(), QStringLiteral("Jingle one"));
}

// In Turkish, where "I" lowers to a dotless i, "title" still finds "INFO TITLE", as the in-list
// search does; "tıtle" finds it the Turkish way.
TEST_F(SchedulerCommands, FindUnderATurkishLocale) {
    Load({{QStringLiteral("Ads"), {}}, {QStringLiteral("INFO TITLE"), {}}, {QStringLiteral("News"), {}}});
    TSchedulerFr* F = NewFrame();
    const QLocale keep;
    QLocale::setDefault(QLocale(QLocale::Turkish));
    F->Find1->trigger();
    for (const QString& text : {QStringLiteral("title"), QStringLiteral("tıtle"), QStringLiteral("Info")}) {
        EXPECT_TRUE(F->FindNext(text, true)) << text.toStdString();
        ASSERT_NE(F->FindPos(), nullptr);
        ASSERT_NE(F->FindPos()->Data.Event, nullptr);
        EXPECT_EQ(F->FindPos()->Data.Event->TaskName, QStringLiteral("INFO TITLE"));
        EXPECT_FALSE(F->FindNext(text, true)) << text.toStdString();
    }
    QLocale::setDefault(keep);
}

TEST_F(SchedulerCommands, WithoutTheRightsNothingChanges) {
    Load(Abcde());
    TSchedulerFr* F = NewFrame();
    InstallEditor(true);
    UAC::Users()->Items(0)->Permissions = UAC::Users()->Items(0)->Permissions & ~TUACPerms(ucScheduler | ucRunNow);
    Select(F, {QStringLiteral("B")});
    const QStringList rows = Rows(F);
    F->btsadd->click();
    F->btsedit->click();
    F->btsdel->click();
    F->Disable2->trigger();
    F->Clear1->trigger();
    F->Load1->trigger();
    F->btsstart->click();
    EXPECT_TRUE(Edits.empty());
    EXPECT_TRUE(Starts.empty());
    EXPECT_TRUE(EventNamed(QStringLiteral("B"))->EnabledEvent);
    EXPECT_EQ(Rows(F), rows);
    EXPECT_TRUE(Service.fileRequests().empty());
    // Each refusal is shown; the drag does not start.
    EXPECT_EQ(Service.messages().size(), 7u);
    EXPECT_EQ(F->Model()->mimeData({}), nullptr);
}
