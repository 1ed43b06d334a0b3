// The settings dialog's sub-dialogs: start-up options and commands, the database dialogs
// (against the private MariaDB), custom encoders, default artwork, file-type selection, the
// beds and the now-playing colours.
#include "settings_fixture.h"

#include "TBar.h"
#include "com_settings_types.h"
#include "frm_autoexec.h"
#include "frm_customencoders.h"
#include "frm_dbsettings.h"
#include "frm_defaultartwork.h"
#include "frm_startupoptions.h"
#include "frm_subdialogs.h"
#include "mariadb_server.h"
#include "settings_colorbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

using namespace settingstest;

namespace {

// Runs the settings dialog's sub-dialogs as live widgets and compares what they leave in the
// player settings, the system settings and the profile with what was entered. A modal dialog holds
// up the click that opens it, so its input is queued with testkit::AnswerModal before that click.
// Message boxes and the file and colour pickers are answered in advance through Service in the
// same way, and Service also records the messages for later checks. The tests on the storing step
// look at the settings both before and after OK, because some dialogs hold edits back while the
// encoder dialog writes them at once.
class SubDialogTest : public SettingsTest {
protected:
    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray Bytes(const QString& AFile) {
        QFile f(AFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A picture made by ffmpeg.
    QString Picture(const QString& AName, const QString& ASpec) {
        const QString fn = Data.filePath(AName);
        QProcess p;
        // The lavfi colour source has no end of its own, so -frames:v 1 is what makes ffmpeg stop.
        // -y keeps it from asking about a file that already exists.
        p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), ASpec,
                                           QStringLiteral("-frames:v"), QStringLiteral("1"), fn});
        // The exit code means something only once the process has ended. These are EXPECT checks
        // because a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return fn;
    }
};

} // namespace

TEST_F(SubDialogTest, StartupOptionsReachTheSettingsOnlyThroughOk) {
    TPlayerIni* p = com_settings::PlayerIni();
    // Ten times the largest value the spin box takes: a stored 1000 must show as 100 and not widen
    // the range.
    p->StartupDelay = 1000;
    p->StartMinimized = false;
    {
        TStartupOptionsFrm f;
        f.UpdateControls();
        EXPECT_EQ(f.edDelay->value(), 100);
        EXPECT_EQ(f.edDelay->maximum(), 100);
    }
    p->StartupDelay = 3;
    // The answer is queued first because click() returns only after the sub-dialog has closed.
    // Each use enters 7 and ticks the box, then presses the sub-dialog's own OK.
    const auto edit = [](TfrmSettings* D) {
        testkit::AnswerModal(QStringLiteral("StartupOptionsFrm"),
                             {{QStringLiteral("chStartMinimized"), true}, {QStringLiteral("edDelay"), 7}}, QStringLiteral("btOK"));
        D->findChild<QPushButton*>(QStringLiteral("lStartupOptions"))->click();
    };
    {
        auto d = Open();
        edit(d.get());
        // The sub-dialog was accepted with 7, but leaving the main dialog by this button drops the
        // edit, so the stored delay is still 3 below.
        d->Button3->click();
    }
    EXPECT_EQ(p->StartupDelay, 3);
    EXPECT_FALSE(p->StartMinimized);
    auto d = Open();
    edit(d.get());
    // Only the main dialog's OK carries the values held since the sub-dialog closed over to the
    // settings.
    d->Button1Click();
    EXPECT_EQ(p->StartupDelay, 7);
    EXPECT_TRUE(p->StartMinimized);
    // Stored before the autostart entry takes the delay.
    EXPECT_TRUE(Host.Log.contains(QStringLiteral("Autostart 0 7")));
}

