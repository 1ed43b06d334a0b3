// The event actions dialog (adding, editing, deleting, reordering, its saved position) and
// the special-item recogniser behind its Edit command.
#include "event_editor_fixture.h"

#include "cv_editor.h"
#include "frm_eventactions.h"
#include "hv_inifile.h"

#include <QListWidget>
#include <QPushButton>

using namespace editortest;

namespace {
// The input box hook captures this object and keeps its answers in FInputs, so one test can script
// several boxes in a row. The base fixture resets the services when the test ends, which drops the
// hook together with the object it points to.
class EventActionsTest : public EditorTest {
protected:
    // Answers of the input box: each call takes the next (nullopt: Cancel), recording its
    // caption and start text.
    void AnswerInputs(std::vector<std::optional<QString>> AAnswers) {
        // Replaces the answers still waiting, but leaves Asked alone: the record of the questions
        // grows over several calls within one test.
        FInputs = std::move(AAnswers);
        frames_services::Services().MyInputQuery = [this](const QString& caption, const QString&, QString& value) {
            Asked << caption + QLatin1Char('|') + value;
            // The question is recorded before this check, so a box nobody expected still shows up
            // in Asked; it is then answered as Cancel.
            if (FInputs.empty()) return false;
            const std::optional<QString> a = FInputs.front();
            FInputs.erase(FInputs.begin());
            // Cancel leaves value as the caller passed it. An empty QString is not Cancel: it
            // confirms the box with an empty text.
            if (!a) return false;
            value = *a;
            return true;
        };
    }
    QStringList Asked;

private:
    std::vector<std::optional<QString>> FInputs;
};

// The centre in viewport coordinates, as lActions2DragDrop is given them below. The row must
// exist.
QPoint RowCentre(QListWidget* L, int ARow) { return L->visualItemRect(L->item(ARow)).center(); }
} // namespace

