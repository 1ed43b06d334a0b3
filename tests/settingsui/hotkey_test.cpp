// The hot-keys window: the table completed and shown, captures (de-duplication, kept sign,
// the number pad, keys that cannot be assigned, Esc), the switches and "All", one window.
#include "settings_fixture.h"

#include "HvHotKey.h"
#include "frm_hotkey.h"

#include <QCheckBox>
#include <QFrame>
#include <QPointer>

using namespace settingstest;

namespace {

// Drives the hot-keys window with simulated clicks and key presses, then checks the result in the
// profile's key table and in the window's own controls. An entry's size is the key code and its
// sign is the switch: 65 is A switched on, -65 would be A switched off, and 0 is a row without a
// key. The window is found through frm_hotkey, so the fixture owns no pointer to it, and a test
// may end with it open or already gone.
class HotKeyTest : public SettingsTest {
protected:
    // Runs before the base fixture is torn down, so a window left open by a test goes first.
    ~HotKeyTest() override {
        if (TfrmHK* w = frm_hotkey::HotKeysWindow()) delete w;
    }
    int Key(int AIndex) { return Profile.HotKeys()->GetItem(AIndex)->Value; }
    // Writes the table only; a window that is already open shows the change after
    // RefreshControls().
    void SetKey(int AIndex, int AValue) { Profile.HotKeys()->GetItem(AIndex)->Value = AValue; }
    // Each call replaces the window, so a pointer from an earlier call must not be used again.
    TfrmHK* Window() {
        frm_hotkey::ShowHotKeysWindow(nullptr);
        return frm_hotkey::HotKeysWindow();
    }
    // Clicks the key control of a row, then presses a key.
    void Capture(TfrmHK* W, int ARow, int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
        // The ASSERT below leaves only this helper when it fails; the calling test goes on.
        testkit::Click(W->HotKeys[size_t(ARow)], QPoint(5, 5));
        ASSERT_TRUE(W->Capturing());
        testkit::KeyTap(W->HotKeys[size_t(ARow)], AKey, AMods);
    }
};

} // namespace

TEST_F(HotKeyTest, ShortTableIsCompletedAndShown) {
    while (Profile.HotKeys()->Count() > 5) Profile.HotKeys()->Delete(Profile.HotKeys()->Count() - 1);
    // Row 2 is among the five rows left (0 to 4), so its A must survive the completion.
    SetKey(2, 65);
    TfrmHK* w = Window();
    ASSERT_EQ(Profile.HotKeys()->Count(), TProfile::kHotKeyCount);
    for (int i = 5; i < TProfile::kHotKeyCount; ++i) EXPECT_EQ(Key(i), TProfile::kDefaultHotKeys[i]) << i;
    struct Row {
        int index;
        const char* shown;
        bool on;
    };
    for (const Row& r : {Row{2, "A", true}, Row{8, "Space", true}, Row{9, "Enter", true}, Row{10, ",", true},
                         Row{14, "F8", true}, Row{15, "F6", true}, Row{17, "D", false}, Row{13, "Alt+Click", true}}) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(w->HotKeys[size_t(r.index)]->Caption(), QLatin1String(r.shown));
        if (r.index != 9) EXPECT_EQ(w->CheckBoxes[size_t(r.index)]->isChecked(), r.on);
        // Row 9 is the second key for row 1's command, so its name is compared with a fixed text
        // and CheckBoxes[9] is not touched.
        EXPECT_EQ(w->HotKeys[size_t(r.index)]->accessibleName(),
                  r.index == 9 ? QStringLiteral("Start playback (second key)") : w->CheckBoxes[size_t(r.index)]->text());
    }
    EXPECT_EQ(w->CheckBoxes[14]->text(), QStringLiteral("Microphone"));
}

