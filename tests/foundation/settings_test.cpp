// Settings classes: round trips, defaults, padding, clamps, paths, station clock, devices,
// broadcast outputs and the effects record.
#include <functional>
#include <memory>

#include <QMetaProperty>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_profile.h"
#include "hv_persist.h"
#include "test_util.h"

namespace {

// Changes every plain stored property of `o` to a value other than its default.
void Scramble(QObject* o)
{
    const QMetaObject* mo = o->metaObject();
    // Starting after QObject's own properties leaves objectName alone; properties of the settings
    // base classes are still included.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        // Properties without a setter cannot be changed through the meta-object.
        if (!p.isWritable())
            continue;
        const QVariant v = p.read(o);
        if (p.isEnumType()) {
            const QMetaEnum e = p.enumerator();
            // Takes the last enumerator, or the first when the property already holds the last.
            // The value differs from the default only if the enumeration has at least two distinct
            // values.
            p.write(o, e.value(e.keyCount() - 1) == v.toInt() ? e.value(0) : e.value(e.keyCount() - 1));
            continue;
        }
        switch (v.metaType().id()) {
        case QMetaType::Bool: p.write(o, !v.toBool()); break;
        // Adding the property index makes neighbouring properties differ, so two that were swapped
        // in storage would show up. A setter may still limit the value.
        case QMetaType::Int: p.write(o, v.toInt() + 7 + i); break;
        case QMetaType::UInt: p.write(o, v.toUInt() + 3); break;
        // Quarters and halves are exact in binary, so the step itself adds no rounding.
        case QMetaType::Double: p.write(o, v.toDouble() + 0.25); break;
        case QMetaType::Float: p.write(o, v.toFloat() + 0.5f); break;
        // The quote, the non-ASCII letter and the space test the escaping of strings, and the
        // index keeps each text distinct.
        case QMetaType::QString: p.write(o, v.toString() + QStringLiteral("x'y \u00e9 ") + QString::number(i)); break;
        case QMetaType::QStringList: p.write(o, QStringList{QStringLiteral("a"), QString::number(i)}); break;
        default:
            // TColor is no built-in metatype and has no constant to switch on, so it is recognised
            // here. Other types, such as collections, keep their contents.
            if (v.metaType() == QMetaType::fromType<TColor>())
                p.write(o, QVariant::fromValue(TColor(0x123456 + i)));
            break;
        }
    }
}

// Pairs a test-name suffix with a factory. The factory returns a new object that the caller owns,
// and the name may hold only characters that GoogleTest accepts in test names.
struct ClassCase {
    const char* name;
    std::function<QObject*()> make;
};

class SettingsRoundTrip : public ::testing::TestWithParam<ClassCase> {};

TEST_P(SettingsRoundTrip, SavesAndReadsBackEqual)
{
    std::unique_ptr<QObject> a(GetParam().make());
    Scramble(a.get());
    // The text is taken after the setters have run, so a value that a setter limited is compared
    // in its limited form.
    const QByteArray text = hv_persist::ComponentToText(a.get());
    std::unique_ptr<QObject> b(GetParam().make());
    hv_persist::TextToComponent(b.get(), text);
    // Comparing text with text covers every stored property of any class without needing an
    // equality operator, but it cannot see a property that is left out of both texts.
    EXPECT_EQ(hv_persist::ComponentToText(b.get()), text);
    // A fresh object writes only what differs from its defaults: the scrambled one writes more.
    EXPECT_LT(hv_persist::ComponentToText(GetParam().make()).size(), text.size());
}

