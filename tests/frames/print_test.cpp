// The playlist's printout (the page as exact text, its errors) and the print dialog: the page
// shown, printed and previewed to PDF (read back by poppler's pdftotext), saved as a byte copy,
// the template opened.
#include "frames_fixture.h"
#include "outside_programs_fixture.h"

#include "fr_scheduler.h"
#include "frm_print.h"
#include "hv_utils_text.h"
#include "test_util.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

using namespace frametest;
using outsidetest::Answer;

namespace {

const QByteArray kTemplate = "<html><body>\r\n<h1>Running order</h1>\r\n<!--PLAYLISTITEMSTART-->\r\n"
                             "  <p>%index|%artist|%title|%starttime|%lastplayed|%tracktitle</p>\r\n"
                             "<!--PLAYLISTITEMEND-->\r\n</body></html>";

class Print : public FrameTest {
protected:
    Print() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        WriteTemplate(kTemplate);
    }
    ~Print() override { QLocale::setDefault(QLocale::c()); }
    void WriteTemplate(const QByteArray& AText) { ASSERT_TRUE(testutil::writeFile(fr_playlist::PrintTemplateFileName(), AText)); }
    QByteArray Page() const { return testutil::readFile(fr_playlist::PrintPageFileName()); }
    // The whole page as written: the byte-order mark, every line followed by CR LF.
    static QByteArray PageOf(const QStringList& ALines) {
        QByteArray b("\xEF\xBB\xBF");
        for (const QString& l : ALines) b += l.toUtf8() + "\r\n";
        return b;
    }
    // Prints with the dialog answered by AAction (then closed with Escape); false when no
    // dialog opened.
    bool PrintWith(const std::function<void(TPrintFrm*)>& AAction = {}) {
        Answer<TPrintFrm>([&](TPrintFrm* D) {
            if (AAction) AAction(D);
            QTest::keyClick(D, Qt::Key_Escape);
        });
        Frame->PrintPlaylist();
        return !testkit::ModalAnswersPending();
    }
    outsidetest::TOutsidePrograms Outside;
};

// Three rows (one a comment): head, the entries with their index, empty start and last-played
// times where there are none, artist and title, values escaped; an empty list: head and tail;
// a second print overwrites the page.
TEST_F(Print, PlaylistPageAsExactText) {
    TPlaylistItem* a = Add(QStringLiteral("/m/a.mp3"));
    a->T.Artist = QStringLiteral("Abba");
    a->T.Title = QStringLiteral("Waterloo");
    a->TrackTitle = QStringLiteral("Abba - Waterloo");
    Add(QStringLiteral("Break.comment"))->TrackTitle = QStringLiteral("Break");
    TPlaylistItem* c = Add(QStringLiteral("/m/c.mp3"));
    c->T.Artist = QStringLiteral("Tom & Jerry");
    c->T.Title = QStringLiteral("<Cat> \"Mouse\"");
    c->TrackTitle = QStringLiteral("T<J");
    c->LastPlayed = hv_utils::EncodeDateTime(QDate(2024, 3, 1), QTime(14, 5, 0));
    // A start time as the player computed it (the list's own refresh is done by now).
    QCoreApplication::processEvents();
    a->StartTime = 0.5;
    QString shown;
    ASSERT_TRUE(PrintWith([&](TPrintFrm* D) {
        shown = D->WB->toPlainText();
        EXPECT_EQ(QUrl(D->FN).toLocalFile(), QFileInfo(fr_playlist::PrintPageFileName()).absoluteFilePath());
        EXPECT_EQ(D->TemplateFN, fr_playlist::PrintTemplateFileName());
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Export/Print"));
    }));
    const QStringList lines{QStringLiteral("<html><body>\r\n<h1>Running order</h1>\r\n"),
                            QStringLiteral("<p>1|Abba|Waterloo|12:00:00 PM||Abba - Waterloo</p>"),
                            // (a comment's "artist" comes from its name, as for any entry without tags)
                            QStringLiteral("<p>2|Break||||Break</p>"),
                            QStringLiteral("<p>3|Tom &amp; Jerry|&lt;Cat&gt; &quot;Mouse&quot;||3/1/24 2:05:00 PM|T&lt;J</p>"),
                            QStringLiteral("\r\n</body></html>")};
    EXPECT_EQ(Page().toStdString(), PageOf(lines).toStdString());
    EXPECT_TRUE(shown.contains(QStringLiteral("<Cat> \"Mouse\""))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Running order")));

    List().ClearPlaylist(cfAll);
    ASSERT_TRUE(PrintWith());
    EXPECT_EQ(Page(), PageOf({lines.first(), lines.last()}));
}

// A missing template, one without its markers, an unwritable "Temp": the error box, no page,
// no dialog.
TEST_F(Print, TemplateAndFolderErrors) {
    Add(QStringLiteral("/m/a.mp3"));
    QFile::remove(fr_playlist::PrintTemplateFileName());
    Frame->PrintPlaylist(); // no dialog
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Template file not found!"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);

    for (const QByteArray& t : {QByteArray("<html><!--PLAYLISTITEMSTART-->\r\n%title</html>"),
                                QByteArray("<html>\r\n%title<!--PLAYLISTITEMEND--></html>")}) {
        Service.clearRecords();
        WriteTemplate(t);
        Frame->PrintPlaylist(); // no dialog
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Failed to create HTML file for playlist. Error: Template markers not found."));
    }
    EXPECT_FALSE(QFileInfo::exists(fr_playlist::PrintPageFileName()));

    // "Temp" is a file: the folder cannot be made.
    WriteTemplate(kTemplate);
    ASSERT_TRUE(testutil::writeFile(com_settings::DataFolder() + QStringLiteral("Temp"), "in the way"));
    Service.clearRecords();
    Frame->PrintPlaylist(); // no dialog
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QLatin1String("Failed to create HTML file for playlist. Error: ")));
}

