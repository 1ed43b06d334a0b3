/*
 * Manages the rules for automatic intros with two dialogs. The rule list works directly on the
 * current profile's rules, so ticks, deletions and moves take effect at once; its widget is only a
 * view, rebuilt by FillList, in which row number equals rule index. The rule dialog instead holds
 * its edits in its controls and copies them into a rule only when OK passes the checks. Closing
 * the list by any route goes through done, which stores the master switch and saves the profile.
 */
#include "frm_autointro.h"

#include "HvAccessibleControls.h"
#include "HvControlTypes.h"
#include "HvTagsList.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_utils_playable.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "ui_frm_autointro.h"
#include "ui_frm_autointrorule.h"
#include "ui_service.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// Returns nullptr when there is no current profile, so each caller tests it. The list is fetched
// anew for every action rather than kept, which avoids holding a pointer into a profile.
TAutoJingles* Rules() {
    TProfile* p = com_settings::CurrentProfile();
    return p ? p->AutoJingles() : nullptr;
}

QString HelpTopic(const char* APage) { return com_settings::HelpFileName() + QStringLiteral("::/") + QLatin1String(APage); }

} // namespace

// ---- Rule list -----------------------------------------------------------------------------

TAutoIntroFrm::TAutoIntroFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TAutoIntroFrm>()) {
    FUi->setupUi(this);
    lvRules = FUi->lvRules;
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // In a Qt item view, drag and drop events arrive at the viewport, not at the list widget
    // itself, so the filter has to sit there.
    lvRules->viewport()->installEventFilter(this);
    // itemChanged also fires when code changes an item. The FUpdatingList test keeps FillList from
    // writing half-built rows back into the rules.
    connect(lvRules, &QListWidget::itemChanged, this, [this](QListWidgetItem* AItem) {
        if (FUpdatingList) return;
        TAutoJingles* rules = Rules();
        const int row = lvRules->row(AItem);
        if (rules && row >= 0 && row < rules->Count()) rules->GetItem(row)->Enabled = AItem->checkState() == Qt::Checked;
    });
    connect(lvRules, &QListWidget::itemDoubleClicked, this, [this] { btEditClick(); });
    connect(FUi->btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(FUi->btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    connect(FUi->btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    // Both buttons share one handler; the signed step comes from each button's "tag" property in
    // the form.
    for (QPushButton* b : {FUi->btUp, FUi->btDown})
        connect(b, &QPushButton::clicked, this, [this, b] { MoveRule(b->property("tag").toInt()); });
    connect(FUi->btHelp, &QPushButton::clicked, this, [] { hv_utils::ShowHelpTopic(HelpTopic("auto-intro.htm")); });
    connect(FUi->btOK, &QPushButton::clicked, this, &QDialog::accept);
}

TAutoIntroFrm::~TAutoIntroFrm() = default;

// The setup runs on the first show only, so hiding and showing the dialog again does not reset the
// master switch. Without a profile the box is unticked.
void TAutoIntroFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("AutoIntro.Captions"), false);
        com_settings::ApplyAuxFont(this);
        FillList();
        const TProfile* p = com_settings::CurrentProfile();
        FUi->chEnableAutoIntro->setChecked(p && p->AutoJinglesEnabled);
    }
    QDialog::showEvent(AEvent);
}

// Rebuilds all rows, which loses the current row, so callers that want one selected call SelectRow
// afterwards. The flag must stay set throughout: setFlags already signals a change while the new
// item still counts as unticked, and the handler would then disable every rule before its state
// was read.
void TAutoIntroFrm::FillList() {
    FUpdatingList = true;
    lvRules->clear();
    if (TAutoJingles* rules = Rules())
        for (int i = 0; i < rules->Count(); ++i) {
            const TAutoJingle* r = rules->GetItem(i);
            auto* item = new QListWidgetItem(r->Name, lvRules);
            // Rows can be ticked and dragged but are not drop targets for the list's own code;
            // eventFilter works out the target row instead.
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
            item->setCheckState(r->Enabled ? Qt::Checked : Qt::Unchecked);
        }
    FUpdatingList = false;
}

