/*
 * Shows a chain of sound effects as a checkable list and lets the user add, remove, reorder,
 * switch and configure them, with one dialog to pick an effect and one for the plug-in folders. A
 * row's number is the item's index in the manager's list, so edits change that list first and the
 * rows are then rebuilt from it. The manager's change callback triggers the same rebuild. The
 * picker only points at an available effect, and the frame copies it into the chain.
 */
#include "fr_dspmanager.h"

#include "frm_DSPCompressor.h"
#include "frm_DSPGain.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "frm_DSPEq.h"
#include "hv_utils_ui.h"
#include "ui_fr_dspmanager.h"
#include "ui_frm_dsplist.h"
#include "ui_frm_pluginfolders.h"
#include "ui_service.h"

#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace {

// A plug-in whose kind the system settings switch off.
bool PluginKindOff(const TDSPItemC& AItem) {
    // Built-in effects are never switched off here. Without system settings plug-ins count as off,
    // and a type other than VST follows the Winamp switch.
    if (AItem.T != TDSPItemC::dspPlugin) return false;
    const TSystemIni* s = com_settings::SystemIni();
    if (!s) return true;
    return AItem.PluginType == TDSPItemC::ptVST ? !s->AllowVstPlugins : !s->AllowWinampPlugins;
}

// The settings window of a built-in effect closes with its item.
void CloseSettingsWindow(TDSPItemC* AItem) {
    if (AItem->T != TDSPItemC::dspIntegrated) return;
    switch (AItem->IntDSPKind) {
    case TDSPItemC::dspEqualizer: ::CloseEqualizerWindow(); break;
    case TDSPItemC::dspCompressor: frm_DSPCompressor::CloseCompressorWindow(); break;
    case TDSPItemC::dspGain: frm_DSPGain::CloseGainWindow(); break;
    }
}

} // namespace

// ---- The chain frame ---------------------------------------------------------------------------

TDSPManagerFr::TDSPManagerFr(QWidget* AParent) : QWidget(AParent), FUi(std::make_unique<Ui::TDSPManagerFr>()) {
    FUi->setupUi(this);
    lDSP = FUi->lDSP;
    btDSPAdd = FUi->btDSPAdd;
    btDSPRemove = FUi->btDSPRemove;
    btDSPUp = FUi->btDSPUp;
    btDSPDown = FUi->btDSPDown;
    btDSPConfig = FUi->btDSPConfig;
    btDSPAdd->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    btDSPRemove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    btDSPUp->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
    btDSPDown->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
    btDSPConfig->setIcon(QIcon::fromTheme(QStringLiteral("configure")));
    lDSP->header()->setStretchLastSection(true);
    lDSP->setColumnWidth(0, 25);
    connect(btDSPAdd, &QToolButton::clicked, this, [this] {
        if (Allowed(btDSPAdd)) btDSPAddClick();
    });
    connect(btDSPRemove, &QToolButton::clicked, this, [this] {
        if (Allowed(btDSPRemove)) btDSPRemoveClick();
    });
    connect(btDSPUp, &QToolButton::clicked, this, [this] {
        if (Allowed(btDSPUp)) MoveSelected(-1);
    });
    connect(btDSPDown, &QToolButton::clicked, this, [this] {
        if (Allowed(btDSPDown)) MoveSelected(1);
    });
    connect(btDSPConfig, &QToolButton::clicked, this, [this] {
        if (Allowed(btDSPConfig)) btDSPConfigClick();
    });
    // A double click does the same as the configure button, but permission is asked with the list
    // as the sender.
    connect(lDSP, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (Allowed(lDSP)) btDSPConfigClick();
    });
    // Qt sends this signal for changes made by code too, not just for the user's clicks;
    // FDisableCheckUpdate tells the two apart.
    connect(lDSP, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* AItem) { ItemChecked(AItem); });
}

TDSPManagerFr::~TDSPManagerFr() {
    // The callback captures this frame, so it must be gone before the frame is. The manager is
    // used here, so it has to outlive the frame or be detached first with SetDSPManager(nullptr).
    if (FDSPManager) FDSPManager->OnChange = nullptr;
}

void TDSPManagerFr::SetDSPManager(TDSPManager* AManager) {
    // The former manager is unhooked first, or its changes would go on rebuilding a list that now
    // shows another chain. OnChange holds a single callback, so a second frame on the same manager
    // would take it over.
    if (FDSPManager) FDSPManager->OnChange = nullptr;
    FDSPManager = AManager;
    if (FDSPManager) FDSPManager->OnChange = [this](TDSPManager*) { UpdateDSPListView(); };
    UpdateDSPListView();
}

// Without a callback everything is allowed.
bool TDSPManagerFr::Allowed(QObject* ASender) { return !UACCallback || UACCallback(this, ASender); }

