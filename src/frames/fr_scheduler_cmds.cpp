// The scheduler frame's commands: add, edit, duplicate and delete events, run now and its
// option, the on/off and manual boxes, enabling events and groups, renaming a group, the
// event id, clearing, loading, importing and saving events files, find, the menus and keys.
#include "fr_scheduler.h"
#include "fr_playlist_marks.h"

#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler_start.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "frames_services.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "service_hooks.h"
#include "ui_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

using TRow = TSchedulerTreeModel::TNode;

// Nothing is inserted between the two parts, so DataFolder() has to end with a separator.
QString ScheduleFolder() { return com_settings::DataFolder() + QStringLiteral("Presets/Schedule/"); }

// Shows the open or save dialog on the schedule folder and hands back the first chosen file. On
// cancel or an empty choice it returns false and leaves AFile as it was, so callers may act only
// on true.
bool AskFile(ui::FileDialogRequest::Mode AMode, QString& AFile) {
    ui::FileDialogRequest r;
    r.mode = AMode;
    r.folder = ScheduleFolder();
    r.filter = QStringLiteral("Schedule (*.sdl)|*.sdl");
    r.defaultExt = QStringLiteral("sdl");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return false;
    AFile = files.front();
    return true;
}

} // namespace

// Does nothing when there is no current profile, when its AutoSavePrf is off or when there is no
// main form, so the commands here can call it after a change without checking these themselves.
void TSchedulerFr::AutoSaveProfile() {
    const TProfile* p = com_settings::CurrentProfile();
    IPlayerForm* form = dm_player::GetMainForm();
    if (p && p->AutoSavePrf && form)
        form->DoSaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions{soDoNotChangeCurrentFile}, true);
}

// ---- Add, edit, duplicate, delete -----------------------------------------------------

namespace {

// The event the editor was opened on left the list while the editor was open (it expired,
// was deleted remotely, or an events file replaced the list).
void EventGone() {
    hv_utils::MyMessageBox(QStringLiteral("The event no longer exists: it was deleted while the editor was open. Nothing was changed."),
                           QStringLiteral("Event"), ui::MB_ICONWARNING);
}

// The editor's values go into the live event. Its run state stays the live one's (it may have
// started while the editor was open), except what saving an edit resets.
void StoreEdit(const TSchedule& AEdit, TSchedule& ALive) {
    // CloneTo overwrites the target, so the live values that must survive are read first and
    // written back after it. Taking them from AEdit would bring back the state from when the
    // editor was opened: an event that started meanwhile would lose its new StartTime.
    const TDateTime startTime = ALive.StartTime;
    const bool wasStartedLast = ALive.WasStartedLast, skipNextRun = ALive.SkipNextRun;
    const qint32 image = ALive.ItemImageIndex;
    const std::optional<QStringList> rnd = ALive.RndPlaylist;
    const QString lastRnd = ALive.LastRndPlaylist;
    AEdit.CloneTo(ALive);
    ALive.StartTime = startTime;
    ALive.WasStartedLast = wasStartedLast;
    ALive.SkipNextRun = skipNextRun;
    ALive.ItemImageIndex = image;
    ALive.RndPlaylist = rnd;
    ALive.LastRndPlaylist = lastRnd;
    ALive.ItemDuration = AEdit.ItemDuration;
    ALive.ItemDurationTS = AEdit.ItemDurationTS;
}

} // namespace

