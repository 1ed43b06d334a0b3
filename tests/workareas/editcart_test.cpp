// The cart dialogs on a real main player with a pre-listen mixer rendered offline under the
// simulated clock: what OK writes into the cart, the generators, colours, the pre-listen and its
// failures, the volume hint, and resizing a cart wall.
#include "frm_editcart.h"
#include "frm_resizecart.h"
#include "frm_teaser.h"
#include "widget_kit.h"

#include "HvAccessibleControls.h"
#include "HvCartPanel.h"
#include "HvControlTypes.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "sound.h"
#include "test_util.h"
#include "tone_level.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include "tone_files.h"

namespace snd = platform::sound;

using namespace worktest;

namespace {

// Runs AModal (which shows a modal dialog of type D); AWhileOpen gets the dialog once shown.
template <class D>
void WhileModal(const std::function<void(D*)>& AWhileOpen, const std::function<void()>& AModal) {
    // AModal blocks in the dialog's own event loop, so the dialog can be reached just from a timer
    // that fires inside that loop. poll tries again every 10 ms until the active modal widget is a
    // D. It lives on this stack frame and captures itself by reference, so AModal has to show a D
    // before it returns.
    std::function<void()> poll = [&] {
        if (auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget())) AWhileOpen(dlg);
        else QTimer::singleShot(10, poll);
    };
    // Queued before AModal is called, because nothing after that call runs until the dialog has
    // closed.
    QTimer::singleShot(0, poll);
    AModal();
}

// Builds a 5 x 5 cart panel whose host hooks lead to a real player, a local profile and a mixer
// that sounds just when a test renders it. The dialogs reach the player, the profile and the
// pre-listen output through those hooks, so a test steers them by changing the members here before
// it presses a button.
class EditCartTest : public testkit::WidgetTest {
protected:
    EditCartTest() {
        // Installed before the settings, mixer, renderer and player are made, so that they start
        // out under simulated time.
        clock.install();
        com_settings::UnitInit();
        // Run and LastAmp count on this format: 48000 Hz gives 48 frames per millisecond, and two
        // channels give two floats per frame.
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        render = std::make_unique<snd::OfflineRenderer>(mix, 480);
        player = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player->FileTypes = profile.FileTypes();
        player->PlayerSettings = com_settings::PlayerIni();
        player->ProfileSettings = &profile;
        auto& h = frm_editcart::Host();
        // Takes the place of opening the pre-listen device. With mixerResult 1 it makes a mixer
        // and plugs it into the rendered bus, so that the pre-listen can be measured in the
        // output, and it keeps the handle so that a test can check that the dialog freed it. Other
        // values are handed back unchanged, as a failed or missing output. Each call is counted,
        // failed ones too.
        h.InitPrelistenMixer = [this](quint32& m) {
            ++mixerInits;
            if (mixerResult == 1) {
                m = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
                snd::mixerAddChannel(mix, m, 0);
                lastMixer = m;
            } else {
                m = mixerResult;
            }
        };
        auto& c = HvCartPanel::Host();
        c.InitCartMixer = [](quint32& m) { m = 0; };
        c.MainPlayer = [this] { return player.get(); };
        c.Profile = [this] { return &profile; };
        panel = std::make_unique<TCartPanel>();
        panel->resize(300, 240);
        panel->SetSize(5, 5);
        panel->show();
    }
    // The order matters. The panel goes first, while the player and profile its hooks return still
    // exist. The hosts are reset next because their lambdas capture this fixture. The player goes
    // before the renderer and the mixer it plays through. Posted calls are delivered while the
    // clock is still installed, and the clock is taken out last, as it is a member about to be
    // destroyed.
    ~EditCartTest() override {
        panel.reset();
        frm_editcart::ResetHost();
        HvCartPanel::ResetHost();
        playlist_services::ResetServices();
        player.reset();
        render.reset();
        snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }
    // Takes milliseconds and renders frames: Run(1200) renders 57600 of them. It also carries the
    // dialog's elapsed time forward, which is why the pre-listen test reads "00:01" after that
    // call.
    void Run(int ms) { render->render(qint64(ms) * 48); }
    // Amplitude of the 1 kHz tone in the last `ms` rendered.
    double LastAmp(int ms) const {
        // The output holds interleaved stereo, so half its size is the number of frames. For 200
        // ms the window is the last 9600 frames, or 19200 floats. At least `ms` must have been
        // rendered already, or the start would lie before the buffer.
        const qint64 n = qint64(ms) * 48, total = qint64(render->output().size() / 2);
        return testutil::toneAmplitude(render->output().data() + (total - n) * 2, size_t(n), 1000, 48000, 2);
    }
    // Shown without exec, so the call returns at once and the test can drive the open dialog.
    // CartItem is set before show(), and the tests read the filled boxes straight after. The
    // caller owns the dialog, while the item stays with the panel.
    std::unique_ptr<TfrmEditCart> Open(TCartItem2* AItem) {
        auto dlg = std::make_unique<TfrmEditCart>();
        dlg->CartItem = AItem;
        dlg->show();
        return dlg;
    }

