// The Broadcast card's encoders and Metadata sub-cards, the encoder editor and the connection
// wizard: list texts, status colours, switches that start and stop outputs at once, delete
// with the output's statistics, moves, the source and title flags; the editor's format
// numbers, Windows Media rule, defaults and reconnect question; the wizard's round trips and
// page checks; the hosted lookup against a loopback HTTPS server; ticks against icecast2.
#include "settings_fixture.h"
#include "stream_fixture.h"

#include "fr_settings_broadcast.h"
#include "settings_host.h"
#include "frm_encoderedit.h"
#include "frm_encoderwizard.h"
#include "frm_uacchangeuser.h"
#include "frm_uacmanage.h"
#include "ui_frm_encoderedit.h"
#include "ui_frm_encoderwizard.h"

#include "com_settings_types.h"
#include "cv_stats.h"
#include "cv_uac.h"
#include "test_ca.h"
#include "test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "HvAccessibleControls.h"

using namespace settingstest;

namespace encoders_test {

// Fixture for the encoder tests. Outputs are added straight to the player settings, a settings
// dialog is opened on them, and the tests then read its broadcast card, the settings and the calls
// noted in Host.Log. An output is addressed by its position in the list, so the order of AddOutput
// calls decides the numbers used in the checks.
class EncodersTest : public SettingsTest {
protected:
    EncodersTest() {
        // The order of these two matters: custom encoders take the format numbers from 7 on, so
        // "Opus HQ" is 7 and "Lame VBR" is 8. Number 9 belongs to no encoder, and the format table
        // below relies on that.
        TCustomEncoders* c = Settings()->CustomEncoders();
        c->Add()->Name = QStringLiteral("Opus HQ");
        c->Add()->Name = QStringLiteral("Lame VBR");
    }
    TPlayerIni* Settings() const { return com_settings::PlayerIni(); }
    // Appends to the live settings and returns the entry itself, so a caller can set further
    // fields on it. The defaults give a disabled output of format 0 (MP3).
    TBroadcastOutput* AddOutput(const QString& AServer, int AFormat = 0, bool AEnabled = false) {
        TBroadcastOutput* o = Settings()->BOutputs()->Add();
        o->sServer = AServer;
        o->iFormat = AFormat;
        o->bEnabled = AEnabled;
        return o;
    }
    // The argument 7 is the number of the card, not of the tree entry: the tests open entry 9 or
    // 10 and still fetch card 7. The static_cast checks nothing, so this number must keep pointing
    // at the broadcast card.
    settingsui::TBroadcastCard* Card(TfrmSettings& D) {
        return static_cast<settingsui::TBroadcastCard*>(D.Card(7));
    }
    // Reads one column from top to bottom. Column 1 holds the numbered description and column 2
    // the status; the tick sits in column 0.
    QStringList Texts(settingsui::TBroadcastCard* C, int AColumn) {
        QStringList out;
        for (int i = 0; i < C->lvEncoders->topLevelItemCount(); ++i) out << C->lvEncoders->topLevelItem(i)->text(AColumn);
        return out;
    }
};

// Share of pixels in ARect of AImage whose colour is mostly AChannel (0 red, 1 green).
int CountTinted(const QImage& AImage, const QRect& ARect, int AChannel) {
    // The result is a plain number of pixels, not a fraction, so the bounds used with it depend on
    // the size of the rectangle and of the text. QRect's right() and bottom() lie inside the
    // rectangle, hence the <= in both loops.
    int n = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            const int main = AChannel == 0 ? c.red() : c.green();
            // The channel must be above 120 and beat the stronger of the other two by more than
            // 80. With AChannel 0, (200,60,60) counts because 200 - 60 = 140; grey (128,128,128)
            // and yellow (200,200,0) do not, since the difference is 0. Black or grey text and its
            // smoothed edges therefore never count.
            const int other = AChannel == 0 ? std::max(c.green(), c.blue()) : std::max(c.red(), c.blue());
            if (main > 120 && main - other > 80) ++n;
        }
    return n;
}

} // namespace encoders_test

using namespace encoders_test;