// ATag picks the mode: 1 is a new event, 3 a duplicate of the selected one, and other values edit
// it, such as the 0 sent by EventListDblClick. The list changes only once the editor has closed:
// by adding the new object, by copying the edited values into the live event, or by deleting that
// event if the editor asked for it.
void TSchedulerFr::btsaddClick(int ATag) {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const bool isNew = ATag == 1 || ATag == 3;
    TEventEditRequest req;
    req.Frame = this;
    req.GroupNames = fr_scheduler::GetGroupNames();
    // The selected event is held by its Id: while the modal editor runs, events may expire,
    // be deleted remotely or be replaced by a loaded events file.
    QString id;
    // Only a single selected event row counts. With several rows or a group row selected, id stays
    // empty: an edit then stops below, and a duplicate turns into a new event with the default
    // options.
    const auto sel = SelectedNodes();
    if (sel.size() == 1 && sel.front()->Data.Event) id = sel.front()->Data.Event->Id;
    const TSchedule* selected = id.isEmpty() ? nullptr : sel.front()->Data.Event;
    if (!selected && !isNew) return;
    // Edit works on a copy as well: the editor never writes into the list.
    std::unique_ptr<TSchedule> copy;
    if (isNew) {
        req.IsNew = true;
        req.Owned = std::make_unique<TSchedule>();
        req.EditItem = req.Owned.get();
        if (ATag == 3 && selected) {
            selected->CloneTo(*req.EditItem);
            // A duplicate has not run yet, so the run state copied from its source is reset.
            // Otherwise it would inherit the source's last start and cooldown.
            req.EditItem->WasStartedLast = false;
            req.EditItem->StartTime = 0;
            req.EditItem->StartFlag = false;
            req.EditItem->StartedByDtmf = false;
            req.EditItem->Cooldown = 0;
        } else {
            // The defaults come from an optional file; without it the event keeps its constructor
            // values. A read error only leads to a message, and the editor still opens with
            // whatever was read until then.
            try {
                const QString fn = com_settings::DataFolder() + QStringLiteral("Presets/DefaultEvent.sdl");
                if (QFileInfo::exists(fn)) {
                    TIniFile ini(fn);
                    if (ini.ReadError()) throw std::runtime_error(ini.ErrorString().toStdString());
                    cv_scheduler::ReadEvent(ini, *req.EditItem, QStringLiteral("DefaultEvent"));
                }
                // The template gives options, not a file or a date. The whole part of a date-time
                // is the day and the fraction the time, so floor cuts it to midnight: 45000.75
                // becomes 45000.0.
                req.EditItem->FileName.clear();
                req.EditItem->Time = std::floor(com_settings::NowTZ());
                req.EditItem->DelTaskTime = req.EditItem->Time;
            } catch (const std::exception& e) {
                hv_utils::MyMessageBox(QStringLiteral("Error loading default option set for event: ") + QString::fromUtf8(e.what()),
                                       QStringLiteral("Error"), ui::MB_ICONERROR);
            }
        }
    } else {
        copy = std::make_unique<TSchedule>();
        selected->CloneTo(*copy);
        // Set by hand, so that the copy bears the live event's Id whatever CloneTo does with it.
        copy->Id = id;
        req.EditItem = copy.get();
    }
    selected = nullptr; // not to be read after the editor
    // Without an installed editor hook the command ends like a cancelled one.
    const bool ok = fr_scheduler::Hooks().EditEvent ? fr_scheduler::Hooks().EditEvent(req) : false;
    if (!ok) {
        // A false result can still carry a request to delete the event. Its index is looked up
        // only now, because the list may have shifted while the editor ran. A plain cancel returns
        // with nothing saved.
        if (!id.isEmpty() && req.DeleteItem) {
            const int index = cv_scheduler::IndexOfEventId(id);
            if (index < 0) {
                EventGone();
                return;
            }
            cv_scheduler::DeleteEvent(index, true);
            cv_scheduler::UpdateScheduleLists(false);
            AutoSaveProfile();
        }
        return;
    }
    // SaveAsNew lets an edit end as an added event, provided Owned holds one; an edit without it
    // goes to the branch below. Ownership passes to the list with the move, so the fields are set
    // before it.
    if ((isNew || req.SaveAsNew) && req.Owned) {
        TSchedule* Q = req.Owned.get();
        Q->StartFlag = true;
        Q->StartTime = com_settings::NowTZ();
        // No next run has been worked out for the new event yet. CompareNextRun gives disabled
        // events the same value.
        Q->IntTimeToStart = cv_scheduler::kNoStart;
        cv_scheduler::Events().Add(std::move(req.Owned));
    } else if (!isNew) {
        // The saved Id leads back to the live event. If it is gone, the edited copy is dropped and
        // not added again.
        const int index = cv_scheduler::IndexOfEventId(id);
        if (index < 0) {
            EventGone();
            return;
        }
        StoreEdit(*copy, *cv_scheduler::Events()[index]);
        cv_scheduler::Events().Restore(index);
    }
    cv_scheduler::UpdateScheduleLists(false);
    cv_scheduler::UpdateDTMFChecker();
    cv_scheduler::UpdateDurationThread();
    AutoSaveProfile();
}

