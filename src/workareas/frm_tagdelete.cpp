/*
 * Offers a list of tags and reports which of them the user selected. The caller fills FTags and
 * FTagColors, calls FormShow to build the rows, runs the dialog and then reads SelectedTags.
 */
#include "frm_tagdelete.h"

#include "cv_taglist.h"
#include "frm_taglist.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_tagdelete.h"

#include <QPushButton>

TTagDeleteFrm::TTagDeleteFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TTagDeleteFrm>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("TagDeleteFrm"));
    LV = FUi->LV;
    btOK = FUi->btOK;
    btCancel = FUi->btCancel;
    hv_utils::SetDefaultFormFont(this);
    resize(hv_utils::ScaleDPI(320), hv_utils::ScaleDPI(260));
    LV->SetCheckboxes(false);
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list view's constructor turns dragging on; here the rows have no order to change.
    LV->setDragEnabled(false);
    LV->setDragDropMode(QAbstractItemView::NoDragDrop);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(LV, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

TTagDeleteFrm::~TTagDeleteFrm() = default;

void TTagDeleteFrm::FormShow() {
    TCVTags::CallInitFormCallback(this);
    LV->clear();
    for (const QString& tag : FTags) {
        if (tag.trimmed().isEmpty()) continue;
        const auto found = FTagColors.constFind(tag);
        // The exact name wins, then its trimmed lower-case form, then white: "Rock " is looked up
        // as "Rock " and then as "rock".
        const TColor color = found != FTagColors.cend() ? *found : FTagColors.value(tag.trimmed().toLower(), clWhite);
        LV->AddRow(tag, color, qint32(color));
    }
    LV->FitColumnWidth();
    // NoUpdate makes row 0 current for the keyboard without selecting it, so OK pressed straight
    // away returns an empty list.
    if (LV->count() > 0) LV->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    TCVTags::ReadFormPos(this, QStringLiteral("Tags.Delete"));
}

QStringList TTagDeleteFrm::SelectedTags() const {
    QStringList out;
    for (int i = 0; i < LV->count(); ++i)
        if (LV->item(i)->isSelected()) out << LV->item(i)->text();
    return out;
}

void TTagDeleteFrm::done(int r) {
    // OK, Cancel and closing the window all end in done, so the position is stored in each case,
    // under the name FormShow reads.
    TCVTags::WriteFormPos(this, QStringLiteral("Tags.Delete"));
    QDialog::done(r);
}
