// The cart panel on a real main player and a Cart mixer rendered offline under the simulated
// clock: states, fades, levels, hot keys, grid, failures, progress, destruction, drag and
// drop, and cart-wall files.
#include "HvCartPanel.h"
#include "HvProgressBar.h"
#include "widget_kit.h"

#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "mainthread.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_overlay.h"
#include "hv_utils_text.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "sound.h"
#include "test_util.h"
#include "tone_level.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <cmath>

namespace snd = platform::sound;

namespace {

// A tone file made by sox: stereo 48 kHz, `sec` seconds of `hz` at `gainDb`, then `silence`
// seconds of silence.
QString Jingle(const QTemporaryDir& dir, const QString& name, double sec, double hz = 1000, double gainDb = 0,
               double silence = 0) {
    const QString fn = dir.filePath(name);
    QStringList args{"-n", "-r", "48000", "-c", "2", "-b", "16", fn, "synth", QString::number(sec), "sine",
                     QString::number(hz), "gain", QString::number(gainDb)};
    if (silence > 0) args << "pad" << "0" << QString::number(silence);
    EXPECT_TRUE(testutil::runTool("sox", args)) << "sox must be installed (scripts/install-deps.sh)";
    return fn;
}

class CartPanelTest : public testkit::WidgetTest {
protected:
    CartPanelTest() {
        clock.install();
        com_settings::UnitInit();
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        cartMix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        snd::mixerAddChannel(mix, cartMix, 0);
        render = std::make_unique<snd::OfflineRenderer>(mix, 480);
        player = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player->FileTypes = profile.FileTypes();
        player->PlayerSettings = com_settings::PlayerIni();
        player->ProfileSettings = &profile;
        overlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        auto& h = HvCartPanel::Host();
        h.InitCartMixer = [this](quint32& m) {
            ++mixerInits;
            m = mixerResult;
        };
        h.MainPlayer = [this] { return player.get(); };
        h.Overlays = [this] { return overlays.get(); };
        h.Profile = [this] { return &profile; };
        mixerResult = cartMix;
        profile.CPFadeIn = 0;
        profile.CPFadeOut = 0;
    }
    ~CartPanelTest() override {
        panels.clear();
        HvCartPanel::ResetHost();
        HvCartPanel::SetDragRunner(nullptr);
        playlist_services::ResetServices();
        player.reset();
        render.reset();
        snd::freeChannel(cartMix);
        snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }

    TCartPanel* NewPanel(int cols = 3, int rows = 3) {
        panels.push_back(std::make_unique<TCartPanel>());
        TCartPanel* p = panels.back().get();
        p->resize(300, 240);
        p->SetSize(cols, rows);
        p->show();
        return p;
    }
    // Renders ms of sound (the clock moves with it).
    void Run(int ms) { render->render(qint64(ms) * 48); }
    // Left-channel samples rendered so far from frame `from` on, `n` frames.
    double Amp(qint64 from, qint64 n, double hz = 1000) const {
        return testutil::toneAmplitude(render->output().data() + from * 2, size_t(n), hz, 48000, 2);
    }
    void Click(TCartPanel* p, int idx) { p->Button(idx)->PanelMouseUp(Qt::LeftButton); }

    platform::SimulatedClock clock;
    QTemporaryDir dir;
    TProfile profile;
    snd::Handle mix = 0, cartMix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaylist> playlist; // outlives the player
    std::unique_ptr<TPlayback> player;
    std::unique_ptr<TOverlayManager> overlays;
    std::vector<std::unique_ptr<TCartPanel>> panels;
    quint32 mixerResult = 0;
    int mixerInits = 0;
};

} // namespace

