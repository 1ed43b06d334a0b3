// The equaliser window and the bands dialog on a running equaliser of a real effect chain:
// slider texts and Params, band layout, presets (".eqp" files), reset, bands dialog, one
// window at most, and the scheduler's "eqpreset" command rebinding the open window.
#include "cv_preset.h"
#include "frm_DSPEq.h"
#include "frm_DSPEqBands.h"
#include "widget_kit.h"

#include "HvAccessibleControls.h"
#include "cv_dspmanager.h"
#include "cv_formhook.h"
#include "cv_plugins.h"
#include "cv_scheduler_cmds.h"
#include "sound.h"
#include "test_util.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

namespace snd = platform::sound;

namespace {

// Frames per second of the test stream. GainDb also uses it as a frame count, so its tone lasts
// exactly one second.
constexpr int kRate = 48000;

// Fixture with one effect chain on a dummy stream, its equaliser active at list position 0. The
// window under test edits that item, so a slider move can be checked in Params and in the sound
// alike.
class EqWindowTest : public testkit::WidgetTest {
protected:
    EqWindowTest() {
        cv_plugins::InitPlugins(&ini, tmp.path(), tmp.path() + "/Plugins");
        chan = snd::createDummyStream(kRate, 2, snd::FlagFloat);
        list.AddIntegratedDSPs(); // Equalizer 0
        mgr.SetDSPList(&list);
        mgr.SetWorkChannel(chan);
        eq = list.GetItem(0);
        eq->State = TDSPItemC::psActive;
        // One "0" line per band gives a flat start and a Params list already as long as the band
        // count.
        for (int i = 0; i < ini.BandsNum; ++i) eq->Params << "0";
        mgr.StartAllDSPs();
    }
    ~EqWindowTest() override {
        // The window goes first, while the item it edits still exists. The hooks are cleared next
        // because tests install lambdas that capture their own locals by reference, and those are
        // already gone here.
        CloseEqualizerWindow();
        cv_preset::SetNamePrompt(nullptr);
        frm_DSPEq::SetBandsDialogRunner(nullptr);
        cv_formhook::SetFormShowHook(nullptr);
        list.Clear();
        snd::freeChannel(chan);
        cv_plugins::InitPlugins(nullptr, QString(), QString());
    }
    // Gain in dB the chain gives a tone (second half of one second, past the filters' settling).
    double GainDb(double hz) {
        // Returns output RMS over input RMS in dB. A sine of amplitude 0.1 has RMS 0.0707, or
        // -23.01 dB; if the chain raises it to 0.1411, or -17.01 dB, the result is 6.0.
        const float amp = 0.1f;
        std::vector<float> s(size_t(kRate) * 2);
        for (int f = 0; f < kRate; ++f) s[size_t(f) * 2] = s[size_t(f) * 2 + 1] = amp * float(std::sin(2 * M_PI * hz * f / kRate));
        for (int at = 0; at < kRate; at += 1024) {
            // 48000 is not a multiple of 1024, so the 47th and last block holds only 896 frames.
            const int n = std::min(1024, kRate - at);
            // The chain works in place: the buffer goes in as the tone and is read afterwards as
            // the output. The length is in bytes, 8192 for a full block of stereo floats.
            snd::getData(chan, s.data() + size_t(at) * 2, std::uint32_t(n * 2 * sizeof(float)));
        }
        double sum = 0;
        // The index counts samples of both channels, so starting at 48000 of 96000 skips the first
        // 24000 frames, half a second.
        for (size_t i = s.size() / 2; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return 10 * std::log10(sum / double(s.size() / 2)) - 20 * std::log10(amp / std::sqrt(2.0));
    }
    TEqDSPFrm* Open() {
        // An already open window is replaced, so a pointer from an earlier call must not be used
        // after this.
        ShowEqualizerWindow(eq);
        return EqualizerWindow();
    }
    void WritePreset(const QString& name, const QByteArray& hexBytes) {
        // The folder string is joined directly to the file name below, so it has to end with a
        // separator.
        QDir().mkpath(cv_plugins::GetEqPresetFolder());
        testutil::writeFile(cv_plugins::GetEqPresetFolder() + name + ".eqp", "[Equalizer]\r\nSettings=" + hexBytes + "\r\n");
    }
    // Encodes each value as a 32-bit little-endian integer in upper-case hex: 4 becomes 04000000
    // and -3 becomes FDFFFFFF. Twelve values give 48 bytes, or 96 digits; a shorter list gives a
    // shorter setting.
    static QByteArray Bands(std::initializer_list<int> values) {
        QByteArray b;
        for (int v : values)
            for (int k = 0; k < 4; ++k) b.append(char((quint32(v) >> (8 * k)) & 0xFF));
        return b.toHex().toUpper();
    }

    QTemporaryDir tmp;
    TSystemIniBase ini;
    snd::Handle chan = 0;
    TDSPItemsC list;
    // Declared after the list, so it is destroyed before the list it was given.
    TDSPManager mgr{"Main"};
    // Borrowed from the list, and not to be used once the list is cleared.
    TDSPItemC* eq = nullptr;
};

} // namespace

TEST_F(EqWindowTest, SlidersShowAndStoreGains) {
    // Set before the window opens, because the slider limits are taken from it.
    ini.EQRange = 10;
    int hooked = 0;
    cv_formhook::SetFormShowHook([&](QWidget* w) {
        ++hooked;
        EXPECT_EQ(w->windowTitle(), "Equalizer");
    });
    TEqDSPFrm* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(w->InitFinished);
    EXPECT_EQ(w->TrackBar[0]->Min(), -10);
    EXPECT_EQ(w->TrackBar[0]->Max(), 10);
    EXPECT_FALSE(w->TrackBar[0]->invertedAppearance()) << "the minimum (cut) is at the bottom, up is boost";

    // The plus sign belongs to the label alone: position 10 shows "+10", but Params and the
    // accessible value hold "10".
    struct Case {
        int pos;
        const char* shown;
        const char* stored;
    } cases[] = {{10, "+10", "10"}, {-10, "-10", "-10"}, {3, "+3", "3"}, {0, "0", "0"}};
    for (const Case& c : cases) {
        w->TrackBar[5]->SetPosition(c.pos);
        EXPECT_EQ(w->leq[5]->text(), c.shown);
        // Fatal on a wrong size, since the next line indexes the list.
        ASSERT_EQ(eq->Params.size(), ini.BandsNum);
        EXPECT_EQ(eq->Params[5], c.stored);
        EXPECT_EQ(w->TrackBar[5]->AccValue(), c.stored);
    }
    // The running equaliser follows: band 5 is 1000 Hz.
    w->TrackBar[5]->SetPosition(6);
    EXPECT_NEAR(GainDb(1000), 6.0, 0.1);

    // Band captions and accessible names.
    EXPECT_EQ(w->l_eq[5]->text(), "1K");
    EXPECT_EQ(w->TrackBar[5]->AccName(), "1K hertz");
    EXPECT_EQ(w->l_eq[4]->text(), "500");

    // "Reset" sets every shown band to 0.
    w->TrackBar[1]->SetPosition(4);
    // Bands 1 and 5 stand at 4 and 6 here, so the reset has real gains to clear, and the 1000 Hz
    // tone shows that the running chain was reset too.
    w->SpeedButton2->click();
    for (int i = 0; i < ini.BandsNum; ++i) EXPECT_EQ(eq->Params[i], "0") << i;
    EXPECT_NEAR(GainDb(1000), 0.0, 0.05);
}

// Pixels of the slider's picture in the selection colour's hue (the filled part of the groove).
static int Highlighted(QWidget* ASlider) {
    const QImage img = testkit::Render(ASlider);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Counts clearly blue pixels: blue above 120 and more than 60 over red. The background
            // is excluded by name in case its own colour meets those limits.
            if (c.blue() > c.red() + 60 && c.blue() > 120 && c != hv_controls::RawToQColor(testkit::kBackground)) ++n;
        }
    return n;
}