// A row out of range has no item, so nothing is selected then.
void TAutoIntroFrm::SelectRow(int ARow) {
    if (QListWidgetItem* item = lvRules->item(ARow)) {
        lvRules->setCurrentItem(item);
        lvRules->scrollToItem(item);
        lvRules->setFocus();
    }
}

// Index -1 asks the rule dialog for a new rule, which is added only on its OK.
void TAutoIntroFrm::btAddClick() {
    frm_autointrorule::ShowRuleDialog(this, -1);
    FillList();
}

// The row is remembered before FillList, because clearing the list resets the current row.
void TAutoIntroFrm::btEditClick() {
    const int row = lvRules->currentRow();
    if (row < 0) return;
    frm_autointrorule::ShowRuleDialog(this, row);
    FillList();
    SelectRow(row);
}

void TAutoIntroFrm::btDeleteClick() {
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Clear"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    TAutoJingles* rules = Rules();
    // A list can keep a current row that is no longer selected. Such a row counts as none (-1), so
    // only a visibly selected rule is deleted.
    const int row = lvRules->currentItem() && lvRules->currentItem()->isSelected() ? lvRules->currentRow() : -1;
    if (!rules || row < 0 || row >= rules->Count()) return;
    rules->Delete(row);
    FillList();
}

// Stops at both ends: with 3 rules, row 0 and step -1 gives -1, and row 2 with step 1 gives 3, and
// neither moves. The selection follows the rule, so repeated clicks keep moving the same one.
void TAutoIntroFrm::MoveRule(int ADelta) {
    TAutoJingles* rules = Rules();
    const int row = lvRules->currentRow();
    const int to = row + ADelta;
    if (!rules || row < 0 || to < 0 || to >= rules->Count()) return;
    rules->Move(row, to);
    FillList();
    SelectRow(to);
}

// The mouse counterpart of MoveRule, with both ends checked against the rules. It relies on Move
// leaving the rule at ATo, since that row is selected afterwards.
void TAutoIntroFrm::DropRule(int AFrom, int ATo) {
    TAutoJingles* rules = Rules();
    if (!rules || AFrom < 0 || ATo < 0 || AFrom >= rules->Count() || ATo >= rules->Count()) return;
    rules->Move(AFrom, ATo);
    FillList();
    SelectRow(ATo);
}

