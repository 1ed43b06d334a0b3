#include "fr_playlist_marks.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace fr_playlist {

namespace {
quint64 g_paints = 0; // main thread only
} // namespace

quint64 PaintCount() { return g_paints; }
void CountPaint() { ++g_paints; }

// ---- Names equal but for case ---------------------------------------------------------------

size_t FoldedHash(QStringView AText) {
    // The folded text in a reused buffer, hashed as a whole (Qt's hash of a string is much
    // faster than a character-by-character one). ASCII is folded eight characters at a time.
    thread_local std::vector<char16_t> folded;
    const qsizetype n = AText.size();
    if (folded.size() < size_t(n) * 2) folded.resize(size_t(n) * 2);
    const char16_t* s = AText.utf16();
    char16_t* out = folded.data();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i beforeA = _mm_set1_epi16(short(u'A' - 1));
    const __m128i afterZ = _mm_set1_epi16(short(u'Z' + 1));
    const __m128i toLower = _mm_set1_epi16(0x20);
    for (; i + 8 <= n; i += 8, out += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(v, _mm_and_si128(upper, toLower)));
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            *out++ = char16_t(c + ((unsigned(c - u'A') < 26u) << 5));
            continue;
        }
        char32_t cp = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) cp = QChar::surrogateToUcs4(c, s[++i]);
        cp = QChar::toCaseFolded(cp);
        if (QChar::requiresSurrogates(cp)) {
            *out++ = QChar::highSurrogate(cp);
            *out++ = QChar::lowSurrogate(cp);
        } else {
            *out++ = char16_t(cp);
        }
    }
    return qHash(QStringView(folded.data(), out - folded.data()), 0);
}

void FindCaseFoldedDuplicates(const std::vector<QStringView>& ANames,
                              const std::function<void(qint32 ARow, qint32 AGroup)>& AMark) {
    const qint32 count = qint32(ANames.size());
    if (count <= 1) return;
    // Open addressing over row numbers: each slot holds the first row of a name (small slots,
    // so that the table stays in the cache).
    struct TSlot {
        quint32 Hash;
        qint32 Row; // -1: empty
    };
    size_t capacity = 16;
    while (capacity < size_t(count) * 2) capacity <<= 1;
    std::vector<TSlot> table(capacity, TSlot{0, -1});
    std::vector<char> marked(size_t(count), 0);
    const size_t mask = capacity - 1;
    const auto insert = [&](qint32 row, quint32 hash) {
        const QStringView name = ANames[size_t(row)];
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = table[i];
            if (slot.Row < 0) {
                slot = TSlot{hash, row};
                return;
            }
            if (slot.Hash != hash || ANames[size_t(slot.Row)].compare(name, Qt::CaseInsensitive) != 0) continue;
            if (!marked[size_t(slot.Row)]) {
                AMark(slot.Row, slot.Row);
                marked[size_t(slot.Row)] = 1;
            }
            AMark(row, slot.Row);
            return;
        }
    };
    // The slots of the rows lie scattered over the table: a row's slot is fetched when its hash
    // is made and visited a few rows later, so that the waits for memory overlap. Rows still
    // go into the table in their order.
    constexpr qint32 kAhead = 8;
    struct TPending {
        qint32 Row;
        quint32 Hash;
    } pending[kAhead];
    qint32 head = 0, held = 0;
    for (qint32 row = 0; row < count; ++row) {
        if (row + kAhead < count) __builtin_prefetch(ANames[size_t(row + kAhead)].utf16());
        const QStringView name = ANames[size_t(row)];
        if (name.isEmpty()) continue;
        const size_t full = FoldedHash(name);
        const quint32 hash = quint32(full ^ (full >> 32));
        __builtin_prefetch(&table[hash & mask]);
        if (held == kAhead) {
            insert(pending[head].Row, pending[head].Hash);
            pending[head] = TPending{row, hash};
            head = (head + 1) % kAhead;
        } else {
            pending[(head + held++) % kAhead] = TPending{row, hash};
        }
    }
    for (; held > 0; --held, head = (head + 1) % kAhead) insert(pending[head].Row, pending[head].Hash);
}