TEST_F(SubDialogTest, StartupCommands) {
    TPlayerIni* p = com_settings::PlayerIni();
    p->AutostartCommands = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Stands in for the command picker: returning true means a command was chosen, and the text
    // goes back through the reference.
    frames_services::Services().CommandDialog = [](QWidget*, QString& ACommand) {
        // The picked name carries an ending, yet the list is expected to show plain "stop", so the
        // ending must be gone by the time Lines() is read.
        ACommand = QStringLiteral("stop.COMMAND");
        return true;
    };
    QStringList asked;
    // Records caption and default text as one string, so "Edit|b" proves that the box opened with
    // the selected command already filled in.
    frames_services::Services().MyInputBox = [&asked](const QString& ACaption, const QString&, const QString& ADefault) {
        asked << ACaption + QLatin1Char('|') + ADefault;
        return QStringLiteral("b2");
    };
    TAutoexecFrm f;
    f.btAddClick();
    // The list is now a, b, c, stop. Row 1 is b, and the edit turns it into b2.
    f.lbCommands->setCurrentRow(1);
    f.btEditClick();
    EXPECT_EQ(asked, QStringList{"Edit|b"});
    // Making row 1 current also selected it. Without this, b2 would be deleted along with the two
    // rows picked next.
    f.lbCommands->clearSelection();
    f.lbCommands->item(0)->setSelected(true);
    f.lbCommands->item(2)->setSelected(true);
    Service.answerMessage(ui::IDYES);
    f.btDeleteClick();
    // Two rows are deleted, but the question comes once for the whole selection.
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONWARNING);
    // Rows 0 and 2 of a, b2, c, stop are gone. Removing the first must not shift the second
    // removal onto another row.
    EXPECT_EQ(f.Lines(), (QStringList{"b2", "stop"}));
    // Nothing stored before OK.
    EXPECT_EQ(p->AutostartCommands.size(), 3);
    f.btOKClick();
    EXPECT_EQ(p->AutostartCommands, (QStringList{"b2", "stop"}));
}