TEST_F(EqWindowTest, FilledGroovesDrawTheCurve) {
    ini.EQRange = 10;
    TEqDSPFrm* w = Open();
    ASSERT_NE(w, nullptr);
    w->TrackBar[0]->SetPosition(8);
    w->TrackBar[1]->SetPosition(-8);
    // Filled from the bottom of a -10 to 10 range, 8 covers 18 of 20 steps and -8 only 2. A fill
    // drawn from the middle would be equal for both and fail here.
    EXPECT_GT(Highlighted(w->TrackBar[0]), 2 * Highlighted(w->TrackBar[1])) << "a boost fills more of its groove";
    EXPECT_EQ(eq->Params.mid(0, 2), (QStringList{"8", "-8"}));
    EXPECT_EQ(w->leq[0]->text(), "+8");
    EXPECT_EQ(w->leq[1]->text(), "-8");
    for (int i : {0, 1}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w->TrackBar[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Value), i == 0 ? "8" : "-8");
        ASSERT_NE(a->valueInterface(), nullptr);
        EXPECT_EQ(a->valueInterface()->currentValue().toInt(), i == 0 ? 8 : -8);
    }
    // Up (the keyboard's and the screen reader's increase) is boost.
    testkit::KeyTap(w->TrackBar[1], Qt::Key_Up);
    EXPECT_EQ(eq->Params[1], "-7");
}

