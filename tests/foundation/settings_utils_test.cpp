// Service routines over the settings: encoder names, the no-sound check, proxies, the
// profile's clock format and local date texts.
#include <QLocale>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils.h"
#include "soundnet.h"

namespace {

// Runs the settings service routines against freshly created global settings, built before each
// test and freed after it. A test writes to the shared settings objects or registers a current
// profile, then calls a cv_utils routine that takes its input from there. The settings, the
// current profile and the default locale are process-wide, so the teardown resets all three.
class SettingsUtils : public ::testing::Test {
protected:
    void SetUp() override { com_settings::CreateGlobalSettings(); }
    void TearDown() override
    {
        // The clock test registers a profile on its own stack, gone by now, so the pointer is
        // dropped before the settings are freed.
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        QLocale::setDefault(QLocale::system());
    }
};

TEST_F(SettingsUtils, EncoderNamesContinueWithUserEncoders)
{
    com_settings::PlayerIni()->CustomEncoders()->Add()->Name = QStringLiteral("Opus low");
    const struct {
        int index;
        // Indexes 0 to 6 are built in, so the first user encoder is 7; outside the list the name
        // is empty.
        const char* name;
    } cases[] = {{-1, ""}, {0, "MP3"}, {3, "AAC+"}, {6, "WMA"}, {7, "Opus low"}, {8, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(cv_utils::GetEncoderName(c.index), QString::fromUtf8(c.name)) << c.index;
}

TEST_F(SettingsUtils, NoSoundOutputNeedsBothFirstSlotsSilent)
{
    TOutputDevicesList* out = com_settings::SystemIni()->OutputDevice();
    // The cases write to slots 0 and 1, so both must exist.
    while (out->Count() < 2)
        out->Add();
    const struct {
        int method0;
        const char* id0;
        int method1;
        const char* id1;
        bool noSound;
    } cases[] = {
        {-1, "", -1, "", true},
        {0, ":decode", -1, "x", true},
        {0, ":decode", 0, ":decode", true},
        {0, ":default", -1, "", false},
        {-1, "", 1, ":decode", false},
    };
    for (const auto& c : cases) {
        out->GetItem(0)->Method = c.method0;
        out->GetItem(0)->DeviceID = QString::fromUtf8(c.id0);
        out->GetItem(1)->Method = c.method1;
        out->GetItem(1)->DeviceID = QString::fromUtf8(c.id1);
        EXPECT_EQ(cv_utils::IsNoSoundOutput(), c.noSound) << c.method0 << c.id0 << c.method1 << c.id1;
    }
}

TEST_F(SettingsUtils, ProxiesReachTheSoundLayer)
{
    com_settings::SystemIni()->InetStreamProxy = QStringLiteral("user:pw@proxy:8080");
    cv_utils::ApplyProxySettings();
    EXPECT_EQ(platform::sound::netProxy(), "user:pw@proxy:8080");
    EXPECT_EQ(platform::sound::castProxy(), "");
}

TEST_F(SettingsUtils, ClockFormatFollowsProfileAndLocale)
{
    TProfile p;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(p.Clock24h());
    com_settings::SetCurrentProfile(&p);
    // The text depends on the registered profile; under the US locale 14:07:09 turns into a PM
    // time.
    EXPECT_TRUE(cv_utils::FormatDateText(QStringLiteral("2024-03-05 14:07:09")).contains(QLatin1String("PM")));
    p.ForceClock24h = true;
    EXPECT_TRUE(p.Clock24h());
    const QString text = cv_utils::FormatDateText(QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_TRUE(text.endsWith(QLatin1String(" 14:07:09"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat)));

    // With the force off, the German locale alone gives 24 hours.
    p.ForceClock24h = false;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(p.Clock24h());
    // Text that is no valid date, such as month 13, comes back unchanged.
    for (const char* bad : {"", "yesterday", "2024-13-01 10:00"})
        EXPECT_EQ(cv_utils::FormatDateText(QString::fromUtf8(bad)), QString::fromUtf8(bad));
}

} // namespace
