/*
 * Runs one worker thread at a time behind a dialog and keeps every touch of the controls on the
 * main thread. The two functions at the end build the window on the stack, attach a thread, start
 * it and block in exec(). The worker queues Report calls as it goes and one JobDone as its last
 * act; JobDone hands over the list, if there is one, and closes the window. Closing ends in
 * StopJob, which waits for the thread, so the window and its list outlive the worker that holds
 * pointers to them.
 */
#include "frm_progress.h"

#include "clock.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "cv_utils_playable.h"
#include "db_sqlite.h"
#include "frames_services.h"
#include "hv_utils_files.h"
#include "hv_utils_ui.h"
#include "mainthread.h"
#include "ui_service.h"
#include "workareas_host.h"

#include <QApplication>
#include <cerrno>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

qint64 ProgressNowMs() { return platform::Clock::instance().monotonicMs(); }

QString ProgressPleaseWait() { return QStringLiteral("Please wait..."); }

} // namespace

TProgressFrm::TProgressFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("ProgressFrm"));
    setWindowTitle(QStringLiteral("Progress"));
    setWindowFlag(Qt::Tool);
    StartTime = ProgressNowMs();
    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = lbTitle->font();
    bold.setBold(true);
    lbTitle->setFont(bold);
    lbSubTitle = new QLabel(QStringLiteral("Press ESC to cancel"), this);
    lbSubTitle->setObjectName(QStringLiteral("lbSubTitle"));
    lbSubTitle->setMinimumWidth(300);
    Label5 = new QLabel(QStringLiteral("Elapsed:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    // Never shown: its text is the prefix UpdateElapsed puts before the time, so a changed caption
    // here shows up in lbElapsed.
    Label5->hide();
    lbElapsed = new QLabel(QStringLiteral("00:00:00"), this);
    lbElapsed->setObjectName(QStringLiteral("lbElapsed"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lbTitle);
    main->addWidget(lbSubTitle);
    main->addWidget(ProgressBar1);
    main->addWidget(lbElapsed, 0, Qt::AlignRight);
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
    FSubTitle = lbSubTitle->text();
}

// The wait has to happen in the destructor body. Members die in reverse order, so List would go
// before Thrd, while the scan could still be appending to it.
TProgressFrm::~TProgressFrm() { StopJob(); }

TProgressFrm* TProgressFrm::Start(QWidget* AParentForm) {
    auto* w = new TProgressFrm(AParentForm);
    w->FParentForm = AParentForm;
    w->SetTitle(QString());
    w->SetSubTitle(QString());
    w->show();
    if (AParentForm) AParentForm->setEnabled(false);
    return w;
}

// Frees the window, so the caller's pointer is dead afterwards; null is accepted. Still needed
// after Escape in non-modal use, because that only hides the window.
void TProgressFrm::Finish(TProgressFrm* AWindow) {
    if (!AWindow) return;
    if (AWindow->FParentForm) AWindow->FParentForm->setEnabled(true);
    AWindow->FParentForm = nullptr;
    delete AWindow;
}

QString TProgressFrm::Title() const { return lbTitle->text(); }
void TProgressFrm::SetTitle(const QString& AValue) { lbTitle->setText(AValue); }
QString TProgressFrm::SubTitle() const { return FSubTitle; }

// FSubTitle keeps the full text, since the label may hold a version cut in the middle; the tooltip
// shows it whole.
void TProgressFrm::SetSubTitle(const QString& AValue) {
    FSubTitle = AValue;
    const QFontMetrics fm(lbSubTitle->font());
    lbSubTitle->setText(fm.elidedText(AValue, Qt::ElideMiddle, std::max(lbSubTitle->width(), 100)));
    lbSubTitle->setToolTip(AValue);
    UpdateElapsed();
}

void TProgressFrm::SetProgressMax(int AValue) { ProgressBar1->setMaximum(AValue); }
void TProgressFrm::SetProgressPos(int AValue) { ProgressBar1->setValue(AValue); }
int TProgressFrm::ProgressPos() const { return ProgressBar1->value(); }

// No timer drives this; it runs with each SetSubTitle, so Report also moves the clock. 125900 ms
// gives 125 s and "02:05"; 3725000 ms gives 3725 s and "1:02:05".
void TProgressFrm::UpdateElapsed() {
    const qint64 s = std::max<qint64>(0, ProgressNowMs() - StartTime) / 1000;
    const QString t = s < 3600 ? QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60))
                               : QString::asprintf("%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    lbElapsed->setText(Label5->text() + QLatin1Char(' ') + t);
}

void TProgressFrm::Report(int AValue, const QString& AText) {
    if (AValue >= 0) SetProgressPos(AValue);
    SetSubTitle(AText);
}

void TProgressFrm::JobDone(bool ACompleted) {
    lbSubTitle->setText(ProgressPleaseWait());
    // Set before close(), because closeEvent turns it into the dialog's result.
    FJobCompleted = ACompleted;
    // Moving List out leaves it null, so a second JobDone cannot call the callback again. The
    // worker posts JobDone last and no longer touches the list by now.
    if (ACompleted && Callback && List) {
        // The callback owns the list now.
        std::unique_ptr<QStringList> list = std::move(List);
        Callback(std::move(*list));
    }
    close();
}

void TProgressFrm::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape) {
        // With a job running, Escape only raises the flag; the worker notices it and posts JobDone
        // itself. Without one the close is queued, so it happens after this key handler has
        // returned.
        if (Thrd) Thrd->Terminate();
        else QMetaObject::invokeMethod(this, [this] { JobDone(false); }, Qt::QueuedConnection);
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// Escape reaches keyPressEvent; the dialog's own reject (window close button) closes.
void TProgressFrm::reject() { close(); }

// Can be called repeatedly: both closeEvent and the destructor do, and the second call finds Thrd
// null. The wait lasts until the worker next looks at Terminated().
void TProgressFrm::StopJob() {
    if (!Thrd) return;
    Thrd->Terminate();
    Thrd->WaitFor();
    Thrd.reset();
}

void TProgressFrm::closeEvent(QCloseEvent* AEvent) {
    // Must come first: done() ends exec(), after which the caller destroys the window and the list
    // the worker writes to. QDialog::closeEvent is not called, as it would call reject(), which
    // calls close() again.
    StopJob();
    if (isModal() || testAttribute(Qt::WA_ShowModal)) QDialog::done(FJobCompleted ? Accepted : Rejected);
    else hide();
    if (FParentForm) FParentForm->setEnabled(true);
    AEvent->accept();
}

void TProgressFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("Progress.Captions"), false);
    com_settings::ApplyAuxFont(this);
    QDialog::showEvent(AEvent);
}