// A class joins the round trip by adding a row here. Names must be unique, because the last
// argument turns them into the names of the test instances.
INSTANTIATE_TEST_SUITE_P(
    Classes, SettingsRoundTrip,
    ::testing::Values(ClassCase{"PlayerIni", [] { return new TPlayerIni; }},
                      ClassCase{"SystemIni", [] { return new TSystemIni; }},
                      ClassCase{"BaseIni", [] { return new TBaseIni; }},
                      ClassCase{"ProfileStd", [] { return new TProfileStd; }},
                      ClassCase{"Style", [] { return new TCVStyle; }},
                      ClassCase{"PlaylistTab", [] { return new TPlaylistTab; }},
                      ClassCase{"FileType", [] { return new TPlFileType; }},
                      ClassCase{"BroadcastOutput", [] { return new TBroadcastOutput; }},
                      ClassCase{"AutoJingle", [] { return new TAutoJingle; }},
                      ClassCase{"CartItem", [] { return new TCartItem; }},
                      ClassCase{"DSPItem", [] { return new TDSPItemC; }},
                      ClassCase{"OutputDevice", [] { return new TOutputDevice; }}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

TEST(SettingsText, EnumerationsAndCollectionsAreStoredByName)
{
    TPlayerIni ini;
    ini.CrossfadeCurve = csLine;
    ini.HTTPReq()->Add()->URL = QStringLiteral("http://127.0.0.1/x");
    const QByteArray text = hv_persist::ComponentToText(&ini);
    EXPECT_TRUE(text.contains("CrossfadeCurve = csLine")) << text.constData();
    EXPECT_TRUE(text.contains("HTTPReq = <")) << text.constData();
    // The constructor already fills the DSP list, so reading the stored list has to replace those
    // items rather than append to them.
    TPlayerIni back;
    hv_persist::TextToComponent(&back, text);
    EXPECT_EQ(back.CrossfadeCurve, csLine);
    ASSERT_EQ(back.HTTPReq()->Count(), 1);
    // The default DSP chain is written once, not doubled on reading.
    EXPECT_EQ(back.DSPList()->Count(), 2);
}

TEST(SettingsText, NewPlaylistTabOmitsStoredDefaults)
{
    TPlaylistTabs tabs;
    tabs.Add()->Caption = QStringLiteral("Playlist 1");
    TProfile profile;
    const QByteArray text = hv_persist::ComponentToText(&profile);
    // The added " =" keeps a longer property name that merely begins the same way from matching.
    for (const char* name : {"AuxVolume", "AuxBreak", "ScheduleSortColumn", "FontColor", "SearchSortDir"})
        EXPECT_FALSE(text.contains(QByteArray(name) + " =")) << name;
    EXPECT_TRUE(text.contains("Caption = 'Playlist 1'"));
}

// Gives each test its own empty data folder as the user folder and resets that process-wide
// setting afterwards.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        com_settings::SetUserDir(dir.path());
    }
    void TearDown() override { com_settings::SetUserDir(QString()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(SettingsFiles, SystemIniWithTwoOutputSlotsReadsAsSeven)
{
    // The file holds two outputs and an empty input list, fewer than the program works with.
    // Reading must keep the two and fill both lists up, to seven outputs and four inputs.
    const QByteArray text = "object SystemIni: TSystemIni\r\n"
                            "  OutputDevice = <\r\n"
                            "    item\r\n      DevType = odRegular\r\n      DeviceID = 'hw:1'\r\n    end\r\n"
                            "    item\r\n      Method = 0\r\n    end>\r\n"
                            "  Inputs = <>\r\n"
                            "end\r\n";
    ASSERT_TRUE(testutil::writeFile(path("system.ini"), text));
    TSystemIni ini;
    ini.Read(path("system.ini"));
    EXPECT_TRUE(ini.ReadSuccessful);
    ASSERT_EQ(ini.OutputDevice()->Count(), 7);
    EXPECT_EQ(ini.OutputDevice()->GetItem(0)->DeviceID, QStringLiteral("hw:1"));
    // The stored 0 must survive: padding applies to missing slots, not to items whose values
    // differ from the padding's 1.
    EXPECT_EQ(ini.OutputDevice()->GetItem(1)->Method, 0);
    // The slots from index 2 on come from the padding, so they all show the same values.
    for (int i = 2; i < 7; ++i) {
        const TOutputDevice* d = ini.OutputDevice()->GetItem(i);
        EXPECT_EQ(d->DeviceID, QStringLiteral(":decode"));
        EXPECT_EQ(d->BufSize, 75);
        EXPECT_EQ(d->Method, 1);
        EXPECT_EQ(d->DevType, TSoundDevice::odRegular);
    }
    EXPECT_EQ(ini.Inputs()->Count(), 4);
}

TEST_F(SettingsFiles, ZeroLengthPlayerIniComesBackFromBackup)
{
    TPlayerIni a;
    a.NetBuffer = 1234;
    a.RemotePassword = QStringLiteral("s3cret");
    a.Save(path("player.ini"));
    // The file holds the remote password, so nobody but its owner may have access. The mask drops
    // the owner bits and the expression then removes the user's read and write bits; whatever is
    // left, such as group or other access, fails the test.
    EXPECT_EQ(QFile::permissions(path("player.ini")) & 0x0FFF & ~(QFileDevice::ReadUser | QFileDevice::WriteUser
                                                                  | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
    // Already the first save writes the backup, and the recovery below depends on it.
    ASSERT_TRUE(QFile::exists(path("player.ini.bak")));
    ASSERT_TRUE(testutil::writeFile(path("player.ini"), QByteArray()));
    TPlayerIni b;
    b.Read(path("player.ini"));
    // Recovery from the backup counts as a successful read, so callers see no error for the empty
    // file.
    EXPECT_TRUE(b.ReadSuccessful);
    EXPECT_EQ(b.NetBuffer, 1234);
    EXPECT_EQ(b.RemotePassword, QStringLiteral("s3cret"));
}

TEST_F(SettingsFiles, MissingFileGivesDefaults)
{
    TPlayerIni b;
    b.Read(path("none.ini"));
    // With neither a file nor a backup, the read still reports success and the object keeps its
    // defaults.
    EXPECT_TRUE(b.ReadSuccessful);
    EXPECT_EQ(b.NetBuffer, 5000);
}

// The language is stored as resolved, so the first save fixes it.
TEST_F(SettingsFiles, LanguageIsFixedAtTheFirstSave)
{
    TSystemIni a;
    a.Save(path("system.ini"));
    EXPECT_TRUE(testutil::readFile(path("system.ini")).contains("LangDir = 'En'"));
    TSystemIni b;
    b.SetLangDir(QStringLiteral("De"));
    b.Save(path("system.ini"));
    TSystemIni c;
    // A fresh object is used, so "De" can only have come from the file.
    c.Read(path("system.ini"));
    EXPECT_EQ(c.GetLangDir(), QStringLiteral("De"));
}

TEST_F(SettingsFiles, DataFolderPathRule)
{
    // Expanded paths use forward slashes, so the expected prefix is brought to the same form.
    const QString data = QDir::fromNativeSeparators(dir.path());
    // One leading backslash means a path inside the data folder, two mean a network share, and an
    // absolute path stays where it is. Trailing separators are dropped, the %N placeholder passes
    // through unchanged, and a lone backslash gives an empty path instead of the data folder
    // itself.
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("\\VoiceTracks\\"), data + QStringLiteral("/VoiceTracks")},
        {QStringLiteral("\\Temp\\a_%N.jpg"), data + QStringLiteral("/Temp/a_%N.jpg")},
        {QStringLiteral("\\\\server\\share\\"), QStringLiteral("//server/share")},
        {QStringLiteral("/srv/vt/"), QStringLiteral("/srv/vt")},
        {QStringLiteral("\\"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(com_settings::ExpandDataPath(c.in), c.out) << c.in.toStdString();
}

TEST(Settings, TimeZoneOffsets)
{
    // The sign covers the minutes too: "-05:30" is -5.5 hours, not -4.5. Text without a usable
    // number counts as no offset.
    struct Case {
        const char* text;
        double hours;
    } cases[] = {{"+05:30", 5.5}, {"-03:00", -3}, {"+05:45", 5.75}, {"0", 0}, {"+", 0}, {"+xx:00", 0}, {"-05:30", -5.5}};
    // The function returns a fraction of a day, so the result is multiplied by 24: "+05:30" is
    // about 0.229 days, or 5.5 hours. The tolerance absorbs the rounding of that division.
    for (const Case& c : cases)
        EXPECT_NEAR(com_settings::TimeZoneOffsetFromText(QString::fromLatin1(c.text)) * 24, c.hours, 1e-9) << c.text;
}

TEST(Settings, ClampsAndDefaults)
{
    TPlayerIni p;
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // other two follow it. A value of -1 comes back as 750, 60000 is cut to 30000, and 5000 passes
    // unchanged.
    for (auto [in, out] : {std::pair{-1, 750}, {60000, 30000}, {5000, 5000}}) {
        p.setProperty("TrackListSelectTimeout", in);
        EXPECT_EQ(p.GetTrackListSelectTimeout(), out);
    }
    TSystemIni s;
    s.SetPriority(5);
    // A priority above the range is limited to 2, not rejected.
    EXPECT_EQ(s.GetPriority(), 2);
    TBaseIni b;
    EXPECT_TRUE(b.MixSkipNonZero);
    EXPECT_TRUE(b.MixStartSkipNonZero);
    // A new object has five outputs, while one read from a file with fewer is filled up to seven,
    // so the count depends on whether Read has run.
    EXPECT_EQ(s.OutputDevice()->Count(), 5);
    EXPECT_EQ(s.EQBands()->Count(), 12);
}

TEST(Settings, DeviceMatching)
{
    // GetDeviceIdx answers with a position in this list, so the order of the entries decides the
    // expected numbers. Two entries share the name "Card" to show which one a match by name alone
    // takes.
    const QList<TDeviceListEntry> plain = {{QStringLiteral("id0"), QStringLiteral("No sound")},
                                           {QStringLiteral("idA"), QStringLiteral("Card")},
                                           {QStringLiteral("idB"), QStringLiteral("Card")},
                                           {QStringLiteral("idC"), QStringLiteral("Other")},
                                           {QStringLiteral("off"), QStringLiteral("Off"), false}};
    // The provider is shared by all sound devices and refers to the local list by reference, so it
    // must be removed before this test ends.
    TSoundDevice::SetDeviceListProvider([&](TDeviceListKind k) {
        if (k == TDeviceListKind::Wasapi)
            return QList<TDeviceListEntry>{{QStringLiteral("w1"), QStringLiteral("Mic"), true, false, true}};
        // The ASIO list is empty, and any remaining kind gets the plain list.
        return k == TDeviceListKind::Asio ? QList<TDeviceListEntry>{} : plain;
    });
    // A match on both id and name wins at once, then a name match regardless of letter case, then
    // the id alone: "idC" with an unknown name still gives 3. When nothing fits, an output gives
    // -1, while an input gives -2 with method 0 and -3 with method 1. The special id ":default"
    // gives 1 for an output but 0 for an input.
    struct Case {
        bool input;
        int method;
        TSoundDevice::TOutputDevType type;
        const char* id;
        const char* name;
        int expect;
    } cases[] = {
        {false, 0, TSoundDevice::odMixer, "changed", "card", 2},   // last name match wins
        {false, 0, TSoundDevice::odMixer, "idA", "Card", 1},       // id and name: at once
        {false, 0, TSoundDevice::odMixer, "idC", "Gone", 3},       // id only
        {false, 0, TSoundDevice::odMixer, "x", "Gone", -1},
        {false, 0, TSoundDevice::odMixer, "off", "Off", -1},       // a device that is off is never taken
        {false, 0, TSoundDevice::odMixer, ":default", "", 1},
        {false, 0, TSoundDevice::odMixer, ":decode", "", 0},
        {true, 0, TSoundDevice::odMixer, ":default", "", 0},
        {true, 0, TSoundDevice::odMixer, "x", "Gone", -2},
        {true, 1, TSoundDevice::odMixer, "x", "Gone", -3},
        {true, 1, TSoundDevice::odMixer, "w1", "Mic", 0},
        {false, 1, TSoundDevice::odMixer, "w1", "Mic", -1}, // wrong direction
        {false, 2, TSoundDevice::odMixer, "a", "b", -1},
        {false, 3, TSoundDevice::odMixer, "idA", "Card", -1},
    };
    for (const Case& c : cases) {
        // Inputs and outputs are searched through the same base class, but the chosen type decides
        // which direction is accepted and what a failed search returns.
        std::unique_ptr<TSoundDevice> d;
        if (c.input)
            d = std::make_unique<TInputDevice>();
        else
            d = std::make_unique<TOutputDevice>();
        d->Method = c.method;
        d->DevType = c.type;
        d->DeviceID = QString::fromLatin1(c.id);
        d->DeviceName2 = QString::fromLatin1(c.name);
        EXPECT_EQ(d->GetDeviceIdx(), c.expect) << c.id << " " << c.name << " method " << c.method;
    }
    // Without this the provider would keep a reference to a list that is gone once the test
    // returns.
    TSoundDevice::SetDeviceListProvider(nullptr);
}

TEST(Settings, BroadcastOutputs)
{
    TBroadcastSettings b;
    // A set drops duplicates, so a size of 1000 means that every added output received its own
    // EncoderID.
    QSet<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids.insert(b.BOutputs()->Add()->EncoderID);
    EXPECT_EQ(ids.size(), 1000);
    TBroadcastOutput* o = b.BOutputs()->GetItem(0);
    // Blanks alone count as no server, which makes the output one that only gathers statistics.
    o->sServer = QStringLiteral("   ");
    EXPECT_TRUE(o->StatsOnly());
    o->sServer = QStringLiteral("WMA:host");
    EXPECT_TRUE(o->IsWMA());
    EXPECT_FALSE(o->StatsOnly());
    o->bEnabled = true;
    // Status changes only when it is recomputed, so each change of a setting is followed by this
    // call. The output's own switch is on here, but broadcasting as a whole is still off, and that
    // gives "off".
    b.UpdateEncoderStatus();
    EXPECT_EQ(o->Status, QStringLiteral("off"));
    b.bEnableBroadcast = true;
    b.UpdateEncoderStatus();
    EXPECT_EQ(o->Status, QStringLiteral("idle"));
    o->sServer.clear();
    // With the server cleared, the enabled output counts as statistics only and goes from "idle"
    // to "active".
    b.UpdateEncoderStatus();
    EXPECT_EQ(o->Status, QStringLiteral("active"));
    // The lock is re-entrant.
    TBroadcastSettings::EnterCS();
    b.UpdateEncoderStatus();
    TBroadcastSettings::LeaveCS();

    // The listener history keeps the last 60 samples, oldest first.
    for (int i = 0; i < 75; ++i)
        o->Q.Add(TBOListeners{i, double(i)});
    // Of the samples 0 to 74 the first 15 are dropped, so index 0 holds 15 and index 59 holds 74.
    ASSERT_EQ(o->Q.Count(), 60);
    EXPECT_EQ(o->Q.Item(0).L, 15);
    EXPECT_EQ(o->Q.Item(59).L, 74);
}

TEST(Settings, EffectsRecordNeedsExactly68Bytes)
{
    TFXParams fx;
    fx.AutoAmpOn = true;
    fx.AutoAmpPreset.rate = 0.5f;
    fx.AutoAmpPrs = "Radio";
    const QString text = fx.ToText();
    // The record has a fixed size, so a short preset name such as "Radio" does not shorten the
    // text.
    ASSERT_EQ(text.size(), 68);
    TFXParams back;
    EXPECT_TRUE(back.FromText(text));
    EXPECT_TRUE(back.AutoAmpOn);
    EXPECT_FLOAT_EQ(back.AutoAmpPreset.rate, 0.5f);
    EXPECT_EQ(back.AutoAmpPrs, QByteArray("Radio"));
    // At 67 the last character is cut off. At 69 left() returns the whole 68 characters and an "x"
    // is added, so the record is one too long.
    for (int len : {67, 69}) {
        // Each length starts from a copy with the rate at 0.5. That way the 0.1 found afterwards
        // shows that a refused text resets the preset, while the on switch keeps its value.
        TFXParams r = back;
        EXPECT_FALSE(r.FromText(text.left(len) + QString(len > 68 ? QStringLiteral("x") : QString())));
        EXPECT_FLOAT_EQ(r.AutoAmpPreset.rate, 0.1f);
        EXPECT_TRUE(r.AutoAmpOn); // kept
    }
}

} // namespace
