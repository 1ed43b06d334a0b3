/*
 * Decides which file type of a profile a playlist entry belongs to, and uses the answer for the
 * voice-track test and the mix overlap; it also fills a tickable list of the types.
 * TFileTypeMatcher holds the user types in prepared form. One shared cache compares the current
 * profile's texts with the copies it kept and rebuilds the matcher when they differ.
 * GetFileTypeIdx and TFileTypeMemo both go through that cache under its mutex, and the memo uses
 * the cache's generation numbers to notice that a remembered answer is out of date.
 */
#include "cv_utils_filetypematch.h"

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils_items.h"
#include "hv_utils_items.h"
#include "hv_utils_paths.h"
#include "hv_utils_ui.h"

#include <QListWidget>
#include <QMutex>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cv_utils {

namespace {

bool isSpecialByName(const QString& name) {
    return hv_utils::IsURL(name) || hv_utils::IsTTSEntry(name) || hv_utils::IsSayTimeEntry(name) ||
           hv_utils::IsTeaserEntry(name) || hv_utils::IsDTMFEntry(name) || hv_utils::IsLineIn(name);
}

} // namespace

// The order of calls fixes the indexes Match returns, so a type must be added even when it has
// neither id nor folder. Text that is not a full path gives no folder rule, and the type is then
// found by its id alone.
void TFileTypeMatcher::Add(const QString& id, const QString& folders, int identSearch) {
    Item item;
    item.id = id.toLower();
    item.identSearch = identSearch;
    const QString folder = folders.trimmed();
    item.hasFolder = IsFullPath(folder);
    if (item.hasFolder) {
        item.folder = hv_utils::NormalizeFolderPath(folder);
        item.folderWindows = hv_utils::IsWindowsStylePath(folder);
        FAnyFolder = true;
    }
    FItems.push_back(std::move(item));
}

void TFileTypeMatcher::Clear() {
    FItems.clear();
    FAnyFolder = false;
}