TEST_F(SubDialogTest, MySqlTestAgainstTheServer) {
    std::string why;
    // The server is shared between its users, and why receives the reason when it cannot be
    // provided, which the next check prints.
    testutil::MariaDbServer* server = testutil::MariaDbServer::Shared(&why);
    ASSERT_TRUE(server) << why;
    TSystemIni* s = com_settings::SystemIni();
    // A recognisable value that no case below uses, so a test click that wrote the host to the
    // settings would show up.
    s->MySqlHost = QStringLiteral("stored-host");
    TMySqlFrm f;
    EXPECT_EQ(f.edPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.edHost->text(), QStringLiteral("stored-host"));
    struct Case {
        QString host, pass;
        bool ok;
        const char* error; // part of the server's answer
    };
    const Case cases[] = {
        {QString::fromStdString(server->host()), QString::fromStdString(server->password()), true, ""},
        {QString::fromStdString(server->host()), QStringLiteral("wrong"), false, "Access denied"},
        {QStringLiteral("127.0.0.1:1"), QString::fromStdString(server->password()), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // Drops the message of the round before, so that exactly one message is expected in every
        // round.
        Service.clearRecords();
        f.edHost->setText(c.host);
        f.edUser->setText(QString::fromStdString(server->user()));
        f.edPass->setText(c.pass);
        f.btTestClick();
        ASSERT_EQ(Service.messages().size(), 1u);
        const ui::ScriptedService::Message m = Service.messages()[0];
        EXPECT_EQ(m.caption, QStringLiteral("MySQL"));
        if (c.ok) {
            EXPECT_EQ(m.text, QStringLiteral("Connection successful."));
            EXPECT_EQ(m.flags, ui::MB_ICONINFORMATION);
        } else {
            EXPECT_TRUE(m.text.startsWith(QStringLiteral("Error: "))) << m.text.toStdString();
            EXPECT_TRUE(m.text.contains(QLatin1String(c.error))) << m.text.toStdString();
            // "Error: " is 7 characters long, so a length above 8 means that at least two
            // characters of a reason follow it.
            EXPECT_GT(m.text.size(), 8);
            EXPECT_EQ(m.flags, ui::MB_ICONERROR);
        }
        // A test stores nothing.
        EXPECT_EQ(s->MySqlHost, QStringLiteral("stored-host"));
    }
    // OK stores the fields as they stand. It does not ask for a successful test, since the last
    // one failed.
    f.btOKClick();
    EXPECT_EQ(s->MySqlHost, QStringLiteral("127.0.0.1:1"));
    EXPECT_EQ(s->MySqlPass, QString::fromStdString(server->password()));
}

TEST_F(SubDialogTest, DatabaseDialogOfTheStorageChoiceAsksForARestart) {
    TSystemIni* s = com_settings::SystemIni();
    s->SQLitePathDedicated = false;
    // The parameters button opens the dialog that belongs to the current storage choice, here the
    // MySQL one.
    s->AdditionalInfoStorage = aiMySQL;
    auto d = Open();
    testkit::AnswerModal(QStringLiteral("MySqlFrm"), {{QStringLiteral("edDatabase"), QStringLiteral("radio")}},
                         QStringLiteral("btOK"));
    d->findChild<QPushButton*>(QStringLiteral("btDBParams"))->click();
    EXPECT_EQ(s->MySqlDatabase, QStringLiteral("radio"));
    EXPECT_TRUE(d->NeedRestart);
    d->NeedRestart = false;
    d->findChild<QComboBox*>(QStringLiteral("cbAddInfoStorage"))->setCurrentIndex(3);
    // Cleared again after the storage choice has changed, so that the flag checked at the end can
    // only come from the SQLite dialog.
    d->NeedRestart = false;
    {
        TSQLiteFrm f;
        EXPECT_TRUE(f.rbShared->isChecked());
        // The dedicated database lies in the data folder itself and the shared one in its parent:
        // for /tmp/x these are /tmp/x/tracks.db and /tmp/tracks.db. Separators are normalised
        // because the fields may show the platform's own.
        EXPECT_EQ(QDir::fromNativeSeparators(f.edDedicated->text()), Data.filePath(QStringLiteral("tracks.db")));
        EXPECT_EQ(QDir::fromNativeSeparators(f.edShared->text()), QFileInfo(Data.path()).dir().filePath(QStringLiteral("tracks.db")));
    }
    testkit::AnswerModal(QStringLiteral("SQLiteFrm"), {{QStringLiteral("rbDedicated"), true}}, QStringLiteral("btOK"));
    d->findChild<QPushButton*>(QStringLiteral("btDBParams"))->click();
    EXPECT_TRUE(s->SQLitePathDedicated);
    EXPECT_TRUE(d->NeedRestart);
}

TEST_F(SubDialogTest, CustomEncoders) {
    TPlayerIni* p = com_settings::PlayerIni();
    TCustomEncodersFrm f;
    // Must be set before the dialog is used: it works directly on these settings, so the checks
    // below see each change in p without an OK.
    f.BroadcastSettings = p;
    f.show();
    f.btAddClick();
    f.btAddClick();
    ASSERT_EQ(p->CustomEncoders()->Count(), 2);
    EXPECT_EQ(p->CustomEncoders()->GetItem(0)->Name, QStringLiteral("ENC1"));
    EXPECT_EQ(p->CustomEncoders()->GetItem(1)->Name, QStringLiteral("ENC2"));
    // Adding does not select the new encoder. With no current row the edit fields stay disabled,
    // since there is nothing for them to write to.
    EXPECT_EQ(f.lbEncoders->currentRow(), -1);
    EXPECT_FALSE(f.edName->isEnabled());
    // Delete with nothing selected does nothing.
    f.btDeleteClick();
    EXPECT_TRUE(Service.messages().empty());
    // Live edits.
    f.lbEncoders->setCurrentRow(1);
    // Each setText reaches the encoder of the current row immediately, and a new name also changes
    // the text of its list row.
    f.edName->setText(QStringLiteral("Opus"));
    f.edCommandLine->setText(QStringLiteral("opusenc --bitrate {Bitrate} - -"));
    f.edMimeType->setText(QStringLiteral("audio/ogg"));
    EXPECT_EQ(p->CustomEncoders()->GetItem(1)->Name, QStringLiteral("Opus"));
    EXPECT_EQ(p->CustomEncoders()->GetItem(1)->ContentType, QStringLiteral("audio/ogg"));
    EXPECT_EQ(f.lbEncoders->item(1)->text(), QStringLiteral("Opus"));
    // Three encoders, outputs on each: deleting the second moves the formats.
    f.btAddClick();
    TBroadcastOutputs* outs = p->BOutputs();
    while (outs->Count() < 4) outs->Add();
    // Formats 7, 8 and 9 stand for custom encoders 0, 1 and 2, so a format is 7 plus the encoder's
    // index. The 2 on the last output lies below that range.
    outs->GetItem(0)->iFormat = 7;
    outs->GetItem(1)->iFormat = 8;
    outs->GetItem(2)->iFormat = 9;
    outs->GetItem(3)->iFormat = 2;
    f.lbEncoders->setCurrentRow(1);
    Service.answerMessage(ui::IDYES);
    f.btDeleteClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete"));
    EXPECT_EQ(outs->GetItem(0)->iFormat, 7);
    // This output used the deleted encoder (8 = 7 + 1) and falls back to format 0.
    EXPECT_EQ(outs->GetItem(1)->iFormat, 0);
    // Its encoder moved up from index 2 to 1, so 9 becomes 8. Left at 9, the output would point
    // past the end of the list.
    EXPECT_EQ(outs->GetItem(2)->iFormat, 8);
    EXPECT_EQ(outs->GetItem(3)->iFormat, 2);
    EXPECT_EQ(f.lbEncoders->count(), 2);
}

TEST_F(SubDialogTest, DefaultArtwork) {
    const QString cover = Data.filePath(QStringLiteral("nocover.png"));
    // A wide red picture becomes a 1024 x 1024 PNG with black bands above and below.
    EXPECT_EQ(frm_defaultartwork::ReplaceArtwork(cover, Picture(QStringLiteral("wide.png"), QStringLiteral("color=red:s=400x200"))),
              QString());
    // 400 x 200 scales to 1024 x 512, which leaves 256 rows free above and 256 below. Rows 20 and
    // 1000 lie in those bands, and row 512 lies in the picture.
    QImage img(cover);
    ASSERT_EQ(img.size(), QSize(1024, 1024));
    // The first four bytes of the PNG signature show the real format, which the file name alone
    // would not.
    EXPECT_EQ(Bytes(cover).left(4), QByteArray("\x89PNG"));
    EXPECT_EQ(img.pixelColor(512, 20), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(512, 1000), QColor(Qt::black));
    const QColor mid = img.pixelColor(512, 512);
    // Ranges rather than exact values leave room for rounding in the colour conversion and the
    // scaling.
    EXPECT_GT(mid.red(), 240);
    EXPECT_LT(mid.green(), 16);
    // Kept to compare byte by byte, so that even a rewrite with the same look would be noticed.
    const QByteArray before = Bytes(cover);
    // A text file and a damaged picture leave the picture as it was.
    const QString text = Data.filePath(QStringLiteral("notes.txt"));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a picture\n");
    t.close();
    const QString broken = Data.filePath(QStringLiteral("broken.png"));
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // A PNG's signature and header chunk take 33 bytes. Cutting at 40 keeps those whole but loses
    // the image data, so the file looks like a PNG and fails only when it is decoded.
    b.write(Bytes(Picture(QStringLiteral("tall.png"), QStringLiteral("color=blue:s=100x300"))).left(40));
    b.close();
    TDefaultArtworkFrm f;
    f.CoverFN = cover;
    for (const QString& fn : {text, broken}) {
        SCOPED_TRACE(fn.toStdString());
        Service.answerFiles(QStringList{fn});
        f.btChangeClick();
        EXPECT_EQ(Bytes(cover), before);
        // A picture that cannot be used is passed over without a message. This also makes the
        // delete question below the first message of the test.
        EXPECT_TRUE(Service.messages().empty());
    }
    // Clear deletes it after the question.
    Service.answerMessage(ui::IDYES);
    f.btClearClick();
    EXPECT_FALSE(QFileInfo::exists(cover));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete"));
}

TEST_F(SubDialogTest, SelectFileTypesAndBeds) {
    TFileTypesArray* types = Profile.FileTypes();
    // The rows for types 2 and 3 are used below, so the profile needs at least that many types.
    ASSERT_GT(types->Count(), 4);
    const QString second = types->GetItem(3)->Name;
    // One name that the profile has and one meant to match none of its types.
    QStringList list{types->GetItem(2)->Name, QStringLiteral("Gone")};
    {
        TSelectFTFrm f;
        f.FTList = &list;
        f.show();
        // The first two types are left out of the list, so row 0 is type 2 and row 1 is type 3.
        ASSERT_EQ(f.lvFileTypes->topLevelItemCount(), types->Count() - 2);
        EXPECT_EQ(f.lvFileTypes->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(f.lvFileTypes->topLevelItem(1)->checkState(0), Qt::Unchecked);
        f.lvFileTypes->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        f.lvFileTypes->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f.btOKClick();
    }
    // The list is rebuilt from the ticked rows on OK, so "Gone" disappears along with the unticked
    // type.
    EXPECT_EQ(list, QStringList{second});

    TSystemIni* s = com_settings::SystemIni();
    {
        TMicBedFrm f;
        f.edBed->setText(QStringLiteral("/beds/mic.mp3"));
        f.chWhenNoMusic->setChecked(false);
        f.edLevel->setValue(-12);
        f.btOKClick();
    }
    EXPECT_EQ(s->MicBedFN, QStringLiteral("/beds/mic.mp3"));
    EXPECT_FALSE(s->MicBedWhenNoMusicOnly);
    EXPECT_EQ(s->MicBedLevel, -12);

    TPlFileType* t = types->GetItem(2);
    // Several bed files share one string, separated by line breaks. These two must show as two
    // rows in the dialog.
    t->BedFilename = QStringLiteral("/a.mp3\r\n/b.mp3");
    t->BedLevel = 4;
    // The checks run inside the callback because the dialog exists only while ShowFileTypeBed is
    // running.
    testkit::AnswerModal(QStringLiteral("FileTypeBedFrm"), {}, QStringLiteral("btOK"), [](QWidget* W) {
        auto* f = qobject_cast<TFileTypeBedFrm*>(W);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->lbFiles->count(), 2);
        EXPECT_EQ(f->lbLevel->Caption(), QStringLiteral("Bed level"));
        f->lbFiles->setCurrentRow(0);
        f->findChild<QPushButton*>(QStringLiteral("btRemove"))->click();
        f->lbLevel->SetValue(-6.4f);
    });
    EXPECT_TRUE(frm_subdialogs::ShowFileTypeBed(nullptr, *t, QStringLiteral("Bed level")));
    // Removing row 0 leaves one name, stored without a line break before or after it.
    EXPECT_EQ(t->BedFilename, QStringLiteral("/b.mp3"));
    // The control holds a fractional level, but a whole number is stored: -6.4 becomes -6.
    EXPECT_EQ(t->BedLevel, -6);
}

TEST_F(SubDialogTest, NowPlayingColoursAreKeptWhenClosedByTheCloseBox) {
    TNpColors c;
    c.Waveform = 0x0000FF;
    // The lowest byte is red: 0x123456 has red 0x56, green 0x34 and blue 0x12, which the box shows
    // as #563412.
    c.PlayedFill = 0x123456;
    c.HidePlayedFill = 1;
    // Closed by its close box, not by OK.
    testkit::AnswerModal(QStringLiteral("NpColorsFrm"), {}, QString(), [](QWidget* W) {
        auto* f = qobject_cast<TNpColorsFrm*>(W);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->cbWaveformColor->currentText(), QStringLiteral("Red"));
        EXPECT_EQ(f->cbSpectrumColor->currentText(), QStringLiteral("Default"));
        EXPECT_EQ(f->cbPlayedFillColor->currentText(), QStringLiteral("#563412"));
        // The partly checked state stands for "not set". Ticking the box below turns it into 1.
        EXPECT_EQ(f->chTitleOnTop->checkState(), Qt::PartiallyChecked);
        f->cbSpectrumColor->setColor(QColor(0, 0, 255));
        f->chTitleOnTop->setCheckState(Qt::Checked);
        f->close();
    });
    // The empty button name queued above means that no button is pressed. The callback closes the
    // window, and the edits still arrive in c.
    frm_subdialogs::ShowNowPlayingColors(nullptr, c);
    EXPECT_EQ(c.Waveform, 0x0000FF);
    // Blue as a QColor is (0, 0, 255), and in the stored byte order it becomes 0xFF0000.
    EXPECT_EQ(c.Spectrum, 0xFF0000);
    EXPECT_EQ(c.PlayedFill, 0x123456);
    // Never touched in the dialog, so the value that stands for the default must come back
    // unchanged and not as a real colour.
    EXPECT_EQ(c.PlayedPos, 0x1FFFFFFF);
    EXPECT_EQ(c.HidePlayedFill, 1);
    EXPECT_EQ(c.TitleOnTop, 1);
    // "Custom..." asks the colour dialog.
    TColorPickBox box;
    Service.answerColor(0x00FF00);
    // The picked colour equals a listed one, so the box shows its name and not a hex value.
    box.PickCustom();
    EXPECT_EQ(box.color(), QColor(0, 255, 0));
    EXPECT_EQ(box.currentText(), QStringLiteral("Lime"));
}
