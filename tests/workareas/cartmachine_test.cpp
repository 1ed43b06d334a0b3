// The cart-wall frame on a real main player, overlay registry and cart mixer rendered offline
// under the simulated clock: hot keys, ducking and the event-log line, rights, command and
// macro carts, dropped files and list rows, the cell menu and the disabled-cell colour.
#include "fr_cartmachine.h"
#include "frm_editcart.h"
#include "widget_kit.h"
#include "slide_settle.h"

#include "HvCartPanel.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_overlay.h"
#include "cv_uac.h"
#include "mainthread.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "sound.h"
#include "test_util.h"
#include "tone_level.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include "tone_files.h"

namespace snd = platform::sound;

using namespace worktest;

namespace {

constexpr double kListHz = 440;

class CartWall : public testkit::WidgetTest {
protected:
    CartWall() {
        clock.install();
        com_settings::UnitInit();
        UAC::Users()->Clear();
        UAC::Users()->Add(); // one account: its rights apply
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        cartMix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        snd::mixerAddChannel(mix, cartMix, 0);
        render = std::make_unique<snd::OfflineRenderer>(mix, 480);
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        main->FileTypes = profile.FileTypes();
        main->PlayerSettings = com_settings::PlayerIni();
        main->ProfileSettings = &profile;
        overlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        auto& h = HvCartPanel::Host();
        h.InitCartMixer = [this](quint32& m) { m = cartMix; };
        h.MainPlayer = [this] { return main.get(); };
        h.Overlays = [this] { return overlays.get(); };
        h.Profile = [this] { return &profile; };
        auto& f = fr_cartmachine::Host();
        f.ExecCmd = [this](const QString& c) { Commands << c; };
        f.Prelisten = [this](const QString& fn) { Prelistened << fn; };
        f.Cuemark = [this](const QString& fn) { Cuemarked << fn; };
        f.RequestProfileSave = [this] { ++ProfileSaves; };
        cv_report::SetReportHandler([this](const QString& Text, TReportType, const QString& FN,
                                           const TPlaylistEntry*, qint32) { Reports << Text + " | " + FN; });
        profile.CPFadeIn = 0;
        profile.CPFadeOut = 0;
        fr_cartmachine::ResetCartHotKeys();
    }
    ~CartWall() override {
        cv_report::SetReportHandler({});
        frames.clear();
        fr_cartmachine::ResetHost();
        fr_cartmachine::ResetCartHotKeys();
        HvCartPanel::ResetHost();
        overlays.reset();
        main.reset();
        mainList.reset();
        playlist_services::ResetServices();
        render.reset();
        snd::freeChannel(cartMix);
        snd::freeChannel(mix);
        UAC::Users()->Clear();
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }

    TCartMachineFr* NewFrame() {
        frames.push_back(std::make_unique<TCartMachineFr>());
        TCartMachineFr* f = frames.back().get();
        f->Init();
        f->resize(400, 300);
        f->show();
        return f;
    }
    void Deny(TUACPerm APerm) { UAC::Users()->GetItem(0)->Permissions &= ~(TUACPerms(APerm) | ucAdmin); }
    void PlayMain() {
        mainList = std::make_unique<TPlaylist>();
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        mainList->AddTrack(ToneFile(dir.filePath("main.wav"), 60, kListHz), params);
        main->SetCurrentPlaylist(mainList.get());
        mainList->SetCurrentTrack(mainList->Items(0));
        main->Play(0, false);
    }
    void Run(int ms) { render->render(qint64(ms) * 48); }
    qint64 Now() const { return qint64(render->output().size() / 2); }
    double MainLevel(int ms) const {
        const qint64 n = qint64(ms) * 48;
        return testutil::toneAmplitude(render->output().data() + (Now() - n) * 2, size_t(n), kListHz, 48000, 2);
    }
    // Renders until the main volume's slide is over, then the main level over the next `ms`.
    double Settled(int ms) {
        EXPECT_TRUE(workareastest::RenderUntilSlideEnds(*main, *render));
        Run(ms);
        return MainLevel(ms);
    }
    static void Click(TCartMachineFr* f, int idx) { f->CP()->Button(idx)->PanelMouseUp(Qt::LeftButton); }

