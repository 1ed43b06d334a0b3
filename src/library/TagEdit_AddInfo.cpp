// Where the station's additional track information lives (the storage kind of the run) and
// the database copy kept beside every kind.
#include <QDir>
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

// Whether an own container (stream or side file) is there; other containers are the audio
// file itself.
bool ContainerPresent(const QString& container)
{
    if (AltStream::IsStreamName(container))
        return AltStream::Exists(container);
    if (IsSideFile(container))
        return QFileInfo::exists(container);
    return true;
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
    bool found = true;
    const bool ok = ReadAddInfoAPE(name, Entry, found);
    // No stream and no side file (a copy that dropped it, an editor that rewrote the file):
    // the database copy answers and stays as it is.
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
    AFound = moveDue || ContainerPresent(container);
    bool ok = moveDue || tag.ReadFromFile(container);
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

bool TTagManager::WriteAddInfo(const QString& FN, qint64 TrackId, const TPlaylistEntry& Entry)
{
    if (hv_utils::IsLineIn(FN) || !QFileInfo(FN).isFile())
        return false;
    const TAddInfoStorageType kind = TagEdit::StorageType();
    if (kind == aiAPE) {
        if (!hv_utils::IsVideoFile(FN))
            WriteAddInfoAPE(TagEdit::GetAddInfoStreamName(FN), Entry, false);
    } else if (kind == aiFile || kind == aiFileSubdir) {
        const QString side = GetSideFileName(FN);
        if (kind == aiFileSubdir)
            QDir().mkpath(QFileInfo(side).path());
        WriteAddInfoAPE(side, Entry, true);
    }
    return dmSQLite && dmSQLite->SetTrackParams(TrackId, Entry);
}
