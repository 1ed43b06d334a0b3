// The notepad frame and its RTF reader and writer: RichEdit fixtures, a round trip checked by
// unrtf, loading from the profile and from files, saving, find and replace, the popup's rules
// and the scheduler's "load text" command.
#include "com_settings_types.h"
#include "cv_scheduler_cmds.h"
#include "disk_faults.h"
#include "fr_notepad.h"
#include "hv_rtf.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace testkit;

namespace {

// One text fragment reduced to the properties the tests compare. Pt is 0 when the character format
// sets no point size of its own.
struct TRunInfo {
    QString Text;
    bool Bold, Italic, Underline;
    double Pt;
};

// The runs of a block (fragments merged by equal formatting as the document keeps them).
QList<TRunInfo> Runs(const QTextBlock& B) {
    QList<TRunInfo> out;
    // An empty block has no fragments and gives an empty list, which is why callers read single
    // runs through value(0) and get a default run instead of an index out of range.
    for (auto it = B.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat c = f.charFormat();
        // Any weight from DemiBold up counts as bold, so the check does not hang on one exact
        // weight.
        out.append({f.text(), c.fontWeight() >= QFont::DemiBold, c.fontItalic(), c.fontUnderline(), c.fontPointSize()});
    }
    return out;
}

// A document has at least one block, so the list is not empty. The blocks are handles into D and
// are good only while D lives and is not edited.
QList<QTextBlock> Blocks(const QTextDocument& D) {
    QList<QTextBlock> out;
    for (QTextBlock b = D.begin(); b.isValid(); b = b.next()) out.append(b);
    return out;
}

// The formatted note of the fixture's kind, made through the document's interface.
void MakeNote(QTextDocument& D) {
    QTextCursor c(&D);
    QTextCharFormat plain;
    plain.setFontPointSize(12);
    // The copies are taken after the size is set, so bold, italic and under all carry 12 points;
    // small then replaces its own with 10.
    QTextCharFormat bold = plain, italic = plain, under = plain, small = plain;
    bold.setFontWeight(QFont::Bold);
    italic.setFontItalic(true);
    under.setFontUnderline(true);
    small.setFontPointSize(10);
    c.insertText(QStringLiteral("Plain "), plain);
    c.insertText(QStringLiteral("bold"), bold);
    c.insertText(QStringLiteral(" "), plain);
    c.insertText(QStringLiteral("italic"), italic);
    c.insertText(QStringLiteral(" "), plain);
    c.insertText(QStringLiteral("under"), under);
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centre, plain);
    // Braces and the backslash are RTF's own syntax, so this text comes back unchanged only if the
    // writer escapes them and the reader undoes it.
    c.insertText(QStringLiteral("Centred {braces} \\ back"), plain);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    c.insertBlock(right, small);
    c.insertText(QStringLiteral("Right"), small);
    // The fresh block format drops the right alignment of the paragraph before, which would
    // otherwise carry into the list item.
    c.insertBlock(QTextBlockFormat(), plain);
    c.createList(QTextListFormat::ListDisc);
    c.insertText(QStringLiteral("Bullet item"), plain);
    c.insertBlock(QTextBlockFormat(), plain);
    // Takes the closing paragraph out of the list if the new block still belongs to it, so that
    // exactly one of the five blocks is a list item.
    if (c.currentList()) c.currentList()->remove(c.block());
    // The accented letter and the dash exist in code page 1252 and the two CJK characters do not,
    // so the line needs Unicode escapes as well as byte values; the tab has to survive too.
    c.insertText(QStringLiteral("caf\u00e9 \u2013 \u65e5\u672c\ttab"), plain);
}

QString Path(const QString& AName) { return testutil::dataDir() + QStringLiteral("/notepad/") + AName; }

