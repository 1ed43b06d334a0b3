/*
 * Edits the five parameters of one compressor item with sliders and keeps them as named preset
 * files. FormShow fills the sliders first and sets InitFinished afterwards, so moves made while
 * filling do not reach the item. From then on a move goes through SliderChange, which rewrites the
 * item's parameter list and has the running effect read it. Loading a preset moves the sliders and
 * writes no parameters itself. Sliders, parameter list and preset values share one order: gain,
 * threshold, ratio, attack, release.
 */
#include "frm_DSPCompressor.h"

#include "frm_DSPGain.h"
#include "settings_bars.h"
#include "settings_presets.h"

#include "TBar.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_formhook.h"
#include "cv_preset.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "ui_frm_DSPCompressor.h"
#include "ui_service.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

// The one window pointer, returned by reference so that showing and closing work on the same
// variable. A QPointer turns null by itself when its window is deleted.
QPointer<TCompressorDSPFrm>& CompressorWindowRef() {
    static QPointer<TCompressorDSPFrm> w;
    return w;
}

} // namespace

TCompressorDSPFrm::TCompressorDSPFrm(QWidget* AParent)
    : TPresetEffectWindow(AParent), FUi(std::make_unique<Ui::TCompressorDSPFrm>()) {
    FUi->setupUi(this);
    cpGain = FUi->cpGain;
    cpThres = FUi->cpThres;
    cpRatio = FUi->cpRatio;
    cpAttack = FUi->cpAttack;
    cpRelease = FUi->cpRelease;
    settings_bars::Setup(cpGain, QStringLiteral("Gain"), -30.0f, 30.0f, 0, QStringLiteral("dB"));
    settings_bars::Setup(cpThres, QStringLiteral("Threshold"), -30.0f, 0.0f, 0, QStringLiteral("dB"));
    settings_bars::Setup(cpRatio, QStringLiteral("Ratio"), 1.0f, 20.0f, 1, QString());
    settings_bars::Setup(cpAttack, QStringLiteral("Attack"), 1.0f, 1000.0f, 0, QStringLiteral("ms"));
    settings_bars::Setup(cpRelease, QStringLiteral("Release"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    cpRatio->OnGetAccessibleValue = [this](QObject*, QString& AValue) {
        // The bar's position counts tenths: 50 is read out as "5.0".
        AValue = QString::asprintf("%.1f", cpRatio->value() / 10.0);
    };
    for (TLBar* b : {cpGain, cpThres, cpRatio, cpAttack, cpRelease}) b->OnValueChange = [this](QObject*) { SliderChange(); };
    SetPresetButton(FUi->btPreset);
    connect(FUi->btReset, &QPushButton::clicked, this, [this] { btResetClick(); });
    hv_utils::SetDefaultFormFont(this);
}

TCompressorDSPFrm::~TCompressorDSPFrm() = default;

void TCompressorDSPFrm::FormShow() {
    cv_formhook::RunFormShowHook(this);
    com_settings::ApplyAuxFont(this);
    settings_bars::PlaceBars(this, {cpGain, cpThres, cpRatio, cpAttack, cpRelease},
                             {FUi->laycpGain, FUi->laycpThres, FUi->laycpRatio, FUi->laycpAttack, FUi->laycpRelease},
                             QStringLiteral("2000 ms"));
    // Exactly five texts are taken as stored values; with another count, or no item, the defaults
    // are shown. InitFinished is still false at the first showing, so these defaults stay out of
    // the item until a slider is moved.
    if (D && D->Params.size() == 5) {
        TLBar* const bars[] = {cpGain, cpThres, cpRatio, cpAttack, cpRelease};
        for (int i = 0; i < 5; ++i) bars[i]->SetValue(float(settings_effects::ParamValue(D->Params[i])));
    } else {
        btResetClick();
    }
    InitFinished = true;
    StartPresets(frm_DSPCompressor::GetCompressorPresetFolder(), QStringLiteral("cmp"));
}

void TCompressorDSPFrm::SliderChange() {
    if (!InitFinished || !D) return;
    QStringList params;
    // The whole list is rebuilt at each move, so an item without its five texts gets them all, in
    // order, at the first one.
    for (TLBar* b : {cpGain, cpThres, cpRatio, cpAttack, cpRelease}) params << settings_effects::ParamText(b->Value());
    D->Params = params;
    settings_effects::UpdateRunningEffect(D);
}

void TCompressorDSPFrm::btResetClick() {
    cpGain->SetValue(4.0f);
    cpThres->SetValue(-16.0f);
    cpRatio->SetValue(5.0f);
    cpAttack->SetValue(10.0f);
    cpRelease->SetValue(200.0f);
    settings_effects::UpdateRunningEffect(D);
}

void TCompressorDSPFrm::Save1Click() {
    QString name = D ? D->PresetName : QString();
    if (cv_preset::AskPresetName(QStringLiteral("Save"), QStringLiteral("Preset name"), name)) {
        name = hv_utils::RemoveInvalidFileNameChars(name).trimmed();
        // The item's parameters; an item without its five (no slider moved yet) saves the
        // values the window shows, not five zeros.
        settings_presets::TCompressorValues v{};
        TLBar* const bars[] = {cpGain, cpThres, cpRatio, cpAttack, cpRelease};
        const bool own = D && D->Params.size() >= 5;
        for (int i = 0; i < 5; ++i)
            v[std::size_t(i)] = own ? settings_effects::ParamValue(D->Params[i]) : double(bars[i]->Value());
        // An empty error text means success. A name with nothing left after cleaning stops here,
        // before a file called just ".cmp" could be written.
        const QString error =
            name.isEmpty() ? QStringLiteral("the name is empty.")
                           : settings_presets::WritePreset(frm_DSPCompressor::GetCompressorPresetFolder() + name + QStringLiteral(".cmp"),
                                                           settings_presets::EncodeCompressor(v));
        if (error.isEmpty()) {
            // Set only once the file is written; a failed save keeps the old preset name.
            if (D) D->PresetName = name;
        } else {
            ui::service().messageBox(QStringLiteral("Unable to save preset: ") + error, QStringLiteral("Error"), ui::MB_ICONERROR);
        }
    }
    UpdatePresetMenus();
}

void TCompressorDSPFrm::LoadPreset(const QString& AFile) {
    // A file gone since the menu was filled changes nothing; one that does not read is said.
    if (!QFileInfo::exists(AFile)) return;
    settings_presets::TCompressorValues v{};
    // A failed read returns before any slider moves, so values and preset name stay as they were.
    if (QString reason; !settings_presets::ReadCompressor(AFile, v, &reason)) return ShowLoadError(reason);
    TLBar* const bars[] = {cpGain, cpThres, cpRatio, cpAttack, cpRelease};
    for (int i = 0; i < 5; ++i) bars[i]->SetValue(float(v[std::size_t(i)]));
    // Only the last suffix is cut: "Voice.v2.cmp" gives "Voice.v2".
    if (D) D->PresetName = QFileInfo(AFile).completeBaseName();
}

namespace frm_DSPCompressor {

void ShowCompressorWindow(TDSPItemC* AItem) { settings_fxwindow::ShowItemWindow(CompressorWindowRef(), AItem); }

void CloseCompressorWindow() { settings_fxwindow::CloseItemWindow(CompressorWindowRef()); }

TCompressorDSPFrm* CompressorWindow() { return CompressorWindowRef(); }

// The closing slash is needed: Save1Click appends the file name directly.
QString GetCompressorPresetFolder() { return com_settings::DataFolder() + QStringLiteral("Presets/Compressor/"); }

} // namespace frm_DSPCompressor
