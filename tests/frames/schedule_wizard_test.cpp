// The schedule wizard and the preset list: the action line of every choice (the other units'
// dialogs scripted through the frames' hooks, folders and files through the UI service), a
// cancelled dialog, the cards' controls, the callers' modes, the playlist generator's start
// with and without the right, and the preset list over real ".genprs" files.
#include "scheduler_frame_fixture.h"

#include "HvListView.h"
#include "HvURLLabel.h"
#include "com_settings_plgen.h"
#include "cv_scheduler_cmds.h"
#include "frm_schedulewiz.h"
#include "frm_selectpreset.h"
#include "hv_utils_persist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

using namespace schedframetest;
using frames_services::TSpecialKind;

namespace {

// Clicks through the wizard's cards as an operator would and compares the command line left in Res
// with the expected text. The constructor puts lambdas in place of the item, time and program
// dialogs, which answer from DialogAnswer and record what they were asked; file, folder and
// message answers are queued in Service before the click that needs them. Some finished lines are
// then given to the scheduler's own commands, to show that what the wizard writes can be read
// back. The preset tests write real files, because the list is filled from the folder.
class ScheduleWizardTest : public SchedulerFrameTest {
protected:
    ScheduleWizardTest() {
        // The other units' dialogs answer with what the test scripts.
        frames_services::Services().SpecialItemDialog = [this](TSpecialKind AKind, frames_services::TSpecialItemEdit& AEdit) {
            Kinds.push_back(AKind);
            // Copied before the answer goes in, so LastEdit shows what the wizard passed to the
            // dialog, not what came back.
            LastEdit = AEdit;
            // An empty DialogAnswer plays the operator's Cancel: false is returned and the item is
            // left untouched.
            if (!DialogAnswer) return false;
            AEdit.NewItem = *DialogAnswer;
            return true;
        };
        frames_services::Services().SayTimeDialog = [this](QWidget*, QString& AItem) {
            // This dialog has no kind of its own; -1 marks its call in the record.
            Kinds.push_back(TSpecialKind(-1));
            if (!DialogAnswer) return false;
            AItem = *DialogAnswer;
            return true;
        };
        frames_services::Services().SelectProgramDialog = [this](QWidget*, QString& AProgram) {
            if (!DialogAnswer) return false;
            AProgram = *DialogAnswer;
            return true;
        };
    }
    // Writes a preset with default settings apart from its group. An empty group puts it among the
    // ungrouped rows.
    void WritePreset(const QString& AName, const QString& AGroup) {
        TGenSettings s;
        s.Group = AGroup;
        hv_utils::SaveComponentToTextFile(&s, com_settings_plgen::GetGenPresetFileName(AName));
    }
    // Turns the list into plain strings in row order, with group headers in brackets: "[Rock]" is
    // a header, "b" a preset. One comparison then checks both the order and the grouping.
    static QStringList Rows(THvListView* L) {
        QStringList r;
        for (int i = 0; i < L->_items.Count(); ++i)
            r << (L->_items[i]->IsGroupHeader ? u'[' + L->_items[i]->GroupName + u']' : L->_items[i]->Caption);
        return r;
    }
    // Gives -1 for a row that is not there.
    static int RowOf(THvListView* L, const QString& ARow) { return int(Rows(L).indexOf(ARow)); }

    // Empty means that the dialogs are cancelled; a value, even an empty string, means OK with
    // that text.
    std::optional<QString> DialogAnswer;
    // The dialogs asked for, in order of their calls. The program dialog does not add to it.
    std::vector<TSpecialKind> Kinds;
    frames_services::TSpecialItemEdit LastEdit;
};

} // namespace