// The dialog's buttons: Print and Preview write PDFs through the printer choice (the rows'
// titles in them), a cancelled choice prints nothing; Save is a byte copy, a failed one says
// so and the dialog stays; Template... shows its notice and opens the template.
TEST_F(Print, DialogPrintsPreviewsSavesAndOpensTheTemplate) {
    for (const char* t : {"Waterloo", "Dancing Queen"}) {
        TPlaylistItem* it = Add(QStringLiteral("/m/%1.mp3").arg(QLatin1String(t)));
        it->T.Artist = QStringLiteral("Abba");
        it->T.Title = QLatin1String(t);
    }
    const QString printed = Outside.Path(QStringLiteral("printed.pdf")), preview = Outside.Path(QStringLiteral("preview.pdf"));
    const QString copy = Outside.Path(QStringLiteral("copy.html"));
    ASSERT_TRUE(testutil::writeFile(copy, "an older file"));
    ASSERT_TRUE(testutil::writeFile(Outside.Path(QStringLiteral("afile")), "x"));
    Service.answerPrinter(std::nullopt);
    Service.answerPrinter(printed);
    Service.answerPrinter(preview);
    Service.answerFiles(QStringList{copy});
    Service.answerFiles(QStringList{Outside.Path(QStringLiteral("afile/copy.html"))});
    bool stillOpen = false;
    ASSERT_TRUE(PrintWith([&](TPrintFrm* D) {
        D->Button1->click(); // cancelled choice
        EXPECT_FALSE(QFileInfo::exists(printed));
        D->Button1->click();
        D->Button2->click();
        D->Button4->click();
        D->Button4->click();
        stillOpen = D->isVisible();
        D->Button3->click();
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(testkit::Render(D).save(testkit::GalleryDir() + QStringLiteral("/print_dialog.png")));
    }));
    EXPECT_EQ(Service.printerRequests(), (std::vector<QString>{"choose: Export/Print", "choose: Export/Print", "preview"}));
    for (const QString& pdf : {printed, preview}) {
        QString text;
        ASSERT_TRUE(testutil::runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text)) << pdf.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Waterloo")) && text.contains(QStringLiteral("Dancing Queen"))) << text.toStdString();
    }
    EXPECT_EQ(testutil::readFile(copy), Page()) << "a byte-for-byte copy";
    ASSERT_EQ(Service.fileRequests().size(), 2u);
    EXPECT_EQ(Service.fileRequests()[0].defaultExt, QStringLiteral("html"));
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("HTML|*.html"));
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to save file."));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Service.messages()[1].text,
              QStringLiteral("After the template file is edited, please close the Print window and open it again."));
    EXPECT_EQ(Service.messages()[1].caption, QStringLiteral("Template"));
    EXPECT_EQ(Service.messages()[1].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(Service.openedUrls(), std::vector<QString>{QUrl::fromLocalFile(fr_playlist::PrintTemplateFileName()).toString()});
}

// The templates shipped beside the program give a page with one line per entry.
TEST_F(Print, ShippedTemplates) {
    TPlaylistItem* a = Add(QStringLiteral("/m/a.mp3"));
    a->T.Artist = QStringLiteral("Abba");
    const QString dir = testutil::sourcePath("data/Templates/");
    QStringList lines;
    QString error;
    ASSERT_TRUE(fr_playlist::BuildPrintPage(QString::fromUtf8(testutil::readFile(dir + QStringLiteral("PrintPlaylist.htm"))),
                                            List(), lines, error));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("<p><span class=\"index\">1.</span>")) && lines[1].contains(QLatin1String("<b>Abba</b>")))
        << lines[1].toStdString();
    cv_scheduler::TScheduleList none;
    ASSERT_TRUE(fr_scheduler::BuildSchedulePage(QString::fromUtf8(testutil::readFile(dir + QStringLiteral("PrintScheduler.htm"))),
                                                none, lines, error));
    EXPECT_EQ(lines.size(), 2);
}

} // namespace