// --- folder listing ---

TSearchDirThrd::TSearchDirThrd(const QString& AFolder, QStringList* AList, TProgressFrm* AWindow)
    : FFolder(AFolder), FList(AList), FExtensions(cv_utils::SupportedExtList()), FWindow(AWindow) {
    // The last character stays, so "/music//" becomes "/music" but "/" is not reduced to nothing.
    while (FFolder.size() > 1 && (FFolder.endsWith(QLatin1Char('/')) || FFolder.endsWith(QLatin1Char('\\'))))
        FFolder.chop(1);
}

// Walks depth first and checks for a cancel on entry and before each entry, so a deep recursion
// unwinds quickly.
void TSearchDirThrd::Scan(const QString& AFolder) {
    FCurrentFolder = AFolder;
    if (Terminated()) return;
    // A folder reached again through a link is not listed twice (and a link loop ends).
    const QString real = QFileInfo(AFolder).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist or a broken link; such a folder
    // adds nothing to the list.
    if (real.isEmpty() || FVisited.contains(real)) return;
    FVisited.insert(real);
    // The path is captured by value because the call runs later, when this level of the recursion
    // may be gone. -1 leaves the bar alone, as the total is unknown.
    if (TProgressFrm* w = FWindow)
        QMetaObject::invokeMethod(w, [w, AFolder] { w->Report(-1, AFolder); }, Qt::QueuedConnection);
    const QDir dir(AFolder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& e : entries) {
        if (Terminated()) return;
        if (e.isDir()) {
            Scan(AFolder + QLatin1Char('/') + e.fileName());
        } else if (cv_utils::IsExtInList(QLatin1Char('.') + e.suffix(), FExtensions)) {
            // The path is kept as walked, not in canonical form, so files found through a link
            // carry the link's path.
            FList->append(AFolder + QLatin1Char('/') + e.fileName());
        }
    }
}

void TSearchDirThrd::Execute() {
    Scan(FFolder);
    // Sorted here, so the main thread only hands the list on.
    if (!Terminated()) frames_services::SortScannedFiles(*FList);
    // Read again after the sort, so a cancel that arrives during sorting still counts. One that
    // comes after this line no longer stops the callback.
    const bool completed = !Terminated();
    if (TProgressFrm* w = FWindow)
        QMetaObject::invokeMethod(w, [w, completed] { w->JobDone(completed); }, Qt::QueuedConnection);
}

// --- copying ---

