// The progress window: one worker job behind a modal (or, through Start/Finish, a non-modal)
// window with a title, a subtitle, a bar and the elapsed time; Escape cancels the job. Two jobs
// run behind it: the playable files of a folder listed recursively (TSearchDirThrd) and a
// list of files copied into a folder (TCopyFilesThrd). Jobs reach the window's controls only
// through queued calls; closing the window terminates the job and waits for it.
#pragma once
#include "hv_thread.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

// Receives the finished list (the callee owns it).
using TPFSearchReadyCallback = std::function<void(QStringList AList)>;

class TProgressFrm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressFrm(QWidget* AOwner = nullptr);
    ~TProgressFrm() override;

    // Non-modal use: a window owned by AParentForm, shown, with AParentForm disabled until
    // Finish re-enables it and frees the window.
    static TProgressFrm* Start(QWidget* AParentForm);
    static void Finish(TProgressFrm* AWindow);

    QString Title() const;
    void SetTitle(const QString& AValue);
    QString SubTitle() const;
    // Shortened to the label's width like a path (folders dropped first); refreshes the
    // elapsed time.
    void SetSubTitle(const QString& AValue);
    void SetProgressMax(int AValue);
    void SetProgressPos(int AValue);
    int ProgressPos() const;
    QWidget* ParentForm() const { return FParentForm; }

    // A job's report (main thread): the bar moves when AValue >= 0, the subtitle shows AText.
    void Report(int AValue, const QString& AText);
    // The job ended (main thread): "Please wait...", then the list goes to the callback (when
    // the job completed) and the window closes.
    void JobDone(bool ACompleted);

    std::unique_ptr<THvThread> Thrd;
    qint64 StartTime = 0;
    TPFSearchReadyCallback Callback;
    std::unique_ptr<QStringList> List;

    QLabel* lbTitle;
    QLabel* lbSubTitle;
    QLabel* Label5;
    QLabel* lbElapsed;
    QProgressBar* ProgressBar1;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void reject() override;

private:
    void UpdateElapsed();
    void StopJob();
    bool FJobCompleted = false;
    QString FSubTitle;
    QPointer<QWidget> FParentForm;
};

// Lists the playable files of a folder and its subfolders (hidden entries too; a folder met
// again through a link is not entered twice).
class TSearchDirThrd : public THvThread {
public:
    TSearchDirThrd(const QString& AFolder, QStringList* AList, TProgressFrm* AWindow);

protected:
    void Execute() override;

private:
    void Scan(const QString& AFolder);
    QString FFolder;
    QStringList* FList;
    QStringList FExtensions;
    QPointer<TProgressFrm> FWindow;
    QString FCurrentFolder;
    QSet<QString> FVisited;
};

// Copies files into a folder without overwriting, numbered "001. " ... when asked, with their
// stored track parameters. A failed copy asks Abort / Retry / Ignore: Retry tries the same
// file again, Ignore goes on with the next, Abort stops.
class TCopyFilesThrd : public THvThread {
public:
    TCopyFilesThrd(const QString& ATargetFolder, const QStringList& AFiles, TProgressFrm* AWindow, bool AAddNum);

protected:
    void Execute() override;

private:
    QString FTargetFolder;
    QStringList FFiles;
    QPointer<TProgressFrm> FWindow;
    bool FAddNum;
};

namespace frm_progress {

// Lists AFolder's playable files behind a modal progress window titled ATitle; ACallback gets
// the list (in frames_services::SortScannedFiles order) unless the user cancelled. True when
// the callback was called.
bool ScanFolderWithProgress(const QString& ATitle, const QString& AFolder, const TPFSearchReadyCallback& ACallback);
// Copies AFiles into ATargetFolder behind a modal progress window titled ATitle.
void CopyFilesWithProgress(const QString& ATitle, const QStringList& AFiles, const QString& ATargetFolder,
                           bool AAddNumbers);

} // namespace frm_progress
