// The download window: the program's installer (UpdateDownloadURL) or the video plug-in's
// (VideoPluginDownloadURL) is fetched over verified https into the data folder's "Temp"
// folder, through "<file>.part" renamed only after a complete transfer. "Install" checks the
// file against the SHA-256 published beside it (the address + ".sha256") and shows it for the
// system's package tools: nothing downloaded is ever run by the program. "Cancel" aborts the
// transfer and leaves no file. Main thread only, except the workers.
#pragma once
#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TThreadEx;

namespace Ui {
class TDownloadUpdateFrm;
}

// What the window downloads.
enum TDownloadKind { dkProgramUpdate = 0, dkVideoPlugin = 1 };

class TDownloadUpdateFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadUpdateFrm(TDownloadKind AKind, QWidget* AParent = nullptr);
    ~TDownloadUpdateFrm() override;

    QLabel* Label1() const;
    QProgressBar* ProgressBar1() const;
    QPushButton* btInstall() const;
    QPushButton* btCancel() const;
    TDownloadKind Kind() const { return FKind; }
    // The downloaded file (in the data folder's "Temp").
    QString LocalFile() const { return FFile; }

    // The worker's progress (bytes so far, the announced total or 0).
    void ProgressMsg(qint64 AReceived, qint64 ATotal);
    // The worker's end: the install button, or (AFailed) the failure box with the offer of the
    // web site, then the window closes.
    void DownloadEndMsg(bool AFailed, const QString& AError);
    // "Install": the checksum check, then the file shown or deleted.
    void btInstallClick();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    void FormShow();
    void VerifyEndMsg(int AResult, const QString& AError);
    // Ends a running download without waiting (it removes its partial file).
    void StopWorker();
    std::unique_ptr<Ui::TDownloadUpdateFrm> ui;
    TDownloadKind FKind;
    QString FUrl, FFile;
    quint64 FId = 0;
    TThreadEx* FWorker = nullptr;
    bool FShown = false;
};

namespace frm_downloadupdate {

// Show the download window for the kind modally over the main window and free it.
void DownloadUpdate();
void DownloadVideoPlugin();

// The https download address of the kind's setting (empty when unset or not https).
QString DownloadUrl(TDownloadKind AKind);
// The local file: data folder + "Temp/" + the address's file name when it is a plain name,
// else a fixed name of the kind.
QString LocalFileName(TDownloadKind AKind, const QString& AUrl);
// "%.1f MB / %.1f MB" of bytes so far and the total (1 MB = 1048576 bytes; "." always).
QString ProgressText(qint64 AReceived, qint64 ATotal);

// Downloads AUrl into AFile through "<AFile>.part" (renamed when complete; removed on any
// failure, a cancel included) over https only, with the user agent "Corvanta/player" and no
// cookies. AProgress gets the bytes so far and the announced total (0: none) at most every
// 50 ms, and once more at the end of a complete transfer. Empty on success, else the error.
QString DownloadToFile(const QString& AUrl, const QString& AFile, const std::atomic<bool>* ACancel,
                       const std::function<void(qint64 AReceived, qint64 ATotal)>& AProgress);

// The check of a download against its published SHA-256.
enum TVerifyResult { vrMatch, vrMismatch, vrUnavailable };
// Fetches AUrl + ".sha256" and compares it with AFile's SHA-256; a file that does not match
// (or whose checksum cannot be fetched, AError then says why) is deleted.
TVerifyResult VerifyDownload(const QString& AUrl, const QString& AFile, QString& AError);

} // namespace frm_downloadupdate
