// The notification and export dialogs of the Reports card:
// - "HTTP GET Request": one notification request (a URL or e-mail addresses and the events
//   that send it), with its configuration wizard;
// - "Wizard": the URL of a request that sends the song title to TuneIn or through the Twitter
//   relay (the typed fields percent-encoded, the macros kept);
// - "SMTP settings": how notification e-mails go out, with a test e-mail sent on its own thread
//   with the typed values;
// - "FTP Settings": the FTP server of the now-playing export.
// Each writes into the player settings on OK only.
#pragma once
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TFrmHttpRequest;
class TRequestWizardFrm;
class TEmailSettingsFrm;
class TFTPSettingsFrm;
} // namespace Ui

class TFrmHttpRequest : public QDialog {
    Q_OBJECT
public:
    explicit TFrmHttpRequest(QWidget* AParent = nullptr);
    ~TFrmHttpRequest() override;

    // The request edited (-1: a new one, appended on OK).
    int Idx = -1;
    // A target with an at sign and no colon is an e-mail address.
    static bool IsEmailTarget(const QString& AText);
    void UpdateTargetKind();
    void btWizardClick();
    void btOKClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TFrmHttpRequest> FUi;
    bool FShown = false;
};

class TRequestWizardFrm : public QDialog {
    Q_OBJECT
public:
    explicit TRequestWizardFrm(QWidget* AParent = nullptr);
    ~TRequestWizardFrm() override;

    // The built URL after OK.
    QString Res;
    void btNextClick();
    static QString TuneInUrl(const QString& AHost, const QString& APartnerId, const QString& APartnerKey,
                             const QString& AStationId);
    static QString TwitterUrl(const QString& ARelay, const QString& AKey, const QString& ASecret, const QString& AToken,
                              const QString& ATokenSecret, const QString& ATweet);

private:
    void UpdateButtons();
    std::unique_ptr<Ui::TRequestWizardFrm> FUi;
};

class TEmailSettingsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEmailSettingsFrm(QWidget* AParent = nullptr);
    ~TEmailSettingsFrm() override;

    QString TestMail;
    void ServiceChanged();
    void chUseTLSClick();
    // Asks for the address, then sends on a worker thread; the boxes come back queued.
    void btTestClick();
    void btOKClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TEmailSettingsFrm> FUi;
    bool FShown = false;
};

class TFTPSettingsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFTPSettingsFrm(QWidget* AParent = nullptr);
    ~TFTPSettingsFrm() override;
    void btOKClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TFTPSettingsFrm> FUi;
    bool FShown = false;
};

namespace frm_httpwizard {
// The wizard; true with AUrl on OK.
bool ShowRequestWizard(QWidget* AOwner, QString& AUrl);
} // namespace frm_httpwizard

namespace frm_emailsettings {
void ShowEmailSettings();
} // namespace frm_emailsettings

namespace frm_FTPSettings {
void ShowFTPSettings();
} // namespace frm_FTPSettings
