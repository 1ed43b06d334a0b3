// The row menu of the playlist frame: its entries, their enabling for the focused row,
// ratings and file types written into the tracks' files, renaming, the file's folder,
// pre-listening and the playback queue.
#include "fr_playlist.h"

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings_profile.h"
#include "com_settings_current.h"
#include "cv_editor.h"
#include "cv_mainplayer.h"
#include "cv_uac.h"
#include "cv_utils_items.h"
#include "db_sqlite.h"
#include "dm_player.h"
#include "frames_services.h"
#include "frm_converter.h"
#include "frm_encprogress.h"
#include "frm_setstarttime.h"
#include "hv_utils_items.h"
#include "HvControlTypes.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "mainwindowhandle.h"
#include "playlist_services.h"
#include "thrd_CuemarkLauncher.h"
#include "timer.h"
#include "ui_service.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>
#include <QUrl>

namespace {

// The object name is the entry's key: MenuAction finds entries by it, so a changed name silently
// cuts the entry off from its enabling. The caption is free to change.
QAction* AddEntry(QMenu* AMenu, const char* AName, const QString& ACaption, const QKeySequence& AShortcut = {}) {
    QAction* a = AMenu->addAction(ACaption);
    a->setObjectName(QLatin1String(AName));
    if (!AShortcut.isEmpty()) a->setShortcut(AShortcut);
    return a;
}

// The name goes on both the menu and its action. MenuAction searches actions, so enabling
// "Rating1" needs the second one, while miTools1Click looks "SetFileType1" up as a QMenu and needs
// the first.
QMenu* AddSubMenu(QMenu* AMenu, const char* AName, const QString& ACaption) {
    QMenu* m = AMenu->addMenu(ACaption);
    m->setObjectName(QLatin1String(AName));
    m->menuAction()->setObjectName(QLatin1String(AName));
    return m;
}

// A user file type's entry in "Set File Type": painted in the type's colours (the playlist's
// background and main font colour where the type sets none).
class TFileTypeEntry : public QWidget {
public:
    // Name and colours are copied, so the widget does not depend on AType or AProfile once it is
    // built. The minimum width matches paintEvent: the text starts ScaleDPI(16) + 15 in and keeps
    // 15 pixels free on its right.
    TFileTypeEntry(QWidgetAction* AAction, const TPlFileType* AType, const TProfile* AProfile)
        : FAction(AAction), FText(AType->Name), FBack(AType->BackColor), FColor(AType->Color) {
        if (FBack == clNone && AProfile) FBack = AProfile->PlaylistBg;
        if (FColor == clNone && AProfile) FColor = AProfile->MainFont.Color;
        // Last resort for the text colour: there may be no profile, or its main font may set no
        // colour either.
        if (FColor == clNone) FColor = clWindowText;
        FText.remove(u'&');
        setMouseTracking(true);
        setMinimumSize(fontMetrics().horizontalAdvance(FText) + hv_utils::ScaleDPI(16) + 30, fontMetrics().height() + 6);
    }
    bool Selected() const { return FSelected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor back = hv_controls::ToQColor(FBack);
        p.fillRect(rect(), back);
        QColor text = hv_controls::ToQColor(FColor);
        // The style's own colour for selected menu text would replace the type's: one step off.
        if (FSelected && text == palette().color(QPalette::HighlightedText)) {
            // Only the red part moves, and it stays in range: 255 becomes 254, and 0 becomes 1
            // rather than -1.
            const int v = text.red();
            text.setRed(v <= 0 ? v + 1 : v - 1);
        }
        p.setPen(text);
        const int h = fontMetrics().height();
        // drawText takes the baseline, not the top of the text, so the ascent is added to the top
        // of a vertically centred line.
        p.drawText(QPoint(hv_utils::ScaleDPI(16) + 15, (height() - h) / 2 + fontMetrics().ascent()), FText);
        if (FSelected) {
            // The weighted brightness of the background picks the frame's factor: above 100 it is
            // -0.5, otherwise 2.0. Pure green gives 0.7152 * 255, about 182, and takes -0.5; pure
            // blue gives about 18 and takes 2.0.
            const double lum = 0.2126 * back.red() + 0.7152 * back.green() + 0.0722 * back.blue();
            p.setPen(hv_controls::ToQColor(TColor(hv_utils::ScaleColor(FBack.Value, lum > 100 ? -0.5 : 2.0))));
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so -3 at
            // the right and bottom leaves the same two-pixel margin as 2 at the left and top.
            p.drawRect(rect().adjusted(2, 2, -3, -3));
        }
    }
    void enterEvent(QEnterEvent*) override {
        FSelected = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        FSelected = false;
        update();
    }
    // The widget handles the click itself, so it also has to close the menus. It walks up its
    // parents and closes every QMenu it meets (the type list, Tools, the row menu), then triggers
    // the action, so that the handler runs with the menus already closed.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w)) menu->close();
        FAction->trigger();
    }

private:
    // setDefaultWidget makes the action the owner of this widget, so the pointer holds for as long
    // as the widget lives.
    QWidgetAction* FAction;
    QString FText;
    TColor FBack, FColor;
    bool FSelected = false;
};

