// The file converter: the preset table of "Presets/Encoder.prs" (read, edited, written back
// with the bytes it does not know), the choice stored in the profile, and the progress window
// driving the stand-in conversion program (a real program on the bus) through three files,
// with a stop asked in the middle.
#include "frames_fixture.h"
#include "outside_programs_fixture.h"

#include "com_settings_datafolder.h"
#include "disk_faults.h"
#include "frm_converter.h"
#include "frm_encprogress.h"
#include "hv_inifile.h"
#include "test_util.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace frametest;
using namespace outsidetest;

namespace {

// A stored preset: its texts, the rest of every field filled with AFill.
QByteArray Record(const QByteArray& ATitle, const QByteArray& ACmd, const QByteArray& AExt, char AFill) {
    QByteArray r(TEncoderPreset::kSize, AFill);
    auto put = [&r](int AOffset, const QByteArray& AText) {
        r[AOffset] = char(AText.size());
        r.replace(AOffset + 1, AText.size(), AText);
    };
    put(0, ATitle);
    put(101, ACmd);
    put(357, AExt);
    return r;
}

class Converter : public FrameTest {
protected:
    Converter() {
        com_settings::SystemIni()->ConverterPath = testutil::builtPath(CV_FAKE_CONVERTER);
        cv_report::SetReportHandler([this](const QString& AText, TReportType AKind, const QString&, const TPlaylistEntry*, qint32) {
            if (AKind == rtError) Errors << AText;
        });
    }
    ~Converter() override {
        cv_report::SetReportHandler({});
        qunsetenv("CV_FAKE_HOLD");
        qunsetenv("CV_FAKE_HOLD_FILE");
        qunsetenv("CV_FAKE_NO_END");
    }
    QString PrsFile() const { return com_settings::DataFolder() + QStringLiteral("Presets/Encoder.prs"); }
    // Opens the dialog, runs AAction on it, then OK (or Cancel).
    void Dialog(const std::function<void(TConverterFrm*)>& AAction, bool AOk = true) {
        TConverterFrm f(Frame.get());
        Answer<TConverterFrm>([&](TConverterFrm* D) {
            AAction(D);
            if (AOk) QTest::keyClick(D->prsname, Qt::Key_Return); // Enter is OK
            else QTest::keyClick(D, Qt::Key_Escape);
        });
        f.exec();
        EXPECT_FALSE(testkit::ModalAnswersPending());
    }
    static QStringList Titles(TConverterFrm* D) {
        QStringList r;
        for (int i = 0; i < D->cbcodec->count(); ++i) r << D->cbcodec->itemText(i);
        return r;
    }
    QStringList Errors;
    TStartingService Starter;
    ui::ScopedService Scope{Starter};
    TOutsidePrograms Outside;
};

// A 733-byte file holds two presets (the last byte is no preset); edits are cut to the fields;
// OK writes the table back with the bytes it did not know, and stores the edits in the
// profile even when they were not saved as a preset.
TEST_F(Converter, PresetTableReadEditedAndWrittenBack) {
    const QByteArray mp3 = Record("MP3 128", "lame -b 128 - %o", "mp3", char(0xAB));
    const QByteArray ogg = Record("Ogg", "oggenc -q 5 - -o %o", "ogg", char(0xCD));
    ASSERT_TRUE(testutil::writeFile(PrsFile(), mp3 + ogg + "Z"));
    ASSERT_EQ(testutil::readFile(PrsFile()).size(), 733);
    Profile.enc_prsindex = 1;
    // No language file in the program folder: the labels read as the English file's.
    ASSERT_FALSE(QFileInfo::exists(com_settings::ProgramDir() + QStringLiteral("Lang")));
    const TIniFile en(testutil::sourcePath("data/Lang/En/lang.ini"));
    Dialog([&](TConverterFrm* D) {
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Converter"));
        for (const char* name : {"Label11", "Label12", "Label13"}) {
            const QString text = en.ReadString(QStringLiteral("Converter.Captions"), QLatin1String(name), QString());
            EXPECT_FALSE(text.isEmpty()) << name;
            EXPECT_EQ(D->findChild<QLabel*>(QLatin1String(name))->text(), text) << name;
        }
        EXPECT_EQ(Titles(D), (QStringList{"MP3 128", "Ogg"}));
        EXPECT_EQ(D->epcount, 2);
        EXPECT_EQ(D->cbcodec->currentIndex(), 1) << "the profile's preset";
        EXPECT_EQ(D->prscomm->text(), QStringLiteral("oggenc -q 5 - -o %o"));
        EXPECT_EQ(D->prsext->text(), QStringLiteral("ogg"));
        // Add with texts longer than their fields.
        D->prsname->setText(QString(120, u'n'));
        D->prscomm->setText(QString(300, u'c'));
        D->prsext->setText(QStringLiteral("toolongext"));
        D->Button8->click();
        EXPECT_EQ(D->epcount, 3);
        EXPECT_EQ(D->encprs[2].Title(), QString(100, u'n'));
        EXPECT_EQ(D->encprs[2].CmdLine(), QString(255, u'c'));
        EXPECT_EQ(D->encprs[2].NewExt(), QStringLiteral("toolonge"));
        // Save over the first, then delete the new one.
        D->cbcodec->setCurrentIndex(0);
        D->prsname->setText(QStringLiteral("MP3"));
        D->Button6->click();
        EXPECT_EQ(Titles(D), (QStringList{"MP3", "Ogg", QString(100, u'n')}));
        D->cbcodec->setCurrentIndex(2);
        D->Button7->click();
        EXPECT_EQ(D->epcount, 2);
        // Edits not saved as a preset, and the output folder through the picker.
        D->cbcodec->setCurrentIndex(1);
        D->prscomm->setText(QStringLiteral("oggenc -q 9 - -o %o"));
        Starter.answerFolder(QStringLiteral("/srv/out"));
        D->Button5->click();
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(testkit::Render(D).save(testkit::GalleryDir() + QStringLiteral("/converter_dialog.png")));
    });
    QByteArray expected = mp3;
    expected[0] = 3;
    expected.replace(1, 3, "MP3");
    EXPECT_EQ(testutil::readFile(PrsFile()), expected + ogg) << "unknown bytes kept, the short tail dropped";
    EXPECT_EQ(Profile.enc_prsindex, 1);
    EXPECT_EQ(Profile.enc_prsname, QStringLiteral("Ogg"));
    EXPECT_EQ(Profile.enc_command, QStringLiteral("oggenc -q 9 - -o %o"));
    EXPECT_EQ(Profile.enc_ext, QStringLiteral("ogg"));
    EXPECT_EQ(Profile.enc_outdir, QStringLiteral("/srv/out"));

    // Cancel changes nothing.
    Dialog([](TConverterFrm* D) { D->Button7->click(); }, false);
    EXPECT_EQ(testutil::readFile(PrsFile()), expected + ogg);
}

// A missing file starts empty and OK creates it; a full table takes no more; Save and Delete
// need a selection; an unreadable file says so and is never written back.
TEST_F(Converter, MissingFullAndUnreadableTables) {
    Dialog([](TConverterFrm* D) {
        EXPECT_EQ(D->epcount, 0);
        D->Button6->click();
        D->Button7->click();
        EXPECT_EQ(D->epcount, 0);
        for (int i = 0; i < 105; ++i) {
            D->prsname->setText(QStringLiteral("p%1").arg(i));
            D->Button8->click();
        }
        EXPECT_EQ(D->epcount, frm_converter::kMaxPresets);
        EXPECT_EQ(D->cbcodec->count(), frm_converter::kMaxPresets);
    });
    EXPECT_EQ(testutil::readFile(PrsFile()).size(), frm_converter::kMaxPresets * TEncoderPreset::kSize);
    EXPECT_TRUE(Starter.messages().empty());

    ASSERT_TRUE(QFile::remove(PrsFile()));
    ASSERT_TRUE(QDir().mkpath(PrsFile())); // a folder in its place cannot be read
    Dialog([](TConverterFrm* D) {
        EXPECT_TRUE(D->dontsaveenc);
        D->Button8->click();
    });
    ASSERT_EQ(Starter.messages().size(), 1u);
    EXPECT_EQ(Starter.messages()[0].text, QStringLiteral("ERROR: Cannot load encoder presets!"));
    EXPECT_EQ(Starter.messages()[0].caption, QStringLiteral("Error: Settings.Show"));
    EXPECT_TRUE(QFileInfo(PrsFile()).isDir()) << "not written back";
}

// OK over a preset table that exists, on a full disk, at the file size limit or in a folder
// turned read-only: the old table stays byte for byte, no temporary file is left, and a box
// says why.
TEST_F(Converter, AFailedSaveKeepsThePresetTable) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    const QString table = disk.FilePath(QStringLiteral("Encoder.prs"));
    const QByteArray mp3 = Record("MP3 128", "lame -b 128 - %o", "mp3", char(0xAB));
    testutil::ExpectSaveKeepsTheOldFile(disk, table, mp3, 256, [&] {
        Starter.clearRecords();
        Dialog([&](TConverterFrm* D) {
            D->PrsFile = table;
            D->prsname->setText(QStringLiteral("Ogg"));
            D->Button8->click();
        });
        return Starter.messages().empty() ? QString() : Starter.messages().back().text;
    });
}

