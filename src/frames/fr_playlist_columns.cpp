// Playlist columns: the 38 columns with their defaults, the text, hint and icon of every cell,
// clicks in the action columns, the layout notifications, the column chooser and the captions.
#include "fr_playlist.h"

#include "HvVirtualTrees.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_utils_items.h"
#include "cv_utils_settings.h"
#include "dm_player.h"
#include "fr_playlist_model.h"
#include "frm_playlistcolumns.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace {

// Pos is a place on screen while the array index is the column's own number: {2, 220, true} at
// index 1 puts column 1 third from the left. The Pos values must stay a permutation of 0 to 37,
// because InitColumns() looks for exactly one column for each place.
struct TColumnDefault {
    int Pos;
    int Width; // pixels at 96 DPI
    bool Visible;
};

// Default display position, width and visibility of each column, by index.
constexpr TColumnDefault kColumnDefaults[TPlaylistFr::kColumnCount] = {
    {0, 60, true},   {2, 220, true},  {3, 60, true},   {7, 100, false}, {8, 100, false}, {9, 100, false},
    {10, 50, false}, {11, 50, false}, {12, 50, false}, {13, 50, false}, {1, 90, true},   {14, 60, true},
    {15, 60, true},  {16, 50, false}, {17, 82, true},  {4, 50, true},   {18, 150, true}, {6, 50, true},
    {19, 25, false}, {5, 25, true},   {20, 25, false}, {21, 80, true},  {23, 80, false}, {24, 80, false},
    {25, 80, false}, {26, 80, false}, {27, 80, false}, {22, 87, true},  {28, 50, false}, {29, 50, false},
    {30, 50, false}, {31, 50, false}, {32, 50, false}, {33, 50, false}, {34, 50, false}, {35, 50, false},
    {36, 50, false}, {37, 50, false}};

// May be null, so the callers test it before reading a setting.
const TProfile* Profile() { return com_settings::CurrentProfile(); }

bool ScreenReaderMode() {
    const TSystemIni* sys = com_settings::SystemIni();
    return sys && sys->ScreenReaderMode;
}

// A start time (fraction of a day) as the profile's clock shows it.
QString FormatStartTime(double ATime) {
    // fmod drops whole days, so 1.5 becomes 0.5 and then 43200 seconds, which is 12:00:00.
    const double seconds = std::fmod(ATime, 1.0) * 86400.0;
    // Rounding can reach a full day: 0.9999999999 rounds up to 86400000 ms. The remainder turns
    // that into 0, midnight, where QTime would otherwise give an invalid time.
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(std::llround(seconds * 1000.0)) % 86400000);
    const TProfile* profile = Profile();
    if (profile && profile->Clock24h()) return t.toString(QStringLiteral("HH:mm:ss"));
    return QLocale().toString(t, QLocale::LongFormat);
}

} // namespace

// Sizes and visibility are set by column index first, then the columns are moved to their default
// places. Widths are given for 96 DPI and scaled here.
void TPlaylistFr::InitColumns() {
    QHeaderView* header = FLV->header();
    // Equal minimum and maximum heights fix the header's height.
    header->setMinimumHeight(hv_utils::ScaleDPI(27));
    header->setMaximumHeight(hv_utils::ScaleDPI(27));
    header->setDefaultSectionSize(hv_utils::ScaleDPI(50));
    for (int i = 0; i < kColumnCount; ++i) {
        header->resizeSection(i, hv_utils::ScaleDPI(kColumnDefaults[i].Width));
        header->setSectionHidden(i, !kColumnDefaults[i].Visible);
    }
    // Places are filled from left to right. A move to the target shifts only sections at or right
    // of it, so places already filled stay right. For target 1 the match is column 10, which goes
    // from place 10 to 1 and pushes columns 1 to 9 one place to the right.
    for (int target = 0; target < kColumnCount; ++target)
        for (int i = 0; i < kColumnCount; ++i)
            if (kColumnDefaults[i].Pos == target) {
                // moveSection() works with places, not column indexes, and the two differ after
                // the first move, so the column's present place is asked for each time.
                header->moveSection(header->visualIndex(i), target);
                break;
            }
    SetAllowLayoutModify(true);
    com_settings::ResetMainColumn(FLV);
}