// Null without a player; callers must test the result before asking it for a track.
TTrackListBase* GlobalTrackList(TPlayback* APlayback) { return APlayback ? APlayback->TrackList() : nullptr; }

} // namespace

// Searches the submenus as well, since findChildren is recursive. Gives null for an unknown name,
// which the callers take as nothing to do.
QAction* TPlaylistFr::MenuAction(const QString& AName) const {
    for (QAction* a : PlaylistMenu->findChildren<QAction*>())
        if (a->objectName() == AName) return a;
    return nullptr;
}

// Meant to run once per frame, as a second run would add every entry and connection again. It only
// creates and connects; which entries are enabled or visible is decided in PlaylistMenuPopup each
// time the menu opens, and ticks and file types in miTools1Click when Tools opens.
void TPlaylistFr::BuildPlaylistMenu() {
    QMenu* m = PlaylistMenu;
    connect(AddEntry(m, "mCut", QStringLiteral("Cut")), &QAction::triggered, this, [this] { Cut(); });
    connect(AddEntry(m, "mCopy", QStringLiteral("Copy")), &QAction::triggered, this, [this] { EditCopy(); });
    connect(AddEntry(m, "mPaste", QStringLiteral("Paste")), &QAction::triggered, this, [this] { Paste(); });
    AddSubMenu(m, "Moveto1", QStringLiteral("Move to"));
    AddSubMenu(m, "Copyto1", QStringLiteral("Copy to"));
    connect(AddEntry(m, "mDelete", QStringLiteral("Delete")), &QAction::triggered, this, [this] { mDeleteClick(); });
    connect(AddEntry(m, "mDeleteAll", QStringLiteral("Delete all")), &QAction::triggered, this, [this] { DeleteAll(); });
    m->addSeparator();
    connect(AddEntry(m, "Setstarttime1", QStringLiteral("Calculate start time...")), &QAction::triggered, this,
            [this] { Setstarttime1Click(); });
    connect(AddEntry(m, "mPrelisten", QStringLiteral("Prelisten"), QKeySequence(Qt::ALT | Qt::Key_R)), &QAction::triggered,
            this, [this] { mPrelistenClick(); });
    connect(AddEntry(m, "Cuemark1", QStringLiteral("Cuemark..."), QKeySequence(Qt::ALT | Qt::Key_1)), &QAction::triggered,
            this, [this] { Cuemark1Click(); });
    connect(AddEntry(m, "Segueeditor1", QStringLiteral("Segue Editor"), QKeySequence(Qt::ALT | Qt::Key_2)),
            &QAction::triggered, this, [this] { Segueeditor1Click(false); });
    QAction* three = AddEntry(m, "SegueEditor31", QStringLiteral("Segue Editor 3"), QKeySequence(Qt::ALT | Qt::Key_3));
    three->setData(1);
    connect(three, &QAction::triggered, this, [this] { Segueeditor1Click(true); });
    connect(AddEntry(m, "RemoveCustomCrossfade1", QStringLiteral("Remove Custom Crossfade")), &QAction::triggered, this,
            [this] { RemoveCustomCrossfade1Click(); });
    m->addSeparator();
    connect(AddEntry(m, "Expandplaylist1", QStringLiteral("Expand playlist")), &QAction::triggered, this,
            [this] { Expandplaylist1Click(); });
    connect(AddEntry(m, "Packintocontainer1", QStringLiteral("Pack into container")), &QAction::triggered, this,
            [this] { Packintocontainer1Click(); });
    connect(AddEntry(m, "Expandcontainer1", QStringLiteral("Expand container")), &QAction::triggered, this,
            [this] { Expandcontainer1Click(); });
    QMenu* tools = AddSubMenu(m, "miTools1", QStringLiteral("Tools"));
    // Filled on opening Tools and not with the row menu, because the rating tick needs the track's
    // info to be read.
    connect(tools, &QMenu::aboutToShow, this, [this] { miTools1Click(); });
    connect(AddEntry(tools, "mRenameFile", QStringLiteral("Rename file..."), QKeySequence(Qt::ALT | Qt::Key_4)),
            &QAction::triggered, this, [this] { mRenameFileClick(); });
    connect(AddEntry(tools, "mConvert", QStringLiteral("Convert file...")), &QAction::triggered, this,
            [this] { mConvertClick(); });
    connect(AddEntry(tools, "Opencontainingfolder1", QStringLiteral("Open File Location")), &QAction::triggered, this,
            [this] { Opencontainingfolder1Click(); });
    QMenu* rating = AddSubMenu(tools, "Rating1", QStringLiteral("Set Rating"));
    auto* group = new QActionGroup(rating);
    // At most one rating is ticked, and none is allowed too: miTools1Click leaves all of them
    // clear unless exactly one row is selected.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int r = 0; r <= 10; ++r) {
        if (r == 1) rating->addSeparator();
        QAction* a = rating->addAction(r == 0 ? QStringLiteral("Not set") : QString::number(r));
        // The names miRating0 to miRating10 are rebuilt from the number in miTools1Click to find
        // the entry to tick.
        a->setObjectName(QStringLiteral("miRating%1").arg(r));
        a->setCheckable(true);
        a->setData(r);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, r] { miRating0Click(r); });
    }
    AddSubMenu(tools, "SetFileType1", QStringLiteral("Set File Type"));
    AddEntry(m, "Moveunderplayingtrack1", QStringLiteral("Move under playing track"));
    connect(AddEntry(m, "InsertStop1", QStringLiteral("Add \"stop\" command")), &QAction::triggered, this,
            [this] { InsertStop1Click(); });
    connect(AddEntry(m, "Addtoplaybackqueue1", QStringLiteral("Add to playback queue"), QKeySequence(Qt::Key_Q)),
            &QAction::triggered, this, [this] { Addtoplaybackqueue1Click(); });
    connect(AddEntry(m, "Removefromplaybackqueue1", QStringLiteral("Remove from playback queue"),
                     QKeySequence(Qt::ALT | Qt::Key_Q)),
            &QAction::triggered, this, [this] { Removefromplaybackqueue1Click(); });
    // This runs only when the menu opens. A key reaches its handler without it, so a handler
    // behind a key must test the row and the player by itself.
    connect(m, &QMenu::aboutToShow, this, [this] { PlaylistMenuPopup(); });
    // The entries with keys work in the list (and its children) too, once per press.
    for (QAction* a : m->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) {
            // This context covers the widgets an action was added to, so it takes effect in the
            // list only through the addAction below.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            a->setAutoRepeat(false);
            // Adding the action to the list does not change its parent: it still belongs to the
            // menu, and MenuAction still finds it there. RowMenuShortcut searches this same set of
            // actions.
            FLV->addAction(a);
        }
}

