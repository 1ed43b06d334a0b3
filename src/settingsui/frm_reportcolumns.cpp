/*
 * Lists the header's columns with their visibility as ticks, and applies the ticks to the header
 * on OK. The dialog works on the live view it was given, so nothing changes before OK.
 */
#include "frm_reportcolumns.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "tool_windows.h"
#include "ui_frm_reportcolumns.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

TReportColumnsFrm::TReportColumnsFrm(QAbstractItemView* AListView, QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TReportColumnsFrm>()), FListView(AListView) {
    FUi->setupUi(this);
    settingsui::SizeWindow(this, 217, 276, true);
    connect(FUi->Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(FUi->Button2, &QPushButton::clicked, this, [this] { reject(); });
    com_settings::TranslateForm(this, QStringLiteral("ReportColumnEditor.Captions"), false);
    com_settings::ApplyAuxFont(this);
    QHeaderView* h = Header();
    QAbstractItemModel* m = h ? h->model() : nullptr;
    // Row i stands for logical section i, so Button1Click can match rows to columns by number,
    // even when the user has dragged columns into another order.
    for (int i = 0; m && i < h->count(); ++i) {
        auto* item = new QListWidgetItem(m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), FUi->CL);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(h->isSectionHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
    if (FUi->CL->count() > 0) FUi->CL->setCurrentRow(0);
}

TReportColumnsFrm::~TReportColumnsFrm() = default;

// Tree and table views name their header differently. Any other view, or null, gives null, and the
// column list then stays empty.
QHeaderView* TReportColumnsFrm::Header() const {
    if (auto* t = qobject_cast<QTreeView*>(FListView)) return t->header();
    if (auto* t = qobject_cast<QTableView*>(FListView)) return t->horizontalHeader();
    return nullptr;
}

void TReportColumnsFrm::Button1Click() {
    QHeaderView* h = Header();
    if (!h) return;
    // Bounded by both counts, so neither a missing row nor a missing section is addressed.
    for (int i = 0; i < FUi->CL->count() && i < h->count(); ++i)
        h->setSectionHidden(i, FUi->CL->item(i)->checkState() != Qt::Checked);
}

void TReportColumnsFrm::ShowForm(QAbstractItemView* AListView) {
    TReportColumnsFrm dlg(AListView, AListView ? AListView->window() : nullptr);
    dlg.exec();
}
