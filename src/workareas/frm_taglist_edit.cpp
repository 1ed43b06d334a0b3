/*
 * Lets the operator set the name and colour of one tag definition and keeps the dialog open until
 * the name can be used. Entry 0 of the colour box is a slot whose colour changes, while the
 * entries after it are fixed; each entry carries its colour as item data, which is what
 * SelectedColor reads. FLastColorIndex follows the accepted entry, so that a cancelled colour
 * dialog can return to it. The opener sets FTags and FEditIdx before OK is pressed, since
 * btOKClick checks the name against them.
 */
#include "frm_taglist_edit.h"

#include "HvControlTypes.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_taglist_edit.h"
#include "ui_service.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

struct TNamedColor {
    TColor Color;
    const char* Name;
};

// The standard colours, then the extended ones.
const TNamedColor kColors[] = {
    {clBlack, "Black"},      {clMaroon, "Maroon"},          {clGreen, "Green"},     {clOlive, "Olive"},
    {clNavy, "Navy"},        {clPurple, "Purple"},          {clTeal, "Teal"},       {clGray, "Gray"},
    {clSilver, "Silver"},    {clRed, "Red"},                {clLime, "Lime"},       {clYellow, "Yellow"},
    {clBlue, "Blue"},        {clFuchsia, "Fuchsia"},        {clAqua, "Aqua"},       {clWhite, "White"},
    {clMoneyGreen, "Money Green"}, {clSkyBlue, "Sky Blue"}, {clCream, "Cream"},     {clMedGray, "Medium Gray"},
};

QIcon Swatch(TColor AColor) {
    QPixmap pm(16, 16);
    pm.fill(hv_controls::ToQColor(AColor));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pm);
}

} // namespace

TEditTagFrm::TEditTagFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TEditTagFrm>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("EditTagFrm"));
    edName = FUi->edName;
    cbColor = FUi->cbColor;
    btOK = FUi->btOK;
    btCancel = FUi->btCancel;
    hv_utils::SetDefaultFormFont(this);
    resize(hv_utils::ScaleDPI(300), hv_utils::ScaleDPI(130));
    cbColor->addItem(Swatch(clWhite), QStringLiteral("Custom..."), qint32(clWhite));
    for (const TNamedColor& c : kColors) cbColor->addItem(Swatch(c.Color), QString::fromLatin1(c.Name), qint32(c.Color));
    SetSelectedColor(clWhite);
    TCVTags::CallInitFormCallback(this);
    // activated comes only from the operator's choice, also of the entry already shown:
    // "Custom..." can be picked again to change its colour, and setCurrentIndex in the code opens
    // no dialog.
    connect(cbColor, &QComboBox::activated, this, [this](int AIndex) { cbColorActivated(AIndex); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TEditTagFrm::~TEditTagFrm() = default;

TColor TEditTagFrm::SelectedColor() const { return TColor(cbColor->currentData().toInt()); }

// Searches after the custom slot and stops at the first match: clRed selects entry 10 and leaves
// the slot's colour as it was, while an unlisted colour is written into entry 0.
void TEditTagFrm::SetSelectedColor(TColor AColor) {
    int idx = 0; // the custom entry unless a named colour matches
    for (int i = 1; i < cbColor->count() && idx == 0; ++i)
        if (cbColor->itemData(i).toInt() == qint32(AColor)) idx = i;
    if (idx == 0) SetCustomColor(AColor);
    cbColor->setCurrentIndex(idx);
    FLastColorIndex = idx;
}

void TEditTagFrm::SetCustomColor(TColor AColor) {
    cbColor->setItemData(0, qint32(AColor));
    cbColor->setItemIcon(0, Swatch(AColor));
}

void TEditTagFrm::cbColorActivated(int AIndex) {
    if (AIndex != 0) {
        FLastColorIndex = AIndex;
        return;
    }
    // "Custom...": the colour dialog, starting at the colour shown so far.
    qint32 color = cbColor->itemData(FLastColorIndex).toInt();
    TProfile* prof = com_settings::CurrentProfile();
    QStringList custom = prof ? prof->CustomColors : QStringList();
    // The box already shows entry 0 here, so Cancel has to put back the entry accepted before. The
    // custom colours are edited in a copy and reach the profile only after OK.
    if (!ui::service().colorDialog(color, custom)) {
        cbColor->setCurrentIndex(FLastColorIndex);
        return;
    }
    if (prof) prof->CustomColors = custom;
    SetCustomColor(TColor(color));
    FLastColorIndex = 0;
}

void TEditTagFrm::btOKClick() {
    const QString name = TCVTags::TagSectionName(edName->text());
    const QString caption = QStringLiteral("Add tag");
    if (name.isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Tag name can not be empty."), caption, ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // Without FTags no duplicate check is made. Both names are compared without brackets, so
    // "[Rock]" collides with "rock". The definition at FEditIdx is left out so that it can keep
    // its name; -1 leaves out none.
    if (FTags) {
        for (int i = 0; i < FTags->size(); ++i) {
            if (i != FEditIdx && TCVTags::TagSectionName(FTags->at(i).Name).compare(name, Qt::CaseInsensitive) == 0) {
                hv_utils::MyMessageBox(QStringLiteral("A tag with this name already exists."), caption,
                                       ui::MB_OK | ui::MB_ICONWARNING);
                return;
            }
        }
    }
    accept();
}