void TDSPManagerFr::UpdateDSPListView() {
    // Setting the check boxes below sends itemChanged; without this flag a mere redraw would start
    // and stop effects.
    FDisableCheckUpdate = true;
    // The selection is kept by row number, not by item. After row 2 of 5 is removed, the item that
    // moved up into row 2 is selected; after the last row is removed, no row is selected again.
    const int current = lDSP->indexOfTopLevelItem(lDSP->currentItem());
    lDSP->clear();
    TDSPItemsC* list = FDSPManager ? FDSPManager->DSPList() : nullptr;
    for (int i = 0; list && i < list->Count(); ++i) {
        const TDSPItemC* d = list->GetItem(i);
        auto* row = new QTreeWidgetItem(lDSP, {QString(), d->GetDispName()});
        row->setFlags((row->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        row->setCheckState(0, d->State == TDSPItemC::psActive ? Qt::Checked : Qt::Unchecked);
        // Plug-ins of a kind switched off are greyed.
        if (PluginKindOff(*d)) row->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
    }
    if (current >= 0 && current < lDSP->topLevelItemCount()) lDSP->setCurrentItem(lDSP->topLevelItem(current));
    FDisableCheckUpdate = false;
}

TDSPItemC* TDSPManagerFr::SelectedItem() const {
    // With nothing selected the index is -1 and the result is null. The upper test guards against
    // rows that no longer match the list.
    const int row = lDSP->indexOfTopLevelItem(lDSP->currentItem());
    TDSPItemsC* list = FDSPManager ? FDSPManager->DSPList() : nullptr;
    return list && row >= 0 && row < list->Count() ? list->GetItem(row) : nullptr;
}

void TDSPManagerFr::ItemChecked(QTreeWidgetItem* AItem) {
    if (FDisableCheckUpdate || !FDSPManager || !FDSPManager->DSPList()) return;
    const int idx = lDSP->indexOfTopLevelItem(AItem);
    if (idx < 0 || idx >= FDSPManager->DSPList()->Count()) return;
    TDSPItemC* d = FDSPManager->DSPList()->GetItem(idx);
    if (AItem->checkState(0) != Qt::Checked) {
        d->State = TDSPItemC::psOff;
        FDSPManager->StopDSP(idx);
        return;
    }
    if (PluginKindOff(*d)) {
        // The box is cleared under the flag, since the change would otherwise come back here as a
        // switch-off by the user. The item's state has not been touched at this point.
        FDisableCheckUpdate = true;
        AItem->setCheckState(0, Qt::Unchecked);
        FDisableCheckUpdate = false;
        ui::service().messageBox(
            QStringLiteral("Plugins of this type are turned off. Please click the \"+\" button and turn on plugins (VST or Winamp DSP)."),
            QStringLiteral("Plugins"), ui::MB_ICONWARNING);
        return;
    }
    d->State = TDSPItemC::psActive;
    FDSPManager->StartDSP(idx);
}

void TDSPManagerFr::btDSPAddClick() {
    if (!FDSPManager || !FDSPManager->DSPList()) return;
    TDSPListFrm dlg(this);
    // The picker can be accepted with no effect selected, so the pointer is tested as well as the
    // result.
    if (dlg.exec() != QDialog::Accepted || !dlg.SelectedDSP) return;
    TDSPItemC* item = FDSPManager->DSPList()->Add();
    dlg.SelectedDSP->AssignTo(item);
    // Set after AssignTo, so that a new item begins switched off and without parameters whatever
    // was copied. The user starts it with its check box.
    item->State = TDSPItemC::psOff;
    item->Params.clear();
    UpdateDSPListView();
}

void TDSPManagerFr::btDSPRemoveClick() {
    TDSPItemC* d = SelectedItem();
    if (!d) return;
    const int idx = lDSP->indexOfTopLevelItem(lDSP->currentItem());
    // The window was opened with a pointer to this item, and StopDSP goes by index. Both must come
    // before Delete, after which idx means the next item or none.
    CloseSettingsWindow(d);
    d->State = TDSPItemC::psOff;
    FDSPManager->StopDSP(idx);
    FDSPManager->DSPList()->Delete(idx);
    UpdateDSPListView();
}

void TDSPManagerFr::MoveSelected(int ADelta) {
    TDSPItemC* d = SelectedItem();
    if (!d) return;
    const int from = lDSP->indexOfTopLevelItem(lDSP->currentItem());
    const int to = from + ADelta;
    // At either end of the chain the move is ignored.
    if (to < 0 || to >= FDSPManager->DSPList()->Count()) return;
    d->SetIndex(to);
    UpdateDSPListView();
    // The rebuild restores the old row number, which now shows the neighbour. Moving row 2 up
    // leaves row 2 selected, so row 1 is selected here and repeated clicks keep moving the same
    // item.
    lDSP->setCurrentItem(lDSP->topLevelItem(to));
    lDSP->setFocus();
    FDSPManager->StartAllDSPs();
}

void TDSPManagerFr::btDSPConfigClick() {
    TDSPItemC* d = SelectedItem();
    // Plug-ins do not run here: they have no window to configure.
    if (!d || d->T != TDSPItemC::dspIntegrated) return;
    switch (d->IntDSPKind) {
    case TDSPItemC::dspEqualizer: ::ShowEqualizerWindow(d); break;
    case TDSPItemC::dspCompressor: frm_DSPCompressor::ShowCompressorWindow(d); break;
    case TDSPItemC::dspGain: frm_DSPGain::ShowGainWindow(d); break;
    }
}

// ---- The effect list ---------------------------------------------------------------------------

TDSPListFrm::TDSPListFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TDSPListFrm>()) {
    FUi->setupUi(this);
    ListView1 = FUi->ListView1;
    connect(FUi->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(FUi->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(FUi->Button4, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(ListView1, &QListWidget::itemDoubleClicked, this, [this] { Button1Click(); });
    hv_utils::SetDefaultFormFont(this);
}

// Defined here, where the ui headers are included: unique_ptr needs the complete Ui type to delete
// it.
TDSPListFrm::~TDSPListFrm() = default;

void TDSPListFrm::showEvent(QShowEvent* AEvent) {
    // Only the first showing translates the form, reads the plug-in switches and fills the list;
    // later ones keep what the user sees.
    if (!Init) {
        com_settings::TranslateForm(this, QStringLiteral("DSPAdd.Captions"), false);
        if (const TSystemIni* s = com_settings::SystemIni()) {
            FUi->Label45->setChecked(s->AllowWinampPlugins);
            FUi->chVstplugins->setChecked(s->AllowVstPlugins);
        }
        Init = true;
        Refresh();
    }
    QDialog::showEvent(AEvent);
}

void TDSPListFrm::Refresh() {
    L = cv_dspmanager::GetAvailableDSPs();
    ListView1->clear();
    for (int i = 0; L && i < L->Count(); ++i) ListView1->addItem(L->GetItem(i)->GetDispName());
    // The first effect is preselected, so confirming without a click picks that one.
    if (ListView1->count() > 0) ListView1->setCurrentRow(0);
}

void TDSPListFrm::Button1Click() {
    const int row = ListView1->currentRow();
    // Rows follow the order of L, so the row number serves as index. The result points into that
    // list and is not a copy; with no row selected it is null, and the dialog is accepted all the
    // same.
    SelectedDSP = L && row >= 0 && row < L->Count() ? L->GetItem(row) : nullptr;
    accept();
}

void TDSPListFrm::Button3Click() {
    TPluginFoldersFrm dlg(this);
    dlg.exec();
}

// ---- Plug-in folders ---------------------------------------------------------------------------

TPluginFoldersFrm::TPluginFoldersFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TPluginFoldersFrm>()) {
    FUi->setupUi(this);
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("PluginFolders.Captions"), false);
    FUi->Edit1->setText(cv_plugins::GetPluginFolder());
    if (const TSystemIni* s = com_settings::SystemIni()) FUi->Edit2->setText(s->VSTFolder.join(QLatin1Char('\n')).trimmed());
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(FUi->Label2, &QPushButton::clicked, this, [this] { Label2Click(); });
    connect(FUi->Label27, &QPushButton::clicked, this,
            [this] { ui::service().openUrl(QUrl::fromLocalFile(FUi->Edit1->text()).toString()); });
}

TPluginFoldersFrm::~TPluginFoldersFrm() = default;

void TPluginFoldersFrm::Button2Click() {
    // The text in the field is the starting value passed to the folder dialog, and the field
    // changes only when a folder was chosen.
    QString folder = FUi->Edit2->text().trimmed();
    if (ui::service().selectFolder(folder, QStringLiteral("VST plugins"))) FUi->Edit2->setText(folder);
}

void TPluginFoldersFrm::Label2Click() {
    const QString folder = FUi->Edit2->text().trimmed();
    // The question below appears only for a folder that does not exist, and mkpath creates missing
    // parent folders as well.
    if (folder.isEmpty()) return;
    // No shell and no elevation: the folder is made by the program itself.
    if (!QDir(folder).exists() &&
        ui::service().messageBox(QStringLiteral("Directory does not exist, create?"), QStringLiteral("Create directory"),
                                 ui::MB_ICONQUESTION | ui::MB_YESNO) == ui::IDYES)
        QDir().mkpath(folder);
    ui::service().openUrl(QUrl::fromLocalFile(folder).toString());
}

// The folder is stored with a closing slash, so "/opt/vst" becomes "/opt/vst/", while an empty
// field stays empty. Only Edit2 is written back. Without system settings nothing is stored, but
// the dialog still closes.
void TPluginFoldersFrm::btOKClick() {
    if (TSystemIni* s = com_settings::SystemIni()) {
        QString folder = FUi->Edit2->text().trimmed();
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        s->VSTFolder = QStringList{folder};
    }
    accept();
}