TEST_F(CartPanelTest, ClicksOneAtATimeStopAllAndLoop) {
    const QString j = Jingle(dir, "j.wav", 2);
    TCartPanel* a = NewPanel();
    TCartPanel* b = NewPanel();
    for (TCartPanel* p : {a, b})
        for (int i = 0; i < 4; ++i) p->Items()->Items(i)->SetFN(j);
    a->Items()->Items(3)->SetFN("STOPALL");
    std::vector<std::tuple<int, int, TCartButtonState>> changes;
    int plays = 0;
    a->OnCellStateChange = [&](TCartPanel*, int i, TCartButtonState s) { changes.emplace_back(0, i, s); };
    a->OnPlay = [&](TCartButton*, QString&, bool&) { ++plays; };
    EXPECT_EQ(a->Button(5)->State(), cbsDisabled) << "a cell without a file";

    Click(a, 0);
    EXPECT_EQ(a->Button(0)->State(), cbsActive);
    EXPECT_EQ(a->ActiveCellIdx(), 0);
    ASSERT_NE(a->Button(0)->Engine(), nullptr);
    EXPECT_EQ(a->Button(0)->Engine()->PlaybackMixer(), cartMix);
    EXPECT_TRUE(a->Button(0)->Playing());
    EXPECT_EQ(plays, 1);
    EXPECT_TRUE(HvCartPanel::CartEngines().contains(a->Button(0)->Engine()));
    EXPECT_EQ(changes.back(), std::make_tuple(0, 0, cbsActive));

    // A second click stops it, fading over CPFadeOut.
    profile.CPFadeOut = 400;
    Run(100);
    Click(a, 0);
    EXPECT_EQ(a->Button(0)->State(), cbsNormal);
    EXPECT_EQ(a->Button(0)->Engine()->GetTimeMark(tmFadeOutDuration), 400);
    Run(600);
    EXPECT_FALSE(a->Button(0)->Playing());

    // One at a time: only this panel's other carts stop.
    a->OneAtATime = true;
    Click(b, 0);
    Click(a, 1);
    Click(a, 2);
    EXPECT_EQ(a->Button(1)->State(), cbsNormal);
    EXPECT_EQ(a->Button(2)->State(), cbsActive);
    EXPECT_EQ(b->Button(0)->State(), cbsActive);

    // "stopall" stops the panel's active carts, plays nothing and raises no OnPlay.
    a->OneAtATime = false;
    Click(a, 1);
    plays = 0;
    Click(a, 3);
    EXPECT_EQ(a->Button(1)->State(), cbsNormal);
    EXPECT_EQ(a->Button(2)->State(), cbsNormal);
    EXPECT_EQ(a->Button(3)->Engine(), nullptr);
    EXPECT_EQ(plays, 0);
    EXPECT_EQ(b->Button(0)->State(), cbsActive);
    Run(60);
    EXPECT_EQ(a->Button(3)->State(), cbsNormal) << "the stop-all cell is normal at the next tick";

    // A looping cart stays active while its engine does not play; a plain one goes back to
    // normal with its length shown.
    a->Items()->Items(0)->SetLoop(true);
    a->Items()->Items(1)->SetLen(2000);
    Click(a, 0);
    Click(a, 1);
    a->Button(0)->Engine()->Stop();
    a->Button(1)->Engine()->Stop();
    Run(60);
    EXPECT_EQ(a->Button(0)->State(), cbsActive);
    EXPECT_EQ(a->Button(1)->State(), cbsNormal);
    EXPECT_EQ(a->Button(1)->lbTime->text(), hv_utils::FormatTimeTenths(2000));
    EXPECT_EQ(a->Button(1)->Engine(), nullptr);
}

