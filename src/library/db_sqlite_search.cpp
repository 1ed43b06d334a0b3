// Library search: one statement with named parameters built from a filter record, run with
// the filter values bound. Every text the operator typed is bound as a parameter; only
// integers computed here and the program's own table names are formatted into the text.
#include "db_sqlite.h"

#include <limits>

using db_backend::EDatabaseError;
using db_backend::TDbConnection;
using db_backend::TDbParams;
using db_backend::TDbRows;

namespace {

// Stands in the statement as the table name until the end of LibraryBuildQuery, where the union
// over the library tables takes its place. The filter texts are bound and not written into the
// statement, so the replacement cannot touch them.
const QString kAllLibrariesPlaceholder = QStringLiteral("__ALL_LIBRARIES_PLACEHOLDER__");
// BuildLikeCondition puts backticks around the whole field, so this becomes `T`.`fn`. The
// qualifier is needed because both L and T have a column fn.
const QString kFileNameField = QStringLiteral("T`.`fn");

// The integer value of a text, `def` when it is none.
qint64 ToInt(const QString& s, qint64 def)
{
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
qint32 Clamp32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Blanks and control characters trimmed from both ends.
QString TrimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// The pieces of a TAB-separated list; none for an empty text.
QStringList SplitTabs(const QString& s)
{
    // Splitting an empty text would give one empty piece, which would then count as a tag.
    return s.isEmpty() ? QStringList() : s.split(QLatin1Char('\t'));
}

} // namespace

void TLibraryBuildQueryParams::Init()
{
    *this = TLibraryBuildQueryParams();
}

// "3:25" gives 3 * 60 + 25 = 205 and a text without a colon is taken as seconds. A part that is no
// number counts as 0, so "1:02:03" gives 60, because "02:03" after the first colon does not parse.
// Both parts are clamped to 32 bits first, so the 64-bit sum cannot overflow before the last
// clamp.
qint32 TdmSQLite::ParseMinutesSeconds(const QString& S)
{
    const int colon = S.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return Clamp32(ToInt(S, 0));
    const qint64 minutes = Clamp32(ToInt(S.left(colon), 0));
    const qint64 seconds = Clamp32(ToInt(S.mid(colon + 1), 0));
    return Clamp32(minutes * 60 + seconds);
}

// An empty AParam means that the parameter has the name of the field. A field name that is not
// plain, such as kFileNameField, needs a parameter name of its own. The SQLite form lowers only
// the column, so the bound value must already be in lower case, which LibrarySelect sees to.
QString TdmSQLite::BuildLikeCondition(const QString& AField, const QString& AParam)
{
    const QString param = AParam.isEmpty() ? AField : AParam;
    // MySQL reads || as a logical OR by default, so the pattern is joined with CONCAT here.
    if (IsMySQL()) {
        // The stored file name compares bytes; its search ignores case like the other fields.
        const QString collate = AField == kFileNameField ? QStringLiteral(" COLLATE utf8mb4_unicode_ci") : QString();
        return QStringLiteral("`%1`%2 LIKE CONCAT('%', :%3, '%')").arg(AField, collate, param);
    }
    return QStringLiteral("LCASE(`%1`) LIKE '%' || :%2 || '%'").arg(AField, param);
}

// LibraryId -2 searches the union of the libraries, -1 the named temporary table, and other values
// the table library_<id>. An invalid temporary name is reported and gives an empty text, which
// LibrarySelect answers with false. The parameter names used here must agree with the table of
// texts and the tag prefixes in LibrarySelect; a name unknown there is bound as NULL.
QString TdmSQLite::LibraryBuildQuery(const TLibraryBuildQueryParams& AParams)
{
    QString table;
    if (AParams.LibraryId == -2) {
        table = kAllLibrariesPlaceholder;
    } else if (AParams.LibraryId == -1) {
        // The temporary table's name is formatted into SQL: a plain identifier only.
        if (!db_backend::IsValidTableName(AParams.TempTableName)) {
            ReportError(EDatabaseError(QStringLiteral("Invalid table name \"%1\"").arg(AParams.TempTableName)));
            return QString();
        }
        table = AParams.TempTableName;
    } else {
        table = QStringLiteral("library_%1").arg(AParams.LibraryId);
    }
    const bool mysql = IsMySQL();

    // LibrarySelect reads the three columns by position, so their order is fixed. In len2 a cue of
    // -1 means not set: with length 200000, CueIn 5000 and CueOut 190000 the result is 185000, and
    // without CueOut it is 195000. A track with no row in tracks2 gets NULL. WHERE TRUE lets each
    // condition be appended with AND, the first one included.
    QString sql = QStringLiteral(
                      "SELECT L.track_id, L.fn, CASE T.CueOut WHEN -1 THEN   CASE T.CueIn WHEN -1     THEN I.length     "
                      "ELSE I.length - T.CueIn   END   ELSE   CASE T.CueIn WHEN -1     THEN T.CueOut     ELSE T.CueOut - "
                      "T.CueIn   END END len2 FROM %1 L LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I "
                      "ON I.track_id = L.track_id WHERE TRUE ")
                      .arg(table);
    auto add = [&](const QString& condition) { sql += QStringLiteral(" AND ") + condition; };
    auto C = [&](const char* field, const char* param = nullptr) {
        const QString f = qstrcmp(field, "fn") == 0 ? kFileNameField : QString::fromLatin1(field);
        return BuildLikeCondition(f, param ? QString::fromLatin1(param) : QString::fromLatin1(field));
    };
    // The file name decides only for tracks with neither artist nor title. Both halves use the
    // same parameter, so one bound value serves them.
    const QString nameFallback = QStringLiteral("( %1 OR ((`artist` = '') AND (`title` = '') AND (%2)) )");

    if (!AParams.Artist.isEmpty())
        add(nameFallback.arg(C("artist"), C("fn", "artist")));
    if (!AParams.Title.isEmpty())
        add(nameFallback.arg(C("title"), C("fn", "title")));
    if (!AParams.ArtistTitle.isEmpty())
        add(QStringLiteral("( %1 OR %2 OR ((`artist` = '') AND (`title` = '') AND (%3)) )")
                .arg(C("title", "artisttitle"), C("artist", "artisttitle"), C("fn", "artisttitle")));
    if (!AParams.ArtistTitleFilename.isEmpty())
        add(QStringLiteral("( %1 OR %2 OR %3 )")
                .arg(C("title", "artisttitlefilename"), C("artist", "artisttitlefilename"), C("fn", "artisttitlefilename")));
    if (AParams.Enabled)
        add(QStringLiteral("`disablesong` = 0"));
    if (!AParams.Album.isEmpty())
        add(C("album"));
    if (!AParams.Year.isEmpty())
        add(C("year"));
    if (!AParams.Genre.isEmpty())
        add(C("genre"));
    if (!AParams.Comment.isEmpty())
        add(C("comment"));
    // The number is formatted into the text after the conversion, so no typed character reaches
    // the SQL. A text that is no number compares with -2.
    if (!AParams.BPM.isEmpty())
        add(QStringLiteral("`bpm` = %1").arg(Clamp32(ToInt(AParams.BPM, -2))));
    if (!AParams.Filename.isEmpty())
        add(C("fn", "fn"));
    if (!AParams.Duration.isEmpty()) {
        // The typed time has whole seconds and the column milliseconds, so a window of one second
        // is searched: "3:25" gives 205000 to 206000, both ends included. The product is made in
        // 64 bits because a clamped 32-bit value times 1000 may not fit in 32.
        const qint64 s = qint64(ParseMinutesSeconds(AParams.Duration)) * 1000;
        add(QStringLiteral("`length` BETWEEN %1 AND %2").arg(s).arg(s + 1000));
    }
    if (!AParams.Intro.isEmpty()) {
        const qint64 s = qint64(ParseMinutesSeconds(AParams.Intro)) * 1000;
        add(QStringLiteral("`intro` BETWEEN %1 AND %2").arg(s).arg(s + 1000));
    }
    // A TAB on both sides of the list and of the tag makes only whole tags match: "Rock" is found
    // in "Pop, TAB, Rock" but not in "Rockabilly".
    const QString tagExpr = mysql ? QStringLiteral("CONCAT(CHAR(9), T.tagslist, CHAR(9))")
                                  : QStringLiteral("CHAR(9) || T.tagslist || CHAR(9)");
    auto tagPattern = [&](const QString& param) {
        return mysql ? QStringLiteral("CONCAT('%', CHAR(9), %1, CHAR(9), '%')").arg(param)
                     : QStringLiteral("'%' || CHAR(9) || %1 || CHAR(9) || '%'").arg(param);
    };
    // Each tag adds its own condition, so a track must carry all of them. The number in the
    // parameter name is the index in this split; LibrarySelect splits the same text again and must
    // get the same order. A list of nothing but blanks and TABs adds no condition.
    if (!TrimControls(AParams.TagsString).isEmpty()) {
        const QStringList tags = SplitTabs(AParams.TagsString);
        for (int n = 0; n < tags.size(); ++n)
            add(QStringLiteral("%1 LIKE %2").arg(tagExpr, tagPattern(QStringLiteral(":tag_include_%1").arg(n))));
    }
    if (!TrimControls(AParams.ExcludeTagsString).isEmpty()) {
        const QStringList tags = SplitTabs(AParams.ExcludeTagsString);
        for (int n = 0; n < tags.size(); ++n)
            add(QStringLiteral("%1 NOT LIKE %2").arg(tagExpr, tagPattern(QStringLiteral(":tag_exclude_%1").arg(n))));
    }

    if (AParams.LibraryId == -2) {
        QList<TLibraryListItem> libraries;
        LibraryGetList(libraries);
        QStringList selects;
        // UNION drops equal rows, so a track that stands in several libraries with the same id and
        // file name is found once.
        for (const TLibraryListItem& library : libraries)
            selects << QStringLiteral("SELECT track_id, fn FROM library_%1 ").arg(library.Id);
        sql.replace(kAllLibrariesPlaceholder, QStringLiteral(" (") + selects.join(QStringLiteral(" UNION ")) + QStringLiteral(") "));
    }
    return sql;
}

// AParams must be the record that AQuery was built from, since the tag parameters are matched by
// index alone. An empty query clears AList, leaves ATotalLen as it was and returns false; a failed
// transaction gives an empty list and a total of 0.
bool TdmSQLite::LibrarySelect(const QString& AQuery, QList<TLibraryTrack>& AList, const TLibraryBuildQueryParams& AParams,
                              qint64& ATotalLen)
{
    AList.clear();
    if (AQuery.isEmpty())
        return false;
    const QStringList include = SplitTabs(AParams.TagsString);
    const QStringList exclude = SplitTabs(AParams.ExcludeTagsString);
    // Matches the LCASE of the column in BuildLikeCondition. Tags are bound as typed, as their
    // condition does not lower the column.
    auto lower = [](const QString& s) { return db_backend::LowerText(s); };
    const std::pair<const char*, QString> texts[] = {
        {"artist", lower(AParams.Artist)},
        {"title", lower(AParams.Title)},
        {"artisttitle", lower(AParams.ArtistTitle)},
        {"artisttitlefilename", lower(AParams.ArtistTitleFilename)},
        {"album", lower(AParams.Album)},
        {"year", lower(AParams.Year)},
        {"genre", lower(AParams.Genre)},
        {"comment", lower(AParams.Comment)},
        {"fn", lower(AParams.Filename)},
    };
    // Every parameter of the statement gets a value; one this search does not fill is NULL.
    TDbParams params;
    QStringList names;
    db_backend::TranslateNamedParams(AQuery, names);
    for (const QString& name : names) {
        // One name may stand in the statement more than once, as :artist does in the file name
        // fallback; it is bound a single time.
        bool known = false;
        for (const auto& [n, v] : params)
            known = known || n.compare(name, Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        db_backend::TDbValue value;
        for (const auto& [n, v] : texts)
            if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                value = v;
        auto tag = [&](const QString& prefix, const QStringList& list) {
            if (list.isEmpty() || !name.startsWith(prefix, Qt::CaseInsensitive))
                return;
            bool ok = false;
            // "tag_include_2" gives 2, the third tag of the list. An index outside the list leaves
            // the value NULL.
            const int n = name.mid(prefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < list.size())
                value = list[n];
        };
        tag(QStringLiteral("tag_include_"), include);
        tag(QStringLiteral("tag_exclude_"), exclude);
        params.emplace_back(name, value);
    }

    qint64 total = 0;
    QList<TLibraryTrack> list;
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(AQuery, params);
        list.reserve(qsizetype(rows.size()));
        for (const auto& row : rows.Rows) {
            list.append(TLibraryTrack{row[0].asInt64(), row[1].asText()});
            // A length that does not parse as an integer adds nothing to the total, while its
            // track still goes into the list.
            bool isNumber = false;
            const qint64 len = row[2].asText().toLongLong(&isNumber);
            if (isNumber)
                total += len;
        }
    });
    // The rows are gathered in a local list and handed over only after the transaction succeeded,
    // so the caller does not see part of a result.
    if (ok)
        AList = std::move(list);
    ATotalLen = ok ? total : 0;
    return ok;
}
