// Effect chains on a channel: equaliser, compressor and gain measured on processed tones;
// chain start/stop; equaliser presets; VST items without a VST bridge.
#include <numbers>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <vector>

#include "Bass_VST.h"
#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "sound.h"
#include "test_util.h"
#include "ui_service.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;

// System settings of the chains, a preset folder and a dummy work channel, as the audio
// set-up's main DSP hook uses it.
class DspChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The plug-in layer is given the address of ini, so tests can change settings there at any
        // time and the next call sees them.
        cv_plugins::InitPlugins(&ini, tmp.path(), tmp.path() + "/Plugins");
        // Message boxes are recorded instead of shown, so tests can check their number and text.
        ui::setService(&scripted);
        chan = snd::createDummyStream(kRate, 2, snd::FlagFloat);
        ASSERT_NE(chan, 0u);
        list.AddIntegratedDSPs(); // Equalizer 0, Compressor 1, Gain 2
        mgr.SetDSPList(&list);
        mgr.SetWorkChannel(chan);
        // Set after the list and channel are in place, so changes counts only what the tests
        // themselves start and stop.
        mgr.OnChange = [this](TDSPManager* sender) {
            EXPECT_EQ(sender, &mgr);
            ++changes;
        };
    }
    void TearDown() override {
        list.Clear(); // running effects leave the channel with their items
        snd::freeChannel(chan);
        ui::setService(nullptr);
        // Takes the global settings pointer off ini, which is destroyed after this method.
        cv_plugins::InitPlugins(nullptr, QString(), QString());
    }

    static std::vector<float> tone(double hz, float amplitude, double seconds) {
        const int frames = int(seconds * kRate);
        std::vector<float> s(std::size_t(frames) * 2);
        for (int f = 0; f < frames; ++f)
            s[std::size_t(f) * 2] = s[std::size_t(f) * 2 + 1] = amplitude * float(std::sin(2 * std::numbers::pi * hz * f / kRate));
        return s;
    }
    // A stereo sine processed by the work channel, in blocks as a hook would hand them.
    std::vector<float> process(double hz, float amplitude, double seconds = 1.0) {
        std::vector<float> s = tone(hz, amplitude, seconds);
        const int frames = int(s.size() / 2);
        // getData runs the effects over the samples already in the buffer, in place. One second is
        // 46 full blocks of 1024 frames and a last one of 896, so the effects must carry their
        // state across blocks of different size.
        for (int at = 0; at < frames; at += 1024) {
            const int n = std::min(1024, frames - at);
            EXPECT_EQ(snd::getData(chan, s.data() + std::size_t(at) * 2, std::uint32_t(n * 2 * sizeof(float))),
                      std::int64_t(n * 2 * sizeof(float)));
        }
        return s;
    }
    // RMS level in dB of the second half (past the filters' settling).
    static double rmsDb(const std::vector<float>& s) {
        double sum = 0;
        const std::size_t from = s.size() / 2;
        for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return 10 * std::log10(sum / double(s.size() - from));
    }
    double gainDb(double hz, float amplitude = 0.1f) {
        // The RMS of a sine is its amplitude divided by the square root of 2: for 0.1 that is
        // about -23 dB. Subtracting it leaves the gain of the chain alone.
        const double in = 20 * std::log10(amplitude / std::sqrt(2.0));
        return rmsDb(process(hz, amplitude)) - in;
    }
    void setEq(std::initializer_list<std::pair<int, int>> bands) {
        // Writes a full set of bands, flat except for those given, so nothing remains from an
        // earlier call. This changes only the stored parameters; a running equaliser takes them up
        // with UpdateDSP.
        QStringList p;
        for (int i = 0; i < ini.BandsNum; ++i) p << "0";
        for (auto [band, db] : bands) p[band] = QString::number(db);
        list.GetItem(0)->Params = p;
    }
    // Gives null while the item is not running, because IntDsp is empty then. Tests use this to
    // tell a started item from a stopped one.
    TIntegratedDSP* running(int idx) { return dynamic_cast<TIntegratedDSP*>(list.GetItem(idx)->IntDsp.get()); }

    QTemporaryDir tmp;
    TSystemIniBase ini;
    ui::ScriptedService scripted;
    snd::Handle chan = 0;
    TDSPItemsC list;
    TDSPManager mgr{"Main"};
    int changes = 0;
};

} // namespace

