// The AutoAmp window and the effect presets: the window edits the profile's live effects
// record and hands every change to the players; presets are written byte for byte and bad
// preset files change nothing.
#include "settings_fixture.h"

#include "frm_DSPCompressor.h"
#include "frm_autoamp.h"
#include "settings_presets.h"

#include "TBar.h"
#include "com_settings_current.h"
#include "com_settings_types.h"
#include "disk_faults.h"
#include "cv_preset.h"

#include <QCheckBox>
#include <QDir>
#include <QRandomGenerator>
#include <QMenu>
#include <QPushButton>

#include <cmath>
#include <cstring>
#include <limits>

using namespace settingstest;

namespace {

class EffectsTest : public SettingsTest {
protected:
    EffectsTest() {
        frm_autoamp::SetAutoAmpApplier([this] { ++Applied; });
        cv_preset::SetNamePrompt([this](const QString&, const QString&, QString& AValue) {
            if (Names.isEmpty()) return false;
            AValue = Names.takeFirst();
            return true;
        });
        com_settings::FXParams() = TFXParams();
    }
    ~EffectsTest() override {
        delete frm_autoamp::AutoAmpWindow();
        frm_autoamp::SetAutoAmpApplier(nullptr);
        cv_preset::SetNamePrompt(nullptr);
    }
    TAutoAmpFrm* Show() {
        frm_autoamp::ShowAutoAmpWindow();
        return frm_autoamp::AutoAmpWindow();
    }
    static QByteArray ReadAll(const QString& AFile) {
        QFile f(AFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int Applied = 0;
    QStringList Names;
};

} // namespace

TEST_F(EffectsTest, AutoAmpWindowEditsTheLiveRecord) {
    TFXParams& fx = com_settings::FXParams();
    // A stored level of 0 shows at the slider's bottom.
    fx.AutoAmpPreset.target_lev = 0.0f;
    fx.AutoAmpPreset.quiet_lev = 0.0f;
    TAutoAmpFrm* w = Show();
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->datarg->Value(), -15.0f);
    EXPECT_FLOAT_EQ(w->daquiet->Value(), -60.0f);
    // Reset: 0 dB is a level of 1, -29 dB about 0.0355; each change reaches the players.
    Applied = 0;
    w->btResetClick();
    EXPECT_EQ(Applied, 1);
    EXPECT_FLOAT_EQ(fx.AutoAmpPreset.target_lev, 1.0f);
    EXPECT_NEAR(fx.AutoAmpPreset.quiet_lev, 0.0355, 1e-4);
    w->datarg->SetValue(-6.0f);
    EXPECT_GT(Applied, 1);
    EXPECT_NEAR(fx.AutoAmpPreset.target_lev, 0.5012, 1e-4);
    w->chOn->click();
    EXPECT_TRUE(fx.AutoAmpOn);
    w->findChild<QCheckBox*>(QStringLiteral("chAutoAmpPrescan"))->click();
    EXPECT_EQ(Profile.AutoAmpUsePrescan, w->chAutoAmpPrescan->isChecked());
    // Saved under a cleaned name: 16 bytes, the four floats in order.
    Names << QStringLiteral("a/b");
    w->Save1Click();
    const QString file = frm_autoamp::GetAutoAmpPresetFolder() + QStringLiteral("ab.prs");
    const QByteArray text = ReadAll(file);
    settings_presets::TAutoAmpValues expected{fx.AutoAmpPreset.target_lev, fx.AutoAmpPreset.quiet_lev, fx.AutoAmpPreset.rate,
                                              fx.AutoAmpPreset.delay};
    EXPECT_EQ(text, settings_presets::EncodeAutoAmp(expected));
    const QByteArray hex = text.mid(text.indexOf('=') + 1).trimmed();
    ASSERT_EQ(hex.size(), 32);
    float first;
    std::memcpy(&first, QByteArray::fromHex(hex).constData(), 4);
    EXPECT_FLOAT_EQ(first, fx.AutoAmpPreset.target_lev);
    EXPECT_EQ(w->Load1->actions().size(), 1);
    // The Preset button reads the folder again and opens the menu under itself.
    ASSERT_TRUE(QFile::copy(file, frm_autoamp::GetAutoAmpPresetFolder() + QStringLiteral("copy.prs")));
    w->findChild<QPushButton*>(QStringLiteral("btPreset"))->click();
    EXPECT_TRUE(w->PresetMenu->isVisible());
    EXPECT_EQ(w->Load1->actions().size(), 2);
    w->PresetMenu->hide();
    // Loading it back after a change restores it.
    w->btResetClick();
    w->LoadPreset(file);
    EXPECT_NEAR(fx.AutoAmpPreset.target_lev, 0.5012, 1e-4);
    EXPECT_NEAR(w->datarg->Value(), -6.0f, 0.05f);
    // Refused files change nothing.
    const TFXParams before = fx;
    for (const QByteArray& bad : {QByteArray("[AutoAmp]\r\nSettings=0000803F\r\n"), QByteArray("[AutoAmp]\r\nSettings=XY00803F0000803F0000803F0000803F\r\n"),
                                  settings_presets::EncodeAutoAmp({NAN, 1, 1, 1})}) {
        QFile f(frm_autoamp::GetAutoAmpPresetFolder() + QStringLiteral("bad.prs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        w->LoadPreset(f.fileName());
        EXPECT_EQ(fx.ToBytes(), before.ToBytes()) << bad.constData();
    }
    w->LoadPreset(frm_autoamp::GetAutoAmpPresetFolder() + QStringLiteral("gone.prs"));
    EXPECT_EQ(fx.ToBytes(), before.ToBytes());
    // A folder that cannot be made (a file holds its name): the error box, the menus rebuilt with no preset.
    const QString folder = frm_autoamp::GetAutoAmpPresetFolder();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder.chopped(1));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Service.answerMessage(1);
    Names << QStringLiteral("second");
    w->Save1Click();
    ASSERT_FALSE(Service.messages().empty());
    EXPECT_TRUE(Service.messages().back().text.startsWith(QStringLiteral("Unable to save preset: ")));
    ASSERT_EQ(w->Load1->actions().size(), 1);
    EXPECT_FALSE(w->Load1->actions().front()->isEnabled());
    // One window: showing again gives the same one.
    EXPECT_EQ(Show(), w);
}

TEST_F(EffectsTest, CompressorPresetsRoundTripAndLimit) {
    const settings_presets::TCompressorValues v{4, -16, 5.5, 10, 200};
    const QByteArray text = settings_presets::EncodeCompressor(v);
    EXPECT_EQ(text.left(24), QByteArray("[Compressor]\r\nSettings=0"));
    settings_presets::TCompressorValues back{};
    ASSERT_TRUE(settings_presets::DecodeCompressor(text, back));
    EXPECT_EQ(back, v);
    // Out of range values are limited; short, odd or infinite ones refused.
    ASSERT_TRUE(settings_presets::DecodeCompressor(settings_presets::EncodeCompressor({99, 5, 0.5, 0, 9999}), back));
    EXPECT_EQ(back, (settings_presets::TCompressorValues{30, 0, 1, 1, 2000}));
    ASSERT_TRUE(settings_presets::DecodeCompressor(settings_presets::EncodeCompressor({1e308, -1e308, 1e308, 1e308, -1e308}), back));
    EXPECT_EQ(back, (settings_presets::TCompressorValues{30, -30, 20, 1000, 1}));
    for (const QByteArray& bad : {text.left(text.size() - 4) + "\r\n", text.left(text.size() - 3) + "\r\n",
                                  settings_presets::EncodeCompressor({INFINITY, 0, 1, 1, 1})}) {
        settings_presets::TCompressorValues keep = v;
        EXPECT_FALSE(settings_presets::DecodeCompressor(bad, keep));
        EXPECT_EQ(keep, v);
    }
}

// Saving a compressor or AutoAmp preset over one of the same name on a full disk, at the file
// size limit or in a folder turned read-only: the old preset stays byte for byte, no
// temporary file is left, and the caller gets the reason for its box.
TEST_F(EffectsTest, AFailedPresetSaveKeepsTheOldPreset) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    const QByteArray old = settings_presets::EncodeCompressor({4, -16, 5.5, 10, 200});
    for (const auto& [name, text] : {std::pair{"Loud.cmp", settings_presets::EncodeCompressor({8, -20, 4, 5, 100})},
                                     std::pair{"Night.prs", settings_presets::EncodeAutoAmp({-6, -40, 1, 2})}}) {
        SCOPED_TRACE(name);
        const QString file = disk.FilePath(QLatin1String(name));
        testutil::ExpectSaveKeepsTheOldFile(disk, file, old, 16, [&] { return settings_presets::WritePreset(file, text); });
    }
}

// A preset file that does not read, loaded into either window: "Unable to load preset: " with
// the reason (caption "Error", error icon); the sliders, the item's parameters (what the running
// effect reads) and the effects record stay as they were. A file gone since the menu was filled
// changes nothing without a word.
TEST_F(EffectsTest, PresetsThatDoNotReadAreSaidAndChangeNothing) {
    QByteArray noise(500, 0);
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* file;
        QByteArray text; // a folder of that name when empty
        const char* reason;
    };
    const Row compressor[] = {
        {"noise.cmp", noise, "the file is not a compressor preset."},
        {"numbers.cmp", settings_presets::EncodeCompressor({nan, inf, 1e308, 10, 200}), "the preset holds a value that is not a number."},
        {"folder.cmp", QByteArray(), "it is not a file."},
    };
    const Row autoAmp[] = {
        {"noise.prs", noise, "the file is not an AutoAmp preset."},
        {"numbers.prs", settings_presets::EncodeAutoAmp({NAN, INFINITY, std::numeric_limits<float>::max(), 1}), "the preset holds a value that is not a number."},
    };
    const auto place = [](const QString& AFolder, const Row& R) {
        QDir().mkpath(AFolder);
        const QString path = AFolder + QLatin1String(R.file);
        if (R.text.isEmpty()) return QDir().mkpath(path) ? path : QString();
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(R.text) == R.text.size() ? path : QString();
    };
    const auto said = [this](const char* AReason) {
        ASSERT_EQ(Service.messages().size(), 1u) << AReason;
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to load preset: ") + QLatin1String(AReason));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONERROR);
    };

