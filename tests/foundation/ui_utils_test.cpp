/*
 * Exercises the hv_utils helpers for labels, captions, colours, fonts and control groups, and then
 * those that open pickers, help pages and programs. The widget tests build real widgets, call one
 * helper and read the widget's own state back. The last test makes a ScriptedService current
 * through a ScopedService, so each request ends up in a list the test can inspect. A scripted
 * answer has to be queued before the call that is to consume it; without one, the folder picker
 * reports a cancel.
 */
#include "hv_utils.h"
#include "test_util.h"
#include "ui_service.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace hv_utils;

// Units that are zero are left out: 2885 minutes is 2 * 1440 + 5, so the hours vanish from "(2 d 5
// min)". Under one hour the text is empty and the label hidden. One label serves all cases, so the
// 1500 case also proves that a label hidden by the 45 case is shown again.
TEST(UiUtils, MinutesLabel) {
    SetTimeUnitNames("d", "h", "min");
    QLabel label;
    struct Case {
        int minutes;
        const char* text;
        bool visible;
    };
    const Case cases[] = {{90, "(1 h 30 min)", true}, {1440, "(1 d)", true}, {45, "", false},
                          {1500, "(1 d 1 h)", true}, {1501, "(1 d 1 h 1 min)", true}, {2880 + 5, "(2 d 5 min)", true}};
    for (const Case& c : cases) {
        ShowMinutesAsDaysHours(c.minutes, &label);
        EXPECT_EQ(label.text(), c.text) << c.minutes;
        // Qt counts a parentless widget as hidden until something shows it, so a visible result
        // can only come from the helper.
        EXPECT_EQ(label.isVisibleTo(nullptr) || !label.isHidden(), c.visible) << c.minutes;
    }
}

TEST(UiUtils, AmpersandsAndColours) {
    EXPECT_EQ(EscapeAmpersands("Rock & Roll"), "Rock && Roll");
    // Both halves of a doubled ampersand go too, which leaves the two blanks around it side by
    // side.
    EXPECT_EQ(RemoveAmpersands("&File && more"), "File  more");
    const TColorValue white = 0xFFFFFF;
    // Channels stop at 255, so white cannot get any lighter.
    EXPECT_EQ(ScaleColor(white, 0.5), white);
    EXPECT_EQ(ScaleColor(100, -0.5), 50);             // RGB(100, 0, 0) is $000064
    EXPECT_EQ(ScaleColor(0x00C86410, 0.2), 0x00F07813); // (16,100,200) -> (19,120,240)
    EXPECT_DOUBLE_EQ(GetColorLuminance(0x0000FF00), 0.7152 * 255);
    // Dark grey gets lighter, light grey darker, on the 0-240 luminance scale.
    EXPECT_EQ(ShiftLuminance(0x00404040), 0x009F9F9F); // lum 60 -> 150
    // Dark colours gain 90 and light ones lose 70: 181 - 70 = 111, and 111 * 255 / 240 = 117.9 is
    // cut to 117, or 0x75.
    EXPECT_EQ(ShiftLuminance(0x00C0C0C0), 0x00757575); // lum 181 -> 111
    EXPECT_EQ(ShiftLuminance(0x000000FF), 0x0000006A); // pure red (lum 120 -> 50): hue and saturation kept
    EXPECT_EQ(ShiftLuminance(0x00000040), 0x000000FF); // dark red (lum 30 -> 120)
    EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456);
}

TEST(UiUtils, SetFormFontKeepsDifferencesOfOwnFonts) {
    QDialog form;
    QFont base("DejaVu Sans");
    base.setPointSize(9);
    form.setFont(base);
    auto* big = new QLabel("big", &form);
    QFont bf = base;
    bf.setPointSize(11);
    bf.setBold(true);
    big->setFont(bf);
    auto* other = new QLabel("other", &form);
    QFont of("Courier");
    of.setPointSize(7);
    other->setFont(of);
    auto* plain = new QLabel("plain", &form);

    QFont fresh("Liberation Serif");
    fresh.setPointSize(12);
    // With false, only fonts of the form's old face follow, keeping their distance in size: 11 - 9
    // + 12 = 14.
    SetFormFont(&form, fresh, false);
    EXPECT_EQ(big->font().family(), "Liberation Serif");
    EXPECT_EQ(big->font().pointSize(), 14);
    EXPECT_TRUE(big->font().bold());
    EXPECT_EQ(other->font().family(), "Courier"); // another face is untouched
    EXPECT_EQ(other->font().pointSize(), 7);
    EXPECT_EQ(plain->font().family(), "Liberation Serif");

    QFont forced("DejaVu Sans");
    forced.setPointSize(10);
    // True also converts labels with another face. Sizes are now measured from the 12 points set
    // by the first call, so the two calls cannot be swapped.
    SetFormFont(&form, forced, true);
    EXPECT_EQ(other->font().family(), "DejaVu Sans");
    EXPECT_EQ(other->font().pointSize(), 5); // 7 - 12 + 10

    EXPECT_THROW(SetFormFont(plain, fresh, false), std::invalid_argument);
    // Declared after form, so it is destroyed first and leaves the form's child list before the
    // form deletes its children. The property makes a plain QWidget acceptable where the label
    // above was refused.
    QWidget frame(&form);
    frame.setProperty(kFrameProperty, true);
    EXPECT_NO_THROW(SetDefaultFormFont(&frame));
    EXPECT_EQ(frame.font().pixelSize(), 12);
}

