// "Send bug reports": the crash reports the program left in the data folder
// ("bugreport*.txt") are packed into one zip archive, uploaded to the bug-report service of the
// settings (BugReportHost) and deleted once sent. A worker thread does the work; the window
// shows its progress line by line and can be closed at any time (the worker then ends without
// deleting anything). Main thread only, except the sender's Execute.
#pragma once
#include "hv_thread.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TSendBugReportsFrm;
}

// Packs the reports and sends them; every progress line goes to the callback on the main
// thread.
class TBugreportSender : public THvThread {
public:
    using TBRSCallback = std::function<void(const QString& ALine)>;
    explicit TBugreportSender(TBRSCallback ACallback);
    ~TBugreportSender() override;
    // Senders that exist (a closed window's sender ends and is freed in the background).
    static int LiveCount();

    // "Unable to send bug reports: " + the error's text after a failed run (else empty); read
    // it once the thread has ended.
    QString FError;

protected:
    void Execute() override;
    void TerminatedSet() override { FCancel.store(true); }

private:
    // Hands ALine to the callback on the main thread; once the thread was told to terminate
    // it raises the abort that ends the run without a word.
    void Progress(const QString& ALine);

    QString FS;
    TBRSCallback FCallback;
    std::atomic<bool> FCancel{false};
};

class TSendBugReportsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSendBugReportsFrm(QWidget* AParent = nullptr);
    ~TSendBugReportsFrm() override;

    QPlainTextEdit* Memo1() const;
    QPushButton* Button1() const;
    // The running sender (nullptr before the start and after the close).
    TBugreportSender* T = nullptr;

    void AddProgressLine(const QString& ALine);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void customEvent(QEvent* AEvent) override;
    void done(int AResult) override;

private:
    // The posted start: the sender begins once the window is visible.
    void StartSender();
    // Tells the sender to end and frees it in the background, without waiting.
    void FormClose();
    std::unique_ptr<Ui::TSendBugReportsFrm> ui;
    bool FStartPosted = false;
};

namespace frm_sendbugreports {

// Shows the window modally over the main window and frees it.
void ShowSendBugReports();
// Data folder + "Temp/bugreports.zip".
QString GetBugReportZipFileName();
// The reports of the data folder, in name order ("bugreport*.txt", case ignored).
QStringList ListBugReports();
// Writes AZip anew with AFiles, each under its own file name, Deflate-compressed. ABeforeFile
// runs before each file; when it gives false no further file is added. Raises
// std::runtime_error with a clear text on any failure (then no archive is left half-written).
void CreateBugReportZip(const QString& AZip, const QStringList& AFiles, const std::function<bool()>& ABeforeFile = {});
// Uploads AZip to "https://" + BugReportHost + "/script/bugreport/sendzipbugreport.php" as the
// multipart part "bugreport_zip"; ACancel (when set) aborts the transfer. Raises
// std::runtime_error (the service is not set) or cv_http::EHTTPError.
void PostBugReportZip(const QString& AZip, const std::atomic<bool>* ACancel = nullptr);

} // namespace frm_sendbugreports
