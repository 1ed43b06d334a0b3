// What the duplicate and missing-file marks and the in-list search need over a whole list,
// done without a string made per row: names equal but for case found by one hash pass, files
// tested folder by folder, and the search's lower-case text matched in one reused buffer.
#pragma once
#include <QString>
#include <QStringMatcher>
#include <QStringView>
#include <functional>
#include <vector>

namespace fr_playlist {

// Paints of any frame's list so far: what a paint computed for a row holds until the next one.
quint64 PaintCount();
void CountPaint();

// The hash of AText as case-folded code points: two texts that QString::compare finds equal
// with Qt::CaseInsensitive (the same as equal toCaseFolded texts) hash alike.
size_t FoldedHash(QStringView AText);

// The rows of ANames (an empty name is never marked) in groups of two or more whose names are
// equal ignoring case: AMark is called once for every row of such a group, with the group's
// first row.
void FindCaseFoldedDuplicates(const std::vector<QStringView>& ANames,
                              const std::function<void(qint32 ARow, qint32 AGroup)>& AMark);

// Whether each path names something that exists, following links (QFileInfo::exists for each;
// a path that cannot be tested counts as missing). Paths of a folder that holds many of them
// are looked up in one listing of the folder; the others are tested one by one from the
// folder's open handle.
std::vector<char> PathsExist(const std::vector<QStringView>& APaths);

// The in-list search's test: ANeedle (lower-cased by the locale) in the locale's lower case of
// a text made of parts. ASCII text is lowered in a reused buffer (the locale's lower case of
// ASCII is the plain one except in Turkish and Azeri). In Turkish and Azeri, where "I" lowers
// to a dotless i, a row also matches when the plain lower case of the needle is in the plain
// lower case of the text: "title" finds "INFO TITLE" as in any other language, and "ıntro"
// still finds "INTRO".
class TLowerCaseMatcher {
public:
    explicit TLowerCaseMatcher(const QString& ANeedle);
    bool Empty() const { return FNeedle.isEmpty(); }
    const QString& Needle() const { return FNeedle; }
    // Whether the needle can reach into a part made only of the characters of ATailChars: when
    // it holds none of them, a match never does.
    bool MayTouch(QStringView ATailChars) const;
    // The needle in lower(AHead1 + AHead2) + ATail; ATail is already lower case.
    bool Matches(QStringView AHead1, QStringView AHead2, QStringView ATail) const;

private:
    QString FNeedle;
    QStringMatcher FMatcher;
    bool FAsciiLowering = true;
    QString FPlainNeedle; // Turkish and Azeri: the needle's lower case outside the locale
    QStringMatcher FPlainMatcher;
    mutable QString FBuffer;
};

} // namespace fr_playlist
