// The DTMF, API, Scheduler and Relay cards: every bound row shown, kept and changed; the
// DTMF source buttons, flag and file types; the detector's window resized on OK only for a
// changed delay; the API password generator, port limits and show switch; the weather rows.
#include "settings_fixture.h"

#include "fr_settings_automation.h"
#include "settings_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "HvAccessibleControls.h"

using namespace settingstest;

namespace automation_cards {

// Drives the settings window through its controls and checks what reaches the player settings, the
// profile and the host's log. Values are stored first, since Open loads them into the controls;
// the test then compares or changes controls and presses OK through Button1Click. Results are read
// either from the live objects or, through ReadBack, from files loaded into fresh ones. The tests
// share the PlayerIni() object and the fixture's Profile and Host, so what one opening saves is
// what the next one in the same test shows.
class AutomationCardsTest : public SettingsTest {
protected:
    // The default T lets the row table look up a control by name alone. findChild returns null
    // unless both the name and the type match, so a lookup whose name comes from a table should be
    // asserted before use.
    template <class T = QWidget>
    T* Control(TfrmSettings& D, const char* AName) {
        return D.findChild<T*>(QLatin1String(AName));
    }
    // Player settings and profile as fresh objects read them back from what OK wrote.
    void ReadBack(TPlayerIni& APlayer, TProfile& AProfile) {
        APlayer.Read(DataFile(QStringLiteral("player.ini")));
        // player.ini is read as it stands on disk, but the profile is saved here from memory
        // first. The profile half therefore proves that OK changed the live Profile and that the
        // value survives a save and a read.
        Profile.Save(DataFile(QStringLiteral("test.prf")), false);
        AProfile.Read(DataFile(QStringLiteral("test.prf")));
    }
};

// One control tied to one setting, with separate values because the units differ: uRelayPlaylistFO
// stores 1500, shows 1.5, is set to 0.3 and must read back as 300. The C++ type of shown and saved
// also picks the comparison, so write 20.0, not 20, for a number box to get the tolerance.
struct TCardRow {
    const char* control;
    bool profile; // else the player settings
    const char* key;
    QVariant sample;  // stored before showing
    QVariant shown;   // what the control shows
    QVariant changed; // put into the control (invalid: left as shown)
    QVariant saved;   // read back after OK
};

// A slider's integer is returned as a double so that it meets rows such as tbDTMFLev, which expect
// -20.0. Check boxes and radio buttons both pass through QAbstractButton. A widget of another kind
// gives an invalid QVariant.
QVariant CardValue(QWidget* C) {
    if (auto* b = qobject_cast<QAbstractButton*>(C)) return b->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(C)) return c->currentIndex();
    if (auto* e = qobject_cast<QLineEdit*>(C)) return e->text();
    if (auto* n = qobject_cast<QDoubleSpinBox*>(C)) return n->value();
    if (auto* s = qobject_cast<QSlider*>(C)) return double(s->value());
    return {};
}

// Must cover the same widget kinds as CardValue; a kind missing here would be left unchanged
// without an error. The casts exclude one another, so at most one setter runs.
void SetCardValue(QWidget* C, const QVariant& V) {
    if (auto* b = qobject_cast<QAbstractButton*>(C)) b->setChecked(V.toBool());
    if (auto* c = qobject_cast<QComboBox*>(C)) c->setCurrentIndex(V.toInt());
    if (auto* e = qobject_cast<QLineEdit*>(C)) e->setText(V.toString());
    if (auto* n = qobject_cast<QDoubleSpinBox*>(C)) n->setValue(V.toDouble());
    if (auto* s = qobject_cast<QSlider*>(C)) s->setValue(V.toInt());
}

} // namespace automation_cards

using namespace automation_cards;