    platform::SimulatedClock clock;
    QTemporaryDir dir;
    TProfile profile;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    std::unique_ptr<TCartPanel> panel;
    quint32 mixerResult = 1; // 1: a new mixer on the rendered bus; else the value given
    // Keeps its old value when mixerResult is not 1, so it says something about the latest
    // pre-listen just in the cases that made a mixer.
    quint32 lastMixer = 0;
    int mixerInits = 0;
};

} // namespace

// One cart goes through three dialogs in turn, and each part starts from what the one before left
// in it. Item 7 is row 1, column 2 of the 5 x 5 wall.
TEST_F(EditCartTest, OkWritesTheCartCancelNothing) {
    const QString old = Tone(dir, "old.wav", 1), fresh = Tone(dir, "Fresh Jingle.wav", 2);
    TCartItem2* item = panel->Items()->Items(7);
    item->SetFN(old);
    item->SetTitle("Old");
    item->SetColor(TColor(0x112233));
    item->SetFontColor(TColor(0x445566));
    item->SetVolume(80);
    // The blanks, the empty line and the closing line break are there to be removed: the colour
    // dialog has to get two clean entries out of this.
    profile.CartCustomColors = "  ColorA=0000FF \r\n\r\nColorB=00FF00\r\n";

    auto dlg = Open(item);
    EXPECT_EQ(dlg->Edit1->currentText(), old);
    EXPECT_EQ(dlg->Edit2->text(), "Old");
    EXPECT_EQ(dlg->tbVol->Position(), 80);
    EXPECT_FALSE(dlg->chPlaylistVolume->isChecked());
    EXPECT_FALSE(dlg->tbPlaylistVol->isEnabled());
    EXPECT_EQ(dlg->Panel1->palette().color(QPalette::Window), hv_controls::RawToQColor(TColor(0x112233)));

    // "...": the playable-file filter; the name follows the file.
    Service.answerFiles(QStringList{fresh});
    dlg->Button1Click();
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_TRUE(Service.fileRequests()[0].filter.contains("*.wav")) << Service.fileRequests()[0].filter.toStdString();
    EXPECT_EQ(dlg->Edit1->currentText(), fresh);
    EXPECT_EQ(dlg->Edit2->text(), "Fresh Jingle");
    // No file list stands for the user cancelling the picker.
    Service.answerFiles(std::nullopt);
    dlg->Button1Click();
    EXPECT_EQ(dlg->Edit1->currentText(), fresh) << "a cancelled picker changes nothing";

    // Colours: the dialog starts with the sample's colour and the stored custom colours.
    Service.answerColor(0x0000FF, QStringList{"ColorA=0000FF", " ColorB=FF0000 "});
    // This answer brings no custom colours, so the list from the first answer has to survive it;
    // the profile is checked for that list after OK.
    Service.answerColor(0xFF0000);
    // True asks for the font colour and false for the background, so the two queued answers go to
    // different colours in this order.
    dlg->PickColor(true);
    dlg->PickColor(false);
    const auto asked = Service.colorRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, 0x445566);
    EXPECT_EQ(asked[0].second, QStringList({"ColorA=0000FF", "ColorB=00FF00"})) << "the profile's, trimmed";
    EXPECT_EQ(asked[1].first, 0x112233);
    EXPECT_EQ(dlg->SampleFontColor(), TColor(0x0000FF));
    EXPECT_EQ(dlg->SampleColor(), TColor(0xFF0000));
    // A TColor keeps red in its lowest byte, so 0x0000FF has to reach the palette as (255, 0, 0).
    // Swapped bytes would show up here as blue.
    EXPECT_EQ(dlg->Panel1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    dlg->PickColor(true); // cancelled: nothing changes
    EXPECT_EQ(dlg->SampleFontColor(), TColor(0x0000FF));

    dlg->tbVol->SetPosition(40);
    dlg->chPlaylistVolume->setChecked(true);
    EXPECT_TRUE(dlg->tbPlaylistVol->isEnabled());
    dlg->tbPlaylistVol->SetPosition(30);
    dlg->btOK->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(item->FN(), fresh);
    EXPECT_EQ(item->Title(), "Fresh Jingle");
    EXPECT_EQ(item->GetColor(), TColor(0xFF0000));
    EXPECT_EQ(item->FontColor(), TColor(0x0000FF));
    EXPECT_EQ(item->Volume(), 40);
    EXPECT_TRUE(item->OverridePlaylistVol);
    EXPECT_EQ(item->PlaylistVol, 30);
    // The old file lasts 1 s and the new one 2 s, so a length left over from the old file would
    // fail here.
    EXPECT_NEAR(item->Len(), 2000, 5) << "the new file's measured length";
    EXPECT_EQ(panel->Button(7)->Caption(), "Fresh Jingle");
    EXPECT_EQ(profile.CartCustomColors, "ColorA=0000FF\r\nColorB=FF0000") << "kept trimmed on close";

    // Cancel writes nothing (the custom colours are still kept).
    dlg = Open(item);
    dlg->Edit2->setText("Changed");
    dlg->tbVol->SetPosition(5);
    dlg->btCancel->click();
    EXPECT_EQ(item->Title(), "Fresh Jingle");
    EXPECT_EQ(item->Volume(), 40);

    // OK with no file: the cart is empty and its cell disabled.
    dlg = Open(item);
    // Just the file box is emptied. The title is left filled, and the cart still has to count as
    // empty.
    dlg->Edit1->setEditText(QString());
    dlg->btOK->click();
    EXPECT_TRUE(item->FN().isEmpty());
    EXPECT_EQ(item->Len(), 0);
    EXPECT_EQ(panel->Button(7)->State(), cbsDisabled);
}

