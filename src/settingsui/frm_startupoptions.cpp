/*
 * Carries the start-minimised flag and the start-up delay between the player settings and two
 * controls. The constructor only builds and translates the form, so UpdateControls must run before
 * the dialog shows stored values, and nothing is written back until UpdateSettings is called.
 */
#include "frm_startupoptions.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "ui_frm_startupoptions.h"

#include <QCheckBox>
#include <QSpinBox>

TStartupOptionsFrm::TStartupOptionsFrm(QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TStartupOptionsFrm>()) {
    FUi->setupUi(this);
    chStartMinimized = FUi->chStartMinimized;
    edDelay = FUi->edDelay;
    com_settings::TranslateForm(this, QStringLiteral("StartupOptions.Captions"), false);
    com_settings::ApplyAuxFont(this);
}

TStartupOptionsFrm::~TStartupOptionsFrm() = default;

void TStartupOptionsFrm::UpdateControls() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    chStartMinimized->setChecked(p->StartMinimized);
    edDelay->setValue(p->StartupDelay); // the box keeps it within 0 .. 100
}

// Does nothing when there are no player settings.
void TStartupOptionsFrm::UpdateSettings() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    p->StartMinimized = chStartMinimized->isChecked();
    p->StartupDelay = edDelay->value();
}