// Builds one output for each kind of description and status, then drives the status timer and the
// ticks by hand. Rows 0 to 3 are disabled and rows 4 to 6 enabled; the later checks depend on
// these positions.
TEST_F(EncodersTest, ListTextsStatusColoursAndSwitches) {
    AddOutput(QStringLiteral("host:8000"));
    // FLAC shows no bitrate even though one is stored: the expected text has just the two blanks
    // around the empty place.
    AddOutput(QStringLiteral("host:8000"), 4)->iBitrate = 320;
    // A display name replaces the whole generated text and keeps its own blanks, so the row reads
    // "3.", the separating blank, and then the name with its two leading blanks.
    AddOutput(QStringLiteral("h:1"))->sDisplayName = QStringLiteral("  Studio stream ");
    // The WMA= prefix of the server decides the name shown: format 2 reads as WMA here, while the
    // same number with an ordinary server reads as AAC in the delete test.
    AddOutput(QStringLiteral("WMA=80;1"), 2);
    AddOutput(QString(), 0, true);                   // statistics only: active
    AddOutput(QStringLiteral("127.0.0.1:9"), 8, true); // no feed: connecting
    // The last attempt failed: "error", with the reason as the row's hint.
    const QString refused = QStringLiteral("[E49] Cannot start broadcasting (output 7) Error 49 (access is denied)");
    AddOutput(QStringLiteral("127.0.0.1:10/m"), 0, true)->ConnectError = refused;
    Settings()->bEnableBroadcast = true;
    auto d = Open(9);
    settingsui::TBroadcastCard* c = Card(*d);
    ASSERT_TRUE(c);
    EXPECT_EQ(Texts(c, 1), (QStringList{QStringLiteral("1. MP3 128k (host:8000)"), QStringLiteral("2. FLAC  (host:8000)"),
                                        QStringLiteral("3.   Studio stream "), QStringLiteral("4. WMA 128k (WMA=80;1)"),
                                        QStringLiteral("5. MP3 128k ()"), QStringLiteral("6. Lame VBR 128k (127.0.0.1:9)"),
                                        QStringLiteral("7. MP3 128k (127.0.0.1:10/m)")}));
    // Until the first tick the status column holds a placeholder for every row. The test calls the
    // timer's handler itself, so it need not wait for the 500 ms interval.
    EXPECT_EQ(Texts(c, 2), QStringList(7, QStringLiteral("n/a")));
    EXPECT_TRUE(c->tmrStatusChecker->isActive());
    EXPECT_EQ(c->tmrStatusChecker->interval(), 500);

    // The timer's tick: texts, colours and hints.
    c->tmrStatusCheckerTimer();
    EXPECT_EQ(Texts(c, 2), (QStringList{QStringLiteral("off"), QStringLiteral("off"), QStringLiteral("off"),
                                        QStringLiteral("off"), QStringLiteral("active"), QStringLiteral("connecting"),
                                        QStringLiteral("error")}));
    // The reason is set on all three columns, so the hint appears wherever the mouse rests on the
    // row. The connecting row beside it must have none.
    for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(c->lvEncoders->topLevelItem(6)->toolTip(col), refused);
        EXPECT_EQ(c->lvEncoders->topLevelItem(5)->toolTip(col), QString());
    }
    d->resize(900, 600);
    testkit::ProcessPaints();
    // The viewport is rendered rather than the whole tree because visualRect gives viewport
    // coordinates; with the header in the picture the rectangles would be shifted. The resize and
    // paint above come first so that image and rectangles share one layout.
    const QImage img = testkit::Render(c->lvEncoders->viewport());
    const QRect active = c->lvEncoders->visualRect(c->lvEncoders->model()->index(4, 2));
    const QRect connecting = c->lvEncoders->visualRect(c->lvEncoders->model()->index(5, 2));
    const QRect error = c->lvEncoders->visualRect(c->lvEncoders->model()->index(6, 2));
    EXPECT_GT(CountTinted(img, active, 1), 5);
    // The zero separates the colours: the active status is green without any red, while connecting
    // and error are both tinted red.
    EXPECT_EQ(CountTinted(img, active, 0), 0);
    EXPECT_GT(CountTinted(img, connecting, 0), 5);
    EXPECT_GT(CountTinted(img, error, 0), 5);
    // Connected at last: the hint goes.
    Settings()->BOutputs()->GetItem(6)->ConnectError.clear();
    // The row is brought up to date by the tick, not by the change to the output. With the reason
    // gone the enabled output falls back to "connecting", since nothing feeds it.
    c->tmrStatusCheckerTimer();
    EXPECT_EQ(c->lvEncoders->topLevelItem(6)->text(2), QStringLiteral("connecting"));
    EXPECT_EQ(c->lvEncoders->topLevelItem(6)->toolTip(2), QString());

    // Selecting changes nothing; a tick while broadcasting is off enables only, while it is
    // on starts, whatever the unsaved "Broadcasting enabled" box says; unticking an enabled
    // output stops it, whatever closes the dialog.
    auto* bc = d->findChild<QCheckBox*>(QStringLiteral("cbBroadcast"));
    // The box was loaded as ticked because broadcasting was on when the dialog opened. Without
    // that, the setChecked(false) below would change nothing and would not prove that the unsaved
    // box is ignored.
    ASSERT_TRUE(bc->isChecked());
    c->lvEncoders->setCurrentItem(c->lvEncoders->topLevelItem(1));
    EXPECT_TRUE(Host.Log.filter(QStringLiteral("Output")).isEmpty());
    Settings()->bEnableBroadcast = false;
    c->lvEncoders->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(Settings()->BOutputs()->GetItem(0)->bEnabled);
    EXPECT_TRUE(Host.Log.filter(QStringLiteral("Output")).isEmpty());
    Settings()->bEnableBroadcast = true;
    bc->setChecked(false);
    c->lvEncoders->topLevelItem(1)->setCheckState(0, Qt::Checked);
    c->lvEncoders->topLevelItem(4)->setCheckState(0, Qt::Unchecked);
    // The numbers are list positions. Output 0 is missing because it was ticked while broadcasting
    // was off; output 1 was started although the box had just been cleared, so the stored setting
    // decides.
    EXPECT_EQ(Host.Log.filter(QStringLiteral("Output")), (QStringList{QStringLiteral("StartOutput 1"), QStringLiteral("StopOutput 4")}));
    // Cancelling must not undo the ticks: they were written to the settings at once. It must also
    // stop the timer, which would otherwise go on reading the outputs of a closed dialog.
    d->reject();
    EXPECT_FALSE(c->tmrStatusChecker->isActive());
    EXPECT_TRUE(Settings()->BOutputs()->GetItem(1)->bEnabled);
    EXPECT_FALSE(Settings()->BOutputs()->GetItem(4)->bEnabled);
}

