#include "cv_utils_filetypematch.h"

#include "cv_utils_items.h"
#include "hv_utils_items.h"
#include "hv_utils_paths.h"

namespace cv_utils {

namespace {

bool isSpecialByName(const QString& name) {
    return hv_utils::IsURL(name) || hv_utils::IsTTSEntry(name) || hv_utils::IsSayTimeEntry(name) ||
           hv_utils::IsTeaserEntry(name) || hv_utils::IsDTMFEntry(name) || hv_utils::IsLineIn(name);
}

} // namespace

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
    if (hv_utils::IsContainerEntry(fileName))
        file = shownTitle = QStringLiteral("container=");
    else if (hv_utils::IsTeaserEntry(fileName))
        file = QStringLiteral("teaser=");
    const QString ident = identifier.trimmed();
    const bool byTitle = ident.isEmpty();
    QString key;
    const QString ext = hv_utils::ExtractFileExt(file);
    if (ext.compare(QLatin1String(".command"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String(".comment"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String(".hourmarker"), Qt::CaseInsensitive) == 0)
        key = file.toLower();
    else
        key = byTitle ? shownTitle.toLower() : ident.toLower();

    QString fileFolder;
    Qt::CaseSensitivity fileCase = Qt::CaseSensitive;
    if (FAnyFolder) {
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
    QString name;
    const bool nameIsUrl = hv_utils::IsURL(file);
    int result = defaultIdx;
    qsizetype best = -1;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const Item& t = FItems[i];
        const int index = static_cast<int>(i) + 2;
        if (t.hasFolder && !fileFolder.isEmpty()) {
            const Qt::CaseSensitivity cs = t.folderWindows ? Qt::CaseInsensitive : fileCase;
            const bool inside = t.folder.isEmpty()
                                    ? fileFolder.startsWith(QLatin1Char('/'))
                                    : fileFolder.startsWith(t.folder, cs) &&
                                          (fileFolder.size() == t.folder.size() ||
                                           fileFolder[t.folder.size()] == QLatin1Char('/'));
            if (inside)
                return index;
        }
        if (t.id.isEmpty() || (byTitle && t.identSearch == 1))
            continue;
        if (nameIsUrl || !key.contains(t.id)) {
            if (special < 0) {
                special = nameIsUrl || isSpecialByName(file) ? 1 : 0;
                if (special)
                    name = file.toLower();
            }
            if (special == 0 || !name.contains(t.id))
                continue;
        }
        if (t.id.size() > best) {
            result = index;
            best = t.id.size();
        }
    }
    return result;
}

} // namespace cv_utils