// Choosing a list entry runs its generator; the box takes the result once the list has closed.
// A cancelled generator puts back what the box held (OK would otherwise store the generator's
// caption as the cart's file).
TEST_F(EditCartTest, GeneratorsFillTheFileBoxAfterTheListCloses) {
    int sayTime = 0, tts = 0;
    frm_editcart::Host().SayTimeDialog = [&](QString& s, QWidget*) {
        ++sayTime;
        s = "saytime=1|0";
        return true;
    };
    // Returning false is the user cancelling the dialog, so the box has to go back to
    // "before.wav".
    frm_editcart::Host().TTSDialog = [&](QString&, QWidget*) {
        ++tts;
        return false;
    };
    // Entry 3 gives its text without a dialog, 0 and 1 go through the two host hooks above, and 2
    // opens a modal dialog of its own, which the loop has to reject.
    struct Case {
        int index;
        const char* expected; // nullptr: the text held before
    } cases[] = {{3, "stopall"}, {0, "saytime=1|0"}, {1, nullptr}, {2, nullptr}};
    TCartItem2* item = panel->Items()->Items(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        item->SetFN("before.wav");
        auto dlg = Open(item);
        // In Qt a change of index made by code does not emit activated, so the test emits it
        // itself to run the generator.
        dlg->Edit1->setCurrentIndex(c.index); // what choosing the entry puts in the box
        if (c.index == 2) {
            WhileModal<QDialog>([](QDialog* d) { d->reject(); }, [&] { emit dlg->Edit1->activated(c.index); });
        } else {
            emit dlg->Edit1->activated(c.index);
        }
        EXPECT_EQ(dlg->Edit1->currentText(), dlg->Edit1->itemText(c.index)) << "replaced only after the list closed";
        // Runs the queued replacement. The check before it still sees the entry's caption, and the
        // check after it sees the result.
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->Edit1->currentText(), c.expected ? QString(c.expected) : QString("before.wav"));
    }
    EXPECT_EQ(sayTime, 1);
    EXPECT_EQ(tts, 1);
    EXPECT_TRUE(Service.messages().empty());
}

