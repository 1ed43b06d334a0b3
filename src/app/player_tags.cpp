#include "player_tags.h"

#include "TagEdit.h"
#include "TrackList.h"
#include "Tagger.h"
#include "com_settings.h"
#include "com_settings_database.h"
#include "com_settings_datafolder.h"
#include "db_sqlite.h"
#include "dm_services.h"
#include "thrd_BaseUpdate.h"

namespace player_tags {

bool Start()
{
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys)
        return false;
    // The process-wide track list: the data module gives it to the main player, loads its
    // state when it starts and saves it (final) when it stops.
    auto& lib = dm_services::Services().Library;
    lib.TrackList = [] { return static_cast<TTrackListBase*>(&TrackList::Instance()); };
    lib.LoadTrackListState = [] { TrackList::Instance().LoadState(); };
    lib.SaveTrackListState = [] { TrackList::Instance().SaveState(false); };
    lib.TrackSelected = [](const QString& fn) { return TrackList::Instance().TrackSelected(fn); };
    lib.StartMakeLibrary = thrd_BaseUpdate::StartMakeLibrary;
    // First phase: the tag loader.
    Tagger::ApplySettings(*sys);
    // Second phase: the database by the storage kind, then the editor parameters.
    db_sqlite::InstallSettingsSeams();
    const bool connected = com_settings::ConnectDatabase();
    TagEdit::SetTagEditorParams(TagEdit::TTagEditorParams::Create(
        com_settings::DataFolder() + QStringLiteral("nocover.png"), sys->UseAPEv2TagForFlac,
        sys->ReadCoverArtFromFolder, sys->TagEditKeepModifiedTime));
    return connected;
}

QString LastDatabaseError() { return TagEdit::GetLastDatabaseError(); }

void Stop()
{
    auto& lib = dm_services::Services().Library;
    lib.TrackList = nullptr;
    lib.LoadTrackListState = nullptr;
    lib.SaveTrackListState = nullptr;
    lib.TrackSelected = nullptr;
    lib.StartMakeLibrary = nullptr;
    db_sqlite::UninstallSettingsSeams();
    Tagger::FreeTagLoader();
}

} // namespace player_tags