TEST_F(AutomationCardsTest, EveryBoundRowIsShownKeptAndChanged) {
    const QVariant none;
    // Levels are stored as ratios and shown in decibels: 0.1 is 20 * log10(0.1) = -20, and setting
    // -40 stores 10^(-40/20) = 0.01. A new row needs a changed value that differs from its sample,
    // or it cannot show that OK wrote anything.
    const TCardRow rows[] = {
        // DTMF
        {"edDTMFUrl", false, "DTMFUrl", QStringLiteral("http://a/b"), QStringLiteral("http://a/b"), QStringLiteral("http://c"),
         QStringLiteral("http://c")},
        {"tbDTMFLev", false, "DTMFThreshold", 0.1, -20.0, -40, 0.01},
        {"uDTMFFrame", false, "DTMFPeriod", 5, 5.0, 7, 7},
        {"uDTMFFrameAfter", false, "DTMFPeriodAfter", 3, 3.0, 0, 0},
        {"cbDTMFChannelMode", false, "DTMFChannelMode", 2, 2, 3, 3},
        {"chDTMFSkipExitFT", false, "DTMFSkipExitFT", true, true, false, false},
        // API
        {"chAPIEnable", false, "RemoteEnable", true, true, false, false},
        {"uRemotePort", false, "RemotePort", 9100, 9100.0, 65535, 65535},
        {"edRemotePassword", false, "RemotePassword", QStringLiteral("s3cret"), QStringLiteral("s3cret"), none,
         QStringLiteral("s3cret")},
        {"chAPILocalhostOnly", false, "RemoteLocalhostOnly", false, false, true, true},
        // Scheduler
        {"uFlashTime", true, "ScheduleAnnounceTime", 30, 30.0, 45, 45},
        {"uGenerateTimeout", false, "GenerationTimeout", 60, 60.0, 2, 2},
        {"chDoNotStartWhenPaused", true, "DonotStartEventsWhenPaused", true, true, false, false},
        {"chDoNotStartEventsMic", true, "DoNotStartEventsWhenMicOn", false, false, true, true},
        {"chSchedulerDoNotStartPlayback", true, "DoNotStartEventsWhenPlaylistStopped", true, true, false, false},
        {"uSweeperDelta", false, "SweeperDelta", 2500, 2.0, none, 2500}, // shown in whole seconds, kept
        {"edScheduleFade", true, "ScheduleFadeTime", 1000, 1.0, 0.3, 300},
        {"uOverlayFadeIn", true, "OverlayFadeIn", 500, 0.5, 0.3, 300},
        {"uOverlayFadeOut", true, "OverlayFadeOut", 2000, 2.0, none, 2000},
        {"chOverlayTitles", true, "SendOverlayEventsTitlesWhenPaused", false, false, true, true},
        {"cbWeatherSource", false, "WeatherDataSource", 1, 1, 0, 0},
        {"edOwmApiKey", false, "OpenWeatherMapApiKey", QString(), QString(), QStringLiteral("k1"), QStringLiteral("k1")},
        {"edAccuKey", false, "AccuWeatherApiKey", QStringLiteral("k2"), QStringLiteral("k2"), QString(), QString()},
        // Relay
        {"edRelayTitle", false, "RelayTitleFormat", QStringLiteral("%relaytitle"), QStringLiteral("%relaytitle"),
         QStringLiteral("Live: %relaytitle"), QStringLiteral("Live: %relaytitle")},
        {"uRelayPlaylistFO", false, "RelayPlaylistFadeout", 1500, 1.5, 0.3, 300},
        {"uRelayPlaylistFI", false, "RelayPlaylistFadeIn", 0, 0.0, 2.5, 2500},
        {"chRelayNextOnEnd", false, "RelayNextSongOnEnd", true, true, false, false},
        {"uRelayFadeIn", false, "RelayFadeIn", 700, 0.7, none, 700},
        {"uRelaySilenceThreshold", false, "RelaySilenceThreshold", -40.0, -40.0, -65.5, -65.5},
        {"uRelaySilenceDuration", false, "RelaySilenceDuration", 3000, 3.0, 1.7, 1700},
        {"nbRelayPlaylistVolume", false, "RelayPlaylistVolume", 20, 20.0, 35, 35},
        {"chRelayWaitTrack", false, "RelayWaitSongToFinish", true, true, none, true},
        {"uRelayMaxWait", false, "RelayMaxWaitSong", 90, 90.0, none, 90},
    };
    // All samples go in before the window opens. A key that cannot be written ends the test here
    // with its name, because the later checks of that row would mean nothing. The cast gives both
    // arms of the conditional a common pointer type.
    for (const TCardRow& r : rows)
        ASSERT_TRUE(settings_binding::WriteSetting(r.profile ? static_cast<QObject*>(&Profile) : com_settings::PlayerIni(),
                                                   r.key, r.sample))
            << r.key;
    // One opening serves all the cards, since findChild searches the whole window and not just the
    // page in front.
    auto d = Open(15);
    for (const TCardRow& r : rows) {
        QWidget* c = Control(*d, r.control);
        ASSERT_TRUE(c) << r.control;
        if (r.shown.typeId() == QMetaType::Double)
            EXPECT_NEAR(CardValue(c).toDouble(), r.shown.toDouble(), 1e-9) << r.control;
        else
            EXPECT_EQ(CardValue(c), r.shown) << r.control;
        // Rows without a changed value check that OK leaves an untouched setting alone.
        // SweeperDelta 2500 shows as 2.0, so writing the box back would give 2000, and the row
        // expects 2500.
        if (r.changed.isValid()) SetCardValue(c, r.changed);
    }
    // OK is pressed once after all the changes, so the rows also prove that saving one setting
    // does not disturb another.
    d->Button1Click();
    TPlayerIni player;
    TProfile profile;
    ReadBack(player, profile);
    for (const TCardRow& r : rows) {
        const QVariant v = settings_binding::ReadSetting(r.profile ? static_cast<QObject*>(&profile) : &player, r.key);
        // Ratios need a tolerance. The rest is compared as text, so an integer, a Boolean or an
        // enumeration matches whatever exact type the property has.
        if (r.saved.typeId() == QMetaType::Double)
            EXPECT_NEAR(v.toDouble(), r.saved.toDouble(), 1e-9) << r.key;
        else
            EXPECT_EQ(v.toString(), r.saved.toString()) << r.key;
    }
}