// Joins the recording host to a real statistics database, so the test sees both that the card asks
// for the deletion and that the rows of the right output vanish.
TEST_F(EncodersTest, DeleteTakesTheOutputsStatisticsMoveAndFlags) {
    // Real statistics of two outputs in the data folder's EncoderStats.db.
    Tdm_stats stats;
    stats.Init(Settings(), [] { return 46000.5; }, Data.path() + QLatin1Char('/'));
    stats.Start();
    ASSERT_TRUE(stats.Connected());
    TBroadcastOutput* a = AddOutput(QString(), 0, true);
    TBroadcastOutput* b = AddOutput(QString(), 1, true);
    AddOutput(QStringLiteral("c:1"), 2);
    // The ids are copied here because the output behind a is deleted further down, while its id is
    // still needed to count the rows left and to check the log.
    const QString idA = a->EncoderID, idB = b->EncoderID;
    ASSERT_NE(idA, idB);
    stats.DoCollectStats();
    // The rows of one output, counted by the sqlite3 tool.
    const auto rows = [&](const QString& AId) {
        QString out;
        if (!testutil::runTool(QStringLiteral("sqlite3"), {Data.filePath(QStringLiteral("EncoderStats.db")),
                                                           QStringLiteral("SELECT count(*) FROM stats WHERE eid='%1'").arg(AId)},
                               &out))
            return -1;
        return out.trimmed().toInt();
    };
    // Both outputs must have rows before the delete; otherwise the later count of 0 for the first
    // would prove nothing.
    ASSERT_GT(rows(idA), 0);
    ASSERT_GT(rows(idB), 0);
    Host.OnDeleteStats = [&](const QString& AId) { stats.DeleteDataForEncoder(AId); };

    Settings()->BroadcastSource = 2;
    Settings()->BroadcastTitleFormat = QStringLiteral("%artist - %title");
    auto d = Open(9);
    settingsui::TBroadcastCard* c = Card(*d);
    EXPECT_FALSE(d->EncoderSrcChanged);
    // Delete without a selection does nothing; with one it asks, then stops, removes and
    // deletes that output's statistics only.
    c->BitBtn3Click();
    EXPECT_TRUE(Service.messages().empty());
    c->lvEncoders->setCurrentItem(c->lvEncoders->topLevelItem(0));
    // The answer is queued before the click because the question is asked and answered inside
    // BitBtn3Click.
    Service.answerMessage(ui::IDYES);
    c->BitBtn3Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete"));
    // The pattern keeps both kinds of entry in the order they were made: the output is stopped
    // first and its statistics go afterwards, so a running output cannot add rows after the
    // deletion.
    EXPECT_EQ(Host.Log.filter(QRegularExpression(QStringLiteral("Output|Stats"))),
              (QStringList{QStringLiteral("StopOutput 0"), QStringLiteral("DeleteStats ") + idA}));
    EXPECT_EQ(rows(idA), 0);
    EXPECT_GT(rows(idB), 0);
    // The numbers in front follow the position, so the former second output now reads "1.".
    EXPECT_EQ(Texts(c, 1), (QStringList{QStringLiteral("1. OGG 128k ()"), QStringLiteral("2. AAC 128k (c:1)")}));
    // A move (what a drop does) reorders the outputs.
    c->MoveOutput(1, 0);
    EXPECT_EQ(Settings()->BOutputs()->GetItem(0)->sServer, QStringLiteral("c:1"));
    EXPECT_EQ(Texts(c, 1), (QStringList{QStringLiteral("1. AAC 128k (c:1)"), QStringLiteral("2. OGG 128k ()")}));
    // The operator's source change and the title format set their flags.
    d->findChild<QComboBox*>(QStringLiteral("cbEncSrc"))->setCurrentIndex(1);
    EXPECT_TRUE(d->EncoderSrcChanged);
    auto* period = d->findChild<QComboBox*>(QStringLiteral("cbTitleUpdatePeriod"));
    auto* box = d->findChild<THvNumberBox*>(QStringLiteral("nbMetaUpdatePeriod"));
    // isVisible is true only when every parent is shown too, so the metadata entry has to be
    // selected before the number box can be tested.
    d->TreeView1->setCurrentItem(d->Entry(10));
    period->setCurrentIndex(1);
    EXPECT_TRUE(box->isVisible());
    period->setCurrentIndex(0);
    EXPECT_FALSE(box->isVisible());
    d->Button1Click();
    // The title format was loaded and saved unchanged, so pressing OK alone must not raise this
    // flag. The next test covers the real change.
    EXPECT_FALSE(d->EncoderTitleFormatChanged);
    EXPECT_EQ(Settings()->BroadcastSource, 1);
    stats.Stop();
}