// Asks once for the whole selection, then deletes by Id. A group row has no event and so
// contributes no Id of its own.
void TSchedulerFr::btsdelClick() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const auto sel = SelectedNodes();
    if (sel.empty()) return;
    QString suffix;
    const TPlayerIni* pi = com_settings::PlayerIni();
    // The question names the event only for a selection of exactly one and only if the option is
    // on. Long names are cut: one of 26 characters shows its first 20 and three dots.
    if (pi && pi->DeleteEventShowName && sel.size() == 1 && sel.front()->Data.Event) {
        QString name = cv_scheduler::EventDisplayName(*sel.front()->Data.Event);
        if (name.size() > 20) name = name.left(20) + QStringLiteral("...");
        suffix = QStringLiteral(" (Event: %1)").arg(name);
    }
    // The events by their Ids (none for one that already left the list): the trees may be
    // rebuilt while the question is open.
    QList<std::optional<QString>> ids;
    // The list is asked first, so Id is read only from an event it still holds. A missing one is
    // kept as an empty entry and reported in the loop below.
    for (const TRow* n : sel)
        if (const TSchedule* Q = n->Data.Event)
            ids << (cv_scheduler::Events().IndexOf(Q) >= 0 ? std::optional<QString>(Q->Id) : std::nullopt);
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31] + suffix, QStringLiteral("Delete event(s)"),
                               ui::MB_ICONQUESTION | ui::MB_YESNO) != ui::IDYES)
        return;
    // The rows point at the events, so the trees are emptied before the first event is deleted.
    // UpdateScheduleLists fills them again once, after the loop.
    cv_scheduler::ClearScheduleTrees();
    // An event that left the list meanwhile is skipped; the others are deleted and the trees
    // always come back.
    for (const std::optional<QString>& id : std::as_const(ids)) {
        // Looked up afresh for each Id, because a deletion moves the later events up: once index 2
        // is gone, the event that was at 5 is at 4.
        const int i = id ? cv_scheduler::IndexOfEventId(*id) : -1;
        if (i < 0) {
            cv_report::AddReport(QStringLiteral("Deleting non existing scheduled event."), rtError);
            continue;
        }
        cv_scheduler::DeleteEvent(i, false);
    }
    cv_scheduler::UpdateScheduleLists(false);
    AutoSaveProfile();
}

// ---- Run now, on/off, manual ------------------------------------------------------------

void TSchedulerFr::btsstartClick() {
    // Running has a right of its own, apart from the ucScheduler right that editing needs. Only
    // the first selected row is run, even if more are selected.
    if (!UAC::HasPerm(ucRunNow, true)) return;
    const auto sel = SelectedNodes();
    if (sel.empty() || !sel.front()->Data.Event) return;
    const int i = cv_scheduler::Events().IndexOf(sel.front()->Data.Event);
    if (i >= 0) cv_scheduler::RunEventNow(i);
}

void TSchedulerFr::btRunNowOptClick() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    hv_utils::PopupMenuUnderControl(static_cast<QWidget*>(btRunNowOpt), RunNowMenu);
}

void TSchedulerFr::mSkipNextRunClick() {
    // Updating() marks changes that come from the shared state itself. In that case the new value
    // is only noted in the profile, since calling the setter again would lead back into the state.
    // A user's click goes to the setter instead.
    TSchedulerState& st = fr_scheduler::SchedulerState();
    if (st.Updating()) {
        if (TProfile* p = com_settings::CurrentProfile()) p->SkipNextRunChecked = mSkipNextRun->isChecked();
    } else {
        st.SetSkipNextRun(mSkipNextRun->isChecked());
    }
}