TEST_F(AutomationCardsTest, DtmfSourceFlagDelayAndFileTypes) {
    TPlayerIni* p = com_settings::PlayerIni();
    // The test uses the types at indexes 2 and 4, so there must be at least five.
    if (Profile.FileTypes()->Count() < 5) Profile.AddDefaultFileTypes(false);
    ASSERT_GE(Profile.FileTypes()->Count(), 5);
    // Known, distinct ids make the expected text certain. Types 0 and 1 keep theirs, as the list
    // below leaves them out.
    for (int i = 2; i < Profile.FileTypes()->Count(); ++i) Profile.FileTypes()->GetItem(i)->Id = QStringLiteral("type%1").arg(i);
    const QString id2 = Profile.FileTypes()->GetItem(2)->Id;
    const QString id4 = Profile.FileTypes()->GetItem(4)->Id;
    // The position in this array is the source number: the loop below expects buttons[2] to save
    // DTMFSource 2.
    const char* buttons[] = {"chDTMFLineIn", "chDTMFUrl", "chDtmfInput2", "chDtmfInput3"};

    // Source 5 shows no button and is kept; loading sets no flag; an unchanged delay leaves
    // the detector alone.
    p->DTMFSource = 5;
    p->DTMFDelay = 0;
    // The setting holds one id per line, and each line ends with CR LF, the last one too.
    p->DTMFSkipExitFTSelected = id4 + QStringLiteral("\r\n");
    {
        auto d = Open(15);
        for (const char* b : buttons) EXPECT_FALSE(Control<QRadioButton>(*d, b)->isChecked()) << b;
        EXPECT_FALSE(d->NeedReinitDtmf);
        QListWidget* list = Control<QListWidget>(*d, "lvFT2");
        // The list starts at file type 2, so row i stands for type i + 2: row 0 is id2 and row 2
        // is id4.
        ASSERT_EQ(list->count(), Profile.FileTypes()->Count() - 2);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
        list->item(0)->setCheckState(Qt::Checked);
        d->Button1Click();
        EXPECT_EQ(p->DTMFSource, 5);
        // The ids come out in list order, not in the order they were ticked: id2 was added last
        // but stands first.
        EXPECT_EQ(p->DTMFSkipExitFTSelected, id2 + QStringLiteral("\r\n") + id4 + QStringLiteral("\r\n"));
        EXPECT_FALSE(Host.Log.join(',').contains(QStringLiteral("DTMFWindow")));
    }
    // Each button saves its source and sets the flag; the delay 0 -> 2.5 resizes once.
    for (int source = 0; source < 4; ++source) {
        // Without clearing, the resize logged for source 0 would still be found in the later
        // passes.
        Host.Log.clear();
        auto d = Open(15);
        EXPECT_FALSE(d->NeedReinitDtmf);
        // Space takes the path a user's key takes. The stored source is 5 before the first pass
        // and source - 1 after that, so the press is a real change each time.
        QTest::keyClick(Control<QRadioButton>(*d, buttons[source]), Qt::Key_Space);
        EXPECT_TRUE(d->NeedReinitDtmf) << source;
        if (source == 0) Control<QDoubleSpinBox>(*d, "flDTMFDelay")->setValue(2.5);
        d->Button1Click();
        EXPECT_EQ(p->DTMFSource, source);
        // The delay is in seconds and the log in milliseconds, so 2.5 gives 2500. Later passes
        // load 2.5 and leave it, so they must log no resize.
        EXPECT_EQ(Host.Log.filter(QStringLiteral("DTMFWindow")),
                  source == 0 ? QStringList{QStringLiteral("DTMFWindow 2500")} : QStringList{});
    }
    EXPECT_DOUBLE_EQ(p->DTMFDelay, 2.5);
    // The other listed changes set the flag too.
    const std::function<void(TfrmSettings&)> changes[] = {
        [this](TfrmSettings& D) { Control<QLineEdit>(D, "edDTMFUrl")->setText(QStringLiteral("http://x")); },
        [this](TfrmSettings& D) { Control<QSlider>(D, "tbDTMFLev")->setValue(-30); },
        [this](TfrmSettings& D) { Control<QDoubleSpinBox>(D, "uDTMFFrame")->setValue(9); },
        [this](TfrmSettings& D) { Control<QDoubleSpinBox>(D, "uDTMFFrameAfter")->setValue(9); },
        [this](TfrmSettings& D) { Control<QComboBox>(D, "cbDTMFChannelMode")->setCurrentIndex(3); },
    };
    // Each change gets its own window, because a flag already set would hide whether the next
    // control sets it. OK is not pressed, so these values are not saved. A setter given the value
    // already shown emits no change signal, so each value must differ from the loaded one.
    for (const auto& change : changes) {
        auto d = Open(15);
        ASSERT_FALSE(d->NeedReinitDtmf);
        change(*d);
        EXPECT_TRUE(d->NeedReinitDtmf);
    }
}