// Walks the header in screen order and returns the column index of the leftmost visible column, or
// 0 without a list or with all columns hidden. FLVGetImageIndex() puts the row's state icon there,
// so the icon follows a reordered header.
qint32 TPlaylistFr::MainColumn() const {
    if (!FLV) return 0;
    const QHeaderView* header = FLV->header();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical)) return logical;
    }
    return 0;
}

// ---- Cell texts ------------------------------------------------------------------------

const QList<qint32>* TPlaylistFr::QueuePositions(const TPlaylistItem* AItem) const {
    TPlaybackQueue* queue = FPlayback ? FPlayback->PlaybackQueue() : nullptr;
    if (!queue) return nullptr;
    // The map is rebuilt only when the queue object, its change count or its length differs from
    // the last call, as this is asked for every number cell. The returned pointer leads into the
    // map and must not be kept past the next rebuild.
    if (FQueueOf != queue || FQueueChange != queue->ChangeCount() || FQueueCount != queue->GetCount()) {
        FQueueOf = queue;
        FQueueChange = queue->ChangeCount();
        FQueueCount = queue->GetCount();
        FQueueMap.clear();
        for (qint32 i = 0; i < queue->GetCount(); ++i) {
            const TPlaybackQueueItem entry = queue->GetItem(i);
            // Positions count from 1 over the whole queue, including entries of other playlists,
            // though only this playlist's entries are stored. An item queued first and fourth gets
            // 1 and 4.
            if (entry.Playlist == FPlaylist.get()) FQueueMap[entry.Item].append(i + 1);
        }
    }
    const auto it = FQueueMap.constFind(AItem);
    return it == FQueueMap.constEnd() ? nullptr : &it.value();
}

