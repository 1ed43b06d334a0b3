// The whole-list passes behind the duplicate and missing-file marks and the in-list search,
// each held against the plain per-row test it replaces: QFileInfo::exists for every path,
// equal toCaseFolded names, and the locale's lower case of the whole row text.
#include "fr_playlist_marks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace {

bool Touch(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// Paths in a folder read as one listing (many paths of it) and in one tested path by path (few
// of them), with links, a sub-folder, names differing in case, unusual spellings of a path and
// a folder that does not exist: every answer is QFileInfo::exists's.
TEST(PlaylistMarks, PathsExistAnswersAsEachPathTests) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dense = tmp.filePath(QStringLiteral("dense"));
    const QString sparse = tmp.filePath(QStringLiteral("sparse"));
    ASSERT_TRUE(QDir().mkpath(dense + QStringLiteral("/sub")) && QDir().mkpath(sparse));
    std::vector<QString> paths;
    for (int i = 0; i < 40; ++i) {
        const QString p = QStringLiteral("%1/Song %2.mp3").arg(dense).arg(i);
        if (i % 3 != 0) {
            ASSERT_TRUE(Touch(p)); // every third one is missing
        }
        paths.push_back(p);
    }
    ASSERT_TRUE(Touch(dense + QStringLiteral("/Ünïcode ♪.mp3")));
    ASSERT_TRUE(Touch(sparse + QStringLiteral("/here.mp3")));
    ASSERT_TRUE(QFile::link(dense + QStringLiteral("/Song 1.mp3"), dense + QStringLiteral("/good link.mp3")));
    ASSERT_TRUE(QFile::link(dense + QStringLiteral("/gone.mp3"), dense + QStringLiteral("/dangling link.mp3")));
    for (const char* extra : {"/Ünïcode ♪.mp3", "/ünïcode ♪.mp3", "/SONG 1.mp3", "/good link.mp3", "/dangling link.mp3", "/sub",
                              "/sub/", "/./Song 2.mp3", "/../dense/Song 2.mp3", "//Song 2.mp3", "/Song 2.mp3/", "/."})
        paths.push_back(dense + QString::fromUtf8(extra));
    for (const QString& p : {sparse + QStringLiteral("/here.mp3"), sparse + QStringLiteral("/not here.mp3"),
                             tmp.filePath(QStringLiteral("nowhere/x.mp3")), QStringLiteral("/"), QStringLiteral("relative.mp3"),
                             QString()})
        paths.push_back(p);

    std::vector<QStringView> views(paths.begin(), paths.end());
    const std::vector<char> exists = fr_playlist::PathsExist(views);
    ASSERT_EQ(exists.size(), paths.size());
    int found = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(bool(exists[i]), QFileInfo::exists(paths[i])) << paths[i].toStdString();
        found += exists[i];
    }
    EXPECT_GT(found, 30); // both answers occur
}

// Names equal ignoring case form groups (told by their first row), every member marked once:
// ASCII, accented and supplementary-plane letters; a name held once, and an empty name, are
// never marked.
TEST(PlaylistMarks, DuplicatesAreTheNamesEqualIgnoringCase) {
    const QStringList names{QStringLiteral("/m/Song.mp3"),
                            QStringLiteral("/m/other.mp3"),
                            QStringLiteral("/M/SONG.MP3"),
                            QStringLiteral("/m/Ärger.mp3"),
                            QStringLiteral("/m/äRGER.mp3"),
                            QStringLiteral("/m/\U00010400.mp3"), // DESERET CAPITAL LONG I
                            QStringLiteral("/m/\U00010428.mp3"), // its small letter
                            QStringLiteral("/m/song.mp3"),
                            QString(),
                            QString(),
                            QStringLiteral("/m/Strasse.mp3"),
                            QStringLiteral("/m/Straße.mp3"),
                            QStringLiteral("/Music/ABCDEFGHIJ/Ärger.mp3"), // long: ASCII in blocks, then not
                            QStringLiteral("/music/abcdefghij/äRGER.MP3"),
                            QStringLiteral("/Music/ABCDEFGHIJ/Ärger.mp4"),
                            QStringLiteral("/music/folder@[/zone.mp3"), // next to 'A' and 'Z'
                            QStringLiteral("/music/folder`{/zone.mp3"),
                            QStringLiteral("/music/AZ-ZA-folder/x.mp3"), // 'A' and 'Z' themselves
                            QStringLiteral("/music/az-za-FOLDER/x.mp3")};
    std::vector<QStringView> views(names.begin(), names.end());
    std::multiset<qint32> marked;
    std::map<qint32, qint32> groupOf;
    fr_playlist::FindCaseFoldedDuplicates(views, [&](qint32 ARow, qint32 AGroup) {
        marked.insert(ARow);
        groupOf[ARow] = AGroup;
    });
    std::multiset<qint32> expected;
    for (qint32 i = 0; i < names.size(); ++i)
        for (qint32 j = 0; j < names.size(); ++j)
            if (i != j && !names[i].isEmpty() && names[i].toCaseFolded() == names[j].toCaseFolded()) {
                expected.insert(i);
                break;
            }
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(marked, (std::multiset<qint32>{0, 2, 3, 4, 5, 6, 7, 12, 13, 17, 18}));
    EXPECT_EQ(groupOf, (std::map<qint32, qint32>{{0, 0}, {2, 0}, {7, 0}, {3, 3}, {4, 3}, {5, 5}, {6, 5}, {12, 12}, {13, 12}, {17, 17}, {18, 17}}));
}

