/*
 * Connects the silence detector's controls to the active profile. Simple fields go through the
 * bindings registered in the constructor, which the base class's Load and Store work on; the
 * reaction is a group of three radio buttons with no binding, so Load and Store here translate it
 * by hand after the base call. The interval label is derived from the slider and also serves as
 * the slider's accessible value.
 */
#include "fr_settings_silence.h"

#include "frm_settings.h"

#include "HvAccessibleControls.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "ui_fr_settings_silence.h"
#include "ui_service.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace settingsui {

TSilenceCard::TSilenceCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TSilenceCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("cbQuiet"), profile, "QOn", Boolean());
    Bindings.Add(QStringLiteral("tbTime"), profile, "QInterval", Integer());
    Bindings.Add(QStringLiteral("uQThreshold"), profile, "QThreshold", DecibelsAsRatio());
    Bindings.Add(QStringLiteral("edList"), profile, "QList", Text());
    Bindings.Add(QStringLiteral("chLoadAuxWhenEmpty"), profile, "QLoadAuxWhenEmpty", Boolean());
    Bindings.Add(QStringLiteral("chShuffleAuxList"), profile, "QShuffleAux", Boolean());
    connect(FUi->tbTime, &QSlider::valueChanged, this, [this] { tbTimeChange(); });
    FUi->tbTime->OnGetAccessibleValue = [this](QObject*, QString& AValue) { AValue = FUi->Label5->text(); };
    connect(FUi->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

TSilenceCard::~TSilenceCard() = default;

void TSilenceCard::tbTimeChange() {
    const int p = FUi->tbTime->value();
    // The seconds are padded to two digits: a slider value of 125 gives 2 and 05, a value of 60
    // gives 1 and 00.
    FUi->Label5->setText(QStringLiteral("%1 %2 %3 %4")
                             .arg(p / 60)
                             .arg(com_settings::LangStrings[53])
                             .arg(p % 60, 2, 10, QLatin1Char('0'))
                             .arg(com_settings::LangStrings[66]));
}

void TSilenceCard::Button4Click() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
    req.defaultExt = QStringLiteral("m3u");
    QStringList files;
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edList->setText(files.first());
}

void TSilenceCard::Load() {
    TSettingsCard::Load();
    if (const TProfile* p = Dialog().Profile) {
        // A value other than 2 or 3 selects the first button, and Store then writes it back as 1.
        if (p->QAction == 2) FUi->RadioButton2->setChecked(true);
        else if (p->QAction == 3) FUi->RadioButton3->setChecked(true);
        else FUi->RadioButton1->setChecked(true);
    }
    // The slider signals a change only when its value differs, so a loaded interval equal to the
    // current one would leave the label without its text.
    tbTimeChange();
}

void TSilenceCard::Store() {
    TSettingsCard::Store();
    if (TProfile* p = Dialog().Profile)
        p->QAction = FUi->RadioButton2->isChecked() ? 2 : FUi->RadioButton3->isChecked() ? 3 : 1;
}

} // namespace settingsui