// Compares the whole combination, modifiers included: Q alone gives "Add to playback queue", Alt+Q
// gives "Remove from playback queue". Null means that the key is none of the row menu's. The
// action may be disabled; that is not tested here.
QAction* TPlaylistFr::RowMenuShortcut(const QKeyEvent* AEvent) const {
    const QKeySequence key(AEvent->keyCombination());
    for (QAction* a : FLV->actions())
        if (a->shortcut() == key) return a;
    return nullptr;
}

// Works from the focused row, not the selection; only "Remove Custom Crossfade" looks at the
// number of selected rows as well. Without a focused item every condition passed to set is false,
// so those entries are disabled, and the entries shown or hidden in the last block keep their
// previous visibility.
void TPlaylistFr::PlaylistMenuPopup() {
    const qint32 row = FocusedRow();
    const TPlaylistItem* item = ItemAt(row);
    const bool f = item != nullptr;
    const QString name = f ? item->FN : QString();
    const bool playable = f && item->Playable();
    const bool fileLike = f && !cv_utils::IsNonFileItem(name);
    const bool trackList = f && hv_utils::IsTrackListEntry(name);
    // The count limits the segue editors, which need one or two rows after the focused one. With
    // 10 rows, row index 8 allows "Segue Editor" (9 < 10) but not "Segue Editor 3" (10 < 10
    // fails), and index 9 allows neither.
    const qint32 n = FPlaylist->Count();
    auto set = [this](const char* AName, bool AEnabled) {
        if (QAction* a = MenuAction(QLatin1String(AName))) a->setEnabled(AEnabled);
    };
    auto show = [this](const char* AName, bool AVisible) {
        if (QAction* a = MenuAction(QLatin1String(AName))) a->setVisible(AVisible);
    };
    // Hidden while the player is expected to be playing and this frame's list is its current one.
    show("Setstarttime1",
         !(FPlayback && FPlayback->GetCurrentPlaylistP() == FPlaylist.get() && FPlayback->ExpectedPlaying()));
    for (const char* e : {"Setstarttime1", "mRenameFile", "Moveunderplayingtrack1", "Removefromplaybackqueue1"}) set(e, f);
    set("Cuemark1", f && ((fileLike && playable) || trackList));
    set("mConvert", fileLike);
    // A playable file that is not a video passes at once. A video, or an item that is not a file,
    // passes only if it is one of the kinds listed here, so a playable item of another non-file
    // kind stays disabled.
    bool prelisten = playable;
    if (prelisten && (hv_utils::IsVideoFile(name) || !fileLike))
        prelisten = trackList || hv_utils::IsURL(name) || hv_utils::IsLineIn(name) || hv_utils::IsTTSEntry(name) ||
                    hv_utils::IsDTMFEntry(name) || hv_utils::IsTeaserEntry(name) || hv_utils::IsSayTimeEntry(name) ||
                    hv_utils::IsContainerEntry(name);
    set("mPrelisten", prelisten);
    set("Segueeditor1", fileLike && playable && row + 1 < n);
    set("SegueEditor31", fileLike && playable && row + 2 < n);
    // A mark counts as set from 0 upwards, so a cue at 0 shows the entry and a negative value does
    // not; a level counts when it is not 0. With several rows selected the entry shows without
    // looking at their values. The leading f guards the reads through item.
    show("RemoveCustomCrossfade1",
         f && (SelectedCount() > 1 || item->CueIn >= 0 || item->FadeIn >= 0 || item->FadeOut >= 0 || item->CueOut >= 0 ||
               item->Mix >= 0 || item->Level != 0));
    set("Addtoplaybackqueue1", playable);
    set("Opencontainingfolder1", fileLike || trackList);
    TTrackListBase* tracks = GlobalTrackList(FPlayback);
    // A track list entry can be tagged only while it has a selected track, as only then is there a
    // file to write to. ChangeSelectedTrackInfo makes the same test for each row.
    const bool tagged = fileLike || (trackList && tracks && tracks->TrackSelected(name));
    set("Rating1", tagged);
    set("SetFileType1", tagged);
    if (f) {
        show("Expandplaylist1", hv_utils::IsPlaylistFile(name));
        const TPlaybackQueue* queue = FPlayback ? FPlayback->PlaybackQueue() : nullptr;
        // The cast only drops the const this method added to its local pointer; the item itself
        // belongs to FPlaylist, which hands it out as non-const.
        show("Removefromplaybackqueue1", queue && queue->Queued(FPlaylist.get(), const_cast<TPlaylistItem*>(item)));
        show("Expandcontainer1", hv_utils::IsContainerEntry(name));
        show("Packintocontainer1", true);
    }
}

