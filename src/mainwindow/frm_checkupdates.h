// The update check: the update service of the settings (UpdateHost) is asked for the latest
// version (its reply is read by update_replies), silently in the background (the main window's timer) or in the "Check for Updates"
// window, which offers the download of a newer version. The result is kept in one record that
// only the main thread writes. Main thread only, except the check thread's Execute.
#pragma once
#include "hv_thread.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QFrame;
class THvURLLabel;

namespace Ui {
class TCheckUpdateFrm;
}

// The last check's versions: the running program's, the latest the service named (or "n/a")
// and its release date as the service sent it.
struct TUpdateCheckResult {
    QString InstalledVer;
    QString LatestVer;
    QString LatestDate;
};

// One check of the update service; it frees itself when done. Its end callback runs on the
// main thread, unless the program is closing, or the callback belongs to the check window and
// that window has gone.
class TCheckLatestThrd : public THvThread {
public:
    TCheckLatestThrd(bool ASilent, std::function<void()> ATerminateCallback, bool ACheckFormExists);

    bool FSilent;
    std::function<void()> FTerminateCallback;
    bool CheckFormExists;

protected:
    void Execute() override;
    void TerminatedSet() override { FCancel.store(true); }

private:
    std::atomic<bool> FCancel{false};
};

class TCheckUpdateFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckUpdateFrm(QWidget* AParent = nullptr);
    ~TCheckUpdateFrm() override;

    QLabel* Label2() const;
    QLabel* Label4() const;
    QLabel* sLatest() const;
    QLabel* Label5() const;
    THvURLLabel* HvURLLabel1() const;
    QFrame* Panel1() const;
    QLabel* lbRes() const;
    QPushButton* btInstall() const;
    QPushButton* HvUrlLabel2() const;
    QPushButton* Button1() const;

    // The check's end: the labels and buttons for the stored result.
    void ShowResult();
    // "Install the latest version": the download window for the program update.
    void DownloadUpdateClick();
    // "What's new" (NewsPageURL) and the web site (WebSiteURL), https addresses only.
    void WhatsNewCLick();
    void VisitWebSiteClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FormShow();
    std::unique_ptr<Ui::TCheckUpdateFrm> ui;
    bool FShown = false;
};

namespace frm_checkupdates {

// A silent check whose end runs ACallback on the main thread.
void StartUpdateCheck(std::function<void()> ACallback);
// A copy of the last check's result.
TUpdateCheckResult GetUpdateCheckResult();
// Stores a result (main thread).
void SetUpdateCheckResult(const TUpdateCheckResult& AResult);
// Shows the check window modally over the main window (the open one is CheckUpdateForm()
// meanwhile) and frees it.
void ShowCheckUpdates();
TCheckUpdateFrm* CheckUpdateForm();
// "Check for Updates" and the new-version notice: with the right to close the program, the
// check window.
void Checkforupdates1Click();

} // namespace frm_checkupdates