TEST_F(ScheduleWizardTest, ActionLinesOfEveryChoice) {
    Load({{QStringLiteral("A"), {QStringLiteral("GroupName=News[#Red]")}},
          {QStringLiteral("B"), {QStringLiteral("GroupName=ads")}},
          {QStringLiteral("C"), {QStringLiteral("GroupName=NEWS")}}});
    // "News[#Red]" loses its colour suffix and "NEWS" counts as the same group whatever its case,
    // so two names remain, sorted and separated by CR LF.
    EXPECT_EQ(frm_schedulewiz::GetEventGroupNames(), QStringLiteral("ads\r\nNews"));
    using W = TScheduleWizFrm;
    struct TCase {
        const char* What;
        std::function<void(W&)> Choose; // on card 0, then on the card it leads to
        QString Res;
    };
    // The same button leads to the next card and, on the last step of a choice, finishes the
    // wizard.
    auto next = [](W& w) { w.Button2->click(); };
    // Each entry prepares the choice only; the closing click comes from the loop below. A dialog
    // opened by that click must therefore have its answer scripted here.
    const TCase cases[] = {
        {"set volume by its up-downs", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             // Changing a value is enough to pick the matching action: RadioButton8 is never
             // clicked, yet it must be checked afterwards.
             w.UpDown1->setValue(80);
             w.UpDown2->setValue(2000);
             ASSERT_TRUE(w.RadioButton8->isChecked());
         }, QStringLiteral("setvol 80 2000")},
        {"stop, next", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             // This action is already picked when the card opens, so pressing on gives "stop"
             // without a choice.
             ASSERT_TRUE(w.RadioButton6->isChecked());
         }, QStringLiteral("stop")},
        {"one track from a folder", [&](W& w) {
             w.RadioButton3->setChecked(true);
             next(w);
             // The controls for a folder are locked until their radio button is picked, because
             // the card opens on the track list choice.
             ASSERT_FALSE(w.edGetFileFolder->isEnabled());
             w.rbGetFile->setChecked(true);
             ASSERT_TRUE(w.edGetFileFolder->isEnabled() && w.cbGetFileMethod->isEnabled() && w.chGetFileDelete->isEnabled());
             w.edGetFileFolder->setText(QStringLiteral("/srv/jingles"));
             // Entry 1 of the box becomes /newest, and the ticked box adds /delete at the end.
             w.cbGetFileMethod->setCurrentIndex(1);
             w.chGetFileDelete->setChecked(true);
         }, QStringLiteral("getfile \"/srv/jingles\" /newest /delete")},
        {"download a podcast, no save path", [&](W& w) {
             w.RadioButton16->setChecked(true);
             next(w);
             // Adds the word "podcast" before the address. With the save path empty, the line ends
             // after the address.
             w.chDownloadPodcast->setChecked(true);
             w.edDownloadUrl->setText(QStringLiteral("http://127.0.0.1/feed.xml"));
         }, QStringLiteral("download podcast http://127.0.0.1/feed.xml")},
        {"download to a file", [&](W& w) {
             w.RadioButton16->setChecked(true);
             next(w);
             w.edDownloadUrl->setText(QStringLiteral("http://127.0.0.1/a.mp3"));
             w.edDownloadSave->setText(QStringLiteral("/srv/a.mp3"));
         }, QStringLiteral("download http://127.0.0.1/a.mp3 /srv/a.mp3")},
        {"generate", [&](W& w) {
             w.RadioButton9->setChecked(true);
             next(w);
             w.Preset->setText(QStringLiteral("P"));
         }, QStringLiteral("generate P")},
        {"generate to a file", [&](W& w) {
             w.RadioButton9->setChecked(true);
             next(w);
             ASSERT_FALSE(w.edGenFilename->isEnabled());
             // Ticking it unlocks the file name and also changes the kind of line: "run" with two
             // quoted arguments in place of "generate".
             w.chGenOnly->setChecked(true);
             ASSERT_TRUE(w.edGenFilename->isEnabled() && w.Button6->isEnabled());
             w.Preset->setText(QStringLiteral("P"));
             // The leading "[pro] " does not reach the line; only out.m3u8 is written after -out=.
             w.edGenFilename->setText(QStringLiteral("[pro] out.m3u8"));
         }, QStringLiteral("run Quorrin.exe \"-preset=P\" \"-out=out.m3u8\"")},
        {"disable an event group", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             // The box offers the merged groups, ads and News, so entry 1 below is News. The
             // action's entry 1 gives "disablegroup".
             ASSERT_EQ(w.cbEvGroup->count(), 2);
             w.rbEventGroup->setChecked(true);
             w.cbEvGroupAction->setCurrentIndex(1);
             w.cbEvGroup->setCurrentIndex(1);
         }, QStringLiteral("disablegroup News")},
        {"encoder source by its list", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             w.cbEncSrc->setCurrentIndex(2);
             // Setting the index in code does not emit activated, which Qt sends only for a user's
             // choice. It is emitted by hand so that the handler picks the radio button.
             emit w.cbEncSrc->activated(2);
             ASSERT_TRUE(w.rbChangeEncoderSrc->isChecked());
         }, QStringLiteral("setencodersource 2")},
        {"stop all overlays", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             w.rbStopAllOverlays->setChecked(true);
         }, QStringLiteral("stopoverlays")},
        {"settings backup through its save dialog", [&](W& w) {
             w.RadioButton5->setChecked(true);
             next(w);
             // Has to be scripted before the click, as Button5 asks for the file at once.
             Service.answerFiles(QStringList{QStringLiteral("/srv/backup.zip")});
             w.Button5->click();
             ASSERT_TRUE(w.rbSettingsBackup->isChecked());
         }, QStringLiteral("createbackup /srv/backup.zip")},
        {"relay start", [&](W& w) {
             w.rbWizRelay->setChecked(true);
             next(w);
             w.edRelayURL->setText(QStringLiteral("http://127.0.0.1:8000/live"));
         }, QStringLiteral("relaystart http://127.0.0.1:8000/live")},
        {"relay stop", [&](W& w) {
             w.rbWizRelay->setChecked(true);
             next(w);
             w.rbRelayStop->setChecked(true);
             // Stopping needs no address, so the field is locked and the line is the bare command.
             ASSERT_FALSE(w.edRelayURL->isEnabled());
         }, QStringLiteral("relaystop")},
        {"random playlist from a folder", [&](W& w) {
             w.RadioButton4->setChecked(true);
             Service.answerFolder(QStringLiteral("/srv/lists"));
         }, QStringLiteral("getrandomplaylist /srv/lists")},
        {"all tracks of a folder", [&](W& w) {
             w.RadioButton10->setChecked(true);
             Service.answerFolder(QStringLiteral("/srv/music"));
         }, QStringLiteral("/srv/music")},
        {"a track or playlist", [&](W& w) {
             // No radio button is touched: choosing a file is what card 0 opens with.
             Service.answerFiles(QStringList{QStringLiteral("/srv/show.m3u8")});
         }, QStringLiteral("/srv/show.m3u8")},
        {"a program", [&](W& w) {
             w.RadioButton12->setChecked(true);
             // The program text follows "run " as it came from the dialog, spaces included.
             DialogAnswer = QStringLiteral("/usr/bin/logger on air");
         }, QStringLiteral("run /usr/bin/logger on air")},
        {"a stream", [&](W& w) {
             w.RadioButton2->setChecked(true);
             // The dialog's answer is the whole line, with no command word in front.
             DialogAnswer = QStringLiteral("http://127.0.0.1/live podcast");
         }, QStringLiteral("http://127.0.0.1/live podcast")},
        {"line input", [&](W& w) {
             w.RadioButton11->setChecked(true);
             DialogAnswer = QStringLiteral("line.in #300");
         }, QStringLiteral("line.in #300")},
        {"teaser", [&](W& w) {
             // Leads to the card of announcements, which opens on the teaser; the next three cases
             // pick another button there.
             w.RadioButton13->setChecked(true);
             next(w);
             DialogAnswer = QStringLiteral("TEASER:x");
         }, QStringLiteral("TEASER:x")},
        {"time announcement", [&](W& w) {
             w.RadioButton13->setChecked(true);
             next(w);
             w.RadioButton14->setChecked(true);
             DialogAnswer = QStringLiteral("saytime=1");
         }, QStringLiteral("saytime=1")},
        {"text to speech", [&](W& w) {
             w.RadioButton13->setChecked(true);
             next(w);
             w.RadioButton15->setChecked(true);
             DialogAnswer = QStringLiteral("tts:hello");
         }, QStringLiteral("tts:hello")},
        {"DTMF", [&](W& w) {
             w.RadioButton13->setChecked(true);
             next(w);
             w.RadioButton17->setChecked(true);
             DialogAnswer = QStringLiteral("dtmf:123");
         }, QStringLiteral("dtmf:123")},
        {"track list", [&](W& w) {
             // Same card as the folder case above, but left on the choice it opens with, the track
             // list.
             w.RadioButton3->setChecked(true);
             next(w);
             DialogAnswer = QStringLiteral("/srv/a.m3u*3");
         }, QStringLiteral("/srv/a.m3u*3")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Without this a choice that should open no dialog, or the wrong one, could still pass on
        // the answer of the case before.
        DialogAnswer.reset();
        // A new wizard each time, so no card, text or tick is carried over from another case.
        TScheduleWizFrm w;
        w.show();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Scheduler Wizard"));
        EXPECT_FALSE(w.Button1->isEnabled());
        c.Choose(w);
        // For choices made on card 0 this is the first press; for the others Choose has already
        // pressed once to reach the second card.
        next(w);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_EQ(w.Res, c.Res);
    }
    // The stream dialog gets the profile's recent addresses, without title controls; the
    // track list closes with the event's line.
    Kinds.clear();
    // Two addresses separated by CR LF, which the dialog must receive as a list of two.
    // DialogAnswer still holds the last case's text, so the dialogs below are accepted.
    Profile.UrlHistory = QStringLiteral("http://a/1\r\nhttp://a/2");
    for (bool stream : {true, false}) {
        TScheduleWizFrm w;
        w.show();
        (stream ? w.RadioButton2 : w.RadioButton3)->setChecked(true);
        next(w);
        // The track list needs a second press, since the first one only opens its card.
        if (!stream) next(w);
        if (stream) {
            EXPECT_EQ(LastEdit.UrlHistory, QStringList({QStringLiteral("http://a/1"), QStringLiteral("http://a/2")}));
            EXPECT_TRUE(LastEdit.HideTitle);
        } else {
            EXPECT_TRUE(LastEdit.EventRes);
        }
    }
    // One dialog per pass and in this order; a dialog opened twice or on the way to a card would
    // show as an extra entry.
    EXPECT_EQ(Kinds, std::vector<TSpecialKind>({TSpecialKind::Stream, TSpecialKind::TrackList}));
}