TEST_F(EncodersTest, TitleFormatChangeSetsItsFlag) {
    Settings()->BroadcastTitleFormat = QStringLiteral("%title");
    auto d = Open(10);
    EXPECT_EQ(d->HelpTopic(), QStringLiteral("metadata.htm"));
    auto* memo = d->findChild<QPlainTextEdit*>(QStringLiteral("edTitleFormat"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("%title"));
    memo->setPlainText(QStringLiteral("%artist: %title"));
    d->Button1Click();
    EXPECT_TRUE(d->EncoderTitleFormatChanged);
    EXPECT_EQ(Settings()->BroadcastTitleFormat, QStringLiteral("%artist: %title"));
}

// Each row stores a format number, loads it into the editor, may type another server, and saves.
// The rule under test is that a number the list cannot show is kept rather than replaced by the
// first entry.
TEST_F(EncodersTest, EditorFormatNumbers) {
    struct TCase {
        int stored;
        QString server;
        QString newServer; // typed after loading (empty: none)
        QString shown;     // the selected item ("" none)
        bool listEnabled;
        int saved;
    };
    // Number 9 lies past the two custom encoders: nothing is selected, yet 9 is saved. Number 2
    // with a WMA= server is shown as WMA with the list locked, and is saved as 6. Leaving the WMA
    // server drops WMA from the list: a stored 6 then has no entry and stays 6, while a stored 3
    // shows its own entry, AAC+.
    const TCase cases[] = {
        {0, QStringLiteral("h:8000"), {}, QStringLiteral("MP3"), true, 0},
        {5, QStringLiteral("h:8000"), {}, QStringLiteral("OPUS"), true, 5},
        {7, QStringLiteral("h:8000"), {}, QStringLiteral("Opus HQ"), true, 7},
        {8, QStringLiteral("h:8000"), {}, QStringLiteral("Lame VBR"), true, 8},
        {9, QStringLiteral("h:8000"), {}, QString(), true, 9},
        {2, QStringLiteral("WMA=80;1"), {}, QStringLiteral("WMA"), false, 6},
        {6, QStringLiteral("WMA=srv/pt"), QStringLiteral("host:8000"), QString(), true, 6},
        {3, QStringLiteral("WMA=srv/pt"), QStringLiteral("host:8000"), QStringLiteral("AAC+"), true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Emptied for each row so that the output under test is always at index 0, the one the
        // editor is given.
        Settings()->BOutputs()->Clear();
        AddOutput(c.server, c.stored);
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.Idx = 0;
        e.show();
        if (!c.newServer.isEmpty()) {
            e.edServer->setText(c.newServer);
            EXPECT_EQ(e.cbFormat->findText(QStringLiteral("WMA")), -1);
        }
        EXPECT_EQ(e.cbFormat->currentText(), c.shown);
        EXPECT_EQ(e.cbFormat->isEnabled(), c.listEnabled);
        e.OkClick();
        EXPECT_EQ(Settings()->BOutputs()->GetItem(0)->iFormat, c.saved);
    }
}

// Follows one output through the editor: a new one that is cancelled, one with values the lists do
// not offer, and then a series of single edits to a running output.
TEST_F(EncodersTest, EditorFieldsDefaultsAndReconnectQuestion) {
    // A new output: the design defaults, appended only by OK.
    {
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.show();
        // Typing goes to the server field at once.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
        // Keys are sent to whichever widget has the focus, not to edServer by name, so the text
        // arriving there proves the initial focus. The window must be active first, as the
        // application has no focus widget otherwise.
        EXPECT_EQ(QApplication::focusWidget(), e.edServer);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("h:8000"));
        EXPECT_EQ(e.edServer->text(), QStringLiteral("h:8000"));
        EXPECT_EQ(e.cbFormat->currentText(), QStringLiteral("MP3"));
        EXPECT_EQ(e.cbBitrate->currentText(), QStringLiteral("128"));
        EXPECT_EQ(e.cbSampleRate->currentText(), QStringLiteral("44100"));
        EXPECT_EQ(e.cbChannels->currentIndex(), 1);
        EXPECT_FALSE(e.edStatsAddress->isEnabled());
        e.reject();
    }
    EXPECT_EQ(Settings()->BOutputs()->Count(), 0);
    TBroadcastOutput* o = AddOutput(QStringLiteral("h:8000"), 4, true);
    o->iBitrate = 100;      // not listed
    o->iSampleRate = 12345; // not listed
    o->sRelayAddress = QStringLiteral("stats.example:8080");
    o->iRelayType = 1;
    o->bUseRelay = true;
    o->ReconnectMS = 7900;
    {
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.Idx = 0;
        e.show();
        EXPECT_FALSE(e.cbBitrate->isEnabled()); // FLAC
        EXPECT_EQ(e.cbBitrate->currentIndex(), -1);
        // The stored address is split at the colon for the two fields and joined again on saving,
        // which the check after OkClick confirms.
        EXPECT_EQ(e.edStatsAddress->text(), QStringLiteral("stats.example"));
        EXPECT_EQ(e.edStatsPort->text(), QStringLiteral("8080"));
        EXPECT_TRUE(e.edStatsAddress->isEnabled());
        EXPECT_EQ(e.Form().lbStatsMount->text(), QStringLiteral("Mount Point"));
        EXPECT_TRUE(e.Form().lbStatsMount->font().bold());
        // 7900 ms is shown as 7 whole seconds. Writing 7 back would store 7000, so the editor must
        // write this field only when the operator has changed it.
        EXPECT_EQ(e.Form().nbReconnect->value(), 7.0);
        EXPECT_FALSE(e.EncoderChanged());
        e.OkClick();
    }
    // Values missing from the lists are saved as the defaults, 128 and 44100. For the bitrate this
    // holds even though FLAC leaves the list disabled and without a selection.
    EXPECT_EQ(o->iBitrate, 128);
    EXPECT_EQ(o->iSampleRate, 44100);
    EXPECT_EQ(o->ReconnectMS, 7900); // shown in whole seconds and left alone: kept
    EXPECT_EQ(o->sRelayAddress, QStringLiteral("stats.example:8080"));
    EXPECT_TRUE(Service.messages().empty()); // nothing changed
    // Back to MP3, because FLAC disables the bitrate list that one of the edits below changes.
    o->iFormat = 0;

    // A running, enabled output with broadcasting on: only connection fields ask.
    Settings()->bEnableBroadcast = true;
    // The fake host reports output 0 as running. Together with the output being enabled and
    // broadcasting being on, this sets the stage for the reconnect question.
    Host.Running = {0};
    struct TEdit {
        const char* what;
        std::function<void(TEncoderEditFrm&)> edit;
        bool asks;
    };
    const TEdit edits[] = {
        {"display name", [](TEncoderEditFrm& E) { E.Form().edDisplayName->setText(QStringLiteral("Main")); }, false},
        {"reconnect", [](TEncoderEditFrm& E) { E.Form().nbReconnect->setValue(30); }, false},
        {"bitrate", [](TEncoderEditFrm& E) { E.cbBitrate->setCurrentText(QStringLiteral("192")); }, true},
        {"password", [](TEncoderEditFrm& E) { E.edPassword->setText(QStringLiteral("x")); }, true},
        {"genre", [](TEncoderEditFrm& E) { E.Form().edInfoGenre->setText(QStringLiteral("Jazz")); }, true},
    };
    // The edits pile up on the same output, so the three checks after the loop see the results of
    // several rounds together. An answer is queued only for a row that asks, which leaves none
    // over for the next one.
    for (const TEdit& t : edits) {
        SCOPED_TRACE(t.what);
        Service.clearRecords();
        Host.Log.clear();
        if (t.asks) Service.answerMessage(ui::IDYES);
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.Idx = 0;
        e.sConfirm->setText(com_settings::LangStrings[47]);
        e.show();
        t.edit(e);
        e.OkClick();
        ASSERT_EQ(Service.messages().size(), t.asks ? 1u : 0u);
        if (t.asks) {
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Settings changed"));
            EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Encoder settings have been changed.")));
            // Agreeing leads to a single StartOutput with no StopOutput before it, so the host's
            // start has to cope with an output that is already running.
            EXPECT_EQ(Host.Log, QStringList{QStringLiteral("StartOutput 0")});
        }
    }
    EXPECT_EQ(o->iBitrate, 192);
    EXPECT_EQ(o->sDisplayName, QStringLiteral("Main"));
    EXPECT_EQ(o->ReconnectMS, 30000);
}

// First feeds server strings through the wizard and expects them back unchanged, then types
// awkward values and empty fields into the first two pages.
TEST_F(EncodersTest, WizardRoundTripsAndChecks) {
    struct TTrip {
        QString server, password;
        int page; // the page that finishes
    };
    // The form of the server string picks the path: a bare host and port, a comma with a stream
    // id, or a slash with a mount point all finish on page 1; the [IA] and WMA= forms have pages
    // of their own. A password without a colon must come back without one.
    const TTrip trips[] = {
        {QStringLiteral("h:8000"), QStringLiteral("u:p"), 1},
        {QStringLiteral("h:8000,1"), QStringLiteral("p"), 1},
        {QStringLiteral("h:8000/live"), QStringLiteral("u:p"), 1},
        {QStringLiteral("[IA]:8000:50"), QString(), 2},
        {QStringLiteral("[IA]:8000"), QString(), 2},
        {QStringLiteral("WMA=srv/point"), QStringLiteral("u:p"), 4},
        {QStringLiteral("WMA=80;1"), QString(), 5},
    };
    for (const TTrip& t : trips) {
        SCOPED_TRACE(t.server.toStdString());
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.edServer->setText(t.server);
        e.edPassword->setText(t.password);
        TEncoderWizardFrm w(&e);
        w.show();
        // The first page has nothing before it. The loop below also ends when the wizard closes,
        // so a wizard that finishes too early fails the page check instead of looping for ever.
        EXPECT_FALSE(w.Form().btPrev->isEnabled());
        while (w.isVisible() && w.Page() != t.page) w.NextClick();
        ASSERT_EQ(w.Page(), t.page);
        EXPECT_EQ(w.Form().btNext->text(), QStringLiteral("Finish"));
        w.NextClick();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(e.edServer->text(), t.server);
        EXPECT_EQ(e.edPassword->text(), t.password);
    }
    // Typed: Icecast without a slash, Shoutcast v2 given SID 1, a non-numeric port read as
    // 8000; empty fields refused on page 1.
    TEncoderEditFrm e(nullptr, Host);
    e.BroadcastSettings = Settings();
    e.edServer->setText(QStringLiteral("h:abc"));
    TEncoderWizardFrm w(&e);
    w.show();
    EXPECT_EQ(w.Form().edPort->text(), QStringLiteral("8000"));
    w.Form().edMount->clear();
    w.Form().rbShoutcast2->setChecked(true);
    w.NextClick();
    // The mount field was emptied above, so the 1 was put in by the step to this page for
    // Shoutcast v2.
    EXPECT_EQ(w.Form().edMount->text(), QStringLiteral("1"));
    w.PrevClick();
    EXPECT_EQ(w.Page(), 0);
    EXPECT_EQ(w.Form().btNext->text(), QStringLiteral("Next >"));
    struct TCheck {
        QRadioButton* kind;
        QString address, mount, message;
    };
    // A mount of one blank must be refused like an empty one, so the text has to be trimmed before
    // the check.
    const TCheck checks[] = {
        {w.Form().rbShoutcast1, QString(), QString(), QStringLiteral("Please enter server address.")},
        {w.Form().rbShoutcast2, QStringLiteral("h"), QStringLiteral(" "), QStringLiteral("Please enter Stream ID (SID).")},
        {w.Form().rbIcecast, QStringLiteral("h"), QStringLiteral(" "), QStringLiteral("Please enter mount point.")},
    };
    for (const TCheck& c : checks) {
        Service.clearRecords();
        // In the first round the wizard is already on page 0, in the later ones it is still on
        // page 1 after the refusal. PrevClick must leave page 0 alone so that each round starts
        // there.
        w.PrevClick();
        c.kind->setChecked(true);
        w.NextClick();
        // The fields are filled after the step to page 1, because that step can write the mount
        // field itself, as it did with the 1 above.
        w.Form().edAddress->setText(c.address);
        w.Form().edMount->setText(c.mount);
        w.NextClick();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, c.message);
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(w.Page(), 1);
    }
    w.Form().edMount->setText(QStringLiteral("live"));
    w.Form().edUser->clear();
    w.Form().edPass->setText(QStringLiteral(" pw "));
    w.NextClick();
    // The address and the Icecast choice remain from the last check, and the port is still the
    // 8000 that replaced "abc". With no user the password is stored without a colon, and its outer
    // blanks are removed.
    EXPECT_EQ(e.edServer->text(), QStringLiteral("h:8000/live"));
    EXPECT_EQ(e.edPassword->text(), QStringLiteral("pw"));
}

