/*
 * Lets the user choose which columns of a tree view are visible. ShowForm hands the tree to the
 * dialog, showing it builds one row per header section, and OK writes the ticks back to the
 * header. TColumnsFrm reuses all of this and changes just the titles and the language section.
 */
#include "frm_playlistcolumns.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "ui_frm_playlistcolumns.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

TPlaylistColumnsFrm::TPlaylistColumnsFrm(QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TPlaylistColumnsFrm>()) {
    FUi->setupUi(this);
    ListView1 = FUi->ListView1;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    setFixedSize(hv_utils::ScaleDPI(266), hv_utils::ScaleDPI(333));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TPlaylistColumnsFrm::~TPlaylistColumnsFrm() = default;

int TPlaylistColumnsFrm::ShowForm(QTreeView* AListView) {
    TPlaylistColumnsFrm dlg;
    // List must be set before exec, because the rows are built from it while the dialog is being
    // shown.
    dlg.List = AListView;
    return dlg.exec();
}

void TPlaylistColumnsFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

void TPlaylistColumnsFrm::FormShow() {
    com_settings::TranslateForm(this, Section, false);
    com_settings::ApplyAuxFont(this);
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    if (List && List->model()) {
        const QHeaderView* header = List->header();
        for (int i = 0; i < header->count(); ++i) {
            auto* row = new QListWidgetItem(List->model()->headerData(i, Qt::Horizontal).toString(), ListView1);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(header->isSectionHidden(i) ? Qt::Unchecked : Qt::Checked);
        }
    }
    ListView1->setUpdatesEnabled(true);
}

void TPlaylistColumnsFrm::Button1Click() {
    ApplyColumns();
    accept();
}

void TPlaylistColumnsFrm::ApplyColumns() {
    if (!List) return;
    QHeaderView* header = List->header();
    // Row i stands for logical section i, so columns dragged to another place still match their
    // rows. The second bound covers a header that has more sections than there are rows.
    for (int i = 0; i < header->count() && i < ListView1->count(); ++i)
        header->setSectionHidden(i, ListView1->item(i)->checkState() != Qt::Checked);
    // Runs after the loop, since the main column depends on which columns are now visible.
    com_settings::ResetMainColumn(List);
}

TColumnsFrm::TColumnsFrm(QWidget* AParent) : TPlaylistColumnsFrm(AParent) {
    setObjectName(QStringLiteral("ColumnsFrm"));
    setWindowTitle(QStringLiteral("Select columns"));
    // Setting this after the base constructor is early enough, as Section is first read when the
    // dialog shows.
    Section = QStringLiteral("ColumnEditor.Captions");
}

// A static method is not virtual, so the derived class needs its own to create a TColumnsFrm.
int TColumnsFrm::ShowForm(QTreeView* AListView) {
    TColumnsFrm dlg;
    dlg.List = AListView;
    return dlg.exec();
}
