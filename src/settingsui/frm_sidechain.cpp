#include "frm_sidechain.h"

#include "TBar.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_sidechain.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

void Setup(TLBar* ABar, const QString& ACaption, float AMin, float AMax, int APrec, const QString& AUnit) {
    ABar->SetMinValue(AMin);
    ABar->SetMaxValue(AMax);
    ABar->SetPrec(APrec);
    ABar->Set_unit(AUnit);
    ABar->SetCaption(ACaption);
}

} // namespace

TSidechainFrm::TSidechainFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TSidechainFrm>()) {
    FUi->setupUi(this);
    cpThres = FUi->cpThres;
    cpAttack = FUi->cpAttack;
    cpRelease = FUi->cpRelease;
    cpFadein = FUi->cpFadein;
    cpFadeout = FUi->cpFadeout;
    Setup(cpThres, QStringLiteral("Threshold"), -30.0f, 0.0f, 1, QStringLiteral("dB"));
    Setup(cpAttack, QStringLiteral("Attack"), 1.0f, 1000.0f, 0, QStringLiteral("ms"));
    Setup(cpRelease, QStringLiteral("Release"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    Setup(cpFadein, QStringLiteral("Fade in"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    Setup(cpFadeout, QStringLiteral("Fade out"), 1.0f, 2000.0f, 0, QStringLiteral("ms"));
    for (TLBar* b : {cpThres, cpAttack, cpRelease, cpFadein, cpFadeout}) b->Loaded();
    connect(FUi->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Sidechain.Captions"), false);
}

TSidechainFrm::~TSidechainFrm() = default;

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
    s->MicSidechainAttack = int(std::trunc(cpAttack->Value()));
    s->MicSidechainRelease = int(std::trunc(cpRelease->Value()));
    s->MicSidechainFadeIn = int(std::trunc(cpFadein->Value()));
    s->MicSidechainFadeOut = int(std::trunc(cpFadeout->Value()));
}

void TSidechainFrm::Button2Click() {
    cpThres->SetValue(-10.0f);
    cpAttack->SetValue(50.0f);
    cpRelease->SetValue(300.0f);
    cpFadein->SetValue(50.0f);
    cpFadeout->SetValue(75.0f);
}

void TSidechainFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    // Each bar between its caption (left) and its value (right), both its siblings.
    const QFontMetrics fm(font());
    const int gap = hv_utils::ScaleDPI(9);
    int caption = 0;
    for (TLBar* b : {cpThres, cpAttack, cpRelease, cpFadein, cpFadeout}) caption = std::max(caption, fm.horizontalAdvance(b->Caption()));
    for (QHBoxLayout* l : {FUi->laycpThres, FUi->laycpAttack, FUi->laycpRelease, FUi->laycpFadein, FUi->laycpFadeout}) {
        l->setContentsMargins(caption + 2 * gap, 0, fm.horizontalAdvance(QStringLiteral("-30.0 dB")) + 2 * gap, 0);
    }
    for (TLBar* b : {cpThres, cpAttack, cpRelease, cpFadein, cpFadeout}) b->SetLabelSpacing(gap);
    QDialog::showEvent(AEvent);
}
