// The stream archive's settings dialog and record panel (the real archives on a silent mix),
// the event-log column chooser, the song-request and statistics windows.
#include "settings_fixture.h"

#include "HvPosSave.h"
#include "clock.h"
#include "frm_reportcolumns.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "fr_stats.h"
#include "frm_streamarchive.h"
#include "sound.h"
#include "streamarchive.h"
#include "test_util.h"
#include "ui_frm_reportcolumns.h"
#include "ui_frm_streamarchive.h"
#include "ui_frm_streamarchive_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace settingstest;

namespace {

// Exercises the stream archive's windows, the column chooser and the song-request and statistics
// windows through their real controls, and checks the settings, files and window state that
// result. The archive fixture puts a simulated clock, a mixer and the archive sources in place
// before a test opens a window or records, and takes them down in an order that lets running
// recordings finish first. The modeless windows are opened by a Show function and reached through
// an accessor. They are deleted by a deferred event after closing, so a test must deliver that
// event before it expects the accessor to return null.
class StreamArchiveDialogTest : public SettingsTest {
protected:
    StreamArchiveDialogTest() {
        // Installed first, so that everything set up afterwards already takes its time from the
        // simulated clock.
        clock.install();
        // The non-stop flag keeps the mixer delivering silence while nothing is plugged into it,
        // so a recording has data to read.
        Mix = platform::sound::createMixer(44100, 2, platform::sound::FlagFloat | platform::sound::FlagMixerNonStop);
        streamarchive::TArchiveSources s;
        // Reads Mix through this whenever the archive asks, so the source must be withdrawn before
        // the fixture goes away.
        s.MainMixer = [this] { return Mix; };
        streamarchive::SetSources(s);
        com_settings::PlayerIni()->SAPath = Data.filePath(QStringLiteral("archive/%y%m%d_%t"));
        com_settings::PlayerIni()->SASplitOn = false;
    }
    // The order is needed: the panel goes first, then the recordings are stopped and waited for,
    // and only then are the source and the mixer they read from removed.
    ~StreamArchiveDialogTest() override {
        if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
        streamarchive::StopAll();
        EXPECT_TRUE(streamarchive::WaitForFinishedRecordings(20000));
        streamarchive::SetSources({});
        platform::sound::freeChannel(Mix);
        // The clock is a member of this fixture, so the global pointer must be reset before the
        // object is destroyed.
        platform::Clock::setInstance(nullptr);
    }
    // The settings as the saved player.ini holds them.
    std::unique_ptr<TPlayerIni> Saved() {
        // A fresh object read from disk shows what was really written, while values held only in
        // memory would not pass.
        auto p = std::make_unique<TPlayerIni>();
        p->Read(DataFile(QStringLiteral("player.ini")));
        return p;
    }
    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(14, 3, 22))};
    platform::sound::Handle Mix = 0;
};

