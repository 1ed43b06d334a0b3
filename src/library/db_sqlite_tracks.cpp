// Track rows of `tracks2` (ids, additional information, rename and copy) and the tag cache
// of `taginfo` with its freshness rule, and the duration hooks over the cache.
#include "db_sqlite.h"

#include "funcs_bass.h"
#include "hv_utils_files.h"

using db_backend::EDatabaseError;
using db_backend::TDbConnection;
using db_backend::TDbParams;
using db_backend::TDbRows;
using db_backend::TDbValue;

namespace {

// Cached values count as fresh while the file time is less than 10 s past the stored one.
constexpr double kFreshness = 10.0 / 86400.0;

// The numbers must agree with the :p0, :p1 and so on written out in the statements.
QString P(int n)
{
    return QStringLiteral("p%1").arg(n);
}

// The file's last-write time as a local date-time; 0 for a missing file.
double FileTime(const QString& FN)
{
    return hv_utils::GetFileModifiedTime(FN);
}

} // namespace

// The one place that turns a file name into the value stored in the fn columns. Lookup, insert,
// rename and invalidation all go through it, so a change here must suit the rows already stored.
QString TdmSQLite::TrackKey(const QString& AFN)
{
    return AFN;
}

// A row that already exists is left as it is instead of raising an error. The trailing blank
// belongs to the result, as callers append "INTO" directly.
QString TdmSQLite::InsertIgnore() const
{
    return FDefinition == MySQLDefinition ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE ");
}

// Takes no lock itself: the caller must hold CS, as GetTrackParams does. A database error is
// reported and becomes false; other exceptions pass through to the caller.
bool TdmSQLite::RunLockedNoTransaction(const TDbProc& AProc)
{
    if (!FConn || !FConn->connected())
        return false;
    try {
        AProc(*FConn);
        return true;
    } catch (const EDatabaseError& e) {
        ReportError(e);
        return false;
    }
}

// Runs on the caller's connection and so inside the caller's transaction. Gives -1 when the file
// has no row and ACreate is false.
qint64 TdmSQLite::FindTrackId(TDbConnection& q, const QString& FN, bool ACreate)
{
    const QString key = TrackKey(FN);
    const QString select = QStringLiteral("SELECT track_id FROM tracks2 WHERE fn=:p");
    TDbRows rows = q.query(select, {{QStringLiteral("p"), key}});
    if (!rows.empty())
        return rows.Rows[0][0].asInt64(-1);
    if (!ACreate)
        return -1;
    q.exec(InsertIgnore() + QStringLiteral("INTO tracks2 (fn) VALUES (:p0)"), {{QStringLiteral("p0"), key}});
    // The id is read back with the same select instead of being taken from the insert, because an
    // insert that was ignored makes no new id but the row is there.
    rows = q.query(select, {{QStringLiteral("p"), key}});
    return rows.empty() ? -1 : rows.Rows[0][0].asInt64(-1);
}

qint64 TdmSQLite::GetTrackId(const QString& AFN, bool ACreateIfNotExists)
{
    qint64 id = -1;
    // The id may already be set when the transaction fails at its end, so a failure returns -1 and
    // not that id.
    if (!RunInTransaction([&](TDbConnection& q) { id = FindTrackId(q, AFN, ACreateIfNotExists); }))
        return -1;
    return id;
}

QString TdmSQLite::GetTrackFN(qint64 AId)
{
    QString fn;
    RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT fn FROM tracks2 WHERE track_id=:p"), {{QStringLiteral("p"), AId}});
        if (!rows.empty())
            fn = rows.Rows[0][0].asText();
    });
    return fn;
}