TEST_F(EncodersTest, CloudLookupWithoutAListAddressAsksNobody) {
    const struct {
        const char* entry;
        bool label;
    } labels[] = {{"srv1", true}, {"a-b", true}, {"a/b", false}, {"x@y", false}, {"", false}, {"h:1", false}};
    for (const auto& l : labels) EXPECT_EQ(TCloudThread::IsHostLabel(QLatin1String(l.entry)), l.label) << l.entry;
    // 63 characters is the longest label DNS allows, so 63 and 64 test both sides of the limit.
    EXPECT_TRUE(TCloudThread::IsHostLabel(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(TCloudThread::IsHostLabel(QString(64, QLatin1Char('a'))));

    TEncoderEditFrm e(nullptr, Host);
    e.BroadcastSettings = Settings();
    TEncoderWizardFrm w(&e);
    w.CloudListUrl = QStringLiteral("http://list.example/cloudsrv"); // not HTTPS: no request
    w.CloudDomain = QStringLiteral("example");
    w.show();
    w.Form().rbCloud->setChecked(true);
    w.NextClick();
    ASSERT_EQ(w.Page(), 6);
    // Starts the lookup, which finishes later through the event loop. Until then closing is
    // refused with a message, which is why reject() leaves the window visible and two messages are
    // counted afterwards, in this order.
    w.NextClick();
    EXPECT_TRUE(w.CloudInProgress);
    w.reject();
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.CloudInProgress; }, 10000));
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Request in progress."));
    EXPECT_EQ(Service.messages()[1].text, QStringLiteral("Failed to obtain server address."));
    EXPECT_EQ(w.Page(), 6);
    // A good answer fills the editor.
    w.Form().edCloudUser->setText(QStringLiteral("acct"));
    w.Form().edCloudPass->setText(QStringLiteral("typed"));
    // An answer without port and password is refused as a whole.
    EXPECT_FALSE(w.ApplyCloudAnswer(QStringLiteral("<?xml version=\"1.0\"?><server host=\"c1.example\"/>")));
    ASSERT_TRUE(w.ApplyCloudAnswer(
        QStringLiteral("<?xml version=\"1.0\"?><server host=\" c1.example \" port=\"8010\" password=\"srvpw\"/>")));
    // The host is trimmed and the mount is always "live" here. The stream password comes from the
    // answer, while the statistics fields get the account name and the password typed by the user;
    // the two must not be swapped.
    EXPECT_EQ(e.edServer->text(), QStringLiteral("c1.example:8010/live"));
    EXPECT_EQ(e.edPassword->text(), QStringLiteral("srvpw"));
    EXPECT_EQ(e.cbEncoding->currentText(), QStringLiteral("UTF-8"));
    EXPECT_TRUE(e.rbStatsOther->isChecked());
    EXPECT_EQ(e.cbStatsType->currentIndex(), 1);
    EXPECT_EQ(e.edStatsAddress->text(), QStringLiteral("c1.example"));
    EXPECT_EQ(e.edStatsPort->text(), QStringLiteral("80"));
    EXPECT_EQ(e.edStatsMount->text(), QStringLiteral("acct"));
    EXPECT_EQ(e.edStatsPassword->text(), QStringLiteral("typed"));
}