TEST_F(CartPanelTest, FadeMarksFollowLengthCueOutAndLoop) {
    const QString plain = Jingle(dir, "plain.wav", 2);
    const QString tail = Jingle(dir, "tail.wav", 1, 1000, 0, 1); // 1 s of silence at the end
    profile.CPGapKiller = true;
    struct Case {
        QString fn;
        int fadeOut;
        bool loop;
    } cases[] = {{plain, 400, false}, {tail, 400, false}, {tail, 1500, false}, {plain, 5000, false}, {plain, 400, true}};
    TCartPanel* p = NewPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.fn + " " + QString::number(c.fadeOut) + (c.loop ? " loop" : "")).toStdString());
        profile.CPFadeOut = c.fadeOut;
        p->Items()->Items(0)->SetFN(c.fn);
        p->Items()->Items(0)->SetLoop(c.loop);
        Click(p, 0);
        TPlaybackEngine* e = p->Button(0)->Engine();
        ASSERT_NE(e, nullptr);
        const qint32 L = e->GetPlaybackLen(), C = e->GetTimeMark(tmCueOut);
        if (c.fn == tail) {
            EXPECT_LT(C, L - 500) << "the gap killer cut the silent end";
        }
        if (c.loop) {
            EXPECT_EQ(e->GetTimeMark(tmFadeOutDuration), 0);
            EXPECT_EQ(e->GetTimeMark(tmFadeOut), 0);
        } else {
            EXPECT_EQ(e->GetTimeMark(tmFadeOut), std::min(c.fadeOut + L - C, C));
            EXPECT_EQ(e->GetTimeMark(tmFadeOutDuration), std::min(c.fadeOut, C));
        }
        EXPECT_EQ(e->Loop(), c.loop);
        profile.CPFadeOut = 0;
        Click(p, 0);
    }
    profile.CPFadeIn = 250;
    p->Items()->Items(0)->SetLoop(false);
    Click(p, 0);
    EXPECT_EQ(p->Button(0)->Engine()->GetTimeMark(tmFadeIn), 250);
}

TEST_F(CartPanelTest, VolumeFadeInAndStartDelayAreHeard) {
    const QString tone = Jingle(dir, "tone.wav", 3, 1000, 0);
    TCartPanel* p = NewPanel();
    p->Items()->Items(0)->SetFN(tone);
    p->Items()->Items(0)->SetVolume(50);
    profile.CPFadeIn = 200;
    Click(p, 0);
    Run(1000);
    // After the fade-in the tone plays at -6.02 dB (half amplitude) of full scale.
    const double a = Amp(24000, 4800);
    EXPECT_NEAR(20 * std::log10(a), -6.02, 0.1);
    // The ramp: the first 100 ms are well under that level.
    EXPECT_LT(Amp(0, 2400), a * 0.8);
    Click(p, 0);
    Run(100);

    // With the main player playing, the cart starts CPDelayStart ms late.
    const QString music = Jingle(dir, "music.wav", 5, 300, -20);
    playlist = std::make_unique<TPlaylist>();
    TPlaylist* pl = playlist.get();
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    pl->AddTrack(music, params)->InfoLoaded = true;
    pl->SetCurrentTrack(pl->Items(0));
    player->SetCurrentPlaylist(pl);
    player->Play(-1, false);
    Run(200);
    ASSERT_EQ(player->GetPlaybackState(), psPlay);
    profile.CPFadeIn = 0;
    profile.CPDelayStart = 500;
    render->clearOutput();
    const qint64 start = 0;
    Click(p, 0);
    EXPECT_EQ(p->Button(0)->Engine()->StartDelay(), 500);
    Run(1000);
    EXPECT_LT(Amp(start + 4800, 9600), 0.01) << "silent for the delay";
    EXPECT_GT(Amp(start + 28800, 9600), 0.4);
    player->Stop(0);
    Run(100);
}

