// The music of the library benchmarks: small stand-in files (not audio) known to tracks.db
// with their track rows and fresh cache rows, so that no audio file is ever opened.
#pragma once
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "TagEdit.h"
#include "Tagger.h"
#include "bench_main.h"
#include "db_sqlite.h"

namespace benchlib {

// The program's scratch folder.
inline QTemporaryDir& ScratchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Opens <scratch>/tracks.db (SQLite) through the track-information manager, with the tag
// loader. Both close at the end of the program, while Qt still runs.
inline void OpenTrackDatabase()
{
    Tagger::InitTagLoader();
    TDatabaseParams p;
    p.DBPath = ScratchDir().path() + "/tracks.db";
    p.UsrDir = ScratchDir().path();
    TagEdit::InitDatabase(aiSQLite, p);
    benchmain::AtEnd([] {
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
    });
}

// Writes a small file at APath (its folder made as needed) and gives it a track row, tag and
// length cache rows from ATags and the track parameters of AParams (ATags when null).
inline void AddKnownFile(const QString& APath, const TPlaylistEntry& ATags, const TPlaylistEntry* AParams = nullptr)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile file(APath);
    file.open(QIODevice::WriteOnly);
    file.write("not audio");
    file.close();
    TPlaylistEntry t = ATags;
    t.Filename = APath;
    const qint64 id = dmSQLite->GetTrackId(APath, true);
    // One row per kind: a set of both kinds writes nothing.
    dmSQLite->CacheSet(APath, id, t, crTag);
    dmSQLite->CacheSet(APath, id, t, crLength);
    if (AParams) {
        TPlaylistEntry p = *AParams;
        p.Filename = APath;
        dmSQLite->SetTrackParams(id, p);
    } else {
        dmSQLite->SetTrackParams(id, t);
    }
}

} // namespace benchlib