// The result tells whether the read worked, AValid whether there was anything to read. A missing
// row or one with valid other than 1 gives true with AValid false, and T is left untouched.
bool TdmSQLite::GetTrackParams(qint64 ATrackId, TPlaylistEntry& T, bool& AValid)
{
    AValid = false;
    if (!FPingResult)
        return false;
    // RunLockedNoTransaction relies on this lock.
    std::lock_guard lock(CS);
    bool valid = false;
    const bool ok = RunLockedNoTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT * FROM tracks2 WHERE track_id=:p"), {{QStringLiteral("p"), ATrackId}});
        if (rows.empty() || rows.value(0, QStringLiteral("valid")).asInt64(0) != 1)
            return;
        auto text = [&](const char* c) { return rows.value(0, QString::fromLatin1(c)).asText(); };
        auto integer = [&](const char* c, qint64 def) { return qint32(rows.value(0, QString::fromLatin1(c)).asInt64(def)); };
        T.BPM = text("bpm");
        T.Rating = integer("rating", 0);
        T.Gender = integer("gender", 0);
        T.Language = text("language");
        T.DateLastPlayed = text("lastplayed");
        T.PlayCount = integer("playcount", 0);
        // Positions fall back to -1 and not to 0, since 0 is a real position in the track. The
        // length expression of the search also takes a cue of -1 as not set.
        T.Intro = integer("intro", -1);
        T.Outro = integer("outro", -1);
        T.CueIn = integer("cuein", -1);
        T.CueOut = integer("cueout", -1);
        T.FadeIn = integer("fadein", -1);
        T.FadeOut = integer("fadeout", -1);
        T.MixPoint = integer("mixpoint", -1);
        T.HookIn = integer("hookin", -1);
        T.HookOut = integer("hookout", -1);
        T.Level = rows.value(0, QStringLiteral("level")).asFloat(0);
        T.Identifier = text("identifier");
        T.DisableSong = integer("disablesong", 0) != 0;
        T.StartDate = text("startdate");
        T.EndDate = text("enddate");
        // The array counts from 0 and the columns from 1: CVField[0] is field1 and CVField[4] is
        // field5.
        for (int i = 0; i < 5; ++i)
            T.CVField[size_t(i)] = rows.value(0, QStringLiteral("field%1").arg(i + 1)).asText();
        T.VoiceIns = integer("voiceins", -1);
        T.VoiceInsParams = text("voiceinsparams");
        T.DateAdded = text("dateadded");
        T.TagsList = text("tagslist");
        T.LastPlayedHistory = text("lastplayedhistory");
        T.MixStart = integer("mixstart", -1);
        valid = true;
    });
    AValid = ok && valid;
    return ok;
}

// Only updates, so the row must exist; GetTrackId with creation makes it. True needs exactly one
// changed row, which is why an id of -1 or an unknown id gives false although the transaction
// itself went well.
bool TdmSQLite::SetTrackParams(qint64 ATrackId, const TPlaylistEntry& T)
{
    if (!FPingResult)
        return false;
    std::lock_guard lock(CS);
    bool changed = false;
    const bool ok = RunLocked([&](TDbConnection& q) {
        if (ATrackId == -1)
            return;
        // The numbers follow the order of the SET list below. A new column needs an entry here, a
        // place in the statement and a line in GetTrackParams, or it is lost on the way through
        // CopyTrack.
        const TDbParams params{
            {P(0), ATrackId},
            {P(1), T.BPM},
            {P(2), T.Rating},
            {P(3), T.Gender},
            {P(4), T.Language},
            {P(5), T.DateLastPlayed},
            {P(6), T.PlayCount},
            {P(7), T.Intro},
            {P(8), T.Outro},
            {P(9), T.CueIn},
            {P(10), T.CueOut},
            {P(11), T.FadeIn},
            {P(12), T.FadeOut},
            {P(13), T.MixPoint},
            {P(14), T.HookIn},
            {P(15), T.HookOut},
            {P(16), T.Level},
            {P(17), T.Identifier},
            {P(18), T.DisableSong ? 1 : 0},
            {P(19), T.StartDate},
            {P(20), T.EndDate},
            {P(21), T.CVField[0]},
            {P(22), T.CVField[1]},
            {P(23), T.CVField[2]},
            {P(24), T.CVField[3]},
            {P(25), T.CVField[4]},
            {P(26), T.VoiceIns},
            {P(27), T.VoiceInsParams},
            {P(28), T.DateAdded},
            {P(29), T.TagsList},
            {P(30), T.LastPlayedHistory},
            {P(31), T.MixStart},
        };
        // Setting valid=1 makes a row readable again that DelTrackParams had put out of use.
        q.exec(QStringLiteral("UPDATE tracks2 SET valid=1, bpm=:p1, rating=:p2, gender=:p3, language=:p4, lastplayed=:p5, "
                              "playcount=:p6, intro=:p7, outro=:p8, cuein=:p9, cueout=:p10, fadein=:p11, fadeout=:p12, "
                              "mixpoint=:p13, hookin=:p14, hookout=:p15, level=:p16, identifier=:p17, disablesong=:p18, "
                              "startdate=:p19, enddate=:p20, field1=:p21, field2=:p22, field3=:p23, field4=:p24, "
                              "field5=:p25, voiceins=:p26, voiceinsparams=:p27, dateadded=:p28, tagslist=:p29, "
                              "lastplayedhistory=:p30, mixstart=:p31  WHERE track_id=:p0"),
               params);
        // Read at once, as the count belongs to the last statement run on the connection.
        changed = q.affectedRows() == 1;
    });
    return ok && changed;
}

