// Cast titles, item titles and played tracks of the data module.
#include "dm_player.h"

#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_mainplayer.h"
#include "cv_utils_commands.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_items.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "hv_utils_thread.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "timer.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Position in TitleTemplates of the next title format. The list can become shorter when settings
// change, so users check the range before indexing.
qint32 g_titleIndex = 0;
// The title last stored for the cast; tmrEncoderSetTitleTimer sends it again.
QString g_castTitle;
QString g_manualCastTitle; // set by a cast-title command, cleared when a track starts

const TFileTypesArray* FileTypes() {
    const TProfile* p = com_settings::CurrentProfile();
    return p ? p->FileTypes() : nullptr;
}

// The file type at AIdx when it is above 1 and within the list.
const TPlFileType* UserType(qint32 AIdx) {
    // Callers read null as "no special rules for this item", which covers indexes 0 and 1, a
    // missing profile and an index beyond the list.
    const TFileTypesArray* ft = FileTypes();
    if (!ft || AIdx <= 1 || AIdx >= ft->Count()) return nullptr;
    return ft->GetItem(AIdx);
}

bool HideStreamURL() {
    const TFileTypesArray* ft = FileTypes();
    Q_UNUSED(ft);
    const TProfile* p = com_settings::CurrentProfile();
    return p && p->HideStreamURL;
}

// A stream address as a title: the hiding text with HideStreamURL on, and never the login.
QString ApplyHiding(const QString& ATitle) {
    if (!hv_utils::IsURL(ATitle)) return ATitle;
    if (HideStreamURL()) {
        const TPlayerIni* p = com_settings::PlayerIni();
        // Without settings the title becomes empty, so the address stays hidden in that case too.
        return p ? p->StrStreamHideURL : QString();
    }
    return hv_utils::CleanStreamURL(ATitle, true);
}

QString EnDashToHyphen(QString S) {
    // Works on its own copy of the text: the en dash (U+2013) in "Artist – Title" becomes a plain
    // hyphen.
    return S.replace(QChar(0x2013), QLatin1Char('-'));
}

QStringList TitleTemplates() {
    const TPlayerIni* p = com_settings::PlayerIni();
    QStringList out;
    // Each non-blank line is one template, kept untrimmed: "A", an empty line and "B" give two
    // templates.
    if (p)
        for (const QString& l : p->BroadcastTitleFormat.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            if (!l.trimmed().isEmpty()) out << l;
    // The list is never empty, so callers can use entry 0 and divide by its size without a check.
    if (out.isEmpty()) out << QString();
    return out;
}

// Artist and title from the file name or stream when both are empty.
void DeriveArtistTitle(TPlaylistEntry& T, const QString& AStreamTitle) {
    // Tags win: if either field holds more than spaces, neither is touched.
    if (!T.Artist.trimmed().isEmpty() || !T.Title.trimmed().isEmpty()) return;
    // A copy goes into the call, so the entry's own file name keeps its value.
    QString fn = T.Filename;
    hv_utils::GetArtistTitle(fn, T.Artist, T.Title, AStreamTitle, false, QString());
    // For a stream the derived title can be the address itself, which must not go out with its
    // login.
    if (hv_utils::IsURL(T.Title)) T.Title = ApplyHiding(T.Title);
}

bool IsStreamEngineStreaming(TPlaybackEngine* E) {
    return E && hv_utils::IsURL(E->FN()) && E->PlaybackState() == psPlay;
}

} // namespace