// Brings the rating ticks and the file type list up to date. One selected row gets its rating
// ticked; with none or several, no rating is ticked.
void TPlaylistFr::miTools1Click() {
    const QList<qint32> rows = SelectedRows();
    QAction* checked = nullptr;
    if (rows.size() == 1) {
        TPlaylistEntry entry;
        playlist_services::ReadTrackInfo(FPlaylist->Items(rows.first())->FN, entry, 2);
        // Clamped because entries exist only for 0 to 10: a stored 12 ticks "10", a stored -1
        // ticks "Not set".
        checked = MenuAction(QStringLiteral("miRating%1").arg(std::clamp(entry.Rating, 0, 10)));
    }
    // setChecked emits toggled, not triggered, so setting the ticks never writes a rating into a
    // file.
    for (int r = 0; r <= 10; ++r)
        if (QAction* a = MenuAction(QStringLiteral("miRating%1").arg(r))) a->setChecked(a == checked);
    QMenu* types = PlaylistMenu->findChild<QMenu*>(QStringLiteral("SetFileType1"));
    if (!types) return;
    // Deletes the entries of the last opening together with their widgets, so that the list
    // follows the current profile and does not grow with each opening.
    types->clear();
    connect(types->addAction(QStringLiteral("Music")), &QAction::triggered, this, [this] { SetFileTypeSubitemClick(0); });
    types->addSeparator();
    const TProfile* profile = com_settings::CurrentProfile();
    const TFileTypesArray* list = profile ? profile->FileTypes() : nullptr;
    // Starts at 2 to match SetFileTypeSubitemClick, which takes any index below 2 as "Music"; the
    // two bounds must be changed together. Without a profile or type list only "Music" remains.
    for (int i = 2; list && i < list->Count(); ++i) {
        auto* a = new QWidgetAction(types);
        a->setText(hv_utils::EscapeAmpersands(list->Items(i)->Name));
        a->setObjectName(QStringLiteral("SetFileType%1").arg(i));
        a->setData(i);
        a->setDefaultWidget(new TFileTypeEntry(a, list->Items(i), profile));
        types->addAction(a);
        // The entry carries an index, not a pointer to the type; the click looks it up again in
        // the profile current at that moment.
        connect(a, &QAction::triggered, this, [this, i] { SetFileTypeSubitemClick(i); });
    }
}