TEST_F(DspChain, EqualiserBandChangesToneByItsGain) {
    // Default bands: 31 62 125 250 500 1000 2000 4000 8000 16000 Hz, 2.5 octaves wide.
    list.GetItem(0)->State = TDSPItemC::psActive;
    // Set before the start, so this first check covers the parameters read on starting; the table
    // below covers changes made while running.
    setEq({{5, 6}});
    mgr.StartAllDSPs();
    ASSERT_NE(running(0), nullptr);
    EXPECT_NEAR(gainDb(1000), 6.0, 0.05);

    struct Case {
        int band, db;
        double hz, expected, tolerance;
    } cases[] = {
        {5, -12, 1000, -12.0, 0.05}, // at the centre the band's gain exactly
        {8, 9, 8000, 9.0, 0.05},
        {0, 12, 8000, 0.0, 0.05},    // eight octaves away: untouched
        {5, 0, 1000, 0.0, 1e-4},     // all flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " " << c.db << " dB at " << c.hz << " Hz");
        setEq({{c.band, c.db}});
        running(0)->UpdateDSP(); // what the equaliser window does on a slider change
        EXPECT_NEAR(gainDb(c.hz), c.expected, c.tolerance);
    }
}

TEST_F(DspChain, MismatchedParameterCountsKeepCurrentValues) {
    list.GetItem(0)->State = TDSPItemC::psActive;
    list.GetItem(2)->State = TDSPItemC::psActive;
    // Twelve values for ten bands, and two for the single gain: neither list may be applied even
    // in part. The exact comparison at the end would show a change in any sample.
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << "12";
    list.GetItem(0)->Params = twelve; // BandsNum is 10
    list.GetItem(2)->Params = {"6", "6"};
    mgr.StartAllDSPs();
    ASSERT_NE(running(0), nullptr);
    ASSERT_NE(running(2), nullptr);
    EXPECT_EQ(process(1000, 0.1f, 0.1), tone(1000, 0.1f, 0.1));
}