TEST_F(EqWindowTest, BandLayoutAndParamsLoading) {
    ini.BandsNum = 8;
    // Captions from 1000 Hz up are whole thousands with the rest dropped, so 2500 gives "2K",
    // while 999 stays as it is.
    struct Freq {
        int hz;
        const char* text;
    } freqs[] = {{1000, "1K"}, {2500, "2K"}, {999, "999"}, {25000, "25K"}};
    for (int i = 0; i < 4; ++i) ini.EQBands()->Items(i)->CenterFreq = freqs[i].hz;
    // Non-number lines count 0, missing ones too, lines past the twelfth are ignored.
    eq->Params = QStringList{"3", "x", "-2"};
    TEqDSPFrm* w = Open();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w->l_eq[i]->text(), freqs[i].text);
    for (int i = 0; i < 12; ++i) {
        // isVisibleTo asks whether the control would show along with the window, so the check does
        // not depend on the window being on screen.
        EXPECT_EQ(w->TrackBar[i]->isVisibleTo(w), i < 8) << i;
        EXPECT_EQ(w->l_eq[i]->isVisibleTo(w), i < 8) << i;
        EXPECT_EQ(w->leq[i]->isVisibleTo(w), i < 8) << i;
    }
    EXPECT_EQ(w->TrackBar[0]->Position(), 3);
    EXPECT_EQ(w->TrackBar[1]->Position(), 0);
    EXPECT_EQ(w->TrackBar[2]->Position(), -2);
    w->TrackBar[7]->SetPosition(1);
    // Moving one slider rewrites the whole list from the sliders: the "x" becomes "0" and the
    // three lines grow to eight, one per shown band.
    EXPECT_EQ(eq->Params, (QStringList{"3", "0", "-2", "0", "0", "0", "0", "1"}));

    // Reopening replaces the open window.
    QPointer<TEqDSPFrm> first(w);
    TEqDSPFrm* second = Open();
    // A QPointer turns null when its object is destroyed, so this proves the old window was
    // deleted and not just hidden.
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(second, nullptr);
    CloseEqualizerWindow();
    EXPECT_EQ(EqualizerWindow(), nullptr);
}

