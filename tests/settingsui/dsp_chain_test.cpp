// The effect windows and the chain frame: what the compressor and gain windows write into their
// item and hand to the running effect (measured on a rendered tone), their presets, and the
// frame's add, tick, move, remove and rights, with the effect list and plug-in folder dialogs.
#include "settings_fixture.h"

#include "fr_dspmanager.h"
#include "frm_DSPCompressor.h"
#include "frm_DSPGain.h"
#include "frm_micdsp.h"
#include "settings_presets.h"

#include "TBar.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_preset.h"
#include "devices/devices.h"
#include "sound.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <numbers>

using namespace settingstest;
namespace snd = platform::sound;

namespace {

class DspChainTest : public SettingsTest {
protected:
    DspChainTest() {
        snd::DeviceOptions opt;
        snd::initDevice(0, opt);
        cv_preset::SetNamePrompt([this](const QString&, const QString&, QString& AValue) {
            if (Names.isEmpty()) return false;
            AValue = Names.takeFirst();
            return true;
        });
    }
    ~DspChainTest() override {
        frm_DSPCompressor::CloseCompressorWindow();
        frm_DSPGain::CloseGainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cv_preset::SetNamePrompt(nullptr);
        for (snd::Handle h : Tones) snd::freeChannel(h);
    }
    // A decoding 1 kHz tone at -20 dBFS: the chain's work channel.
    snd::Handle Tone() {
        auto pos = std::make_shared<std::int64_t>(0);
        const snd::Handle h = snd::createProcStream(48000, 2, snd::FlagFloat | snd::FlagDecode, [pos](void* buf, std::uint32_t bytes) {
            auto* out = static_cast<float*>(buf);
            for (std::uint32_t i = 0; i < bytes / 8; ++i, ++*pos)
                out[2 * i] = out[2 * i + 1] = 0.1f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(*pos) / 48000));
            return bytes;
        });
        Tones << h;
        return h;
    }
    // The level of the next 0.5 s of a channel in dBFS.
    static double LevelDb(snd::Handle AChannel) {
        std::vector<float> s(48000);
        const std::int64_t got = snd::getData(AChannel, s.data(), std::uint32_t(s.size() * sizeof(float)));
        EXPECT_GT(got, 0);
        double sum = 0;
        for (float v : s) sum += double(v) * v;
        return 10 * std::log10(sum / double(s.size()));
    }
    QStringList Names;
    QList<snd::Handle> Tones;
};

} // namespace