bool TAutoIntroFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == lvRules->viewport()) {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types. Only
            // drags that began in this list are accepted.
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            if (e->source() == lvRules) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        // The whole drop is handled here and hidden from the list. The row under the pointer is
        // the target; a drop on empty space finds no item and changes nothing. Ending with
        // IgnoreAction matters because Qt's item views remove the dragged row from the source
        // after a drag that reports a move, which would put the rows out of step with the rules.
        if (AEvent->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(AEvent);
            if (e->source() == lvRules)
                if (QListWidgetItem* to = lvRules->itemAt(e->position().toPoint()))
                    DropRule(lvRules->currentRow(), lvRules->row(to));
            // The rules are the order: the list never moves its rows itself.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// QDialog sends accept, reject and the window's close button through here. The result is not
// looked at, because the rule changes are already in the profile either way. Without a profile
// file name they stay in memory.
void TAutoIntroFrm::done(int AResult) {
    if (TProfile* p = com_settings::CurrentProfile()) {
        p->AutoJinglesEnabled = FUi->chEnableAutoIntro->isChecked();
        const QString fn = com_settings::CurrentProfileFN();
        if (!fn.isEmpty()) p->Save(fn, true);
    }
    QDialog::done(AResult);
}

// ---- One rule ------------------------------------------------------------------------------

TAutoIntroRuleFrm::TAutoIntroRuleFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TAutoIntroRuleFrm>()) {
    FUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // toggled also fires when LoadRule changes a tick, but not when the state stays the same,
    // which is why showEvent still calls ApplyEnablingRules itself.
    for (QCheckBox* c : {FUi->chCondition, FUi->chCondition2, FUi->chTagsFilter, FUi->chNotTagsFilter, FUi->chSkipAfterFileTypes})
        connect(c, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
    connect(FUi->btSource, &QPushButton::clicked, this,
            [this] { FUi->pmSource->popup(FUi->btSource->mapToGlobal(FUi->btSource->rect().bottomLeft())); });
    connect(FUi->SelectFolder1, &QAction::triggered, this, [this] { SelectFolderClick(); });
    connect(FUi->SelectPlaylist1, &QAction::triggered, this, [this] { SelectPlaylistClick(); });
    connect(FUi->SelectFile1, &QAction::triggered, this, [this] { SelectFileClick(); });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TAutoIntroRuleFrm::~TAutoIntroRuleFrm() = default;

// Translates item texts in place, with numbered keys such as CF0 and CF1 and the present text
// passed as the default. The number and order of items must not change, since their indexes are
// stored as rule values. The second condition and the excluded tags copy their texts from the
// first set, so they need no keys of their own.
void TAutoIntroRuleFrm::Translate() {
    com_settings::TranslateForm(this, QStringLiteral("AutoIntroRule.Captions"), false);
    FUi->chCondition2->setText(FUi->chCondition->text());
    const THvMemIniFile lang(com_settings::GetLangFileName());
    const QString section = QStringLiteral("AutoIntroRule.Captions");
    const auto items = [&](QComboBox* ABox, const char* AKey) {
        for (int i = 0; i < ABox->count(); ++i)
            ABox->setItemText(i, lang.ReadString(section, QString::fromLatin1(AKey).arg(i), ABox->itemText(i)));
    };
    items(FUi->cbCondField, "CF%1");
    items(FUi->cbCondRule, "CR%1");
    items(FUi->cbPosType, "PR%1");
    items(FUi->cbPosValue, "PV%1");
    items(FUi->cbTagsType, "TagType%1");
    for (auto [to, from] : {std::pair<QComboBox*, QComboBox*>{FUi->cbCondField2, FUi->cbCondField},
                            {FUi->cbCondRule2, FUi->cbCondRule},
                            {FUi->cbNotTagsType, FUi->cbTagsType}})
        for (int i = 0; i < from->count() && i < to->count(); ++i) to->setItemText(i, from->itemText(i));
}

// Runs once, in an order that matters: the file type rows must exist before LoadRule ticks them,
// and the default choices come before it so that a stored rule overrides them while a new rule
// keeps them. InAJ has to be set before the dialog is shown.
void TAutoIntroRuleFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        // 1.
        Translate();
        // 2.
        hv_utils::SetDefaultFormFont(this);
        for (TTagsList* t : {FUi->TagsList1, FUi->TagsList2}) {
            t->SetTagsFN(com_settings::GetTagsListFileName());
            t->SetColor(hv_controls::FromQColor(palette().color(QPalette::Base)));
        }
        FUi->lvSkipFT->clear();
        // The first two file types are not offered, so a profile with two or fewer gives an empty
        // list. Rows are later matched by name, not by index.
        if (const TProfile* p = com_settings::CurrentProfile())
            for (int i = 2; i < p->FileTypes()->Count(); ++i) {
                auto* item = new QListWidgetItem(p->FileTypes()->GetItem(i)->Name, FUi->lvSkipFT);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
        // Lays the types out in about three columns, each at least 80 pixels wide: a 300 pixel
        // viewport gives 98, while 210 would give 68 and is raised to 80.
        FUi->lvSkipFT->setGridSize(QSize(std::max(80, FUi->lvSkipFT->viewport()->width() / 3 - 2),
                                         FUi->lvSkipFT->fontMetrics().height() + 6));
        // 3.
        FUi->cbCondField->setCurrentIndex(0);
        FUi->cbCondRule->setCurrentIndex(0);
        FUi->cbCondField2->setCurrentIndex(0);
        FUi->cbCondRule2->setCurrentIndex(0);
        FUi->cbPosType->setCurrentIndex(TAutoJingle::ptEndAt);
        FUi->cbPosValue->setCurrentIndex(1);
        FUi->cbTagsType->setCurrentIndex(1);
        FUi->cbNotTagsType->setCurrentIndex(1);
        // 4.
        LoadRule();
        // 5.
        ApplyEnablingRules();
    }
    QDialog::showEvent(AEvent);
}

// A null InAJ means a new rule, which gets a suggested name from the count (with 2 rules,
// "AutoJingle3") and full probability. For a stored rule, the enum values serve directly as combo
// box indexes, so item order and enum order must stay the same.
void TAutoIntroRuleFrm::LoadRule() {
    if (!InAJ) {
        TAutoJingles* rules = Rules();
        FUi->edName->setText(QStringLiteral("AutoJingle%1").arg((rules ? rules->Count() : 0) + 1));
        FUi->edProbability->setValue(100);
        return;
    }
    const TAutoJingle& r = *InAJ;
    FUi->edName->setText(r.Name);
    FUi->edPath->setText(r.Path);
    FUi->edProbability->setValue(r.Probability);
    FUi->chCondition->setChecked(r.Condition);
    FUi->cbCondField->setCurrentIndex(int(r.CondField));
    FUi->cbCondRule->setCurrentIndex(int(r.CondRule));
    FUi->edCondText->setText(r.CondText);
    FUi->chCondition2->setChecked(r.Condition2);
    FUi->cbCondField2->setCurrentIndex(int(r.CondField2));
    FUi->cbCondRule2->setCurrentIndex(int(r.CondRule2));
    FUi->edCondText2->setText(r.CondText2);
    FUi->chTagsFilter->setChecked(r.TagsFilter);
    FUi->TagsList1->SetTagsString(r.TagsList);
    // A stored number outside the two choices is pulled to the nearest one, for example 5 to 1, so
    // the box always has a selection.
    FUi->cbTagsType->setCurrentIndex(std::clamp(r.TagsType, 0, 1));
    FUi->chNotTagsFilter->setChecked(r.NotTagsFilter);
    FUi->TagsList2->SetTagsString(r.NotTagsList);
    FUi->cbNotTagsType->setCurrentIndex(std::clamp(r.NotTagsType, 0, 1));
    FUi->chSkipFileTypes->setChecked(r.SkipFileTypes);
    FUi->chSkipAfterFileTypes->setChecked(r.SkipAfterFileTypes);
    for (int i = 0; i < FUi->lvSkipFT->count(); ++i) {
        QListWidgetItem* item = FUi->lvSkipFT->item(i);
        item->setCheckState(r.SkipFTList.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    FUi->cbPosType->setCurrentIndex(int(r.PosType));
    // The first two entries stand for the special positions. Any other position is shown as typed
    // text in seconds, with milliseconds divided by 1000: 2500 becomes "2.5".
    if (r.PosSpecial == TAutoJingle::psIntro) FUi->cbPosValue->setCurrentIndex(0);
    else if (r.PosSpecial == TAutoJingle::psFadeIn) FUi->cbPosValue->setCurrentIndex(1);
    else FUi->cbPosValue->setEditText(QString::asprintf("%.1f", r.PosValue / 1000.0));
}

// Disabling is only visual: the greyed controls keep their contents, and btOKClick stores them
// along with the unticked box, so ticking it again later brings the old values back.
void TAutoIntroRuleFrm::ApplyEnablingRules() {
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->cbCondField, FUi->cbCondRule, FUi->edCondText})
        w->setEnabled(FUi->chCondition->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->cbCondField2, FUi->cbCondRule2, FUi->edCondText2})
        w->setEnabled(FUi->chCondition2->isChecked());
    FUi->TagsList1->SetEnabled(FUi->chTagsFilter->isChecked());
    FUi->cbTagsType->setEnabled(FUi->chTagsFilter->isChecked());
    FUi->TagsList2->SetEnabled(FUi->chNotTagsFilter->isChecked());
    FUi->cbNotTagsType->setEnabled(FUi->chNotTagsFilter->isChecked());
    FUi->lvSkipFT->setEnabled(FUi->chSkipAfterFileTypes->isChecked());
}

// The folder, playlist and file choices all write to the same path field, so the last one made
// wins. The present text is the starting folder.
void TAutoIntroRuleFrm::SelectFolderClick() {
    QString folder = FUi->edPath->text();
    if (hv_utils::SelectFolder(folder)) FUi->edPath->setText(folder);
}

void TAutoIntroRuleFrm::SelectPlaylistClick() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = QStringLiteral("Playlist|*.m3u;*.m3u8");
    const QString text = FUi->edPath->text();
    const QFileInfo fi(text);
    req.folder = fi.path();
    const QString ext = fi.suffix().toLower();
    // The present name is offered only if it is a playlist; another kind of file would not match
    // the dialog's filter.
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) req.fileName = fi.fileName();
    QStringList files;
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edPath->setText(files.first());
}