TEST_F(EncodersTest, CardsAndDialogsRenderForReview) {
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    AddOutput(QStringLiteral("host:8000"), 0, true);
    AddOutput(QString(), 4);
    // Shows a window, checks that each visible child lies fully inside it, and writes a picture.
    // Hidden children are skipped because their geometry may never have been laid out, and child
    // windows because they are placed on the screen, not in the parent.
    const auto save = [](QWidget* W, const QString& AName, int APpi) {
        W->show();
        QCoreApplication::processEvents();
        for (QWidget* c : W->findChildren<QWidget*>()) {
            if (!c->isVisibleTo(W) || c->isWindow()) continue;
            EXPECT_TRUE(W->rect().contains(QRect(c->mapTo(W, QPoint(0, 0)), c->size())))
                << AName.toStdString() << ": " << c->objectName().toStdString();
        }
        const QImage img = testkit::Render(W);
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/settings_%1_%2dpi.png").arg(AName).arg(APpi)));
    };
    for (int ppi : {96, 192}) {
        // Set before the dialogs are built, so that they take their sizes from this resolution,
        // and undone at the end of each round. The resolution is also part of the file name, so
        // the second round does not overwrite the first.
        testkit::DpiScope dpi(ppi);
        for (int entry : {9, 10, 15, 16, 17, 18}) {
            auto d = Open(entry);
            save(d.get(), QStringLiteral("entry%1").arg(entry), ppi);
        }
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        e.Idx = 0;
        for (int page = 0; page < 4; ++page) {
            e.Form().PageControl1->setCurrentIndex(page);
            save(&e, QStringLiteral("encoder%1").arg(page), ppi);
        }
        TEncoderWizardFrm w(&e);
        for (int page = 0; page < 7; ++page) {
            w.Form().PageControl1->setCurrentIndex(page);
            save(&w, QStringLiteral("wizard%1").arg(page), ppi);
        }
        TUACLogin login;
        login.FAllowClose = true;
        save(&login, QStringLiteral("login"), ppi);
        UAC::ReadUsers();
        TUACManageFrm users;
        users.show();
        users.lbUsers->setCurrentRow(0);
        save(&users, QStringLiteral("users"), ppi);
    }
}