TEST_F(ScheduleWizardTest, CancelledDialogsPrevAndModes) {
    // A cancelled dialog leaves the wizard on its card with no text.
    struct TCancel {
        const char* What;
        std::function<void(TScheduleWizFrm&)> Choose;
        // The card on which the wizard must still stand after the cancel: 0 when the dialog opens
        // from the first card, otherwise the card that led to it.
        int Card;
    } const cancels[] = {
        {"file", [](TScheduleWizFrm&) {}, 0},
        {"folder", [this](TScheduleWizFrm& w) {
             w.RadioButton4->setChecked(true);
             Service.answerFolder(std::nullopt);
         }, 0},
        {"stream", [](TScheduleWizFrm& w) { w.RadioButton2->setChecked(true); }, 0},
        {"program", [](TScheduleWizFrm& w) { w.RadioButton12->setChecked(true); }, 0},
        {"announcement", [](TScheduleWizFrm& w) {
             w.RadioButton13->setChecked(true);
             w.Button2->click();
             w.RadioButton15->setChecked(true);
         }, 2},
        {"track list", [](TScheduleWizFrm& w) {
             w.RadioButton3->setChecked(true);
             w.Button2->click();
         }, 3},
    };
    for (const TCancel& c : cancels) {
        SCOPED_TRACE(c.What);
        Service.answerFiles(std::nullopt);
        TScheduleWizFrm w;
        w.show();
        c.Choose(w);
        w.Button2->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Card(), c.Card);
        EXPECT_TRUE(w.Res.isEmpty());
        // "< Prev" goes back to card 0 and is disabled there.
        EXPECT_EQ(w.Button1->isEnabled(), c.Card != 0);
        // On card 0 the button is disabled and Qt ignores the click, so the same two checks hold
        // for each case.
        w.Button1->click();
        EXPECT_EQ(w.Card(), 0);
        EXPECT_FALSE(w.Button1->isEnabled());
    }

    // The event actions dialog: saving the generated playlist ticked and locked.
    TScheduleWizFrm gen;
    // The mode is set before the dialog is shown, and the file field must be open although nobody
    // has ticked the box.
    gen.SetMode(frames_services::TWizardMode::GenOnly);
    EXPECT_TRUE(gen.chGenOnly->isChecked());
    EXPECT_FALSE(gen.chGenOnly->isEnabled());
    EXPECT_TRUE(gen.edGenFilename->isEnabled());
    // Command items: no generating.
    TScheduleWizFrm cmd;
    cmd.SetMode(frames_services::TWizardMode::NoGenerate);
    // The radio button is locked together with its two labels, so the choice looks as unavailable
    // as it is.
    EXPECT_FALSE(cmd.RadioButton9->isEnabled());
    EXPECT_FALSE(cmd.Label12->isEnabled());
    EXPECT_FALSE(cmd.Label13->isEnabled());

    // The hook runs the wizard modally: Escape cancels, a finished choice answers its line.
    frm_schedulewiz::InstallScheduleWizard();
    QString res = QStringLiteral("kept");
    // The answer is arranged before the call, because the call does not return until the modal
    // dialog has closed.
    testkit::AnswerModal(QStringLiteral("ScheduleWizFrm"), {}, QString(), [](QWidget* D) { testkit::KeyTap(D, Qt::Key_Escape); });
    EXPECT_FALSE(frames_services::Services().ScheduleWizard(nullptr, frames_services::TWizardMode::Normal, res));
    // After a cancel the caller's text is unchanged, so an event being edited keeps its old line.
    EXPECT_EQ(res, QStringLiteral("kept"));
    // Two presses of Button2 are needed, one by the Return key and one by the click: the first
    // opens the actions card, the second finishes with the action already picked there, "stop".
    testkit::AnswerModal(QStringLiteral("ScheduleWizFrm"), {{QStringLiteral("RadioButton5"), true}},
                         QStringLiteral("Button2"), [](QWidget* D) {
                             // Enter takes "Next >" on the actions card too.
                             testkit::KeyTap(D->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::Key_Return);
                         });
    EXPECT_TRUE(frames_services::Services().ScheduleWizard(nullptr, frames_services::TWizardMode::Normal, res));
    EXPECT_EQ(res, QStringLiteral("stop"));
}

