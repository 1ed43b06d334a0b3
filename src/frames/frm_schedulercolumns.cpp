/*
 * Chooses the visible columns of a scheduler frame's event tree. The widgets are built in code and
 * belong to the dialog. ShowForm passes the frame in, showing the dialog fills the check list from
 * the tree's header, and OK writes the ticks back before the dialog closes.
 */
#include "frm_schedulercolumns.h"

#include "HvVirtualTrees.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "fr_scheduler.h"
#include "hv_utils_dpi.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSchedulerColumnsFrm::TSchedulerColumnsFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("SchedulerColumnsFrm"));
    setWindowTitle(QStringLiteral("Select scheduler columns"));
    setFixedSize(hv_utils::ScaleDPI(217), hv_utils::ScaleDPI(276));
    auto* lay = new QVBoxLayout(this);
    CL = new QListWidget(this);
    CL->setObjectName(QStringLiteral("CL"));
    lay->addWidget(CL, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // As the default button, OK also answers the Enter key.
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    lay->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] {
        ApplyColumns();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

int TSchedulerColumnsFrm::ShowForm(TSchedulerFr* AFrame) {
    TSchedulerColumnsFrm dlg;
    // Must come before exec: FormShow takes the columns from FFrame while the dialog is being
    // shown.
    dlg.FFrame = AFrame;
    return dlg.exec();
}

void TSchedulerColumnsFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

void TSchedulerColumnsFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("SchedulerColumnEditor.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // Rows from an earlier showing are removed first, or they would be listed twice.
    CL->clear();
    if (!FFrame) return;
    const QHeaderView* h = FFrame->EventList()->header();
    for (int i = 0; i < h->count(); ++i) {
        // The caption comes from the model and the visibility from the header; both use the
        // logical index i, so a changed column order on screen does not matter.
        auto* row = new QListWidgetItem(FFrame->Model()->headerData(i, Qt::Horizontal).toString(), CL);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(h->isSectionHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
}

void TSchedulerColumnsFrm::ApplyColumns() {
    if (!FFrame) return;
    QHeaderView* h = FFrame->EventList()->header();
    // Row i is logical section i, as FormShow filled it. Stopping at the shorter of the two counts
    // keeps item(i) from returning null.
    for (int i = 0; i < h->count() && i < CL->count(); ++i) h->setSectionHidden(i, CL->item(i)->checkState() != Qt::Checked);
}
