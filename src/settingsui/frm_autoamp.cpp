/*
 * Edits the automatic gain settings in the shared effects record while the players run. A slider
 * change goes through Apply, which copies all four sliders into the record and then calls the
 * applier; UpdateControls goes the other way, from record to sliders. FPresetLoaded is false until
 * the first UpdateControls in FormShow and again during each programmatic fill, and while it is
 * false user edits are ignored. Levels are ratios in the record and decibels on the sliders.
 * Loading a preset writes the record first and then refreshes the controls from it.
 */
#include "frm_autoamp.h"

#include "settings_bars.h"
#include "settings_binding.h"
#include "settings_presets.h"

#include "TBar.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_preset.h"
#include "dm_player.h"
#include "hv_utils_text.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_autoamp.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The QPointer turns null by itself when the window is deleted, so a closed and freed window is
// never reused through it.
QPointer<TAutoAmpFrm>& AutoAmpWindowRef() {
    static QPointer<TAutoAmpFrm> w;
    return w;
}

// Holds the one function that passes the record to the players. The module is looked up on every
// call, so with no player module the window still edits the record.
std::function<void()>& AutoAmpApplier() {
    static std::function<void()> apply = [] {
        if (TdmPlayer* m = dm_player::Module()) m->DoUpdateAutoAmp();
    };
    return apply;
}


// The lower clamp keeps a stored level of 0 away from the logarithm, which has no finite result
// there. A level above 1.0 is shown as 1.0, which is 0 dB.
float AutoAmpDecibels(float ALevel) { return float(settings_binding::RatioToDecibels(std::clamp(double(ALevel), 0.0001, 1.0))); }
float AutoAmpLevel(float ADecibels) { return float(settings_binding::DecibelsToRatio(ADecibels)); }

} // namespace

TAutoAmpFrm::TAutoAmpFrm(QWidget* AParent) : TPresetEffectWindow(AParent), FUi(std::make_unique<Ui::TAutoAmpFrm>()) {
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    datarg = FUi->datarg;
    daquiet = FUi->daquiet;
    darate = FUi->darate;
    dadelay = FUi->dadelay;
    chOn = FUi->chOn;
    chAutoAmpPrescan = FUi->chAutoAmpPrescan;
    settings_bars::Setup(datarg, QStringLiteral("Target level"), -15.0f, 0.0f, 1, QStringLiteral("dB"));
    settings_bars::Setup(daquiet, QStringLiteral("Silence level"), -60.0f, 0.0f, 1, QStringLiteral("dB"));
    settings_bars::Setup(darate, QStringLiteral("Change Amount"), 0.01f, 1.0f, 2, QString());
    settings_bars::Setup(dadelay, QStringLiteral("Change Delay"), 0.1f, 10.0f, 1, QStringLiteral("sec"));
    // The flag matters because Apply reads all four sliders. If filling the first slider triggered
    // it, the old positions of the other three would overwrite record values not yet shown.
    for (TLBar* b : {datarg, daquiet, darate, dadelay})
        b->OnValueChange = [this](QObject*) {
            if (FPresetLoaded) Apply();
        };
    SetPresetButton(FUi->btPreset);
    connect(FUi->btReset, &QPushButton::clicked, this, [this] { btResetClick(); });
    connect(chOn, &QCheckBox::clicked, this, [this] { chOnClick(); });
    // Prescan belongs to the profile, not to the effects record, so it is stored directly without
    // Apply and is not part of a preset.
    connect(chAutoAmpPrescan, &QCheckBox::clicked, this, [this] {
        if (TProfile* p = com_settings::CurrentProfile(); p && FPresetLoaded) p->AutoAmpUsePrescan = chAutoAmpPrescan->isChecked();
    });
    hv_utils::SetDefaultFormFont(this);
}

TAutoAmpFrm::~TAutoAmpFrm() = default;

void TAutoAmpFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("FX.Captions"), false);
    QPushButton* ok = FUi->btOK;
    ok->setMinimumWidth(QFontMetrics(ok->font()).horizontalAdvance(ok->text()) + hv_utils::ScaleDPI(16));
    com_settings::ApplyAuxFont(this);
    settings_bars::PlaceBars(this, {datarg, daquiet, darate, dadelay},
                             {FUi->laydatarg, FUi->laydaquiet, FUi->laydarate, FUi->laydadelay}, QStringLiteral("-60.0 dB"));
    UpdateControls();
    StartPresets(frm_autoamp::GetAutoAmpPresetFolder(), QStringLiteral("prs"));
}

