// The Report card and its dialogs: the legacy export format, the export controls, the artwork
// choosers with the data-folder rule, the request list edited in place; the request editor and
// its wizard, the e-mail settings with the TLS port rule and the test e-mail through a real SMTP
// server, and the FTP settings.
#include "settings_fixture.h"

#include "fr_settings_reports.h"
#include "frm_notifydialogs.h"

#include "com_settings_types.h"
#include "py_server.h"
#include "test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "HvAccessibleControls.h"

using namespace settingstest;

namespace {

class ReportsTest : public SettingsTest {
protected:
    TPlayerIni* Ini() { return com_settings::PlayerIni(); }
    static settingsui::TReportsCard* Card(TfrmSettings& D) { return static_cast<settingsui::TReportsCard*>(D.Card(8)); }
    template <class T>
    static T* Control(QWidget* W, const char* AName) {
        T* c = W->findChild<T*>(QLatin1String(AName));
        EXPECT_NE(c, nullptr) << AName;
        return c;
    }
    THTTPRequest* AddRequest(const QString& AName, const QString& AUrl, bool AEnabled = true) {
        THTTPRequest* r = Ini()->HTTPReq()->Add();
        r->Name = AName;
        r->URL = AUrl;
        r->Enabled = AEnabled;
        return r;
    }
    // The request editor for request AIdx: AAction on it, then its OK.
    void EditRequest(int AIdx, std::function<void(QWidget*)> AAction, const QString& AButton = QStringLiteral("btOK")) {
        testkit::AnswerModal(QStringLiteral("FrmHttpRequest"), {}, AButton, std::move(AAction));
        TFrmHttpRequest dlg;
        dlg.Idx = AIdx;
        dlg.exec();
    }
};

TEST_F(ReportsTest, LegacyExportFormatIsConvertedWhenShown) {
    struct {
        int legacy, format, encoding;
    } cases[] = {{1, 1, 2}, {2, 1, 0}, {3, 2, 0}, {7, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        Ini()->iExportFormat = c.legacy;
        Ini()->ExportFormat = 0;
        Ini()->ExportEncoding = 0;
        auto d = Open(11);
        EXPECT_EQ(Ini()->ExportFormat, c.format) << c.legacy;
        EXPECT_EQ(Ini()->ExportEncoding, c.encoding) << c.legacy;
        EXPECT_EQ(Ini()->iExportFormat, -1);
        EXPECT_EQ(Control<QRadioButton>(d.get(), "rgExportFormat_1")->isChecked(), c.format == 1);
    }
}

TEST_F(ReportsTest, ExportControlsFollowTheirSwitchAndChoosersKeepDataPathsRelative) {
    Ini()->bEnableExport = true;
    auto d = Open(11);
    const char* twelve[] = {"edExportFile", "Button11", "rgExportFormat", "chIncludeNextTrack", "chExportArtwork", "edArtworkFN",
                            "lbNextArtworkFN", "edNextArtworkFN", "btExportArtworkNextSelect", "btExportArtworkSelect", "cbFTPOn",
                            "btFTPSettings"};
    for (const char* n : twelve) EXPECT_TRUE(Control<QWidget>(d.get(), n)->isEnabled()) << n;
    Control<QCheckBox>(d.get(), "chExportTitle")->click();
    for (const char* n : twelve) EXPECT_FALSE(Control<QWidget>(d.get(), n)->isEnabled()) << n;

    const QString data = Data.path();
    struct {
        const char* button;
        const char* edit;
        QString chosen;
        QString stored;
    } cases[] = {
        {"btExportArtworkSelect", "edArtworkFN", data + "/Export/art.png", "\\Export\\art.png"},
        {"btExportArtworkNextSelect", "edNextArtworkFN", "/srv/www/next.png", "/srv/www/next.png"},
        {"btExportArtworkSelect", "edArtworkFN", data + "x/art.png", data + "x/art.png"},
        {"btSelectRecentFN", "edArtworkPreviousFN", data + "/prev_%N.png", "\\prev_%N.png"},
    };
    Control<QCheckBox>(d.get(), "chExportTitle")->click();
    for (const auto& c : cases) {
        Service.answerFiles(QStringList{c.chosen});
        Control<QPushButton>(d.get(), c.button)->click();
        EXPECT_EQ(Control<QLineEdit>(d.get(), c.edit)->text(), c.stored) << c.button;
    }
    // The previous-tracks chooser starts from its own name, in the folder of the first one.
    const auto req = Service.fileRequests().back();
    EXPECT_EQ(req.fileName, QStringLiteral("artwork_recent_%N"));
    EXPECT_EQ(Control<QLineEdit>(d.get(), "edNextArtworkFN")->text(), QStringLiteral("/srv/www/next.png"));
    d->Button1Click();
    EXPECT_EQ(Ini()->ArtworkExportFileName, data + "x/art.png");
    EXPECT_EQ(Ini()->ArtworkExportFileNameRecent, QStringLiteral("\\prev_%N.png"));
}

TEST_F(ReportsTest, RequestListShowsMaskedUrlsAndSwitchesAtOnce) {
    AddRequest(QStringLiteral("TuneIn"), QStringLiteral("http://x.test/a"));
    AddRequest(QString(), QStringLiteral("http://user:secret@x.test/p"));
    {
        auto d = Open(12);
        auto* list = Card(*d)->lvHTTPRequests;
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("TuneIn"));
        EXPECT_FALSE(list->topLevelItem(1)->text(0).contains(QStringLiteral("secret")));
        EXPECT_TRUE(list->topLevelItem(1)->text(0).contains(QStringLiteral("x.test/p")));
        list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        EXPECT_FALSE(Ini()->HTTPReq()->GetItem(0)->Enabled);
        // Delete asks; Yes removes the selected request.
        list->setCurrentItem(list->topLevelItem(1));
        Service.answerMessage(ui::IDYES);
        Control<QPushButton>(d.get(), "BitBtn6")->click();
        EXPECT_EQ(Ini()->HTTPReq()->Count(), 1);
        Control<QPushButton>(d.get(), "Button3")->click();
    }
    Ini()->Save(DataFile(QStringLiteral("player.ini")));
    TPlayerIni saved;
    saved.Read(DataFile(QStringLiteral("player.ini")));
    ASSERT_EQ(saved.HTTPReq()->Count(), 1);
    EXPECT_FALSE(saved.HTTPReq()->GetItem(0)->Enabled);
}

TEST_F(ReportsTest, RequestEditorTargetsMethodsAndWizard) {
    EXPECT_TRUE(TFrmHttpRequest::IsEmailTarget(QStringLiteral("a@b")));
    EXPECT_FALSE(TFrmHttpRequest::IsEmailTarget(QStringLiteral("http://a@b")));
    // An empty target keeps the dialog open with its message.
    Service.answerMessage(ui::IDOK);
    bool stayed = false;
    testkit::AnswerModal(QStringLiteral("FrmHttpRequest"), {}, QString(), [&](QWidget* W) {
        Control<QLineEdit>(W, "edReqURL")->setText(QStringLiteral("  "));
        Control<QPushButton>(W, "btOK")->click();
        stayed = W->isVisible();
        static_cast<QDialog*>(W)->reject();
    });
    {
        TFrmHttpRequest dlg;
        dlg.exec();
    }
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("URL or email is not specified!"));
    EXPECT_EQ(Ini()->HTTPReq()->Count(), 0);

