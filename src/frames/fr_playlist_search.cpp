// Playlist sorting by a column (header click, or the screen-reader "Sort" submenu) and the
// in-list search pane.
#include "fr_playlist.h"

#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "fr_playlist_marks.h"
#include "fr_playlist_model.h"
#include "hv_utils_dpi.h"
#include "hv_utils_text.h"
#include "hv_vtutils.h"

#include <QAction>
#include <QCollator>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <numeric>

namespace {

// Gives -1, 0 or 1, so a large difference is never squeezed into the qint32 result.
template <class T> qint32 Sign(T AValue) { return (AValue > 0) - (AValue < 0); }

// Both values are widened to 64 bits before subtracting, so the difference of two 32-bit fields
// cannot overflow.
qint32 Number(qint64 A, qint64 B) { return Sign(A - B); }

// The text key of a column, or nullptr for a column without a text key.
using TKeyOf = const QString& (*)(const TPlaylistItem&);
// This choice also decides how a column sorts: one with a key is ranked as text, the others go to
// the switch in CompareItems. The key is a reference into the item, not a copy, so it must not
// outlive the item. Year and track number are text here, so the ranks place "10" ahead of "9".
TKeyOf TextKeyOf(qint32 AColumn) {
    switch (AColumn) {
    case TPlaylistFr::colTrackTitle: return [](const TPlaylistItem& I) -> const QString& { return I.TrackTitle; };
    case TPlaylistFr::colArtist: return [](const TPlaylistItem& I) -> const QString& { return I.T.Artist; };
    case TPlaylistFr::colTitle: return [](const TPlaylistItem& I) -> const QString& { return I.T.Title; };
    case TPlaylistFr::colAlbum: return [](const TPlaylistItem& I) -> const QString& { return I.T.Album; };
    case 6: return [](const TPlaylistItem& I) -> const QString& { return I.T.Year; };
    case 7: return [](const TPlaylistItem& I) -> const QString& { return I.T.Genre; };
    case 8: return [](const TPlaylistItem& I) -> const QString& { return I.T.Comment; };
    case TPlaylistFr::colFileName: return [](const TPlaylistItem& I) -> const QString& { return I.FN; };
    case TPlaylistFr::colTags: return [](const TPlaylistItem& I) -> const QString& { return I.T.TagsList; };
    case 22: return [](const TPlaylistItem& I) -> const QString& { return I.T.CVField[0]; };
    case 23: return [](const TPlaylistItem& I) -> const QString& { return I.T.CVField[1]; };
    case 24: return [](const TPlaylistItem& I) -> const QString& { return I.T.CVField[2]; };
    case 25: return [](const TPlaylistItem& I) -> const QString& { return I.T.CVField[3]; };
    case 26: return [](const TPlaylistItem& I) -> const QString& { return I.T.CVField[4]; };
    case TPlaylistFr::colBroadcastTitle: return [](const TPlaylistItem& I) -> const QString& { return I.BroadcastTitle; };
    case 32: return [](const TPlaylistItem& I) -> const QString& { return I.T.Publisher; };
    case 33: return [](const TPlaylistItem& I) -> const QString& { return I.T.AlbumArtist; };
    case 34: return [](const TPlaylistItem& I) -> const QString& { return I.T.Composer; };
    case 35: return [](const TPlaylistItem& I) -> const QString& { return I.T.Copyright; };
    case 36: return [](const TPlaylistItem& I) -> const QString& { return I.T.TrackNumber; };
    case TPlaylistFr::colLyrics: return [](const TPlaylistItem& I) -> const QString& { return I.T.Lyrics; };
    default: return nullptr;
    }
}

// Text that is not a whole number counts as 0: " 128 " gives 128, while an empty text or "128.5"
// sorts with the zeros.
qint32 BpmValue(const QString& ABpm) {
    bool ok = false;
    const qint32 v = ABpm.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The frame's comparison for one sort. A text column's items are ranked once, by collation
// keys made once per item (the same order as AnsiCompareText); the n log n comparisons of the
// sort then compare two ranks instead of collating the same texts again.
class TFrameSortComparer : public TPlaylistSortComparer {
public:
    TFrameSortComparer(qint32 AColumn, const TPlaylist& APlaylist) {
        const TKeyOf key = TextKeyOf(AColumn);
        // FRank stays empty for a column without a text key, which sends Compare to CompareItems.
        if (!key) return;
        const qint32 count = APlaylist.Count();
        const QCollator collator;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(count));
        // Case folding makes "ABBA" and "abba" equal. The keys are stored by playlist position,
        // which the sort below relies on.
        for (qint32 i = 0; i < count; ++i) keys.push_back(collator.sortKey(key(*APlaylist.Items(i)).toCaseFolded()));
        std::vector<qint32> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        // Only the position numbers are sorted; the playlist itself stays as it is until SortList
        // runs.
        std::sort(order.begin(), order.end(), [&keys](qint32 A, qint32 B) { return keys[size_t(A)].compare(keys[size_t(B)]) < 0; });
        FRank.reserve(count);
        qint32 rank = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            // Equal texts must share a rank, or Compare would report a difference where there is
            // none: "Abba", "abba", "Cher" get 0, 0, 1.
            if (k > 0 && keys[size_t(order[k - 1])].compare(keys[size_t(order[k])]) != 0) ++rank;
            FRank.insert(APlaylist.Items(order[k]), rank);
        }
    }
    // The ranks belong to the column given to the constructor, so AColumn must be that same
    // column; it is used only in the fallback. An item without a rank, or a null one, is compared
    // directly by CompareItems.
    qint32 Compare(qint32 AColumn, TPlaylistItem* A, TPlaylistItem* B) override {
        if (!FRank.isEmpty()) {
            const auto a = FRank.constFind(A), b = FRank.constFind(B);
            if (a != FRank.constEnd() && b != FRank.constEnd()) return Sign(a.value() - b.value());
        }
        return TPlaylistFr::CompareItems(AColumn, A, B);
    }

private:
    // Keyed by item address, so a rank still fits its item after the sort has moved it. The items
    // are not owned, and their texts must not change while the ranks are in use.
    QHash<const TPlaylistItem*, qint32> FRank;
};

} // namespace