// The lines the wizard writes with folder, preset and file names of any kind: "getfile" takes
// its track from that folder, and "run" of the playlist generator gives it the preset and the
// file each as one argument.
TEST_F(ScheduleWizardTest, NamesOfAnyKindStayWholeInTheLines) {
    // Spaces, quotes within and at the end, a lone quote, an apostrophe, other scripts and signs
    // with a meaning in command lines. A name ending in a quote is the hard case, as it stands
    // right before the line's own closing quote.
    const QString names[] = {QStringLiteral("bad station"), QStringLiteral("say \"hi\""), QStringLiteral("it's"),
                             QStringLiteral("Ñandú Радио 電台"), QStringLiteral("&%#,;"), QStringLiteral("\""),
                             QStringLiteral("end \"")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = Data + QStringLiteral("getfile/") + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The only file in the folder, so the newest one can be no other and the expected path is
        // known.
        ASSERT_TRUE(testutil::writeFile(folder + QStringLiteral("/a.wav"), "x"));
        TScheduleWizFrm w;
        w.show();
        w.RadioButton3->setChecked(true);
        w.Button2->click();
        w.rbGetFile->setChecked(true);
        w.edGetFileFolder->setText(folder);
        w.cbGetFileMethod->setCurrentIndex(1);
        w.Button2->click();
        ASSERT_EQ(w.result(), QDialog::Accepted);
        // The line is read by the scheduler's own command. Only if the folder comes out of the
        // quoting unchanged is this file found.
        EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(w.Res), folder + QStringLiteral("/a.wav")) << w.Res.toStdString();

        const QString file = Data + name + QStringLiteral(".m3u8");
        TScheduleWizFrm g;
        g.show();
        g.RadioButton9->setChecked(true);
        g.Button2->click();
        g.chGenOnly->setChecked(true);
        g.Preset->setText(name);
        g.edGenFilename->setText(file);
        g.Button2->click();
        ASSERT_EQ(g.result(), QDialog::Accepted);
        // The record of started processes grows with each name in the loop, so the check is for
        // one more, not for a fixed number.
        const size_t before = Service.processes().size();
        cv_scheduler::ProcessRunCommand(g.Res);
        // The start may still be running in a thread when the call returns; reading the record
        // without waiting could miss it.
        cv_scheduler::WaitCommandThreads();
        ASSERT_EQ(Service.processes().size(), before + 1) << g.Res.toStdString();
        EXPECT_EQ(Service.processes().back().program, dm_player::PlaylistGeneratorPath());
        // Exactly two arguments, compared whole: a name split at a space or cut at a quote would
        // change their number or their text.
        EXPECT_EQ(Service.processes().back().arguments,
                  (QStringList{QStringLiteral("-preset=") + name, QStringLiteral("-out=") + file}))
            << g.Res.toStdString();
    }
}