// A user's click is only passed on to the shared state, with the box's three positions mapped to
// the scheduler's own constants. The colours and the status are handled on the pass where
// Updating() is true, when the state changes the box.
void TSchedulerFr::cbScheduleClick() {
    TSchedulerState& st = fr_scheduler::SchedulerState();
    if (!st.Updating()) {
        const Qt::CheckState s = cbSchedule->checkState();
        st.SetSchedulerOn(s == Qt::Checked ? cv_scheduler::cbChecked
                          : s == Qt::PartiallyChecked ? cv_scheduler::cbGrayed
                                                      : cv_scheduler::cbUnchecked);
        return;
    }
    ApplyOnOffColors();
    st.DoUpdateStatus();
}

void TSchedulerFr::chManualClick() {
    TSchedulerState& st = fr_scheduler::SchedulerState();
    if (!st.Updating()) st.SetManual(chManual->isChecked());
}

// ---- Events and groups ----------------------------------------------------------------

void TSchedulerFr::Enable2Click(bool AEnable) {
    // Switches the selected events themselves and skips group rows. It only repaints, while
    // Enable1Click updates the lists.
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const auto sel = SelectedNodes();
    if (sel.empty()) return;
    for (const TRow* n : sel)
        if (n->Data.Event) n->Data.Event->EnabledEvent = AEnable;
    RepaintTree();
}

// Works on the group of the first selected row and changes no event if that row is an event. The
// loop runs over the whole list, so it also reaches events of the group that the tree does not
// show at the moment.
void TSchedulerFr::Enable1Click(bool AEnable) {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const auto sel = SelectedNodes();
    if (sel.empty()) return;
    if (!sel.front()->Data.Event) {
        const QString name = sel.front()->Data.GroupName;
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i)
            if (cv_scheduler::Events()[i]->GroupName == name) cv_scheduler::Events()[i]->EnabledEvent = AEnable;
    }
    cv_scheduler::UpdateScheduleLists(false);
}

void TSchedulerFr::Renamegroup1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const auto sel = SelectedNodes();
    if (sel.empty() || sel.front()->Data.Event) return;
    // Copied, because the rows may be rebuilt while the input box is open. A group exists only as
    // a name in its events, so entering the name of another group merges the two. The name
    // includes a colour tag if there is one; EventListGetText strips it only for display.
    const QString old = sel.front()->Data.GroupName;
    QString text = old;
    const auto& query = frames_services::Services().MyInputQuery;
    if (!query || !query(QStringLiteral("Group"), QStringLiteral("New group name:"), text)) return;
    for (int i = 0; i < cv_scheduler::Events().Count(); ++i)
        if (cv_scheduler::Events()[i]->GroupName == old) cv_scheduler::Events()[i]->GroupName = text;
    cv_scheduler::UpdateScheduleLists(false);
    AutoSaveProfile(); // the events file keeps the new name, as after an edit
}

void TSchedulerFr::CopyeventID1Click() {
    const auto sel = SelectedNodes();
    if (sel.empty() || !sel.front()->Data.Event) return;
    QGuiApplication::clipboard()->setText(sel.front()->Data.Event->Id);
}

// ---- Events files -----------------------------------------------------------------------

void TSchedulerFr::Clear1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Clear list"), ui::MB_ICONQUESTION | ui::MB_YESNO) ==
        ui::IDYES)
        cv_scheduler::ClearEvents(true);
}

void TSchedulerFr::Load1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    QString fn;
    if (AskFile(ui::FileDialogRequest::Open, fn)) cv_scheduler::LoadEvents(fn, false);
}

// Takes the same path as Load1Click; the flag given to LoadEvents is the only difference.
void TSchedulerFr::Import1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    QString fn;
    if (AskFile(ui::FileDialogRequest::Open, fn)) cv_scheduler::LoadEvents(fn, true);
}