    TDSPItemsC items;
    TDSPItemC* item = items.AddIntegrated(TDSPItemC::dspCompressor);
    frm_DSPCompressor::ShowCompressorWindow(item);
    TCompressorDSPFrm* c = frm_DSPCompressor::CompressorWindow();
    ASSERT_TRUE(c);
    c->cpRatio->SetValue(7.5f);
    item->PresetName = QStringLiteral("mine");
    const QStringList params = item->Params;
    const auto sliders = [c] { return QList<float>{c->cpGain->Value(), c->cpThres->Value(), c->cpRatio->Value(), c->cpAttack->Value(), c->cpRelease->Value()}; };
    const QList<float> shown = sliders();
    for (const Row& r : compressor) {
        SCOPED_TRACE(r.file);
        Service.clearRecords();
        const QString path = place(frm_DSPCompressor::GetCompressorPresetFolder(), r);
        ASSERT_FALSE(path.isEmpty());
        c->LoadPreset(path);
        said(r.reason);
        EXPECT_EQ(sliders(), shown);
        EXPECT_EQ(item->Params, params);
        EXPECT_EQ(item->PresetName, QStringLiteral("mine"));
    }
    Service.clearRecords();
    c->LoadPreset(frm_DSPCompressor::GetCompressorPresetFolder() + QStringLiteral("gone.cmp"));
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_EQ(item->Params, params);
    frm_DSPCompressor::CloseCompressorWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TAutoAmpFrm* w = Show();
    w->datarg->SetValue(-6.0f);
    const TFXParams before = com_settings::FXParams();
    const float target = w->datarg->Value();
    for (const Row& r : autoAmp) {
        SCOPED_TRACE(r.file);
        Service.clearRecords();
        Applied = 0;
        const QString path = place(frm_autoamp::GetAutoAmpPresetFolder(), r);
        ASSERT_FALSE(path.isEmpty());
        w->LoadPreset(path);
        said(r.reason);
        EXPECT_EQ(com_settings::FXParams().ToBytes(), before.ToBytes());
        EXPECT_EQ(w->datarg->Value(), target);
        EXPECT_EQ(Applied, 0);
    }
}