    platform::SimulatedClock clock;
    QTemporaryDir dir;
    TProfile profile;
    snd::Handle mix = 0, cartMix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaylist> mainList; // outlives the player
    std::unique_ptr<TPlayback> main;
    std::unique_ptr<TOverlayManager> overlays;
    std::vector<std::unique_ptr<TCartMachineFr>> frames;
    QStringList Commands, Prelistened, Cuemarked, Reports;
    int ProfileSaves = 0;
};

} // namespace

TEST_F(CartWall, HotKeysFollowTheTappedModifier) {
    const QString j = ToneFile(dir.filePath("j.wav"), 5);
    TCartMachineFr* ctrl = NewFrame();
    TCartMachineFr* none = NewFrame(); // nothing holds Alt
    TCartMachineFr* shift = NewFrame();
    ctrl->CP()->SetHotKeyBase(1);
    shift->CP()->SetHotKeyBase(3);
    for (TCartMachineFr* f : {ctrl, none, shift})
        for (int i = 0; i < 2; ++i) f->CP()->Items()->Items(i)->SetFN(j);

    constexpr quint16 kShift = 16, kCtrl = 17, kAlt = 18, k1 = '1', k2 = '2', kC = 'C';
    struct Key {
        quint16 vk;
        TShiftState shift;
        int waitMs = 0; // before the key
        bool typed = false; // typed into a text control: no cart may fire
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* fired;    // "c1" = cart 1 of the Ctrl wall, "s2" ..., per key pressed after the taps
        const char* consumed; // per key: 'y' used by a cart wall, 'n' goes on
    } cases[] = {
        {"Ctrl tap, 1 and 2 within 700 ms", {{kCtrl, ssCtrl}, {k1, 0, 300}, {k2, 0, 300}}, "c1c2", "nyy"},
        {"Shift tap, 1 and 2", {{kShift, ssShift}, {k1, 0}, {k2, 0}}, "s1", "nyn"},
        {"Ctrl+C, then 1 within 700 ms of the Ctrl key-down", {{kCtrl, ssCtrl}, {kC, ssCtrl, 200}, {k1, 0, 400}}, "c1", "nny"},
        {"Ctrl tap, then Alt tap, then 1", {{kCtrl, ssCtrl}, {kAlt, ssAlt}, {k1, 0}}, "", "nnn"},
        {"Shift held with 1", {{kShift, ssShift}, {k1, ssShift}}, "", "nn"},
        {"Ctrl tap, then 1 after 699 ms", {{kCtrl, ssCtrl}, {k1, 0, 699}}, "c1", "ny"},
        {"Ctrl tap, then 1 after 700 ms", {{kCtrl, ssCtrl}, {k1, 0, 700}}, "", "nn"},
        {"Ctrl auto-repeat keeps it armed", {{kCtrl, ssCtrl}, {kCtrl, ssCtrl, 600}, {k2, 0, 600}}, "c2", "nny"},
        {"1 before any tap", {{k1, 0}}, "", "n"},
        {"Ctrl tap, 1 typed into a text box, then 2", {{kCtrl, ssCtrl}, {k1, 0, 100, true}, {k2, 0, 100}}, "c2", "nny"},
        {"Shift tap, then a typed key", {{kShift, ssShift}, {k1, 0, 0, true}, {k2, 0}}, "", "nnn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (TCartMachineFr* f : {ctrl, none, shift})
            for (int i = 0; i < 2; ++i) f->CP()->Button(i)->SetState(cbsNormal);
        fr_cartmachine::ResetCartHotKeys();
        clock.advance(2000);
        std::string consumed;
        for (const Key& k : c.keys) {
            clock.advance(k.waitMs);
            quint16 vk = k.vk;
            fr_cartmachine::HandleCartHotKey(vk, k.shift, !k.typed);
            consumed += vk == 0 ? 'y' : 'n';
        }
        EXPECT_EQ(consumed, c.consumed);
        std::string fired;
        for (const auto& [tag, f] : {std::pair{'c', ctrl}, std::pair{'n', none}, std::pair{'s', shift}})
            for (int i = 0; i < 2; ++i)
                if (f->CP()->Button(i)->State() == cbsActive) fired += std::string{tag} + char('1' + i);
        EXPECT_EQ(fired, c.fired);
    }
}

// Two carts duck the main playlist to the lowest of their playlist volumes; it comes back as
// they stop. Each start writes "[Cart] title (file)".
TEST_F(CartWall, CartsDuckTheMainPlaylistAndLogTheirStart) {
    PlayMain();
    profile.CPPlaylistVol = 50;
    profile.CPPlaylistFadeOut = 100;
    profile.CPPlaylistFadeIn = 300;
    TCartMachineFr* f = NewFrame();
    TCartItem2* a = f->CP()->Items()->Items(0);
    a->SetFN(ToneFile(dir.filePath("Bed A.wav"), 20));
    a->SetTitle("Bed A");
    TCartItem2* b = f->CP()->Items()->Items(1);
    b->SetFN(ToneFile(dir.filePath("Bed B.wav"), 20));
    b->SetTitle("Bed B");
    b->OverridePlaylistVol = true;
    b->PlaylistVol = 30;
    Run(3000); // past the main track's fade-in
    const double full = MainLevel(200);
    ASSERT_GT(full, 0.1);

    Click(f, 0);
    EXPECT_NEAR(Settled(150), full * 0.5, full * 0.05);
    Click(f, 1);
    EXPECT_NEAR(Settled(150), full * 0.3, full * 0.05);
    EXPECT_EQ(overlays->Count(), 2);
    EXPECT_TRUE(f->CP()->Button(1)->RefOverlay && f->CP()->Button(1)->RefOverlay->IsCustomItem);
    Click(f, 1); // the 30 % cart stops: back to 50 over the fade-in time
    EXPECT_NEAR(Settled(150), full * 0.5, full * 0.05);
    Click(f, 0);
    EXPECT_NEAR(Settled(150), full, full * 0.05);
    EXPECT_EQ(overlays->Count(), 0);
    EXPECT_EQ(f->CP()->Button(0)->RefOverlay, nullptr);
    EXPECT_EQ(Reports, QStringList({"[Cart] Bed A (" + a->FN() + ") | " + a->FN(),
                                    "[Cart] Bed B (" + b->FN() + ") | " + b->FN()}));
}

TEST_F(CartWall, CommandMacroAndRefusedCarts) {
    TCartMachineFr* f = NewFrame();
    // A command cart runs through the executor and plays nothing.
    f->CP()->Items()->Items(0)->SetFN("stop");
    Click(f, 0);
    EXPECT_EQ(Commands, QStringList{"stop"});
    EXPECT_EQ(f->CP()->Button(0)->Engine(), nullptr);
    // A date macro picks the day's file (the station clock says 2024-01-01).
    const QString today = ToneFile(dir.filePath("news20240101.wav"), 3);
    ToneFile(dir.filePath("news20240102.wav"), 3);
    f->CP()->Items()->Items(1)->SetFN(dir.filePath("news?yyyy?mm?dd.wav"));
    Click(f, 1);
    ASSERT_NE(f->CP()->Button(1)->Engine(), nullptr);
    EXPECT_EQ(f->CP()->Button(1)->Engine()->FN(), today);
    EXPECT_TRUE(Service.messages().empty());
    // Without the playback right nothing plays and the refusal shows.
    Deny(ucPlayback);
    f->CP()->Items()->Items(2)->SetFN(today);
    Click(f, 2);
    EXPECT_EQ(f->CP()->Button(2)->Engine(), nullptr);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "You do not have permission to perform this action.");
}