TEST_F(ScheduleWizardTest, PlaylistGeneratorStartsWithTheRight) {
    // The id comes back as text in the generator's argument: -plwnd=4242.
    dm_player::SetMainWindowBusId(4242);
    TScheduleWizFrm w;
    w.show();
    w.Label5->Click();
    ASSERT_EQ(Service.processes().size(), 1u);
    EXPECT_EQ(Service.processes()[0].program, dm_player::PlaylistGeneratorPath());
    EXPECT_EQ(Service.processes()[0].arguments, QStringList{QStringLiteral("-plwnd=4242")});
    // Refused: its message, nothing starts.
    UAC::Users()->Items(0)->Permissions = UAC::Users()->Items(0)->Permissions & ~TUACPerms(ucPlGen | ucAdmin);
    w.Label5->Click();
    // Still the one process from the first click.
    EXPECT_EQ(Service.processes().size(), 1u);
    EXPECT_FALSE(Service.messages().empty());
    // The id belongs to dm_player and not to the wizard, so it is set back for whatever runs next.
    dm_player::SetMainWindowBusId(0);
}

TEST_F(ScheduleWizardTest, PresetList) {
    // Must be created before the first WritePreset, while there is nothing to list.
    TPresetListFrm empty; // no presets folder: an empty list
    empty.show();
    EXPECT_EQ(empty.L->_items.Count(), 0);

    WritePreset(QStringLiteral("a"), QString());
    WritePreset(QStringLiteral("b"), QStringLiteral("Rock"));
    WritePreset(QStringLiteral("c"), QStringLiteral("Rock"));
    // A file cut off in the middle of its first property. It gives no group, yet it has to appear
    // in the list among the ungrouped presets.
    ASSERT_TRUE(testutil::writeFile(com_settings_plgen::GetGenPresetFileName(QStringLiteral("d")), "object G: TGen\r\n  Gr"));
    // Captions from the generator's language file of the language, or English's.
    QDir().mkpath(Program + QStringLiteral("Lang/De"));
    QDir().mkpath(Program + QStringLiteral("Lang/En"));
    // Only En gets a file while De stays an empty folder. The German words in it make it plain
    // that the captions were read from this file and are not the built-in ones.
    ASSERT_TRUE(testutil::writeFile(Program + QStringLiteral("Lang/En/lang_qvn.ini"),
                                    "[SavePreset]\r\n@=Vorlage\r\nButton2=Abbrechen\r\n"));
    // Chosen before the dialog is created, so that its captions are looked up for this language.
    com_settings::SystemIni()->SetLangDir(QStringLiteral("De"));

    TPresetListFrm f;
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Vorlage"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("Abbrechen"));
    // Ungrouped presets come first, then the header with its members below it.
    EXPECT_EQ(Rows(f.L), QStringList({QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("[Rock]"),
                                      QStringLiteral("b"), QStringLiteral("c")}));
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(testkit::Render(&f).save(testkit::GalleryDir() + QStringLiteral("/preset_list.png")));

    // OK on a header keeps the dialog open; on a preset it chooses it.
    f.L->SetSelected(RowOf(f.L, QStringLiteral("[Rock]")), true);
    f.Button1->click();
    EXPECT_TRUE(f.isVisible());
    // Taken off first, so that b is the only selected row when OK is pressed.
    f.L->SetSelected(RowOf(f.L, QStringLiteral("[Rock]")), false);
    f.L->SetSelected(RowOf(f.L, QStringLiteral("b")), true);
    f.Button1->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.PresetName, QStringLiteral("b"));

    // Delete asks; No keeps the file, Yes removes it and refills the list.
    TPresetListFrm g;
    g.show();
    g.L->SetSelected(RowOf(g.L, QStringLiteral("c")), true);
    // Queued before the click, as the question is asked and answered within it.
    Service.answerMessage(ui::IDNO);
    g.BitBtn6->click();
    EXPECT_TRUE(QFile::exists(com_settings_plgen::GetGenPresetFileName(QStringLiteral("c"))));
    Service.answerMessage(ui::IDYES);
    g.BitBtn6->click();
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[1].text, QStringLiteral("Are you sure you want to delete preset?"));
    EXPECT_EQ(Service.messages()[1].caption, QStringLiteral("Question"));
    EXPECT_FALSE(QFile::exists(com_settings_plgen::GetGenPresetFileName(QStringLiteral("c"))));
    // The header stays because b is still in the group.
    EXPECT_EQ(Rows(g.L), QStringList({QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("[Rock]"), QStringLiteral("b")}));

    // From the wizard: the panel and its button open the list; OK without a selection empties
    // the name; a chosen name stays as its file has it (shown as plain text), and the generate
    // line names a preset the generator finds.
    WritePreset(QStringLiteral("Mix"), QString());
    TScheduleWizFrm w;
    w.show();
    w.RadioButton9->setChecked(true);
    w.Button2->click();
    testkit::AnswerModal(QStringLiteral("PresetListFrm"), {}, QStringLiteral("Button1"), [](QWidget* D) {
        // The list is looked up by object name, since the modal dialog is created inside the
        // wizard and the test has no variable for it.
        auto* l = D->findChild<THvListView*>(QStringLiteral("L"));
        l->SetSelected(int(Rows(l).indexOf(QStringLiteral("Mix"))), true);
    });
    testkit::Click(w.Preset, QPoint(3, 3));
    EXPECT_EQ(w.Preset->text(), QStringLiteral("Mix"));
    // No row is selected this time, and the "Mix" chosen before must not survive the OK.
    testkit::AnswerModal(QStringLiteral("PresetListFrm"), {}, QStringLiteral("Button1"));
    w.btSelectPreset->click();
    EXPECT_EQ(w.Preset->text(), QString());
    EXPECT_EQ(w.Preset->textFormat(), Qt::PlainText);
    // Signs that are awkward in file names, and a tag that a label in rich text mode would swallow
    // instead of showing.
    for (const QString& name : {QStringLiteral("Rock: 80s"), QStringLiteral("My <i>preset: \"A|B\"")}) {
        SCOPED_TRACE(name.toStdString());
        WritePreset(name, QString());
        // The name is captured by value, so the lambda has its own copy when the dialog runs it.
        testkit::AnswerModal(QStringLiteral("PresetListFrm"), {}, QStringLiteral("Button1"), [name](QWidget* D) {
            auto* l = D->findChild<THvListView*>(QStringLiteral("L"));
            l->SetSelected(int(Rows(l).indexOf(name)), true);
        });
        w.btSelectPreset->click();
        EXPECT_EQ(w.Preset->text(), name);
        w.Button2->click();
        EXPECT_EQ(w.Res, QStringLiteral("generate ") + name);
        TGenSettings found;
        // "generate " has 9 characters, so mid(9) is the name alone. Loading it shows that the
        // name in the line leads to the file written above.
        EXPECT_TRUE(com_settings_plgen::LoadGenPreset(w.Res.mid(9), &found));
        w.RadioButton9->setChecked(true);
        w.Button2->click();
    }

    // Every card to the review folder.
    for (int card = 0; card < w.PageControl1->count(); ++card) {
        // Set directly and not through the buttons, so each card is drawn whatever choice would
        // lead to it. The pictures are numbered from 0 like the cards.
        w.PageControl1->setCurrentIndex(card);
        EXPECT_TRUE(testkit::Render(&w).save(testkit::GalleryDir() + QStringLiteral("/schedule_wizard_%1.png").arg(card)));
    }
}