// ---- Files that exist -------------------------------------------------------------------------

namespace {

// An absolute path that names its file the plain way: no empty, "." or ".." part and no
// trailing separator, so that its folder's listing answers for it.
bool PlainAbsolutePath(QStringView APath, qsizetype& ASlash) {
    if (APath.size() < 2 || APath[0] != u'/') return false;
    qsizetype partStart = 1;
    for (qsizetype i = 1; i <= APath.size(); ++i) {
        if (i < APath.size() && APath[i] != u'/') continue;
        const qsizetype len = i - partStart;
        if (len == 0) return false;
        if (APath[partStart] == u'.' && (len == 1 || (len == 2 && APath[partStart + 1] == u'.'))) return false;
        if (i < APath.size()) ASlash = i;
        partStart = i + 1;
    }
    return true;
}

struct TFolder {
    QStringView Dir;
    std::vector<qint32> Rows;
};

bool ExistsAt(int ADirFd, const QByteArray& AName) {
    struct stat st;
    return ::fstatat(ADirFd, AName.constData(), &st, 0) == 0;
}

} // namespace

std::vector<char> PathsExist(const std::vector<QStringView>& APaths) {
    std::vector<char> exists(APaths.size(), 0);
    // Rows grouped by folder; the others are tested one by one.
    QHash<QStringView, qint32> folderOf;
    std::vector<TFolder> folders;
    std::vector<qsizetype> slashes(APaths.size(), 0);
    for (size_t row = 0; row < APaths.size(); ++row) {
        const QStringView path = APaths[row];
        qsizetype slash = 0;
        if (!PlainAbsolutePath(path, slash)) {
            exists[row] = QFileInfo::exists(path.toString());
            continue;
        }
        slashes[row] = slash;
        const QStringView dir = path.left(std::max<qsizetype>(slash, 1));
        auto it = folderOf.constFind(dir);
        if (it == folderOf.constEnd()) {
            it = folderOf.insert(dir, qint32(folders.size()));
            folders.push_back(TFolder{dir, {}});
        }
        folders[size_t(it.value())].Rows.push_back(qint32(row));
    }

    std::unordered_map<std::string_view, bool> listed; // name -> entry answers by itself
    for (const TFolder& folder : folders) {
        const QByteArray dirName = QFile::encodeName(folder.Dir.toString());
        const int dirFd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 || ::faccessat(dirFd, ".", X_OK, 0) != 0) {
            // A folder that cannot be searched: each path as it tests.
            if (dirFd >= 0) ::close(dirFd);
            for (qint32 row : folder.Rows) exists[size_t(row)] = QFileInfo::exists(APaths[size_t(row)].toString());
            continue;
        }
        auto nameOf = [&](qint32 ARow) {
            return QFile::encodeName(APaths[size_t(ARow)].mid(slashes[size_t(ARow)] + 1).toString());
        };
        // A listing costs about one entry per 16 bytes of the folder's size: it is read when
        // that is at most eight entries per path looked up.
        struct stat st;
        const bool list = folder.Rows.size() >= 16 && ::fstat(dirFd, &st) == 0 &&
                          quint64(st.st_size) / 16 <= quint64(folder.Rows.size()) * 8;
        const int listFd = list ? ::dup(dirFd) : -1;
        DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!d && listFd >= 0) ::close(listFd);
        if (!d) {
            for (qint32 row : folder.Rows) exists[size_t(row)] = ExistsAt(dirFd, nameOf(row));
            ::close(dirFd);
            continue;
        }
        // The names of the folder; links and entries of unknown kind are tested by themselves.
        std::vector<char> names;
        std::vector<std::pair<size_t, bool>> entries; // offset in names, answers by itself
        while (const dirent* e = ::readdir(d)) {
            const size_t len = std::strlen(e->d_name);
            entries.emplace_back(names.size(), e->d_type != DT_LNK && e->d_type != DT_UNKNOWN);
            names.insert(names.end(), e->d_name, e->d_name + len + 1);
        }
        ::closedir(d);
        listed.clear();
        listed.reserve(entries.size());
        for (const auto& [offset, plain] : entries) listed.emplace(std::string_view(names.data() + offset), plain);
        for (qint32 row : folder.Rows) {
            const QByteArray name = nameOf(row);
            const auto it = listed.find(std::string_view(name.constData(), size_t(name.size())));
            exists[size_t(row)] = it == listed.end() ? false : it->second ? true : ExistsAt(dirFd, name);
        }
        ::close(dirFd);
    }
    return exists;
}

