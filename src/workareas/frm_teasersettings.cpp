/*
 * Puts seven player settings on a form and carries their values both ways. The constructor builds
 * the controls once and leaves them unfilled; showEvent runs LoadValues, so edits dropped by
 * Cancel are replaced at the next showing. OK runs StoreValues and then accepts, while Cancel only
 * rejects. The settings are changed in memory; nothing here writes them to a file.
 */
#include "frm_teasersettings.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using hv_utils::ScaleDPI;

namespace {

// Rounds instead of truncating, because most tenths have no exact double: a product just under 300
// still gives 300. The highest limit among the boxes, 86400 s, becomes 86400000 and fits a qint32.
qint32 SecondsToMs(double ASeconds) { return qint32(std::lround(ASeconds * 1000.0)); }

} // namespace

TTeaserSettingsFrm::TTeaserSettingsFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TeaserSettingsFrm"));
    setWindowTitle(QStringLiteral("Global Teaser Settings"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(ScaleDPI(8));
    int row = 0;
    // Adds a label and its box as one grid row and advances row for the next call. The label's
    // object name drops the first character of AName, so uFadeIn goes with lbFadeIn.
    auto number = [&](const char* AName, const QString& ACaption, double AMax, int ADecimals) {
        auto* label = new QLabel(ACaption, this);
        label->setObjectName(QLatin1String("lb") + QLatin1String(AName + 1));
        auto* box = new THvNumberBox(this);
        box->setObjectName(QLatin1String(AName));
        box->setRange(0, AMax);
        box->setDecimals(ADecimals);
        box->setSingleStep(ADecimals ? 0.1 : 1);
        box->setMinimumWidth(ScaleDPI(90));
        box->AssociateLabel = label;
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        FLabels << label;
        ++row;
        return box;
    };
    uFadeIn = number("uFadeIn", QStringLiteral("Fade In"), 60, 1);
    uMix = number("uMix", QStringLiteral("Mix"), 60, 1);
    uFadeOut = number("uFadeOut", QStringLiteral("Fade Out"), 60, 1);
    uShort = number("uShort", QStringLiteral("Exclude tracks shorter than"), 30, 1);
    uLong = number("uLong", QStringLiteral("Exclude tracks longer than"), 86400, 1);
    chExcludeFT = new QCheckBox(QStringLiteral("Exclude file types"), this);
    chExcludeFT->setObjectName(QStringLiteral("chExcludeFT"));
    // This row does not go through the lambda, so it has to advance row itself; otherwise the
    // rating box would land in the same cells.
    grid->addWidget(chExcludeFT, row++, 0, 1, 2);
    nbMinRating = number("nbMinRating", QStringLiteral("Min track rating"), 10, 0);
    // The empty third column takes the spare width, which keeps labels and boxes together at the
    // left.
    grid->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btCancel"));
    buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("btHelp"));
    // Stores before accept, so code waiting for the dialog to finish already finds the new
    // settings.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        StoreValues();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { hv_utils::ShowHelpTopic(QStringLiteral("::/Teasers.htm")); });

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addWidget(buttons);

    com_settings::TranslateForm(this, QStringLiteral("TeaserSettings.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // Runs after TranslateForm, so the accessible names are taken from the translated labels.
    for (QLabel* l : FLabels)
        if (auto* box = qobject_cast<THvNumberBox*>(l->buddy())) box->AccessibleName = l->text();
    setTabOrder(uFadeIn, uMix);
    setTabOrder(uMix, uFadeOut);
    setTabOrder(uFadeOut, uShort);
    setTabOrder(uShort, uLong);
    setTabOrder(uLong, chExcludeFT);
    setTabOrder(chExcludeFT, nbMinRating);
}

void TTeaserSettingsFrm::showEvent(QShowEvent* e) {
    LoadValues();
    QDialog::showEvent(e);
}

void TTeaserSettingsFrm::LoadValues() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    // Without player settings the controls keep what they hold.
    if (!ini) return;
    // The divisor is a double on purpose: 1500 ms must show as 1.5, where an integer division
    // would give 1.
    uFadeIn->setValue(ini->VOFadeIn / 1000.0);
    uMix->setValue(ini->VOMix / 1000.0);
    uFadeOut->setValue(ini->VOFadeOut / 1000.0);
    uShort->setValue(ini->VOExcludeShort / 1000.0);
    uLong->setValue(ini->VOExcludeLong / 1000.0);
    chExcludeFT->setChecked(ini->VOExFileTypes);
    nbMinRating->setValue(ini->VOMinTrackRating);
}

void TTeaserSettingsFrm::StoreValues() {
    TPlayerIni* ini = com_settings::PlayerIni();
    // OK still closes the dialog in this case, but nothing is stored.
    if (!ini) return;
    ini->VOFadeIn = SecondsToMs(uFadeIn->value());
    ini->VOMix = SecondsToMs(uMix->value());
    ini->VOFadeOut = SecondsToMs(uFadeOut->value());
    ini->VOExcludeShort = SecondsToMs(uShort->value());
    ini->VOExcludeLong = SecondsToMs(uLong->value());
    ini->VOExFileTypes = chExcludeFT->isChecked();
    ini->VOMinTrackRating = int(std::lround(nbMinRating->value()));
}