TEST_F(StreamArchiveDialogTest, SettingsDialogReadsAndStoresByTheFormatRules) {
    TPlayerIni* p = com_settings::PlayerIni();
    // A line of no known program: MP3, bitrate 0, mono; OK writes it as the MP3 line.
    p->SAEncoderCmdLine = QStringLiteral("myencoder --fast ::s");
    p->SASampleRate = 24000; // not listed: 22050 stays
    {
        TStreamArchiveFrm d;
        Ui::TStreamArchiveFrm* f = d.Form();
        EXPECT_EQ(f->cbFormat->currentText(), QStringLiteral("MP3"));
        EXPECT_EQ(f->cbBitrate->currentText(), QStringLiteral("0"));
        EXPECT_EQ(f->cbChannels->currentText(), QStringLiteral("mono"));
        EXPECT_EQ(f->cbSampleFreq->currentText(), QStringLiteral("22050"));
        EXPECT_TRUE(d.Button1Click());
    }
    // Format 0, bitrate 0 and one channel are the three values the dialog showed, so the unknown
    // line has been replaced by a standard one.
    EXPECT_EQ(Saved()->SAEncoderCmdLine, streamarchive::BuildEncoderCmdLine(0, 0, 1));
    // The 24000 is lost on OK because the dialog can store only a rate from its list.
    EXPECT_EQ(Saved()->SASampleRate, 22050);

    // OPUS: 48000, the rate list disabled; FLAC hides the bitrate; a non-number bitrate is 64.
    {
        TStreamArchiveFrm d;
        d.show();
        Ui::TStreamArchiveFrm* f = d.Form();
        // FLAC is chosen before Opus on purpose: the next step can then show that the bitrate box
        // comes back.
        f->cbFormat->setCurrentIndex(3);
        EXPECT_TRUE(f->cbBitrate->isHidden());
        EXPECT_TRUE(f->lbl121->isHidden());
        EXPECT_TRUE(f->cbSampleFreq->isEnabled());
        f->cbFormat->setCurrentIndex(4);
        EXPECT_FALSE(f->cbBitrate->isHidden());
        // Opus fixes the rate, so the list jumps to 48000 and is locked until another format is
        // chosen.
        EXPECT_EQ(f->cbSampleFreq->currentText(), QStringLiteral("48000"));
        EXPECT_FALSE(f->cbSampleFreq->isEnabled());
        f->cbBitrate->setCurrentText(QStringLiteral("abc"));
        f->cbChannels->setCurrentIndex(1);
        f->cbEncSrc->setCurrentIndex(2);
        f->chSAMicOnly->setChecked(true);
        EXPECT_TRUE(d.Button1Click());
    }
    EXPECT_EQ(Saved()->SASampleRate, 48000);
    // "abc" is not a number and turns into 64. Channel index 1 means two channels, hence the 2 at
    // the end.
    EXPECT_EQ(Saved()->SAEncoderCmdLine, streamarchive::BuildEncoderCmdLine(4, 64, 2));
    EXPECT_EQ(p->SASource, 2);
    EXPECT_TRUE(p->StreamArchiveMicOnly);
    // Cancel stores nothing.
    {
        TStreamArchiveFrm d;
        d.Form()->cbEncSrc->setCurrentIndex(0);
        // Source 0 was picked just before, so the 2 found afterwards proves that the edit was
        // dropped.
        d.reject();
    }
    EXPECT_EQ(p->SASource, 2);
}