TEST_F(EqWindowTest, Presets) {
    TEqDSPFrm* w = Open();
    // Loading sets the sliders, the item's name and the running equaliser.
    WritePreset("Loud", Bands({0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}));
    // Twelve digits are 04000000 and 0500. Band 1 has only its two low bytes, and with the missing
    // high bytes taken as 0 it still reads 5.
    WritePreset("Short", Bands({4, 5}).left(12)); // six bytes: band 1 is partial, the rest 0
    // The files were written after the window opened, so the menus have to be read again from the
    // folder.
    w->PresetManager()->UpdateMenus();
    ASSERT_EQ(w->Load1->actions().size(), 2);
    EXPECT_EQ(w->Load1->actions()[0]->text(), "Loud");
    w->Load1->actions()[0]->trigger();
    EXPECT_EQ(w->TrackBar[5]->Position(), 9);
    EXPECT_EQ(eq->PresetName, "Loud");
    EXPECT_NEAR(GainDb(1000), 9.0, 0.1);
    w->LoadPreset(cv_plugins::GetEqPresetFolder() + "Short.eqp");
    EXPECT_EQ(w->TrackBar[0]->Position(), 4);
    EXPECT_EQ(w->TrackBar[1]->Position(), 5);
    EXPECT_EQ(w->TrackBar[5]->Position(), 0);
    // An unreadable preset changes nothing.
    w->LoadPreset(cv_plugins::GetEqPresetFolder() + "Missing.eqp");
    EXPECT_EQ(w->TrackBar[0]->Position(), 4);
    EXPECT_EQ(eq->PresetName, "Short");

    // Saving cleans the name and writes the 48-byte value.
    QStringList asked;
    QString answer = "Morning?:Show";
    bool confirm = true;
    // Stands in for the name prompt: value arrives with the suggested name and leaves with the
    // answer, and the result tells OK from cancel. Captured by reference, answer and confirm steer
    // each later save.
    cv_preset::SetNamePrompt([&](const QString& caption, const QString& prompt, QString& value) {
        asked << caption + "/" + prompt + "/" + value;
        value = answer;
        return confirm;
    });
    w->Save1->trigger();
    EXPECT_EQ(asked.value(0), "Save/Preset name/Short");
    const QString saved = cv_plugins::GetEqPresetFolder() + "MorningShow.eqp";
    ASSERT_TRUE(QFile::exists(saved));
    cv_dspmanager::TEqBands back{};
    ASSERT_TRUE(cv_dspmanager::LoadEqPreset("MorningShow", back));
    EXPECT_EQ(back[0], 4);
    EXPECT_EQ(back[1], 5);
    EXPECT_TRUE(testutil::readFile(saved).contains("Settings=" + Bands({4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(eq->PresetName, "MorningShow");
    // The new preset is listed without a call to UpdateMenus, so saving refreshes the menus
    // itself.
    EXPECT_EQ(w->Delete1->actions().size(), 3);

    // Params of 13 lines, a name empty after cleaning, a cancelled prompt: nothing written.
    const int before = int(QDir(cv_plugins::GetEqPresetFolder()).entryList(QDir::Files).size());
    answer = "Thirteen";
    // One line more than the twelve bands a preset holds, which makes the save stop without a
    // message.
    eq->Params = QStringList(13, "1");
    w->Save1Click();
    answer = "?:*";
    // Back to a valid length, so that the empty name is the only reason left for not saving.
    eq->Params = QStringList(10, "1");
    w->Save1Click();
    answer = "Cancelled";
    confirm = false;
    w->Save1Click();
    EXPECT_EQ(QDir(cv_plugins::GetEqPresetFolder()).entryList(QDir::Files).size(), before);
    EXPECT_TRUE(Service.messages().empty());

    // An unwritable preset folder shows the error and loses nothing.
    confirm = true;
    answer = "Blocked";
    cv_plugins::InitPlugins(&ini, tmp.filePath("file-not-folder"), QString());
    // A plain file now occupies the path where the preset folder would have to be created, so the
    // save must fail.
    testutil::writeFile(tmp.filePath("file-not-folder"), "x");
    w->Save1Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith("An error occurred: "));
    EXPECT_EQ(Service.messages()[0].caption, "Error");
    EXPECT_EQ(eq->PresetName, "MorningShow");
    // Points back to the real folder, where the delete below expects its file.
    cv_plugins::InitPlugins(&ini, tmp.path(), QString());

    // Delete removes the chosen file.
    w->PresetManager()->UpdateMenus();
    // The menu is in name order: Loud, MorningShow, Short.
    w->Delete1->actions()[1]->trigger(); // MorningShow
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_EQ(w->Load1->actions().size(), 2);
}

TEST_F(EqWindowTest, BandsDialog) {
    TDSPEqBandsFrm dlg;
    dlg.FormShow();
    EXPECT_EQ(dlg.windowTitle(), "EQ Bands");
    EXPECT_EQ(dlg.uBandsNum->value(), ini.BandsNum);
    EXPECT_EQ(dlg.uRange->value(), ini.EQRange);
    EXPECT_EQ(dlg.uBand[5]->value(), 1000);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dlg.uBand[i]->isEnabled(), i < ini.BandsNum) << i;
    dlg.uBandsNum->setValue(4);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dlg.uBand[i]->isEnabled(), i < 4) << i;

    // OK in the dialog changes the four settings; the window's layout follows.
    TEqDSPFrm* w = Open();
    // Replaces the interactive dialog: it fills in the fields, presses OK in code and reports
    // whether the dialog was accepted.
    frm_DSPEq::SetBandsDialogRunner([](QWidget*) {
        TDSPEqBandsFrm d;
        d.FormShow();
        d.uBandsNum->setValue(6);
        d.uRange->setValue(15);
        d.uBandwidth->setValue(1.5);
        d.uBand[0]->setValue(2500);
        d.Button1Click();
        return d.result() == QDialog::Accepted;
    });
    w->TrackBar[1]->SetPosition(2);
    w->SpeedButton1->click();
    EXPECT_EQ(ini.BandsNum, 6);
    EXPECT_EQ(ini.EQRange, 15);
    EXPECT_FLOAT_EQ(ini.Bandwidth, 1.5f);
    EXPECT_EQ(ini.EQBands()->Items(0)->CenterFreq, 2500);
    EXPECT_EQ(w->l_eq[0]->text(), "2K");
    EXPECT_EQ(w->TrackBar[0]->Max(), 15);
    // With six bands, index 6 is the first hidden slider.
    EXPECT_FALSE(w->TrackBar[6]->isVisibleTo(w));
    EXPECT_EQ(w->TrackBar[1]->Position(), 2) << "the slider values stay";
}

TEST_F(EqWindowTest, SchedulerPresetCommandRebindsTheWindow) {
    TEqDSPFrm* w = Open();
    // A second chain's equaliser takes a preset by command; the open window follows it.
    TDSPItemsC other;
    other.AddIntegratedDSPs();
    TDSPManager otherMgr{"Other"};
    otherMgr.SetDSPList(&other);
    // The services outlive this test while the lambda refers to a local manager, so the entry is
    // cleared again below.
    cv_scheduler::CommandServices().MainDSP = [&] { return &otherMgr; };
    WritePreset("Night", Bands({-3, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    cv_scheduler::ProcessEqPresetCommand("eqpreset Night");
    // The same window object is kept and only its item changes, unlike reopening, which would
    // leave w dangling.
    EXPECT_EQ(w->D, other.GetItem(0));
    EXPECT_EQ(w->TrackBar[0]->Position(), -3);
    EXPECT_EQ(w->TrackBar[9]->Position(), 7);
    EXPECT_EQ(other.GetItem(0)->PresetName, "Night");
    cv_scheduler::CommandServices().MainDSP = nullptr;
    cv_scheduler::CommandServices().RebindEqualizerWindow = nullptr;
    // Without a window the rebind does nothing.
    CloseEqualizerWindow();
    // The window was closed before this call, and also before the local chain it was bound to goes
    // out of scope.
    RebindEqualizerWindow(eq);
    EXPECT_EQ(EqualizerWindow(), nullptr);
}