// Runs the whole lookup against a local server with prepared answers, then asks that server which
// hosts were contacted.
TEST_F(EncodersTest, CloudLookupAgainstTheHttpsServer) {
    HttpsTestServer server;
    ASSERT_GT(server.port, 0) << "the HTTPS test server did not start";
    server.Trust();
    struct TUntrust {
        // A destructor takes the trust back even when an ASSERT leaves the test early; otherwise
        // the certificate would stay trusted for the tests that follow.
        ~TUntrust() { HttpsTestServer::Untrust(); }
    } untrust;
    // The wizard puts the listed name in front of this domain, so "srv1" becomes srv1.localhost
    // with the server's port.
    const QString domain = QStringLiteral("localhost:%1").arg(server.port);
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?><account host=\"cast.example\" port=\"8010\" password=\"srvpw\"/>");
    const QString long64(64, QLatin1Char('a'));
    // user "acct1" is nowhere; user "acct" is on srv2 (password "p&w" sent encoded).
    ASSERT_TRUE(server.Answer(QStringLiteral("/cloudsrv1"), 200, "srv1,srv2"));
    // Only srv1, srv2 and srv3 are usable here. The entries with a slash or an @, the empty one
    // and the one of 64 letters must be passed over.
    ASSERT_TRUE(server.Answer(QStringLiteral("/cloudsrv2"), 200, ("srv1, a/b ,x@y,," + long64 + ",srv2,srv3").toUtf8()));
    for (const char* host : {"srv1", "srv2"})
        ASSERT_TRUE(server.Answer(QStringLiteral("%1.localhost/encoderwizard?user=acct1&pass=pw").arg(QLatin1String(host)), 200, "FAIL"));
    // The & of the password has to travel as %26. Sent as it is, it would end the pass field after
    // "p" and no prepared answer would match.
    ASSERT_TRUE(server.Answer(QStringLiteral("srv1.localhost/encoderwizard?user=acct&pass=p%26w"), 200, "FAIL"));
    ASSERT_TRUE(server.Answer(QStringLiteral("srv2.localhost/encoderwizard?user=acct&pass=p%26w"), 200, xml.toUtf8()));
    ASSERT_TRUE(server.Answer(QStringLiteral("srv3.localhost/encoderwizard?user=acct&pass=p%26w"), 200, "FAIL"));

    struct TCase {
        QString list, domain, user, pass, message; // message "" = success
    };
    // The failures must be told apart: every host answered FAIL, so the account is unknown; the
    // list came but no host could be reached; the list itself could not be fetched. The last case
    // succeeds on the second host.
    const TCase cases[] = {
        {server.url(QStringLiteral("/cloudsrv1")), domain, QStringLiteral("acct1"), QStringLiteral("pw"),
         QStringLiteral("Account not found.")},
        {server.url(QStringLiteral("/cloudsrv1")), QStringLiteral("localhost:1"), QStringLiteral("acct1"), QStringLiteral("pw"),
         QStringLiteral("Unable to process request at this moment, please try again.")},
        {QStringLiteral("https://127.0.0.1:1/cloudsrv"), domain, QStringLiteral("acct"), QStringLiteral("p&w"),
         QStringLiteral("Failed to obtain server address.")},
        {server.url(QStringLiteral("/cloudsrv2")), domain, QStringLiteral("acct"), QStringLiteral("p&w"), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        Service.clearRecords();
        TEncoderEditFrm e(nullptr, Host);
        e.BroadcastSettings = Settings();
        TEncoderWizardFrm w(&e);
        w.CloudListUrl = c.list;
        w.CloudDomain = c.domain;
        w.show();
        w.Form().rbCloud->setChecked(true);
        w.NextClick();
        w.Form().edCloudUser->setText(c.user);
        w.Form().edCloudPass->setText(c.pass);
        w.NextClick();
        // The lookup may try several hosts in turn, hence the long limit; the wait ends as soon as
        // the flag drops.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.CloudInProgress; }, 60000));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(Service.messages().empty());
            // Success closes the wizard without a message. After a failure it stays on the account
            // page, so the user can correct the entries and try again.
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(e.edServer->text(), QStringLiteral("cast.example:8010/live"));
            EXPECT_EQ(e.edStatsMount->text(), QStringLiteral("acct"));
            EXPECT_EQ(e.edStatsPassword->text(), QStringLiteral("p&w"));
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, c.message);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.Page(), 6);
        }
    }
    // Only host labels were asked, in order, up to the answer.
    cv_http::THTTPClient client;
    QByteArray hosts;
    ASSERT_TRUE(client.Get(server.url(QStringLiteral("/hosts")), hosts));
    // The & after acct keeps the requests for acct1 out of the list. The part before the first
    // slash is the host; srv3 must be missing because srv2 had already given the account.
    QStringList asked;
    for (const QString& line : QString::fromUtf8(hosts).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("/encoderwizard?user=acct&"))) asked << line.section(QLatin1Char('/'), 0, 0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("srv1.localhost"), QStringLiteral("srv2.localhost")}));
}

