#include "cv_search.h"

#include "TagEdit.h"
#include "cv_utils_playable.h"
#include "db_sqlite.h"
#include "funcs_bass.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Links that lead back up could loop for ever; no real music folder is this deep.
constexpr int kMaxDepth = 64;
} // namespace

TSearchLoadFolderThrd::TSearchLoadFolderThrd(const QString& AFolder, TReceiver AReceiver)
    : FFolder(AFolder), FReceiver(std::move(AReceiver)), FList(std::make_shared<QList<TLibraryTrack>>()) {}

void TSearchLoadFolderThrd::Execute() {
    NameThreadForDebugging("SearchLoadDirThrd");
    Scan(FFolder, 0);
    if (Terminated() || !FReceiver) return;
    // The receiver owns the list from here; a superseded scan's list is dropped there.
    FReceiver(std::exchange(FList, nullptr));
}

void TSearchLoadFolderThrd::Scan(const QString& AFolder, int ADepth) {
    if (ADepth > kMaxDepth) return;
    // Entries in name order; unreadable folders and broken links list nothing.
    const QFileInfoList entries =
        QDir(AFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (Terminated()) return;
        if (e.isDir()) {
            // A link to a folder above this one would come back here.
            if (e.isSymLink() && (AFolder + QLatin1Char('/')).startsWith(e.canonicalFilePath() + QLatin1Char('/'))) continue;
            Scan(e.filePath(), ADepth + 1);
            continue;
        }
        if (!e.isFile() || !cv_utils::IsSupportedExt(QLatin1Char('.') + e.suffix())) continue;
        const QString path = e.filePath();
        qint64 id = -1;
        if (dmSQLite) id = dmSQLite->GetTrackId(path, true);
        if (id >= 0) {
            TPlaylistEntry t;
            qint32 got = 0;
            try {
                got = TagEdit::ReadTrackInfoById(id, t, 0);
            } catch (const std::exception&) {
                got = 0;
            }
            if (!(got & TagEdit::rrCachedDuration)) (void)funcs_bass::GetTrackDuration(path, id);
        }
        FList->append(TLibraryTrack{id, path});
        FCount.fetch_add(1, std::memory_order_relaxed);
    }
}