// The row stays and only loses its valid mark. The track keeps its id, so the library tables and
// the tag cache that refer to it still fit. A file without a row is no error.
bool TdmSQLite::DelTrackParams(const QString& FN)
{
    return RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("UPDATE tracks2 SET valid=0 WHERE fn=:p"), {{QStringLiteral("p"), TrackKey(FN)}});
    });
}

// The file name is stored in tracks2 and again in each library table, so all of them are changed
// in one transaction; otherwise a search could list the old name beside the new one. The id does
// not change, and with it the additional information and the cached tags stay with the track.
void TdmSQLite::RenameTrack(const QString& FN, const QString& NewFN)
{
    if (!FPingResult)
        return;
    const qint64 id = GetTrackId(FN, false);
    if (id == -1)
        return;
    QList<TLibraryListItem> libraries;
    LibraryGetList(libraries);
    const TDbParams params{{P(1), TrackKey(NewFN)}, {P(2), id}};
    RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("UPDATE tracks2 SET fn=:p1 WHERE track_id=:p2"), params);
        for (const TLibraryListItem& library : libraries)
            q.exec(QStringLiteral("UPDATE library_%1 SET fn=:p1 WHERE track_id=:p2").arg(library.Id), params);
    });
    LibraryChanged();
}

// Copies the additional information only, not the library membership or the cached tags. The
// source is checked first, so a source without valid information does not create a row for NewFN.
// The steps are separate database calls and not one transaction.
void TdmSQLite::CopyTrack(const QString& FN, const QString& NewFN)
{
    const qint64 id = GetTrackId(FN, false);
    if (id == -1)
        return;
    TPlaylistEntry entry;
    bool valid = false;
    if (!GetTrackParams(id, entry, valid) || !valid)
        return;
    const qint64 newId = GetTrackId(NewFN, true);
    if (newId != -1)
        SetTrackParams(newId, entry);
}

// Fills T from the cache and returns which parts were filled. Tags and length each have their own
// stored file time and are judged apart, so one may be fresh while the other has to be read again.
// FN is needed even with a known TrackID, for the time of the file.
TCacheItem TdmSQLite::CacheGet(const QString& FN, qint64 TrackID, TPlaylistEntry& T)
{
    TCacheItem result;
    TryRunInTransaction([&](TDbConnection& q) {
        qint64 id = TrackID;
        if (id == -1)
            id = FindTrackId(q, FN, false);
        if (id == -1)
            return;
        const TDbRows rows = q.query(QStringLiteral("SELECT * FROM taginfo WHERE track_id=:p0"), {{P(0), id}});
        if (rows.empty())
            return;
        // Read once, so that both parts are judged by the same setting even if it changes
        // meanwhile.
        const bool skip = FSkipCacheValidation.load();
        const double modifiedTag = rows.value(0, QStringLiteral("modified_tag")).asFloat(0);
        const double modifiedLen = rows.value(0, QStringLiteral("modified_len")).asFloat(0);
        // This is the write time of the file and not the clock. Times are in days: with 45000.0
        // stored, a file time of 45000.0001 (8.64 s later) is fresh and 45000.0002 (17.28 s) is
        // not. With skip the file is not looked at, which saves an access per track.
        const double now = skip ? 0 : FileTime(FN);
        // A NULL title means that the tags were not stored yet: CacheSet makes a bare row first,
        // and a row that got only a length has no tags to offer.
        if ((skip || now - modifiedTag < kFreshness) && !rows.value(0, QStringLiteral("title")).isNull()) {
            auto text = [&](const char* c) { return rows.value(0, QString::fromLatin1(c)).asText(); };
            T.Title = text("title");
            T.Artist = text("artist");
            T.Album = text("album");
            T.Year = text("year");
            T.Comment = text("comment");
            T.Genre = text("genre");
            T.ReplayGain_T = text("replaygain_t");
            T.ReplayGain_A = text("replaygain_a");
            T.Publisher = text("publisher");
            T.AlbumArtist = text("albumartist");
            T.Composer = text("composer");
            T.Copyright = text("copyright");
            T.TrackNumber = text("tracknumber");
            T.Lyrics = text("lyrics");
            result.add(crTag);
        }
        const TDbValue& length = rows.value(0, QStringLiteral("length"));
        if ((skip || now - modifiedLen < kFreshness) && !length.isNull()) {
            // Duration is overwritten even by a stored 0, but crLength is given only for a
            // positive one. Callers must go by the returned set and not by the field.
            T.Duration = qint32(length.asInt64(0));
            if (T.Duration > 0)
                result.add(crLength);
        }
    });
    return result;
}