TEST(UiUtils, ControlArraysAndButtons) {
    QWidget form;
    QList<QWidget*> ws;
    for (int x : {10, 30, 70}) {
        auto* w = new QWidget(&form);
        w->setGeometry(x, 5, x, 10);
        ws << w;
    }
    // The group moves as one: the first control goes to 100 and the others shift by the same 90,
    // keeping their gaps.
    MoveControlsTo(ws, 100);
    EXPECT_EQ(ws[0]->x(), 100);
    EXPECT_EQ(ws[1]->x(), 120);
    EXPECT_EQ(ws[2]->x(), 160);
    EXPECT_EQ(GetMaxControlWidth(ws, 0), 70);
    // The second argument caps the result, so 70 becomes 50; zero means no cap.
    EXPECT_EQ(GetMaxControlWidth(ws, 50), 50);
    EXPECT_EQ(GetMaxControlWidth({}, 50), 0);
    SetControlsEnabled(ws, false);
    EXPECT_FALSE(ws[2]->isEnabled());

    auto* b1 = new QPushButton(&form);
    b1->setToolTip("Play");
    auto* b2 = new QPushButton("Stop", &form);
    b2->setToolTip("Halt");
    // Only a button without a caption takes its hint.
    SetButtonCaptionsFromHints(&form);
    EXPECT_EQ(b1->text(), "Play");
    EXPECT_EQ(b2->text(), "Stop");
}

TEST(UiUtils, PickersHelpFileManagerAndProgramsGoThroughTheService) {
    ui::ScriptedService s;
    ui::ScopedService scope(s);
    QTemporaryDir dir;

    ui::FileDialogRequest req;
    // The last argument tells whether the extension stays in the proposed name.
    PrepareFileDialog(req, "/music/rock/song.mp3", false);
    EXPECT_EQ(req.folder, "/music/rock");
    EXPECT_EQ(req.fileName, "song");
    PrepareFileDialog(req, "C:\\lists\\day.m3u8", true);
    EXPECT_EQ(req.fileName, "day.m3u8");

    QString folder = "/a";
    EXPECT_FALSE(SelectFolder(folder));
    s.answerFolder(QString("/b"));
    EXPECT_TRUE(SelectFolder(folder));
    EXPECT_EQ(folder, "/b");

    // Help: an HTML page beside the help file opens; a missing one is reported.
    ASSERT_TRUE(testutil::writeFile(dir.filePath("En/help/playlist.htm"), "<html></html>"));
    // The part after "::/" is looked up in a folder named like the help file without its
    // extension.
    ShowHelpTopic(dir.filePath("En/help.chm") + "::/playlist.htm");
    ASSERT_EQ(s.openedUrls().size(), 1u);
    EXPECT_EQ(s.openedUrls()[0], dir.filePath("En/help/playlist.htm"));
    ShowHelpTopic(dir.filePath("En/help.chm") + "::/nothing.htm");
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_EQ(s.messages()[0].text, "Help is not available.");

    ShowFileInExplorer(nullptr, dir.filePath("x.mp3"));
    EXPECT_EQ(s.shownFiles(), std::vector<QString>{dir.filePath("x.mp3")});

    // An empty result means the program started. The quoted part arrives as one argument without
    // its quotes.
    EXPECT_EQ(StartProgram("sh -c \"exit 0\""), QString());
    ASSERT_EQ(s.processes().size(), 1u);
    EXPECT_TRUE(s.processes()[0].program.endsWith("/sh"));
    EXPECT_EQ(s.processes()[0].arguments, QStringList({"-c", "exit 0"}));
    s.setStartResult("Permission denied (13)");
    EXPECT_EQ(StartProgram("sh"), "Permission denied (13)");
}
