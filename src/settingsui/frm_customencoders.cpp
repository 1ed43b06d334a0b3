/*
 * Edits the list of custom encoders directly in the broadcast settings, with no cancel step.
 * FillList rebuilds the rows and clears the selection, SelectionChanged loads the selected encoder
 * into the fields, and FieldsEdited writes them back on each text change. InUpdate separates text
 * set by the code from text typed by the user. Changes to the list are made under TBroadcastLock,
 * and deleting an encoder also renumbers the outputs that refer to encoders by position.
 */
#include "frm_customencoders.h"

#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"
#include "ui_frm_customencoders.h"
#include "ui_service.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// An output's format number is this value plus the encoder's index, so index 2 is format 9. Lower
// numbers are not custom encoders and stay as they are on a delete.
constexpr int kFirstCustomFormat = 7;
}

TCustomEncodersFrm::TCustomEncodersFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TCustomEncodersFrm>()) {
    FUi->setupUi(this);
    lbEncoders = FUi->lbEncoders;
    edName = FUi->edName;
    edCommandLine = FUi->edCommandLine;
    edMimeType = FUi->edMimeType;
    btAdd = FUi->btAdd;
    btDelete = FUi->btDelete;
    btAdd->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    btDelete->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    connect(lbEncoders, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    for (QLineEdit* e : {edName, edCommandLine, edMimeType})
        connect(e, &QLineEdit::textChanged, this, [this] { FieldsEdited(); });
}

TCustomEncodersFrm::~TCustomEncodersFrm() = default;

void TCustomEncodersFrm::showEvent(QShowEvent* AEvent) {
    // Filled on showing, not in the constructor, because the caller sets BroadcastSettings after
    // construction.
    FillList();
    hv_utils::SetDefaultFormFont(this);
    if (const TSystemIni* s = com_settings::SystemIni(); s && s->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(this);
    QDialog::showEvent(AEvent);
}

void TCustomEncodersFrm::FillList() {
    InUpdate = true;
    lbEncoders->clear();
    if (BroadcastSettings) {
        TBroadcastLock lock;
        const TCustomEncoders* list = BroadcastSettings->CustomEncoders();
        for (int i = 0; i < list->Count(); ++i) lbEncoders->addItem(list->GetItem(i)->Name);
    }
    // No row is selected after a refill, so the call below empties and disables the fields.
    lbEncoders->setCurrentRow(-1);
    InUpdate = false;
    SelectionChanged();
}

void TCustomEncodersFrm::SelectionChanged() {
    const int row = lbEncoders->currentRow();
    const TCustomEncoder* e = nullptr;
    if (BroadcastSettings && row >= 0 && row < BroadcastSettings->CustomEncoders()->Count())
        e = BroadcastSettings->CustomEncoders()->GetItem(row);
    for (QWidget* w : std::initializer_list<QWidget*>{edName, edCommandLine, edMimeType, FUi->lName, FUi->lCommandLine,
                                                      FUi->lMimeType})
        w->setEnabled(e != nullptr);
    // FillList can trigger this method while its own InUpdate is set. Restoring the earlier value,
    // not false, keeps that outer guard in force.
    const bool was = InUpdate;
    InUpdate = true;
    edName->setText(e ? e->Name : QString());
    edCommandLine->setText(e ? e->CommandLine : QString());
    edMimeType->setText(e ? e->ContentType : QString());
    InUpdate = was;
}

void TCustomEncodersFrm::FieldsEdited() {
    const int row = lbEncoders->currentRow();
    // Text set by SelectionChanged must not be written back: after the name is set, the other two
    // fields still hold the previous encoder's text, and all three are stored together below.
    if (InUpdate || !BroadcastSettings || row < 0) return;
    TBroadcastLock lock;
    TCustomEncoders* list = BroadcastSettings->CustomEncoders();
    if (row >= list->Count()) return;
    TCustomEncoder* e = list->GetItem(row);
    e->Name = edName->text();
    e->CommandLine = edCommandLine->text();
    e->ContentType = edMimeType->text();
    lbEncoders->item(row)->setText(e->Name);
}

void TCustomEncodersFrm::btAddClick() {
    if (!BroadcastSettings) return;
    {
        // The inner block releases the lock before FillList takes its own. Count already includes
        // the new entry, so adding to two encoders gives "ENC3".
        TBroadcastLock lock;
        TCustomEncoders* list = BroadcastSettings->CustomEncoders();
        TCustomEncoder* e = list->Add();
        e->Name = QStringLiteral("ENC%1").arg(list->Count());
    }
    FillList();
}

void TCustomEncodersFrm::btDeleteClick() {
    const int row = lbEncoders->currentRow();
    if (!BroadcastSettings || row < 0) return;
    if (hv_utils::MyMessageBox(FStrConfirm, QStringLiteral("Delete"), ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES) return;
    frm_customencoders::DeleteCustomEncoder(*BroadcastSettings, row);
    FillList();
}

namespace frm_customencoders {

// One lock covers the removal and the renumbering, so other holders of the lock never see the
// shortened list with old numbers. Deleting index 1 gives deleted = 8: formats 3, 7, 8 and 9
// become 3, 7, 0 and 8. An index outside the list changes nothing.
void DeleteCustomEncoder(TBroadcastSettings& ASettings, int AIndex) {
    TBroadcastLock lock;
    TCustomEncoders* list = ASettings.CustomEncoders();
    if (AIndex < 0 || AIndex >= list->Count()) return;
    list->Delete(AIndex);
    const int deleted = kFirstCustomFormat + AIndex;
    TBroadcastOutputs* outputs = ASettings.BOutputs();
    for (int i = 0; i < outputs->Count(); ++i) {
        TBroadcastOutput* o = outputs->GetItem(i);
        if (o->iFormat == deleted) o->iFormat = 0;
        else if (o->iFormat > deleted) --o->iFormat;
    }
}

void ShowCustomEncoders(QWidget* AOwner) {
    // The question text and the settings must be set before exec, whose showEvent fills the list
    // from them. With null settings the list stays empty and the buttons do nothing.
    TCustomEncodersFrm dlg(AOwner);
    dlg.FStrConfirm = com_settings::LangStrings[31];
    dlg.BroadcastSettings = com_settings::PlayerIni();
    com_settings::TranslateForm(&dlg, QStringLiteral("CustomEncoders.Caption"), false);
    dlg.exec();
}

} // namespace frm_customencoders