// ---- Sorting -------------------------------------------------------------------------------

qint32 TPlaylistFr::CompareItems(qint32 AColumn, const TPlaylistItem* A, const TPlaylistItem* B) {
    // A missing item counts as equal to any other.
    if (!A || !B) return 0;
    if (const TKeyOf key = TextKeyOf(AColumn)) return hv_utils::AnsiCompareText(key(*A), key(*B));
    switch (AColumn) {
    case colDuration: return Number(A->T.Duration, B->T.Duration);
    case colIntro: return Number(A->T.Intro, B->T.Intro);
    case colOutro: return Number(A->T.Outro, B->T.Outro);
    case colBPM: return Number(BpmValue(A->T.BPM), BpmValue(B->T.BPM));
    case colRating: return Number(A->T.Rating, B->T.Rating);
    case colPlaycount: return Number(A->T.PlayCount, B->T.PlayCount);
    // The difference is taken in the field's own type; Number would convert both values to whole
    // numbers first and drop any fraction.
    case colLastPlayed: return Sign(A->LastPlayed - B->LastPlayed);
    case colFileType: return Number(A->GetFileTypeIdx(), B->GetFileTypeIdx());
    // Columns with neither a text key nor a case above compare as equal for every pair.
    default: return 0;
    }
}

// Takes real header clicks and the choices of the Sort submenu alike. The column and direction are
// recorded at once, the sorting itself runs later.
void TPlaylistFr::FLVHeaderClick(qint32 AColumn, Qt::MouseButton AButton) {
    const TProfile* profile = com_settings::CurrentProfile();
    if (!profile || !profile->AllowSort || AButton != Qt::LeftButton) {
        // The header shows the sort state the frame keeps.
        if (FLV) {
            // Qt's header may already have moved its arrow on the click, so a refused click has to
            // put it back. A negative FSortColumn means no sort is in force and hides the arrow.
            FLV->header()->setSortIndicatorShown(FSortColumn >= 0);
            FLV->header()->setSortIndicator(FSortColumn, FSortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
        return;
    }
    if (AColumn == FSortColumn) {
        // The direction is 1 or -1, so a repeated click reverses the order; another column starts
        // ascending.
        FSortDirection = -FSortDirection;
    } else {
        FSortColumn = AColumn;
        FSortDirection = 1;
    }
    if (FLV) {
        FLV->header()->setSortIndicatorShown(true);
        FLV->header()->setSortIndicator(FSortColumn, FSortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    // With the frame as context, Qt drops the queued call if the frame is destroyed first.
    // DoSortPlaylist reads the column and direction when it runs, so after two quick clicks both
    // sorts use the latest state.
    if (FSortColumn >= 0 && FSortColumn < kColumnCount)
        // After the click has been handled, not inside the header's mouse handling.
        QMetaObject::invokeMethod(this, [this] { DoSortPlaylist(); }, Qt::QueuedConnection);
}

void TPlaylistFr::DoSortPlaylist() {
    // Checked again because the call arrives from the event queue, when the state may have changed
    // since the click.
    if (!FPlaylist || FSortColumn < 0 || FSortColumn >= kColumnCount) return;
    // The ranks are built afresh for each sort, so texts edited since the last one are taken into
    // account.
    TFrameSortComparer comparer(FSortColumn, *FPlaylist);
    FPlaylist->SortList(FSortColumn, FSortDirection, &comparer);
}

void TPlaylistFr::pmPlaylistHeaderPopup() {
    const TSystemIni* sys = com_settings::SystemIni();
    // Each menu action must carry its column number as data, since OnSortMenuClick reads it from
    // there.
    if (sys && sys->ScreenReaderMode && FLV)
        hv_vtutils::FillColumnsMenu(FLV, Sort1, [this](QAction* ASender) { OnSortMenuClick(ASender); }, this);
    else
        Sort1->menuAction()->setVisible(false);
}

void TPlaylistFr::OnSortMenuClick(QObject* ASender) {
    // Acts as a left click on the header, so the profile's AllowSort check and the reversal on a
    // repeated choice apply here too.
    if (auto* item = qobject_cast<QAction*>(ASender)) FLVHeaderClick(item->data().toInt(), Qt::LeftButton);
}

// ---- Search --------------------------------------------------------------------------------

void TPlaylistFr::WireSearchPane() {
    pnSearch->setFixedHeight(hv_utils::ScaleDPI(25));
    btSearchDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    btSearchUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btStopSearch->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Fires for edSearch->clear() as well as for typing, whenever the text really changes.
    connect(edSearch, &QLineEdit::textChanged, this, [this] { edSearchChange(); });
    connect(btSearchDown, &QToolButton::clicked, this, [this] { DoSearch(2); });
    connect(btSearchUp, &QToolButton::clicked, this, [this] { DoSearch(1); });
    connect(btStopSearch, &QToolButton::clicked, this, [this] { HideSearchPane(); });
    edSearch->installEventFilter(this);
}

void TPlaylistFr::ShowSearchPane() {
    if (!pnSearch) return;
    pnSearch->show();
    // Cleared before the label: if the box held text, this runs DoSearch(0), which writes a blank
    // into the label.
    edSearch->clear();
    lbPlaylistSearch->clear();
    // The box stays invisible while a parent of the pane is hidden, and then no focus is
    // requested.
    if (edSearch->isVisible()) edSearch->setFocus(Qt::OtherFocusReason);
}

void TPlaylistFr::HideSearchPane() {
    if (!pnSearch) return;
    const TPlayerIni* player = com_settings::PlayerIni();
    if (!player || !player->SearchAlwaysVisible) pnSearch->hide();
    // Reset explicitly, because clearing a box that is already empty sends no textChanged and so
    // would not reach DoSearch.
    FSearchPos = -1;
    edSearch->clear();
}

void TPlaylistFr::edSearchChange() { DoSearch(0); }

// Returns true for a key it has handled; other keys are left to the edit box.
bool TPlaylistFr::edSearchKeyDown(int AKey) {
    switch (AKey) {
    case Qt::Key_Escape:
        HideSearchPane();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DoSearch(2);
        return true;
    default:
        return false;
    }
}

// Without AForce a row matches only while a search holds a hit. DoSearch passes true because it
// has to test rows before the first hit exists.
bool TPlaylistFr::ItemMatchesSearch(const TPlaylistItem* AItem, bool AForce) const {
    if (!AItem || !edSearch) return false;
    if (!AForce && FSearchPos == -1) return false;
    // The needle is lowered once per text of the box, not once per row.
    const QString text = edSearch->text();
    // The matcher is kept between calls and rebuilt only when the text differs from the one it was
    // made for, so FSearchText and FSearchMatcher must change together.
    if (!FSearchMatcher || FSearchText != text) {
        FSearchText = text;
        FSearchMatcher = std::make_unique<fr_playlist::TLowerCaseMatcher>(text);
        FSearchNeedsLength = FSearchMatcher->MayTouch(QStringLiteral("0123456789:-\u2013"));
    }
    // An empty needle matches no row, rather than all of them.
    if (FSearchMatcher->Empty()) return false;
    // The row's text: its lower-case title and file name, then its length as the list shows
    // it, which only a needle with a character of a length text can reach.
    const QString length = FSearchNeedsLength ? fr_playlist::FormatListTime(AItem->GetDuration(), true) : QString();
    return FSearchMatcher->Matches(AItem->TrackTitle, AItem->FN, length);
}

// The direction is 0 for changed text, which starts again at the top, 1 for the previous hit and 2
// for the next one. FSearchPos carries the last hit from call to call, with -1 for none.
void TPlaylistFr::DoSearch(int ADirection) {
    if (!edSearch) return;
    lbPlaylistSearch->setText(QStringLiteral(" "));
    if (ADirection == 0) FSearchPos = -1;
    if (edSearch->text().isEmpty()) {
        Repaint();
        return;
    }
    const qint32 count = FPlaylist->Count();
    qint32 start = FSearchPos;
    const qint32 step = ADirection == 1 ? -1 : 1;
    // Places the start one past the last row, so that an upward search without a hit begins at the
    // end. With 10 rows the first row tested is 9 going up and 0 going down; after a hit at 4 it
    // is 3 or 5.
    if (ADirection == 1 && start == -1) start = count;
    const qint32 before = FSearchPos;
    for (qint32 pos = start + step; pos >= 0 && pos < count; pos += step) {
        if (!ItemMatchesSearch(FPlaylist->Items(pos), true)) continue;
        // Stored even if the view has no index for the row, so the next search still moves on from
        // here.
        FSearchPos = pos;
        const QModelIndex index = FindNodeByIndex(pos);
        if (index.isValid()) {
            if (FLV) FLV->scrollTo(index, QAbstractItemView::EnsureVisible);
            // The old selection goes first, so the hit ends up as the only selected row.
            FSelection->clearSelection();
            SelectIndex(pos, true);
        }
        Repaint();
        return;
    }
    // Without an earlier hit the whole list was scanned in vain; with one, only the rows beyond it
    // in this direction were. Each case has its own message.
    lbPlaylistSearch->setText(before == -1 ? com_settings::LangStrings[30] : com_settings::LangStrings[4]);
    // Forgetting the hit makes the next search wrap round: down starts at the first row again, up
    // at the last.
    FSearchPos = -1;
    Repaint();
}
