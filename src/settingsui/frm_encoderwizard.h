// The connection wizard ("Connection"): asks for the kind of streaming server and its
// details page by page and writes the server and password strings into the encoder editor
// it was opened from; the hosted service's branch looks the account up on a worker thread.
//
// Server strings it builds (and reads back when it opens):
//   Shoutcast v1 "host:port", v2 "host:port,sid", Icecast "host:port/mount", password
//   "user:password" or the password alone; built-in "[IA]:port[:max]" (no password);
//   Windows Media push "WMA=server/point" with "user:password", pull "WMA=port;max".
#pragma once
#include "hv_thread.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class TEncoderWizardFrm;
}
class TEncoderEditFrm;

// The hosted-account lookup: the service's server list from AListUrl (HTTPS only), then each
// listed server "https://<label>.<ADomain>/encoderwizard?user=..&pass=.." until one answers
// with XML. Entries that are not host labels are skipped; URLs are never logged.
class TCloudThread : public THvThread {
public:
    TCloudThread(const QString& AListUrl, const QString& ADomain, const QString& AUsername, const QString& APassword);
    // "Failed to obtain server address." when the list could not be had.
    QString FErr;
    // "ERR" per unreachable server, the XML answer last when one came.
    QStringList Res;
    // Run on the main thread with FErr and Res after Execute (the thread frees itself).
    std::function<void(const QString& AErr, const QStringList& ARes)> OnTerminate;
    // A list entry that may stand as the first label of a host name.
    static bool IsHostLabel(const QString& AEntry);

protected:
    void Execute() override;

private:
    QString FListUrl, FDomain, FUsername, FPassword;
};

class TEncoderWizardFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEncoderWizardFrm(TEncoderEditFrm* AOwner);
    ~TEncoderWizardFrm() override;

    TEncoderEditFrm* Ref_E = nullptr;
    QString LangFilePath;
    std::function<void(QWidget*)> InitFunction;
    bool CloudInProgress = false;
    // The hosted service's list address and host domain (the player settings' values).
    QString CloudListUrl;
    QString CloudDomain;
    // 1 Shoutcast v1, 2 Shoutcast v2, 3 Icecast or the hosted service, 4 Windows Media,
    // 5 built-in server.
    int ServerKind = 0;

    // Page 0 from the editor's server and password strings.
    void FormShow();
    void NextClick();
    void PrevClick();
    int Page() const;
    Ui::TEncoderWizardFrm& Form() const { return *FUi; }
    // The lookup's answer on the main thread.
    void CloudDone(const QString& AErr, const QStringList& ARes);
    // The service's XML answer into the editor (false: no host or port in it).
    bool ApplyCloudAnswer(const QString& AXml);
    // Cancel and Escape: refused while a lookup runs.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void ShowPage(int APage);
    bool FinishAddress();
    void StartCloud();
    std::unique_ptr<Ui::TEncoderWizardFrm> FUi;
    bool FShown = false;
};
