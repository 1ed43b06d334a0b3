// The General and Controls cards: every bound row shown, kept and changed; the side effects of
// OK in their order; autoexec.ini's two lines; the autostart entry.
#include "settings_fixture.h"

#include "dm_player.h"
#include "settings_binding.h"
#include "settings_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace settingstest;

namespace {

// Takes the General and Controls cards through storing, showing, changing and saving. Bound
// settings live in three objects (player, system and Profile); a test writes them, opens the
// dialog, presses OK and compares the live objects or fresh ones filled from files by ReadBack().
// Other tests follow what OK does besides saving: host calls in Host.Log, autoexec.ini and the
// autostart folder. Settings and files must be in place before a dialog opens, because that is
// when its controls are filled.
class GeneralTest : public SettingsTest {
protected:
    // The settings as fresh objects read them from the files OK wrote (the profile saved as
    // the opener saves it).
    struct TFresh {
        TPlayerIni Player;
        TSystemIni System;
        TProfile Profile;
    };
    // The two ini files are read as OK left them, but the profile is first saved here from memory,
    // so a profile row shows what OK put into the object, taken through a file. The result comes
    // back on the heap, since QObjects cannot be copied.
    std::unique_ptr<TFresh> ReadBack() {
        auto f = std::make_unique<TFresh>();
        f->Player.Read(DataFile(QStringLiteral("player.ini")));
        f->System.Read(DataFile(QStringLiteral("system.ini")));
        Profile.Save(DataFile(QStringLiteral("test.prf")), false);
        f->Profile.Read(DataFile(QStringLiteral("test.prf")));
        return f;
    }
    QWidget* Control(TfrmSettings& D, const char* AName) { return D.findChild<QWidget*>(QLatin1String(AName)); }
    void WriteAutoexec(const QByteArray& AText) {
        QFile f(DataFile(QStringLiteral("autoexec.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }
    QByteArray Autoexec() {
        QFile f(DataFile(QStringLiteral("autoexec.ini")));
        // A folder at this path cannot be opened as a file and so gives the same text as a file
        // that is not there.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

enum TObj { P, S, F };

// One control tied to one key, with the values of a round trip. Stored and shown forms can differ:
// aiFile is shown as list index 3, the test picks index 2, and aiMySQL is stored.
struct TRow {
    const char* control;
    TObj object;
    const char* key;
    QVariant sample; // stored before showing
    QVariant shown;  // what the control shows
    QVariant changed; // what the test puts into the control
    QVariant saved;  // what is stored then
};

// A setting as text (an enumeration as its number).
QString Comparable(const QVariant& V) { return V.metaType().flags().testFlag(QMetaType::IsEnumeration) ? QString::number(V.toInt()) : V.toString(); }

// The same row is applied to two sets of objects, the live ones and those from ReadBack(), so the
// set is passed in. Anything but P or S means the profile.
QObject* ObjectOf(TObj AObj, QObject* APlayer, QObject* ASystem, QObject* AProfile) {
    return AObj == P ? APlayer : AObj == S ? ASystem : AProfile;
}

} // namespace

// Three passes over the table: the samples are shown, an OK without changes keeps them, and an OK
// after changes stores the new values.
TEST_F(GeneralTest, EveryBoundRowIsShownKeptAndChanged) {
    // In each row changed differs from shown and saved from sample, so a control that is not wired
    // to its key cannot pass the last loop.
    const TRow rows[] = {
        // General
        {"cbAutoexec", P, "AutostartCommandsEnabled", true, true, false, false},
        {"cbTaskbarBtn", F, "Taskbar_btn", false, false, true, true},
        {"cbSortList", F, "AllowSort", true, true, false, false},
        {"chSortSchedule", F, "AllowScheduleSort", false, false, true, true},
        {"chWatchdog", S, "IsWatchdog", true, true, false, false},
        {"chAskOnclose", P, "AskOnExit", false, false, true, true},
        {"edVTFolder", P, "VoiceTracksFolder", QStringLiteral("\\VT\\"), QStringLiteral("\\VT\\"), QStringLiteral("/srv/vt"),
         QStringLiteral("/srv/vt")},
        {"chStorePlaylistFN", F, "RememberPlaylistFilenames", true, true, false, false},
        {"chStoreScheduledTracks", P, "StoreScheduledTracks", true, true, false, false},
        {"cbAddInfoStorage", S, "AdditionalInfoStorage", int(aiFile), 3, 2, int(aiMySQL)},
        {"chAutoRemoveStop", F, "AutoRemoveStop", true, true, false, false},
        {"cbVolumeType", S, "Lg", true, 1, 0, false},
        {"cbClose", F, "CloseBtn", 0, 0, 1, 1},
        {"cbPriority", S, "Priority", 0, 0, 2, 2},
        // Controls
        {"cbcbreak", F, "btnBreak", false, false, true, true},
        {"cbcrnd", F, "btnShuffle", false, false, true, true},
        {"cbcvolume", F, "ctrVolume", false, false, true, true},
        {"cbcrepeat", F, "btnRepeat", false, false, true, true},
        {"cbcrepeatlist", F, "btnRepeatList", false, false, true, true},
        {"chControlManual", F, "btnManual", false, false, true, true},
        {"chPrelistenMutePlaylist", F, "AllowPrelistenMutePlaylist", false, false, true, true},
        {"chSchedulerOn", F, "btnSchedulerOn", false, false, true, true},
        {"cbPlayFunction", F, "PlayButtonFunction", 1, 1, 0, 0},
        {"cbMouseDblFunction", F, "PlaylistDoubleClickFunction", 4, 4, 2, 2},
        {"cbMouseDoubleOtherLists", F, "OtherListsDoubleClickFunction", 0, 0, 3, 3},
    };
    const auto controlValue = [](QWidget* C) -> QVariant {
        if (auto* b = qobject_cast<QCheckBox*>(C)) return b->isChecked();
        if (auto* c = qobject_cast<QComboBox*>(C)) return c->currentIndex();
        if (auto* e = qobject_cast<QLineEdit*>(C)) return e->text();
        return {};
    };
    const auto setControl = [](QWidget* C, const QVariant& V) {
        if (auto* b = qobject_cast<QCheckBox*>(C)) b->setChecked(V.toBool());
        if (auto* c = qobject_cast<QComboBox*>(C)) c->setCurrentIndex(V.toInt());
        if (auto* e = qobject_cast<QLineEdit*>(C)) e->setText(V.toString());
    };
    for (const TRow& r : rows)
        ASSERT_TRUE(settings_binding::WriteSetting(
            ObjectOf(r.object, com_settings::PlayerIni(), com_settings::SystemIni(), &Profile), r.key, r.sample))
            << r.key;
    {
        auto d = Open();
        for (const TRow& r : rows) {
            QWidget* c = Control(*d, r.control);
            ASSERT_TRUE(c) << r.control;
            EXPECT_EQ(controlValue(c), r.shown) << r.control;
        }
        d->Button1Click();
    }
    {
        auto fresh = ReadBack();
        for (const TRow& r : rows) {
            QObject* o = ObjectOf(r.object, &fresh->Player, &fresh->System, &fresh->Profile);
            // Compared as text, because the type read back need not be that of the sample; an
            // enumeration counts by its number.
            EXPECT_EQ(Comparable(settings_binding::ReadSetting(o, r.key)), r.sample.toString()) << r.control << " kept";
        }
    }
    {
        auto d = Open();
        for (const TRow& r : rows) setControl(Control(*d, r.control), r.changed);
        d->Button1Click();
    }
    auto fresh = ReadBack();
    for (const TRow& r : rows) {
        QObject* o = ObjectOf(r.object, &fresh->Player, &fresh->System, &fresh->Profile);
        EXPECT_EQ(Comparable(settings_binding::ReadSetting(o, r.key)), r.saved.toString()) << r.control << " changed";
    }
}

TEST_F(GeneralTest, SpecialRows) {
    TSystemIni* sys = com_settings::SystemIni();
    // Not set shows "Tag (APEv2)" and is stored as APEv2; a stored priority above 2 shows High.
    sys->AdditionalInfoStorage = aiNotSet;
    sys->SetPriority(7);
    // The volume is 400 while its control is switched on; unticking the control and pressing OK
    // must bring it to 1000.
    Profile.ctrVolume = true;
    Profile.Volume = 400;
    auto d = Open();
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(*d, "cbAddInfoStorage"))->currentText(), QStringLiteral("Tag (APEv2)"));
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(*d, "cbPriority"))->currentText(), QStringLiteral("High"));
    qobject_cast<QCheckBox*>(Control(*d, "cbcvolume"))->setChecked(false);
    d->Button1Click();
    // The test did not touch the list, yet OK replaces aiNotSet by what the list showed.
    EXPECT_EQ(sys->AdditionalInfoStorage, aiAPE);
    EXPECT_EQ(Profile.Volume, 1000);
    // Choosing another storage and the watchdog need a restart; loading them does not.
    Host.Log.clear();
    auto e = Open();
    EXPECT_FALSE(e->NeedRestart);
    qobject_cast<QCheckBox*>(Control(*e, "chWatchdog"))->click();
    EXPECT_TRUE(e->NeedRestart);
    // Lowered by hand, as the watchdog box has already raised the flag and the next check is about
    // the storage list alone.
    e->NeedRestart = false;
    qobject_cast<QComboBox*>(Control(*e, "cbAddInfoStorage"))->setCurrentIndex(3);
    EXPECT_TRUE(e->NeedRestart);
}

// The host calls carry what the controls held at OK, and the autostart call adds StartupDelay:
// ticked and 5 give "Autostart 1 5". Their order is that of OK's steps, not the order in which the
// controls were changed: the curve is set before autostart here but called after it.
TEST_F(GeneralTest, OkSideEffectsFollowTheStoredValues) {
    com_settings::PlayerIni()->StartupDelay = 5;
    auto d = Open();
    qobject_cast<QCheckBox*>(Control(*d, "cbTaskbarBtn"))->setChecked(false);
    qobject_cast<QComboBox*>(Control(*d, "cbPriority"))->setCurrentIndex(0);
    qobject_cast<QComboBox*>(Control(*d, "cbVolumeType"))->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(Control(*d, "cbAutostart"))->setChecked(true);
    d->Button1Click();
    EXPECT_EQ(Host.Log, (QStringList{"Taskbar 0", "Autostart 1 5", "Priority 0", "VolumeCurve 1", "UpdateMixerFlags"}));
    EXPECT_TRUE(Service.messages().empty());
}

TEST_F(GeneralTest, AutoexecLines) {
    // One run: the file before, how the boxes load it, how the test sets them, the file after OK
    // and whether a message is due.
    struct Case {
        const char* name;
        QByteArray file; // "<dir>": a folder in its place; "<missing>": none
        bool shownStart, shownResume;
        bool start, resume;
        QByteArray after;
        bool error;
    };
    // In the first case the start line is found whatever its letter case and taken out, and the
    // other lines keep their text and order. In the second a bare line feed comes back as CR LF.
    // In the fourth the start line goes and the resume line is added at the end, not in its place.
    const Case cases[] = {
        {"capitals kept apart", "Foo\r\nSTARTPLAYLIST\r\nbar\r\n", true, false, false, false, "Foo\r\nbar\r\n", false},
        {"both: resuming wins", "x\n", false, false, true, true, "x\r\nresumeplaylist\r\n", false},
        {"missing file created", "<missing>", false, false, true, false, "startplaylist\r\n", false},
        {"resume replaces start", "startplaylist\r\nlog on\r\n", true, false, false, true, "log on\r\nresumeplaylist\r\n", false},
        {"unreadable, unwritable", "<dir>", false, false, true, false, "<missing>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service.clearRecords();
        const QString fn = DataFile(QStringLiteral("autoexec.ini"));
        QFile::remove(fn);
        QDir(fn).removeRecursively();
        QFile::remove(DataFile(QStringLiteral("player.ini")));
        // A folder in the file's place makes both the reading and the writing fail without
        // changing any rights.
        if (c.file == "<dir>") ASSERT_TRUE(QDir().mkpath(fn));
        else if (c.file != "<missing>") WriteAutoexec(c.file);
        auto d = Open();
        auto* start = qobject_cast<QCheckBox*>(Control(*d, "cbStartPlay"));
        auto* resume = qobject_cast<QCheckBox*>(Control(*d, "cbResumePlay"));
        EXPECT_EQ(start->isChecked(), c.shownStart);
        EXPECT_EQ(resume->isChecked(), c.shownResume);
        // Set by setChecked(), not click(), because a click on one box unticks the other and the
        // second case needs both ticked.
        start->setChecked(c.start);
        resume->setChecked(c.resume);
        d->Button1Click();
        EXPECT_EQ(Autoexec(), c.after);
        // The flag kept in dm_player follows the resume box, not the text of the file.
        EXPECT_EQ(dm_player::ResumeUsed(), c.resume);
        if (c.error) {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Unable to save autoexec.ini: ")))
                << Service.messages()[0].text.toStdString();
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONERROR);
        } else {
            EXPECT_TRUE(Service.messages().empty());
        }
        // The rest of OK went on.
        EXPECT_TRUE(QFileInfo::exists(DataFile(QStringLiteral("player.ini"))));
    }
    // This state is global and outlives the dialog, so it is put back for the tests that follow.
    dm_player::SetResumeUsed(false);
}

// Only the first tick is set from code; the rest are clicks, and each click must tick its own box
// and clear the other, in both directions.
TEST_F(GeneralTest, MouseUpOnOneStartBoxClearsTheOther) {
    auto d = Open();
    auto* start = qobject_cast<QCheckBox*>(Control(*d, "cbStartPlay"));
    auto* resume = qobject_cast<QCheckBox*>(Control(*d, "cbResumePlay"));
    resume->setChecked(true);
    start->click();
    EXPECT_TRUE(start->isChecked());
    EXPECT_FALSE(resume->isChecked());
    resume->click();
    EXPECT_TRUE(resume->isChecked());
    EXPECT_FALSE(start->isChecked());
}

TEST_F(GeneralTest, AutostartEntry) {
    // The path holds a space, quotes, a dollar sign, a backslash and a percent sign, which have a
    // special meaning in a desktop entry's Exec line and must survive quoting and parsing.
    Host.Program = QStringLiteral("/opt/Corvanta \"Live\" $Air/cor\\vanta 100%");
    Host.UID = QStringLiteral("A1B2");
    com_settings::PlayerIni()->StartupDelay = 5;
    const QString folder = Host.AutostartFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&folder](const QString& AName, const QString& AExec) {
        QFile f(folder + QLatin1Char('/') + AName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Desktop Entry]\nType=Application\nExec=" + AExec + "\n").toUtf8());
    };
    // Another entry that starts the player directly (letter case differs), and one of another
    // program.
    write(QStringLiteral("old.desktop"), settings_autostart::QuoteExecArg(Host.Program.toUpper()).replace(QStringLiteral("\\"),
                                                                                                         QStringLiteral("\\\\")));
    write(QStringLiteral("other.desktop"), QStringLiteral("/usr/bin/xterm"));
    const QString entry = folder + QStringLiteral("/Corvanta_A1B2.desktop");
    {
        auto d = Open();
        qobject_cast<QCheckBox*>(Control(*d, "cbAutostart"))->setChecked(true);
        d->Button1Click();
    }
    ASSERT_TRUE(QFileInfo::exists(entry));
    // Compared after parsing rather than as raw text: the program must come back as one argument
    // with its special characters, followed by the delay of 5.
    EXPECT_EQ(settings_autostart::ParseExec(settings_autostart::ReadExec(entry)), (QStringList{Host.Program, "--delay=5"}));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/old.desktop")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/other.desktop")));
    {
        // The box is loaded from the entry that the first dialog wrote to disk. Unticking it
        // removes the player's own entry and leaves the other program's.
        auto d = Open();
        EXPECT_TRUE(qobject_cast<QCheckBox*>(Control(*d, "cbAutostart"))->isChecked());
        qobject_cast<QCheckBox*>(Control(*d, "cbAutostart"))->setChecked(false);
        d->Button1Click();
    }
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/other.desktop")));
    // An empty installation id.
    Host.UID.clear();
    {
        auto d = Open();
        qobject_cast<QCheckBox*>(Control(*d, "cbAutostart"))->setChecked(true);
        d->Button1Click();
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Corvanta_.desktop")));
    // A folder that cannot be made: the message, and OK goes on.
    QDir(folder).removeRecursively();
    // A plain file where the folder should be makes creating the folder fail, whatever the rights
    // of the user running the test.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile::remove(DataFile(QStringLiteral("player.ini")));
    {
        auto d = Open();
        d->Button1Click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    // The records are not cleared in this test, so the single message also shows that the earlier
    // OKs raised none.
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Error setting registry value: ")));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(QFileInfo::exists(DataFile(QStringLiteral("player.ini"))));
}