// Three files through the stand-in: the caption counts, the bar follows kinds 0 and 1, the
// program gets its window, the file, the folder, the extension and the command line; the window
// is freed after the third file. A second run closed during its second file hides with
// " [terminating]", the next progress is answered 1, the third file never starts and the
// window goes at the next end message.
TEST_F(Converter, ProgressWindowRunsTheFilesAndStopsWhenClosed) {
    // The dialog's choice: a new preset and the output folder.
    const QString outDir = Outside.Path(QStringLiteral("out dir"));
    auto choose = [&outDir](TConverterFrm* D) {
        D->prsname->setText(QStringLiteral("Ogg <b>q2</b>"));
        D->prscomm->setText(QStringLiteral("enc.sh -q 2"));
        D->prsext->setText(QStringLiteral("ogg"));
        if (D->epcount == 0) D->Button8->click();
        D->cbcodec->setCurrentIndex(0);
        D->edto->setText(outDir);
        D->Button1->click();
    };
    QStringList files;
    for (const char* n : {"a one.mp3", "b.mp3", "c.mp3"}) files << Add(Outside.Path(QLatin1String(n)))->FN;
    Frame->SelectAll();
    Frame->move(300, 200);

    QPointer<TProgFrm> w;
    Answer<TConverterFrm>(choose);
    w = Frame->mConvertClick();
    ASSERT_FALSE(w.isNull());
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); })) << Outside.Lines().join(QLatin1Char('|')).toStdString();
    // (the answer to the last end message may be lost as the window goes)
    ASSERT_TRUE(WaitUntil([&] { return Outside.Lines().filter(QRegularExpression(QStringLiteral("^done "))).size() == 3; }))
        << Outside.Lines().join(QLatin1Char('|')).toStdString();
    const QList<QStringList> runs = Outside.Runs();
    ASSERT_EQ(runs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(runs[i].size(), 5);
        EXPECT_NE(runs[i][0].toUInt(), 0u);
        EXPECT_EQ(runs[i].mid(1).join(QLatin1Char('|')).toStdString(),
                  (QStringList{files[i], outDir, QStringLiteral("ogg"), QStringLiteral("plugins/enc.sh -q 2")}).join(QLatin1Char('|')).toStdString());
    }
    EXPECT_EQ(Outside.Lines().count(QStringLiteral("progress 5 0")), 3);

    // The window itself: the caption, the preset, the bar.
    QFile::remove(Outside.Log());
    QFile::remove(Outside.Log() + QStringLiteral(".out"));
    const QString hold = Outside.Path(QStringLiteral("hold"));
    ASSERT_TRUE(testutil::writeFile(hold, "x"));
    qputenv("CV_FAKE_HOLD", QFile::encodeName(hold));
    qputenv("CV_FAKE_HOLD_FILE", QFile::encodeName(files[1]));
    Answer<TConverterFrm>(choose);
    w = Frame->mConvertClick();
    ASSERT_TRUE(WaitUntil([&] { return Outside.Lines().contains(QStringLiteral("held")); }));
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Encoding file 2 of 3..."));
    EXPECT_EQ(w->Label2->text(), QStringLiteral("Ogg <b>q2</b>"));
    EXPECT_TRUE(testkit::ShownAsPlainText(w->Label2));
    EXPECT_EQ(w->frameGeometry().center(), Frame->window()->frameGeometry().center()) << "centred on the main window";
    EXPECT_EQ(w->ProgressBar1->maximum(), 5);
    EXPECT_EQ(w->ProgressBar1->value(), 1);
    EXPECT_TRUE(w->isVisible());
    testkit::DpiScope dpi;
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(testkit::Render(w).save(testkit::GalleryDir() + QStringLiteral("/converter_progress.png")));
    QTest::keyClick(w, Qt::Key_Escape); // as the close button
    EXPECT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Encoding file 2 of 3... [terminating]"));
    QFile::remove(hold);
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
    EXPECT_EQ(Outside.Runs().size(), 2) << "the third file never started";
    EXPECT_TRUE(Outside.Lines().contains(QStringLiteral("progress 2 1")));
    EXPECT_TRUE(Errors.isEmpty());
}

