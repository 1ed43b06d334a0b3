// The note window on real note files: names, encodings, autosave under the simulated clock,
// deleting an emptied note, the do-not-bind switch and a note folder that cannot be written.
#include "frm_notes.h"
#include "HvPosSave.h"
#include "widget_kit.h"

#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "hv_inifile.h"
#include "test_util.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

class NotesTest : public testkit::WidgetTest {
protected:
    NotesTest() {
        clock.install();
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        QDir().mkpath(music());
    }
    ~NotesTest() override {
        frm_notes::FreeNotesWindow();
        platform::Clock::setInstance(nullptr);
    }
    QString music() const { return data.path() + QStringLiteral("/music"); }
    QString Audio(const QString& AName) {
        const QString fn = music() + QLatin1Char('/') + AName;
        EXPECT_TRUE(testutil::writeFile(fn, "x"));
        return fn;
    }
    void Bind(TNotesFrm* W, const QString& AAudio) {
        W->SetTxFile(TNotesFrm::GetCommentFileName(AAudio));
        QCoreApplication::processEvents();
    }
    platform::SimulatedClock clock;
    QTemporaryDir data;
};

// Song.mp3 and Song.wav share one note, written as UTF-16 LE with a byte-order mark and CR LF;
// a missing audio file has no note; a track without a note closes the window, one with a note
// shows it; erasing the text deletes the file.
TEST_F(NotesTest, SharedNameEncodingShowAndDelete) {
    const QString mp3 = Audio("Song.mp3"), wav = Audio("Song.wav");
    const QString note = TNotesFrm::GetCommentFileName(mp3);
    EXPECT_EQ(note, TNotesFrm::GetCommentFileName(wav));
    QString expected = music() + "/Song.txt";
    expected.replace('/', '_');
    EXPECT_EQ(note, com_settings::DataFolder() + "Txt/" + expected);
    EXPECT_EQ(TNotesFrm::GetCommentFileName(music() + "/missing.mp3"), QString());
    const QString longName = QString(300, 'a') + ".mp3";
    const QString longNote = TNotesFrm::GetCommentFileName(Audio(longName.left(250)));
    EXPECT_LE(QFileInfo(longNote).fileName().toUtf8().size(), 255);

    TNotesFrm* w = frm_notes::GetNotesWindow();
    Bind(w, mp3);
    EXPECT_FALSE(w->isVisible()); // no note yet
    w->show();
    w->Memo1->setPlainText("intro 12 s\nback-announce");
    Bind(w, Audio("Other.mp3")); // saves the note, closes for a track without one
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(testutil::readFile(note), hv_inifile::EncodeText("intro 12 s\r\nback-announce", hv_inifile::TTextEncoding::Utf16LE));
    EXPECT_TRUE(testutil::readFile(note).startsWith("\xFF\xFE"));
    Bind(w, wav);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Memo1->toPlainText(), "intro 12 s\nback-announce");
    w->Memo1->clear();
    w->close();
    EXPECT_FALSE(QFileInfo::exists(note));
}

// Notes in UTF-16 BE and in the ANSI code page read correctly.
TEST_F(NotesTest, ReadsOtherEncodings) {
    const QString a = Audio("a.mp3"), b = Audio("b.mp3");
    QDir().mkpath(com_settings::DataFolder() + "Txt");
    ASSERT_TRUE(testutil::writeFile(TNotesFrm::GetCommentFileName(a),
                                    hv_inifile::EncodeText("Café BE", hv_inifile::TTextEncoding::Utf16BE)));
    ASSERT_TRUE(testutil::writeFile(TNotesFrm::GetCommentFileName(b), QByteArray("Caf\xE9 ansi")));
    TNotesFrm* w = frm_notes::GetNotesWindow();
    Bind(w, a);
    EXPECT_EQ(w->Memo1->toPlainText(), "Café BE");
    Bind(w, b);
    EXPECT_EQ(w->Memo1->toPlainText(), "Café ansi");
}