TEST_F(EventActionsTest, AddingLines) {
    TEventActionsFrm f;
    f.show();
    // An empty text that is confirmed, not cancelled: it still adds a line, the bare ".comment"
    // expected at the end.
    AnswerInputs({QString()});
    f.Comment1Click();
    EXPECT_EQ(Asked, QStringList{QStringLiteral("Comment text|")});
    // The dialog hands back the command with the ending ".COMMAND", while the list is expected to
    // hold just "stop", so the ending has to be dropped on the way in.
    frames_services::Services().CommandDialog = [](QWidget*, QString& fname) {
        fname = QStringLiteral("stop.COMMAND");
        return true;
    };
    f.Command1Click();
    // Both chosen files become lines of their own, in the order given. The filter is only passed
    // on to the dialog: b.m3u is added although it does not match *.mp3.
    Service.answerFiles(QStringList{QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.m3u")});
    f.MediaFilter = QStringLiteral("Media|*.mp3");
    f.BitBtn2Click();
    EXPECT_EQ(Service.fileRequests().back().mode, ui::FileDialogRequest::OpenMultiple);
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("Media|*.mp3"));
    bool genOnly = false;
    frames_services::Services().ScheduleWizard = [&genOnly](QWidget*, frames_services::TWizardMode m, QString& res) {
        genOnly = m == frames_services::TWizardMode::GenOnly;
        res = QStringLiteral("generate 60");
        return true;
    };
    f.BitBtn1Click();
    EXPECT_TRUE(genOnly);
    // Cancelled sub-dialogs add nothing.
    AnswerInputs({std::nullopt});
    f.Comment1Click();
    // Takes the scripted command dialog away again, so the following Command1Click must add
    // nothing; otherwise a second "stop" would stand at the end of the list.
    frames_services::ResetServices();
    f.Command1Click();
    EXPECT_EQ(f.Lines(), QStringList({QStringLiteral(".comment"), QStringLiteral("stop"), QStringLiteral("/music/a.mp3"),
                                      QStringLiteral("/music/b.m3u"), QStringLiteral("generate 60")}));
}

TEST_F(EventActionsTest, EditingDeletingAndDragging) {
    TEventActionsFrm f;
    f.SetLines({QStringLiteral("/music/a.mp3"), QStringLiteral("top.hourmarker"), QStringLiteral("Hello.comment"),
                QStringLiteral("stop")});
    f.show();
    // Two answers for four calls of BitBtn4Click: the first two calls must not ask at all, or they
    // would use up an answer meant for the later ones.
    AnswerInputs({QStringLiteral("/music/z.mp3"), QStringLiteral("Bye")});
    QListWidget* L = f.lActions2;
    L->item(0)->setSelected(true);
    L->item(3)->setSelected(true);
    f.BitBtn4Click(); // two selected: nothing
    EXPECT_TRUE(Asked.isEmpty());
    // Selecting an item adds to the selection in this list, so it has to be cleared before each
    // single choice.
    L->clearSelection();
    L->item(1)->setSelected(true);
    f.BitBtn4Click(); // an hour marker: nothing
    EXPECT_TRUE(Asked.isEmpty());
    L->clearSelection();
    L->item(0)->setSelected(true);
    f.BitBtn4Click(); // an ordinary line: the "Edit" box
    L->clearSelection();
    L->item(2)->setSelected(true);
    f.BitBtn4Click(); // a comment: its own box without the ending
    EXPECT_EQ(Asked, QStringList({QStringLiteral("Edit|/music/a.mp3"), QStringLiteral("Comment|Hello")}));
    // The answer "Bye" gets its ending back and is stored as "Bye.comment"; the lines that were
    // not edited keep their places.
    EXPECT_EQ(f.Lines(), QStringList({QStringLiteral("/music/z.mp3"), QStringLiteral("top.hourmarker"),
                                      QStringLiteral("Bye.comment"), QStringLiteral("stop")}));

    // Dragging the first onto the third; then below the last item.
    L->setCurrentRow(0);
    // The dragged line takes the index of the row it is dropped on, counted after its removal:
    // without z.mp3 the list is top, Bye, stop, and inserting at index 2 puts z.mp3 between Bye
    // and stop.
    f.lActions2DragDrop(RowCentre(L, 2));
    EXPECT_EQ(f.Lines(), QStringList({QStringLiteral("top.hourmarker"), QStringLiteral("Bye.comment"),
                                      QStringLiteral("/music/z.mp3"), QStringLiteral("stop")}));
    // The current row follows the moved line, from 0 to 2.
    EXPECT_EQ(L->currentRow(), 2);
    L->setCurrentRow(0);
    // A point just above the lower edge of the viewport, below the four rows, where there is no
    // item: the line goes to the end.
    f.lActions2DragDrop(QPoint(5, L->viewport()->height() - 2));
    EXPECT_EQ(f.Lines(), QStringList({QStringLiteral("Bye.comment"), QStringLiteral("/music/z.mp3"), QStringLiteral("stop"),
                                      QStringLiteral("top.hourmarker")}));
    // Only the list itself is taken as the source of a drag; another object, here the dialog, is
    // turned down.
    EXPECT_FALSE(f.lActions2DragOver(&f));
    EXPECT_TRUE(f.lActions2DragOver(L));

    // Delete: Shift held does nothing; the plain key asks, Yes deletes the selection.
    L->clearSelection();
    L->item(1)->setSelected(true);
    L->item(2)->setSelected(true);
    testkit::KeyTap(L, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_EQ(L->count(), 4);
    // Queued only now, after the Shift case has shown that no question came up. Rows 1 and 2,
    // z.mp3 and stop, are the ones deleted.
    Service.answerMessage(ui::IDYES);
    testkit::KeyTap(L, Qt::Key_Delete);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(f.Lines(), QStringList({QStringLiteral("Bye.comment"), QStringLiteral("top.hourmarker")}));
}

TEST_F(EventActionsTest, PositionIsKept) {
    // No position saved yet: centred on the window that opens it.
    QWidget owner;
    owner.setGeometry(300, 200, 800, 600);
    owner.show();
    {
        TEventActionsFrm f(&owner);
        f.show();
        // Compared with a small tolerance, since halving odd sizes can shift a centre by a pixel
        // in each direction.
        EXPECT_LE((f.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
        f.Button2->click();
    }
    {
        TEventActionsFrm f;
        f.show();
        f.resize(520, 300);
        f.Button1->click();
    }
    // Read after the block has ended, so the dialog is both closed and destroyed by then. The
    // fallback 0 makes a missing key fail the checks.
    TIniFile ini(com_settings::GetWindowPosFileName());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CV.EventActions"), QStringLiteral("W"), 0), 520);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CV.EventActions"), QStringLiteral("H"), 0), 300);
    TEventActionsFrm g;
    g.show();
    EXPECT_EQ(g.size(), QSize(520, 300));
    g.SetLines({QStringLiteral("/music/a.mp3"), QStringLiteral("stop"), QStringLiteral("Hello.comment")});
    const QString out = testkit::GalleryDir();
    QDir().mkpath(out);
    EXPECT_TRUE(testkit::Render(&g, Face).save(QDir(out).filePath(QStringLiteral("frames_event_actions.png"))));
}

TEST_F(EventActionsTest, SpecialItems) {
    int dialogs = 0;
    // Counts its calls, so that the check after the loop can prove that recognising an item never
    // opened the dialog.
    frames_services::Services().SpecialItemDialog = [&dialogs](frames_services::TSpecialKind, frames_services::TSpecialItemEdit&) {
        ++dialogs;
        return false;
    };
    struct Case {
        const char* item;
        int result;
    };
    // The result is 0 for an item that is not special and 1 for one that is recognised but not
    // changed; the confirmed edit further down gives 2.
    for (const Case& c : {Case{"tts=Good morning", 1}, Case{"pause 30", 1}, Case{"Note.comment", 1},
                          Case{"top.hourmarker", 1}, Case{"/music/a.mp3", 0}, Case{"setvol 50", 0},
                          Case{"http://radio.example/live", 1}, Case{"/lists/rock*0A", 1}, Case{"container=x", 1}}) {
        SCOPED_TRACE(c.item);
        // Both outputs start with a text of their own, so finding them empty shows that the call
        // clears them, even when the item is not special.
        QString n = QStringLiteral("stale"), t = QStringLiteral("stale");
        EXPECT_EQ(cv_editor::EditSpecialItem(QString::fromLatin1(c.item), QStringLiteral("T"), n, t, false, true), c.result);
        EXPECT_TRUE(n.isEmpty());
        EXPECT_TRUE(t.isEmpty());
    }
    EXPECT_EQ(dialogs, 0);

    // A confirmed stream goes to the top of the profile's history, which keeps 20 lines.
    QStringList history;
    for (int i = 0; i < 20; ++i) history << QStringLiteral("http://h%1/").arg(i);
    Profile.UrlHistory = history.join(QStringLiteral("\r\n"));
    QStringList given;
    frames_services::Services().SpecialItemDialog = [&given](frames_services::TSpecialKind k, frames_services::TSpecialItemEdit& e) {
        EXPECT_EQ(k, frames_services::TSpecialKind::Stream);
        EXPECT_TRUE(e.HideTitle);
        given = e.UrlHistory;
        e.NewItem = QStringLiteral("http://h5/");
        e.NewTitle = QStringLiteral("Five");
        return true;
    };
    QString n, t;
    EXPECT_EQ(cv_editor::EditSpecialItem(QStringLiteral("http://old/"), QString(), n, t, true, false), 2);
    EXPECT_EQ(given, history);
    EXPECT_EQ(n, QStringLiteral("http://h5/"));
    EXPECT_EQ(t, QStringLiteral("Five"));
    const QStringList now = Profile.UrlHistory.split(QStringLiteral("\r\n"));
    // The confirmed h5 was already the sixth of the 20 lines. Moved to the top it leaves 19
    // others, so nothing falls off the end; were it merely added, the count of h5 below would be
    // 2.
    EXPECT_EQ(now.size(), 20);
    EXPECT_EQ(now.first(), QStringLiteral("http://h5/"));
    EXPECT_EQ(now.count(QStringLiteral("http://h5/")), 1);
}
