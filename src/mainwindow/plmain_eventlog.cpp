// The event-log list of the main window (its menu, double click, filters and entry commands),
// the scheduler's switches written to it, and the upcoming scheduler event over the next-track
// bar.
#include "plmain_onair.h"

#include "NowPlayingBar.h"
#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "plmain_settings.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "dm_services.h"
#include "frames_services.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "plmain.h"
#include "timer.h"
#include "ui_service.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

namespace plmain {

namespace {
// The first selected entry of an event-log list (nullptr when none is selected).
const TMainLogEntry* FirstSelectedEntryOf(const QTreeView* list);
} // namespace

// Sets up the list, its two context menus and the flash timer. It is meant for a single call: a
// second one would create the menus and connections again and wrap the drag handler once more.
void TOnAir::BuildEventLog() {
    QTreeView* list = FForm->lvReport();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAccessibleName(QStringLiteral("Event log"));
    // Entries are dragged onto playlists, which take the file of the first selected one.
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setDefaultDropAction(Qt::CopyAction);
    {
        // The handler installed so far is kept and called for any other drag source, so several
        // lists can share the one service slot.
        auto previous = frames_services::Services().DragSourceEntries;
        // The service can outlive the list. The QPointer turns null when the list is destroyed,
        // and requests then go on to the previous handler.
        frames_services::Services().DragSourceEntries = [log = QPointer<QTreeView>(list), previous](QObject* ASource) {
            if (!log || ASource != log.data()) return previous ? previous(ASource) : QStringList();
            const TMainLogEntry* e = FirstSelectedEntryOf(log);
            return e ? QStringList{e->Filename} : QStringList();
        };
    }
    // The object name matters: LogMenuPopup finds its actions through FForm->Action by these
    // names, so a name changed here must be changed there too.
    const auto add = [this](QMenu* AMenu, const char* AName, const QString& AText) {
        auto* a = new QAction(AText, FForm);
        a->setObjectName(QLatin1String(AName));
        AMenu->addAction(a);
        return a;
    };
    LogMenu = new QMenu(FForm);
    LogMenu->setObjectName(QStringLiteral("LogMenu"));
    connect(add(LogMenu, "Copy1", QStringLiteral("Copy")), &QAction::triggered, this, [this] { Copy1Click(); });
    LogMenu->addSeparator();
    QMenu* show = LogMenu->addMenu(QStringLiteral("Show log entries"));
    show->setObjectName(QStringLiteral("Showlogentries1"));
    // An action group is exclusive by default, so choosing one filter unchecks the one before.
    auto* group = new QActionGroup(show);
    const std::pair<const char*, TReportFilter> filters[] = {
        {"All1", rfAll}, {"Tracks1", rfTracks}, {"Errors1", rfErrors}, {"Scheduler1", rfScheduler}};
    for (const auto& [name, filter] : filters) {
        static const QHash<QString, QString> captions{{QStringLiteral("All1"), QStringLiteral("All")},
                                                      {QStringLiteral("Tracks1"), QStringLiteral("Tracks")},
                                                      {QStringLiteral("Errors1"), QStringLiteral("Errors")},
                                                      {QStringLiteral("Scheduler1"), QStringLiteral("Scheduler")}};
        QAction* a = add(show, name, captions.value(QLatin1String(name)));
        a->setCheckable(true);
        // Marks All as the initial choice. setChecked does not emit triggered, so SetLogFilter is
        // not called during the set-up.
        a->setChecked(filter == rfAll);
        group->addAction(a);
        // The filter is captured by value because the array it comes from is gone when the action
        // is triggered.
        connect(a, &QAction::triggered, this, [this, f = filter] { SetLogFilter(f); });
    }
    LogMenu->addSeparator();
    connect(add(LogMenu, "Showplaylistentry1", QStringLiteral("Show in playlist")), &QAction::triggered, this,
            [this] { Showplaylistentry1Click(); });
    connect(add(LogMenu, "Openfilelocation1", QStringLiteral("Open file location")), &QAction::triggered, this,
            [this] { Openfilelocation1Click(); });
    connect(add(LogMenu, "Cuemark2", QStringLiteral("Cuemark...")), &QAction::triggered, this, [this] { Cuemark2Click(); });
    connect(LogMenu, &QMenu::aboutToShow, this, [this] { LogMenuPopup(); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view reports this position in viewport coordinates, so the viewport has to map it;
    // mapping through the list itself would be off by the header's height.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& P) { LogMenu->popup(list->viewport()->mapToGlobal(P)); });
    pmReportHeader = new QMenu(FForm);
    pmReportHeader->setObjectName(QStringLiteral("pmReportHeader"));
    connect(add(pmReportHeader, "Columns1", QStringLiteral("Columns...")), &QAction::triggered, this, [this] { Columns1Click(); });
    list->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list->header(), &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& P) { pmReportHeader->popup(list->header()->mapToGlobal(P)); });
    connect(list, &QAbstractItemView::doubleClicked, this, [this] { lvReportDblClick(); });
    // Each tick turns the event title on or off, so a full blink takes two intervals, 1500 in the
    // timer's unit.
    ScheduleEventFlash = std::make_unique<platform::Timer>(750, [this] { ScheduleEventFlashTimer(); });
}

const TMainLogEntry* TOnAir::FirstSelectedEntry() const { return FirstSelectedEntryOf(FForm->lvReport()); }

namespace {
// Returns null for a foreign model, a list without a selection model or an empty selection.
// Callers here use the entry within the same call and do not keep the pointer.
const TMainLogEntry* FirstSelectedEntryOf(const QTreeView* list) {
    auto* model = qobject_cast<TMainLogModel*>(list->model());
    if (!model || !list->selectionModel()) return nullptr;
    QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    // selectedRows() promises no order, so the rows are sorted to get the topmost one: with 7, 2
    // and 5 selected, the entry of row 2 is returned.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
    const int row = rows.first().row();
    return row >= 0 && row < model->rowCount() ? model->Entry(row) : nullptr;
}
} // namespace

void TOnAir::lvReportDblClick() {
    const TMainLogEntry* e = FirstSelectedEntry();
    if (!e || e->Filename.isEmpty()) return;
    // This value is a marker and not a path. It opens the database log if that file exists, and
    // the return keeps the marker from reaching the prelisten window in either case.
    if (e->Filename == QLatin1String("DB_LOG")) {
        const QString fn = com_settings::DataFolder() + QStringLiteral("Log/databaselog.txt");
        if (QFileInfo(fn).isFile()) (void)ui::service().openUrl(fn);
        return;
    }
    if (const auto& show = frames_services::Services().ShowPrelistenWindow) show(e->Filename, nullptr);
}

void TOnAir::LogMenuPopup() {
    const TMainLogEntry* e = FirstSelectedEntry();
    // Only the three commands that need a file are hidden. An entry can have a file name but no
    // playlist item, so Showplaylistentry1Click still checks the item id itself.
    const bool file = e && !e->Filename.isEmpty();
    for (const char* name : {"Showplaylistentry1", "Openfilelocation1", "Cuemark2"})
        if (QAction* a = FForm->Action(name)) a->setVisible(file);
}

void TOnAir::SetLogFilter(int AFilter) {
    if (TMainLog* log = cv_report::MainLog()) log->SetFilter(TReportFilter(AFilter));
}

void TOnAir::Copy1Click() {
    // The list allows several selected rows, but only the text of the topmost one is copied.
    if (const TMainLogEntry* e = FirstSelectedEntry()) QGuiApplication::clipboard()->setText(e->Event);
}

// Goes from the logged item id to the playlist that holds it, then to that list's tab and row. The
// id is looked up at the time of the click, so a track that was moved is found at its present row,
// and one no longer in a list does nothing.
void TOnAir::Showplaylistentry1Click() {
    const TMainLogEntry* e = FirstSelectedEntry();
    if (!e || e->PlaylistItemId == -1) return;
    TPlaylist* found = nullptr;
    qint32 index = -1;
    for (IPlaylistFrame* f : IPlaylistFrame::AllFrames()) {
        TPlaylist* list = f->Playlist();
        TPlaylistItem* item = list ? list->GetItemById(e->PlaylistItemId) : nullptr;
        if (!item) continue;
        found = list;
        index = list->IndexOf(item);
        // The first list that knows the id decides; later frames are not searched.
        break;
    }
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (!found || index < 0 || !c) return;
    qint32 tab = -1;
    // The call fills in tab; the starting value of -1 makes an unset result fail the test below.
    IPlaylistFrame* frame = c->GetPlaylistFrByPlaylist(found, tab);
    if (!frame || tab < 0) return;
    c->SetPlaylistIdx(tab);
    // The old selection is cleared first so that the found row ends up as the only selected one.
    frame->ClearSelection();
    frame->SelectRow(index, true);
    frame->ScrollToRow(index);
}

void TOnAir::Openfilelocation1Click() {
    const TMainLogEntry* e = FirstSelectedEntry();
    // Only an existing local file: log lines can carry stream addresses (with logins) and
    // texts that remote clients inserted.
    if (!e || e->Filename.isEmpty() || hv_utils::IsURL(e->Filename) || !QFileInfo(e->Filename).isFile()) return;
    (void)ui::service().showInFileManager(e->Filename);
}

void TOnAir::Cuemark2Click() {
    const TMainLogEntry* e = FirstSelectedEntry();
    // The editing right is tested last, so HasPerm is not called when there is no entry with a
    // file.
    if (!e || e->Filename.isEmpty() || !UAC::HasPerm(ucEditPlaylist, true)) return;
    if (LaunchCuemark) LaunchCuemark(e->Filename);
}

void TOnAir::Columns1Click() {
    if (const auto& w = plmain::ReportColumnsWindow()) w(FForm->lvReport());
}

void TOnAir::SchedulerStateChanged() {
    const dm_services::TSchedulerSwitch on = dm_services::SchedulerOn();
    // Nothing is logged while the heartbeat is off, nor for the grayed state, which is neither on
    // nor off.
    if (!FForm->Heartbeat()->Enabled() || on == dm_services::cbGrayed) return;
    // Both texts go through one arg() call, so a percent sign in the caption is not taken for a
    // placeholder.
    cv_report::AddReport(QStringLiteral("%1: %2").arg(hv_utils::RemoveAmpersands(Schedule1->text()), OnOffText(on == dm_services::cbChecked)),
                         rtScheduler);
}

// While an event is flashing, each tick shows its name on the bar and toggles the title; without
// one, the labels are put away. Only the first flashing event in list order is shown.
void TOnAir::ScheduleEventFlashTimer() {
    cv_scheduler::TScheduleList& events = cv_scheduler::Events();
    const TSchedule* shown = nullptr;
    if (dm_services::SchedulerOn() != dm_services::cbUnchecked) {
        for (int i = 0; i < events.Count() && !shown; ++i)
            if (events.Items(i)->Flashing) shown = events.Items(i);
    } else {
        // With the scheduler off the flags are dropped, so old events do not start flashing when
        // it is switched on again. shown stays null and the labels are hidden below.
        for (int i = 0; i < events.Count(); ++i) events.Items(i)->Flashing = false;
    }
    if (shown) {
        // Alternates between 0 and 1; the title is visible on the ticks that give 0.
        ScheduleEventFlashTag = 1 - ScheduleEventFlashTag;
        const TProfile* prof = FForm->Profile();
        // A missing profile counts as the classic style. That style adds the caption prefix and
        // keeps the second label steadily visible while the title blinks.
        const bool classic = !prof || prof->NowPlayingViewStyle == 0;
        const QString name = shown->TaskName.isEmpty() ? shown->FileName : shown->TaskName;
        lScheduleEvent->SetTitle((classic ? QStringLiteral("Upcoming Event: ") : QString()) + name);
        lScheduleEventToStart->setVisible(classic);
        lScheduleEventToStart->setProperty("Tag", shown->Id);
        lScheduleEvent->setVisible(ScheduleEventFlashTag == 0);
        if (classic) lScheduleEventToStart->raise();
        return;
    }
    // Both labels are tested because the blink may just have hidden the title while the second
    // label is still showing.
    if (lNextTrack->isHidden() || !lScheduleEvent->isHidden() || !lScheduleEventToStart->isHidden()) {
        lScheduleEvent->hide();
        lScheduleEventToStart->hide();
        lScheduleEventToStart->setProperty("Tag", QString());
        pnNextTrack->update();
    }
}

} // namespace plmain