// ---- The search's lower case ------------------------------------------------------------------

namespace {

bool AsciiLoweringHolds() {
    const QLocale::Language l = QLocale().language();
    return l != QLocale::Turkish && l != QLocale::Azerbaijani;
}

} // namespace

TLowerCaseMatcher::TLowerCaseMatcher(const QString& ANeedle)
    : FNeedle(QLocale().toLower(ANeedle)), FMatcher(FNeedle, Qt::CaseSensitive), FAsciiLowering(AsciiLoweringHolds()) {
    if (!FAsciiLowering) {
        FPlainNeedle = ANeedle.toLower();
        FPlainMatcher.setPattern(FPlainNeedle);
        FPlainMatcher.setCaseSensitivity(Qt::CaseSensitive);
    }
}

bool TLowerCaseMatcher::MayTouch(QStringView ATailChars) const {
    for (const QString* needle : {&FNeedle, &FPlainNeedle})
        for (QChar c : *needle)
            if (ATailChars.contains(c)) return true;
    return false;
}

namespace {

// Whether every character is ASCII (one pass the compiler vectorises).
bool AllAscii(QStringView AText) {
    const char16_t* s = AText.utf16();
    char16_t any = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) any |= s[i];
    return any < 0x80;
}

// Plain ASCII lower case of AText into AOut (vectorised as well).
char16_t* AsciiLower(QStringView AText, char16_t* AOut) {
    const char16_t* s = AText.utf16();
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) AOut[i] = char16_t(s[i] + ((unsigned(s[i] - u'A') < 26u) << 5));
    return AOut + n;
}

} // namespace

bool TLowerCaseMatcher::Matches(QStringView AHead1, QStringView AHead2, QStringView ATail) const {
    if (FNeedle.isEmpty()) return false;
    const qsizetype size = AHead1.size() + AHead2.size() + ATail.size();
    if (size < (FAsciiLowering ? FNeedle.size() : std::min(FNeedle.size(), FPlainNeedle.size()))) return false;
    const bool ascii = AllAscii(AHead1) && AllAscii(AHead2);
    if (ascii) {
        FBuffer.resize(size);
        char16_t* out = reinterpret_cast<char16_t*>(FBuffer.data());
        out = AsciiLower(AHead2, AsciiLower(AHead1, out));
        std::copy(ATail.utf16(), ATail.utf16() + ATail.size(), out);
        // Plain ASCII lowering is the locale's own except in Turkish and Azeri, where it is
        // the other way a row may match.
        if ((FAsciiLowering ? FMatcher : FPlainMatcher).indexIn(FBuffer) >= 0) return true;
        if (FAsciiLowering) return false;
    }
    const QString head = AHead1.toString() + AHead2.toString();
    FBuffer = QLocale().toLower(head) + ATail.toString();
    if (FMatcher.indexIn(FBuffer) >= 0) return true;
    if (FAsciiLowering || ascii) return false;
    FBuffer = head.toLower() + ATail.toString();
    return FPlainMatcher.indexIn(FBuffer) >= 0;
}

} // namespace fr_playlist
