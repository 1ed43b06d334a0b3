// Every settings class starts at its defaults whatever the memory held before: an object built
// in memory filled with 0x00 bytes writes the same text as one built in memory filled with 0xFF
// bytes. A field without an initial value shows as a difference (and as undefined behaviour
// under the sanitizers when it is an enumeration). Reading a settings file takes memory for
// what the file holds.
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_plgen.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "cv_utils_state.h"
#include "hv_persist.h"
#include "hv_utils_persist.h"
#include "test_util.h"

namespace {

// Builds a T in memory first filled with `fill` and returns its text form.
template <class T>
QByteArray TextBuiltOver(unsigned char fill)
{
    void* raw = ::operator new(sizeof(T), std::align_val_t(alignof(T)));
    std::memset(raw, fill, sizeof(T));
    // The fill must reach memory: the compiler may treat stores before a constructor as dead.
    asm volatile("" : : "r"(raw) : "memory");
    T* obj = new (raw) T();
    const QByteArray text = hv_persist::ComponentToText(obj);
    obj->~T();
    ::operator delete(raw, std::align_val_t(alignof(T)));
    return text;
}

struct DefaultsCase {
    const char* name;
    QByteArray (*over)(unsigned char);
    const char* freshKey; // a key made anew for every object (an identifier), or nullptr
};

template <class T>
DefaultsCase Case(const char* name, const char* freshKey = nullptr)
{
    return {name, &TextBuiltOver<T>, freshKey};
}

// The text without the line of `key`.
std::string Without(const QByteArray& text, const char* key)
{
    QList<QByteArray> lines = text.split('\n');
    if (key)
        lines.removeIf([key](const QByteArray& l) { return l.trimmed().startsWith(QByteArray(key) + " = "); });
    return lines.join('\n').toStdString();
}

class SettingsDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(SettingsDefaults, SameTextWhateverTheMemoryHeld)
{
    const QByteArray zeros = GetParam().over(0x00);
    const QByteArray ones = GetParam().over(0xFF);
    EXPECT_EQ(Without(zeros, GetParam().freshKey), Without(ones, GetParam().freshKey));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SettingsDefaults,
    ::testing::Values(
        // files
        Case<TPlayerIni>("PlayerIni"), Case<TSystemIni>("SystemIni"), Case<TBaseIni>("BaseIni"),
        Case<TProfileStd>("ProfileStd"), Case<TCVStyle>("Style"), Case<TGenSettings>("GenPreset"),
        Case<TComGenSettings>("GenCommon"), Case<TUACUsersClass>("Users"), Case<TPlaylistState>("PlaylistState"),
        // collection items
        Case<TPlFileType>("FileType"), Case<THTTPRequest>("HTTPRequest"), Case<TIntegerItem>("IntegerItem"),
        Case<TStringItem>("StringItem"), Case<TMyColumn>("Column"), Case<TPlaylistTab>("PlaylistTab"),
        Case<TOutputDevice>("OutputDevice"), Case<TInputDevice>("InputDevice"),
        Case<TBroadcastOutput>("BroadcastOutput", "EncoderID"), Case<TCustomEncoder>("CustomEncoder"), Case<TDSPItemC>("DSPItem"),
        Case<TEQBandsBand>("EQBand"), Case<TCartItem>("CartItem"), Case<TCartPanelSetItem>("CartPanelSetItem"),
        Case<TAutoJingle>("AutoJingle"), Case<TIntListItem>("IntListItem"), Case<TRelatedArtistItem>("RelatedArtist"),
        Case<TPriorityRule>("PriorityRule"), Case<TSeparationRule>("SeparationRule"), Case<TTagRule>("TagRule"),
        Case<TCategory>("Category", "CategoryID"), Case<TUACUser>("User"), Case<TPlaylistStateItem>("PlaylistStateItem")),
    [](const ::testing::TestParamInfo<DefaultsCase>& info) { return std::string(info.param.name); });

// Files that leave the fields at their defaults read as the defaults and write nothing more.
TEST(SettingsDefaults, ReadFilesLeaveUnsetFieldsAtTheirDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString player = dir.filePath(QStringLiteral("player.ini"));
    ASSERT_TRUE(testutil::writeFile(player, "object PlayerIni: TPlayerIni\r\n  VisSource = vsInput1\r\nend\r\n"));
    TPlayerIni ini;
    ini.Read(player);
    EXPECT_TRUE(ini.ReadSuccessful);
    EXPECT_EQ(ini.VisSource, vsInput1);
    ini.VisSource = vsAudioMix;
    EXPECT_FALSE(hv_persist::ComponentToText(&ini).contains("VisSource"));

    const QString profileFile = dir.filePath(QStringLiteral("profile.ini"));
    ASSERT_TRUE(testutil::writeFile(profileFile, "object Profile: TProfileStd\r\n  AutoJingles = <\r\n    item\r\n    end>\r\nend\r\n"));
    TProfileStd profile;
    profile.Read(profileFile);
    ASSERT_EQ(profile.AutoJingles()->Count(), 1);
    const TAutoJingle* rule = profile.AutoJingles()->Items(0);
    EXPECT_EQ(rule->CondField, TAutoJingle::cfArtist);
    EXPECT_EQ(rule->CondRule, TAutoJingle::crStarts);
    EXPECT_EQ(rule->CondField2, TAutoJingle::cfArtist);
    EXPECT_EQ(rule->CondRule2, TAutoJingle::crStarts);
    const QByteArray text = hv_persist::ComponentToText(&profile);
    EXPECT_FALSE(text.contains("CondField")) << text.constData();
    EXPECT_FALSE(text.contains("CondRule")) << text.constData();
}

// In a child process: limits the address space to 16 MiB more than it holds, reads both
// files into `ini` and exits 0 when both were read.
[[noreturn]] void ReadWithLittleMemory(TPlayerIni& ini, const QString& empty, const QString& small)
{
    long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
    const rlimit lim{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0)
        _exit(3);
    try {
        try {
            hv_utils::LoadComponentFromTextFile(&ini, empty);
        } catch (const EParserError&) {
            // an empty file is no text form: the readers keep their defaults
        }
        hv_utils::LoadComponentFromTextFile(&ini, small);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        _exit(2);
    }
    _exit(ini.NetBuffer == 4000 ? 0 : 1);
}

// Reading a settings file takes memory for what the file holds, not for the largest file
// accepted: in a child process whose address space may grow by only 16 MiB, an empty and a
// small file still read. Past the 64 MiB limit the file is refused without being read.
TEST(SettingsDefaults, ReadTakesMemoryForWhatTheFileHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.ini"));
    const QString small = dir.filePath(QStringLiteral("small.ini"));
    ASSERT_TRUE(testutil::writeFile(empty, QByteArray()));
    ASSERT_TRUE(testutil::writeFile(small, "object PlayerIni: TPlayerIni\r\n  NetBuffer = 4000\r\nend\r\n"));

    TPlayerIni ini; // built outside the limit: its constructor is not what is measured
    const std::string style = ::testing::GTEST_FLAG(death_test_style);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(ReadWithLittleMemory(ini, empty, small), ::testing::ExitedWithCode(0), "");
    ::testing::GTEST_FLAG(death_test_style) = style;

    // One byte past the limit: refused from the size alone (a sparse file, nothing to read),
    // and what was read before stays.
    hv_utils::LoadComponentFromTextFile(&ini, small);
    const QString huge = dir.filePath(QStringLiteral("huge.ini"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1));
    }
    try {
        hv_utils::LoadComponentFromTextFile(&ini, huge);
        ADD_FAILURE() << "a file past the limit was read";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), QStringLiteral("File \"%1\" is too large").arg(huge).toUtf8().constData());
    }
    EXPECT_EQ(ini.NetBuffer, 4000);
}

} // namespace