// A conversion program that cannot start (missing, not executable, a folder): with three
// files, one "Error" box with the reason, one event-log line, no second start, and the window
// freed. One that never ends its file: a close then only hides the window.
TEST_F(Converter, ProgramThatCannotStartOrNeverEnds) {
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) Add(Outside.Path(QLatin1String(n)));
    Frame->SelectAll();
    const QString notExecutable = Outside.Path(QStringLiteral("Converter.txt"));
    ASSERT_TRUE(testutil::writeFile(notExecutable, "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(QDir().mkpath(Outside.Path(QStringLiteral("folder"))));
    const struct {
        const char* What;
        QString Path;
    } rows[] = {
        {"missing", Outside.Path(QStringLiteral("missing/Converter"))},
        {"not executable", notExecutable},
        {"a folder", Outside.Path(QStringLiteral("folder"))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        Errors.clear();
        Starter.clearRecords();
        com_settings::SystemIni()->ConverterPath = r.Path;
        QPointer<TProgFrm> w;
        Answer<TConverterFrm>([](TConverterFrm* D) { D->Button1->click(); });
        w = Frame->mConvertClick();
        ASSERT_EQ(Starter.messages().size(), 1u);
        const auto box = Starter.messages()[0];
        EXPECT_TRUE(box.text.startsWith(QLatin1String("Unable to start Converter. Error: "))) << box.text.toStdString();
        EXPECT_GT(box.text.size(), QStringLiteral("Unable to start Converter. Error: ").size());
        EXPECT_EQ(box.caption, QStringLiteral("Error"));
        EXPECT_TRUE(box.flags & ui::MB_ICONERROR);
        EXPECT_EQ(Errors, QStringList{box.text});
        EXPECT_EQ(Starter.processes().size(), 1u) << "no second start";
        ASSERT_TRUE(w.isNull() || !w->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull()) << "the window is freed";
        EXPECT_EQ(Starter.processes().size(), 1u);
    }
    Errors.clear();

    com_settings::SystemIni()->ConverterPath = testutil::builtPath(CV_FAKE_CONVERTER);
    qputenv("CV_FAKE_NO_END", "1");
    Answer<TConverterFrm>([](TConverterFrm* D) { D->Button1->click(); });
    QPointer<TProgFrm> w = Frame->mConvertClick();
    ASSERT_TRUE(WaitUntil([&] { return Outside.Lines().contains(QStringLiteral("progress 5 0")); }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.isNull());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w.isNull()) << "waits for the end of the file";
    EXPECT_FALSE(w->isVisible());
    delete w;

    // Cancel starts nothing.
    Answer<TConverterFrm>([](TConverterFrm* D) { D->Button2->click(); });
    EXPECT_EQ(Frame->mConvertClick(), nullptr);
}

} // namespace