TEST_F(StreamArchiveDialogTest, ExampleFolderPickerAndOverwriteQuestion) {
    TPlayerIni* p = com_settings::PlayerIni();
    // Format 1 decides the .ogg ending, both in the example and in the file name tested further
    // down.
    p->SAEncoderCmdLine = streamarchive::BuildEncoderCmdLine(1, 96, 2);
    TStreamArchiveFrm d;
    d.show();
    Ui::TStreamArchiveFrm* f = d.Form();
    // The example at the station's time, shortened in the label, whole in the hint.
    f->edFolder->setText(QStringLiteral("/srv/a very long folder name that does not fit/and deeper still/%y-%m-%d_%t"));
    // With the simulated clock at 14:03:22, %t gives 14-03-22. The time uses hyphens, since colons
    // are not allowed in Windows file names.
    EXPECT_EQ(d.Example(), QStringLiteral("/srv/a very long folder name that does not fit/and deeper still/2024-05-07_14-03-22.ogg"));
    EXPECT_EQ(f->lbl74l->toolTip(), d.Example());
    // 0x2026 is the ellipsis character that marks the shortened text.
    EXPECT_TRUE(f->lbl74l->text().endsWith(QChar(0x2026))) << f->lbl74l->text().toStdString();
    // "..." keeps the file-name part.
    Service.answerFolder(QStringLiteral("/new/place"));
    f->Button17->click();
    // Only the part before the last slash is replaced, so the placeholders in the file name
    // survive a change of folder.
    EXPECT_EQ(f->edFolder->text(), QStringLiteral("/new/place/%y-%m-%d_%t"));
    // An empty answer stands for a cancelled picker, and the field must then keep its text.
    Service.answerFolder(std::nullopt);
    f->Button17->click();
    EXPECT_EQ(f->edFolder->text(), QStringLiteral("/new/place/%y-%m-%d_%t"));

    // The file the template gives now exists: message 38; No keeps the dialog open with the
    // settings already stored, Yes closes it.
    const QString fixed = Data.filePath(QStringLiteral("fixed"));
    // A template without placeholders gives the same name every time, so a file can be put in its
    // way. The ending is added by hand because the dialog takes it from the format.
    ASSERT_TRUE(testutil::writeFile(fixed + QStringLiteral(".ogg"), "x"));
    f->edFolder->setText(fixed);
    Service.answerMessage(ui::IDNO);
    f->Button1->click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("File already exists. Overwrite?"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Overwrite"));
    EXPECT_TRUE(d.isVisible());
    // The path is already stored although the answer was No: storing comes before the question,
    // and No only keeps the window open.
    EXPECT_EQ(p->SAPath, fixed);
    // The file is still there, so the second click asks again and needs its own answer.
    Service.answerMessage(ui::IDYES);
    f->Button1->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(StreamArchiveDialogTest, RecordPanelStartsStopsAndShowsTheTime) {
    TPlayerIni* p = com_settings::PlayerIni();
    // Format 3 is FLAC, which needs no bitrate, so 0 is passed.
    p->SAEncoderCmdLine = streamarchive::BuildEncoderCmdLine(3, 0, 2);
    frm_streamarchive_ui::ShowStreamArchiveWindow(nullptr);
    TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow();
    ASSERT_NE(w, nullptr);
    frm_streamarchive_ui::ShowStreamArchiveWindow(nullptr);
    // A second Show call must bring back the existing panel and not create another.
    EXPECT_EQ(frm_streamarchive_ui::StreamArchiveWindow(), w); // one panel
    Ui::TStreamarchiveUIFrm* f = w->Form();
    // Draws the status field into an image and counts pixels, red first and grey second. 0x0000FF
    // is red because the lowest byte holds red.
    const auto indicator = [&] {
        const QImage img = testkit::Render(f->pStatus);
        return std::pair{testkit::CountColor(img, TColor(0x0000FF)), testkit::CountColor(img, TColor(0x808080))};
    };

    // Microphone-only with the microphone off: the switch is on, nothing records, grey.
    p->StreamArchiveMicOnly = true;
    f->btRec->click();
    // The switch and the recording are separate things: StreamArchiveOn says what the user asked
    // for, GetArchiveState whether anything is being written.
    EXPECT_TRUE(p->StreamArchiveOn);
    EXPECT_FALSE(streamarchive::MainArchive().GetArchiveState());
    EXPECT_EQ(indicator().first, 0);
    EXPECT_GT(indicator().second, 0);

    // Rec records; the indicator turns red, the time counts.
    p->StreamArchiveMicOnly = false;
    // The switch is already on from the first click, so Rec must look at the conditions again and
    // not just return.
    f->btRec->click();
    ASSERT_TRUE(streamarchive::MainArchive().GetArchiveState());
    EXPECT_GT(indicator().first, 0);
    EXPECT_EQ(indicator().second, 0);
    // Moves the simulated time by 5000 ms, which the panel shows as 0:00:05 without any real
    // waiting.
    clock.advance(5000);
    EXPECT_EQ(f->lbRecorded->text(), QStringLiteral("0:00:05"));

    // Stop ends the main archive and a command recording without a limit, not one with one.
    const QString cmdFile = Data.filePath(QStringLiteral("cmd/one.flac"));
    // The limit is in milliseconds: 3600000 is one hour. A recording with a limit is left to end
    // by itself, so Stop must not touch it.
    streamarchive::CommandArchive().SetStreamArchiveParams(cmdFile, 3600000);
    streamarchive::CommandArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(streamarchive::CommandArchive().GetArchiveState());
    f->btStop->click();
    EXPECT_FALSE(p->StreamArchiveOn);
    EXPECT_FALSE(streamarchive::MainArchive().GetArchiveState());
    EXPECT_TRUE(streamarchive::CommandArchive().GetArchiveState());
    EXPECT_EQ(f->lbRecorded->text(), QStringLiteral("0:00:00"));
    // The first command recording survived Stop, so it is ended here before the archive gets a new
    // file and limit.
    streamarchive::CommandArchive().SetArchiveMode(false, true, false);
    // -1 means no limit, and this time Stop is expected to end the recording.
    streamarchive::CommandArchive().SetStreamArchiveParams(Data.filePath(QStringLiteral("cmd/two.flac")), -1);
    streamarchive::CommandArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(streamarchive::CommandArchive().GetArchiveState());
    f->btStop->click();
    EXPECT_FALSE(streamarchive::CommandArchive().GetArchiveState());

    // The keep-state box follows every click; "Settings..." opens the dialog.
    p->SAKeepState = true;
    // setChecked does not emit clicked, so this only sets the starting state. The click that
    // follows unticks the box and must store false.
    f->chKeepSAState->setChecked(true);
    f->chKeepSAState->click();
    EXPECT_FALSE(p->SAKeepState);
    testkit::AnswerModal(QStringLiteral("StreamArchiveFrm"), {}, QStringLiteral("Cancel"));
    f->btSASettings->click();
    // No answer is left over, which proves that the button really opened the settings dialog and
    // that it was closed by Cancel.
    EXPECT_FALSE(testkit::ModalAnswersPending());
    w->close();
    // No event loop runs here, so the pending deletion has to be delivered by hand. Without it the
    // accessor would still return the closed panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_streamarchive_ui::StreamArchiveWindow(), nullptr);
}

TEST_F(SettingsTest, ColumnDialogShowsAndHidesTheListsColumns) {
    QTreeView view;
    // No rows are needed, since the chooser works on the header's columns alone.
    QStandardItemModel model(0, 4);
    model.setHorizontalHeaderLabels({"Time", "Event", "Type", "File"});
    view.setModel(&model);
    // Hidden before the dialog is built, so the dialog has to take its ticks from the view's
    // present state.
    view.header()->setSectionHidden(2, true);
    {
        TReportColumnsFrm d(&view);
        QListWidget* cl = d.Form()->CL;
        ASSERT_EQ(cl->count(), 4);
        EXPECT_EQ(cl->item(1)->text(), QStringLiteral("Event"));
        EXPECT_EQ(cl->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(cl->item(2)->checkState(), Qt::Unchecked);
        for (int i = 0; i < 4; ++i) cl->item(i)->setCheckState(Qt::Unchecked);
        d.Form()->Button2->click(); // Cancel
    }
    // Everything was unticked before Cancel, yet only column 2 is hidden, so ticks take effect on
    // OK and not while they are being changed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.header()->isSectionHidden(i), i == 2) << i;
    testkit::AnswerModal(QStringLiteral("ReportColumnsFrm"), {}, QStringLiteral("OK"), [](QWidget* d) {
        // The callback gets a plain QWidget, so the list is found by its object name.
        auto* cl = d->findChild<QListWidget*>(QStringLiteral("CL"));
        for (int i = 0; i < cl->count(); ++i) cl->item(i)->setCheckState(Qt::Unchecked);
    });
    TReportColumnsFrm::ShowForm(&view);
    // Hiding all four columns is allowed: the dialog does not insist on keeping one visible.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(view.header()->isSectionHidden(i)) << i;
}

TEST_F(SettingsTest, SongRequestWindowIsOneAndKeepsItsPlace) {
    frm_songrequest::ShowSongRequestsWindow();
    TSongRequestFrm* w = frm_songrequest::SongRequestsWindow();
    ASSERT_NE(w, nullptr);
    frm_songrequest::ShowSongRequestsWindow();
    EXPECT_EQ(frm_songrequest::SongRequestsWindow(), w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Requested songs"));
    w->move(40, 50);
    w->resize(600, 350);
    // Escape closes the window, and its size must be saved on that path too.
    testkit::KeyTap(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_songrequest::SongRequestsWindow(), nullptr);
    // Opened only after the window is gone, so the values read are those written on closing.
    QSettings ini(com_settings::GetWindowPosFileName(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("CVSongRequest/W")).toInt(), 600);
    EXPECT_EQ(ini.value(QStringLiteral("CVSongRequest/H")).toInt(), 350);
    frm_songrequest::ShowSongRequestsWindow();
    // The new window takes the width saved by the one before it. Only the size is compared, since
    // a window manager may shift the position.
    EXPECT_EQ(frm_songrequest::SongRequestsWindow()->width(), 600);
    frm_songrequest::SongRequestsWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One statistics window; its period and place follow the profile (".notespos"); Ctrl+Alt+F
// shows demonstration values; the frame's "OK" closes it.
TEST_F(SettingsTest, StatisticsWindowIsOneKeepsItsPeriodAndPlace) {
    const QString profileFile = Data.filePath(QStringLiteral("Default.ini"));
    // The profile's file name decides where the window's place is kept, so it must be set before
    // the window opens.
    com_settings::SetCurrentProfileFN(profileFile);
    Profile.StatPeriodIndex = 12; // out of range: the last hour
    frm_stats::ShowBroadcastStatsWindow();
    TBroadStatsFrm* w = frm_stats::BroadStatsFrm();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->Stats, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Broadcasting statistics"));
    EXPECT_EQ(w->Stats->cbStatPeriod->currentIndex(), 0);
    // isVisibleTo asks whether the button would show within w, so the result does not depend on
    // the window being on screen already.
    EXPECT_TRUE(w->Stats->btOK->isVisibleTo(w));
    frm_stats::ShowBroadcastStatsWindow();
    EXPECT_EQ(frm_stats::BroadStatsFrm(), w);

    // Qt passes a keyboard shortcut on only in the active window, so the key press has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->Stats->cbStatPeriod, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(w->Stats->FakeData());
    EXPECT_EQ(w->Stats->ListView1->topLevelItemCount(), 3);

    // "7 days" chosen from the keyboard.
    w->Stats->cbStatPeriod->setFocus();
    // The list starts at index 0, so three presses of Down lead to index 3, which is "7 days".
    for (int i = 0; i < 3; ++i) testkit::KeyTap(w->Stats->cbStatPeriod, Qt::Key_Down);
    EXPECT_EQ(w->Stats->StatPeriodIdx(), 3);
    w->move(40, 50);
    w->resize(640, 420);
    w->Stats->btOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_stats::BroadStatsFrm(), nullptr);
    // The chosen period goes into the profile, while the size goes into the separate file read
    // next.
    EXPECT_EQ(Profile.StatPeriodIndex, 3);
    QSettings ini(com_settings::GetNotesPosFileName(profileFile), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("CV.Stats/W")).toInt(), 640);
    EXPECT_EQ(ini.value(QStringLiteral("CV.Stats/H")).toInt(), 420);

    frm_stats::ShowBroadcastStatsWindow();
    w = frm_stats::BroadStatsFrm();
    ASSERT_NE(w, nullptr);
    // The index stored in the profile is what selects the period again in a newly built window.
    EXPECT_EQ(w->Stats->cbStatPeriod->currentText(), QStringLiteral("7 days"));
    EXPECT_EQ(w->width(), 640);
    // Demonstration values belong to one window and must not carry over into the next.
    EXPECT_FALSE(w->Stats->FakeData());
    testkit::KeyTap(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_stats::BroadStatsFrm(), nullptr);

    // Review pictures with demonstration values (at the window's first size).
    com_settings::SetCurrentProfileFN(Data.filePath(QStringLiteral("Gallery.ini")));
    QDir().mkpath(testkit::GalleryDir());
    for (const int dpi : {96, 192}) {
        // Declared before the window, so the window is destroyed first and the scaling is restored
        // only afterwards.
        testkit::DpiScope scope(dpi);
        TBroadStatsFrm d;
        d.show();
        d.Stats->CreateFakeData();
        // Pending paint events are worked through first, so that the picture shows the finished
        // window.
        testkit::ProcessPaints();
        // The smallest width grows with the scaling: 616 at 96 dpi and 1232 at 192 dpi.
        EXPECT_GE(d.width(), 616 * dpi / 96);
        EXPECT_TRUE(testkit::Render(&d, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/settings_stats_%1dpi.png").arg(dpi)));
    }
}

} // namespace