TEST_F(EditCartTest, PrelistenPlaysOnItsOwnOutputAndAPressStopsIt) {
    const QString fn = Tone(dir, "tone.wav", 3);
    TCartItem2* item = panel->Items()->Items(0);
    item->SetFN(fn);
    auto dlg = Open(item);

    dlg->btPrelistenClick();
    ASSERT_TRUE(dlg->Prelistening());
    EXPECT_EQ(dlg->Player()->PlaybackMixer(), lastMixer) << "the pre-listen output's mixer, not the main one";
    EXPECT_TRUE(dlg->lbElapsed->isVisible());
    EXPECT_EQ(dlg->lbElapsed->text(), "00:00");
    Run(1200);
    EXPECT_EQ(dlg->lbElapsed->text(), "00:01");
    // The later level is judged as a ratio to this one, so the tone's own loudness does not
    // matter. The lower bound makes sure that the ratio is not taken from near silence.
    const double full = LastAmp(200);
    EXPECT_GT(full, 0.2);
    dlg->tbVol->SetPosition(50); // at once while pre-listening
    // Renders 300 ms but measures the last 200, which leaves the first 100 ms for the volume
    // change to take effect.
    Run(300);
    EXPECT_NEAR(LastAmp(200) / full, 0.5, 0.05);

    dlg->btPrelistenClick(); // the second press stops
    EXPECT_FALSE(dlg->Prelistening());
    EXPECT_FALSE(dlg->lbElapsed->isVisible());
    EXPECT_FALSE(dlg->TimerEnabled());
    snd::ChannelInfo info;
    EXPECT_FALSE(snd::getInfo(lastMixer, info)) << "the pre-listen mixer is freed";
    Run(200);
    EXPECT_LT(LastAmp(200), 0.001);

    // To the end of the file: the timer hides the label and lets go.
    dlg->btPrelistenClick();
    // The tone lasts 3 s, so 3500 ms runs past its end and leaves the dialog time to notice.
    Run(3500);
    EXPECT_FALSE(dlg->Prelistening());
    EXPECT_FALSE(dlg->lbElapsed->isVisible());
    // The second pre-listen asked for a mixer again, as the first one had been freed.
    EXPECT_EQ(mixerInits, 2);

    // Closing the dialog while pre-listening stops it.
    dlg->btPrelistenClick();
    const quint32 open = lastMixer;
    dlg->btCancel->click();
    EXPECT_FALSE(dlg->Prelistening());
    EXPECT_FALSE(snd::getInfo(open, info));
    EXPECT_TRUE(Service.messages().empty());
}