    // A new e-mail request: "Playing track title" disabled, its tick kept; POST stored.
    EditRequest(-1, [](QWidget* W) {
        EXPECT_TRUE(Control<QCheckBox>(W, "chNotifyPlayback")->isChecked());
        Control<QLineEdit>(W, "edReqURL")->setText(QStringLiteral("ops@x.test"));
        EXPECT_FALSE(Control<QCheckBox>(W, "chNotifyPlayback")->isEnabled());
        Control<QComboBox>(W, "cbMethod")->setCurrentIndex(1);
    });
    ASSERT_EQ(Ini()->HTTPReq()->Count(), 1);
    THTTPRequest* r = Ini()->HTTPReq()->GetItem(0);
    EXPECT_EQ(r->RequestType, QStringLiteral("POST"));
    EXPECT_TRUE(r->NotifyPlayback);
    QString method;
    EditRequest(0, [&](QWidget* W) { method = Control<QComboBox>(W, "cbMethod")->currentText(); });
    EXPECT_EQ(method, QStringLiteral("POST"));
    r->RequestType = QStringLiteral("post");
    EditRequest(0, [&](QWidget* W) { method = Control<QComboBox>(W, "cbMethod")->currentText(); });
    EXPECT_EQ(method, QStringLiteral("GET"));
    EXPECT_EQ(r->RequestType, QStringLiteral("GET"));