// Typing for 25 s saves at most three times, at least 10 s apart; the do-not-bind switch keeps
// the note when other tracks start; a note folder that cannot be written says so and keeps
// the text.
TEST_F(NotesTest, AutosaveSwitchAndUnwritableFolder) {
    const QString a = Audio("a.mp3");
    QDir().mkpath(com_settings::DataFolder() + "Txt");
    const QString note = TNotesFrm::GetCommentFileName(a);
    ASSERT_TRUE(testutil::writeFile(note, hv_inifile::EncodeText("x", hv_inifile::TTextEncoding::Utf16LE)));
    TNotesFrm* w = frm_notes::GetNotesWindow();
    Bind(w, a);
    int saves = 0;
    QByteArray last = testutil::readFile(note);
    for (int s = 1; s <= 25; ++s) {
        clock.advance(1000);
        w->Memo1->appendPlainText(QString::number(s));
        const QByteArray now = testutil::readFile(note);
        if (now != last) ++saves;
        last = now;
    }
    EXPECT_GE(saves, 2);
    EXPECT_LE(saves, 3);

    w->Donotbindtotrack1->trigger();
    EXPECT_TRUE(w->SimpleMode);
    const QString before = w->Memo1->toPlainText();
    Bind(w, Audio("b.mp3"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Memo1->toPlainText(), before);
    w->Donotbindtotrack1->trigger();

    // "Txt" is a file: nothing can be written there.
    w->close();
    QDir(com_settings::DataFolder() + "Txt").removeRecursively();
    ASSERT_TRUE(testutil::writeFile(com_settings::DataFolder() + "Txt", "not a folder"));
    w->FTxFile = TNotesFrm::GetCommentFileName(a);
    w->Memo1->setPlainText("kept");
    w->SaveNote();
    ASSERT_FALSE(Service.messages().empty());
    EXPECT_TRUE(Service.messages().back().text.startsWith("Error saving notes: "));
    EXPECT_EQ(w->Memo1->toPlainText(), "kept");
}

// The stored position ("CV.NotesWindowPos" of the profile's position file) is written only by
// the close of a window on the screen: a switch to a track without a note closes the window
// never shown, or hidden again, or hidden while another profile's file was set, and none of
// these closes writes; Escape on the shown window stores where it is.
TEST_F(NotesTest, OnlyAShownWindowStoresItsPosition) {
    const QString a = Audio("a.mp3"), b = Audio("b.mp3");
    QDir().mkpath(com_settings::DataFolder() + "Txt");
    ASSERT_TRUE(testutil::writeFile(TNotesFrm::GetCommentFileName(b), hv_inifile::EncodeText("intro", hv_inifile::TTextEncoding::Utf16LE)));
    const QString first = data.filePath("First.notespos"), second = data.filePath("Second.notespos");
    const QByteArray stored = "[CV.NotesWindowPos]\r\nX=300\r\nY=200\r\nW=260\r\nH=180\r\nS=0\r\n";
    ASSERT_TRUE(testutil::writeFile(second, stored));
    const struct {
        const char* name;
        std::function<void(TNotesFrm*)> close;
    } closes[] = {
        {"a track without a note", [&](TNotesFrm* W) { Bind(W, a); }},
        {"close() of the hidden window", [](TNotesFrm* W) { W->close(); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        TNotesFrm* w = frm_notes::GetNotesWindow();
        w->HvPosSave->IniFileName = first;
        // Never shown.
        c.close(w);
        EXPECT_FALSE(QFileInfo::exists(first));
        // Shown, closed by Escape: its place is stored.
        Bind(w, b);
        ASSERT_TRUE(w->isVisible());
        w->move(120, 140);
        QTest::keyClick(w, Qt::Key_Escape);
        ASSERT_FALSE(w->isVisible());
        const QByteArray placed = testutil::readFile(first);
        EXPECT_TRUE(placed.contains("X=120") && placed.contains("Y=140")) << placed.toStdString();
        // Hidden: another close writes nothing, in this file nor in another profile's.
        c.close(w);
        EXPECT_EQ(testutil::readFile(first), placed);
        w->HvPosSave->IniFileName = second;
        c.close(w);
        EXPECT_EQ(testutil::readFile(second), stored);
        frm_notes::FreeNotesWindow();
        QFile::remove(first);
    }
}

} // namespace