// Gives the file behind an item. An ordinary item is its own file. For a track list entry that is
// the current track of the player's current list, it is the file already loaded there, so that an
// edit reaches the track in use; for another entry the track list is asked. The result may be
// empty, for one when there is no player, so callers must test it.
QString TPlaylistFr::ResolvedFile(const TPlaylistItem* AItem) const {
    if (!hv_utils::IsTrackListEntry(AItem->FN)) return AItem->FN;
    if (FPlayback && FPlayback->GetCurrentPlaylistP() == FPlaylist.get() && FPlaylist->CurrentTrack() == AItem)
        return AItem->T.Filename;
    TTrackListBase* tracks = GlobalTrackList(FPlayback);
    return tracks ? tracks->GetNextTrack(AItem->FN, false, false) : QString();
}

// Changes one part of the tags of every selected row: the info is read, AChange alters it and the
// whole is written back, so fields AChange leaves alone keep the values just read. Rows without a
// file to write to are skipped and the rest still go through.
void TPlaylistFr::ChangeSelectedTrackInfo(const std::function<void(TPlaylistEntry&)>& AChange) {
    TTrackListBase* tracks = GlobalTrackList(FPlayback);
    for (qint32 row : SelectedRows()) {
        TPlaylistItem* item = FPlaylist->Items(row);
        if (hv_utils::IsTrackListEntry(item->FN) && !(tracks && tracks->TrackSelected(item->FN))) continue;
        const QString file = ResolvedFile(item);
        if (file.isEmpty()) continue;
        // A fresh entry for each row, so nothing read from one file can end up in the next.
        TPlaylistEntry entry;
        playlist_services::ReadTrackInfo(file, entry, 2);
        AChange(entry);
        playlist_services::WriteTrackInfo(file, entry, 2);
        // Marks the row's shown info as out of date; the single LoadTrackInfo after the loop then
        // serves all changed rows.
        item->InfoLoaded = false;
    }
    FPlaylist->LoadTrackInfo();
}