QString TPlaylistFr::FLVGetText(qint32 ARow, qint32 AColumn) const {
    if (TPlayback::IsShutdown()) return QString();
    const TPlaylistItem* item = ItemAt(ARow);
    if (!item) return QString();
    const bool container = hv_utils::IsContainerEntry(item->FN);
    // Rows that cannot be played, such as comments and hour markers, show only their number and
    // their name.
    if (!item->Playable()) {
        switch (AColumn) {
        case colNumber:
            return QString::number(ARow + 1);
        case colTrackTitle:
        case colTitle:
        case colBroadcastTitle:
            return hv_utils::FileNameNoExt(item->FN, true);
        default:
            return QString();
        }
    }
    if (container) {
        switch (AColumn) {
        // The break leaves only this small switch: the columns listed go on to the main switch
        // below, and the others stay blank for a container.
        case colNumber:
        case colTrackTitle:
        case colDuration:
        case colArtist:
        case colTitle:
        case colStartTime:
        case colListeners:
            break;
        default:
            return QString();
        }
    }
    const TPlaylistEntry& T = item->T;
    auto artistTitle = [&](QString& AArtist, QString& ATitle) {
        // One filled tag is enough to use both. A file with a title but no artist therefore shows
        // an empty artist, not one taken from its file name.
        if (!T.Title.trimmed().isEmpty() || !T.Artist.trimmed().isEmpty()) {
            AArtist = T.Artist;
            ATitle = T.Title;
        } else {
            hv_utils::ArtistTitleFromFileName(T.Filename, AArtist, ATitle);
        }
    };
    auto itemTitle = [&] {
        // The const_cast is needed because GetItemTitle() takes a non-const item while this method
        // is const.
        return dm_player::GetItemTitle(const_cast<TPlaylistItem*>(item), FPlaylist.get(), FPlayback);
    };
    switch (AColumn) {
    case colNumber: {
        const QString number = QString::number(ARow + 1);
        const QList<qint32>* positions = QueuePositions(item);
        if (!positions) return number;
        QStringList parts;
        for (qint32 p : *positions) parts << QString::number(p);
        // Row 3, queued first and fourth, reads "3 (1, 4)".
        return QStringLiteral("%1 (%2)").arg(number, parts.join(QStringLiteral(", ")));
    }
    case colTrackTitle: {
        QString text;
        // A stream shows its address unless it is what the player plays now (no current
        // playlist: not playing).
        const TPlaylist* playing = FPlayback ? FPlayback->GetCurrentPlaylistP() : nullptr;
        const bool playingNow = playing && playing->CurrentTrack() == item;
        // Compared by item pointer, so the same stream in another row still shows its address or
        // the hiding text.
        if (hv_utils::IsURL(item->FN) && !playingNow) {
            const TProfile* profile = Profile();
            const TPlayerIni* player = com_settings::PlayerIni();
            if (profile && profile->HideStreamURL)
                text = player ? player->StrStreamHideURL : QString();
            else
                text = hv_utils::CleanStreamURL(item->FN, true);
        } else {
            text = itemTitle();
        }
        if (!item->BroadcastTitle.isEmpty()) text += QStringLiteral(" (%1)").arg(item->BroadcastTitle);
        return text;
    }
    case colDuration: {
        // A container's length is not asked for; it counts as 0.
        const qint64 d = container ? 0 : item->GetDuration();
        if (ScreenReaderMode()) return hv_utils::FormatDuration(d, com_settings::LangStrings[51], true);
        return fr_playlist::FormatListTime(d, true);
    }
    case colArtist: {
        if (cv_utils::IsNonFileItem(T.Filename)) return QString();
        QString artist, title;
        artistTitle(artist, title);
        return artist;
    }
    case colTitle: {
        const QString& fn = item->FN;
        // These entries show the player's item title and skip the tags and the split of the file
        // name.
        if (hv_utils::IsTeaserEntry(fn) || hv_utils::IsPlaylistFile(fn) || cv_utils::IsCommandItem(fn) ||
            hv_utils::IsTTSEntry(fn) || container)
            return itemTitle();
        QString artist, title;
        artistTitle(artist, title);
        return title;
    }
    case colAlbum:
        return T.Album;
    case 6:
        return T.Year;
    case 7:
        return T.Genre;
    case 8:
        return T.Comment;
    case colFileName: {
        if (cv_utils::IsNonFileItem(T.Filename)) return T.Filename;
        const TProfile* profile = Profile();
        // Without a profile this acts like type 0 and shows the full name. Type 1 gives the short
        // name followed by the full one in brackets, type 2 the short name alone.
        switch (profile ? profile->FnPlaylistColType : 0) {
        case 1:
            return QStringLiteral("%1  (%2)").arg(hv_utils::ExtractFileName(T.Filename), T.Filename);
        case 2:
            return hv_utils::ExtractFileName(T.Filename);
        default:
            return T.Filename;
        }
    }
    case colStartTime:
        // A negative start time means none is set.
        return item->StartTime >= 0 ? FormatStartTime(item->StartTime) : QString();
    case colIntro:
        // The stored intro counts from the start of the file, so the skipped beginning is taken
        // off: an intro of 15000 with a start position of 2000 shows 13000. A negative intro means
        // unset.
        return T.Intro >= 0 ? fr_playlist::FormatListTime(qint64(T.Intro) - item->GetTrackStartPos(), false) : QString();
    case colOutro:
        // The part cut off at the end is taken from the outro. With a duration of 200000, an end
        // position of 195000 and an outro of 20000, 5000 is cut off and 15000 remains.
        return T.Outro >= 0
                   ? fr_playlist::FormatListTime(qint64(T.Outro) - (qint64(T.Duration) - item->GetTrackEndPos()), false)
                   : QString();
    case colBPM:
        return T.BPM == QLatin1String("-1") ? QString() : T.BPM;
    case colRating:
        // The text is a fixed mark; the value itself comes from RatingOf() and RatingText().
        return QStringLiteral("*");
    case colPlaycount:
        return QString::number(T.PlayCount);
    case colLastPlayed:
        return cv_utils::FormatDateText(T.DateLastPlayed);
    case colListeners: {
        if (item->Listeners == -1) return QString();
        const TPlaylistItem* above = ItemAt(ARow - 1);
        // The change is measured against the row directly above and left out when that row has no
        // count. With 120 above and 100 here the cell reads "100 (-20)"; equal counts give "(+0)".
        if (!above || above->Listeners == -1) return QString::number(item->Listeners);
        const qint64 d = qint64(item->Listeners) - above->Listeners;
        return QStringLiteral("%1 (%2%3)").arg(item->Listeners).arg(d < 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(std::llabs(d));
    }
    case colTags:
        return T.TagsList;
    case colBroadcastTitle:
        return item->BroadcastTitle.isEmpty() ? item->TrackTitle : item->BroadcastTitle;
    case colCustomMix:
        // Cue, fade and mix values are unset when negative, so 0 counts as a setting. The level is
        // different: there 0.0 means unset.
        return item->CueIn >= 0 || item->CueOut >= 0 || item->FadeIn >= 0 || item->FadeOut >= 0 || item->Mix >= 0 ||
                       item->Level != 0.0
                   ? QStringLiteral("\u25CF")
                   : QString();
    case colLevel:
        if (T.Level == 0.0) return QString();
        // The plus sign is added by hand because the number format writes only a minus: 1.5
        // becomes "+1.5dB" where the locale uses a decimal point.
        return QStringLiteral("%1%2dB").arg(T.Level > 0 ? QStringLiteral("+") : QString(), QLocale().toString(T.Level, 'f', 1));
    case colFileType: {
        const TProfile* profile = Profile();
        const qint32 idx = item->GetFileTypeIdx();
        // File type indexes 0 and 1 show nothing, and the upper bound guards against an index
        // beyond the profile's list.
        if (!profile || idx < 2 || idx >= profile->FileTypes()->Count()) return QString();
        return profile->FileTypes()->GetItem(idx)->Name;
    }
    case 32:
        return T.Publisher;
    case 33:
        return T.AlbumArtist;
    case 34:
        return T.Composer;
    case 35:
        return T.Copyright;
    case 36:
        return T.TrackNumber;
    case colLyrics:
        return T.Lyrics.isEmpty() ? QString() : QStringLiteral("\u2714");
    default:
        // The five user fields must have consecutive column numbers from colCustom1, as the
        // difference is the index into CVField.
        if (AColumn >= colCustom1 && AColumn < colCustom1 + 5) return T.CVField[size_t(AColumn - colCustom1)];
        return QString();
    }
}

// A hint appears when the text, measured in the list font, is at least as wide as the column: 180
// pixels in a column of 100 give a hint, 60 do not. Last played and tags give theirs whatever the
// width.
QString TPlaylistFr::FLVGetHint(qint32 ARow, qint32 AColumn, int AColumnWidth) const {
    if (AColumn < 0 || AColumn >= kColumnCount) return QString();
    const TPlaylistItem* item = ItemAt(ARow);
    if (AColumn == colLastPlayed) return item ? item->T.LastPlayedHistory : QString();
    const QString text = FLVGetText(ARow, AColumn);
    if (AColumn == colTags) return QString(text).replace(QLatin1Char('\t'), QStringLiteral("  "));
    if (text.isEmpty() || QFontMetrics(FListFont).horizontalAdvance(text) < AColumnWidth) return QString();
    return text;
}

qint32 TPlaylistFr::FLVGetImageIndex(qint32 ARow, qint32 AColumn) const {
    const TPlaylistItem* item = ItemAt(ARow);
    if (!item) return -1;
    // Tested before the action columns, so an action column dragged to the far left shows the
    // row's state icon instead of its own.
    if (AColumn == MainColumn()) {
        if (item->Playable()) {
            const TPlayerIni* player = com_settings::PlayerIni();
            // The played icons need the setting as well as the flag; without it a played row looks
            // like an unplayed one.
            if (item->Played && player && player->MarkPlayedFiles) return item->Scheduled ? icoScheduledPlayed : icoTrackPlayed;
            return item->Scheduled ? icoScheduled : icoTrack;
        }
        if (item->Kind == ikComment) return icoComment;
        if (item->Kind == ikHourMarker) return icoClock;
        return -1;
    }
    switch (AColumn) {
    case colInsertStop:
        return icoAddStop;
    case colDelete:
        return icoDelete;
    case colPrelisten:
        return item->Playable() ? icoPrelisten : -1;
    case colPlay:
        return item->Playable() ? icoPlay : -1;
    default:
        return -1;
    }
}

qint32 TPlaylistFr::RatingOf(qint32 ARow) const {
    const TPlaylistItem* item = ItemAt(ARow);
    // Negative ratings, a missing row and shutdown all come out as 0, which RatingText() shows as
    // blank.
    return item && !TPlayback::IsShutdown() ? std::max(0, item->T.Rating) : 0;
}

QString TPlaylistFr::RatingText(qint32 ARow) const {
    const qint32 rating = RatingOf(ARow);
    return rating > 0 ? QString::number(rating) : QString();
}

// ---- Clicks and layout -----------------------------------------------------------------

void TPlaylistFr::FLVColumnClick(qint32 AColumn) {
    // Stored for every click, also in columns that have no action of their own.
    FLastColumnClickIdx = AColumn;
    switch (AColumn) {
    case colInsertStop:
        InsertStop1Click();
        break;
    case colPrelisten:
        mPrelistenClick();
        break;
    case colDelete:
        mDeleteClick();
        break;
    case colPlay:
        if (OnPlayColumnClick) OnPlayColumnClick(this);
        break;
    case colLyrics:
        ShowItemLyrics();
        break;
    default:
        break;
    }
}

void TPlaylistFr::ShowItemLyrics() {
    const TPlaylistItem* item = ItemAt(FocusedRow());
    // Works on the focused row, and checks it again because a click reaches this also where the
    // cell shows no tick.
    if (!item || !item->Playable() || item->T.Lyrics.isEmpty()) return;
    if (const auto& f = fr_playlist::Commands().ShowLyrics) f(this, item->T.Lyrics);
}

void TPlaylistFr::FLVColumnResize() {
    if (OnColumnsChange) OnColumnsChange(this);
}

void TPlaylistFr::FLVHeaderDragged() {
    // Dragging can change which column is leftmost, so the main column is reset before the layout
    // listener is told.
    if (FLV) com_settings::ResetMainColumn(FLV);
    if (OnColumnsChange) OnColumnsChange(this);
}

void TPlaylistFr::Columns1Click() {
    if (!FLV || !UAC::HasPerm(ucPlaylistLayout, true)) return;
    // The listener is told only when the dialog was accepted, not after a cancel.
    if (TPlaylistColumnsFrm::ShowForm(FLV) == QDialog::Accepted && OnColumnsChange) OnColumnsChange(this);
}

void TPlaylistFr::ShowColumnEditor() { Columns1->trigger(); }

// ---- Captions --------------------------------------------------------------------------

void TPlaylistFr::TranslateFrame() {
    const QString langFile = com_settings::GetLangFileName();
    // Without a readable language file the captions stay as they are. A key missing from the file
    // keeps its caption too, as the present one is passed as the default.
    if (QFileInfo::exists(langFile)) {
        const THvMemIniFile ini(langFile);
        if (!ini.ReadError())
            for (int i = 0; i < kColumnCount; ++i)
                FModel->SetCaption(i, ini.ReadString(QStringLiteral("PlaylistColumns"), QStringLiteral("c%1").arg(i),
                                                     FModel->Caption(i)));
    }
    // Must follow the loop above, which also writes the captions of the user field columns; here
    // the configured names replace them.
    UpdateCustomFieldColumns();
    com_settings::TranslateForm(this, QStringLiteral("Playlist"), false);
    // The rating keys, after the translated caption.
    const QString keys = QStringLiteral(" (Ctrl+Num0..Num9/Num-)");
    // The test for the ending keeps the keys from being added twice when the frame is translated
    // again and the caption has not been replaced.
    if (QAction* rating = MenuAction(QStringLiteral("Rating1")); rating && !rating->text().endsWith(keys))
        rating->setText(rating->text() + keys);
}

// Fields beyond the configured names get a numbered caption: with two names, the third column
// reads "(user field 3)".
void TPlaylistFr::UpdateCustomFieldColumns() {
    const QStringList names = com_settings::GetCustomFieldNames();
    for (int k = 0; k < 5; ++k)
        FModel->SetCaption(colCustom1 + k, k < names.size() ? names.at(k) : QStringLiteral("(user field %1)").arg(k + 1));
}