TEST_F(CartWall, DroppedFilesFoldersAndListRows) {
    const QString a = ToneFile(dir.filePath("a.wav"), 1), b = ToneFile(dir.filePath("b.wav"), 2), c = ToneFile(dir.filePath("c.wav"), 1);
    const QString folder = dir.filePath("jingles");
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    const QString only = ToneFile(folder + "/only.wav", 1);
    ToneFile(folder + "/inner/deeper.wav", 1);
    ASSERT_TRUE(testutil::writeFile(folder + "/readme.txt", "not a sound"));
    TCartMachineFr* f = NewFrame();
    TCartPanel* p = f->CP();
    p->Items()->Items(24)->SetColor(TColor(0x123456));

    // Three files on cell 23 of 5 x 5: 23 and 24 filled, the third dropped; names that are
    // neither files nor folders are skipped.
    Service.answerMessage(ui::IDYES);
    f->CartPanelDropFiles(p, 23, {a, dir.filePath("missing.wav"), b, c});
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "Add multiple files?");
    EXPECT_EQ(Service.messages()[0].caption, "Cart wall");
    EXPECT_EQ(p->Items()->Items(23)->FN(), a);
    EXPECT_EQ(p->Items()->Items(24)->FN(), b);
    EXPECT_EQ(p->Items()->Items(24)->Title(), "b");
    EXPECT_NEAR(p->Items()->Items(24)->Len(), 2000, 5);
    EXPECT_EQ(p->Items()->Items(24)->GetColor(), TColor(0x123456)) << "colour stays";

    // One folder asks even with one file; only its playable files, not its subfolders'.
    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    f->CartPanelDropFiles(p, 0, {folder});
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(p->Items()->Items(0)->FN(), only);
    EXPECT_TRUE(p->Items()->Items(1)->FN().isEmpty());
    // "No" adds nothing; one file asks nothing.
    Service.clearRecords();
    Service.answerMessage(ui::IDNO);
    f->CartPanelDropFiles(p, 5, {a, b});
    EXPECT_TRUE(p->Items()->Items(5)->FN().isEmpty());
    f->CartPanelDropFiles(p, 6, {c});
    EXPECT_EQ(p->Items()->Items(6)->FN(), c);
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_GT(ProfileSaves, 0) << "changes start the profile saver";

    // Rows dragged from a list, in list order, at the cell under the drop.
    QObject list;
    fr_cartmachine::Host().ListFiles = [&](QObject* s, QStringList& files) {
        if (s != &list) return false;
        files = {b, QString(), a};
        files.removeAll(QString());
        return true;
    };
    EXPECT_FALSE(f->CartPanelDragOver(nullptr));
    EXPECT_TRUE(f->CartPanelDragOver(&list));
    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    f->CartPanelDragDrop(&list, p->Button(10)->geometry().center());
    EXPECT_EQ(p->Items()->Items(10)->FN(), b);
    EXPECT_EQ(p->Items()->Items(11)->FN(), a);

    // Without the cart-wall right: drops, list rows and cart swaps are refused.
    Deny(ucCartWall);
    Service.clearRecords();
    f->CartPanelDropFiles(p, 15, {c});
    f->CartPanelDragDrop(&list, p->Button(16)->geometry().center());
    p->Button(6)->PanelDragDrop(p->Button(0));
    EXPECT_TRUE(p->Items()->Items(15)->FN().isEmpty());
    EXPECT_TRUE(p->Items()->Items(16)->FN().isEmpty());
    EXPECT_EQ(p->Items()->Items(6)->FN(), c) << "no swap";
    EXPECT_EQ(Service.messages().size(), 3u);
}