void TAutoIntroRuleFrm::SelectFileClick() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = cv_utils::GetAudioFilesFilter();
    const QString text = FUi->edPath->text();
    const QFileInfo fi(text);
    // An existing file is preselected in its own folder; any other text is taken as the folder to
    // open.
    if (fi.isFile()) {
        req.folder = fi.path();
        req.fileName = fi.fileName();
    } else {
        req.folder = text;
    }
    QStringList files;
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edPath->setText(files.first());
}

// Turns seconds as typed into milliseconds. The user's locale is tried first, so "2,5" gives 2500
// where the comma is the decimal sign, and the plain C form with a dot is the fallback. Empty or
// unreadable text gives 0, and a negative number stays negative.
int TAutoIntroRuleFrm::PositionMs(const QString& AText) {
    const QString t = AText.trimmed();
    bool ok = false;
    double s = QLocale().toDouble(t, &ok);
    if (!ok) s = QLocale::c().toDouble(t, &ok);
    // The number parser also accepts "inf" and "nan". These are turned into 0 here, as clamping
    // would not remove a NaN.
    if (!ok || !std::isfinite(s)) return 0;
    // A position far outside a track's length is kept within the stored integer.
    return int(std::llround(std::clamp(s * 1000.0, -2147483647.0, 2147483647.0)));
}

