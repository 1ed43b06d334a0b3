#include "frm_autoamp.h"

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
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QPointer<TAutoAmpFrm>& Window() {
    static QPointer<TAutoAmpFrm> w;
    return w;
}

std::function<void()>& Applier() {
    static std::function<void()> apply = [] {
        if (TdmPlayer* m = dm_player::Module()) m->DoUpdateAutoAmp();
    };
    return apply;
}

void Setup(TLBar* ABar, const QString& ACaption, float AMin, float AMax, int APrec, const QString& AUnit) {
    ABar->SetMinValue(AMin);
    ABar->SetMaxValue(AMax);
    ABar->SetPrec(APrec);
    ABar->Set_unit(AUnit);
    ABar->SetCaption(ACaption);
    ABar->Loaded();
}

float Decibels(float ALevel) { return float(20.0 * std::log10(std::clamp(double(ALevel), 0.0001, 1.0))); }
float Level(float ADecibels) { return float(std::pow(10.0, double(ADecibels) / 20.0)); }

} // namespace

TAutoAmpFrm::TAutoAmpFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TAutoAmpFrm>()) {
    FUi->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    datarg = FUi->datarg;
    daquiet = FUi->daquiet;
    darate = FUi->darate;
    dadelay = FUi->dadelay;
    chOn = FUi->chOn;
    chAutoAmpPrescan = FUi->chAutoAmpPrescan;
    Setup(datarg, QStringLiteral("Target level"), -15.0f, 0.0f, 1, QStringLiteral("dB"));
    Setup(daquiet, QStringLiteral("Silence level"), -60.0f, 0.0f, 1, QStringLiteral("dB"));
    Setup(darate, QStringLiteral("Change Amount"), 0.01f, 1.0f, 2, QString());
    Setup(dadelay, QStringLiteral("Change Delay"), 0.1f, 10.0f, 1, QStringLiteral("sec"));
    for (TLBar* b : {datarg, daquiet, darate, dadelay})
        b->OnValueChange = [this](QObject*) {
            if (FPresetLoaded) Apply();
        };
    PresetMenu = new QMenu(this);
    Load1 = PresetMenu->addMenu(QStringLiteral("Load"));
    Save1 = PresetMenu->addAction(QStringLiteral("Save..."));
    Delete1 = PresetMenu->addMenu(QStringLiteral("Delete"));
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(FUi->btPreset, &QPushButton::clicked, this, [this] { btPresetClick(); });
    connect(FUi->btReset, &QPushButton::clicked, this, [this] { btResetClick(); });
    connect(chOn, &QCheckBox::clicked, this, [this] { chOnClick(); });
    connect(chAutoAmpPrescan, &QCheckBox::clicked, this, [this] {
        if (TProfile* p = com_settings::CurrentProfile(); p && FPresetLoaded) p->AutoAmpUsePrescan = chAutoAmpPrescan->isChecked();
    });
    hv_utils::SetDefaultFormFont(this);
}

TAutoAmpFrm::~TAutoAmpFrm() = default;

void TAutoAmpFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("FX.Captions"), false);
        QPushButton* ok = FUi->btOK;
        ok->setMinimumWidth(QFontMetrics(ok->font()).horizontalAdvance(ok->text()) + hv_utils::ScaleDPI(16));
        com_settings::ApplyAuxFont(this);
        // Each bar between its caption (left) and its value (right), both its siblings.
        const QFontMetrics fm(font());
        const int gap = hv_utils::ScaleDPI(9);
        int caption = 0;
        for (TLBar* b : {datarg, daquiet, darate, dadelay}) caption = std::max(caption, fm.horizontalAdvance(b->Caption()));
        for (QHBoxLayout* l : {FUi->laydatarg, FUi->laydaquiet, FUi->laydarate, FUi->laydadelay})
            l->setContentsMargins(caption + 2 * gap, 0, fm.horizontalAdvance(QStringLiteral("-60.0 dB")) + 2 * gap, 0);
        for (TLBar* b : {datarg, daquiet, darate, dadelay}) b->SetLabelSpacing(gap);
        UpdateControls();
        FPresetManager = std::make_unique<TPresetManager>(
            frm_autoamp::GetAutoAmpPresetFolder(), Load1, Delete1, this, [this](const QString& f) { LoadPreset(f); },
            QStringLiteral("prs"));
        FPresetManager->UpdateMenus();
    }
    QDialog::showEvent(AEvent);
}

void TAutoAmpFrm::UpdateControls() {
    FPresetLoaded = false;
    const TFXParams& fx = com_settings::FXParams();
    datarg->SetValue(Decibels(fx.AutoAmpPreset.target_lev));
    daquiet->SetValue(Decibels(fx.AutoAmpPreset.quiet_lev));
    darate->SetValue(fx.AutoAmpPreset.rate);
    dadelay->SetValue(fx.AutoAmpPreset.delay);
    chOn->setChecked(fx.AutoAmpOn);
    if (const TProfile* p = com_settings::CurrentProfile()) chAutoAmpPrescan->setChecked(p->AutoAmpUsePrescan);
    FPresetLoaded = true;
    Apply();
}

void TAutoAmpFrm::Apply() {
    TFXParams& fx = com_settings::FXParams();
    fx.AutoAmpPreset.target_lev = Level(datarg->Value());
    fx.AutoAmpPreset.quiet_lev = Level(daquiet->Value());
    fx.AutoAmpPreset.rate = darate->Value();
    fx.AutoAmpPreset.delay = dadelay->Value();
    if (Applier()) Applier()();
}

void TAutoAmpFrm::chOnClick() {
    if (!FPresetLoaded) return;
    com_settings::FXParams().AutoAmpOn = chOn->isChecked();
    Apply();
}

void TAutoAmpFrm::btResetClick() {
    FPresetLoaded = false;
    datarg->SetValue(0.0f);
    daquiet->SetValue(-29.0f);
    darate->SetValue(0.1f);
    dadelay->SetValue(1.0f);
    FPresetLoaded = true;
    Apply();
}

void TAutoAmpFrm::btPresetClick() {
    if (FPresetManager) FPresetManager->UpdateMenus();
    PresetMenu->popup(FUi->btPreset->mapToGlobal(QPoint(0, FUi->btPreset->height())));
}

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
    if (FPresetManager) FPresetManager->UpdateMenus();
}

void TAutoAmpFrm::LoadPreset(const QString& AFile) {
    settings_presets::TAutoAmpValues v;
    if (!settings_presets::ReadAutoAmp(AFile, v)) return;
    TFXParams& fx = com_settings::FXParams();
    fx.AutoAmpPreset.target_lev = v.TargetLevel;
    fx.AutoAmpPreset.quiet_lev = v.QuietLevel;
    fx.AutoAmpPreset.rate = v.Rate;
    fx.AutoAmpPreset.delay = v.Delay;
    UpdateControls();
}

namespace frm_autoamp {

void ShowAutoAmpWindow() {
    if (!Window()) Window() = new TAutoAmpFrm(nullptr);
    Window()->show();
    Window()->raise();
    Window()->activateWindow();
}

TAutoAmpFrm* AutoAmpWindow() { return Window(); }

QString GetAutoAmpPresetFolder() { return com_settings::DataFolder() + QStringLiteral("Presets/AutoAmp/"); }

void SetAutoAmpApplier(std::function<void()> AApply) { Applier() = std::move(AApply); }

} // namespace frm_autoamp
