#include "cv_utils_items.h"

#include "hv_utils_items.h"

namespace cv_utils {

bool IsCommandItem(const QString& s) {
    return hv_utils::ExtractFileExt(s).compare(QLatin1StringView(".command"), Qt::CaseInsensitive) == 0 &&
           !hv_utils::IsContainerEntry(s);
}

bool IsFullPath(const QString& s) {
    if (s.startsWith(u'/')) return true;
    return s.size() >= 3 && (s.startsWith(QLatin1StringView("\\\\")) || s[1] == u':');
}

} // namespace cv_utils