    // The wizard: TuneIn with typed fields encoded; OK sets UTF-8, GET and only the title.
    Ini()->TuneInHost = QStringLiteral("air.example.test");
    r->HttpEncoding = 1;
    r->NotifyErrors = true;
    EditRequest(0, [](QWidget* W) {
        testkit::AnswerModal(QStringLiteral("RequestWizardFrm"), {{QStringLiteral("rbTuneIn"), true}}, QString(), [](QWidget* W) {
            Control<QPushButton>(W, "btNext")->click();
            Control<QLineEdit>(W, "edPartnerId")->setText(QStringLiteral("p1"));
            Control<QLineEdit>(W, "edPartnerKey")->setText(QStringLiteral("a&b"));
            Control<QLineEdit>(W, "edStationId")->setText(QStringLiteral("s 9"));
            EXPECT_EQ(Control<QPushButton>(W, "btNext")->text(), QStringLiteral("Finish"));
            Control<QPushButton>(W, "btNext")->click();
        });
        Control<QPushButton>(W, "btWizard")->click();
    });
    EXPECT_EQ(r->URL, QStringLiteral("http://air.example.test/Playing.ashx?partnerId=p1&partnerKey=a%26b&id=s%209"
                                     "&artist=%artist&title=%title"));
    EXPECT_EQ(r->HttpEncoding, 0);
    EXPECT_EQ(r->RequestType, QStringLiteral("GET"));
    EXPECT_TRUE(r->NotifyPlayback);
    EXPECT_FALSE(r->NotifyErrors || r->NotifyServer || r->NotifySilence);

    EXPECT_TRUE(TRequestWizardFrm::TwitterUrl(QStringLiteral("relay.test"), QStringLiteral("k"), QStringLiteral("s"),
                                              QStringLiteral("t"), QStringLiteral("ts"), QStringLiteral("%casttitle word"))
                    .endsWith(QStringLiteral("&status=%casttitle%20word")));
    // Without a relay address the Twitter choice is disabled.
    TRequestWizardFrm w;
    EXPECT_FALSE(Control<QRadioButton>(&w, "rbTwitter")->isEnabled());
}