// A file that exists and cannot be read: as root the kernel's memory file of this process
// (its first page is never mapped), else a file without read permission.
QString UnreadableFile(const QTemporaryDir& ADir) {
    // Root passes over permission bits, so a file with its permissions removed would still open
    // and the failure could not be provoked that way.
    if (geteuid() == 0) return QStringLiteral("/proc/self/mem");
    const QString fn = ADir.filePath(QStringLiteral("locked.txt"));
    testutil::writeFile(fn, "secret");
    // The empty set takes away even the owner's read right. It has to come after the write, and
    // the file goes away with ADir, so the path must not be used longer than that.
    QFile::setPermissions(fn, QFileDevice::Permissions());
    return fn;
}

} // namespace

// ---- RTF reader and writer -----------------------------------------------------------------

TEST(NotepadRtf, ReadsRichEditFixture) {
    QTextDocument d;
    ASSERT_TRUE(hv_rtf::ReadRtf(testutil::readFile(Path(QStringLiteral("richedit_note.rtf"))), &d));
    const QList<QTextBlock> b = Blocks(d);
    // A fatal check, because the lines below index b[0] to b[4] directly.
    ASSERT_EQ(b.size(), 5);
    EXPECT_EQ(b[0].text(), QStringLiteral("Plain bold italic under"));
    const QList<TRunInfo> r = Runs(b[0]);
    // The four styled words and the plain spaces between them make six runs: a space that took
    // over its neighbour's style would merge with it and lower the count.
    ASSERT_EQ(r.size(), 6);
    struct {
        QString text;
        bool b, i, u;
    } want[] = {{QStringLiteral("Plain "), false, false, false}, {QStringLiteral("bold"), true, false, false},
                {QStringLiteral(" "), false, false, false},      {QStringLiteral("italic"), false, true, false},
                {QStringLiteral(" "), false, false, false},      {QStringLiteral("under"), false, false, true}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].Text, want[i].text);
        EXPECT_EQ(r[i].Bold, want[i].b);
        EXPECT_EQ(r[i].Italic, want[i].i);
        EXPECT_EQ(r[i].Underline, want[i].u);
        // RTF counts font sizes in half points, so 24 gives 12.
        EXPECT_DOUBLE_EQ(r[i].Pt, 12.0); // \fs24
    }
    // The mask removes any vertical bits. A block with no alignment set reports left, so this
    // holds whether or not the file states it.
    EXPECT_EQ(b[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(b[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(b[2].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_DOUBLE_EQ(Runs(b[2]).value(0).Pt, 10.0);
    EXPECT_EQ(b[3].text(), QStringLiteral("Bullet item")); // the \pntext bullet glyph is not text
    ASSERT_NE(b[3].textList(), nullptr);
    // Requires a disc list by style, so a paragraph that merely begins with a bullet character
    // would not pass.
    EXPECT_EQ(b[3].textList()->format().style(), QTextListFormat::ListDisc);
    EXPECT_EQ(b[4].textList(), nullptr);
    // \'e9 under code page 1252, \u8211? with its stand-in skipped, the {\*...} group skipped.
    EXPECT_EQ(b[4].text(), QStringLiteral("caf\u00e9 \u2013 dash red"));
    const QList<TRunInfo> last = Runs(b[4]);
    ASSERT_FALSE(last.isEmpty());
    // "red" must be a run of its own, so its character format differs from the text before it; the
    // size check then shows that no trailing character slipped in.
    EXPECT_EQ(last.last().Text, QStringLiteral("red"));
    EXPECT_EQ(last.last().Text.size(), 3);
}

TEST(NotepadRtf, WrittenNoteReadsBackAndOpensInUnrtf) {
    QTextDocument src;
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(12);
    // MakeNote's formats set sizes but no family, so the document's default font is what supplies
    // one.
    src.setDefaultFont(f);
    MakeNote(src);
    const QByteArray rtf = hv_rtf::WriteRtf(&src);
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // a plain comparison with 0x80.
    for (char ch : rtf) ASSERT_TRUE(uchar(ch) < 0x80) << "the writer's output is ASCII";

    QTextDocument back;
    ASSERT_TRUE(hv_rtf::ReadRtf(rtf, &back));
    const QList<QTextBlock> a = Blocks(src), b = Blocks(back);
    // The loop uses one index for both lists, so unequal lengths must stop the test here; the same
    // goes for the runs further down.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].text(), b[i].text());
        EXPECT_EQ(a[i].blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                  b[i].blockFormat().alignment() & Qt::AlignHorizontal_Mask);
        // Compares only whether each paragraph is in a list, since the two list objects belong to
        // different documents and cannot be equal.
        EXPECT_EQ(a[i].textList() != nullptr, b[i].textList() != nullptr);
        const QList<TRunInfo> ra = Runs(a[i]), rb = Runs(b[i]);
        // Equal counts also show that the round trip neither splits a run nor merges two that
        // differ.
        ASSERT_EQ(ra.size(), rb.size());
        for (int j = 0; j < ra.size(); ++j) {
            EXPECT_EQ(ra[j].Text, rb[j].Text);
            EXPECT_EQ(ra[j].Bold, rb[j].Bold);
            EXPECT_EQ(ra[j].Italic, rb[j].Italic);
            EXPECT_EQ(ra[j].Underline, rb[j].Underline);
            EXPECT_DOUBLE_EQ(ra[j].Pt, rb[j].Pt);
        }
    }

    // A third-party reader shows the same text with the styles marked.
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("note.rtf"));
    // The tool needs a real file to open; the temporary folder removes it at the end of the test.
    ASSERT_TRUE(testutil::writeFile(fn, rtf));
    QString html;
    ASSERT_TRUE(testutil::runTool(QStringLiteral("unrtf"), {QStringLiteral("--html"), fn}, &html))
        << "unrtf (package unrtf) is needed";
    EXPECT_TRUE(html.contains(QStringLiteral("Plain <b>bold</b>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<i>italic</i>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<u>under"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Bullet item")));
    EXPECT_TRUE(html.contains(QStringLiteral("Right")));
    // unrtf writes these characters as named HTML entities, so the check looks for the entities
    // and not for the letters.
    EXPECT_TRUE(html.contains(QStringLiteral("caf&eacute; &ndash;"))) << html.toStdString();
    QString text;
    ASSERT_TRUE(testutil::runTool(QStringLiteral("unrtf"), {QStringLiteral("--text"), fn}, &text));
    // The text output is used for the braces and the backslash, where they must appear without the
    // escapes that the file holds.
    EXPECT_TRUE(text.contains(QStringLiteral("Centred {braces} \\ back"))) << text.toStdString();
}

TEST(NotepadRtf, BadInputLoadsWithoutCrash) {
    QByteArray deep = "{\\rtf1 ";
    // With the outer group this is 100001 levels deep. The expected result is a refusal, so the
    // reader has to stop at some depth instead of following the nesting down.
    deep += QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    struct {
        const char* name;
        QByteArray data;
        bool readAsRtf;
        QString text; // expected text when read as RTF ("*": any)
    } cases[] = {
        {"truncated", "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\b Half", true, QStringLiteral("Half")},
        {"unbalanced", "{\\rtf1 one}} two}", true, QStringLiteral("one")},
        {"deep nesting", deep, false, QString()},
        {"huge size", "{\\rtf1\\fs999999999 big\\par}", true, QStringLiteral("big")},
        {"negative unicode", "{\\rtf1 a\\u-1?b}", true, QStringLiteral("a\uffffb").replace(QChar(0xFFFF), QChar(0xFFFD))},
        {"unicode -32768..65535", "{\\rtf1 \\u-3913?\\u65535?\\u99999999999?}", true, QStringLiteral("*")},
        {"cut escape", "{\\rtf1 x\\'", true, QStringLiteral("x")},
        {"bad hex", "{\\rtf1 x\\'zz y}", true, QStringLiteral("*")},
        {"no rtf", "plain text", false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument d;
        // Old content makes both outcomes visible: a refused read must leave it, and an accepted
        // one must replace it and not append to it.
        d.setPlainText(QStringLiteral("before"));
        EXPECT_EQ(hv_rtf::ReadRtf(c.data, &d), c.readAsRtf);
        if (!c.readAsRtf) {
            EXPECT_EQ(d.toPlainText(), QStringLiteral("before")); // untouched: the caller shows it as text
        } else if (c.text != QLatin1String("*")) {
            EXPECT_EQ(d.toPlainText(), c.text);
        }
        if (QString(c.name) == QLatin1String("huge size")) {
            // 999999999 half points would be about 500 million points. The size must stay large
            // but end within the upper bound, so it is limited and not thrown away.
            EXPECT_GT(Runs(d.begin()).value(0).Pt, 100.0);
            EXPECT_LE(Runs(d.begin()).value(0).Pt, 1638.0);
        }
    }
}

// ---- The frame -------------------------------------------------------------------------------

class NotepadFrame : public WidgetTest {
protected:
    // The frame gets its tab before Init runs; LoadSettings and SaveSettings later exchange the
    // note's text through that same tab.
    NotepadFrame() {
        Fr.resize(500, 300);
        Fr.T = &Tab;
        Fr.Init();
    }
    // Declared before Fr, so it is destroyed after it and the pointer in Fr.T stays valid for the
    // frame's whole life.
    TPlaylistTab Tab;
    TNotepadFr Fr;
    QTemporaryDir Dir;
};

TEST_F(NotepadFrame, ProfileTextShowsInPaletteColourAndSavesAsRtf) {
    // Entry 0 of the colour table is empty and entry 1 is red, so \cf1 asks for red text; the
    // frame is expected to show the note in its own text colour instead.
    Tab.NotepadContents = QStringLiteral("{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\cf1\\b Red note\\b0\\par}");
    Fr.LoadSettings();
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), QStringLiteral("Red note"));
    const QColor text = Fr.RichEdit1->palette().color(QPalette::Text);
    // If the palette's text colour were red, the colour check below would prove nothing.
    ASSERT_NE(text, QColor(Qt::red));
    const QTextBlock b = Fr.RichEdit1->document()->begin();
    EXPECT_EQ(b.begin().fragment().charFormat().foreground().color(), text);
    EXPECT_TRUE(Runs(b).value(0).Bold);
    EXPECT_EQ(Fr.RichEdit1->textCursor().position(), 0);

    // Emptied first, so whatever is found afterwards must have been put there by SaveSettings.
    Tab.NotepadContents.clear();
    Fr.SaveSettings();
    EXPECT_TRUE(hv_rtf::IsRtf(Tab.NotepadContents));
    // A second frame on the same tab reads what the first one saved, which shows that the text and
    // its bold survive in the tab alone.
    TNotepadFr other;
    other.T = &Tab;
    other.LoadSettings();
    EXPECT_EQ(other.RichEdit1->toPlainText(), QStringLiteral("Red note"));
    EXPECT_TRUE(Runs(other.RichEdit1->document()->begin()).value(0).Bold);
}

TEST_F(NotepadFrame, FontBoxShowsTheFamilyInUse) {
    // The editor asks for Tahoma; the box shows what the system really gives it (DejaVu Sans
    // here), not the list's first entry.
    EXPECT_EQ(QFontInfo(Fr.RichEdit1->document()->defaultFont()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Fr.cbFont->currentText(), QStringLiteral("DejaVu Sans"));
    Fr.RichEdit1->document()->setDefaultFont(QFont(QStringLiteral("DejaVu Serif")));
    // Init can run again and takes the family from the document's present default font; had it put
    // Tahoma back, the box would show DejaVu Sans.
    Fr.Init();
    EXPECT_EQ(Fr.cbFont->currentText(), QStringLiteral("DejaVu Serif"));
}

TEST_F(NotepadFrame, LoadTextOrFile) {
    const QString txt = Dir.filePath(QStringLiteral("note.txt"));
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // "caf" consists of three. The first three bytes are the UTF-8 byte order mark, which must not
    // show up in the note.
    testutil::writeFile(txt, "\xEF\xBB\xBF" "caf\xC3\xA9 from a file");
    // The argument is taken as a file name only if such a file exists; otherwise it is the note's
    // text, even when it looks like a path. A file that exists but cannot be read leaves an empty
    // note, not its name.
    struct {
        const char* name;
        QString arg;
        QString text;
    } cases[] = {
        {"sentence", QStringLiteral("Call the traffic desk at 10."), QStringLiteral("Call the traffic desk at 10.")},
        {"missing file name is text", Dir.filePath(QStringLiteral("nope.txt")), Dir.filePath(QStringLiteral("nope.txt"))},
        {"text file", txt, QStringLiteral("caf\u00e9 from a file")},
        {"rtf file", Path(QStringLiteral("richedit_note.rtf")), QString()},
        {"unreadable file", UnreadableFile(Dir), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, so a call that did nothing would leave "old" and fail.
        Fr.RichEdit1->setPlainText(QStringLiteral("old"));
        Fr.LoadTextOrFile(c.arg);
        if (QString(c.name) == QLatin1String("rtf file")) {
            EXPECT_TRUE(Fr.RichEdit1->toPlainText().startsWith(QStringLiteral("Plain bold italic under")));
            // Run 1 of the fixture is the word "bold", so the file was read with its formatting
            // and not shown as plain source.
            EXPECT_TRUE(Runs(Fr.RichEdit1->document()->begin()).value(1).Bold);
        } else {
            EXPECT_EQ(Fr.RichEdit1->toPlainText(), c.text);
        }
    }
}

TEST_F(NotepadFrame, SaveNamesAndFormats) {
    Fr.RichEdit1->setPlainText(QStringLiteral("caf\u00e9 notes"));
    struct {
        const char* name;
        int filter;
        QString chosen, written;
    } cases[] = {
        {"txt without extension", 2, QStringLiteral("notes"), QStringLiteral("notes.txt")},
        {"txt with extension", 2, QStringLiteral("notes.log"), QStringLiteral("notes.log")},
        {"rtf without extension", 1, QStringLiteral("notes"), QStringLiteral("notes.rtf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index counts from 1 in the order of the filter string checked at the end of the
        // test: 1 is RTF and 2 is TXT. It decides the format written and the extension added to a
        // name that has none.
        Fr.setProperty("SaveFilterIndex", c.filter);
        // The answer must be waiting before the click, which asks for the file name and saves
        // within the same call.
        Service.answerFiles(QStringList{Dir.filePath(c.chosen)});
        Fr.SpeedButton4Click();
        const QByteArray data = testutil::readFile(Dir.filePath(c.written));
        // Empty data here also means that the file was not written under the expected name.
        ASSERT_FALSE(data.isEmpty());
        // A text note is saved as UTF-8 with a byte order mark, the same form LoadTextOrFile is
        // tested with above.
        if (c.filter == 2)
            EXPECT_EQ(data, QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9 notes"));
        else
            EXPECT_TRUE(hv_rtf::IsRtf(data));
        QFile::remove(Dir.filePath(c.written));
    }
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("RTF|*.rtf|TXT|*.txt"));
}

// Saving over a note that exists, on a full disk, at the file size limit or in a folder
// turned read-only: the old note stays byte for byte, no temporary file is left, and a box
// says why.
TEST_F(NotepadFrame, AFailedSaveKeepsTheOldNote) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    // 3000 characters need at least 3000 bytes in either format, well above the 1024 handed to the
    // helper below.
    Fr.RichEdit1->setPlainText(QString(3000, QLatin1Char('n')));
    for (const char* name : {"notes.txt", "notes.rtf"}) {
        SCOPED_TRACE(name);
        const QString file = disk.FilePath(QLatin1String(name));
        testutil::ExpectSaveKeepsTheOldFile(disk, file, "old note", 1024, [&] {
            // Cleared on each call, so the text returned belongs to this save; an empty string
            // tells the helper that no box was shown.
            Service.clearRecords();
            Service.answerFiles(QStringList{file});
            Fr.SpeedButton4Click();
            return Service.messages().empty() ? QString() : Service.messages().back().text;
        });
    }
}

TEST_F(NotepadFrame, OpenShowsFilesAndReportsUnreadable) {
    Service.answerFiles(QStringList{Path(QStringLiteral("richedit_note.rtf"))});
    Fr.SpeedButton5Click();
    EXPECT_TRUE(Fr.RichEdit1->toPlainText().startsWith(QStringLiteral("Plain bold")));
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("Rich Text (RTF), TXT|*.rtf;*.txt|Any file|*.*"));

    const QString bad = UnreadableFile(Dir);
    Service.answerFiles(QStringList{bad});
    Fr.SpeedButton5Click();
    // A count of one also shows that the successful open before it raised no box.
    ASSERT_EQ(Service.messages().size(), 1u);
    // Only the start is compared, because the reason in the brackets depends on which unreadable
    // file was used and on the system's wording.
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Unable to open file %1 (").arg(bad)));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
    EXPECT_TRUE(Fr.RichEdit1->toPlainText().startsWith(QStringLiteral("Plain bold"))); // kept
}

TEST_F(NotepadFrame, FindAndReplace) {
    TReplaceDialog* d = Fr.ReplaceDialog1;
    // textCursor() returns a copy, so the selection is fetched anew for each check, and a changed
    // cursor has no effect until setTextCursor.
    auto sel = [&] { return Fr.RichEdit1->textCursor(); };

    // Find with no selection starts at the beginning, whatever the caret.
    Fr.RichEdit1->setPlainText(QStringLiteral("one two one"));
    QTextCursor c = sel();
    // Position 6 lies inside "two". A search from the caret would find the second "one" at 8, so
    // the expected 0 shows that the caret is ignored when nothing is selected.
    c.setPosition(6);
    Fr.RichEdit1->setTextCursor(c);
    d->SetFindText(QStringLiteral("one"));
    Fr.ReplaceDialog1Find();
    EXPECT_EQ(sel().selectionStart(), 0);
    // Now the first match is selected, so the search goes on behind it and reaches the one at 8.
    Fr.ReplaceDialog1Find();
    EXPECT_EQ(sel().selectionStart(), 8);

    // Not found: the question; Yes starts the next find at the beginning, No leaves the selection.
    Service.answerMessage(ui::IDNO);
    Fr.ReplaceDialog1Find();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Restart search from the beginning?"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Search"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(sel().selectionStart(), 8);
    Service.answerMessage(ui::IDYES);
    Fr.ReplaceDialog1Find();
    // Yes does not search at once; it only drops the selection, and the next find then starts at
    // the beginning by the rule for no selection.
    EXPECT_FALSE(sel().hasSelection());
    Fr.ReplaceDialog1Find();
    EXPECT_EQ(sel().selectionStart(), 0);

    // Empty find text: nothing.
    d->SetFindText(QString());
    Fr.ReplaceDialog1Find();
    // Still the two questions from before: an empty search text must not ask to restart.
    EXPECT_EQ(Service.messages().size(), 2u);

    // Single replace and replace all (a replacement holding the text ends).
    d->SetFindText(QStringLiteral("one"));
    d->SetReplaceText(QStringLiteral("1"));
    d->ReplaceAll = false;
    Fr.RichEdit1->setPlainText(QStringLiteral("one two one"));
    // Nothing is selected after setPlainText, so this one call has to find the first match and
    // replace it.
    Fr.ReplaceDialog1Replace();
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), QStringLiteral("1 two one"));
    Fr.RichEdit1->setPlainText(QStringLiteral("a banana a"));
    d->SetFindText(QStringLiteral("a"));
    d->SetReplaceText(QStringLiteral("aa"));
    d->ReplaceAll = true;
    Fr.ReplaceDialog1Replace();
    // Each of the five letters is doubled once, from 10 characters to 15. The search must go on
    // behind the inserted text, or it would find its own replacement forever.
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), QStringLiteral("aa baanaanaa aa"));

    // Match case and whole word.
    struct {
        QString text;
        bool found;
    } words[] = {{QStringLiteral("cats"), false}, {QStringLiteral("cat"), false}, {QStringLiteral("a Cat b"), true}};
    d->SetFindText(QStringLiteral("Cat"));
    d->SetMatchCase(true);
    d->SetWholeWord(true);
    for (const auto& w : words) {
        SCOPED_TRACE(w.text.toStdString());
        Fr.RichEdit1->setPlainText(w.text);
        Service.clearRecords();
        Fr.ReplaceDialog1Find();
        EXPECT_EQ(sel().hasSelection(), w.found);
        // A miss shows itself as the question about restarting, a match as no box at all.
        EXPECT_EQ(Service.messages().size(), w.found ? 0u : 1u);
    }
}

TEST_F(NotepadFrame, CtrlFAndCtrlHOpenTheDialog) {
    Fr.show();
    // The modifiers must match exactly: adding Shift to Ctrl+F, or leaving Ctrl out, must not open
    // the dialog.
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool opens;
    } keys[] = {{Qt::Key_F, Qt::ControlModifier, true},
                {Qt::Key_H, Qt::ControlModifier, true},
                {Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, false},
                {Qt::Key_F, Qt::NoModifier, false}};
    for (const auto& k : keys) {
        // Hidden before each key, so a dialog left open by the previous row cannot count as
        // opened.
        Fr.ReplaceDialog1->hide();
        KeyTap(Fr.RichEdit1, k.key, k.mods);
        EXPECT_EQ(Fr.ReplaceDialog1->isVisible(), k.opens) << k.key << " " << int(k.mods);
    }
    // The release of a Ctrl+F typed in another window that has gone.
    Fr.ReplaceDialog1->hide();
    // Only a release reaches the editor here, so opening has to depend on a press that the editor
    // itself has seen.
    KeyUp(Fr.RichEdit1, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(Fr.ReplaceDialog1->isVisible());
}

TEST_F(NotepadFrame, PopupRulesToolbarAndFontSize) {
    // The clipboard is shared by the whole process, and Paste1 follows its content, so leftovers
    // from elsewhere would change the result.
    QApplication::clipboard()->clear();
    Fr.RichEdit1->setPlainText(QStringLiteral("hello world"));
    // The handler sets the enabled states when it runs, so it has to be called again after each
    // change. Undo1 is off at first because setPlainText resets the undo history.
    Fr.PopupMenu1Popup();
    EXPECT_FALSE(Fr.Undo1->isEnabled());
    EXPECT_FALSE(Fr.Cut1->isEnabled());
    EXPECT_FALSE(Fr.Copy1->isEnabled());
    EXPECT_FALSE(Fr.Delete1->isEnabled());
    EXPECT_FALSE(Fr.Paste1->isEnabled());

    QTextCursor c = Fr.RichEdit1->textCursor();
    c.setPosition(0);
    // Keeping the anchor at 0 selects "hello", so after ToggleBold run 0 is that word alone.
    c.setPosition(5, QTextCursor::KeepAnchor);
    Fr.RichEdit1->setTextCursor(c);
    Fr.ToggleBold();
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    Fr.PopupMenu1Popup();
    EXPECT_TRUE(Fr.Undo1->isEnabled());
    EXPECT_TRUE(Fr.Cut1->isEnabled());
    EXPECT_TRUE(Fr.Copy1->isEnabled());
    EXPECT_TRUE(Fr.Delete1->isEnabled());
    EXPECT_TRUE(Fr.Paste1->isEnabled());
    EXPECT_TRUE(Runs(Fr.RichEdit1->document()->begin()).value(0).Bold);
    Fr.ToggleBold(); // the selection has it: removed
    EXPECT_FALSE(Runs(Fr.RichEdit1->document()->begin()).value(0).Bold);

    Fr.ToggleBullets();
    EXPECT_NE(Fr.RichEdit1->textCursor().currentList(), nullptr);
    Fr.ToggleBullets();
    EXPECT_EQ(Fr.RichEdit1->textCursor().currentList(), nullptr);
    Fr.SetAlignment(Qt::AlignRight);
    EXPECT_EQ(Fr.RichEdit1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    Fr.cbFontSize->setEditable(true);
    Fr.cbFontSize->setEditText(QStringLiteral("big"));
    Fr.cbFontSizeChange();
    // Text that is not a number ends in 10 points instead of being refused or giving a size of 0.
    EXPECT_DOUBLE_EQ(Fr.RichEdit1->currentCharFormat().fontPointSize(), 10.0);
    Fr.cbFontSize->setEditText(QStringLiteral("18"));
    Fr.cbFontSizeChange();
    EXPECT_DOUBLE_EQ(Fr.RichEdit1->currentCharFormat().fontPointSize(), 18.0);
    EXPECT_GT(Fr.cbFont->count(), 0);
    // The typed sizes must not have been added to the list.
    EXPECT_EQ(Fr.cbFontSize->count(), 14);
    QApplication::clipboard()->clear();
}

TEST_F(NotepadFrame, SchedulerLoadTextReachesRegisteredNotepad) {
    // The registered notepads are kept outside the frame, so the test starts from an empty state
    // and resets it again at the end.
    cv_scheduler::ResetSchedulerCommands();
    EXPECT_EQ(cv_scheduler::ProcessNotepadCommand(QStringLiteral("load text Z2 News;hello")),
              QStringLiteral("Specified notepad tab does not exist."));
    Tab.Caption = QStringLiteral("News");
    // The second argument is the zone that a command names as Z3; the tab is found by its caption,
    // without regard to case.
    RegisterNotepad(&Fr, 3);
    // A command without a zone matches the caption in any zone. The rows build on each other: the
    // two that are refused must leave "Any zone" from the row before, and the last one, whose text
    // names a file, is checked after the loop.
    struct {
        QString cmd, result, shown;
    } cases[] = {
        {QStringLiteral("load text Z3 news;Traffic at 10"), QString(), QStringLiteral("Traffic at 10")},
        {QStringLiteral("load text news;Any zone"), QString(), QStringLiteral("Any zone")},
        {QStringLiteral("load text Z2 news;Wrong zone"), QStringLiteral("Specified notepad tab does not exist."),
         QStringLiteral("Any zone")},
        {QStringLiteral("load text Z3 sport;Other tab"), QStringLiteral("Specified notepad tab does not exist."),
         QStringLiteral("Any zone")},
        {QStringLiteral("load text Z3 News;") + Path(QStringLiteral("richedit_note.rtf")), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd.toStdString());
        EXPECT_EQ(cv_scheduler::ProcessNotepadCommand(c.cmd), c.result);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(Fr.RichEdit1->toPlainText(), c.shown);
        }
    }
    EXPECT_TRUE(Fr.RichEdit1->toPlainText().startsWith(QStringLiteral("Plain bold")));
    {
        // Declared before the frame, so it outlives the frame that points to it when the block
        // ends.
        TPlaylistTab t2;
        t2.Caption = QStringLiteral("Sport");
        TNotepadFr gone;
        gone.T = &t2;
        RegisterNotepad(&gone, 2);
    }
    // The frame has been destroyed without an explicit UnregisterNotepad, so its entry must have
    // gone with it; a lookup that still found it would follow a dangling pointer.
    EXPECT_EQ(cv_scheduler::ProcessNotepadCommand(QStringLiteral("load text Z2 sport;x")),
              QStringLiteral("Specified notepad tab does not exist."));
    // Fr lives on until the fixture is destroyed, so it is taken out here and no later command can
    // reach it.
    UnregisterNotepad(&Fr);
    cv_scheduler::ResetSchedulerCommands();
}
