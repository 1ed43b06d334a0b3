// The path check for requests from outside, on real files, folders and links.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "test_util.h"

namespace {

// Sets up three separate folder trees: the user folder, a music library and a place that is off
// limits unless a setting names it. Tests then ask IsPathAllowed about real files in them.
class PathCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid() && FOutside.isValid() && FLibrary.isValid());
        com_settings::SetUserDir(FData.path());
        com_settings::CreateGlobalSettings();
        for (const QString& f : {Data("VoiceTracks/vt.mp3"), Data("Music/song.mp3"), Outside("secret.txt"),
                                 Library("track.flac"), Outside("Voice/v.wav")})
            ASSERT_TRUE(testutil::writeFile(f, "x"));
        // Both links lie inside the allowed Music folder but lead out of it, one to a file and one
        // to a whole folder. A check on the path text alone would let them through.
        ASSERT_TRUE(QFile::link(Outside("secret.txt"), Data("Music/link.mp3")));
        ASSERT_TRUE(QFile::link(FOutside.path(), Data("Music/linkdir")));
    }
    void TearDown() override
    {
        // The provider set in a test captures the fixture, so it must be gone before the fixture
        // is destroyed.
        com_settings::SetLibraryFoldersProvider({});
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
    QString Data(const char* name) const { return FData.filePath(QString::fromUtf8(name)); }
    QString Outside(const char* name) const { return FOutside.filePath(QString::fromUtf8(name)); }
    QString Library(const char* name) const { return FLibrary.filePath(QString::fromUtf8(name)); }

    QTemporaryDir FData, FOutside, FLibrary;
};

TEST_F(PathCheckTest, RemoteRequestsStayInsideTheAllowedRoots)
{
    // Makes the library an allowed root; the second test sets no provider and sees the same file
    // refused.
    com_settings::SetLibraryFoldersProvider([this] { return QStringList{FLibrary.path()}; });
    // The temporary folders lie side by side, so "Music/../../" plus this name climbs out of the
    // user folder and into the outside one.
    const QString outsideName = QFileInfo(FOutside.path()).fileName();
    const struct {
        QString path;
        bool allowed;
    } cases[] = {
        {Data("Music/song.mp3"), true},
        {Data("VoiceTracks/vt.mp3"), true},
        {Library("track.flac"), true},
        {Data("Music/../Music/song.mp3"), true},
        {Outside("secret.txt"), false},
        {Data("Music/../../") + outsideName + QStringLiteral("/secret.txt"), false},
        {Data("Music/link.mp3"), false},
        {Data("Music/linkdir/secret.txt"), false},
        {Data("Music"), false},               // a folder
        {Data("Music/none.mp3"), false},      // missing
        {QStringLiteral("Music/song.mp3"), false}, // relative
        {QStringLiteral("/dev/null"), false},
        {QStringLiteral("/proc/self/status"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(com_settings::IsPathAllowed(c.path, com_settings::kPathFromRemote), c.allowed);
        // Local requests are not limited: even missing, relative and empty paths pass.
        EXPECT_TRUE(com_settings::IsPathAllowed(c.path, com_settings::kPathFromLocal));
    }
}

TEST_F(PathCheckTest, TheSettingReplacesTheDefaultRoots)
{
    TPlayerIni* player = com_settings::PlayerIni();
    // The default roots follow this setting, so a file outside the user folder becomes reachable
    // once its folder holds the voice tracks.
    player->VoiceTracksFolder = FOutside.filePath(QStringLiteral("Voice"));
    EXPECT_TRUE(com_settings::IsPathAllowed(Outside("Voice/v.wav"), com_settings::kPathFromRemote));
    EXPECT_FALSE(com_settings::IsPathAllowed(Library("track.flac"), com_settings::kPathFromRemote));

    // The first entry is relative and has Windows separators at both ends; it must resolve to the
    // Music folder below the user folder.
    player->RemoteAllowedFolders = {QStringLiteral("\\Music\\"), FLibrary.path()};
    EXPECT_EQ(com_settings::AllowedPathRoots(), QStringList({Data("Music"), FLibrary.path()}));
    EXPECT_TRUE(com_settings::IsPathAllowed(Data("Music/song.mp3"), com_settings::kPathFromRemote));
    EXPECT_TRUE(com_settings::IsPathAllowed(Library("track.flac"), com_settings::kPathFromRemote));
    // Once the list is set, the voice track folder is no longer a root by itself, neither the one
    // in the user folder nor the one configured above.
    EXPECT_FALSE(com_settings::IsPathAllowed(Data("VoiceTracks/vt.mp3"), com_settings::kPathFromRemote));
    EXPECT_FALSE(com_settings::IsPathAllowed(Outside("Voice/v.wav"), com_settings::kPathFromRemote));

    // Even a root of "/" never opens the system's own file systems.
    player->RemoteAllowedFolders = {QStringLiteral("/")};
    // Shows that "/" really took effect as a root, so the refusal below comes from the rule for
    // system paths and not from an ignored setting.
    EXPECT_TRUE(com_settings::IsPathAllowed(Outside("secret.txt"), com_settings::kPathFromRemote));
    EXPECT_FALSE(com_settings::IsPathAllowed(QStringLiteral("/proc/self/status"), com_settings::kPathFromRemote));
}

} // namespace