TEST_F(HotKeyTest, CapturesTakeTheKeyFromOtherRowsAndKeepTheSign) {
    TfrmHK* w = Window();
    // F8 on volume up leaves the microphone without a key.
    Capture(w, 11, Qt::Key_F8);
    EXPECT_FALSE(w->Capturing());
    EXPECT_FALSE(w->pnlCapture->isVisible());
    // F1 is 112, so F8 is 112 + 7 = 119.
    EXPECT_EQ(Key(11), 119);
    EXPECT_EQ(Key(14), 0);
    EXPECT_EQ(w->HotKeys[11]->Caption(), QStringLiteral("F8"));
    EXPECT_EQ(w->HotKeys[14]->Caption(), QString());
    // A switched-off row keeps its switch with a new key.
    SetKey(5, -82);
    w->RefreshControls();
    EXPECT_FALSE(w->CheckBoxes[5]->isChecked());
    Capture(w, 5, Qt::Key_Q);
    // Q is 81; the row held -82, so the new code is stored negated.
    EXPECT_EQ(Key(5), -81);
    EXPECT_FALSE(w->CheckBoxes[5]->isChecked());
    // The number pad's 5.
    Capture(w, 3, Qt::Key_5, Qt::KeypadModifier);
    // Number pad digits start at 96, so 5 gives 101, while the 5 of the main row would be 53.
    EXPECT_EQ(Key(3), 101);
    EXPECT_EQ(w->HotKeys[3]->Caption(), QStringLiteral("NUM 5"));
    // Space on a focused key control starts a capture too.
    w->HotKeys[4]->setFocus();
    testkit::KeyTap(w->HotKeys[4], Qt::Key_Space);
    EXPECT_TRUE(w->Capturing());
    testkit::KeyTap(w->HotKeys[4], Qt::Key_F12);
    EXPECT_EQ(Key(4), 123);
}

TEST_F(HotKeyTest, KeysThatCannotBeAssignedAndEsc) {
    TfrmHK* w = Window();
    // Becomes null when the window is destroyed, which the end of the test relies on.
    QPointer<TfrmHK> guard(w);
    const int before = Key(2);
    testkit::Click(w->HotKeys[2], QPoint(5, 5));
    for (int k : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Tab, Qt::Key_Shift, Qt::Key_Control}) {
        testkit::KeyTap(w->HotKeys[2], k);
        EXPECT_TRUE(w->Capturing()) << k;
        EXPECT_TRUE(w->pnlCapture->isVisibleTo(w));
    }
    // During a capture Esc ends only the capture: the key and the window stay. The second Esc
    // below, with no capture running, closes the window.
    testkit::KeyTap(w->HotKeys[2], Qt::Key_Escape);
    EXPECT_FALSE(w->Capturing());
    EXPECT_EQ(Key(2), before);
    EXPECT_TRUE(w->isVisible());
    // The pre-listen row is fixed.
    testkit::Click(w->HotKeys[13], QPoint(5, 5));
    EXPECT_FALSE(w->Capturing());
    testkit::KeyTap(w->HotKeys[2], Qt::Key_Escape);
    // No event loop runs here, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(frm_hotkey::HotKeysWindow(), nullptr);
}

TEST_F(HotKeyTest, SwitchesAndAll) {
    TfrmHK* w = Window();
    // One switch serves both playback keys, so rows 1 and 9 change sign together.
    w->CheckBoxes[1]->click();
    EXPECT_LT(Key(1), 0);
    EXPECT_LT(Key(9), 0);
    w->CheckBoxes[1]->click();
    EXPECT_GT(Key(1), 0);
    EXPECT_GT(Key(9), 0);
    // The first click switches the rows on and the second off. Zero passes both loops because a
    // row without a key has no sign to change.
    w->chAll->click();
    for (int i = 1; i < TProfile::kHotKeyCount; ++i)
        if (i != 12) EXPECT_GE(Key(i), 0) << i;
    w->chAll->click();
    for (int i = 1; i < TProfile::kHotKeyCount; ++i)
        if (i != 12) EXPECT_LE(Key(i), 0) << i;
    // The loop above would also accept 0; this shows that D (68) kept its code through on and off.
    EXPECT_EQ(Key(17), -68);
}

TEST_F(HotKeyTest, OpeningAgainReplacesTheWindow) {
    QPointer<TfrmHK> first(Window());
    TfrmHK* second = Window();
    // Deletes the first window if that is still pending, so the next checks also show that its end
    // does not clear the pointer to the second.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(frm_hotkey::HotKeysWindow(), second);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Hot keys"));
}

TEST_F(HotKeyTest, KeyNames) {
    struct Case {
        int vk;
        const char* name;
        bool assignable;
    };
    // The last four codes cannot be assigned, and their name is simply the character with that
    // code: 37 gives "%", 108 gives "l".
    for (const Case& c : {Case{8, "Bkspc", true}, Case{96, "NUM 0", true}, Case{111, "NUM /", true}, Case{135, "F24", true},
                          Case{179, "Pl/Pau", true}, Case{220, "\\", true}, Case{48, "0", true}, Case{90, "Z", true},
                          Case{27, "\x1b", false}, Case{37, "%", false}, Case{9, "\t", false}, Case{108, "l", false}}) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(frm_hotkey::KeyName(c.vk), QLatin1String(c.name));
        EXPECT_EQ(frm_hotkey::IsAssignable(c.vk), c.assignable);
    }
}
