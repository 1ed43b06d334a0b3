// Answers that read player state: playbackinfo, status, trackinfo, getplaylist,
// getplaylist2, getlastplayed and about. What the main player and its playlist hold is read
// in one main-thread step; the connection thread builds the rest of the document.
#include "cv_remote.h"

#include <QLocale>
#include <QTime>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_engines_url.h"
#include "cv_export.h"
#include "cv_mainplayer.h"
#include "cv_playedhistory.h"
#include "cv_utils_filetypematch.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "service_hooks.h"

namespace cv_remote {

namespace {

QString esc(const QString& S) { return hv_utils::XMLEscape(S); }

// The value goes in as given, so text has to pass through esc first; plain numbers need no
// escaping.
QString Attr(const QString& Element, const char* Name, const QString& EscapedValue) {
    return cv_export::AppendAttribute(Element, QLatin1String(Name), EscapedValue);
}

// States without a case of their own are reported as "stop".
const char* StateName(TPlaybackState S) {
    switch (S) {
    case psPlay: return "play";
    case psPause: return "pause";
    case psEnd: return "end";
    default: return "stop";
    }
}

// The playlist's range error for an index (64 bits: a client's position minus one may lie
// below the 32-bit range).
[[noreturn]] void RangeError(TPlaylist* L, qint64 AIndex) {
    // A missing playlist counts as empty: index 5 without a list reads "(5/0)".
    throw std::out_of_range(
        QStringLiteral("Argument out of range (%1/%2).").arg(AIndex).arg(L ? L->Count() : 0).toStdString());
}

// The current playlist's item or the playlist's range error.
TPlaylistItem* ItemAt(TPlaylist* L, qint64 AIndex) {
    // The range is tested in 64 bits before the cast; narrowing first could turn a far-off index
    // into a valid one.
    if (!L || AIndex < 0 || AIndex >= L->Count()) RangeError(L, AIndex);
    return L->Items(qint32(AIndex));
}

// AStart counts days, with the time of day in its fraction: 0.75 gives 64800000 ms, shown as
// 18:00:00 on a 24-hour clock. A negative value means that no start time is known and gives an
// empty text.
QString StartTimeText(double AStart) {
    if (AStart < 0) return QString();
    double frac = AStart - std::floor(AStart);
    int ms = int(std::llround(frac * 86400000.0));
    // A fraction just below 1 can round up to a full day, 86400000 ms, which is no valid QTime. It
    // is held at the last millisecond, 23:59:59.
    if (ms >= 86400000) ms = 86399999;
    const QTime t = QTime::fromMSecsSinceStartOfDay(ms);
    const TProfile* prof = com_settings::CurrentProfile();
    // Without a profile the 24-hour form is used.
    if (!prof || prof->Clock24h()) return t.toString(QStringLiteral("HH:mm:ss"));
    return QLocale().toString(t, QLocale::LongFormat);
}

// The program version as four numbers ("%d.%d.%d.%d"), missing parts 0.
QString VersionText() {
    QStringList parts = hv_utils::GetAppVersion().split(QLatin1Char('.'));
    QStringList out;
    for (int i = 0; i < 4; ++i) out << QString::number(i < parts.size() ? parts[i].toInt() : 0);
    return out.join(QLatin1Char('.'));
}

} // namespace

// Whole seconds, cut and not rounded, with negative times taken as 0. 65999 gives "01:05" and
// 3599999 gives "59:59"; from 3600000 on the hours appear without padding, as "1:00:00".
QString TimeText(qint64 AMs) {
    const qint64 s = std::max<qint64>(0, AMs) / 1000;
    if (s < 3600) return QString::asprintf("%.2lld:%.2lld", s / 60, s % 60);
    return QString::asprintf("%lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

// The scheduled mark is tested first, so a scheduled item is never reported as a plain track,
// played or not.
QString GetItemType(const TPlaylistItem* AItem) {
    if (AItem->Scheduled) return AItem->Played ? QStringLiteral("SCHEDULE") : QStringLiteral("SCHEDULE_NP");
    return AItem->Played ? QStringLiteral("TRACK_PLAYED") : QStringLiteral("TRACK");
}

TAnswer GetPlaybackInfo() {
    QStringList lines;
    lines << XmlPrologue() + QStringLiteral("\r\n<Info>");
    // Copies filled inside the step, so that the NextTrack element can be built afterwards without
    // touching player objects from this thread.
    TPlaylistEntry nextRec;
    QString nextCast, nextTitle;
    RunStep([&] {
        TPlayback* p = dm_player::MainPlayback();
        TPlaylist* L = p ? p->GetCurrentPlaylistP() : nullptr;
        TPlaybackEngine* e = p ? p->GetMainStream() : nullptr;
        // Steps 2-3: the current entry.
        TPlaylistEntry cur;
        QString curTitle;
        // Without a current track in the player, the entry started last stands in, but only while
        // an engine exists. The engine is taken from p, so a non-null e also means that p may be
        // used. If neither applies, an empty entry is written.
        if (TPlaylistItem* it = p ? p->GetCurrentTrack() : nullptr) {
            cur = it->T;
            curTitle = it->TrackTitle;
        } else if (e && p->LastStarted().Item) {
            cur = p->LastStarted().Item->T;
            curTitle = p->LastStarted().Item->TrackTitle;
        }
        lines << QStringLiteral("<CurrentTrack>")
              << Attr(cv_export::TrackToXMLEx(cur, false, dm_player::ManualCastTitle()), "ITEMTITLE", esc(curTitle))
              << QStringLiteral("</CurrentTrack>");
        // Step 4.
        QString net;
        // The attribute is empty without an engine and "n/a" for an engine that does not play from
        // a URL; CheckStream is asked for URL engines only.
        if (e) {
            auto* url = dynamic_cast<TPlaybackEngineURL*>(e);
            net = !url ? QStringLiteral("n/a") : url->CheckStream() ? QStringLiteral("connected") : QStringLiteral("connecting");
        }
        // The position is sent counting from 1: without a playlist the index is -1 and the client
        // reads 0.
        const qint32 idx = L ? L->GetCurrentTrackIndex() : -1;
        lines << QStringLiteral("<Playback pos=\"%1\" len=\"%2\" state=\"%3\" playlistpos=\"%4\" streams=\"%5\" "
                                "netstream=\"%6\" playingtimeleft=\"%7\" />")
                     .arg(e ? p->GetPlaybackPos() : 0)
                     .arg(e ? p->GetPlaybackLen() : 0)
                     .arg(QLatin1String(e ? StateName(p->GetPlaybackState()) : "stop"))
                     .arg(idx + 1)
                     .arg(p ? p->StreamManager()->Count() : 0)
                     .arg(net)
                     .arg(L ? L->RemainingPlaybackTime() : 0);
        // Steps 5-8.
        const TPlaybackOptions* o = p ? p->Options() : nullptr;
        lines << QStringLiteral("<Options repeat_list=\"%1\" shuffle=\"%2\" queuemode=\"%3\" />")
                     .arg(o && o->RepeatList() ? 1 : 0)
                     .arg(o && o->Shuffle() ? 1 : 0)
                     .arg(L && L->QueueMode() ? 1 : 0);
        lines << QStringLiteral("<Features scheduler=\"%1\" />").arg(dm_services::SchedulerOn() == dm_services::cbChecked ? 1 : 0);
        lines << QStringLiteral("<Streaming listeners=\"%1\" />").arg(broadcast_stats::GetListeners());
        // The hook may be unset, which counts as no relay; calling an empty function object would
        // throw.
        const bool relayCreated = Hooks().IsRelayCreated && Hooks().IsRelayCreated();
        lines << QStringLiteral("<Relay On=\"%1\" Active=\"%2\" />").arg(relayCreated ? 1 : 0).arg(dm_services::IsRelayActive() ? 1 : 0);
        // Step 9.
        if (Hooks().Overlays)
            for (const TOverlayInfo& ov : Hooks().Overlays()) {
                // The file name is joined by concatenation and arg works on the last literal
                // alone, so a "%1" in the name is not taken for a place marker.
                const QString playing = ov.Playing ? QStringLiteral("playing_file=\"") + esc(ov.PlayingFile) +
                                                         QStringLiteral("\" len=\"%1\" pos=\"%2\"").arg(ov.LenMs).arg(ov.PosMs)
                                                   : QString();
                // One arg call with three texts fills all markers in a single pass. Chained calls
                // would also replace a "%2" that came in with the overlay's title.
                lines << QStringLiteral("<Overlay title=\"%1\" file=\"%2\" %3 />").arg(esc(ov.TabName), esc(ov.FN), playing);
            }
        // Step 10.
        {
            // The history has its own lock besides the main-thread step. It must be held until
            // prev has been turned into text, because prev points into the history; the block ends
            // it before the next step.
            std::shared_lock<std::shared_mutex> g(cv_playedhistory::PlayedLock());
            if (const TPlayedTrack* prev = cv_playedhistory::GetLastPlayed(false)) {
                QString s = cv_export::TrackToXML(prev->T, false);
                s = Attr(s, "CASTTITLE", esc(prev->Title));
                s = Attr(s, "ITEMTITLE", esc(prev->PlaylistTitle));
                lines << QStringLiteral("<PrevTrack>") << s << QStringLiteral("</PrevTrack>");
            }
        }
        // Step 11.
        TPlaybackControl* c = dm_player::PlaybackControl();
        nextTitle = c ? c->GetNextTrackTitle() : QString();
        if (TPlaylistItem* n = p ? p->NextTrack() : nullptr) {
            // A track already chosen for the item takes precedence over the item's own entry. Both
            // are copied, as the pointers may not outlast the step.
            nextRec = n->NextTrackT ? *n->NextTrackT : n->T;
            nextCast = dm_player::GetCastTitle(n);
        } else {
            // With no next item the control's title serves as cast title as well, over an
            // otherwise empty track record.
            nextCast = nextTitle;
        }
    });
    QString s = cv_export::TrackToXML(nextRec, false);
    s = Attr(s, "CASTTITLE", esc(nextCast));
    s = Attr(s, "ITEMTITLE", esc(nextTitle));
    lines << QStringLiteral("<NextTrack>") << s << QStringLiteral("</NextTrack>") << QStringLiteral("</Info>");
    return TAnswer::Xml(lines);
}

// Built on the connection thread: the version is fixed for the process and the uptime comes
// from the monotonic clock; neither is player state, so the answer needs no main-thread step.
TAnswer GetStatus() {
    // Built once, on the first call; C++ makes the initialisation of a local static safe for
    // several connection threads at once. The opening goes through TAnswer::Xml so that its form
    // matches the other answers.
    static const QByteArray head = TAnswer::Xml({XmlPrologue() + QStringLiteral("\r\n<Status>")}).Body +
                                   "<Player version=\"" + VersionText().toUtf8() + "\" uptime=\"";
    TAnswer a;
    a.Kind = TAnswer::akXml;
    a.ContentType = "text/xml; charset=UTF-8";
    // The closing text below takes 17 bytes, which leaves 23 for the digits of the uptime.
    a.Body.reserve(head.size() + 40);
    a.Body += head;
    a.Body += QByteArray::number(com_settings::GetUptimeMs() / 1000);
    a.Body += "\" />\r\n</Status>\r\n";
    return a;
}

// Pos counts from 1. A position outside the playlist gives an Info element without a Track,
// whereas GetPlaylist raises the range error for a negative start.
TAnswer GetTrackInfo(qint32 Pos) {
    const qint64 index = qint64(Pos) - 1; // no overflow at position -2147483648
    QStringList lines{XmlPrologue() + QStringLiteral("\r\n<Info>")};
    // The range test and the read are one main-thread step, so the index cannot go stale.
    RunStep([&] {
        TPlaylist* L = CurrentList();
        if (!L || index < 0 || index >= L->Count()) return;
        lines << QStringLiteral("<Track>") << cv_export::TrackToXML(L->Items(qint32(index))->T, false) << QStringLiteral("</Track>");
    });
    lines << QStringLiteral("</Info>");
    return TAnswer::Xml(lines);
}

// Both indexes count from 0 and are inclusive; -1 stands for the first or the last track. With 10
// tracks, 3 to -1 gives tracks 3 to 9, 5 to 50 gives 5 to 9, 12 to 20 gives an empty Playlist, and
// -5 to 2 raises the range error.
TAnswer GetPlaylist(qint64 FromIdx, qint64 ToIdx) {
    QStringList lines{XmlPrologue() + QStringLiteral("\r\n<Playlist>")};
    RunStep([&] {
        TPlaylist* L = CurrentList();
        // A missing or empty playlist gives -1, so a request for the whole list ends at the test
        // below as an empty range.
        const qint64 last = L ? L->Count() - 1 : -1;
        const qint64 from = FromIdx == -1 ? 0 : FromIdx;
        const qint64 to = ToIdx == -1 || ToIdx > last ? last : ToIdx;
        if (to < from) return;
        // The range is tested before anything is reserved: the first index read is the only
        // one that can lie outside (the last was clamped into the playlist).
        if (from < 0) RangeError(L, from);
        lines.reserve(lines.size() + (to - from + 1) + 1);
        for (qint64 i = from; i <= to; ++i) lines << cv_export::TrackToXML(ItemAt(L, i)->T, false);
    });
    lines << QStringLiteral("</Playlist>");
    return TAnswer::Xml(lines);
}

// MaxTracks limits the TRACK lines to a window around the current track, and 0 sends the whole
// playlist. COUNT in the root element is the full length either way, so a client can tell that it
// holds a part.
TAnswer GetPlaylistFast(qint32 MaxTracks) {
    QStringList lines;
    RunStep([&] {
        TPlayback* p = dm_player::MainPlayback();
        TPlaylist* L = p ? p->GetCurrentPlaylistP() : nullptr;
        const qint32 count = L ? L->Count() : 0;
        // The last valid index, -1 for an empty playlist. The clamp below answers -1 by itself in
        // that case, because std::clamp needs a lower bound that does not exceed the upper one.
        const qint32 c = count - 1;
        // In 64 bits: a count at either end of 32 bits must not overflow on the way.
        const auto clamp = [c](qint64 v) { return c < 0 ? -1 : qint32(std::clamp<qint64>(v, 0, c)); };
        QString file;
        if (TPlaybackControl* ctl = dm_player::PlaybackControl()) try {
                file = ctl->GetCurPlaylistFr()->LastLoadedPlaylist();
            } catch (const std::runtime_error&) {
                // no frame shows the playing list: no file
            }
        // The file name is filled in last, so percent signs in it cannot be taken for markers by a
        // later arg.
        lines << XmlPrologue() + QStringLiteral("\r\n<Playlist COUNT=\"%1\" TS=\"%2\" FILE=\"%3\">")
                                     .arg(count)
                                     .arg(L ? L->LastChanged() : 0)
                                     .arg(esc(file));
        if (!L) return;
        qint32 first = 0, last = c;
        if (MaxTracks != 0) {
            // The distance from the first to the last track of the window, one less than its size.
            const qint64 m = qint64(MaxTracks) - 1;
            const qint64 cur = L->GetCurrentTrackIndex();
            // Without a current track the window starts at the top of the playlist.
            if (cur < 0) {
                first = 0;
                last = clamp(m);
            } else {
                // Half the window goes before the current track. Of 100 tracks with MaxTracks 11,
                // m is 10: current index 50 gives 45 to 55.
                first = clamp(cur - m / 2);
                last = clamp(first + m);
                // Near the end the window is cut short, so its start moves back to keep the size:
                // with the same numbers and current index 98, 93 to 99 becomes 89 to 99.
                if (last - first < m) first = clamp(last - m);
            }
        }
        TPlaylistItem* curItem = L->CurrentTrack();
        TPlaylistItem* nextItem = p->NextTrack();
        TTrackListBase* tracks = p->TrackList();
        const TPlaybackQueue* q = p->PlaybackQueue();
        lines.reserve(lines.size() + std::max(0, last - first + 1) + 1);
        // The test for i >= 0 covers the -1 that clamp gives for an empty playlist.
        for (qint32 i = first; i <= last && i >= 0; ++i) {
            TPlaylistItem* it = L->Items(i);
            const TPlaylistEntry& t = it->T;
            const QString title = dm_player::GetItemTitle(it, L, p);
            // The file whose type decides FT_IDX, which may differ from FILENAME: the entry's own
            // file for the current item, the track already selected for a next item that is a
            // track list, and the item's name otherwise.
            QString ftFile = it->FN;
            if (it == curItem) ftFile = t.Filename;
            else if (it == nextItem && tracks && hv_utils::IsTrackListEntry(it->FN) && tracks->TrackSelected(it->FN))
                ftFile = tracks->GetNextTrack(it->FN, false, true);
            qint32 pq = 0;
            // The queue place counting from 1, or 0 when the item is not queued. Playlist and item
            // must both match, and an item queued twice reports its first place.
            for (qint32 k = 0, n = q ? q->Count() : 0; k < n; ++k) {
                const TPlaybackQueueItem qi = q->GetItem(k);
                if (qi.Playlist == L && qi.Item == it) {
                    pq = k + 1;
                    break;
                }
            }
            const qint32 dur = it->GetDuration();
            // Built by concatenation: values may hold "%" signs.
            QString line;
            // Reserved up front, since the line grows by several pieces for every attribute.
            line.reserve(512);
            line += QLatin1String("<TRACK");
            // Writes the value unchanged, so free text must be escaped by the caller; numbers and
            // the fixed item type words go in directly.
            const auto add = [&line](const char* AName, const QString& AValue) {
                line += QLatin1Char(' ');
                line += QLatin1String(AName);
                line += QLatin1String("=\"");
                line += AValue;
                line += QLatin1Char('"');
            };
            add("STARTTIME", esc(StartTimeText(it->StartTime)));
            add("CASTTITLE", esc(title));
            // A duration of 0 or less is shown as dashes, not as "00:00".
            add("DURATION", esc(dur <= 0 ? QStringLiteral("\u2013\u2013:\u2013\u2013") : TimeText(dur)));
            add("FILENAME", esc(it->FN));
            add("RATING", QString::number(t.Rating));
            add("PLAYCOUNT", QString::number(t.PlayCount));
            add("INTRO", esc(TimeText(t.Intro)));
            add("OUTRO", esc(TimeText(t.Outro)));
            add("BPM", esc(t.BPM));
            // The same position twice: PLAYLISTINDEX counts from 0 and INDEX from 1.
            add("PLAYLISTINDEX", QString::number(i));
            add("INDEX", QString::number(i + 1));
            add("FT_IDX", QString::number(cv_utils::GetFileTypeIdx(ftFile, title, QString(), -1)));
            add("ITEMTYPE", GetItemType(it));
            add("PQUEUE", QString::number(pq));
            add("ARTIST", esc(t.Artist.trimmed()));
            add("TITLE", esc(t.Title.trimmed()));
            add("ALBUM", esc(t.Album.trimmed()));
            add("YEAR", esc(t.Year.trimmed()));
            add("GENRE", esc(t.Genre.trimmed()));
            add("COMMENT", esc(t.Comment.trimmed()));
            add("LASTPLAYED", esc(t.DateLastPlayed));
            add("LANGUAGE", esc(t.Language));
            add("F1", esc(t.CVField[0]));
            add("F2", esc(t.CVField[1]));
            add("F3", esc(t.CVField[2]));
            add("F4", esc(t.CVField[3]));
            add("F5", esc(t.CVField[4]));
            line += QLatin1String(" />");
            lines << line;
        }
    });
    lines << QStringLiteral("</Playlist>");
    return TAnswer::Xml(lines);
}

// Needs no main-thread step, as the played history is guarded by its own lock. That lock is held
// while the entries are turned into text and let go before the answer is put together.
TAnswer GetLastPlayedXML(bool SentOnly) {
    QStringList lines{XmlPrologue() + QStringLiteral("\r\n<LastPlayed>")};
    {
        std::shared_lock<std::shared_mutex> g(cv_playedhistory::PlayedLock());
        const auto& list = cv_playedhistory::PlayedTracks();
        // Indexes 0 to 100, so at most 101 entries are looked at; an empty history gives -1 and
        // the loop does not run. SentOnly filters within these entries, so skipped ones are not
        // made up for by later ones.
        const qint32 last = std::min<qint32>(qint32(list.size()) - 1, 100);
        for (qint32 i = 0; i <= last; ++i) {
            const TPlayedTrack& e = *list[size_t(i)];
            if (SentOnly && !e.TitleSent) continue;
            QString s = cv_export::TrackToXML(e.T, false);
            s = Attr(s, "STARTTIME", esc(hv_utils::FormatDateTimeStr(e.TS)));
            s = Attr(s, "CASTTITLE", esc(e.Title));
            s = Attr(s, "ARTWORKID", QString::number(e.ArtworkID));
            lines << s;
        }
    }
    lines << QStringLiteral("</LastPlayed>");
    return TAnswer::Xml(lines);
}

QString AboutText() {
    return QStringLiteral("Corvanta radio automation, remote-control interface ") + VersionText();
}

} // namespace cv_remote
