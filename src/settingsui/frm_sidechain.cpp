/*
 * Puts five microphone sidechain values on bars and takes them back into the system settings. The
 * constructor gives each bar its range before any value is set; UpdateControls then loads the
 * bars, and UpdateSettings stores them when called. Moving a bar or pressing Button2 changes only
 * what is shown, so edits stay in the dialog until UpdateSettings runs.
 */
#include "frm_sidechain.h"

#include "settings_bars.h"

#include "TBar.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_ui.h"
#include "ui_frm_sidechain.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <cmath>

TSidechainFrm::TSidechainFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TSidechainFrm>()) {
    FUi->setupUi(this);
    cpThres = FUi->cpThres;
    cpAttack = FUi->cpAttack;
    cpRelease = FUi->cpRelease;
    cpFadein = FUi->cpFadein;
    cpFadeout = FUi->cpFadeout;
    settings_bars::Setup(cpThres, QStringLiteral("Threshold"), -30.0f, 0.0f, 1, QStringLiteral("dB"));
    settings_bars::Setup(cpAttack, QStringLiteral("Attack"), 1.0f, 1000.0f, 0, QStringLiteral("ms"));
    settings_bars::Setup(cpRelease, QStringLiteral("Release"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    settings_bars::Setup(cpFadein, QStringLiteral("Fade in"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    settings_bars::Setup(cpFadeout, QStringLiteral("Fade out"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    connect(FUi->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Sidechain.Captions"), false);
}

TSidechainFrm::~TSidechainFrm() = default;

// Without a settings object this returns early and the bars keep what they show.
void TSidechainFrm::UpdateControls() {
    const TSystemIni* s = com_settings::SystemIni();
    if (!s) return;
    cpThres->SetValue(float(s->MicSidechainThreshold));
    cpAttack->SetValue(float(s->MicSidechainAttack));
    cpRelease->SetValue(float(s->MicSidechainRelease));
    cpFadein->SetValue(float(s->MicSidechainFadeIn));
    cpFadeout->SetValue(float(s->MicSidechainFadeOut));
}

void TSidechainFrm::UpdateSettings() {
    TSystemIni* s = com_settings::SystemIni();
    if (!s) return;
    s->MicSidechainThreshold = cpThres->Value();
    // The cast needs a whole number, and truncation drops the fraction rather than rounding: a bar
    // at 50.9 ms is stored as 50. The threshold above is not truncated, so -12.5 dB keeps its
    // half.
    s->MicSidechainAttack = int(std::trunc(cpAttack->Value()));
    s->MicSidechainRelease = int(std::trunc(cpRelease->Value()));
    s->MicSidechainFadeIn = int(std::trunc(cpFadein->Value()));
    s->MicSidechainFadeOut = int(std::trunc(cpFadeout->Value()));
}

// Each preset lies inside the range given in the constructor, so a change to one must be checked
// against the other.
void TSidechainFrm::Button2Click() {
    cpThres->SetValue(-10.0f);
    cpAttack->SetValue(50.0f);
    cpRelease->SetValue(300.0f);
    cpFadein->SetValue(50.0f);
    cpFadeout->SetValue(75.0f);
}

void TSidechainFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    // Bars and layouts are listed in the same order, so a new bar needs its layout at the same
    // position.
    settings_bars::PlaceBars(this, {cpThres, cpAttack, cpRelease, cpFadein, cpFadeout}, {FUi->laycpThres, FUi->laycpAttack, FUi->laycpRelease, FUi->laycpFadein, FUi->laycpFadeout}, QStringLiteral("-30.0 dB"));
    QDialog::showEvent(AEvent);
}