TEST_F(ReportsTest, EmailSettingsTlsPortRuleAndTestEmailWithTypedValues) {
    QTemporaryDir tmp;
    PyServer smtp(QStringLiteral("smtp_test_server.py"), {QStringLiteral("--out"), tmp.path() + QStringLiteral("/mail.jsonl")});
    ASSERT_GT(smtp.port, 0) << "the SMTP fixture (python3-aiosmtpd) did not start";
    Ini()->EmailService = esBRL;
    Ini()->EmailHost = QStringLiteral("stored.invalid");
    Ini()->EmailPort = 25;
    testkit::AnswerModal(QStringLiteral("EmailSettingsFrm"), {}, QStringLiteral("btCancel"), [&](QWidget* W) {
        EXPECT_FALSE(Control<QWidget>(W, "pnSMTP")->isEnabled());
        Control<QRadioButton>(W, "rbSMTP")->setChecked(true);
        EXPECT_TRUE(Control<QWidget>(W, "pnSMTP")->isEnabled());
        EXPECT_FALSE(Control<QWidget>(W, "edServiceKey")->isEnabled());
        auto* port = Control<THvNumberBox>(W, "edPort");
        auto* tls = Control<QCheckBox>(W, "chUseTLS");
        tls->click();
        EXPECT_EQ(port->value(), 465);
        tls->click();
        EXPECT_EQ(port->value(), 25);
        port->setValue(587);
        tls->click();
        EXPECT_EQ(port->value(), 587);
        tls->click();
        port->setValue(smtp.port);
        Control<QLineEdit>(W, "edHost")->setText(QStringLiteral("127.0.0.1"));
        Control<QLineEdit>(W, "edFrom")->setText(QStringLiteral("player@x.test"));
        testkit::AnswerModal(QStringLiteral("RenameFrm"), {{QStringLiteral("edString"), QStringLiteral("ops@x.test")}},
                             QStringLiteral("Button1"));
        Control<QPushButton>(W, "btTest")->click();
    });
    frm_emailsettings::ShowEmailSettings();
    // Cancelled: nothing stored, but the test went out with the typed values.
    EXPECT_EQ(Ini()->EmailHost, QStringLiteral("stored.invalid"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 30000));
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("A test email was sent successfully!"));
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Email test"));
    QFile f(tmp.path() + QStringLiteral("/mail.jsonl"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject mail = QJsonDocument::fromJson(f.readLine()).object();
    EXPECT_TRUE(mail[QStringLiteral("data")].toString().contains(QStringLiteral("Subject: Corvanta Test Email")));
    EXPECT_TRUE(mail[QStringLiteral("data")].toString().contains(QStringLiteral("Corvanta notification - test message")));

    // A refused login: the error box with the address.
    PyServer guarded(QStringLiteral("smtp_test_server.py"),
                     {QStringLiteral("--out"), tmp.path() + QStringLiteral("/mail2.jsonl"), QStringLiteral("--user"),
                      QStringLiteral("u"), QStringLiteral("--password"), QStringLiteral("p")});
    ASSERT_GT(guarded.port, 0);
    Ini()->EmailService = esSMTP;
    Ini()->EmailHost = QStringLiteral("127.0.0.1");
    Ini()->EmailPort = guarded.port;
    Ini()->EmailUser = QStringLiteral("u");
    Ini()->EmailPassword = QStringLiteral("wrong");
    Service.clearRecords();
    testkit::AnswerModal(QStringLiteral("EmailSettingsFrm"), {}, QStringLiteral("btOK"), [](QWidget* W) {
        testkit::AnswerModal(QStringLiteral("RenameFrm"), {{QStringLiteral("edString"), QStringLiteral("x")}}, QStringLiteral("Button1"));
        Control<QPushButton>(W, "btTest")->click();
    });
    frm_emailsettings::ShowEmailSettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 30000));
    EXPECT_TRUE(Service.messages().back().text.startsWith(QStringLiteral("Error sending email to \"x\": ")));
    EXPECT_FALSE(Service.messages().back().text.contains(QStringLiteral("wrong")));
    EXPECT_EQ(Ini()->EmailPort, guarded.port);
}

TEST_F(ReportsTest, FtpSettingsStoreOnOkWithPortFallback) {
    Ini()->iFTPPort = 2121;
    Ini()->sFTPPassword = QStringLiteral("pw");
    testkit::AnswerModal(QStringLiteral("FTPSettingsFrm"), {}, QStringLiteral("btOK"), [](QWidget* W) {
        EXPECT_EQ(Control<QLineEdit>(W, "edFTPPort")->text(), QStringLiteral("2121"));
        EXPECT_EQ(Control<QLineEdit>(W, "edFTPPassword")->echoMode(), QLineEdit::Password);
        Control<QLineEdit>(W, "edFTPPort")->setText(QStringLiteral("abc"));
        Control<QLineEdit>(W, "edFTPServer")->setText(QStringLiteral("ftp.x.test"));
    });
    frm_FTPSettings::ShowFTPSettings();
    EXPECT_EQ(Ini()->iFTPPort, 21);
    EXPECT_EQ(Ini()->sFTPServer, QStringLiteral("ftp.x.test"));
}

} // namespace