TEST_F(CartWall, CellMenuAndDisabledColour) {
    const QString j = ToneFile(dir.filePath("Jingle.wav"), 2);
    TCartMachineFr* f = NewFrame();
    TCartPanel* p = f->CP();
    TCartItem2* item = p->Items()->Items(3);
    item->SetFN(j);
    item->SetTitle("Jingle");
    item->SetColor(TColor(0x00AA00));
    item->SetVolume(40);
    item->OverridePlaylistVol = true;
    item->PlaylistVol = 20;
    item->SetLoop(true);
    p->SetActiveCellIdx(3);
    EXPECT_EQ(f->SelectedCart(), item);

    ASSERT_TRUE(f->PopupMenu1Popup(QPoint(10, 10)));
    EXPECT_TRUE(f->Loop1->isChecked());
    f->PopupMenu1->hide();
    f->Loop1Click();
    EXPECT_FALSE(item->Loop());
    f->Prelisten1Click();
    f->Cuemark1Click();
    EXPECT_EQ(Prelistened, QStringList{j});
    EXPECT_EQ(Cuemarked, QStringList{j});

    // Edit opens the cart dialog for the selected cart.
    std::function<void()> poll = [&] {
        if (auto* d = qobject_cast<TfrmEditCart*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(d->CartItem, item);
            d->Edit2->setText("Renamed");
            d->accept(); // OK's writing is the dialog's own test; here only the opening
        } else {
            QTimer::singleShot(10, poll);
        }
    };
    QTimer::singleShot(0, poll);
    f->Edit1Click();

    // Clear: the colour stays, the font colour comes from the cart-wall font, the rest resets.
    profile.CartWallFont.Color = TColor(0x0000FF);
    Click(f, 3);
    f->Clear1Click();
    EXPECT_EQ(p->Button(3)->State(), cbsDisabled);
    EXPECT_EQ(p->Button(3)->Engine() ? p->Button(3)->Engine()->PlaybackState() : psEnd, psEnd);
    EXPECT_TRUE(item->FN().isEmpty());
    EXPECT_TRUE(item->Title().isEmpty());
    EXPECT_EQ(item->Len(), 0);
    EXPECT_EQ(item->Volume(), 100);
    EXPECT_FALSE(item->OverridePlaylistVol);
    EXPECT_EQ(item->PlaylistVol, 100);
    EXPECT_EQ(item->GetColor(), TColor(0x00AA00));
    EXPECT_EQ(item->FontColor(), TColor(0x0000FF));
    EXPECT_TRUE(Service.messages().empty());
    // A cart-wall font without a colour (clNone): the button's own text colour, not white.
    profile.CartWallFont.Color = clNone;
    f->Clear1Click();
    TCartButton* b = p->Button(3);
    auto* number = b->findChild<QLabel*>(QStringLiteral("lbNum"));
    ASSERT_NE(number, nullptr);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(number->palette().color(g, QPalette::WindowText), b->palette().color(g, QPalette::WindowText)) << g;
        EXPECT_NE(number->palette().color(g, QPalette::WindowText), QColor(Qt::white)) << g;
    }

    // The disabled-cell colour follows the window colour's luminance.
    for (const auto& [window, disabled] : {std::pair{0x202020, 0x625A4B}, std::pair{0xF0F0F0, 0xD7FCFF}}) {
        profile.WindowColor = TColor(window);
        TColor c = clNone;
        f->CartPanelGetColors(c);
        EXPECT_EQ(c, TColor(disabled)) << std::hex << window;
    }

    // Without the rights: no menu, no track editor.
    Deny(ucEditPlaylist);
    f->Cuemark1Click();
    EXPECT_EQ(Cuemarked.size(), 1);
    Deny(ucCartWall);
    EXPECT_FALSE(f->PopupMenu1Popup(QPoint(10, 10)));
    EXPECT_FALSE(f->PopupMenu1->isVisible());
    EXPECT_EQ(Service.messages().size(), 2u);
}
