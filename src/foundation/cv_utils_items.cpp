#include "cv_utils_items.h"

#include "cv_utils_commands.h"
#include "hv_utils_items.h"

namespace cv_utils {

bool IsCommandItem(const QString& s) {
    return hv_utils::ExtractFileExt(s).compare(QLatin1StringView(".command"), Qt::CaseInsensitive) == 0 &&
           !hv_utils::IsContainerEntry(s);
}

bool IsNonFileItem(const QString& s) {
    using namespace hv_utils;
    // Addresses, commands and the "name=" kinds all begin with a letter (or a quote): a path
    // from the root is none of them, and a long list of them is not tested for each.
    const bool fromRoot = s.startsWith(u'/');
    return (!fromRoot && (IsURL(s) || IsCommand(s) || IsSayTimeEntry(s) || IsTTSEntry(s) || IsDTMFEntry(s) ||
                          IsTeaserEntry(s) || IsContainerEntry(s))) ||
           IsCommandItem(s) || IsTrackListEntry(s) || IsLineIn(s) || IsPauseEntry(s) || IsCommentEntry(s) ||
           IsHourMarkerEntry(s);
}

bool IsGeneratedItem(const QString& s) {
    using namespace hv_utils;
    return IsCommand(s) || IsCommandItem(s) || IsSayTimeEntry(s) || IsTTSEntry(s) || IsDTMFEntry(s) ||
           IsTeaserEntry(s);
}

bool IsFullPath(const QString& s) {
    if (s.startsWith(u'/')) return true;
    return s.size() >= 3 && (s.startsWith(QLatin1StringView("\\\\")) || s[1] == u':');
}

} // namespace cv_utils
