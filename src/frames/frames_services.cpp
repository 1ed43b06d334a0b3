/*
 * Holds one process-wide set of replaceable dialog hooks and the folder scan behind the default
 * scan hook. Services() fills the set from Defaults() on first use and hands out a reference, so
 * an assigned hook is seen by every later caller until ResetServices() overwrites the set. Sorting
 * is a separate step that ScanFolder does not take.
 */
#include "frames_services.h"

#include "cv_utils_playable.h"
#include "hv_utils_files.h"
#include "hv_utils_text.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <vector>

namespace frames_services {

namespace {

// Every hook gets a callable, because calling an empty std::function throws.
TFramesServices Defaults() {
    TFramesServices s;
    s.ScanFolderWithProgress = [](const QString& AFolder, const QString&, QStringList& AFiles) {
        AFiles = ScanFolder(AFolder);
        return true;
    };
    s.MyInputBox = [](const QString&, const QString&, const QString& ADefault) { return ADefault; };
    s.MyInputQuery = [](const QString&, const QString&, QString&) { return false; };
    s.ShowPrelistenWindow = [](const QString&, IPrelistenTrackEnum*) {};
    s.EditSpecialItem = [](QString&) { return 0; };
    s.DragSourceEntries = [](QObject*) { return QStringList(); };
    s.FillersDialog = [](TFillersValues&) { return false; };
    s.CommandDialog = [](QWidget*, QString&) { return false; };
    s.ScheduleWizard = [](QWidget*, TWizardMode, QString&) { return false; };
    s.SpecialItemDialog = [](TSpecialKind, TSpecialItemEdit&) { return false; };
    s.SayTimeDialog = [](QWidget*, QString&) { return false; };
    s.SelectProgramDialog = [](QWidget*, QString&) { return false; };
    return s;
}

} // namespace

TFramesServices& Services() {
    static TFramesServices services = Defaults();
    return services;
}

void ResetServices() { Services() = Defaults(); }

QStringList ScanFolder(const QString& AFolder) {
    QStringList files;
    // The worker fills files by reference, so this thread must not touch the list until wait() has
    // returned.
    QThread* worker = QThread::create([&files, AFolder] {
        files = hv_utils::ListFiles(AFolder, true, [](const QFileInfo& AInfo) {
            return cv_utils::IsSupportedSearchRec(AInfo.fileName());
        });
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // A finish just after the test still ends the loop, because the quit call is queued to this
    // thread. Clicks and keys are held back while other events run.
    if (!worker->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal comes before the thread has fully ended, and deleting a running QThread
    // is fatal.
    worker->wait();
    delete worker;
    return files;
}

void SortScannedFiles(QStringList& AFiles) {
    struct TKey {
        QString Folder;
        QString Name;
        qsizetype Index;
    };
    std::vector<TKey> keys;
    keys.reserve(size_t(AFiles.size()));
    for (qsizetype i = 0; i < AFiles.size(); ++i) {
        const QString& f = AFiles[i];
        qsizetype sep = f.lastIndexOf(u'/');
        // The later of the two separators counts. With neither, sep stays -1, the folder is empty
        // and the whole string is the name.
        if (const qsizetype b = f.lastIndexOf(u'\\'); b > sep) sep = b;
        keys.push_back({f.left(sep + 1).toCaseFolded(), f.mid(sep + 1), i});
    }
    // Folders compare as plain text, so "disc10/" comes before "disc2/"; only names compare by
    // number. Equal keys keep their scan order.
    std::stable_sort(keys.begin(), keys.end(), [](const TKey& A, const TKey& B) {
        if (const int c = A.Folder.compare(B.Folder); c != 0) return c < 0;
        return hv_utils::CompareLogical(A.Name, B.Name) < 0;
    });
    QStringList sorted;
    sorted.reserve(AFiles.size());
    for (const TKey& k : keys) sorted << AFiles[k.Index];
    AFiles = std::move(sorted);
}

} // namespace frames_services