// The search's test equals the locale's lower case of the whole row text holding the lowered
// needle: across the title / file name / length boundaries, with non-ASCII text, and in a
// Turkish locale (where "I" lowers to a dotless i). In Turkish the plain lower case of both
// matches as well: "title" finds "INFO TITLE" there too, and "ıntro" still finds "Intro".
TEST(PlaylistMarks, SearchMatchesAsTheLocaleLowersTheRowText) {
    struct TRow {
        const char* Title;
        const char* File;
        const char* Length;
    };
    const TRow rows[] = {{"Intro Talk", "/M/Intro.MP3", "03:15"}, {"Ärger im Büro", "/m/ärger.mp3", "––:––"},
                         {"DIŞARI", "/m/x.mp3", "1:02:05"},       {"", "/m/İstanbul.mp3", "00:00"},
                         {"plain", "/m/plain.mp3", "04:00"},      {"INFO TITLE", "/m/info.mp3", "02:00"}};
    const char* needles[] = {"intro", "INTRO", "mp303:1", "3:15", "ärger", "ÄRGER im", "talk/m", "dişari", "istanbul",
                             "i̇stanbul", "03:1", "––", "nothing", "p3", "Ö", "title", "ıntro", "ınfo tıtle"};
    const QLocale keep;
    for (const QLocale::Language language : {QLocale::English, QLocale::Turkish}) {
        QLocale::setDefault(QLocale(language));
        for (const char* n : needles) {
            const QString needle = QString::fromUtf8(n);
            const fr_playlist::TLowerCaseMatcher matcher(needle);
            for (const TRow& r : rows) {
                const QString title = QString::fromUtf8(r.Title), file = QString::fromUtf8(r.File);
                const QString length = QString::fromUtf8(r.Length);
                const bool plain = (QLocale().toLower(title + file) + length).contains(QLocale().toLower(needle)) ||
                                   (language == QLocale::Turkish && ((title + file).toLower() + length).contains(needle.toLower()));
                EXPECT_EQ(matcher.Matches(title, file, length), plain)
                    << QLocale().name().toStdString() << " " << n << " in " << r.Title << r.File << r.Length;
            }
            EXPECT_EQ(matcher.MayTouch(QStringLiteral("0123456789:–")), needle.contains(QRegularExpression(QStringLiteral("[0-9:–]"))))
                << n;
        }
    }
    // In Turkish: the row of the report, a dotless needle, and no match where none is.
    QLocale::setDefault(QLocale(QLocale::Turkish));
    EXPECT_TRUE(fr_playlist::TLowerCaseMatcher(QStringLiteral("title")).Matches(u"INFO TITLE", u"/m/info.mp3", u"02:00"));
    EXPECT_TRUE(fr_playlist::TLowerCaseMatcher(QStringLiteral("Intro")).Matches(u"Intro Talk", u"/m/a.mp3", u""));
    EXPECT_TRUE(fr_playlist::TLowerCaseMatcher(QStringLiteral("ıntro")).Matches(u"INTRO", u"/m/a.mp3", u""));
    EXPECT_FALSE(fr_playlist::TLowerCaseMatcher(QStringLiteral("titles")).Matches(u"INFO TITLE", u"/m/info.mp3", u"02:00"));
    QLocale::setDefault(keep);
}