TEST_F(CartPanelTest, HotKeysAndHotKeyBase) {
    TCartPanel* p = NewPanel(10, 4);
    struct Case {
        int idx;
        const char* text;
    } cases[] = {{0, "1"}, {8, "9"}, {9, "0"}, {10, "A"}, {35, "Z"}, {36, ""}, {39, ""}};
    for (const Case& c : cases) EXPECT_EQ(p->Button(c.idx)->lbNum->text(), QString::fromLatin1(c.text)) << c.idx;
    EXPECT_EQ(HvCartPanel::HotKeyChar(0), QString());
    EXPECT_EQ(HvCartPanel::HotKeyChar(400), QString());

    const QString j = Jingle(dir, "j.wav", 1);
    int plays = 0;
    p->OnPlay = [&](TCartButton*, QString&, bool& skip) {
        ++plays;
        skip = true;
    };
    p->ProcessHotKey(Qt::Key_A); // cell 10 has no file: disabled
    EXPECT_EQ(plays, 0);
    p->Items()->Items(10)->SetFN(j);
    p->ProcessHotKey(Qt::Key_A);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(p->Button(10)->State(), cbsActive);
    for (int key : {int(Qt::Key_F1), int(Qt::Key_Space), int(Qt::Key_Shift)}) p->ProcessHotKey(key);
    EXPECT_EQ(plays, 1) << "keys without a character play nothing";

    TCartPanel* q = NewPanel();
    p->SetHotKeyBase(2);
    q->SetHotKeyBase(1);
    q->SetHotKeyBase(2);
    EXPECT_EQ(p->HotKeyBase(), 0);
    EXPECT_EQ(q->HotKeyBase(), 2);
}

// What a screen reader gets of the tiles: a button named by its cart's title (an empty cell
// by its hot-key character, one past the hot keys by its number) that shows pressed while
// the cart is active; its press does what a left click does, and a cell without a file
// offers none.
TEST_F(CartPanelTest, TilesAreButtonsNamedByTheirCartsWithAPress) {
    const QString j = Jingle(dir, "j.wav", 2);
    TCartPanel* p = NewPanel(10, 4);
    p->Items()->Items(0)->SetFN(j);
    p->Items()->Items(0)->SetTitle(QStringLiteral("Station ID & bed"));
    std::vector<int> clicked;
    p->OnCellClick = [&](TCartPanel*, int AIdx, TMouseButton) { clicked.push_back(AIdx); };
    struct Case {
        int idx;
        const char* name;
        bool press;
    } cases[] = {{0, "Station ID & bed", true}, {1, "2", false}, {10, "A", false}, {37, "38", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idx);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p->Button(c.idx));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name));
        ASSERT_NE(a->actionInterface(), nullptr);
        EXPECT_EQ(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), c.press);
        EXPECT_FALSE(a->state().pressed);
    }
    p->Items()->Items(0)->SetTitle(QStringLiteral("Jingle"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p->Button(0));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Jingle"));

    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p->Button(0)->State(), cbsActive);
    EXPECT_TRUE(p->Button(0)->Playing());
    EXPECT_TRUE(a->state().pressed);
    EXPECT_EQ(clicked, std::vector<int>{0});
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p->Button(0)->State(), cbsNormal);
    EXPECT_FALSE(a->state().pressed);
    EXPECT_EQ(clicked, (std::vector<int>{0, 0}));
    // A cell without a file: asking for a press does nothing.
    QAccessibleInterface* empty = QAccessible::queryAccessibleInterface(p->Button(1));
    empty->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p->Button(1)->State(), cbsDisabled);
    EXPECT_EQ(clicked, (std::vector<int>{0, 0}));
}

TEST_F(CartPanelTest, GridLayoutCellsAndResize) {
    TCartPanel* p = NewPanel(3, 3);
    p->resize(301, 242);
    // cw = 100, ch = 80; the last column and row take the remainder.
    EXPECT_EQ(p->Button(0)->geometry(), QRect(0, 0, 99, 79));
    EXPECT_EQ(p->Button(2)->geometry(), QRect(200, 0, 101, 79));
    EXPECT_EQ(p->Button(7)->geometry(), QRect(100, 160, 99, 82));
    EXPECT_EQ(p->Button(8)->geometry(), QRect(200, 160, 101, 82));
    EXPECT_EQ(p->CellIdxFromPos({150, 100}), 4);
    EXPECT_EQ(p->CellIdxFromPos({300, 241}), 8);
    for (QPoint out : {QPoint(-1, 5), QPoint(301, 5), QPoint(5, 242), QPoint(400, 400)})
        EXPECT_EQ(p->CellIdxFromPos(out), -1) << out.x() << "," << out.y();

    for (int i = 0; i < 9; ++i) p->Items()->Items(i)->SetTitle(QString::number(i));
    p->ResizeGrid(4, 3);
    ASSERT_EQ(p->Items()->Count(), 12);
    const char* grown[] = {"0", "1", "2", "", "3", "4", "5", "", "6", "7", "8", ""};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p->Items()->Items(i)->Title(), QString::fromLatin1(grown[i])) << i;
    EXPECT_EQ(p->Button(5)->lbName->text(), "4") << "the cell shows its moved cart";
    p->ResizeGrid(2, 3);
    ASSERT_EQ(p->Items()->Count(), 6);
    const char* shrunk[] = {"0", "1", "3", "4", "6", "7"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->Items()->Items(i)->Title(), QString::fromLatin1(shrunk[i])) << i;

    // BeginUpdate holds the rebuild back.
    p->BeginUpdate();
    p->SetSize(5, 5);
    EXPECT_EQ(p->Items()->Count(), 6);
    p->EndUpdate();
    p->RecreatePanels();
    EXPECT_EQ(p->Items()->Count(), 25);
}

