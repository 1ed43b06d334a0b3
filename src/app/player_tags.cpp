#include "player_tags.h"

#include "TagEdit.h"
#include "Tagger.h"
#include "com_settings.h"
#include "com_settings_database.h"
#include "com_settings_datafolder.h"
#include "db_sqlite.h"

namespace player_tags {

bool Start()
{
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys)
        return false;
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
    db_sqlite::UninstallSettingsSeams();
    Tagger::FreeTagLoader();
}

} // namespace player_tags