// Closes the gate, fills every control, then applies once. Without a profile the prescan box keeps
// its present state.
void TAutoAmpFrm::UpdateControls() {
    FPresetLoaded = false;
    const TFXParams& fx = com_settings::FXParams();
    datarg->SetValue(AutoAmpDecibels(fx.AutoAmpPreset.target_lev));
    daquiet->SetValue(AutoAmpDecibels(fx.AutoAmpPreset.quiet_lev));
    darate->SetValue(fx.AutoAmpPreset.rate);
    dadelay->SetValue(fx.AutoAmpPreset.delay);
    chOn->setChecked(fx.AutoAmpOn);
    if (const TProfile* p = com_settings::CurrentProfile()) chAutoAmpPrescan->setChecked(p->AutoAmpUsePrescan);
    FPresetLoaded = true;
    Apply();
}

// Leaves AutoAmpOn alone; chOnClick sets that before calling here. An empty applier is skipped, so
// the record is still updated.
void TAutoAmpFrm::Apply() {
    TFXParams& fx = com_settings::FXParams();
    fx.AutoAmpPreset.target_lev = AutoAmpLevel(datarg->Value());
    fx.AutoAmpPreset.quiet_lev = AutoAmpLevel(daquiet->Value());
    fx.AutoAmpPreset.rate = darate->Value();
    fx.AutoAmpPreset.delay = dadelay->Value();
    if (AutoAmpApplier()) AutoAmpApplier()();
}

void TAutoAmpFrm::chOnClick() {
    if (!FPresetLoaded) return;
    com_settings::FXParams().AutoAmpOn = chOn->isChecked();
    Apply();
}

// With the gate closed the four defaults reach the players in one Apply instead of one by one. The
// on/off switch and prescan stay as they are.
void TAutoAmpFrm::btResetClick() {
    FPresetLoaded = false;
    datarg->SetValue(0.0f);
    daquiet->SetValue(-29.0f);
    darate->SetValue(0.1f);
    dadelay->SetValue(1.0f);
    FPresetLoaded = true;
    Apply();
}

// Saves from the record, which Apply keeps equal to the sliders. A name made only of invalid
// characters or spaces ends up empty and writes no file. WritePreset reports failure as a
// non-empty text.
void TAutoAmpFrm::Save1Click() {
    QString name;
    if (cv_preset::AskPresetName(QStringLiteral("Save preset"), QStringLiteral("Name:"), name)) {
        name = hv_utils::RemoveInvalidFileNameChars(name).trimmed();
        if (name.isEmpty()) {
            ui::service().messageBox(QStringLiteral("Unable to save preset: the name is empty."), QStringLiteral("Error"),
                                     ui::MB_ICONERROR);
        } else {
            const TFXParams& fx = com_settings::FXParams();
            settings_presets::TAutoAmpValues v;
            v.TargetLevel = fx.AutoAmpPreset.target_lev;
            v.QuietLevel = fx.AutoAmpPreset.quiet_lev;
            v.Rate = fx.AutoAmpPreset.rate;
            v.Delay = fx.AutoAmpPreset.delay;
            const QString error = settings_presets::WritePreset(
                frm_autoamp::GetAutoAmpPresetFolder() + name + QStringLiteral(".prs"), settings_presets::EncodeAutoAmp(v));
            if (!error.isEmpty())
                ui::service().messageBox(QStringLiteral("Unable to save preset: ") + error, QStringLiteral("Error"),
                                         ui::MB_ICONERROR);
        }
    }
    UpdatePresetMenus();
}

// Reads into a local value first, so a file that fails to read leaves the record untouched.
// UpdateControls then shows the new values and applies them.
void TAutoAmpFrm::LoadPreset(const QString& AFile) {
    // A file gone since the menu was filled changes nothing; one that does not read is said.
    if (!QFileInfo::exists(AFile)) return;
    settings_presets::TAutoAmpValues v;
    if (QString reason; !settings_presets::ReadAutoAmp(AFile, v, &reason)) return ShowLoadError(reason);
    TFXParams& fx = com_settings::FXParams();
    fx.AutoAmpPreset.target_lev = v.TargetLevel;
    fx.AutoAmpPreset.quiet_lev = v.QuietLevel;
    fx.AutoAmpPreset.rate = v.Rate;
    fx.AutoAmpPreset.delay = v.Delay;
    UpdateControls();
}

namespace frm_autoamp {

void ShowAutoAmpWindow() {
    if (!AutoAmpWindowRef()) AutoAmpWindowRef() = new TAutoAmpFrm(nullptr);
    AutoAmpWindowRef()->show();
    AutoAmpWindowRef()->raise();
    AutoAmpWindowRef()->activateWindow();
}

TAutoAmpFrm* AutoAmpWindow() { return AutoAmpWindowRef(); }

QString GetAutoAmpPresetFolder() { return com_settings::DataFolder() + QStringLiteral("Presets/AutoAmp/"); }

void SetAutoAmpApplier(std::function<void()> AApply) { AutoAmpApplier() = std::move(AApply); }

} // namespace frm_autoamp