// Returns false after telling the user why, and the caller then leaves the dialog open. A
// condition that is not ticked is not checked, so its text may be empty.
bool TAutoIntroRuleFrm::CheckCondition(bool ATicked, int ARule, const QString& AText) {
    if (!ATicked) return true;
    if (AText.trimmed().isEmpty()) {
        hv_utils::MyMessageBox(com_settings::LangStrings[50], QStringLiteral("Error"), ui::MB_ICONWARNING);
        return false;
    }
    // A range needs exactly one hyphen: "120-140" splits into 2 parts and passes, "120" gives 1
    // and "-5-10" gives 3, so both are refused. Only the number of parts is tested here.
    if (ARule == TAutoJingle::crRange && AText.split(QLatin1Char('-')).size() != 2) {
        hv_utils::MyMessageBox(com_settings::LangStrings[64], QStringLiteral("Error"), ui::MB_ICONWARNING);
        return false;
    }
    return true;
}

// Both conditions are checked before anything is written, so refused input changes no rule and
// adds no empty one. Commas are taken out of the name: "Intro, short" is stored as "Intro short".
void TAutoIntroRuleFrm::btOKClick() {
    // 1, 2. (the second condition gets the same checks: a malformed range would never match)
    if (!CheckCondition(FUi->chCondition->isChecked(), FUi->cbCondRule->currentIndex(), FUi->edCondText->text())) return;
    if (!CheckCondition(FUi->chCondition2->isChecked(), FUi->cbCondRule2->currentIndex(), FUi->edCondText2->text())) return;
    // 3.
    TAutoJingle* r = InAJ;
    // A new rule joins the profile's list only at this point, so cancelling leaves no trace. With
    // no profile to hold it, the dialog stays open.
    if (!r) {
        TAutoJingles* rules = Rules();
        if (!rules) return;
        r = rules->Add();
    }
    // 4.
    r->Name = FUi->edName->text().remove(QLatin1Char(','));
    r->Path = FUi->edPath->text();
    r->Probability = int(FUi->edProbability->value());
    r->Condition = FUi->chCondition->isChecked();
    // A combo box without a selection reports -1, which the clamp turns into the first entry. The
    // upper limits 9 and 8 keep the casts within the ten fields and nine comparison rules accepted
    // here.
    r->CondField = TAutoJingle::TAJConditionField(std::clamp(FUi->cbCondField->currentIndex(), 0, 9));
    r->CondRule = TAutoJingle::TAJConditionRule(std::clamp(FUi->cbCondRule->currentIndex(), 0, 8));
    r->CondText = FUi->edCondText->text();
    r->Condition2 = FUi->chCondition2->isChecked();
    r->CondField2 = TAutoJingle::TAJConditionField(std::clamp(FUi->cbCondField2->currentIndex(), 0, 9));
    r->CondRule2 = TAutoJingle::TAJConditionRule(std::clamp(FUi->cbCondRule2->currentIndex(), 0, 8));
    r->CondText2 = FUi->edCondText2->text();
    r->TagsFilter = FUi->chTagsFilter->isChecked();
    r->TagsList = FUi->TagsList1->GetTagsString();
    r->TagsType = FUi->cbTagsType->currentIndex() == 1 ? 1 : 0;
    r->NotTagsFilter = FUi->chNotTagsFilter->isChecked();
    r->NotTagsList = FUi->TagsList2->GetTagsString();
    r->NotTagsType = FUi->cbNotTagsType->currentIndex() == 1 ? 1 : 0;
    r->SkipFileTypes = FUi->chSkipFileTypes->isChecked();
    r->SkipAfterFileTypes = FUi->chSkipAfterFileTypes->isChecked();
    // The list is rebuilt from the ticked rows alone, so a stored name that has no row drops out.
    r->SkipFTList.clear();
    for (int i = 0; i < FUi->lvSkipFT->count(); ++i)
        if (QListWidgetItem* item = FUi->lvSkipFT->item(i); item->checkState() == Qt::Checked) r->SkipFTList << item->text();
    r->PosType = FUi->cbPosType->currentIndex() == 0 ? TAutoJingle::ptStartAt : TAutoJingle::ptEndAt;
    // The box can be typed into, so its text decides rather than its index; typing the exact
    // caption of an entry counts as choosing it. A special position leaves the previous PosValue
    // as it was.
    const QString pos = FUi->cbPosValue->currentText();
    if (pos == FUi->cbPosValue->itemText(0)) {
        r->PosSpecial = TAutoJingle::psIntro;
    } else if (pos == FUi->cbPosValue->itemText(1)) {
        r->PosSpecial = TAutoJingle::psFadeIn;
    } else {
        r->PosSpecial = TAutoJingle::psNone;
        r->PosValue = PositionMs(pos);
    }
    accept();
}

namespace frm_autointro {

void ShowAutoIntroDialog() {
    TAutoIntroFrm dlg(nullptr);
    dlg.exec();
}

} // namespace frm_autointro

namespace frm_autointrorule {

// An index outside the list, such as -1, opens the dialog for a new rule. InAJ only borrows the
// rule, so the list must not change while the dialog runs, and it is set before exec because the
// first show reads it.
bool ShowRuleDialog(QWidget* AOwner, int AIndex) {
    TAutoIntroRuleFrm dlg(AOwner);
    TAutoJingles* rules = Rules();
    dlg.InAJ = rules && AIndex >= 0 && AIndex < rules->Count() ? rules->GetItem(AIndex) : nullptr;
    return dlg.exec() == QDialog::Accepted;
}

} // namespace frm_autointrorule