void TPlaylistFr::miRating0Click(qint32 ARating) {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    ChangeSelectedTrackInfo([ARating](TPlaylistEntry& AEntry) { AEntry.Rating = ARating; });
}

// The index is checked again, since the profile's types may differ from those the menu was filled
// with. An index below 2 or past the end, or a missing profile, gives the identifier of "Music".
void TPlaylistFr::SetFileTypeSubitemClick(qint32 AType) {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    const TProfile* profile = com_settings::CurrentProfile();
    const TFileTypesArray* list = profile ? profile->FileTypes() : nullptr;
    // "Music" is an identifier of one U+0000 character.
    const QString id = list && AType >= 2 && AType < list->Count() ? list->Items(AType)->Id : QString(QChar(0));
    ChangeSelectedTrackInfo([&id](TPlaylistEntry& AEntry) { AEntry.Identifier = id; });
}

// Edits only the first selected row. The special item editor goes first: 2 means that it gives a
// new text and title, 0 leads on to the plain rename box, and 1 leaves the item untouched without
// a reload.
void TPlaylistFr::mRenameFileClick() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    TPlaylistItem* item = FPlaylist->Items(rows.first());
    QString newText, newTitle;
    const int result = cv_editor::EditSpecialItem(item->FN, item->BroadcastTitle, newText, newTitle, false, false);
    if (result == 2) {
        item->FN = newText;
        item->TrackTitle = newText;
        item->BroadcastTitle = newTitle;
    }
    if (result == 0 && !hv_utils::IsLineIn(item->FN)) {
        const QString name = item->FN;
        const QString answer = frames_services::Services().MyInputBox(QStringLiteral("Rename"), QString(), name);
        // The box opens with the present name, so an unchanged answer means that there is nothing
        // to rename.
        if (answer != name) {
            if (QFileInfo::exists(name)) {
                // Never onto an existing file: the move would replace it.
                if (!QFileInfo::exists(answer) && QFile::rename(name, answer)) {
                    // The item and the database take the new name only after the file has really
                    // moved; after a failure both still name the file where it is.
                    item->FN = answer;
                    platform::MainWindowHandle().post(platform::msg::WM_UPDATE_TAG_INFO);
                    if (dmSQLite) dmSQLite->RenameTrack(name, answer);
                } else {
                    hv_utils::MyMessageBox(QStringLiteral("Unable to rename file."), QStringLiteral("Error"),
                                           ui::MB_OK | ui::MB_ICONERROR);
                }
            } else {
                // No file has this name, so only the row's text changes. The title follows it, and
                // the broadcast title is cleared so that the old one does not stay on the new
                // entry.
                item->FN = answer;
                item->TrackTitle = answer;
                item->BroadcastTitle.clear();
            }
        }
    }
    if (result != 1) {
        item->InfoLoaded = false;
        FPlaylist->LoadTrackInfo();
    }
}

// Opens the place of the first selected row's file. With a player, the track list is asked first,
// so that a track list entry leads to a track and not to the entry's own text.
void TPlaylistFr::Opencontainingfolder1Click() {
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    QString file = FPlaylist->Items(rows.first())->FN;
    if (TTrackListBase* tracks = GlobalTrackList(FPlayback)) file = tracks->PeekNextTrack(file);
    const QFileInfo info(file);
    if (info.isFile())
        ui::service().showInFileManager(info.absoluteFilePath());
    else if (!file.isEmpty() && !hv_utils::IsURL(file) && info.absoluteDir().exists() && file.contains(u'/'))
        ui::service().openUrl(QUrl::fromLocalFile(info.absolutePath()).toString());
}

