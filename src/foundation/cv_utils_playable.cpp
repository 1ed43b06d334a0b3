/*
 * Works out mix points and keeps one shared list of playable extensions behind a lock. The list
 * starts with video included, is swapped whole on a rebuild, and is read under the same lock by
 * the checks and the dialog filter.
 */
#include "cv_utils_playable.h"

#include "hv_utils_items.h"
#include "hv_utils_paths.h"

#include <QMutex>
#include <algorithm>

namespace cv_utils {

qint32 CalcMixPoint(qint32 minMix, qint32 detected, qint32 lengthMs, qint32 cueOut) {
    // A cue-out inside the track moves the mix earlier: length 200000, cue-out 195000 and minimum
    // 2000 give 7000.
    if (cueOut > 0 && lengthMs > 0 && cueOut < lengthMs)
        minMix += lengthMs - cueOut;
    return std::max(minMix, detected);
}

// --- playable extensions ---

namespace {
QMutex g_extLock;
QStringList buildExtList(bool includeVideo) {
    QStringList list = hv_utils::AudioExtensions();
    if (includeVideo)
        list += hv_utils::VideoExtensions();
    list << QStringLiteral("cmd");
    return list;
}
QStringList& extList() {
    static QStringList list = buildExtList(true);
    return list;
}
} // namespace

void RebuildSupportedExtList(bool includeVideo) {
    QStringList fresh = buildExtList(includeVideo);
    // The new list is built before locking, so readers wait only for the swap.
    QMutexLocker lock(&g_extLock);
    extList() = std::move(fresh);
}

QStringList SupportedExtList() {
    QMutexLocker lock(&g_extLock);
    return extList();
}

bool IsExtInList(const QString& ext, const QStringList& list) {
    if (ext.isEmpty())
        return false;
    // mid(1) drops the dot: ".MP3" matches "mp3".
    return list.contains(ext.mid(1), Qt::CaseInsensitive);
}

bool IsSupportedExt(const QString& ext) {
    // QMutex is not recursive, so nothing called under this lock may take it again.
    QMutexLocker lock(&g_extLock);
    return IsExtInList(ext, extList());
}

bool IsSupportedSearchRec(const QString& fileName) {
    return IsSupportedExt(hv_utils::ExtractFileExt(fileName));
}

QString GetAudioFilesFilter() {
    const QStringList list = SupportedExtList();
    QStringList patterns;
    for (const QString& e : list)
        patterns << QStringLiteral("*.") + e;
    return list.join(QLatin1Char('/')) + QLatin1Char('|') + patterns.join(QLatin1Char(';'));
}

} // namespace cv_utils