int TFileTypeMatcher::Match(const QString& fileName, const QString& title, const QString& identifier,
                            int defaultIdx) const {
    if (FItems.empty())
        return defaultIdx;
    QString file = fileName, shownTitle = title;
    // A container's own title is never searched, because the fixed text replaces it. A teaser
    // keeps its title for the search and only its name is replaced.
    if (hv_utils::IsContainerEntry(fileName))
        file = shownTitle = QStringLiteral("container=");
    else if (hv_utils::IsTeaserEntry(fileName))
        file = QStringLiteral("teaser=");
    const QString ident = identifier.trimmed();
    const bool byTitle = ident.isEmpty();
    QString key;
    const QString ext = hv_utils::ExtractFileExt(file);
    // For these entries the file name is searched instead of tag and title. The tag still matters
    // in one way: without it byTitle stays true, and types with identSearch 1 are passed over.
    if (ext.compare(QLatin1String(".command"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String(".comment"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String(".hourmarker"), Qt::CaseInsensitive) == 0)
        key = file.toLower();
    else
        key = byTitle ? shownTitle.toLower() : ident.toLower();

    QString fileFolder;
    Qt::CaseSensitivity fileCase = Qt::CaseSensitive;
    // Stream addresses and generated entries (speech, time, DTMF, line input, containers,
    // teasers) have no folder: made absolute they would land in the working folder, so that a
    // type whose folder is "/" or the working folder would claim every one of them.
    const bool hasFolder = file != QLatin1String("container=") && file != QLatin1String("teaser=") &&
                           !isSpecialByName(file);
    // Path work is skipped when no type has a folder rule. An empty fileFolder switches the folder
    // test off in the loop below.
    if (FAnyFolder && hasFolder) {
        // A track-list source counts its source folder itself.
        const QString path = hv_utils::IsTrackListEntry(file)
                                 ? hv_utils::GetTrackListSource(file) + QLatin1String("/dummy")
                                 : file;
        fileFolder = hv_utils::NormalizeFolderPath(hv_utils::ExtractFilePath(path));
        if (hv_utils::IsWindowsStylePath(path))
            fileCase = Qt::CaseInsensitive;
    }
    // The name counts only for stream addresses and generated entries: worked out on first need.
    int special = -1;
    // special is -1 while unknown, then 0 or 1. name is filled only when it becomes 1.
    QString name;
    const bool nameIsUrl = hv_utils::IsURL(file);
    int result = defaultIdx;
    qsizetype best = -1;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const Item& t = FItems[i];
        // Matcher position 0 is type 2 of the profile, because the first two types are not user
        // types.
        const int index = static_cast<int>(i) + 2;
        if (t.hasFolder && !fileFolder.isEmpty()) {
            const Qt::CaseSensitivity cs = t.folderWindows ? Qt::CaseInsensitive : fileCase;
            // The character after the rule must be a slash or the end, so "/music/ad" holds
            // "/music/ad" and "/music/ad/new" but not "/music/ads". An empty normalised rule holds
            // any folder that begins with a slash.
            const bool inside = t.folder.isEmpty()
                                    ? fileFolder.startsWith(QLatin1Char('/'))
                                    : fileFolder.startsWith(t.folder, cs) &&
                                          (fileFolder.size() == t.folder.size() ||
                                           fileFolder[t.folder.size()] == QLatin1Char('/'));
            // Returning here overrides an id match found earlier in the loop, so a folder rule
            // beats even the longest id.
            if (inside)
                return index;
        }
        // An empty id has to be skipped because contains() is true for empty text, and the type
        // would match every track.
        if (t.id.isEmpty() || (byTitle && t.identSearch == 1))
            continue;
        // For a stream address the key is not looked at, so neither its title nor its tag can
        // match, only the address itself.
        if (nameIsUrl || !key.contains(t.id)) {
            if (special < 0) {
                special = nameIsUrl || isSpecialByName(file) ? 1 : 0;
                if (special)
                    name = file.toLower();
            }
            if (special == 0 || !name.contains(t.id))
                continue;
        }
        // With the ids "ad" and "adult" and the title "Adult hits", "ad" sets best to 2 and
        // "adult" then replaces it with 5. The strict comparison keeps the earlier type when
        // lengths are equal.
        if (t.id.size() > best) {
            result = index;
            best = t.id.size();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The current profile's file types

namespace {

// The matcher of the current profile's user types, rebuilt when the profile or its types
// change. Each type's stored texts are kept as shared copies: while a copy is held, a change
// of the profile's text gives it new data, so equal data pointers mean unchanged texts and
// the check per call compares pointers only.
class TProfileTypes {
public:
    // The callback runs while the mutex is held. It must not call GetFileTypeIdx or a
    // TFileTypeMemo, since QMutex is not recursive and the thread would block itself.
    template <typename F>
    auto With(F&& use) {
        QMutexLocker lock(&FLock);
        Refresh();
        return use(FMatcher);
    }

    // Under the lock: the matcher with the generation of its types (one more per rebuild),
    // and, when asked for, the voice-track folder with its generation.
    template <typename F>
    auto WithGeneration(bool withFolder, F&& use) {
        QMutexLocker lock(&FLock);
        Refresh();
        if (withFolder)
            RefreshFolder();
        return use(FMatcher, FGeneration, FFolderGeneration, FHasVoiceFolder ? &FVoiceFolder : nullptr);
    }

private:
    struct Source {
        QString id, folders;
        int identSearch;
    };

    static bool same(const QString& a, const QString& b) {
        return a.constData() == b.constData() && a.size() == b.size();
    }

    void Refresh() {
        const TProfile* profile = com_settings::CurrentProfile();
        const TFileTypesArray* types = profile ? profile->FileTypes() : nullptr;
        const int count = types ? types->Count() : 0;
        // The guard keeps a count below 2 from wrapping round to a huge unsigned number.
        const std::size_t users = count > 2 ? std::size_t(count - 2) : 0;
        bool valid = profile == FProfile && FSources.size() == users;
        for (std::size_t i = 0; valid && i < users; ++i) {
            const TPlFileType* t = types->GetItem(int(i) + 2);
            const Source& s = FSources[i];
            valid = same(t->Id, s.id) && same(t->FileTypeFolders, s.folders) && t->IdentSearch == s.identSearch;
        }
        if (valid)
            return;
        // The new number makes every memo look its type up again, even where its own texts are
        // unchanged.
        ++FGeneration;
        FProfile = profile;
        FSources.clear();
        FMatcher.Clear();
        for (std::size_t i = 0; i < users; ++i) {
            const TPlFileType* t = types->GetItem(int(i) + 2);
            FSources.push_back({t->Id, t->FileTypeFolders, t->IdentSearch});
            FMatcher.Add(t->Id, t->FileTypeFolders, t->IdentSearch);
        }
    }

    // The voice-track folder (normalised) from the player settings and the data
    // folder, worked out again when either text changes.
    void RefreshFolder() {
        const TPlayerIni* ini = com_settings::PlayerIni();
        const QString raw = ini ? ini->VoiceTracksFolder : QString();
        const QString user = ini ? com_settings::UserDir() : QString();
        // This test uses the raw setting and the data folder, so the folder is resolved and
        // normalised only after a change.
        if (ini == FIni && same(raw, FFolderRaw) && same(user, FUserDir))
            return;
        ++FFolderGeneration;
        FIni = ini;
        FFolderRaw = raw;
        FUserDir = user;
        const QString folder = ini ? com_settings::GetVoiceTracksFolder() : QString();
        FHasVoiceFolder = !folder.isEmpty();
        FVoiceFolder = FHasVoiceFolder ? hv_utils::NormalizeFolderPath(folder) : QString();
    }

    QMutex FLock;
    // Both start at 1 while a memo starts at 0, so the first question to a new memo is always
    // worked out.
    quint64 FGeneration = 1, FFolderGeneration = 1;
    const TPlayerIni* FIni = nullptr;
    QString FFolderRaw, FUserDir, FVoiceFolder;
    bool FHasVoiceFolder = false;
    const TProfile* FProfile = nullptr;
    std::vector<Source> FSources;
    TFileTypeMatcher FMatcher;
};

TProfileTypes& profileTypes() {
    static TProfileTypes cache;
    return cache;
}

// The type at `index` of the current profile, nullptr when there is none.
const TPlFileType* profileType(int index) {
    const TProfile* profile = com_settings::CurrentProfile();
    if (!profile || index < 0 || index >= profile->FileTypes()->Count())
        return nullptr;
    return profile->FileTypes()->GetItem(index);
}

} // namespace

qint32 GetFileTypeIdx(const QString& FileName, const QString& Title, const QString& Identifier, qint32 ADefault) {
    return profileTypes().With([&](const TFileTypeMatcher& m) { return m.Match(FileName, Title, Identifier, ADefault); });
}

namespace {

// Whether a file type of the profile marks voice tracks (when none does, no row is one by its
// type and the match is not needed).
bool anyVoiceTrackType() {
    // The count starts at 2, so a voice-track mark on one of the first two types has no effect.
    const TProfile* profile = com_settings::CurrentProfile();
    if (!profile)
        return false;
    const TFileTypesArray* types = profile->FileTypes();
    for (int i = 2; i < types->Count(); ++i)
        if (types->GetItem(i)->VoiceTrack)
            return true;
    return false;
}

bool isVoiceTrackType(int idx) {
    const TPlFileType* type = idx > 1 ? profileType(idx) : nullptr;
    return type && type->VoiceTrack;
}

} // namespace

bool IsVoiceTrack(const QString& FileName, const TPlaylistEntry* ItemTrack, const QString& ItemTitle) {
    // The folder must be equal, not merely a parent: a file in a subfolder of the voice-track
    // folder does not pass here. Letter case is ignored on every platform.
    if (com_settings::PlayerIni()) {
        const QString folder = com_settings::GetVoiceTracksFolder();
        if (!folder.isEmpty() &&
            hv_utils::NormalizeFolderPath(hv_utils::ExtractFilePath(FileName))
                    .compare(hv_utils::NormalizeFolderPath(folder), Qt::CaseInsensitive) == 0)
            return true;
    }
    // The default 1 stands for "no user type", which isVoiceTrackType rejects because it accepts
    // only indexes above 1.
    return anyVoiceTrackType() && ItemTrack &&
           isVoiceTrackType(GetFileTypeIdx(ItemTrack->Filename, ItemTitle, ItemTrack->Identifier, 1));
}

namespace {

bool sameText(const QString& a, const QString& b) {
    // Equal texts held in separate buffers count as different. That costs one needless lookup but
    // never gives a stale answer.
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

// The remembered fields are read and written inside the callback, so the cache's mutex guards them
// as well. Touching them outside it would break use from several threads.
qint32 TFileTypeMemo::Index(const TPlaylistEntry& Entry, const QString& Title) const {
    return profileTypes().WithGeneration(false, [&](const TFileTypeMatcher& m, quint64 gen, quint64, const QString*) {
        if (gen != FTypesGeneration || !sameText(Entry.Filename, FFilename) || !sameText(Title, FTitle) ||
            !sameText(Entry.Identifier, FIdentifier)) {
            FFilename = Entry.Filename;
            FTitle = Title;
            FIdentifier = Entry.Identifier;
            FTypesGeneration = gen;
            FIndex = m.Match(FFilename, FTitle, FIdentifier, 1);
        }
        return FIndex;
    });
}

bool TFileTypeMemo::VoiceTrack(const QString& FileName, const TPlaylistEntry& Entry, const QString& Title) const {
    // The folder answer is fetched in a call of its own, because Index below takes the same mutex
    // and must run after this one is released.
    const bool inFolder = profileTypes().WithGeneration(
        true, [&](const TFileTypeMatcher&, quint64, quint64 folderGen, const QString* folder) {
            if (folderGen != FFolderGeneration || !sameText(FileName, FFolderFile)) {
                FFolderFile = FileName;
                FFolderGeneration = folderGen;
                FInVoiceFolder = folder && hv_utils::NormalizeFolderPath(hv_utils::ExtractFilePath(FileName))
                                                      .compare(*folder, Qt::CaseInsensitive) == 0;
            }
            return FInVoiceFolder;
        });
    if (inFolder)
        return true;
    return anyVoiceTrackType() && isVoiceTrackType(Index(Entry, Title));
}

void SubtractMixTime(const TPlaylistEntry& Entry, qint32& Remaining) {
    const auto subtract = [&Remaining](qint64 ms) {
        // The difference is taken in 64 bits and then clamped, so a large overlap ends at 0
        // instead of overflowing.
        Remaining = qint32(std::clamp<qint64>(qint64(Remaining) - ms, 0, std::numeric_limits<qint32>::max()));
    };
    // A negative MixPoint means the entry has none of its own, so the mix time of its file type
    // applies.
    if (Entry.MixPoint < 0) {
        int idx = GetFileTypeIdx(Entry.Filename, Entry.Artist + QStringLiteral(" - ") + Entry.Title, Entry.Identifier,
                                 -1);
        const TPlFileType* type = profileType(idx);
        // When no user type matches, type 1 supplies the mix time.
        if (idx < 0 || !type)
            type = profileType(1);
        // Mix is in seconds: 2.5 takes 2500 ms off.
        if (type && type->IsMix)
            subtract(qint64(std::trunc(double(type->Mix) * 1000.0)));
    } else {
        // MixPoint is a distance before the end of the file; a cue-out inside the track cuts
        // off a tail that the mix point covers too, so only the rest overlaps the next track.
        const qint64 tail = Entry.CueOut > 0 && Entry.Duration > 0 && Entry.CueOut < Entry.Duration
                                ? qint64(Entry.Duration) - Entry.CueOut
                                : 0;
        // With Duration 200000, CueOut 195000 and MixPoint 8000 the tail is 5000 and 3000 ms are
        // taken off. With MixPoint 4000 the result would be negative, so nothing is.
        subtract(std::max<qint64>(0, Entry.MixPoint - tail));
    }
    if (Entry.MixStart >= 0) {
        // An unset cue-in (-1) is the start of the file.
        const qint64 lead = qint64(Entry.MixStart) - std::max(Entry.CueIn, 0);
        // MixStart 3000 with CueIn 1000 takes off 2000 ms, in addition to the mix time above. A
        // MixStart before the cue-in takes off nothing.
        if (lead > 0)
            subtract(lead);
    }
}

void FillFileTypesList(QListWidget* List, bool WithMusic, const QString& SelectedIds, const TFileTypesArray* FileTypes) {
    if (!List)
        return;
    // Splitting empty text gives one empty line, so with nothing selected "Music" is ticked. The
    // carriage returns are cut off next, as they would make every comparison fail.
    QStringList lines = SelectedIds.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    const auto addEntry = [List](const QString& caption, bool checked) {
        // Passing the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(caption, List);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    List->setUpdatesEnabled(false);
    List->clear();
    if (WithMusic) {
        addEntry(QStringLiteral("Music"), lines.value(0).isEmpty());
    }
    for (int i = 2; FileTypes && i < FileTypes->Count(); ++i) {
        const TPlFileType* t = FileTypes->GetItem(i);
        const bool checked = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.compare(t->Id, Qt::CaseInsensitive) == 0;
        });
        addEntry(t->Name, checked);
    }
    List->setUpdatesEnabled(true);
    if (List->count() > 0) {
        List->setCurrentRow(0);
        List->setFocus();
    }
    if (const TProfile* profile = com_settings::CurrentProfile(); profile && profile->PlaylistBg != clNone) {
        const hv_utils::TColorValue bg = hv_utils::ColorToRGB(profile->PlaylistBg);
        QPalette pal = List->palette();
        // The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
        pal.setColor(QPalette::Base, QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
        List->setPalette(pal);
    }
}

} // namespace cv_utils
