/*
 * Edits the level of one gain item with a single slider and holds the settings_effects helpers
 * that the compressor window uses too. FormShow sets the slider before InitFinished, so only later
 * moves pass SliderChange's check, are written to the item and go on to its running effect.
 */
#include "frm_DSPGain.h"

#include "settings_bars.h"

#include "TBar.h"
#include "com_settings_current.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_formhook.h"
#include "hv_utils_ui.h"
#include "ui_frm_DSPGain.h"

#include <QHBoxLayout>
#include <QPointer>

namespace {

QPointer<TGainDSPFrm>& GainWindowRef() {
    static QPointer<TGainDSPFrm> w;
    return w;
}

} // namespace

namespace settings_effects {

double ParamValue(const QString& AText) {
    bool ok = false;
    const double v = AText.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Seven digits hide the noise of a float widened to double: 0.1f gives "0.1", not "0.1000000015".
QString ParamText(double AValue) { return QString::number(AValue, 'g', 7); }

void UpdateRunningEffect(TDSPItemC* AItem) {
    if (!AItem) return;
    // An item without a running effect, or with one of another class, is left alone.
    if (auto* fx = dynamic_cast<TIntegratedDSP*>(AItem->IntDsp.get())) fx->UpdateDSP();
}

} // namespace settings_effects

TGainDSPFrm::TGainDSPFrm(QWidget* AParent) : TEffectWindow(AParent), FUi(std::make_unique<Ui::TGainDSPFrm>()) {
    FUi->setupUi(this);
    cpGain = FUi->cpGain;
    settings_bars::Setup(cpGain, QStringLiteral("Gain"), -30.0f, 30.0f, 0, QStringLiteral("dB"));
    cpGain->OnValueChange = [this](QObject*) { SliderChange(); };
    hv_utils::SetDefaultFormFont(this);
}

TGainDSPFrm::~TGainDSPFrm() = default;

void TGainDSPFrm::FormShow() {
    com_settings::ApplyAuxFont(this);
    settings_bars::PlaceBars(this, {cpGain}, {FUi->laycpGain}, QStringLiteral("+30 dB"));
    cpGain->SetValue(D && D->Params.size() == 1 ? float(settings_effects::ParamValue(D->Params[0])) : 0.0f);
    InitFinished = true;
}

void TGainDSPFrm::SliderChange() {
    if (!InitFinished || !D) return;
    D->Params = QStringList{settings_effects::ParamText(cpGain->Value())};
    settings_effects::UpdateRunningEffect(D);
}

namespace frm_DSPGain {

void ShowGainWindow(TDSPItemC* AItem) { settings_fxwindow::ShowItemWindow(GainWindowRef(), AItem); }

void CloseGainWindow() { settings_fxwindow::CloseItemWindow(GainWindowRef()); }

TGainDSPFrm* GainWindow() { return GainWindowRef(); }

} // namespace frm_DSPGain
