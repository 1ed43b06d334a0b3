// The tag document of a remote "writetag" request: read whole (it must be well-formed; the
// first File element counts), every attribute taken into the track's information and written
// to a scratch MP3's tags and the library database; then read back.
// fuzz-cap: none
#include "fuzz_common.h"

#include "TagEdit.h"
#include "Tagger.h"
#include "com_settings.h"
#include "cv_remote_library.h"
#include "db_sqlite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        com_settings::PlayerIni()->RemoteAllowedFolders = {fuzz::TempDir().path()};
        Tagger::InitTagLoader();
        return true;
    }();
    (void)once;
    // The database is opened and closed around each input as the program opens it at start-up
    // and closes it before it ends (a module left to the exit handlers would log after the
    // logger's own thread data is gone).
    db_sqlite::InstallSettingsSeams();
    TDatabaseParams p;
    p.DBPath = fuzz::TempDir().filePath(QStringLiteral("tracks.db"));
    p.UsrDir = fuzz::TempDir().path();
    TagEdit::InitDatabase(aiSQLite, p);
    const QByteArray mp3 = fuzz::SilentMp3();
    const QString file = fuzz::WriteInput(QStringLiteral("track.mp3"), reinterpret_cast<const uint8_t*>(mp3.constData()), size_t(mp3.size()));
    const QString r = cv_remote::WriteTagXML(file, fuzz::Text(data, size));
    if (r != QLatin1String("OK") && !r.startsWith(QLatin1String("Error: "))) __builtin_trap();
    TPlaylistEntry e;
    TagEdit::ReadTrackInfo(file, e, TagEdit::rfAddInfo);
    db_sqlite::UninstallSettingsSeams();
    volatile quint64 sink = quint64(r.size() + e.Title.size() + e.Artist.size());
    (void)sink;
    return 0;
}
