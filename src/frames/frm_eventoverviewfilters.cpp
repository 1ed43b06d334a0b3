/*
 * Edits the current profile's event overview filters. When the program shows the dialog, the
 * widgets are loaded from the profile and the group rows are rebuilt from the scheduler's events;
 * accepting reads the widgets back into the same profile fields. The ticked groups are kept as one
 * TAB-separated string, so FillGroupList and accept must use the same separator. The group names
 * come from a free function that other forms can call as well.
 */
#include "frm_eventoverviewfilters.h"

#include "BaseType.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "hv_utils_ui.h"
#include "ui_frm_eventoverviewfilters.h"

#include <QShowEvent>
#include <QListWidget>
#include <algorithm>

TEventFilterFrm::TEventFilterFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TEventFilterFrm>()) {
    FUi->setupUi(this);
    rbAll = FUi->rbAll;
    rbSelect = FUi->rbSelect;
    ListView1 = FUi->ListView1;
    chFilterAction = FUi->chFilterAction;
    edFilterAction = FUi->edFilterAction;
    chFilterName = FUi->chFilterName;
    edFilterName = FUi->edFilterName;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TEventFilterFrm::~TEventFilterFrm() = default;

void TEventFilterFrm::showEvent(QShowEvent* AEvent) {
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading the profile again at that point would discard edits not yet accepted.
    if (!AEvent->spontaneous()) {
        hv_utils::SetDefaultFormFont(this);
        com_settings::TranslateForm(this, QStringLiteral("EventoverviewFilters.Captions"), false);
        if (const TProfile* p = com_settings::CurrentProfile()) {
            FillGroupList(p->EOFilterGroups);
            chFilterAction->setChecked(p->EOIsFilterAction);
            chFilterName->setChecked(p->EOIsFilterName);
            edFilterAction->setText(p->EOFilterAction);
            edFilterName->setText(p->EOFilterName);
            // 0 means all groups and 1 the ticked ones, the same values accept writes. With
            // another value the radio buttons stay as they are.
            if (p->EOFilterGroupsType == 0) rbAll->setChecked(true);
            if (p->EOFilterGroupsType == 1) rbSelect->setChecked(true);
        } else {
            FillGroupList(QString());
        }
    }
    QDialog::showEvent(AEvent);
}

void TEventFilterFrm::FillGroupList(const QString& ASelected) {
    // Skipping empty parts makes an empty setting yield no names at all instead of one empty name.
    const QStringList selected = ASelected.split(u'\t', Qt::SkipEmptyParts);
    ListView1->clear();
    for (const QString& name : frm_eventoverviewfilters::EventGroupNames()) {
        auto* row = new QListWidgetItem(name, ListView1);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(selected.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList TEventFilterFrm::TickedGroups() const {
    QStringList r;
    for (int i = 0; i < ListView1->count(); ++i)
        if (ListView1->item(i)->checkState() == Qt::Checked) r << ListView1->item(i)->text();
    return r;
}

void TEventFilterFrm::accept() {
    if (TProfile* p = com_settings::CurrentProfile()) {
        p->EOIsFilterAction = chFilterAction->isChecked();
        p->EOIsFilterName = chFilterName->isChecked();
        p->EOFilterAction = edFilterAction->text();
        p->EOFilterName = edFilterName->text();
        p->EOFilterGroupsType = rbAll->isChecked() ? 0 : 1;
        p->EOFilterGroups = TickedGroups().join(u'\t');
    }
    QDialog::accept();
}

namespace frm_eventoverviewfilters {

QStringList EventGroupNames() {
    QStringList names;
    const cv_scheduler::TScheduleList& list = cv_scheduler::Events();
    for (int i = 0; i < list.Count(); ++i) {
        QString g = list[i]->GroupName;
        // g is a copy, so stripping the tag leaves the event's own GroupName as it was.
        cv_scheduler::ExtractColorTag(g);
        // The first spelling met wins: "News" followed by "NEWS" gives the single entry "News".
        if (!g.isEmpty() && !names.contains(g, Qt::CaseInsensitive)) names << g;
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace frm_eventoverviewfilters