// Stores one part per call, chosen by equality: a set holding both crTag and crLength writes
// neither. Unlike CacheGet, it creates the track row when the file has none.
void TdmSQLite::CacheSet(const QString& FN, qint64 TrackId, const TPlaylistEntry& T, TCacheItem Item)
{
    TryRunInTransaction([&](TDbConnection& q) {
        qint64 id = TrackId;
        if (id == -1)
            id = FindTrackId(q, FN, true);
        if (id == -1)
            return;
        // The insert makes sure that there is a row for the update behind it. On an existing row
        // it does nothing, so storing tags keeps the length and storing a length keeps the tags.
        // Both statements share :p0.
        const QString insert = InsertIgnore() + QStringLiteral("INTO taginfo (track_id) VALUES (:p0); ");
        if (Item == TCacheItem(crTag)) {
            q.exec(insert + QStringLiteral("UPDATE taginfo SET modified_tag=:p1, title=:p2, artist=:p3, album=:p4, year=:p5, "
                                           "comment=:p6, genre=:p7, replaygain_t=:p8, replaygain_a=:p9, publisher=:p10, "
                                           "albumartist=:p11, composer=:p12, copyright=:p13, tracknumber=:p14, lyrics=:p15 "
                                           "WHERE track_id=:p0"),
                   {{P(0), id},
                    {P(1), FileTime(FN)},
                    {P(2), T.Title},
                    {P(3), T.Artist},
                    {P(4), T.Album},
                    {P(5), T.Year},
                    {P(6), T.Comment},
                    {P(7), T.Genre},
                    {P(8), T.ReplayGain_T},
                    {P(9), T.ReplayGain_A},
                    {P(10), T.Publisher},
                    {P(11), T.AlbumArtist},
                    {P(12), T.Composer},
                    {P(13), T.Copyright},
                    {P(14), T.TrackNumber},
                    {P(15), T.Lyrics}});
        } else if (Item == TCacheItem(crLength) && T.Duration > 0) {
            // The length gets its own time stamp; using modified_tag would make old tags look
            // fresh.
            q.exec(insert + QStringLiteral("UPDATE taginfo SET length=:p1, modified_len=:p2 WHERE track_id=:p0"),
                   {{P(0), id}, {P(1), T.Duration}, {P(2), FileTime(FN)}});
        }
    });
}

// Empties tags and lengths alike. The rows of tracks2 stay, so ids and additional information
// survive.
bool TdmSQLite::CachePurge()
{
    return RunInTransaction([](TDbConnection& q) { q.exec(QStringLiteral("DELETE FROM taginfo")); });
}

namespace db_sqlite {

// Duration is written only when true is returned. No database module, no cached row, a stale
// length and a length of 0 all give false, which leaves the caller to measure.
bool GetCachedDuration(const QString& FN, qint64& Duration, qint64 TrackId)
{
    TdmSQLite* db = dmSQLite;
    if (!db)
        return false;
    TPlaylistEntry entry;
    if (!db->CacheGet(FN, TrackId, entry).contains(crLength))
        return false;
    Duration = entry.Duration;
    return true;
}

void StoreCachedDuration(const QString& FN, qint32 Duration, qint64 TrackId)
{
    TdmSQLite* db = dmSQLite;
    if (!db)
        return;
    // CacheSet with crLength reads only Duration of the entry, so the other fields may stay empty.
    TPlaylistEntry entry;
    entry.Duration = Duration;
    db->CacheSet(FN, TrackId, entry, crLength);
}

// The hooks look up dmSQLite at each call, so without a module they answer "not cached" and store
// nothing.
void InstallDurationCallbacks()
{
    funcs_bass::SetDurationCallbacks(
        [](const QString& FN, qint64& Duration, qint64 TrackId) { return GetCachedDuration(FN, Duration, TrackId); },
        [](const QString& FN, qint64& Duration, qint64 TrackId) {
            // Lengths beyond the 32-bit range of the cache are not stored.
            if (Duration >= 0 && Duration <= std::numeric_limits<qint32>::max())
                StoreCachedDuration(FN, qint32(Duration), TrackId);
        });
}

void UninstallDurationCallbacks()
{
    // Two empty functions take the hooks out. UninstallSettingsSeams does this before it destroys
    // the database module.
    funcs_bass::SetDurationCallbacks({}, {});
}

} // namespace db_sqlite