TEST_F(CartPanelTest, FailuresShowErrorAndReturnToNormal) {
    TCartPanel* p = NewPanel();
    const QString bad = dir.filePath("bad.mp3");
    testutil::writeFile(bad, QByteArray(4000, 'x'));
    p->Items()->Items(0)->SetFN(bad);
    Click(p, 0);
    EXPECT_TRUE(p->Button(0)->lbNotFound->isVisibleTo(p->Button(0)));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith("Unable to play! Error code =  41 ("));
    EXPECT_TRUE(Service.messages()[0].text.endsWith(")."));
    EXPECT_EQ(Service.messages()[0].caption, "Error");
    EXPECT_EQ(p->Button(0)->Engine(), nullptr);
    EXPECT_EQ(p->Button(0)->State(), cbsActive);
    Run(60);
    EXPECT_EQ(p->Button(0)->State(), cbsNormal);

    // The Cart mixer cannot start: nothing plays, no box, normal at the next tick.
    mixerResult = quint32(-1);
    p->Items()->Items(1)->SetFN(Jingle(dir, "j.wav", 1));
    Click(p, 1);
    EXPECT_EQ(p->Button(1)->Engine(), nullptr);
    EXPECT_EQ(Service.messages().size(), 1u);
    Run(60);
    EXPECT_EQ(p->Button(1)->State(), cbsNormal);
}

TEST_F(CartPanelTest, ProgressShowsTimeLeft) {
    TCartPanel* p = NewPanel();
    p->Items()->Items(0)->SetFN(Jingle(dir, "j.wav", 3));
    p->Items()->Items(0)->SetLen(3000);
    Click(p, 0);
    TCartButton* b = p->Button(0);
    EXPECT_TRUE(b->pbProgress->isVisibleTo(b));
    EXPECT_EQ(b->pbProgress->Max(), b->Engine()->GetPlaybackLen());
    Run(1000);
    const qint64 P = b->Engine()->GetPlaybackPos(), L = b->Engine()->GetPlaybackLen();
    EXPECT_NEAR(P, 1000, 60);
    EXPECT_EQ(b->lbTime->text(), hv_utils::FormatTimeTenths(L - P));
    EXPECT_EQ(b->pbProgress->Pos(), P);
    Run(2500);
    EXPECT_EQ(b->State(), cbsNormal) << "the cart ended";
    EXPECT_EQ(b->lbTime->text(), hv_utils::FormatTimeTenths(3000));
    EXPECT_FALSE(b->pbProgress->isVisibleTo(b));
}