void TPlaylistFr::Cuemark1Click() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    const QString file = ResolvedFile(FPlaylist->Items(rows.first()));
    if (!file.isEmpty()) thrd_CuemarkLauncher::LaunchCuemark(file, quint64(dm_player::MainWindowBusId()));
}

// Returns the progress window while the conversion is under way, or null when the dialog was not
// accepted. The window is a child of the frame, which deletes it at the latest with itself.
TProgFrm* TPlaylistFr::mConvertClick() {
    {
        TConverterFrm converter(this);
        if (converter.exec() != QDialog::Accepted) return nullptr;
    }
    auto* progress = new TProgFrm(this);
    progress->curfile = 0;
    progress->maxfile = SelectedCount();
    for (qint32 row : SelectedRows()) progress->FilesList << FPlaylist->Items(row)->FN;
    progress->show();
    // Sent last, when the file list and the count are complete and the window is shown.
    progress->Send(2, 0);
    return progress;
}

// Either starts the continuous calculation through the timer or fixes a start time on the first
// selected row and has the player update the list from there. A time of 0 from the dialog changes
// neither.
void TPlaylistFr::Setstarttime1Click() {
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    bool continuous = false;
    const TDateTime time = frm_setstarttime::ShowStartTimeDialog(continuous, window());
    if (time != 0) {
        tmrStartTime->setEnabled(continuous);
        if (!continuous && FPlayback) FPlayback->ResetStartTime(FPlaylist.get(), true);
        // -1 stands for no fixed time. All rows are cleared first, so that at most one holds a
        // time; after the assignment below, this loop would wipe out the new time.
        for (qint32 i = 0; i < FPlaylist->Count(); ++i) FPlaylist->Items(i)->TempStartTime = -1.0;
        if (!continuous) {
            FPlaylist->Items(rows.first())->TempStartTime = time;
            if (FPlayback) FPlayback->UpdateStartTime(FPlaylist.get(), rows.first(), true);
        }
    }
    // Taken from the timer and not from the local flag: when the dialog gives 0, the timer was not
    // touched, and the profile still records what is actually running.
    if (TProfile* profile = com_settings::CurrentProfile()) profile->ContinuousStartTime = tmrStartTime->enabled();
}

// Uses the focused row, as the menu's enabling does. The track list is asked for a file first, and
// the item's own name serves when it gives none or there is no player.
void TPlaylistFr::mPrelistenClick() {
    TPlaylistItem* item = ItemAt(FocusedRow());
    if (!item || !item->Playable()) return;
    QString file;
    if (TTrackListBase* tracks = GlobalTrackList(FPlayback)) file = tracks->GetNextTrack(item->FN, false, false);
    if (file.isEmpty()) file = item->FN;
    // A registered command takes over completely and gets the frame, not the file found above. The
    // prelisten window is the fallback, and with neither set nothing happens.
    if (const auto& f = fr_playlist::Commands().Prelisten) {
        f(this);
        return;
    }
    if (const auto& show = frames_services::Services().ShowPrelistenWindow) show(file, this);
}

void TPlaylistFr::Addtoplaybackqueue1Click() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    TPlaylistItem* item = ItemAt(FocusedRow());
    if (!item || !item->Playable() || !FPlayback) return;
    // Without a playback control this check is passed over and the item is queued; a control that
    // refuses the list stops it.
    if (TPlaybackControl* control = dm_player::PlaybackControl(); control && !control->CheckPlaylistPlayable(FPlaylist.get()))
        return;
    FPlayback->PlaybackQueue()->Add(FPlaylist.get(), item);
    Repaint();
}

// Does not ask whether the item is playable, unlike adding, so an item that became unplayable
// while queued can still be taken out.
void TPlaylistFr::Removefromplaybackqueue1Click() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    TPlaylistItem* item = ItemAt(FocusedRow());
    if (!item || !FPlayback) return;
    FPlayback->PlaybackQueue()->Delete(FPlaylist.get(), item);
    Repaint();
}