TEST_F(DspChainTest, CompressorWindowWritesItsItemAndPresets) {
    TDSPItemsC items;
    TDSPItemC* first = items.AddIntegrated(TDSPItemC::dspCompressor);
    TDSPItemC* second = items.AddIntegrated(TDSPItemC::dspCompressor);
    frm_DSPCompressor::ShowCompressorWindow(first);
    TCompressorDSPFrm* w = frm_DSPCompressor::CompressorWindow();
    ASSERT_TRUE(w);
    // No parameters: the defaults show, nothing is written until a slider moves.
    EXPECT_EQ(QList<float>({w->cpGain->Value(), w->cpThres->Value(), w->cpRatio->Value(), w->cpAttack->Value(), w->cpRelease->Value()}),
              QList<float>({4, -16, 5, 10, 200}));
    EXPECT_TRUE(first->Params.isEmpty());
    // Saved before any move: the values shown, the item still without parameters.
    Names << QStringLiteral("untouched");
    w->Save1Click();
    settings_presets::TCompressorValues shown{};
    ASSERT_TRUE(settings_presets::ReadCompressor(frm_DSPCompressor::GetCompressorPresetFolder() + QStringLiteral("untouched.cmp"), shown));
    EXPECT_EQ(shown, (settings_presets::TCompressorValues{4, -16, 5, 10, 200}));
    EXPECT_TRUE(first->Params.isEmpty());
    w->cpRatio->SetValue(5.5f);
    EXPECT_EQ(first->Params, QStringList({"4", "-16", "5.5", "10", "200"}));
    // Saved under a cleaned name, byte for byte as the hand-made fixture.
    Names << QStringLiteral("a/b");
    w->Save1Click();
    QFile saved(frm_DSPCompressor::GetCompressorPresetFolder() + QStringLiteral("ab.cmp"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile fixture(testutil::dataDir() + QStringLiteral("/presets/ratio55.cmp"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), fixture.readAll());
    EXPECT_EQ(first->PresetName, QStringLiteral("ab"));
    // Loaded back onto the other item after a reset.
    w->btResetClick();
    first->PresetName.clear();
    w->LoadPreset(saved.fileName());
    EXPECT_EQ(first->Params[2], QStringLiteral("5.5"));
    EXPECT_EQ(first->PresetName, QStringLiteral("ab"));
    // The second item's window closes the first.
    QPointer<TCompressorDSPFrm> old = w;
    frm_DSPCompressor::ShowCompressorWindow(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(frm_DSPCompressor::CompressorWindow()->D, second);
}

TEST_F(DspChainTest, GainWindowRaisesTheRunningEffect) {
    TDSPItemsC items;
    TDSPItemC* gain = items.AddIntegrated(TDSPItemC::dspGain);
    gain->State = TDSPItemC::psActive;
    TDSPManager chain(QStringLiteral("Test"));
    chain.SetDSPList(&items);
    const snd::Handle tone = Tone();
    chain.SetWorkChannel(tone);
    chain.StartAllDSPs();
    const double before = LevelDb(tone);
    frm_DSPGain::ShowGainWindow(gain);
    TGainDSPFrm* w = frm_DSPGain::GainWindow();
    ASSERT_TRUE(w);
    w->cpGain->SetValue(6.0f);
    EXPECT_EQ(gain->Params, QStringList({"6"}));
    EXPECT_NEAR(LevelDb(tone) - before, 6.0, 0.1);
}

TEST_F(DspChainTest, ChainFrameAddsTicksMovesAndRemoves) {
    TDSPItemsC items;
    TDSPManager chain(QStringLiteral("Test"));
    chain.SetDSPList(&items);
    const snd::Handle tone = Tone();
    chain.SetWorkChannel(tone);
    TDSPManagerFr frame;
    frame.SetDSPManager(&chain);
    const double dry = LevelDb(tone);
    // Added from the effect list: unticked and silent until ticked.
    for (const char* name : {"Gain", "Compressor"}) {
        testkit::AnswerModal(QStringLiteral("DSPListFrm"), {}, QStringLiteral("Button1"), [name](QWidget* W) {
            auto* list = W->findChild<QListWidget*>(QStringLiteral("ListView1"));
            const QList<QListWidgetItem*> found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name;
            list->setCurrentItem(found.first());
        });
        frame.btDSPAdd->click();
    }
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(frame.lDSP->topLevelItem(0)->text(1), items.GetItem(0)->GetDispName());
    EXPECT_EQ(items.GetItem(0)->State, TDSPItemC::psOff);
    EXPECT_EQ(frame.lDSP->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_NEAR(LevelDb(tone), dry, 0.05);
    items.GetItem(0)->Params = QStringList{"12"};
    items.GetItem(1)->Params = QStringList{"0", "-30", "20", "1", "50"};
    frame.lDSP->topLevelItem(0)->setCheckState(0, Qt::Checked);
    frame.lDSP->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(items.GetItem(1)->State, TDSPItemC::psActive);
    LevelDb(tone); // the compressor settles
    const double gainFirst = LevelDb(tone);
    // Moved: the chain runs in the new order and sounds otherwise.
    frame.lDSP->setCurrentItem(frame.lDSP->topLevelItem(1));
    frame.btDSPUp->click();
    EXPECT_EQ(items.GetItem(0)->IntDSPKind, TDSPItemC::dspCompressor);
    EXPECT_EQ(frame.lDSP->currentItem(), frame.lDSP->topLevelItem(0));
    LevelDb(tone);
    const double compressorFirst = LevelDb(tone);
    EXPECT_GT(std::abs(gainFirst - compressorFirst), 3.0) << gainFirst << " " << compressorFirst;
    // The first row up and the last row down do nothing.
    frame.btDSPUp->click();
    EXPECT_EQ(items.GetItem(0)->IntDSPKind, TDSPItemC::dspCompressor);
    frame.lDSP->setCurrentItem(frame.lDSP->topLevelItem(1));
    frame.btDSPDown->click();
    EXPECT_EQ(items.GetItem(1)->IntDSPKind, TDSPItemC::dspGain);
    // A refused right changes nothing.
    frame.UACCallback = [](QObject*, QObject*) { return false; };
    frame.btDSPRemove->click();
    EXPECT_EQ(items.Count(), 2);
    frame.UACCallback = nullptr;
    // Removing the compressor closes its window.
    frame.lDSP->setCurrentItem(frame.lDSP->topLevelItem(0));
    frame.btDSPConfig->click();
    QPointer<TCompressorDSPFrm> window = frm_DSPCompressor::CompressorWindow();
    ASSERT_FALSE(window.isNull());
    frame.btDSPRemove->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    ASSERT_EQ(items.Count(), 1);
    EXPECT_EQ(items.GetItem(0)->IntDSPKind, TDSPItemC::dspGain);
}

TEST_F(DspChainTest, SwitchedOffPluginsStayOffAndTheVstFolderIsMadeWithoutAShell) {
    TDSPItemsC items;
    TDSPItemC* vst = items.Add();
    vst->T = TDSPItemC::dspPlugin;
    vst->PluginType = TDSPItemC::ptVST;
    vst->DispName = QStringLiteral("Stored plug-in");
    com_settings::SystemIni()->AllowVstPlugins = false;
    TDSPManager chain(QStringLiteral("Test"));
    chain.SetDSPList(&items);
    TDSPManagerFr frame;
    frame.SetDSPManager(&chain);
    EXPECT_NE(frame.lDSP->topLevelItem(0)->foreground(1).color(), frame.palette().color(QPalette::Text));
    Service.answerMessage(ui::IDOK);
    frame.lDSP->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(vst->State, TDSPItemC::psOff);
    EXPECT_EQ(frame.lDSP->topLevelItem(0)->checkState(0), Qt::Unchecked);
    ASSERT_FALSE(Service.messages().empty());
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Plugins"));
    // A missing folder with blanks and quotes: asked, made as one folder, opened.
    const QString folder = DataFile(QStringLiteral("VST \"my\" plugins"));
    com_settings::SystemIni()->VSTFolder = QStringList{folder};
    TPluginFoldersFrm dlg;
    Service.answerMessage(ui::IDYES);
    dlg.Label2Click();
    EXPECT_TRUE(QDir(folder).exists());
    ASSERT_FALSE(Service.openedUrls().empty());
    EXPECT_EQ(QUrl(Service.openedUrls().back()).toLocalFile(), folder);
    EXPECT_TRUE(Service.processes().empty());
    dlg.btOKClick();
    EXPECT_EQ(com_settings::SystemIni()->VSTFolder, QStringList{folder + QLatin1Char('/')});
}