void TSchedulerFr::Save1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    QString fn;
    if (AskFile(ui::FileDialogRequest::Save, fn)) cv_scheduler::SaveEvents(fn, TScheduleSaveOptions{});
}

void TSchedulerFr::Saveselected1Click() {
    if (!UAC::HasPerm(ucScheduler, true)) return;
    QString fn;
    if (!AskFile(ui::FileDialogRequest::Save, fn)) return;
    // The save options say "selected only" but not in which frame, so this frame is made the
    // active one before saving. It comes after the dialog, so a cancel leaves the active frame
    // alone.
    fr_scheduler::SchedulerState().SetActiveFrame(this);
    cv_scheduler::SaveEvents(fn, TScheduleSaveOptions{soSelectedOnly});
}

// ---- Find -------------------------------------------------------------------------------

void TSchedulerFr::Find1Click() {
    // Without a last hit, the next search starts at the first row going down or at the last row
    // going up.
    FFindPos = nullptr;
    ShowFindDialog();
}

void TSchedulerFr::ShowFindDialog() {
    // Built on first use and then kept: closing only hides it, so the text and the direction are
    // still there next time. It is not modal, so the list stays usable between two searches.
    if (!FindDialog1) {
        auto* dlg = new QDialog(this, Qt::Dialog);
        dlg->setObjectName(QStringLiteral("FindDialog1"));
        dlg->setWindowTitle(QStringLiteral("Find"));
        dlg->setModal(false);
        auto* lay = new QVBoxLayout(dlg);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Find what:"), dlg));
        auto* edit = new QLineEdit(dlg);
        edit->setObjectName(QStringLiteral("FindText"));
        row->addWidget(edit, 1);
        auto* find = new QPushButton(QStringLiteral("Find Next"), dlg);
        find->setObjectName(QStringLiteral("FindNext"));
        // As the default button it also answers to Enter in the text field.
        find->setDefault(true);
        row->addWidget(find);
        lay->addLayout(row);
        auto* dir = new QHBoxLayout;
        auto* up = new QRadioButton(QStringLiteral("Up"), dlg);
        up->setObjectName(QStringLiteral("FindUp"));
        auto* down = new QRadioButton(QStringLiteral("Down"), dlg);
        down->setObjectName(QStringLiteral("FindDown"));
        down->setChecked(true);
        dir->addWidget(up);
        dir->addWidget(down);
        dir->addStretch(1);
        lay->addLayout(dir);
        // Capturing the two plain pointers is sound because the field, the radio button and the
        // sender are all children of the dialog and go away together with it.
        connect(find, &QPushButton::clicked, this, [this, edit, down] { FindNext(edit->text(), down->isChecked()); });
        connect(dlg, &QDialog::finished, this, [this] {
            if (QWidget* w = window()) w->activateWindow();
        });
        FindDialog1 = dlg;
    }
    FindDialog1->show();
}

// The text as the in-list search finds it (the locale's lower case, and in Turkish the plain one too).
bool TSchedulerFr::RowMatches(const TRow* ANode, const QString& AText) const {
    // One matching field is enough. A group is matched by its stored name, including a colour tag
    // that the tree does not show.
    const fr_playlist::TLowerCaseMatcher m(AText);
    if (!ANode->Data.Event) return m.Matches(ANode->Data.GroupName, {}, {});
    return m.Matches(ANode->Data.Event->FileName, {}, {}) || m.Matches(ANode->Data.Event->TaskName, {}, {});
}