// Uses the program's own settings host instead of the recording one, so a tick in the list has to
// bring a real stream up on the server and clearing it has to take the stream down.
TEST_F(EncodersTest, TicksStartAndStopAnOutputOnIcecast) {
    std::string why;
    testutil::IcecastServer* ice = testutil::sharedIcecastServer(&why);
    ASSERT_TRUE(ice) << "icecast2 could not start: " << why;
    // The broadcasting unit over the program's settings, fed by a tone.
    bctest::ToneSource tone;
    platform::MessageWindow window([](quint32, quintptr, qintptr) -> qintptr { return 0; });
    broadcast_main::InitBroadcast(Settings(), [](const QString&) {}, Data.path(), Data.path(), [] { return false; },
                                  window.handle());
    // Cleans up on every way out. It is declared after the tone and the window, so it runs while
    // both still exist, and it stops the tone before the broadcasting unit that is fed by it is
    // closed.
    struct TFinal {
        bctest::ToneSource& Tone;
        ~TFinal() {
            Tone.stop();
            broadcast_main::FinalizeBroadcast();
        }
    } final{tone};
    broadcast_main::SetSourceChannel(tone.channel(), 0);
    tone.start();
    // Added before the dialog is built so that it has a row, and left disabled so that the tick
    // below is a real change.
    TBroadcastOutput* o = AddOutput(QStringLiteral("127.0.0.1:%1/fromsettings.mp3").arg(ice->port()));
    o->sPassword = QString::fromStdString(ice->sourcePassword());
    Settings()->bEnableBroadcast = true;
    const auto mounted = [ice] { return ice->adminGet("/admin/listmounts").find("/fromsettings.mp3") != std::string::npos; };

    settingsui::TProgramSettingsHost host(nullptr);
    // Built by hand rather than through Open, because it needs this host. The entry to select is
    // set before the dialog is shown.
    TfrmSettings d(nullptr, host);
    d.ItemSel = 9;
    d.show();
    auto* c = Card(d);
    c->lvEncoders->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(bctest::waitUntil(mounted, 20000)) << "the ticked output did not appear on the server";
    // "active" once the feed runs.
    EXPECT_TRUE(bctest::waitUntil(
        [c] {
            // Each try refreshes the status itself, so the text read next is current and does not
            // depend on the dialog's timer.
            c->tmrStatusCheckerTimer();
            return c->lvEncoders->topLevelItem(0)->text(2) == QLatin1String("active");
        },
        20000));
    c->lvEncoders->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    d.reject();
    // The dialog is already closed at this point, so the stop has to complete without it.
    EXPECT_TRUE(bctest::waitUntil([&] { return !mounted(); }, 20000)) << "the unticked output stayed on the server";
    EXPECT_FALSE(o->bEnabled);
}
