#include "player_tags.h"

#include "TagEdit.h"
#include "Tagger.h"
#include "TrackList.h"
#include "cv_settingsbackup.h"
#include "db_sqlite.h"
#include "dm_services.h"
#include "thrd_BaseUpdate.h"

namespace player_tags {

void Start()
{
    // The process-wide track list: the data module gives it to the main player, loads its
    // state when it starts and saves it (final) when it stops.
    auto& lib = dm_services::Services().Library;
    lib.TrackList = [] { return static_cast<TTrackListBase*>(&TrackList::Instance()); };
    lib.LoadTrackListState = [] { TrackList::Instance().LoadState(); };
    lib.SaveTrackListState = [] { TrackList::Instance().SaveState(false); };
    lib.TrackSelected = [](const QString& fn) { return TrackList::Instance().TrackSelected(fn); };
    lib.StartMakeLibrary = thrd_BaseUpdate::StartMakeLibrary;
    // "createbackup": the library's copy beside the zip, made after it on the backup worker;
    // a failure is a report line.
    lib.DatabaseBackup = [](const QString& AFileName) {
        cv_settingsbackup::DatabaseBackupCreate(dmSQLite ? dmSQLite->DatabaseFile() : QString(), AFileName,
                                                [AFileName](bool AOk, const QString& AError) {
                                                    if (!AOk)
                                                        cv_settingsbackup::ReportBackupError(
                                                            QStringLiteral("Unable to create backup \"%1\". Error: %2").arg(AFileName, AError),
                                                            true, false);
                                                });
        return true;
    };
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
    lib.DatabaseBackup = nullptr;
    db_sqlite::UninstallSettingsSeams();
    Tagger::FreeTagLoader();
}

} // namespace player_tags