// Walks all rows in one direction from the row next to the last hit and selects the first match.
// It does not wrap round: at the end it says so and forgets the hit, so that a further call starts
// over.
bool TSchedulerFr::FindNext(const QString& AText, bool ADown) {
    // A text that differs only in letter case goes on from the last hit.
    const QString lowered = QLocale().toLower(AText);
    if (lowered != FFindPrevText) FFindPos = nullptr;
    FFindPrevText = lowered;
    const QString& text = AText;
    const std::vector<TRow*> nodes = FModel->AllNodes();
    const int count = int(nodes.size());
    int i = ADown ? 0 : count - 1;
    if (FFindPos) {
        // The stored pointer is only compared, not read, until it is found among the current rows,
        // since the tree may have been rebuilt. With a hit at index 4 the search goes on at 5
        // downwards or 3 upwards; a row that is gone means starting from the edge.
        const auto it = std::find(nodes.begin(), nodes.end(), FFindPos);
        i = it == nodes.end() ? (ADown ? 0 : count - 1) : int(it - nodes.begin()) + (ADown ? 1 : -1);
    }
    for (; i >= 0 && i < count; i += ADown ? 1 : -1) {
        if (!RowMatches(nodes[size_t(i)], text)) continue;
        FFindPos = nodes[size_t(i)];
        const QModelIndex idx = FModel->IndexOf(FFindPos);
        // A row inside a collapsed group could not be scrolled to, so its group is opened first.
        if (FFindPos->Parent) FEventList->expand(FModel->IndexOf(FFindPos->Parent));
        FSelection->clearSelection();
        FSelection->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FEventList->scrollTo(idx, QAbstractItemView::PositionAtCenter);
        return true;
    }
    FFindPos = nullptr;
    hv_utils::MyMessageBox(QStringLiteral("No more items found."), QStringLiteral("Search"), ui::MB_ICONINFORMATION);
    return false;
}

// ---- Menus, keys, double click ----------------------------------------------------------

void TSchedulerFr::EventListContextMenu(QPoint APos, bool AShift) {
    const QModelIndex i = FEventList->indexAt(APos);
    const TRow* n = FModel->NodeOf(i);
    const QPoint global = FEventList->viewport()->mapToGlobal(APos);
    // A group row gets its own menu even with Shift held. The header menu opens over empty space
    // or with Shift on an event, and its sort entries are filled in just before it is shown.
    if (n && !n->Data.Event) {
        pmSdlistGroup->popup(global);
        return;
    }
    if (!n || AShift) {
        pmSchedulerHeaderPopup();
        pmSchedulerHeader->popup(global);
        return;
    }
    PopupMenu2->popup(global);
}

void TSchedulerFr::EventListDblClick(const QModelIndex&) {
    // The index is ignored because btsaddClick works on the selection. Checking the button keeps
    // double click and Enter in step with it.
    if (btsedit->isEnabled()) btsaddClick(0);
}

bool TSchedulerFr::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == pnSchedulerBottom && AEvent->type() == QEvent::Resize) {
        pnSchedulerBottomResize();
        return false;
    }
    if (AWatched == pnFilter && AEvent->type() == QEvent::Resize) {
        // A change of height alone is ignored, as is any resize before the first arrangement.
        // Returning false lets the panel handle the event as well.
        if (FFilterArranged && static_cast<QResizeEvent*>(AEvent)->oldSize().width() != pnFilter->width()) PlaceFilterBoxes();
        return false;
    }
    if (AWatched == FEventList && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        if (k->key() == Qt::Key_Delete) {
            btsdelClick();
            return true;
        }
        if (k->key() == Qt::Key_U && k->modifiers() == Qt::ControlModifier) {
            btsstartClick();
            return true;
        }
        // Enter opens the selected event, as a double click does.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & ~Qt::KeypadModifier)) {
            // Keypad Enter carries KeypadModifier, so that one is allowed while Ctrl, Shift and
            // Alt are not. Repeats from a held key are swallowed without opening the editor again.
            if (!k->isAutoRepeat()) EventListDblClick(FEventList->currentIndex());
            return true;
        }
        return false;
    }
    // FEventList is used here for any object that gets this far, so it must exist before the
    // filter receives events.
    if (AWatched == FEventList->viewport()) {
        switch (AEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            if (EventListDragOver(e->mimeData())) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(AEvent);
            const QModelIndex target = FEventList->indexAt(e->position().toPoint());
            // The tree itself never moves rows: no drop effect.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            // The data is checked again at the drop. The event is consumed either way, so the
            // tree's own drop handling does not run.
            if (EventListDragOver(e->mimeData())) EventListDragDrop(e->mimeData(), target);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