TEST_F(DspChain, GainIsClampedAndZeroLeavesSamples) {
    list.GetItem(2)->State = TDSPItemC::psActive;
    list.GetItem(2)->Params = {"0"};
    mgr.StartAllDSPs();
    // Compared exactly: 0 dB has to leave each sample as it was, not merely close to it.
    EXPECT_EQ(process(440, 0.3f, 0.05), tone(440, 0.3f, 0.05));

    struct Case {
        const char* param;
        double expectedDb;
    } cases[] = {{"60", 50.0}, {"-100", -60.0}, {"-6.5", -6.5}, {"6,5", 0.0}, {"loud", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        list.GetItem(2)->Params = {c.param};
        running(2)->UpdateDSP();
        // The tone is very quiet, so that even 50 dB more, a factor of about 316, brings it to
        // 0.32 and not to full scale.
        EXPECT_NEAR(gainDb(1000, 0.001f), c.expectedDb, 0.01);
    }
}

TEST_F(DspChain, CompressorReducesLoudToneOnly) {
    list.GetItem(1)->State = TDSPItemC::psActive;
    list.GetItem(1)->Params = {"0", "-20", "4", "1", "100"}; // gain, threshold, ratio, attack, release
    mgr.StartAllDSPs();
    // Below the threshold and without make-up gain the samples must pass bit for bit.
    EXPECT_EQ(process(1000, 0.01f), tone(1000, 0.01f, 1.0)); // -40 dBFS peaks: below the threshold
    // At ratio 4 the 14 dB above the threshold shrink to 3.5, a reduction of up to 10.5 dB on the
    // peaks. The test asks for more than 5, which leaves room for attack and release.
    EXPECT_LT(gainDb(1000, 0.5f), -5.0);                      // -6 dBFS peaks: 14 dB over

    list.GetItem(1)->Params = {"6", "0", "1", "1", "1"}; // ratio 1: the make-up gain only
    running(1)->UpdateDSP();
    EXPECT_NEAR(gainDb(1000, 0.01f), 6.0, 0.01);
    // Five values are needed. The short list is ignored, so the 6 dB of the previous setting are
    // still measured.
    list.GetItem(1)->Params = {"6", "0", "1", "1"}; // four lines: kept as they are
    running(1)->UpdateDSP();
    EXPECT_NEAR(gainDb(1000, 0.01f), 6.0, 0.01);
}

TEST_F(DspChain, StartAllStartsActiveItemsAndStopKeepsState) {
    list.GetItem(0)->State = TDSPItemC::psActive;
    list.GetItem(2)->State = TDSPItemC::psActive;
    list.GetItem(2)->Params = {"6"};
    mgr.StartAllDSPs();
    EXPECT_NE(running(0), nullptr);
    EXPECT_EQ(running(1), nullptr);
    EXPECT_NE(running(2), nullptr);
    // StartAllDSPs first stops every item, running or not, and each stop and start sends its own
    // notice.
    EXPECT_EQ(changes, 3 + 2); // three stops, two starts

    // Starting a running item again replaces it: the gain is applied once.
    mgr.StartDSP(2);
    // Had the first effect stayed on the channel, the tone would rise by 12 dB.
    EXPECT_NEAR(gainDb(1000), 6.0, 0.01);

    mgr.StopDSP(2);
    EXPECT_EQ(running(2), nullptr);
    EXPECT_EQ(list.GetItem(2)->State, TDSPItemC::psActive); // started again by the next StartAllDSPs
    EXPECT_NEAR(gainDb(1000), 0.0, 1e-6);
    // Indices outside the list are ignored, both above and below.
    mgr.StopDSP(17); // no such item
    mgr.StartDSP(-1);
}

TEST_F(DspChain, ManagersAreListedWhileTheyLive) {
    // Holds a reference to the live list, not a copy, so the checks below see managers come and
    // go.
    const auto& all = cv_dspmanager::Managers();
    EXPECT_NE(std::find(all.begin(), all.end(), &mgr), all.end());
    {
        // The inner scope ends the manager's life, and with it its entry must leave the list.
        TDSPManager mic("Mic");
        EXPECT_NE(std::find(all.begin(), all.end(), &mic), all.end());
    }
    for (TDSPManager* m : all) EXPECT_NE(m->Name(), "Mic");
}

TEST_F(DspChain, EqPresetRoundTripAndShortFiles) {
    // Twelve bands with negative values, zero and the largest 32-bit integer, to show that sign
    // and full width survive the round trip.
    const cv_dspmanager::TEqBands bands{-12, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 2147483647};
    ASSERT_TRUE(cv_dspmanager::SaveEqPreset("Rock", bands));
    const QString fn = tmp.path() + "/Presets/Equalizer/Rock.eqp";
    ASSERT_EQ(cv_dspmanager::EqPresetFileName("Rock"), fn);
    const QString text = QString::fromUtf8(testutil::readFile(fn));
    EXPECT_TRUE(text.contains("[Equalizer]"));
    EXPECT_TRUE(text.contains("Settings=F4FFFFFFFFFFFFFF0000000001000000")) << text.toStdString();
    cv_dspmanager::TEqBands back{};
    ASSERT_TRUE(cv_dspmanager::LoadEqPreset("Rock", back));
    EXPECT_EQ(back, bands);

    // A value of 40 bytes: bands 0-9 from the file, 10 and 11 zero.
    QString hex;
    // Each band takes four bytes in hex, the lowest first: band 0 holds 1 and is written as
    // 01000000. Ten such groups make the 40 bytes.
    for (int i = 0; i < 10; ++i) hex += QString("%1").arg(i + 1, 2, 16, QChar('0')) + "000000";
    ASSERT_TRUE(testutil::writeFile(tmp.path() + "/Presets/Equalizer/Short.eqp",
                                    ("[Equalizer]\r\nSettings=" + hex + "\r\n").toLatin1()));
    // The 99s make sure that the zeros in the last two bands come from loading and not from an
    // earlier value.
    back.fill(99);
    ASSERT_TRUE(cv_dspmanager::LoadEqPreset("Short", back));
    EXPECT_EQ(back, (cv_dspmanager::TEqBands{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));

    EXPECT_FALSE(cv_dspmanager::LoadEqPreset("Missing", back));
    // The path would lead back to the existing Rock preset, so the refusal is due to the name and
    // not to a missing file.
    EXPECT_FALSE(cv_dspmanager::LoadEqPreset("../Equalizer/Rock", back)); // names stay inside the folder
    EXPECT_FALSE(cv_dspmanager::SaveEqPreset("../../escape", bands));
    // From Presets/Equalizer two steps up is the temporary folder itself, where the file would
    // have appeared.
    EXPECT_FALSE(QFile::exists(tmp.path() + "/escape.eqp"));
}

// No VST bridge exists here: the scan reports it once, plug-in items keep their settings
// and do not start.
TEST_F(DspChain, VstItemsWithoutBridge) {
    ini.AllowVstPlugins = true;
    TDSPItemC* vst = list.Add();
    vst->T = TDSPItemC::dspPlugin;
    vst->PluginType = TDSPItemC::ptVST;
    vst->PluginPath = "/usr/lib/vst/reverb.dll";
    vst->State = TDSPItemC::psActive;
    vst->Params = {"0.25", "0.5"};
    // Starting an item that cannot run is silent: the message count is still 0 further down, until
    // the scan.
    mgr.StartAllDSPs();
    EXPECT_FALSE(Bass_VST::IsBassVSTLoaded());
    EXPECT_EQ(vst->H, 0);
    EXPECT_EQ(vst->State, TDSPItemC::psActive);
    EXPECT_EQ(vst->Params, QStringList({"0.25", "0.5"}));
    // With no running instance there is nothing to read back, so saving must not replace the
    // stored values with an empty list.
    mgr.SaveAllVSTParams();
    mgr.StopDSP(3);
    EXPECT_EQ(vst->Params, QStringList({"0.25", "0.5"}));
    EXPECT_TRUE(scripted.messages().empty());

    // Asking for the available effects triggers the scan, which finds no bridge. The three
    // integrated effects are still offered.
    auto available = cv_dspmanager::GetAvailableDSPs();
    ASSERT_EQ(available->Count(), 3);
    EXPECT_EQ(available->GetItem(2)->DispName, "Gain");
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "VST bridge load error");
    EXPECT_EQ(scripted.messages()[0].caption, "Error");
    EXPECT_EQ(scripted.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
    // After a scan without results the list exists but is empty; null means that VST is switched
    // off, as checked at the end.
    ASSERT_NE(cv_plugins::VSTPlugins(), nullptr);
    EXPECT_TRUE(cv_plugins::VSTPlugins()->isEmpty());
    cv_plugins::ScanVSTPlugins(); // built once per run
    EXPECT_EQ(scripted.messages().size(), 1u);

    ini.AllowVstPlugins = false;
    cv_plugins::ScanVSTPlugins();
    EXPECT_EQ(cv_plugins::VSTPlugins(), nullptr);
}

namespace {

// A VST bridge standing in for one: "acme.dll" (vendor Acme, effect Eq, three parameters),
// "verb.dll" (no vendor, two parameters); every other file fails to load.
struct FakeVstState {
    struct Plugin {
        QString file;
        snd::Handle chan = 0;
        std::vector<float> params;
    };
    std::map<Bass_VST::HVST, Plugin> running;
    // Handles start at 1 because 0 is the answer for a failed load.
    Bass_VST::HVST next = 1;
};

// Keeps all its data in the state handed in. The add-on object can be destroyed and loaded again
// while the handles and parameters of running plug-ins stay valid.
class FakeVst : public Bass_VST::TVSTAddOn {
public:
    explicit FakeVst(FakeVstState& s) : s_(s) {}
    Bass_VST::HVST ChannelSetDSP(Bass_VST::HCHANNEL chan, const QString& file, quint32, int, QString& error) override {
        // Lower case, so that verb.DLL on disk is recognised as verb.dll.
        const QString name = QFileInfo(file).fileName().toLower();
        if (name != "acme.dll" && name != "verb.dll") {
            error = "not a plug-in";
            return 0;
        }
        const Bass_VST::HVST h = s_.next++;
        // Parameters begin at 0.5, a value that shows in the tests when stored parameters were not
        // applied.
        s_.running[h] = {name, chan, std::vector<float>(name == "acme.dll" ? 3 : 2, 0.5f)};
        return h;
    }
    bool ChannelRemoveDSP(Bass_VST::HCHANNEL, Bass_VST::HVST vst) override { return s_.running.erase(vst) == 1; }
    bool EmbedEditor(Bass_VST::HVST, quintptr) override { return false; }
    bool GetInfo(Bass_VST::HVST vst, Bass_VST::BASS_VST_INFO& info) override {
        const bool acme = s_.running.at(vst).file == "acme.dll";
        info.vendorName = acme ? "Acme" : "";
        info.effectName = acme ? "Eq" : "Verb";
        return true;
    }
    float GetParam(Bass_VST::HVST vst, int i) override { return s_.running.at(vst).params.at(size_t(i)); }
    bool SetParam(Bass_VST::HVST vst, int i, float v) override {
        s_.running.at(vst).params.at(size_t(i)) = v;
        return true;
    }
    int GetParamCount(Bass_VST::HVST vst) override {
        auto it = s_.running.find(vst);
        // An unknown handle gives 0 parameters here, whereas reading or writing a parameter
        // through one throws.
        return it == s_.running.end() ? 0 : int(it->second.params.size());
    }
    bool GetParamInfo(Bass_VST::HVST, int, Bass_VST::BASS_VST_PARAM_INFO&) override { return false; }

private:
    FakeVstState& s_;
};

class VstChain : public DspChain {
protected:
    void SetUp() override {
        DspChain::SetUp();
        // Called for each load of the bridge; every new FakeVst works on the same vst member.
        Bass_VST::SetAddOnLoader([this] { return std::make_unique<FakeVst>(vst); });
        folder = tmp.path() + "/vst";
        for (const char* f : {"acme.dll", "verb.DLL", "broken.dll", "readme.txt"})
            testutil::writeFile(folder + "/" + f, "MZ");
        // A folder with a plug-in's extension, which the scan has to pass over like readme.txt.
        QDir().mkpath(folder + "/folder.dll");
        // The blanks around the path must be trimmed before the folder is searched.
        ini.VSTFolder = QStringList{" " + folder + " "};
        ini.AllowVstPlugins = true;
    }
    void TearDown() override {
        // Scanning with VST switched off stops what still runs and drops the list of found
        // plug-ins, so the next test scans anew. This has to come before the bridge is unloaded,
        // because plug-ins are stopped through it.
        ini.AllowVstPlugins = false;
        cv_plugins::ScanVSTPlugins();
        Bass_VST::UnloadBassVST();
        Bass_VST::SetAddOnLoader(nullptr);
        DspChain::TearDown();
    }
    // Only stores the item as active; nothing is loaded until StartAllDSPs. The first one added
    // gets index 3, after the integrated effects.
    TDSPItemC* AddVst(const QString& file, QStringList params) {
        TDSPItemC* d = list.Add();
        d->T = TDSPItemC::dspPlugin;
        d->PluginType = TDSPItemC::ptVST;
        d->PluginPath = folder + "/" + file;
        d->Params = std::move(params);
        d->State = TDSPItemC::psActive;
        return d;
    }
    FakeVstState vst;
    QString folder;
};

} // namespace

TEST_F(VstChain, ScanListsLoadablePlugins) {
    auto available = cv_dspmanager::GetAvailableDSPs();
    // Three integrated effects plus the two that load. Only broken.dll leads to a message, so the
    // text file and the folder were never tried.
    ASSERT_EQ(available->Count(), 5);
    EXPECT_EQ(available->GetItem(3)->DispName, "(VST) Acme Eq [acme.dll]");
    EXPECT_EQ(available->GetItem(4)->DispName, "(VST)  Verb [verb.DLL]"); // no vendor: a blank stays
    EXPECT_EQ(available->GetItem(4)->PluginPath, folder + "/verb.DLL");
    EXPECT_EQ(available->GetItem(4)->T, TDSPItemC::dspPlugin);
    EXPECT_EQ(available->GetItem(4)->PluginType, TDSPItemC::ptVST);
    EXPECT_TRUE(vst.running.empty()); // each was taken off the scan's channel again
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "Error loading VST plugin (broken.dll): not a plug-in h=0");
}

TEST_F(VstChain, ParametersFollowThePlugins) {
    // File names separated by semicolons and matched without regard to case. For these the stored
    // parameters are not applied on starting.
    ini.VSTSkipSettings = "other.dll;VERB.dll";
    TDSPItemC* acme = AddVst("acme.dll", {"0.1", "0.2", "0.3"});
    TDSPItemC* verb = AddVst("verb.dll", {"0.9", "0.8"});
    TDSPItemC* mismatch = AddVst("acme.dll", {"0.7"});
    TDSPItemC* broken = AddVst("broken.dll", {"1"});
    mgr.StartAllDSPs();
    ASSERT_NE(acme->H, 0);
    EXPECT_EQ(vst.running.at(Bass_VST::HVST(acme->H)).params, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(vst.running.at(Bass_VST::HVST(verb->H)).params, (std::vector<float>{0.5f, 0.5f})); // skipped
    // One stored value for three parameters is a mismatch, so the plug-in keeps its own 0.5
    // everywhere.
    EXPECT_EQ(vst.running.at(Bass_VST::HVST(mismatch->H)).params, (std::vector<float>(3, 0.5f)));
    EXPECT_EQ(broken->H, 0);
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "Unable to start VST plugin (" + folder + "/broken.dll): not a plug-in");

    vst.running.at(Bass_VST::HVST(acme->H)).params[0] = 0.75f;
    mgr.SaveAllVSTParams();
    // Saving reads the values from the running plug-in, so a change made inside it replaces the
    // stored 0.1. The mismatched item now gets a list of the right length.
    EXPECT_EQ(acme->Params, QStringList({"0.75", "0.2", "0.3"}));
    EXPECT_EQ(mismatch->Params, QStringList({"0.5", "0.5", "0.5"}));

    // Stopped with the add-on gone: nothing happens, the handle stays.
    const qint64 h = verb->H;
    Bass_VST::UnloadBassVST();
    mgr.StopDSP(4);
    EXPECT_EQ(verb->H, h);
    // The new bridge object finds the old instances in the shared state, so the handles kept by
    // the items work again.
    ASSERT_TRUE(Bass_VST::LoadBassVST());

    // VST switched off: every running plug-in of every chain stops, its parameters saved first.
    vst.running.at(Bass_VST::HVST(verb->H)).params[1] = 0.25f;
    ini.AllowVstPlugins = false;
    // The scan reaches the chains through the list of living managers, so no call on mgr is needed
    // here.
    cv_plugins::ScanVSTPlugins();
    EXPECT_TRUE(vst.running.empty());
    EXPECT_EQ(verb->Params, QStringList({"0.5", "0.25"})); // saved even though its start skipped them
    EXPECT_EQ(acme->H, 0);
    // The items stay marked as active and would run again once VST is switched back on.
    EXPECT_EQ(acme->State, TDSPItemC::psActive);
    EXPECT_EQ(cv_plugins::VSTPlugins(), nullptr);
    // A second stop finds nothing to save: the stored values stay.
    mgr.StopVST();
    // Starting with VST switched off must leave the saved values alone as well.
    mgr.StartAllDSPs();
    EXPECT_EQ(acme->Params, QStringList({"0.75", "0.2", "0.3"}));
}