// A pre-listen that fails must leave the dialog as it was: not playing, no label and no timer. An
// output that fails stays silent here, while a file that fails gives exactly one error box.
TEST_F(EditCartTest, PrelistenFailures) {
    const QString damaged = dir.filePath("damaged.mp3");
    ASSERT_TRUE(testutil::writeFile(damaged, "not a sound"));
    struct Case {
        const char* name;
        quint32 mixer;
        QString file;
        bool message;
    } cases[] = {
        {"output cannot be opened", quint32(-1), Tone(dir, "a.wav", 1), false},
        {"output is no device of its own", 0, Tone(dir, "b.wav", 1), false},
        {"unplayable file", 1, damaged, true},
        {"missing file", 1, dir.filePath("gone.wav"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the boxes recorded by the row before, so that the count below belongs to this row.
        Service.clearRecords();
        mixerResult = c.mixer;
        TCartItem2* item = panel->Items()->Items(1);
        item->SetFN(c.file);
        auto dlg = Open(item);
        dlg->btPrelistenClick();
        EXPECT_FALSE(dlg->Prelistening());
        EXPECT_FALSE(dlg->lbElapsed->isVisible());
        EXPECT_FALSE(dlg->TimerEnabled());
        const auto msgs = Service.messages();
        ASSERT_EQ(msgs.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_TRUE(msgs[0].text.startsWith("Unable to play. Error: ")) << msgs[0].text.toStdString();
            EXPECT_EQ(msgs[0].caption, "Error");
            // The flags carry other bits besides the icon, so the icon is masked out before it is
            // compared.
            EXPECT_EQ(msgs[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
            snd::ChannelInfo info;
            // Checked in the message rows alone, because those are the ones with mixer 1 and so a
            // fresh lastMixer.
            EXPECT_FALSE(snd::getInfo(lastMixer, info)) << "the mixer is freed after the error";
        }
        dlg->btCancel->click();
    }
}

TEST_F(EditCartTest, VolumeHintShowsWhileTheBarIsHeld) {
    auto dlg = Open(panel->Items()->Items(0));
    QTest::mousePress(dlg->tbVol, Qt::LeftButton, {}, QPoint(dlg->tbVol->width() / 2, dlg->tbVol->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->lbHint->isVisible());
    EXPECT_EQ(dlg->lbHint->text(), QString::number(dlg->tbVol->Position()));
    // The bar's rectangle is mapped into the dialog's coordinates so that it can be compared with
    // the label's geometry.
    const QRect bar(dlg->tbVol->mapTo(dlg.get(), QPoint(0, 0)), dlg->tbVol->size());
    EXPECT_GE(dlg->lbHint->x(), bar.left());
    EXPECT_LE(dlg->lbHint->geometry().right(), bar.right());
    EXPECT_LE(dlg->lbHint->geometry().bottom(), bar.top()) << "above the bar";
    QTest::mouseRelease(dlg->tbVol, Qt::LeftButton, {}, QPoint(dlg->tbVol->width() / 2, dlg->tbVol->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->lbHint->isVisible());
}

// Part seconds are cut, not rounded: 59999 ms stays at 59 s. The hour appears once there is one,
// as 3723000 ms is 3600 + 120 + 3 s, and a negative time counts as zero.
TEST(EditCart, ElapsedTime) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"}, {59999, "00:59"}, {62000, "01:02"}, {3599000, "59:59"}, {3723000, "1:02:03"}, {-5, "00:00"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(TfrmEditCart::FormatElapsed(ms), text) << ms;
}

TEST_F(EditCartTest, ExecuteOpensOverTheCellAndResizeKeepsTheCarts) {
    // Edit Cart opens modally centred over the control it is given.
    TCartItem2* item = panel->Items()->Items(6);
    QPoint centre, cell;
    // Both centres are taken inside the callback, since the dialog's position can be read there
    // while it is open. r gets its value after the dialog has closed.
    const bool ok = [&] {
        bool r = false;
        WhileModal<TfrmEditCart>(
            [&](TfrmEditCart* d) {
                centre = d->frameGeometry().center();
                cell = panel->Button(6)->mapToGlobal(panel->Button(6)->rect().center());
                d->Edit2->setText("Named");
                d->btOK->click();
            },
            [&] { r = TfrmEditCart::Execute(item, panel->Button(6)); });
        return r;
    }();
    EXPECT_TRUE(ok);
    EXPECT_EQ(item->Title(), "Named");
    EXPECT_LE((centre - cell).manhattanLength(), 40) << centre.x() << "," << centre.y() << " vs " << cell.x() << ","
                                                      << cell.y();

    // Resize: the dialog starts at the current counts; 20 x 20 and back keeps the first 5 x 5.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) panel->Items()->Items(r * 5 + c)->SetTitle(QStringLiteral("%1.%2").arg(r).arg(c));
    // Reads the counts the dialog opened with before changing them, then closes it either way. The
    // result tells whether the grid change was accepted.
    auto resize = [&](int cols, int rows, bool accept, QPoint* seen) {
        bool r = false;
        WhileModal<TResizeCartFrm>(
            [&](TResizeCartFrm* d) {
                if (seen) *seen = QPoint(d->UpDown1->value(), d->UpDown2->value());
                d->UpDown1->setValue(cols);
                d->UpDown2->setValue(rows);
                accept ? d->accept() : d->reject();
            },
            [&] { r = frm_resizecart::ChangeCartGrid(panel.get()); });
        return r;
    };
    QPoint seen;
    EXPECT_TRUE(resize(20, 20, true, &seen));
    EXPECT_EQ(seen, QPoint(5, 5));
    EXPECT_EQ(panel->ColCount(), 20);
    EXPECT_EQ(panel->RowCount(), 20);
    // Carts keep their row and column, not their index: row 4, column 3 was item 23 in five
    // columns and is item 83 in twenty.
    EXPECT_EQ(panel->Items()->Items(4 * 20 + 3)->Title(), "4.3");
    EXPECT_TRUE(panel->Items()->Items(19 * 20 + 19)->Title().isEmpty());
    EXPECT_FALSE(resize(3, 3, false, &seen)) << "Cancel";
    EXPECT_EQ(seen, QPoint(20, 20));
    EXPECT_EQ(panel->ColCount(), 20);
    // Going back moves item 83 to 23 again, so the loop below finds each title in its first place.
    EXPECT_TRUE(resize(5, 5, true, nullptr));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(panel->Items()->Items(r * 5 + c)->Title(), QStringLiteral("%1.%2").arg(r).arg(c));
    EXPECT_TRUE(resize(30, 0, true, nullptr)); // the boxes keep to 1..20
    EXPECT_EQ(panel->ColCount(), 20);
    EXPECT_EQ(panel->RowCount(), 1);
}