TEST_F(CartPanelTest, DestroyingAPlayingButtonLeavesTheRegistry) {
    TCartPanel* p = NewPanel();
    p->Items()->Items(0)->SetFN(Jingle(dir, "j.wav", 2));
    Click(p, 0);
    TOverlayItem* ov = overlays->AddToList(30, false, nullptr);
    ov->IsCustomItem = true;
    overlays->AddToList(60, false, nullptr)->IsCustomItem = true;
    p->Button(0)->RefOverlay = ov;
    player->SetStreamVolume(30);
    profile.CPPlaylistFadeOut = 200;
    TPlaybackEngine* e = p->Button(0)->Engine();
    panels.clear();
    EXPECT_EQ(overlays->Count(), 1);
    EXPECT_EQ(overlays->GetPlaylistVolume(), 60);
    EXPECT_FALSE(HvCartPanel::CartEngines().contains(e));
    ASSERT_NE(player->VolSliderStream(), nullptr);
    EXPECT_TRUE(player->VolSliderStream()->GetActive());
    // The slider steps on its own thread on the clock, each step handed to this thread.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 && std::abs(player->GetStreamVolume() - 60) > 0.01) {
        Run(10);
        platform::SimulatedClock::deliverPosted();
        QCoreApplication::processEvents();
        platform::serveMainThreadCalls();
        QThread::msleep(2);
    }
    EXPECT_NEAR(player->GetStreamVolume(), 60, 0.01);
}

TEST_F(CartPanelTest, DragAndDrop) {
    TCartPanel* a = NewPanel();
    TCartPanel* b = NewPanel();
    const QString j1 = Jingle(dir, "one.wav", 2), j2 = Jingle(dir, "two.wav", 2);
    a->Items()->Items(0)->SetFN(j1);
    a->Items()->Items(0)->SetTitle("one");
    b->Items()->Items(4)->SetFN(j2);
    b->Items()->Items(4)->SetTitle("two");
    b->Items()->Items(4)->SetColor(clYellow);

    // A drag starts past the drag distance + 5 px.
    QMimeData* dragged = nullptr;
    QByteArray payload;
    HvCartPanel::SetDragRunner([&](QWidget*, QMimeData* d) {
        dragged = d;
        payload = d->data(HvCartPanel::kCartButtonMime);
    });
    TCartButton* src = a->Button(0);
    const int limit = QApplication::startDragDistance() + 5;
    src->PanelMouseDown(Qt::LeftButton, {10, 10});
    src->PanelMouseMove(Qt::LeftButton, {10 + limit, 10});
    EXPECT_EQ(dragged, nullptr);
    src->PanelMouseMove(Qt::LeftButton, {11 + limit, 10});
    ASSERT_NE(dragged, nullptr);
    ASSERT_FALSE(payload.isEmpty());

    // Dropped on a cart of another panel: the items swap and the active one stops.
    Click(b, 4);
    ASSERT_EQ(b->Button(4)->State(), cbsActive);
    bool allow = false;
    int asked = 0;
    b->OnButtonDragDrop = [&](bool& A) {
        ++asked;
        A = allow;
    };
    QMimeData md;
    md.setData(HvCartPanel::kCartButtonMime, payload);
    // A drop reaches a widget that accepted the drag's entry.
    auto drop = [&](QWidget* target, QMimeData* data = nullptr) {
        data = data ? data : &md;
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent ev(QPointF(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &ev);
    };
    drop(reinterpret_cast<QWidget*>(b->Button(4)->lbClient));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(b->Items()->Items(4)->Title(), "two") << "refused: nothing changes";
    EXPECT_EQ(b->Button(4)->State(), cbsActive);
    allow = true;
    drop(reinterpret_cast<QWidget*>(b->Button(4)->lbClient));
    EXPECT_EQ(b->Items()->Items(4)->Title(), "one");
    EXPECT_EQ(b->Items()->Items(4)->FN(), j1);
    EXPECT_EQ(a->Items()->Items(0)->Title(), "two");
    EXPECT_EQ(a->Items()->Items(0)->GetColor(), clYellow);
    EXPECT_EQ(b->Button(4)->State(), cbsNormal);
    EXPECT_EQ(a->Button(0)->lbName->text(), "two");

    // A drag naming something that is not a live button of this process changes nothing.
    QMimeData forged;
    forged.setData(HvCartPanel::kCartButtonMime, "1:" + QByteArray::number(quintptr(a->Button(1))));
    drop(reinterpret_cast<QWidget*>(b->Button(4)->lbClient), &forged);
    EXPECT_EQ(b->Items()->Items(4)->Title(), "one");

    // Files: local ones reach OnDropFiles with the cell; outside every cell or without a
    // handler they are ignored.
    std::vector<std::pair<int, QStringList>> dropped;
    const QList<QUrl> urls{QUrl::fromLocalFile("/m/x.wav"), QUrl("http://example.invalid/y.mp3")};
    EXPECT_FALSE(testkit::DropUrls(a, {150, 100}, urls)) << "no handler";
    a->SetOnDropFiles([&](TCartPanel*, int idx, const QStringList& names) { dropped.emplace_back(idx, names); });
    EXPECT_TRUE(testkit::DropUrls(a, {150, 100}, urls));
    a->DropFiles({-5, 100}, urls);
    a->DropFiles({150, 100}, {QUrl("http://example.invalid/y.mp3")});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, 4);
    EXPECT_EQ(dropped[0].second, QStringList{"/m/x.wav"});
}