namespace dm_player {

qint32 TitleRotationIndex() { return g_titleIndex; }
void SetTitleRotationIndex(qint32 AIndex) { g_titleIndex = AIndex; }
QString CurrentCastTitle() { return g_castTitle; }
QString ManualCastTitle() { return g_manualCastTitle; }

void ClearManualCastTitle() { g_manualCastTitle.clear(); }
void SetCurrentCastTitle(const QString& ATitle) { g_castTitle = ATitle; }

// Judges any item, such as a candidate for the next track, by finding its file type afresh.
// CanSendCurrentTitle instead uses the type the playback already holds.
bool CanSendItemTitle(TPlaylistItem* AItem) {
    if (!AItem) return false;
    const qint32 idx = cv_utils::GetFileTypeIdx(AItem->FN, AItem->TrackTitle, AItem->T.Identifier, 1);
    const TFileTypesArray* ft = FileTypes();
    // Index 1 is also the default handed to the lookup, so its DoNotSendTitle is ignored here.
    if (idx != 1 && ft && idx >= 0 && idx < ft->Count() && ft->GetItem(idx)->DoNotSendTitle) return false;
    return !AItem->IsVoiceTrack() && !cv_utils::IsGeneratedItem(AItem->FN);
}

bool CanSendCurrentTitle() {
    TPlayback* pl = MainPlayback();
    TPlaylistItem* item = pl ? pl->GetCurrentTrack() : nullptr;
    if (!item) return false;
    const TPlFileType* type = UserType(pl->CurrentFileType());
    if (type && type->DoNotSendTitle) return false;
    const QString& fn = item->FN;
    if (cv_utils::IsCommand(fn) || cv_utils::IsCommandItem(fn)) return false;
    // A generated item is normally left out; a custom title format on its file type lets it
    // through.
    if (!(type && type->CustomTitleFormat) && cv_utils::IsGeneratedItem(fn)) return false;
    // A pause counts as a title only when somebody gave it a broadcast title.
    if (hv_utils::IsPauseEntry(fn) && item->BroadcastTitle.isEmpty()) return false;
    if (item->IsVoiceTrack()) return false;
    return true;
}

// Chooses the title in this order: the item's broadcast title, the custom format of its file type,
// the plain track title for a stream or without an engine, and last the rotating templates. With
// ANoSend the title is worked out and stored but not sent.
void UpdateCastTitle(TPlaylistItem* AItem, TPlayback* APlayback, bool ANoSend) {
    if (!AItem) return;
    // An automatic title replaces one set by command, so the manual text no longer applies.
    g_manualCastTitle.clear();
    TPlaybackEngine* e = APlayback ? APlayback->GetMainStream() : nullptr;
    const bool relay = dm_services::IsRelayActive();
    const TPlFileType* custom = nullptr;
    auto& b = dm_services::Services().Broadcast;
    // During a relay neither the stream's artwork nor a custom format of the local file type is
    // used.
    if (e && !relay) {
        if (!ANoSend && IsStreamEngineStreaming(e) && APlayback->CurrentArtwork() && b.SetCastArtwork)
            b.SetCastArtwork(APlayback->CurrentArtwork());
        TPlaylistItem* cur = APlayback->GetCurrentTrack();
        qint32 idx = APlayback->CurrentFileType();
        // For a container the type is looked up from the entry itself rather than taken from the
        // playback.
        if (cur && hv_utils::IsContainerEntry(cur->FN)) idx = cv_utils::GetFileTypeIdx(cur->FN, cur->TrackTitle, cur->T.Identifier, 1);
        if (const TPlFileType* t = UserType(idx); t && t->CustomTitleFormat) custom = t;
    }
    QString title;
    if (!AItem->BroadcastTitle.isEmpty()) {
        title = AItem->BroadcastTitle;
        if (!ANoSend) cv_cast::SetCastTitle(title, nullptr);
    } else if (!custom) {
        // A stream changes its titles on its own, so they go out as they are and the rotation
        // doesn't advance.
        if (!e || IsStreamEngineStreaming(e)) {
            title = ApplyHiding(EnDashToHyphen(AItem->TrackTitle));
            if (!ANoSend) cv_cast::SetCastTitle(title, nullptr);
        } else {
            const QStringList templates = TitleTemplates();
            // Corrects an index left over from a longer template list before it is used.
            if (g_titleIndex < 0 || g_titleIndex >= templates.size()) g_titleIndex = 0;
            title = relay ? AItem->TrackTitle : cv_utils::GetTrackTitle(AItem->T, templates[g_titleIndex], true);
            title = ApplyHiding(title);
            if (!ANoSend) cv_cast::SetCastTitle(title, &AItem->T);
            // Advances after use, so three templates are taken as 0, 1, 2, 0. A call with ANoSend
            // moves it as well.
            g_titleIndex = (g_titleIndex + 1) % qint32(templates.size());
        }
    } else {
        title = ApplyHiding(cv_utils::GetTrackTitle(AItem->T, custom->CustomTitleFormatStr, true));
        if (!ANoSend) cv_cast::SetCastTitle(title, nullptr);
    }
    // A title sent during a relay doesn't overwrite the stored one, while an unsent one does, so
    // the local title is still at hand when the relay ends.
    if (ANoSend || !relay) g_castTitle = title;
}

// Works out the title an item would get without sending anything or moving the rotation. When
// NextTrackT is set, its data fills the formats, but the file type still comes from the item.
QString GetCastTitle(TPlaylistItem* AItem) {
    if (!AItem) return QString();
    const TPlaylistEntry& d = AItem->NextTrackT ? *AItem->NextTrackT : AItem->T;
    const qint32 idx = cv_utils::GetFileTypeIdx(AItem->FN, AItem->TrackTitle, AItem->T.Identifier, 1);
    const TFileTypesArray* ft = FileTypes();
    const TPlFileType* type = ft && idx >= 2 && idx < ft->Count() ? ft->GetItem(idx) : nullptr;
    // Tested before DoNotSendTitle, so an explicit broadcast title is returned even for a type
    // that sends none.
    if (!AItem->BroadcastTitle.isEmpty()) return AItem->BroadcastTitle;
    if (type && type->DoNotSendTitle) return QString();
    if (type && type->CustomTitleFormat) return ApplyHiding(cv_utils::GetTrackTitle(d, type->CustomTitleFormatStr, true));
    if (hv_utils::IsURL(AItem->FN)) {
        const QString shown = d.Title.isEmpty() ? AItem->TrackTitle : cv_utils::GetTrackTitle(d, QString(), false);
        return ApplyHiding(EnDashToHyphen(shown));
    }
    const QStringList templates = TitleTemplates();
    // Falls back to template 0 as UpdateCastTitle does, so both agree on the format that comes
    // next.
    const qint32 i = g_titleIndex >= 0 && g_titleIndex < templates.size() ? g_titleIndex : 0;
    return ApplyHiding(cv_utils::GetTrackTitle(d, templates[i], true));
}

void DoSetCastTitle(const QString& ATitle) {
    // The title is captured by value and the shared title variables are changed on the main
    // thread, whichever thread the command came from.
    hv_utils::RunInMainThread([ATitle] {
        g_castTitle = ATitle;
        g_manualCastTitle = ATitle;
        cv_cast::SetCastTitle(ATitle, nullptr);
        if (TPlaybackControl* c = PlaybackControl(); c && c->OnPlaybackEvent) c->OnPlaybackEvent(c, plnPlayingTitleUpdate);
        auto& b = dm_services::Services().Broadcast;
        TPlaylistEntry cur, next, prev;
        bool hasNext = false, hasPrev = false;
        // Reuses the last export so that the next and previous tracks stay in place while the
        // current title changes.
        if (b.GetLastExportData && b.GetLastExportData(cur, next, hasNext, prev, hasPrev)) {
            // The old artist doesn't belong to the new text and would be exported beside it.
            cur.Artist.clear();
            cur.Title = ATitle;
            if (b.ExportNowPlaying) b.ExportNowPlaying(&cur, hasNext ? &next : nullptr, hasPrev ? &prev : nullptr, 0);
        } else if (b.ExportNowPlaying) {
            cur.Title = ATitle;
            b.ExportNowPlaying(&cur, nullptr, nullptr, 0);
        }
    });
}

// Sends the cast title and exports the current, next and previous tracks. Flag 1 just refreshes
// the stored title and the newest report row, without sending or exporting; flag 2 skips the check
// of the current track.
void UpdateTitleAndNowPlaying(TPlaylistItem* AItem, qint32 AFlags) {
    if (!(AFlags & 2) && !CanSendCurrentTitle()) return;
    TPlayback* pl = MainPlayback();
    UpdateCastTitle(AItem, pl, (AFlags & 1) != 0);
    auto& svc = dm_services::Services();
    // Has to follow UpdateCastTitle, which sets the stored title passed here.
    if (svc.Reports.UpdateNewestTitle) svc.Reports.UpdateNewestTitle(AItem, g_castTitle);
    if (AFlags & 1) return;
    if (!AItem) return;
    const TPlayerIni* pini = com_settings::PlayerIni();
    // A copy, so the derived artist, the duration and the cleaned address below don't change the
    // playlist item.
    TPlaylistEntry current = AItem->T;
    current.Duration = AItem->GetDuration();
    DeriveArtistTitle(current, AItem->TrackTitle);

    TPlaylistEntry next;
    bool hasNext = false;
    if (pini && pini->IncludeNextTrack && pl && pl->NextTrack() && !dm_services::IsRelayActive()) {
        TPlaylistItem* cand = pl->NextTrack();
        bool second = false;
        // One substitute is tried: if the next track may not be announced, the one after it is. If
        // that fails too, no next track is exported.
        if (!CanSendItemTitle(cand)) {
            cand = pl->GetNextTrack2();
            second = true;
        }
        if (cand && CanSendItemTitle(cand)) {
            if (!cand->InfoLoaded) {
                // Reads into the item itself, so the playlist keeps the data. If bit 4 is missing
                // from the result the duration is asked for separately, and just a positive one is
                // taken.
                const qint32 r = playlist_services::ReadTrackInfo(cand->FN, cand->T, 1);
                if (!(r & 4)) {
                    const qint32 d = playlist_services::GetTrackDuration(cand->FN);
                    if (d > 0) cand->T.Duration = d;
                }
            }
            next = cand->T;
            DeriveArtistTitle(next, cand->TrackTitle);
            // In the exported copy Identifier carries the display title, not the item's own
            // identifier.
            next.Identifier = cand->BroadcastTitle.isEmpty() ? cand->TrackTitle : cand->BroadcastTitle;
            if (HideStreamURL()) {
                const QString hide = pini->StrStreamHideURL;
                if (hv_utils::IsURL(next.Filename)) next.Filename = hide;
                if (hv_utils::IsURL(next.Identifier)) next.Identifier = hide;
            } else {
                if (hv_utils::IsURL(next.Filename)) next.Filename = hv_utils::CleanStreamURL(next.Filename, true);
                if (hv_utils::IsURL(next.Identifier)) next.Identifier = hv_utils::CleanStreamURL(next.Identifier, true);
            }
            next.Duration = cand->GetDuration();
            // 1 tells that the first candidate was skipped and this is the track after it.
            next.Priority = second ? 1 : 0;
            hasNext = true;
        }
    }
    TPlaylistEntry prev;
    bool hasPrev = false;
    if (pl && pl->PrevTrack().Item) {
        const TPlaylistItem* p = pl->PrevTrack().Item.get();
        prev = p->T;
        prev.Identifier = p->BroadcastTitle.isEmpty() ? p->TrackTitle : p->BroadcastTitle;
        prev.Duration = p->GetDuration();
        hasPrev = true;
    }
    // Comes after DeriveArtistTitle, which still needs the full file name.
    if (hv_utils::IsURL(current.Filename)) current.Filename = hv_utils::CleanStreamURL(current.Filename, true);
    if (svc.Broadcast.ExportNowPlaying)
        svc.Broadcast.ExportNowPlaying(&current, hasNext ? &next : nullptr, hasPrev ? &prev : nullptr, 0);
}

void UpdateNowPlaying() {
    TPlayback* pl = MainPlayback();
    TPlaylist* list = pl ? pl->GetCurrentPlaylistP() : nullptr;
    TPlaylistItem* item = list ? list->CurrentTrack() : nullptr;
    if (!item) return;
    // During a relay the stored title follows the local track, but nothing is sent over the
    // relay's title.
    UpdateTitleAndNowPlaying(item, dm_services::IsRelayActive() ? 1 : 0);
}

void UpdateCurrentArtwork() {
    TPlayback* pl = MainPlayback();
    TPlaylistItem* item = pl ? pl->GetCurrentTrack() : nullptr;
    if (!item) return;
    if (const TPlFileType* t = UserType(pl->CurrentFileType()); t && t->DoNotSendTitle) return;
    if (cv_utils::IsGeneratedItem(item->FN) || item->IsVoiceTrack()) return;
    const TPlayerIni* p = com_settings::PlayerIni();
    auto& b = dm_services::Services().Broadcast;
    const bool relay = dm_services::IsRelayActive();
    // The cast keeps the relay's picture while a relay runs; the export below still gets the local
    // one, with its last argument false.
    if (p && p->SendTrackArtwork && !relay && b.SetCastArtwork) b.SetCastArtwork(pl->CurrentArtwork());
    if (p && p->ArtworkExport && b.SetExportArtwork) b.SetExportArtwork(pl->CurrentArtwork(), true, !relay);
}

void RegisterPlayedTrack() {
    TPlayback* pl = MainPlayback();
    TPlaylistItem* item = pl ? pl->GetCurrentTrack() : nullptr;
    // Local tracks aren't recorded during a relay; RelayTitleNotify adds the relay's titles
    // itself.
    if (!item || dm_services::IsRelayActive()) return;
    dm_services::TPlayedTrackRecord r;
    r.T = item->T;
    DeriveArtistTitle(r.T, item->TrackTitle);
    if (hv_utils::IsURL(r.T.Filename)) r.T.Filename = hv_utils::CleanStreamURL(r.T.Filename, true);
    r.TS = com_settings::NowTZ();
    r.TitleSent = CanSendCurrentTitle();
    r.PlaylistTitle = item->TrackTitle;
    // Title prefers the broadcast title, while PlaylistTitle keeps the text shown in the playlist.
    r.Title = item->BroadcastTitle.isEmpty() ? item->TrackTitle : item->BroadcastTitle;
    r.PlaylistItem = item;
    auto& rep = dm_services::Services().Reports;
    const qint32 id = rep.AddPlayedTrack ? rep.AddPlayedTrack(r) : 0;
    if (id > 0 && id % 100 == 0)
        if (TdmPlayer* m = Module()) m->WndHandle().post(platform::msg::WM_SAVE_PLAYED_TRACKS);
    const TPlayerIni* p = com_settings::PlayerIni();
    if (p && p->ArtworkExportRecent && rep.ExportPlayed) rep.ExportPlayed(id);
}

void UpdateCurrentListeners() {
    TPlayback* pl = MainPlayback();
    TPlaylist* list = pl ? pl->GetCurrentPlaylistP() : nullptr;
    TPlaylistItem* item = list ? list->CurrentTrack() : nullptr;
    if (!item) return;
    // Only a count somebody made is stored: without one the row keeps its empty cell.
    const qint32 n = broadcast_stats::GetKnownListeners();
    // A negative value means no count is known, and the item keeps what it has.
    if (n < 0) return;
    if (n != item->Listeners) item->Listeners = n; // the playlist view repaints on its next refresh
}

// Builds the text shown for an item from the kind of its entry. The tests run in order and the
// first match wins; an item that matches none shows its track title.
QString GetItemTitle(TPlaylistItem* AItem, TPlaylist* APlaylist, TPlayback* APlayback) {
    if (!AItem) return QString();
    const QString& fn = AItem->FN;
    const TPlayerIni* p = com_settings::PlayerIni();
    const QString strTrackList = p ? p->StrTrackList : QStringLiteral("(TrackList)");
    const QString strPlaylist = p ? p->StrPlaylist : QStringLiteral("(Playlist)");
    if (hv_utils::IsTrackListEntry(fn)) {
        if (APlayback && APlaylist == APlayback->GetCurrentPlaylistP()) {
            const bool isCurrent = APlaylist->CurrentTrack() == AItem;
            const auto& sel = dm_services::Services().Library.TrackSelected;
            const bool selectedNext = sel && sel(fn) && APlayback->NextTrack() == AItem;
            // Once a track has been chosen from the list its title is shown. This holds for the
            // current item, or for the next one when its choice is already made, and just in the
            // playlist being played.
            if (isCurrent || selectedNext) return strTrackList + QLatin1Char(' ') + AItem->TrackTitle;
        }
        const int flags = hv_utils::GetTrackListFlags(fn);
        QString opts = (flags & 1) ? QStringLiteral("random, ") : QStringLiteral("in order, ");
        if (flags & 4) opts += QStringLiteral("subfolders, ");
        if (flags & 8) opts += QStringLiteral("ignore repeats, ");
        if (flags & 0x10) opts += QStringLiteral("series, ");
        // Cuts the last comma and space: flags 5 give "random, subfolders".
        opts.chop(2);
        // Backslashes are turned round so the last path part is found on each platform:
        // "C:\Music\Rock" gives "Rock".
        const QString src = QFileInfo(QString(hv_utils::GetTrackListSource(fn)).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        // One arg call with three texts, so a "%1" inside a folder name isn't replaced in turn.
        return QStringLiteral("%1 %2 (%3)").arg(strTrackList, src, opts.trimmed());
    }
    // A playlist address on the network isn't treated as a playlist file and goes on to the tests
    // below.
    if (hv_utils::IsPlaylistFile(fn) && !hv_utils::IsURL(fn)) return strPlaylist + QLatin1Char(' ') + AItem->TrackTitle;
    TTeaser teaser;
    if (cv_utils::ParseTeaser(fn, teaser)) {
        const auto& f = dm_services::Services().Fillers.GetTeaserDescription;
        return f ? f(fn) : AItem->TrackTitle;
    }
    if (cv_utils::IsCommandItem(fn)) {
        const QString name = QFileInfo(QString(fn).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        // Cuts the last eight characters of the file name; what remains must itself be a command,
        // or the track title is shown.
        const QString cmd = name.left(name.size() - 8);
        if (cv_utils::IsCommand(cmd)) return QStringLiteral("(Command) ") + cmd;
        return AItem->TrackTitle;
    }
    if (hv_utils::IsTTSEntry(fn)) return QStringLiteral("(TTS) ") + hv_utils::GetTTSText(fn);
    // Counts separators plus one, so an entry with two "|" shows 3 items.
    if (hv_utils::IsContainerEntry(fn)) return QStringLiteral("(Container) %1 items").arg(fn.count(QLatin1Char('|')) + 1);
    return AItem->TrackTitle;
}

} // namespace dm_player

void TdmPlayer::tmrEncoderSetTitleTimer() {
    // Switched off first, so each enabling, as after a successful connection, sends the stored
    // title once.
    FEncoderSetTitle->setEnabled(false);
    const auto& get = dm_services::Services().Broadcast;
    Q_UNUSED(get);
    cv_cast::SetCastTitle(dm_player::CurrentCastTitle(), cv_cast::GetLastCastEntry());
}
