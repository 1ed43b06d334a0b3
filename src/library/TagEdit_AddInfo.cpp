// Where the station's additional track information lives (the storage kind of the run) and
// the database copy kept beside every kind.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "APETag.h"
#include "AltStream.h"
#include "TagEdit.h"
#include "cv_utils_state.h"
#include "db_sqlite.h"
#include "hv_utils_items.h"

namespace {

bool IsSideFile(const QString& name)
{
    return APETag::IsAddInfoContainer(name) && !AltStream::IsStreamName(name);
}

bool GetParams(qint64 TrackId, TPlaylistEntry& Entry)
{
    bool valid = false;
    return dmSQLite && dmSQLite->GetTrackParams(TrackId, Entry, valid);
}

} // namespace

QString TTagManager::GetSideFileName(const QString& FN) const
{
    if (TagEdit::StorageType() == aiFile)
        return FN + APETag::AddInfoFileExt;
    return hv_utils::ExtractFilePath(FN) + QStringLiteral(".cvdata/") + hv_utils::ExtractFileName(FN) +
           APETag::AddInfoFileExt;
}

void TTagManager::ShowAddInfoError(const QString& AContainer)
{
    if (FAddInfoErrorFlag)
        return;
    FAddInfoErrorFlag = true;
    cv_utils::ReportPlaybackError(
        QStringLiteral("Unable to store additional track information. Please check if path is writeable. File name: ") +
        AContainer);
}

bool TTagManager::ReadAddInfo(const QString& FN, qint64 TrackId, TPlaylistEntry& Entry, bool FromDatabase)
{
    if (hv_utils::IsLineIn(FN))
        return false;
    const TAddInfoStorageType kind = TagEdit::StorageType();
    if (FromDatabase || kind == aiSQLite || kind == aiMySQL)
        return GetParams(TrackId, Entry);
    QString name;
    if (kind == aiAPE) {
        if (hv_utils::IsVideoFile(FN))
            return false;
        name = FN;
    } else if (kind == aiFile || kind == aiFileSubdir) {
        name = GetSideFileName(FN);
    } else {
        return false;
    }
    // A write that could not reach the container left an old copy there: the database has
    // the newer values.
    if (FStaleAddInfo.contains(FN))
        return GetParams(TrackId, Entry);
    bool found = true;
    const bool ok = ReadAddInfoAPE(name, Entry, found);
    // No valid tag where it should be (a copy that dropped the stream, an editor that
    // stripped the block, an interrupted or emptied side file): the database copy answers and
    // nothing is written back.
    if (ok && !found)
        return GetParams(TrackId, Entry);
    if (ok && dmSQLite)
        dmSQLite->SetTrackParams(TrackId, Entry);
    return ok;
}

bool TTagManager::ReadAddInfoAPE(const QString& AName, TPlaylistEntry& Entry, bool& AFound)
{
    const bool sideFile = IsSideFile(AName);
    const QString container = sideFile ? AName : TagEdit::GetAddInfoStreamName(AName);
    TAPETag tag;
    bool moveDue = false;
    if (!sideFile && !TagEdit::GetTagEditorParams().ApeForFlac &&
        hv_utils::ExtractFileExt(AName).toLower() == u".flac" && !AltStream::Exists(container)) {
        // Additional information written into the FLAC file itself moves into its stream.
        if (tag.ReadFromFile(AName) && tag.Exists())
            moveDue = true;
        else
            tag.Clear();
    }
    bool ok = moveDue || tag.ReadFromFile(container);
    AFound = moveDue || (ok && tag.Valid());
    if (!ok || !AFound)
        return ok;
    APEToAddInfo(tag, Entry);
    if (moveDue) {
        AddInfoToAPE(Entry, tag);
        ok = tag.WriteToFile(container);
        // The tag leaves the FLAC file only once its copy is safely in the stream; a tag the
        // stream refuses (too large for an attribute) stays where it is.
        if (ok)
            TAPETag().RemoveTagFromFile(AName);
        else
            ShowAddInfoError(container);
    }
    return ok;
}

bool TTagManager::WriteAddInfoAPE(const QString& AContainer, const TPlaylistEntry& Entry, bool WithBaseName)
{
    TAPETag tag;
    if (!tag.ReadFromFile(AContainer))
        return false;
    AddInfoToAPE(Entry, tag);
    if (WithBaseName)
        tag.EditField(QByteArray("BASEFN"), hv_utils::ExtractFileName(Entry.Filename).toLower().toUtf8());
    if (tag.WriteToFile(AContainer))
        return true;
    ShowAddInfoError(AContainer);
    return false;
}

void TTagManager::DropStaleContainer(const QString& FN, const QString& AContainer)
{
    bool removed = false;
    if (AltStream::IsStreamName(AContainer))
        removed = AltStream::Remove(AContainer);
    else if (IsSideFile(AContainer))
        removed = !QFileInfo::exists(AContainer) || QFile::remove(AContainer);
    if (!removed)
        FStaleAddInfo.insert(FN);
}

bool TTagManager::WriteAddInfo(const QString& FN, qint64 TrackId, const TPlaylistEntry& Entry)
{
    if (hv_utils::IsLineIn(FN) || !QFileInfo(FN).isFile())
        return false;
    const TAddInfoStorageType kind = TagEdit::StorageType();
    QString container;
    if (kind == aiAPE) {
        if (!hv_utils::IsVideoFile(FN))
            container = TagEdit::GetAddInfoStreamName(FN);
    } else if (kind == aiFile || kind == aiFileSubdir) {
        container = GetSideFileName(FN);
        if (kind == aiFileSubdir)
            QDir().mkpath(QFileInfo(container).path());
    }
    if (!container.isEmpty()) {
        if (WriteAddInfoAPE(container, Entry, kind != aiAPE))
            FStaleAddInfo.remove(FN);
        else
            DropStaleContainer(FN, container);
    }
    return dmSQLite && dmSQLite->SetTrackParams(TrackId, Entry);
}