// Files dropped on a tile (where a real drop lands: on the cover over the cell) reach
// OnDropFiles with that tile's cell, at its top left corner and at its bottom right one alike.
TEST_F(CartPanelTest, FilesDroppedOnATileGoToItsCell) {
    TCartPanel* p = NewPanel(3, 3);
    std::vector<int> cells;
    p->SetOnDropFiles([&](TCartPanel* P, int idx, const QStringList& names) {
        EXPECT_EQ(P, p);
        EXPECT_EQ(names, QStringList{"/m/x.wav"});
        cells.push_back(idx);
    });
    const QList<QUrl> urls{QUrl::fromLocalFile("/m/x.wav")};
    std::vector<int> expected;
    for (int i = 0; i < 9; ++i) {
        QWidget* tile = reinterpret_cast<QWidget*>(p->Button(i)->lbClient);
        ASSERT_NE(tile, nullptr);
        for (const QPoint at : {QPoint(1, 1), QPoint(tile->width() - 2, tile->height() - 2)}) {
            EXPECT_TRUE(testkit::DropUrls(tile, at, urls)) << i;
            expected.push_back(i);
        }
    }
    EXPECT_EQ(cells, expected);
}

TEST_F(CartPanelTest, CartWallFiles) {
    TCartPanel* src = NewPanel(4, 2);
    for (int i = 0; i < 8; ++i) {
        src->Items()->Items(i)->SetFN(QStringLiteral("/m/%1.wav").arg(i));
        src->Items()->Items(i)->SetTitle(QStringLiteral("Cart %1").arg(i));
        src->Items()->Items(i)->SetLen(1000 * i);
    }
    src->Items()->Items(1)->SetColor(clYellow);
    src->Items()->Items(2)->SetVolume(70);
    src->Items()->Items(3)->SetLoop(true);
    const QString fn = dir.filePath("wall.cart");
    HvCartPanel::SaveCartWall(fn, src);
    EXPECT_FALSE(QFile::exists(fn + ".bak"));
    const QByteArray text = testutil::readFile(fn);
    // Defaults are not written: cart 0 has the default colour and volume.
    EXPECT_EQ(text.count("Color = 12639424"), 0);
    EXPECT_EQ(text.count("Volume = 100"), 0);
    {
        TProfile back;
        back.Read(fn);
        ASSERT_EQ(back.CartPanelSet()->Count(), 1);
        EXPECT_EQ(back.CartPanelSet()->Items(0)->Cols, 4);
        EXPECT_EQ(back.CartPanelSet()->Items(0)->CartItems()->Items(0)->GetColor(), TColor(12639424));
        EXPECT_EQ(back.CartPanelSet()->Items(0)->CartItems()->Items(0)->Volume(), 100);
        EXPECT_EQ(back.FileTypes()->Count(), 0);
    }

    TCartPanel* dst = NewPanel(3, 3);
    dst->SetHotKeyBase(3);
    dst->OneAtATime = true;
    profile.CartWallFont.Name = "DejaVu Sans";
    profile.CartWallFont.Height = -15;
    HvCartPanel::LoadCartWall(fn, dst);
    EXPECT_EQ(dst->ColCount(), 4);
    EXPECT_EQ(dst->RowCount(), 2);
    ASSERT_EQ(dst->Items()->Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dst->Items()->Items(i)->Title(), QStringLiteral("Cart %1").arg(i));
        EXPECT_EQ(dst->Button(i)->lbTime->text(), hv_utils::FormatTimeTenths(1000 * i));
        EXPECT_EQ(dst->Button(i)->State(), cbsNormal);
    }
    EXPECT_EQ(dst->Items()->Items(1)->GetColor(), clYellow);
    EXPECT_EQ(dst->Items()->Items(2)->Volume(), 70);
    EXPECT_TRUE(dst->Items()->Items(3)->Loop());
    EXPECT_EQ(dst->HotKeyBase(), 3);
    EXPECT_TRUE(dst->OneAtATime);
    EXPECT_EQ(dst->Button(0)->lbName->font().pixelSize(), 15);

    // A 3 x 3 set holding five carts leaves the last four cells empty; more carts than cells
    // are ignored.
    TProfile five;
    five.CartPanelSet()->Clear();
    auto* set = five.CartPanelSet()->Add();
    set->Cols = 3;
    set->Rows = 3;
    for (int i = 0; i < 5; ++i) set->CartItems()->Add()->SetFN(QStringLiteral("/m/f%1.wav").arg(i));
    five.Save(dir.filePath("five.cart"), false);
    HvCartPanel::LoadCartWall(dir.filePath("five.cart"), dst);
    ASSERT_EQ(dst->Items()->Count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst->Button(i)->State(), i < 5 ? cbsNormal : cbsDisabled) << i;
    set->Cols = 2;
    set->Rows = 1;
    five.Save(dir.filePath("over.cart"), false);
    HvCartPanel::LoadCartWall(dir.filePath("over.cart"), dst);
    EXPECT_EQ(dst->Items()->Count(), 2);
    EXPECT_EQ(dst->Items()->Items(1)->FN(), "/m/f1.wav");
}