TCopyFilesThrd::TCopyFilesThrd(const QString& ATargetFolder, const QStringList& AFiles, TProgressFrm* AWindow,
                               bool AAddNum)
    : FTargetFolder(ATargetFolder), FFiles(AFiles), FWindow(AWindow), FAddNum(AAddNum) {}

void TCopyFilesThrd::Execute() {
    const qsizetype count = FFiles.size();
    for (qsizetype i = 0; i < count && !Terminated(); ++i) {
        const qsizetype n = i + 1;
        if (TProgressFrm* w = FWindow) {
            // Counted before the copy: three files give 33, 66 and 100, so the bar is full while
            // the last one is still copying. An empty list never gets here, so count is not 0.
            const int pos = int(n * 100 / count);
            QMetaObject::invokeMethod(w, [w, pos] { w->Report(pos, QString()); }, Qt::QueuedConnection);
        }
        const QString& source = FFiles[i];
        // The number is the place in the list: the seventh file becomes "007. name", and a skipped
        // file leaves a gap. The folder must already end in a slash.
        const QString target = FTargetFolder + (FAddNum ? QString::asprintf("%.3d. ", int(n)) : QString()) +
                               QFileInfo(source).fileName();
        for (;;) {
            if (Terminated()) break;
            QString error;
            // A cancel (Escape, the window's close) stops a long file at once rather than
            // after its last byte: the window waits for this thread when it closes.
            const int err = hv_utils::CopyFileNew(source, target, [this] { return Terminated(); });
            // A cancel the user asked for leaves without an error box.
            if (err == ECANCELED && Terminated()) break;
            if (err == EEXIST) error = QStringLiteral("The file exists.");
            else if (err != 0) error = qt_error_string(err);
            if (error.isEmpty()) {
                // Track data is copied only once the file itself has arrived, and not without a
                // database.
                if (!Terminated() && dmSQLite) dmSQLite->CopyTrack(source, target);
                break;
            }
            int answer = ui::IDIGNORE;
            const QString text = QStringLiteral("Copy error. File: ") + source + QStringLiteral("\r\nError: ") + error;
            // text and answer are captured by reference and answer is read right below, so this
            // relies on the call returning only after the box was answered.
            platform::runInMainThread([&answer, &text] {
                answer = ui::service().messageBox(text, QStringLiteral("Copy error"),
                                                  ui::MB_ABORTRETRYIGNORE | ui::MB_ICONERROR);
            });
            // Abort raises the same flag as Escape, which ends the outer loop; Retry alone goes
            // round again with the same names.
            if (answer == ui::IDABORT) Terminate();
            if (answer != ui::IDRETRY) break;
        }
    }
    // Always false, as there is no list to deliver; the call just closes the window.
    if (TProgressFrm* w = FWindow) QMetaObject::invokeMethod(w, [w] { w->JobDone(false); }, Qt::QueuedConnection);
}

namespace frm_progress {

namespace {

QWidget* ProgressOwner() {
    QWidget* owner = workareas::Host().MainWindow();
    return owner ? owner : QApplication::activeWindow();
}

} // namespace

// The callback runs inside exec(), while the window is still open, so capturing locals by
// reference holds. A folder with no playable files still calls it, with an empty list, and returns
// true.
bool ScanFolderWithProgress(const QString& ATitle, const QString& AFolder, const TPFSearchReadyCallback& ACallback) {
    TProgressFrm w(ProgressOwner());
    w.SetTitle(ATitle);
    bool called = false;
    w.Callback = [&called, &ACallback](QStringList AList) {
        called = true;
        if (ACallback) ACallback(std::move(AList));
    };
    w.List = std::make_unique<QStringList>();
    // List must exist before the thread, which keeps the raw pointer. Calls queued before exec()
    // wait for its event loop.
    w.Thrd = std::make_unique<TSearchDirThrd>(AFolder, w.List.get(), &w);
    w.Thrd->Start();
    w.exec();
    return called;
}

void CopyFilesWithProgress(const QString& ATitle, const QStringList& AFiles, const QString& ATargetFolder,
                           bool AAddNumbers) {
    TProgressFrm w(ProgressOwner());
    w.SetTitle(ATitle);
    w.StartTime = ProgressNowMs();
    QString target = ATargetFolder;
    // The worker joins folder and name by plain concatenation.
    if (!target.endsWith(QLatin1Char('/'))) target += QLatin1Char('/');
    w.Thrd = std::make_unique<TCopyFilesThrd>(target, AFiles, &w, AAddNumbers);
    w.Thrd->Start();
    w.exec();
}

} // namespace frm_progress