// A delay of 0.25 s in the box of tenths and a level of 0.333 in the box of whole decibels,
// left alone: OK keeps both in player.ini and leaves the detector's window alone; a delay the
// user sets is stored and applied.
TEST_F(AutomationCardsTest, AnUntouchedDtmfDelayAndLevelKeepTheirValues) {
    TPlayerIni* p = com_settings::PlayerIni();
    // Neither value survives a trip through its control: 0.25 would come back as 0.3, and 0.333 is
    // about -9.55 dB, whose whole neighbours -9 and -10 give about 0.355 and 0.316.
    p->DTMFDelay = 0.25;
    p->DTMFThreshold = 0.333;
    {
        auto d = Open(15);
        EXPECT_NEAR(Control<QDoubleSpinBox>(*d, "flDTMFDelay")->value(), 0.3, 1e-9) << "shown in tenths";
        d->Button1Click();
    }
    TPlayerIni player;
    TProfile profile;
    ReadBack(player, profile);
    // Compared exactly, since a tolerance could hide a small rewrite.
    EXPECT_EQ(player.DTMFDelay, 0.25);
    EXPECT_EQ(player.DTMFThreshold, 0.333);
    EXPECT_EQ(Host.Log.filter(QStringLiteral("DTMFWindow")), QStringList{});
    {
        auto d = Open(15);
        Control<QDoubleSpinBox>(*d, "flDTMFDelay")->setValue(0.5);
        d->Button1Click();
    }
    ReadBack(player, profile);
    EXPECT_EQ(player.DTMFDelay, 0.5);
    EXPECT_EQ(player.DTMFThreshold, 0.333);
    // The log was not cleared after the first opening, so this single entry also confirms that the
    // untouched delay added none.
    EXPECT_EQ(Host.Log.filter(QStringLiteral("DTMFWindow")), QStringList{QStringLiteral("DTMFWindow 500")});
}