TEST_F(CartPanelTest, CartWallBadFilesLeaveThePanelAlone) {
    TCartPanel* p = NewPanel(2, 2);
    p->Items()->Items(0)->SetTitle("keep");
    TProfile noSet;
    noSet.CartPanelSet()->Clear();
    noSet.Save(dir.filePath("noset.cart"), false);
    TProfile huge;
    huge.CartPanelSet()->Clear();
    auto* s = huge.CartPanelSet()->Add();
    s->Cols = 2000;
    s->Rows = 2000;
    huge.Save(dir.filePath("huge.cart"), false);
    testutil::writeFile(dir.filePath("empty.cart"), QByteArray());
    testutil::writeFile(dir.filePath("foreign.cart"), "RIFF\x10\0\0\0WAVEfmt garbage");
    for (const char* name : {"empty.cart", "foreign.cart", "missing.cart", "noset.cart", "huge.cart"}) {
        try {
            HvCartPanel::LoadCartWall(dir.filePath(name), p);
            ADD_FAILURE() << name << " loaded";
        } catch (const ECartWallError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("is not a cart-wall file")) << e.what();
        }
        EXPECT_EQ(p->ColCount(), 2) << name;
        EXPECT_EQ(p->Items()->Items(0)->Title(), "keep") << name;
    }
    // A missing file comes back from its ".bak" copy.
    TCartPanel* q = NewPanel(1, 1);
    q->Items()->Items(0)->SetTitle("from backup");
    HvCartPanel::SaveCartWall(dir.filePath("restored.cart.bak"), q);
    HvCartPanel::LoadCartWall(dir.filePath("restored.cart"), p);
    EXPECT_EQ(p->ColCount(), 1);
    EXPECT_EQ(p->Items()->Items(0)->Title(), "from backup");
}
