// The main window's keyboard: the dispatcher's decisions as one table, then the same keys as
// key events on the offscreen window with a real player, a real cart wall and real menus.
#include "HvButton.h"
#include "HvCartPanel.h"
#include "HvShellTreeView.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_overlay.h"
#include "fixtures.h"
#include "fr_cartmachine.h"
#include "playlist_cmd_fixture.h"
#include "plmain_keys.h"
#include "plmain_onair.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTextEdit>

#include <cmath>

using namespace plmain_keys;

namespace {

const char* ActionName(TKeyAction A) {
    switch (A) {
    case TKeyAction::NowPlayingBar: return "NowPlayingBar";
    case TKeyAction::LastTrackBar: return "LastTrackBar";
    case TKeyAction::NextTrackBar: return "NextTrackBar";
    case TKeyAction::Sidechain: return "Sidechain";
    case TKeyAction::ShowPage: return "ShowPage";
    case TKeyAction::Broadcast: return "Broadcast";
    case TKeyAction::RefreshExplorer: return "RefreshExplorer";
    case TKeyAction::VolumeDown: return "VolumeDown";
    case TKeyAction::VolumeUp: return "VolumeUp";
    case TKeyAction::Play: return "Play";
    case TKeyAction::Stop: return "Stop";
    case TKeyAction::Next: return "Next";
    case TKeyAction::Repeat: return "Repeat";
    case TKeyAction::Pause: return "Pause";
    case TKeyAction::Break: return "Break";
    case TKeyAction::Notes: return "Notes";
    case TKeyAction::Mute: return "Mute";
    case TKeyAction::Mic: return "Mic";
    case TKeyAction::MicOn: return "MicOn";
    case TKeyAction::MicOff: return "MicOff";
    case TKeyAction::FocusPlaying: return "FocusPlaying";
    case TKeyAction::InsertStop: return "InsertStop";
    case TKeyAction::MoveUnderPlaying: return "MoveUnderPlaying";
    case TKeyAction::Jingle: return "Jingle";
    default: return "None";
    }
}

// "Play", "aux:Pause", "ShowPage 0", joined by blanks; "-" for none. A trailing "!" marks a
// taken key.
std::string Describe(const TKeyDispatcher::TResult& R) {
    std::string s;
    for (const TKeyCommand& c : R.Commands) {
        if (!s.empty()) s += ' ';
        if (c.Aux) s += "aux:";
        s += ActionName(c.Action);
        if (c.Action == TKeyAction::ShowPage || c.Action == TKeyAction::Jingle) s += std::to_string(c.Arg);
    }
    if (R.Taken) s += '!';
    if (s.empty()) s = "-";
    return s;
}

std::vector<int> Defaults() { return {std::begin(TProfile::kDefaultHotKeys), std::end(TProfile::kDefaultHotKeys)}; }

constexpr quint16 vkB = 'B', vkD = 'D', vkN = 'N', vkP = 'P', vkQ = 'Q', vkS = 'S', vkX = 'X', vkF6 = 117, vkF8 = 119;

// Every step of the key-down in one table: fixed keys, the cart walls, the menu, the focused
// control, the auxiliary player, the profile's table and its switches.
TEST(KeyDispatcher, KeyDownTable) {
    // A profile stored with twelve slots, padded on reading.
    TProfile old;
    while (old.HotKeys()->Count() > 12) old.HotKeys()->Delete(old.HotKeys()->Count() - 1);
    ASSERT_EQ(old.HotKeys()->Count(), 12);
    old.CheckHotKeys();
    std::vector<int> padded;
    for (int i = 0; i < old.HotKeys()->Count(); ++i) padded.push_back(old.HotKeys()->Items(i)->Value);
    ASSERT_EQ(padded, Defaults());

    std::vector<int> dOn = Defaults();
    dOn[17] = vkD;
    std::vector<int> playOff = Defaults();
    playOff[1] = -vkP;
    // Entries of 0 and negative never match; a 19th entry is past the table.
    std::vector<int> tab = Defaults(); // Shift+Tab taken in the hot-key dialog is the Tab key
    tab[3] = vkTab;
    // A wall armed by a tapped modifier: takes the key when it may.
    const auto armedWall = [](quint16& k, TShiftState, bool AMayFire) {
        if (AMayFire) k = 0;
    };
    std::vector<int> odd = Defaults();
    odd[2] = 0;
    odd[3] = -vkN;
    odd.push_back(vkQ);

    struct Case {
        const char* name;
        TFocusKind focus;
        quint16 key;
        TShiftState shift;
        const char* expected;
        std::function<void(TKeyContext&)> setup = {};
    } cases[] = {
        {"P with no focus", TFocusKind::None, vkP, 0, "Play!"},
        {"S", TFocusKind::Other, vkS, 0, "Stop!"},
        {"N", TFocusKind::Other, vkN, 0, "Next!"},
        {"Space", TFocusKind::Other, vkSpace, 0, "Pause!"},
        {"Enter plays while P is on", TFocusKind::Other, vkReturn, 0, "Play!"},
        {"Enter is nothing while P is off", TFocusKind::Other, vkReturn, 0, "-", [&](TKeyContext& c) { c.HotKeys = playOff; }},
        {"P in a text box is typed", TFocusKind::Edit, vkP, 0, "-"},
        {"F8 in a text box works the microphone", TFocusKind::Edit, vkF8, 0, "Mic!"},
        {"P in a combo box", TFocusKind::ComboBox, vkP, 0, "-"},
        {"P in a multi-line text box", TFocusKind::Memo, vkP, 0, "-"},
        {"P in a read-only edit plays", TFocusKind::ReadOnlyEdit, vkP, 0, "Play!"},
        {"P in the explorer's list", TFocusKind::ShellList, vkP, 0, "-"},
        {"F5 in the explorer's list", TFocusKind::ShellList, vkF5, 0, "RefreshExplorer"},
        {"P on a web tab", TFocusKind::Other, vkP, 0, "-", [](TKeyContext& c) { c.InWebBrowser = true; }},
        {"Space on a push button", TFocusKind::PushButton, vkSpace, 0, "-"},
        {"Space in a list box", TFocusKind::ListBox, vkSpace, 0, "-"},
        {"Space in a check-box list", TFocusKind::CheckListView, vkSpace, 0, "-"},
        {"P on a push button", TFocusKind::PushButton, vkP, 0, "Play!"},
        {"Enter in an auxiliary list", TFocusKind::Other, vkReturn, 0, "-", [](TKeyContext& c) { c.AuxFocused = true; }},
        {"Delete in an auxiliary list", TFocusKind::Other, vkDelete, 0, "-", [](TKeyContext& c) { c.AuxFocused = true; }},
        {"Space in an auxiliary list", TFocusKind::Other, vkSpace, 0, "aux:Pause!", [](TKeyContext& c) { c.AuxFocused = true; }},
        {"B in an auxiliary list", TFocusKind::Other, vkB, 0, "Break!", [](TKeyContext& c) { c.AuxFocused = true; }},
        {"Enter in the event list", TFocusKind::EventList, vkReturn, 0, "-"},
        {"P in the event list", TFocusKind::EventList, vkP, 0, "Play!"},
        {"Shift+P", TFocusKind::Other, vkP, ssShift, "-"},
        {"Ctrl+P", TFocusKind::Other, vkP, ssCtrl, "-"},
        {"Ctrl+Tab on the last page", TFocusKind::Other, vkTab, ssCtrl, "ShowPage0!",
         [](TKeyContext& c) { c.PageCount = 3, c.ActivePage = 2; }},
        {"Ctrl+Shift+Tab on the first page", TFocusKind::Other, vkTab, ssCtrl | ssShift, "ShowPage2!",
         [](TKeyContext& c) { c.PageCount = 3, c.ActivePage = 0; }},
        {"Ctrl+Tab without pages", TFocusKind::Other, vkTab, ssCtrl, "-", [](TKeyContext& c) { c.PageCount = 0; }},
        {"Alt+Home", TFocusKind::Other, vkHome, ssAlt, "NowPlayingBar"},
        {"Alt+Left", TFocusKind::Edit, vkLeft, ssAlt, "LastTrackBar!"},
        {"Alt+Right", TFocusKind::Other, vkRight, ssAlt, "NextTrackBar!"},
        {"Ctrl+Shift+M", TFocusKind::Edit, vkM, ssCtrl | ssShift, "Sidechain!"},
        {"Ctrl+E", TFocusKind::Other, vkE, ssCtrl, "Broadcast!"},
        {"D switched off", TFocusKind::Other, vkD, 0, "-"},
        {"D switched on", TFocusKind::Other, vkD, 0, "MoveUnderPlaying!", [&](TKeyContext& c) { c.HotKeys = dOn; }},
        {"D switched on, no playlist shown", TFocusKind::Other, vkD, 0, "!",
         [&](TKeyContext& c) { c.HotKeys = dOn, c.PlaylistTab = false; }},
        {"F8 of a padded profile", TFocusKind::Other, vkF8, 0, "Mic!", [&](TKeyContext& c) { c.HotKeys = padded; }},
        {"F6 of a padded profile", TFocusKind::Other, vkF6, 0, "FocusPlaying!", [&](TKeyContext& c) { c.HotKeys = padded; }},
        {"X of a padded profile", TFocusKind::Other, vkX, 0, "InsertStop!", [&](TKeyContext& c) { c.HotKeys = padded; }},
        {"R without the Repeat button", TFocusKind::Other, 'R', 0, "!", [](TKeyContext& c) { c.btnRepeat = false; }},
        {"R without the playback right", TFocusKind::Other, 'R', 0, "!", [](TKeyContext& c) { c.MayPlayback = false; }},
        {"R", TFocusKind::Other, 'R', 0, "Repeat!"},
        {"B without the right", TFocusKind::Other, vkB, 0, "!", [](TKeyContext& c) { c.MayPlayback = false; }},
        {"comma and full stop", TFocusKind::Other, 188, 0, "VolumeDown!"},
        {"M, T", TFocusKind::Other, 'M', 0, "Mute!"},
        {"T", TFocusKind::Other, 'T', 0, "Notes!"},
        {"push-to-talk F8 from off", TFocusKind::Other, vkF8, 0, "MicOn!", [](TKeyContext& c) { c.MicPushToTalk = true; }},
        {"push-to-talk F8 while on", TFocusKind::Other, vkF8, 0, "!",
         [](TKeyContext& c) { c.MicPushToTalk = true, c.MicDown = true; }},
        {"an entry of 0", TFocusKind::Other, vkS, 0, "-", [&](TKeyContext& c) { c.HotKeys = odd; }},
        {"a switched-off entry", TFocusKind::Other, vkN, 0, "-", [&](TKeyContext& c) { c.HotKeys = odd; }},
        {"an entry past the table", TFocusKind::Other, vkQ, 0, "-", [&](TKeyContext& c) { c.HotKeys = odd; }},
        {"a short table", TFocusKind::Other, vkF8, 0, "-", [](TKeyContext& c) { c.HotKeys = {0, vkP}; }},
        {"a menu shortcut", TFocusKind::Other, vkP, 0, "-",
         [](TKeyContext& c) { c.IsMenuShortcut = [](quint16 k, TShiftState s) { return k == vkP && s == 0; }; }},
        {"a key a cart wall takes", TFocusKind::Other, vkP, 0, "!",
         [](TKeyContext& c) { c.CartHotKey = [](quint16& k, TShiftState, bool) { k = 0; }; }},
        // Typed into a control, a key is never a cart's; function keys type nothing.
        {"a cart key typed into a text box", TFocusKind::Edit, '1', 0, "-", [&](TKeyContext& c) { c.CartHotKey = armedWall; }},
        {"a cart key typed into a notepad", TFocusKind::RichEdit, '1', 0, "-", [&](TKeyContext& c) { c.CartHotKey = armedWall; }},
        {"a cart key in a read-only edit", TFocusKind::ReadOnlyEdit, '1', 0, "!", [&](TKeyContext& c) { c.CartHotKey = armedWall; }},
        {"a cart function key in a text box", TFocusKind::Edit, vkF5, 0, "!", [&](TKeyContext& c) { c.CartHotKey = armedWall; }},
        {"Ctrl+Shift+Tab without pages", TFocusKind::Other, vkTab, ssCtrl | ssShift, "-", [](TKeyContext& c) { c.PageCount = 0; }},
        {"Shift+Tab with a slot holding Tab", TFocusKind::Other, vkTab, ssShift, "-", [&](TKeyContext& c) { c.HotKeys = tab; }},
        {"Tab with a slot holding Tab", TFocusKind::Other, vkTab, 0, "Next!", [&](TKeyContext& c) { c.HotKeys = tab; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyContext ctx;
        ctx.Focus = c.focus;
        ctx.HotKeys = Defaults();
        ctx.PlaylistTab = true;
        ctx.PageCount = 1;
        ctx.ActivePage = 0;
        if (c.setup) c.setup(ctx);
        TKeyDispatcher d;
        EXPECT_EQ(Describe(d.KeyDown(ctx, c.key, c.shift)), c.expected);
    }
}

// The character after a key-down: a taken key gives none; digits fire the quick jingles except
// where they are typed. Key-up ends push-to-talk.
TEST(KeyDispatcher, KeyPressAndKeyUp) {
    TKeyContext ctx;
    ctx.HotKeys = Defaults();
    ctx.Focus = TFocusKind::Other;
    TKeyDispatcher d;
    EXPECT_EQ(Describe(d.KeyDown(ctx, vkS, 0)), "Stop!");
    EXPECT_EQ(Describe(d.KeyPress(ctx, QStringLiteral("s"))), "!");
    EXPECT_EQ(Describe(d.KeyPress(ctx, QStringLiteral("s"))), "-"); // the flag is spent
    EXPECT_EQ(Describe(d.KeyDown(ctx, vkQ, 0)), "-");
    EXPECT_EQ(Describe(d.KeyPress(ctx, QStringLiteral("q"))), "-");

    struct Case {
        TFocusKind focus;
        const char* text;
        const char* expected;
    } presses[] = {
        {TFocusKind::Other, "3", "Jingle3!"},           {TFocusKind::ReadOnlyEdit, "3", "Jingle3!"},
        {TFocusKind::None, "0", "Jingle10!"},           {TFocusKind::RichEdit, "3", "-"},
        {TFocusKind::Edit, "3", "-"},                   {TFocusKind::ComboBox, "3", "-"},
        {TFocusKind::Memo, "3", "-"},                   {TFocusKind::Other, "a", "-"},
        {TFocusKind::Other, "", "-"},
    };
    for (const Case& c : presses) {
        SCOPED_TRACE(std::string(c.text) + " in focus kind " + std::to_string(int(c.focus)));
        ctx.Focus = c.focus;
        TKeyDispatcher fresh;
        EXPECT_EQ(Describe(fresh.KeyPress(ctx, QString::fromLatin1(c.text))), c.expected);
    }

    // Push-to-talk: down, held (auto-repeat while on), up.
    ctx.Focus = TFocusKind::Other;
    ctx.MicPushToTalk = true;
    EXPECT_EQ(Describe(d.KeyDown(ctx, vkF8, 0)), "MicOn!");
    ctx.MicDown = true;
    EXPECT_EQ(Describe(d.KeyDown(ctx, vkF8, 0)), "!");
    EXPECT_EQ(Describe(d.KeyUp(ctx, vkF8, 0)), "MicOff");
    EXPECT_EQ(Describe(d.KeyUp(ctx, vkF8, ssCtrl)), "-");
    ctx.AuxFocused = true;
    EXPECT_EQ(Describe(d.KeyUp(ctx, vkF8, 0)), "-");
    ctx.AuxFocused = false;
    ctx.MicPushToTalk = false;
    EXPECT_EQ(Describe(d.KeyUp(ctx, vkF8, 0)), "-");
}

// The kinds of focused controls: spin boxes and date/time edits are typed into (their line
// edit only stands in for them), the edit of a combo box is the combo box's, the shell tree is
// the explorer's list.
TEST(KeyDispatcher, FocusKinds) {
    QWidget host;
    auto* spin = new QSpinBox(&host);
    auto* readOnlySpin = new QDoubleSpinBox(&host);
    readOnlySpin->setReadOnly(true);
    auto* combo = new QComboBox(&host);
    combo->setEditable(true);
    auto* fixedCombo = new QComboBox(&host);
    auto* readOnly = new QLineEdit(&host);
    readOnly->setReadOnly(true);
    struct Row {
        const char* name;
        const QWidget* widget;
        TFocusKind kind;
    } rows[] = {
        {"spin box", spin, TFocusKind::Edit},
        {"spin box's line edit", spin->findChild<QLineEdit*>(), TFocusKind::Edit},
        {"read-only spin box", readOnlySpin, TFocusKind::ReadOnlyEdit},
        {"date/time edit", new QDateTimeEdit(&host), TFocusKind::Edit},
        {"editable combo box's edit", combo->lineEdit(), TFocusKind::ComboBox},
        {"combo box", fixedCombo, TFocusKind::ComboBox},
        {"line edit", new QLineEdit(&host), TFocusKind::Edit},
        {"read-only line edit", readOnly, TFocusKind::ReadOnlyEdit},
        {"rich-text editor", new QTextEdit(&host), TFocusKind::RichEdit},
        {"shell tree", new THvShellTreeView(&host), TFocusKind::ShellList},
        {"scheduler event list", new TVirtualTreeScheduler(&host), TFocusKind::EventList},
        {"no control", nullptr, TFocusKind::None},
    };
    for (const Row& r : rows) EXPECT_EQ(int(FocusKindOf(r.widget)), int(r.kind)) << r.name;
}

// A widget that records the keys it gets.
class KeySink : public QWidget {
public:
    explicit KeySink(QWidget* AParent) : QWidget(AParent) { setFocusPolicy(Qt::StrongFocus); }
    QString Keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { Keys += e->text(); }
};

class WindowKeys : public windowtest::PlaylistCmdTest {
protected:
    void SetUp() override {
        PlaylistCmdTest::SetUp();
        fr_cartmachine::Host().ExecCmd = [this](const QString& c) { cartCommands << c; };
        fr_cartmachine::ResetCartHotKeys();
    }
    void TearDown() override {
        cart.reset();
        fr_cartmachine::ResetHost();
        fr_cartmachine::ResetCartHotKeys();
        ResetHooks();
        PlaylistCmdTest::TearDown();
    }
    // Starts the window (on tabs of the types given, else the default profile's) with a tone
    // in the first playlist; the renderer drives the player.
    void StartWithTone(std::initializer_list<int> ATabs = {}) {
        if (ATabs.size() == 0) Start();
        else StartWithTabs(ATabs);
        TPlaylist* list = form->PageFrame(0)->Playlist();
        ASSERT_NE(list, nullptr);
        list->AddTrack(fx.tone(QStringLiteral("a.wav"), 440, 30), TPlaylistAddParams())->InfoLoaded = true;
        list->SetCurrentTrack(list->Items(0));
        mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
        // Quick jingles "j1" .. "j10".
        TStringArr* jingles = static_cast<TProfileStd*>(form->Profile())->Jingles();
        jingles->Clear();
        for (int i = 1; i <= 10; ++i) jingles->Add()->Value = fx.tone(QStringLiteral("j%1.wav").arg(i), 660, 1);
    }
    // The quick jingles started: the overlays' files by name.
    static QStringList Jingled() {
        QStringList out;
        TOverlayManager* om = cv_overlay::OverlayManager();
        for (int i = 0; om && i < om->Count(); ++i)
            if (om->Items(i)->Frame) out << QFileInfo(om->Items(i)->Frame->FileName()).completeBaseName();
        return out;
    }
    TPlaybackState StateAfterRender() {
        std::vector<float> buf(4800 * 2);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform::sound::renderDevice(mem, 4800, buf.data()));
        return dm_player::MainPlayback()->GetPlaybackState();
    }
    bool Playing() { return StateAfterRender() == psPlay; }
    // A stop fades out: rendered on the simulated clock until the player is no longer playing.
    bool Stops() {
        for (int i = 0; i < 50 && StateAfterRender() == psPlay; ++i) clock.advance(100);
        return StateAfterRender() != psPlay;
    }
    // Key events go to the focused control, as the system sends them.
    QWidget* Target() const {
        QWidget* f = form->focusWidget();
        return f ? f : form.get();
    }
    void Focus(QWidget* W) {
        W->show();
        W->setFocus();
        ASSERT_EQ(form->focusWidget(), W);
    }

    int mem = -1;
    QStringList cartCommands;
    std::unique_ptr<TCartMachineFr> cart;
};

// Transport keys on the window: P plays, S stops, Space pauses, with no character reaching the
// focused control; a key that is no hot key reaches it.
TEST_F(WindowKeys, TransportKeysDriveTheMainPlayer) {
    StartWithTone();
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    QTest::keyClick(sink, Qt::Key_P, Qt::NoModifier);
    EXPECT_TRUE(Playing());
    QTest::keyClick(sink, Qt::Key_Space);
    EXPECT_EQ(StateAfterRender(), psPause);
    QTest::keyClick(sink, Qt::Key_P);
    EXPECT_TRUE(Playing());
    QTest::keyClick(sink, Qt::Key_Q);
    EXPECT_EQ(sink->Keys, QStringLiteral("q"));
    QTest::keyClick(sink, Qt::Key_S);
    EXPECT_TRUE(Stops());
    EXPECT_EQ(sink->Keys, QStringLiteral("q"));
    // Shift+P is no hot key.
    QTest::keyClick(sink, Qt::Key_P, Qt::ShiftModifier);
    EXPECT_FALSE(Playing());
}

// Text boxes keep their letters and digits; F8 still reaches the window there; a read-only box
// lets the digits fire jingles.
TEST_F(WindowKeys, TextBoxesKeepTheirKeys) {
    StartWithTone();
    auto* edit = new QLineEdit(form->pnLeft());
    Focus(edit);
    QTest::keyClicks(edit, QStringLiteral("p3"));
    EXPECT_EQ(edit->text(), QStringLiteral("p3"));
    EXPECT_FALSE(Playing());
    auto* notes = new QTextEdit(form->pnLeft());
    Focus(notes);
    QTest::keyClick(notes, Qt::Key_3);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("3"));
    EXPECT_TRUE(Jingled().isEmpty());
    edit->setReadOnly(true);
    Focus(edit);
    QTest::keyClick(edit, Qt::Key_3);
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(Jingled(), QStringList({QStringLiteral("j3"), QStringLiteral("j10")}));
    EXPECT_EQ(edit->text(), QStringLiteral("p3"));
}

// A Ctrl tap arms the cart wall that listens to Ctrl: its next digit fires that wall's cart and
// goes no further (no jingle, no hot key); after 700 ms the digit is a jingle again.
TEST_F(WindowKeys, CtrlTapHandsTheNextKeyToTheCartWall) {
    StartWithTone();
    cart = std::make_unique<TCartMachineFr>();
    cart->Init();
    cart->CP()->SetHotKeyBase(1);
    cart->CP()->Items()->Items(0)->SetFN(QStringLiteral("stop"));
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    testkit::KeyTap(sink, Qt::Key_Control, Qt::ControlModifier);
    clock.advance(300);
    QTest::keyClick(sink, Qt::Key_1);
    EXPECT_EQ(cartCommands, QStringList({QStringLiteral("stop")}));
    EXPECT_TRUE(Jingled().isEmpty());
    EXPECT_TRUE(sink->Keys.isEmpty());
    clock.advance(700);
    QTest::keyClick(sink, Qt::Key_1);
    EXPECT_EQ(Jingled(), QStringList({QStringLiteral("j1")}));
    EXPECT_EQ(cartCommands.size(), 1);
    // Armed again, a hot key's letter goes to the wall as well and plays nothing.
    testkit::KeyTap(sink, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(sink, Qt::Key_P);
    EXPECT_FALSE(Playing());
}

// A key that is the shortcut of an item directly under a top-level menu goes to the menu; a
// hot key takes the key from an item one level deeper.
TEST_F(WindowKeys, FirstLevelMenuShortcutsWinOverHotKeys) {
    StartWithTone();
    QMenu* top = form->menuBar()->actions().first()->menu();
    ASSERT_NE(top, nullptr);
    int firstLevel = 0, deeper = 0;
    QAction* a = top->addAction(QStringLiteral("first level"));
    a->setShortcut(QKeySequence(Qt::Key_P));
    QObject::connect(a, &QAction::triggered, [&] { ++firstLevel; });
    QMenu* sub = top->addMenu(QStringLiteral("sub"));
    QAction* b = sub->addAction(QStringLiteral("deeper"));
    b->setShortcut(QKeySequence(Qt::Key_Space));
    QObject::connect(b, &QAction::triggered, [&] { ++deeper; });
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    QTest::keyClick(sink, Qt::Key_P);
    EXPECT_EQ(firstLevel, 1);
    EXPECT_FALSE(Playing());
    dm_player::MainPlayback()->Play(0, false);
    ASSERT_TRUE(Playing());
    QTest::keyClick(sink, Qt::Key_Space);
    EXPECT_EQ(deeper, 0);
    EXPECT_EQ(StateAfterRender(), psPause);
}

// Window keys with controls of the window: Ctrl+Tab wraps the pages, comma and full stop move
// the volume slider, R toggles Repeat into the player's options, Space on a focused button is
// the button's.
TEST_F(WindowKeys, WindowControlsFromTheKeyboard) {
    // A monitor output on a device (the WAV-file device, never rendered here): M has a mute.
    TOutputDevice* monitor = com_settings::SystemIni()->OutputDevice()->Items(1);
    monitor->Method = 0;
    monitor->DeviceID = monitor->DeviceName2 = QStringLiteral("wavfile");
    StartWithTone();
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    ASSERT_GE(form->PageCount(), 1);
    const int pages = form->PageCount();
    form->SetActivePageIndex(pages - 1);
    QTest::keyClick(sink, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->ActivePageIndex(), 0);
    form->tbVol()->SetPosition(500);
    QTest::keyClick(sink, Qt::Key_Comma);
    EXPECT_EQ(form->tbVol()->Position(), 490);
    QTest::keyClick(sink, Qt::Key_Period);
    QTest::keyClick(sink, Qt::Key_Period);
    EXPECT_EQ(form->tbVol()->Position(), 510);
    const bool repeat = form->Button("btRepeat")->Down();
    QTest::keyClick(sink, Qt::Key_R);
    EXPECT_NE(form->Button("btRepeat")->Down(), repeat);
    EXPECT_EQ(dm_player::MainPlayback()->Options()->RepeatTrack(), !repeat);
    // M: the monitor mute.
    auto* mute = form->findChild<QAbstractButton*>(QStringLiteral("btMute"));
    ASSERT_NE(mute, nullptr);
    QTest::keyClick(sink, Qt::Key_M);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_EQ(dm_player::Audio()->GetOutputs()[1].Volume, 0);
    QTest::keyClick(sink, Qt::Key_M);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_EQ(dm_player::Audio()->GetOutputs()[1].Volume, 51);
    EXPECT_EQ(sink->Keys, QString());

    THvButton* play = form->Button("SpeedButton2");
    Focus(play);
    QTest::keyClick(play, Qt::Key_Space);
    EXPECT_TRUE(Playing()); // the button's click, no pause
}

// A held key repeats, marked as such or (as X servers repeat it) as a release and a press of one
// time stamp: a repeat fires no transport, window, jingle or cart key (a held Return would
// restart the track at every repeat); the volume keys go on stepping.
TEST_F(WindowKeys, HeldKeysFireOnlyOnce) {
    StartWithTone();
    cart = std::make_unique<TCartMachineFr>();
    cart->Init();
    cart->CP()->SetHotKeyBase(1);
    cart->CP()->Items()->Items(2)->SetFN(QStringLiteral("stop"));
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    dm_player::MainPlayback()->Play(0, false);
    ASSERT_TRUE(Playing());
    quint64 stamp = 1000;
    const auto held = [&](Qt::Key AKey, const QString& AText, bool AXStyle) {
        testkit::HeldKey(sink, AKey, Qt::NoModifier, AText, AXStyle, stamp += 40);
    };
    auto* mute = form->findChild<QAbstractButton*>(QStringLiteral("btMute"));
    ASSERT_NE(mute, nullptr);
    const bool repeat = form->Button("btRepeat")->Down();
    const struct {
        Qt::Key key;
        const char* text;
    } keys[] = {{Qt::Key_Return, "\r"}, {Qt::Key_P, "p"}, {Qt::Key_N, "n"}, {Qt::Key_S, "s"}, {Qt::Key_Space, " "},
                {Qt::Key_R, "r"},      {Qt::Key_M, "m"}, {Qt::Key_X, "x"}, {Qt::Key_F6, ""},  {Qt::Key_3, "3"}};
    for (const bool xStyle : {false, true})
        for (const auto& k : keys) {
            SCOPED_TRACE(testing::Message() << k.text << (xStyle ? " as a release and press of one stamp" : " marked repeated"));
            const qint32 before = dm_player::MainPlayback()->GetMainStream()->GetPlaybackPos();
            for (int i = 0; i < 3; ++i) held(k.key, QString::fromLatin1(k.text), xStyle);
            ASSERT_TRUE(Playing());
            EXPECT_GT(dm_player::MainPlayback()->GetMainStream()->GetPlaybackPos(), before) << "the track started again";
        }
    // A held digit after a Ctrl tap fires no cart of the wall that listens to Ctrl.
    testkit::KeyTap(sink, Qt::Key_Control, Qt::ControlModifier);
    held(Qt::Key_3, QStringLiteral("3"), false);
    clock.advance(1000); // the tap is forgotten
    EXPECT_EQ(form->Button("btRepeat")->Down(), repeat);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_TRUE(Jingled().isEmpty());
    EXPECT_TRUE(cartCommands.isEmpty()) << cartCommands.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(form->PageFrame(0)->Playlist()->Count(), 1) << "no stop inserted (X)";
    EXPECT_EQ(form->focusWidget(), sink) << "the playing list not focused (F6)";
    // The volume steps at every repeat.
    form->tbVol()->SetPosition(500);
    held(Qt::Key_Comma, QStringLiteral(","), false);
    held(Qt::Key_Comma, QStringLiteral(","), true);
    EXPECT_EQ(form->tbVol()->Position(), 480);
    // A press after its own release is a new press.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    release.setTimestamp(stamp += 40);
    QApplication::sendEvent(sink, &release);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    press.setTimestamp(stamp += 300);
    QApplication::sendEvent(sink, &press);
    EXPECT_TRUE(mute->isChecked());
}

// Screen readers: every named button of the window reads as its hint (one of our own buttons
// with a caption as its caption), the quick jingles' too once they have their hints.
TEST_F(WindowKeys, EveryButtonReadsAsItsHint) {
    StartWithTone();
    form->CheckJingles();
    QStringList wrong;
    int buttons = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        QString expected;
        if (auto* b = qobject_cast<THvButton*>(w)) expected = b->Caption().isEmpty() ? b->Hint() : b->Caption();
        else if (auto* b2 = qobject_cast<THvButton2*>(w)) expected = b2->Caption.isEmpty() ? b2->Hint() : b2->Caption;
        else if (qobject_cast<QAbstractButton*>(w)) expected = w->toolTip();
        else continue;
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        ++buttons;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const QString name = a ? a->text(QAccessible::Name) : QString();
        if (name.isEmpty() || (!expected.isEmpty() && name != plmain::HintText(expected)))
            wrong << QStringLiteral("%1: \"%2\" (hint \"%3\")").arg(w->objectName(), name, expected);
    }
    EXPECT_GT(buttons, 30);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

// A Ctrl tap (or Ctrl+A) and a digit typed into a control that takes text fire no cart and
// no jingle: the digit is typed. In the playlist the same keys fire the Ctrl wall's cart.
TEST_F(WindowKeys, TypedKeysFireNoCart) {
    StartWithTone({0});
    cart = std::make_unique<TCartMachineFr>();
    cart->Init();
    cart->CP()->SetHotKeyBase(1);
    cart->CP()->Items()->Items(0)->SetFN(QStringLiteral("stop"));
    auto* notepad = new QTextEdit(form->pnLeft());
    auto* edit = new QLineEdit(form->pnLeft());
    auto* spin = new QSpinBox(form->pnLeft());
    auto* combo = new QComboBox(form->pnLeft());
    combo->setEditable(true);
    QWidget* list = Frame(0)->findChild<QAbstractItemView*>(QStringLiteral("FLV"));
    ASSERT_NE(list, nullptr);
    struct Row {
        const char* name;
        QWidget* focus;
        std::function<QString()> typed; // the control's text afterwards (empty: not looked at)
        bool cart;
    } rows[] = {
        {"notepad", notepad, [&] { return notepad->toPlainText(); }, false},
        {"line edit", edit, [&] { return edit->text(); }, false},
        {"spin box", spin, [&] { return QString::number(spin->value()); }, false},
        {"editable combo box", combo, [&] { return combo->currentText(); }, false},
        {"playlist", list, {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        cartCommands.clear();
        clock.advance(1000); // nothing armed
        r.focus->show();
        r.focus->setFocus();
        if (r.focus == spin) spin->selectAll();
        QWidget* target = Target();
        testkit::KeyDown(target, Qt::Key_Control, Qt::ControlModifier);
        if (r.focus == notepad) {
            QTest::keyClicks(target, QStringLiteral("ab"), Qt::ControlModifier); // not typed
            QTest::keyClicks(target, QStringLiteral("ab"));
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier); // select all
        }
        testkit::KeyUp(target, Qt::Key_Control);
        clock.advance(100);
        QTest::keyClick(target, Qt::Key_1);
        EXPECT_EQ(cartCommands.size(), r.cart ? 1 : 0);
        EXPECT_TRUE(Jingled().isEmpty());
        if (r.typed) EXPECT_EQ(r.typed(), QStringLiteral("1"));
        // Signs that have no key code of their own (an address's ":") are typed too.
        if (r.focus == edit || r.focus == combo) {
            QTest::keyClicks(target, QStringLiteral("://?@"));
            EXPECT_EQ(r.typed(), QStringLiteral("1://?@"));
        }
    }
}

// The playlist keys: F6 shows the playing list and focuses it, X inserts a stop under the
// selection, D (once switched on) moves the selection under the playing track, Alt+Home shows
// the playing track.
TEST_F(WindowKeys, PlaylistKeysActOnTheLists) {
    StartWithTone({0, 0});
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav")), c = Tone(QStringLiteral("c.wav"));
    const QString d = Tone(QStringLiteral("d.wav")), e = Tone(QStringLiteral("e.wav"));
    Fill(Frame(0), {a, b, c});
    Fill(Frame(1), {d, e});
    TPlaylist* playing = Frame(0)->Playlist();
    playing->SetCurrentTrack(playing->Items(1));
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    QWidget* list0 = Frame(0)->findChild<QAbstractItemView*>(QStringLiteral("FLV"));
    QWidget* list1 = Frame(1)->findChild<QAbstractItemView*>(QStringLiteral("FLV"));
    ASSERT_TRUE(list0 && list1);
    ASSERT_TRUE(Activate());

    Show(1);
    list1->setFocus();
    QTest::keyClick(Target(), Qt::Key_F6);
    EXPECT_EQ(form->ActivePageIndex(), 0);
    EXPECT_EQ(form->focusWidget(), list0);

    Select(Frame(0), {0});
    QTest::keyClick(Target(), Qt::Key_X);
    EXPECT_EQ(Entries(Frame(0)), (QStringList{a, QStringLiteral("stop.command"), b, c}));

    form->Profile()->HotKeys()->Items(17)->Value = 'D';
    Show(1);
    list1->setFocus();
    Select(Frame(1), {1});
    QTest::keyClick(Target(), Qt::Key_D);
    EXPECT_EQ(Entries(Frame(0)), (QStringList{a, QStringLiteral("stop.command"), b, e, c}));
    EXPECT_EQ(Entries(Frame(1)), QStringList{d});

    Frame(0)->ClearSelection();
    QTest::keyClick(Target(), Qt::Key_Home, Qt::AltModifier);
    EXPECT_EQ(form->ActivePageIndex(), 0);
    EXPECT_EQ(Frame(0)->SelectedRows(), QList<qint32>{2});
}

// Keys on other pages: the explorer's list keeps its letters and refreshes on F5; a web page
// keeps its letters; Ctrl+Tab and Ctrl+Shift+Tab wrap around the pages.
TEST_F(WindowKeys, KeysOfOtherPages) {
    StartWithTone({0, 1, 0});
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Root");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Archive")) && QDir().mkpath(root + QStringLiteral("/Pop")));
    auto* tree = new THvShellTreeView(form->pnLeft());
    tree->SetRoots({{QStringLiteral("Root"), root}});
    // The listings run on the tree's threads: until it is idle over a few rounds.
    const auto settle = [&] {
        int quiet = 0;
        for (QDeadlineTimer d(20000); !d.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (tree->Busy()) quiet = 0, QThread::usleep(500);
            else if (++quiet >= 5) return true;
        }
        return false;
    };
    const auto rootChildren = [&] {
        QStringList out;
        const QModelIndex r = tree->Model()->index(1, 0);
        for (int i = 0; i < tree->Model()->rowCount(r); ++i) out << tree->Model()->index(i, 0, r).data().toString();
        return out;
    };
    tree->InitTree(root + QStringLiteral("/Archive"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(rootChildren(), (QStringList{QStringLiteral("Archive"), QStringLiteral("Pop")}));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Late")));
    Focus(tree);
    QTest::keyClick(tree, Qt::Key_P);
    EXPECT_FALSE(Playing());
    EXPECT_EQ(tree->SelectedPath(), root + QStringLiteral("/Pop")) << "the list's own type-ahead";
    QTest::keyClick(tree, Qt::Key_F5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rootChildren(), (QStringList{QStringLiteral("Archive"), QStringLiteral("Late"), QStringLiteral("Pop")}));
    EXPECT_EQ(tree->SelectedPath(), root + QStringLiteral("/Pop"));

    // A web page shown: its letters are its own.
    auto* sink = new KeySink(form->pnLeft());
    Focus(sink);
    dm_player::MainPlayback()->Play(0, false);
    ASSERT_TRUE(Playing());
    Show(1);
    QTest::keyClick(sink, Qt::Key_S);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(sink->Keys, QStringLiteral("s"));

    // Ctrl+Tab and Ctrl+Shift+Tab (a Backtab key event, as the system sends it) wrap around.
    const int last = form->PageCount() - 1;
    for (auto [from, key, mods, to] : {std::tuple{last, Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier), 0},
                                        std::tuple{0, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, last},
                                        std::tuple{last, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, last - 1}}) {
        Show(from);
        QTest::keyClick(sink, key, mods);
        EXPECT_EQ(form->ActivePageIndex(), to) << from;
    }
}

// B and R pressed in the window write the event-log line a left click on their button writes.
TEST_F(WindowKeys, BreakAndRepeatKeysWriteTheClicksLogLine) {
    StartWithTone();
    auto* sink = new KeySink(form->pnLeft());
    for (auto [key, name] : {std::pair{Qt::Key_B, "btBreak"}, {Qt::Key_R, "btRepeat"}}) {
        SCOPED_TRACE(name);
        THvButton* button = form->Button(name);
        Focus(sink);
        reports.clear();
        QTest::keyClick(sink, key);
        ASSERT_TRUE(button->Down());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_FALSE(button->Down());
        const QString line = QStringLiteral("%1:%2: ").arg(int(rtNone)).arg(button->toolTip());
        EXPECT_EQ(reports, (QStringList{line + plmain::OnOffText(true), line + plmain::OnOffText(false)}));
    }
}

} // namespace