TEST_F(AutomationCardsTest, ApiPasswordPortAndWeatherRows) {
    auto d = Open(16);
    // The generator: 10 of the 62, different on each press.
    auto* edit = Control<QLineEdit>(*d, "edRemotePassword");
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        QTest::mouseClick(Control<QPushButton>(*d, "btRemoteGenerate"), Qt::LeftButton);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{10}$")).match(edit->text()).hasMatch()) << edit->text().toStdString();
        seen.insert(edit->text());
    }
    // With 62^10 possible passwords, a repeat among 20 evenly drawn ones is practically
    // impossible, so a smaller set points to a generator that repeats itself.
    EXPECT_EQ(seen.size(), 20);
    // Show password unmasks and masks.
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    auto* show = Control<QCheckBox>(*d, "chRemoteShowPass");
    QTest::keyClick(show, Qt::Key_Space);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    QTest::keyClick(show, Qt::Key_Space);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The port box takes 1 .. 65535 and refuses 0 and 70000 typed.
    auto* port = Control<THvNumberBox>(*d, "uRemotePort");
    for (const char* typed : {"0", "70000"}) {
        // Each round starts from a valid port, so a refused entry has a legal value to fall back
        // on.
        port->setValue(9000);
        port->Editor()->selectAll();
        // Typing into the inner editor and leaving with Tab uses the box's keyboard handling,
        // which setValue would bypass. The checks allow different ways of refusing: for 70000,
        // both 9000 and 7000 would pass.
        QTest::keyClicks(port->Editor(), QLatin1String(typed));
        QTest::keyClick(port->Editor(), Qt::Key_Tab);
        EXPECT_GE(port->value(), 1.0) << typed;
        EXPECT_LE(port->value(), 65535.0) << typed;
        EXPECT_NE(port->value(), QString::fromLatin1(typed).toDouble()) << typed;
    }
    // The weather rows show and hide together.
    d->pcSettings->setCurrentIndex(13);
    auto* owm = Control<QLineEdit>(*d, "edOwmApiKey");
    auto* accu = Control<QLineEdit>(*d, "edAccuKey");
    EXPECT_FALSE(owm->isVisible());
    QTest::mouseClick(Control<QPushButton>(*d, "btWeatherSettings"), Qt::LeftButton);
    EXPECT_TRUE(owm->isVisible());
    EXPECT_TRUE(accu->isVisible());
    QTest::mouseClick(Control<QPushButton>(*d, "btWeatherSettings"), Qt::LeftButton);
    EXPECT_FALSE(accu->isVisible());
}
