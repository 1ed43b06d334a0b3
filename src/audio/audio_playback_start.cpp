// TPlayback: starting an item (special items, track information, play count, skip rules,
// the engine and its marks, levels, bed and events).
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "audio_levels.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "audio_prepare.h"
#include "com_settings.h"
#include "cv_engines.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "messagewindow.h"
#include "playlist_services.h"
#include "sound.h"
#include "timer.h"

namespace {

// Folders are matched as they are (stored Windows paths never name a folder here); a
// trailing "\\" marks a folder to be played in random order.
bool isFolder(const QString& AName) {
    const QString dir = AName.size() > 1 && AName.endsWith(u'\\') ? AName.chopped(1) : AName;
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

QString randomLine(const QString& ALines) {
    QStringList lines = ALines.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return QString();
    return lines.at(QRandomGenerator::global()->bounded(qint32(lines.size())));
}

} // namespace

bool TPlayback::IsExpandable(const QString& AName) {
    using namespace hv_utils;
    // A special item may end in a list's extension ("container=...|x.m3u8"): it is no list.
    if (IsContainerEntry(AName) || IsTTSEntry(AName) || IsSayTimeEntry(AName) || IsTeaserEntry(AName)) return false;
    return (IsPlaylistFile(AName) && !IsURL(AName)) || isFolder(AName);
}

bool TPlayback::IsPlainAudioFile(const QString& AName) {
    using namespace hv_utils;
    if (IsURL(AName) || IsCDTrack(AName) || IsVideoFile(AName) || IsLineIn(AName) || IsPauseEntry(AName) ||
        IsDTMFEntry(AName) || IsTTSEntry(AName) || IsSayTimeEntry(AName))
        return false;
    return !(cv_utils::IsCommand(AName) || cv_utils::IsCommandItem(AName) || IsPlaylistFile(AName) ||
             IsTeaserEntry(AName) || IsContainerEntry(AName));
}

bool TPlayback::AllowUpdatePlaycount() {
    bool allow = PlaycountUpdate && !MixDown;
    if (OnAllowUpdatePlaycount) OnAllowUpdatePlaycount(this, allow);
    return allow;
}

qint32 TPlayback::ExpandPlaylistItem(TPlaylist* APlaylist, qint32 AIndex) { return ExpandItem(APlaylist, AIndex); }

qint32 TPlayback::ExpandItem(TPlaylist* APlaylist, qint32 AIndex, const QString& AName) {
    if (AIndex < 0 || AIndex >= APlaylist->Count())
        throw EArgumentOutOfRange(
            QStringLiteral("Argument out of range (%1/%2).").arg(AIndex).arg(APlaylist->Count()).toStdString());
    TPlaylistItem* item = APlaylist->Items(AIndex);
    const QString name = AName.isEmpty() ? item->FN : AName;
    const bool queued = FPlaybackQueue->Queued(APlaylist, item);
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.BroadcastTitle = item->BroadcastTitle;
    params.Scheduled = item->Scheduled;
    params.Expires = item->Expires;
    params.ExpireAction = item->ExpireAction;
    params.EventId = item->EventId;
    params.DurationLimit = item->DurationLimit;
    params.DTMFExit = item->DTMFExit;
    params.IsFolder = isFolder(name);
    params.Position = AIndex;
    if (item == FLastStarted.OriginalItem) FLastStarted.OriginalItem = nullptr;
    APlaylist->DelTrack(AIndex);
    DoReportEvent((params.IsFolder ? QStringLiteral("Inserting from folder: ") : QStringLiteral("Inserting playlist: ")) +
                      name,
                  2);
    const qint32 inserted = std::max(0, APlaylist->InsertTracks(name, params));
    DoReportEvent(QStringLiteral("Inserted %1 tracks.").arg(inserted), 2);
    if (!params.IsFolder && !QFileInfo::exists(name))
        DoReportEvent(QStringLiteral("Playlist/folder does not exist: %1").arg(name), 0);
    if (queued && inserted > 0 && FPlaybackQueue->Count() > 0)
        for (qint32 i = AIndex + 1; i < AIndex + inserted && i < APlaylist->Count(); ++i)
            FPlaybackQueue->Add(APlaylist, APlaylist->Items(i));
    return inserted;
}

// 0 play the item, 1 stop, 2 go on to the next item. AName receives the name to play.
qint32 TPlayback::SpecialItemStep(QString& AName) {
    qint32 result = 0;
    QString cmdName;
    for (int pass = 0; pass < 2; ++pass) {
        QString name = pass == 1 && !cmdName.isEmpty() ? cmdName : FCurrentPlaylist->CurrentTrack()->FN;
        if (IsExpandable(name)) {
            int expansions = 0;
            while (IsExpandable(name)) {
                if (ExternalProcs.GetFileAllowDelete) ExternalProcs.GetFileAllowDelete(name);
                const qint32 idx = FCurrentPlaylist->GetCurrentTrackIndex();
                if (idx < 0) return 1;
                const qint32 inserted = ExpandItem(FCurrentPlaylist, idx, name);
                if (inserted > 0 && idx < FCurrentPlaylist->Count()) {
                    TPlaylistItem* it = FCurrentPlaylist->Items(idx);
                    FCurrentPlaylist->SetCurrentTrack(it);
                    name = it->FN;
                    if (++expansions >= 10) {
                        DoReportEvent(QStringLiteral("Possible circular playlist reference detected."), 0);
                        return 2;
                    }
                    continue;
                }
                if (inserted > 0) {
                    FCurrentPlaylist->SetCurrentTrack(nullptr);
                    return 1;
                }
                // Nothing inserted: the row is gone and the row after it now holds its index. The
                // next item is the first playable row at or after that index: the peek steps back
                // from the index and forward again, so the index itself is kept. (Keeping the row
                // above would start the track that just played once more.)
                FCurrentPlaylist->SetCurrentTrack(nullptr);
                FLastStarted.SetIndex(idx);
                return 2;
            }
            // The row the expansion left may itself be a command item: it runs below.
        }
        if (cv_utils::IsCommandItem(name) && ExternalProcs.ExecCmd) {
            const QString cmdLine = name.left(name.size() - 8);
            const qint32 cmd = cv_utils::ParseCommand(cmdLine);
            if (cmd != 0) {
                DoReportEvent(QStringLiteral("Command: ") + cmdLine, 3);
                if ((cmd == 2 || cmd == 6) && !ExternalProcs.IsSecondary) {
                    DoReportEvent(QStringLiteral("This command is not supported in the playlist."), 0);
                    return 2;
                }
                if (cmd == 1 && ProfileSettings && ProfileSettings->AutoRemoveStop) {
                    TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack();
                    const qint32 idx = FCurrentPlaylist->IndexOf(cur);
                    if (idx >= 0) {
                        FCurrentPlaylist->SetCurrentTrack(nullptr);
                        FLastStarted.OriginalItem = nullptr;
                        FCurrentPlaylist->DelTrack(idx);
                    }
                }
                const TScheduleCmdRes res = ExternalProcs.ExecCmd(cmdLine, -1);
                if (!res.ErrMsg.isEmpty()) DoReportEvent(res.ErrMsg, 0);
                if (cmd == 1 || cmd == 14) return 1;
                if (cv_utils::IsFileCommandType(cmd)) {
                    AName = res.StrRes;
                    if (hv_utils::IsPlaylistFile(AName)) {
                        if (!FCurrentPlaylist->CurrentTrack()) return 1;
                        cmdName = AName;
                        continue; // second pass expands the list
                    }
                    return 0;
                }
                return 2;
            }
        }
        AName = name;
        break;
    }
    return result;
}

namespace {
// How long a start waits on the main thread for its file to open (then it waits without
// holding the main thread), and the whole wait before the row is given up.
constexpr qint32 kStartWaitMs = 300;
constexpr qint32 kStartBoundMs = 1000;
// A mixdown waits for every file and its scan (no air waits for it), within this bound.
constexpr qint32 kMixDownBoundMs = 60000;
} // namespace

void TPlayback::Play(qint32 AFadeLen, bool AManual) {
    DebugLog(QStringLiteral("Play"));
    CancelPendingStart();
    if (TPlaybackEngine* e = GetMainStream(); e && e->Kind() == pkVideo) AFadeLen = 0;
    if (AFadeLen >= 0) FadeOutAll(AFadeLen);
    if (AManual) FDelayTrackStart = 0;
    // Only the mix event of the item whose mix point the preloaded item was set up to join
    // starts it as it was set up.
    if (!FStartingBooked || AManual || AFadeLen >= 0) CancelBookedStart("a start of its own");
    FStopFlag = false;
    FExpectedPlaying = true;
    FNextTrackTimer->setEnabled(false);
    if (!FCurrentPlaylist) throw EPlaybackEngineError("Playlist not assigned.");
    FCurrentPlaylist->ClearScheduledTracks(stPlayed);
    if (FLastStarted.Playlist && audio_playback::AllPlaylists().contains(FLastStarted.Playlist))
        FLastStarted.Playlist->RemovePlayedTrack();
    FPrevTrack.Assign(FLastStarted);
    if (FLastStarted.Item) FPrevTrack2.Assign(FLastStarted);
    FLastStarted.Update(FCurrentPlaylist, FCurrentPlaylist->CurrentTrack(), FCurrentPlaylist->GetCurrentTrackIndex());
    FRandomTrack.Index = -1;
    FBreakStopped = false;
    InvalidateNextTrack();
    FCurrentArtwork.reset();

    if (!FCurrentPlaylist->CurrentTrack()) {
        if (OnStop) OnStop(this, false);
        return;
    }
    FPlaybackQueue->Delete(FCurrentPlaylist, FCurrentPlaylist->CurrentTrack());
    FCurrentPlaylist->ResetSchedulerExpires(-1);

    QString name = FCurrentPlaylist->CurrentTrack()->FN;
    const qint32 special = SpecialItemStep(name);
    if (MarkAsPlayed && FCurrentPlaylist->CurrentTrack()) FCurrentPlaylist->CurrentTrack()->Played = true;
    if (special == 1) {
        if (OnStop) OnStop(this, false);
        return;
    }
    if (special == 2) {
        PostNextTrack(2);
        return;
    }
    TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack();
    if (!cur) throw EPlaybackEngineError("CurrentTrack is not assigned (#1).");
    const qint32 curIdx = FCurrentPlaylist->GetCurrentTrackIndex();
    FLastStarted.Update(FCurrentPlaylist, cur, curIdx);
    // The row the list goes on from, also while the start waits for its file.
    FLastStarted.SetIndex(curIdx);

    if (!hv_utils::IsURL(name)) name = cv_utils::ExpandFileMacros(name, false, false);
    if (hv_utils::IsTrackListEntry(name) && FTrackList) {
        name = FTrackList->GetNextTrack(name, true, false);
        if (name.isEmpty()) {
            PostNextTrack(0);
            return;
        }
    }

    if ((PlayerSettings && PlayerSettings->SendTrackArtwork) ||
        (PlayerSettings && PlayerSettings->ArtworkExport && !cv_utils::IsNonFileItem(name)))
        FCurrentArtwork = std::make_unique<QByteArray>();

    // A file is opened, read and scanned off the main thread: the preload's preparation of
    // this row is taken over, else one starts now. The start waits a short while for it
    // here; a file that takes longer to open keeps the start pending, and the main thread
    // goes on. Tags and a scan still to come when the file is open come after the start.
    std::shared_ptr<TPrepareJob> job;
    if (!FPreloaded.Check(name) && PreparedItem(name)) {
        if (FPreloadJob && FPreloadJob->Request().ItemId == cur->ItemId &&
            FPreloadJob->Request().FileName.compare(name, Qt::CaseInsensitive) == 0) {
            job = std::move(FPreloadJob);
        } else {
            qint32 typeIdx = 1;
            const TPrepareScan scan = ScanRequestAhead(cur, name, typeIdx);
            job = StartPreparation(cur, name, FCurrentArtwork != nullptr, IsPlainAudioFile(name), scan);
        }
        const qint32 bound = MixDown ? kMixDownBoundMs : kStartBoundMs;
        const qint64 started = TPrepareJob::NowMs();
        const bool ready = WaitPrepared(job.get(), kStartWaitMs) && StartReady(job.get());
        if (!ready) {
            BeginPendingStart(job, name, AManual, qint32(std::max<qint64>(0, bound - (TPrepareJob::NowMs() - started))));
            return;
        }
    }
    ContinueStart(name, AManual, job);
}

void TPlayback::ContinueStart(const QString& AName, bool AManual, const std::shared_ptr<TPrepareJob>& AJob) {
    const QString& name = AName;
    TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack();
    if (!cur) throw EPlaybackEngineError("CurrentTrack is not assigned (#1).");
    const qint32 curIdx = FCurrentPlaylist->GetCurrentTrackIndex();
    const qint32 duration = cur->T.Duration;
    qint32 readRes;
    if (FPreloaded.Check(name)) {
        readRes = FPreloaded.TagReadRes;
        cur->T = FPreloaded.T;
        if (FCurrentArtwork && FPreloaded.Artwork) {
            FCurrentArtwork.reset(FPreloaded.Artwork);
            FPreloaded.Artwork = nullptr;
        }
    } else if (AJob && AJob->Has(TPrepareJob::phTagged)) {
        AJob->MarkTaken(TPrepareJob::phOpened);
        AJob->MarkTaken(TPrepareJob::phTagged);
        readRes = AJob->TagReadRes();
        cur->T = AJob->Entry();
        if (std::unique_ptr<QByteArray> art = AJob->TakeArtwork(); art && FCurrentArtwork) FCurrentArtwork = std::move(art);
    } else if (AJob) {
        // The file opened, its tags are not read yet (a slow tag reader): the row starts with
        // its record as it is and takes them when they come.
        AJob->MarkTaken(TPrepareJob::phOpened);
        readRes = 0;
    } else {
        readRes = playlist_services::ReadTrackInfo(name, cur->T, 1, FCurrentArtwork.get());
    }
    // Items that have no artwork of their own show the no-cover picture.
    if (!FCurrentArtwork && (hv_utils::IsURL(name) || hv_utils::IsLineIn(name) || hv_utils::IsPauseEntry(name) ||
                             hv_utils::IsTeaserEntry(name)))
        FCurrentArtwork = playlist_services::LoadNoCoverImage();
    cur->T.Duration = duration;
    TPlaylistEntry work = cur->T;
    work.Filename = name;
    cur->TrackTitle = cv_utils::GetTrackTitle(work, QString(), false);
    if (readRes & 1) cur->InfoLoaded = true;

    FCurrentFileType = cv_utils::GetFileTypeIdx(name, cur->TrackTitle, work.Identifier, 1);
    const TPlFileType* ft = FileTypeAt(FCurrentFileType);

    // The play is counted once the item plays: a row that does not open keeps its count.
    const bool countPlay = (readRes & 2) && AllowUpdatePlaycount() && !(ft && ft->DoNotUpdatePlaycount);
    cur->T = work;
    FLastStarted.Update(FCurrentPlaylist, cur, curIdx);
    FLastStarted.SetFileType(FCurrentFileType);
    FLastStarted.SetIndex(curIdx);

    QString skip;
    if (!AManual && ft) {
        const bool repeat = FOptions->RepeatTrack();
        if (ft->SkipAfterScheduled && FPrevTrack.Item && FPrevTrack.Item->Scheduled && !cur->Scheduled) {
            skip = QStringLiteral(
                "The track was skipped because the \"Skip after scheduled tracks\" option is enabled for the file type.");
        } else if (const TPlFileType* prev = FileTypeAt(FPrevTrack.FileType);
                   ft->SkipAfterFileTypes && FPrevTrack.FileType > 1 && prev &&
                   ft->SkipFTList.contains(prev->Name, Qt::CaseInsensitive)) {
            if (repeat)
                cv_utils::ReportPlayback(QStringLiteral("File type option \"Skip after set file types\" was ignored "
                                                        "because Repeat Track is enabled."),
                                         1);
            else
                skip = QStringLiteral("The track was skipped because the \"Skip after set file types\" option is "
                                      "enabled for the file type.");
        } else if (ft->SkipBeforeFileTypes) {
            TPlaylistItem* next = nullptr;
            TPlaylist* nextPl = nullptr;
            PeekNextTrack(next, nextPl);
            const qint32 nextType = next ? next->GetFileTypeIdx() : -1;
            const TPlFileType* nft = FileTypeAt(nextType);
            if (next && nextType > 1 && nft && ft->SkipBeforeFTList.contains(nft->Name, Qt::CaseInsensitive)) {
                if (repeat)
                    cv_utils::ReportPlayback(QStringLiteral("File type option \"Skip before set file types\" was "
                                                            "ignored because Repeat Track is enabled."),
                                             1);
                else
                    skip = QStringLiteral("The track was skipped because the \"Skip before set file types\" option "
                                          "is enabled for the file type.");
            }
        }
    }
    if (!skip.isEmpty()) {
        if (AJob) AJob->Cancel();
        if (OnBeforePlay) OnBeforePlay(this, true);
        DoReportEvent(skip, 1);
        PostNextTrack(1);
        return;
    }
    DoStartPlayback(name, FCurrentFileType, AJob, countPlay);
}

void TPlayback::CountPlay(TPlaylistItem* AItem, const QString& AName, TPlaybackEngine* AEngine) {
    // When the item sounded: a set-up item may have sounded before this thread got here.
    const TDateTime now = SoundStartTime(AEngine);
    TPlaylistEntry& t = AItem->T;
    ++t.PlayCount;
    t.DateLastPlayed = platform::fromTDateTime(now).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QStringList hist = t.LastPlayedHistory.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    hist.prepend(t.DateLastPlayed);
    while (hist.size() > 5) hist.removeLast();
    t.LastPlayedHistory = hist.join(QStringLiteral("\r\n"));
    AItem->LastPlayed = now;
    if (IsPlainAudioFile(AName) || hv_utils::IsVideoFile(AName)) {
        // The write goes to the file (or the library): never on the main thread.
        TPlaylistEntry copy = t;
        copy.Filename = AName;
        audio_prepare::RunInOrder([AName, copy] { playlist_services::WriteTrackInfo(AName, copy, 2); });
    }
}

void TPlayback::WireEngine(TPlaybackEngine* AEngine) {
    AEngine->OnMixEvent = [this](TPlaybackEngine* e) { MixEvent(e); };
    AEngine->OnEndEvent = [this](TPlaybackEngine* e) { EndEvent(e); };
    AEngine->OnFadeOutEvent = [this](TPlaybackEngine* e) {
        if (OnFadeOutPoint) OnFadeOutPoint(e);
    };
    AEngine->OnOutroEvent = [this](TPlaybackEngine* e) {
        if (e == GetMainStream() && OnOutroMark) OnOutroMark(this);
    };
    AEngine->OnUpdate = [this](TPlaybackEngine* e) {
        if (e == GetMainStream() && OnStreamInfoUpdate) OnStreamInfoUpdate(this);
    };
    AEngine->OnStartSilenceEnd = [this](TPlaybackEngine*) {
        FStreamManager->UpdateVTLevels();
        FStreamManager->UpdateMicBed();
    };
    AEngine->OnPreloadEvent = [this](TPlaybackEngine* e) { PreloadEvent(e); };
    AEngine->OnDurationLimit = [this](TPlaybackEngine* e) { DurationLimitEvent(e); };
    AEngine->OnHandOver = [this](TPlaybackEngine* e, qint64 at) { HandOver(e, at); };
}

void TPlayback::DoStartPlayback(const QString& AName, qint32 AFileType, const std::shared_ptr<TPrepareJob>& AJob,
                                bool ACountPlay) {
    DebugLog(QStringLiteral("DoStartPlayback (%1)").arg(SafeName(AName)));
    FMixEventRepeatState = -1;
    FMixEventBreakState = -1;
    const TPlFileType* ft = FileTypeAt(AFileType);
    TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack();
    // The owner's events may edit the playlist while the item starts: the row is looked up
    // again by its id after each of them, and a copy stands in when it is gone.
    TPlaylist* const playlist = FCurrentPlaylist;
    const qint32 curId = cur->ItemId;
    std::unique_ptr<TPlaylistItem> standIn;
    auto refresh = [&] {
        if (TPlaylistItem* it = audio_playback::AllPlaylists().contains(playlist) ? playlist->GetItemById(curId)
                                                                                   : nullptr)
            return it;
        return standIn.get();
    };

    bool preloaded = false, needSendTitle = false;
    QString streamTitle;
    std::unique_ptr<TTrackData> takenData;
    std::shared_ptr<TPrepareJob> preloadJob;
    if (FPreloaded.Check(AName)) {
        DebugLog(QStringLiteral("Using preloaded stream"));
        FStreamManager->InsertStream(FPreloaded.E);
        TPreampValues* p = FPreloaded.E->Preamp();
        p->SetGain(FStreamGain);
        p->SetVolume(FStreamVolume);
        p->SetMic(FStreamMicAtt);
        p->SetGain2(FStreamGain2);
        p->SetMute(FStreamMute);
        needSendTitle = FPreloaded.NeedSendTitle;
        streamTitle = FPreloaded.StreamTitle;
        takenData.reset(FPreloaded.TrackData);
        preloadJob = FPreloaded.Job;
        preloaded = true;
        FPreloaded.Reset(false);
    } else {
        DebugLog(QStringLiteral("Creating new stream"));
        if (OnBeforeCreateStream) OnBeforeCreateStream(this);
        try {
            FStreamManager->NewStream(AName, ft && ft->NoDSP, [&AJob](TPlaybackEngine* e) {
                if (!AJob) return;
                // The file as its preparation opened it (or the open's error).
                const platform::sound::Handle stream = AJob->TakeStream();
                if (auto* file = dynamic_cast<TPlaybackEngineFile*>(e))
                    file->SetPreparedStream(stream, AJob->OpenError());
                else if (stream)
                    platform::sound::freeChannel(stream);
            });
        } catch (const std::exception& e) {
            if (AJob) AJob->Cancel();
            // No engine could be made for the item: it is reported like one that cannot be
            // opened, and the list goes on.
            DoReportEvent(QStringLiteral("Unable to play: ") + QString::fromUtf8(e.what()), 0);
            PostNextTrack(0);
            DebugLog(QStringLiteral("DoStartPlayback-Out"));
            return;
        }
    }
    TPlaybackEngine* engine = FStreamManager->GetMainStream();
    if (cur->DurationLimit > 0 && !engine->Booked()) engine->SetDurationLimit(cur->EventId, cur->DurationLimit);
    if (engine->ErrorCode() == 0 && (!hv_utils::IsVideoFile(AName) || engine->GetPlaybackLen() >= 1))
        cur->T.Duration = engine->GetPlaybackLen();
    standIn.reset(cur->Clone());
    standIn->T = cur->T;
    if (OnBeforePlay) OnBeforePlay(this, false);
    cur = refresh();
    if (engine->ErrorCode() != 0) {
        takenData.reset();
        if (AJob) AJob->Cancel();
        if (preloadJob) preloadJob->Cancel();
        DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2).")
                          .arg(engine->ErrorCode())
                          .arg(hv_utils::GetErrorText(int(engine->ErrorCode()), false)),
                      0);
        PostNextTrack(0);
        DebugLog(QStringLiteral("DoStartPlayback-Out"));
        return;
    }
    engine->AssignItemClone(cur);
    FTrackData = takenData ? std::move(takenData) : std::make_unique<TTrackData>();

    // The preloaded item's scan still to come completes its track data when it comes.
    if (preloadJob) WatchScan(preloadJob, engine, false);
    // An engine set up ahead to join the mix point has the item's settings and sounds by now.
    if (!engine->Booked()) ApplyItemToEngine(engine, cur, AName, AFileType, FTrackData.get(), preloaded, false, AJob);

    WireEngine(engine);
    const bool soundedAhead = engine->Booked();
    if (OnPlayerCreated) OnPlayerCreated(this, engine);
    cur = refresh();
    bool failed = false;
    try {
        engine->Play();
    } catch (const EAudioException& e) {
        DoReportEvent(QStringLiteral("Unable to play: ") + QString::fromUtf8(e.what()), 0);
        PostNextTrack(0);
        failed = true;
    }
    if (!failed && ACountPlay) CountPlay(cur, AName, engine);
    if (!failed && AJob && AJob->Request().ReadTags && !AJob->Taken(TPrepareJob::phTagged)) WatchTags(AJob, engine);
    FStreamManager->UpdateVTLevels();
    FStreamManager->UpdateMicBed();
    if (FLastStarted.Item) FLastStarted.Item->T = cur->T;
    if (FCurrentPlaylist) {
        const TDateTime started = SoundStartTime(engine);
        UpdateStartTimes(FCurrentPlaylist, FCurrentPlaylist->GetCurrentTrackIndex(), true, soundedAhead ? &started : nullptr);
    }
    if (!hv_utils::IsContainerEntry(AName)) cur->TrackTitle = cv_utils::GetTrackTitle(cur->T, QString(), false);
    if (OnAfterPlay) OnAfterPlay(this, failed);
    cur = refresh();

    if (preloaded && needSendTitle && engine->Kind() == pkNetworkStream && OnPlayingTitleUpdate) {
        cur->TrackTitle = streamTitle;
        OnPlayingTitleUpdate(this);
    }
    DebugLog(QStringLiteral("DoStartPlayback-Out"));
}

void TPlayback::ApplyItemToEngine(TPlaybackEngine* AEngine, TPlaylistItem* AItem, const QString& AName, qint32 AFileType,
                                  TTrackData* AData, bool APreloaded, bool AAhead,
                                  const std::shared_ptr<TPrepareJob>& AJob) {
    const TPlFileType* ft = FileTypeAt(AFileType);
    const double threshold = GetMixDetectThreshold(AItem, AName, AFileType);
    if (IsPlainAudioFile(AName)) {
        AEngine->SetHasReplayGain(ApplyReplayGain(AItem->T, AData));
        if (!APreloaded || !AData->Scanned) TakeScan(AEngine, AItem, AName, threshold, AData, AJob);
    }

    TTimeMarkValues marks;
    if (AAhead)
        ComputeTimeMarks(AItem, AFileType, marks, AData, AEngine, nullptr);
    else
        ComputeTimeMarks(AItem, AFileType, marks);
    if ((ft && ft->VoiceTrack) || cv_utils::IsVoiceTrack(AName, &AItem->T, AItem->TrackTitle)) {
        AEngine->SetIsVoicetrack(true);
        PrepareVoiceTrack(marks, AEngine);
    }
    AEngine->SetTimeMark(tmFadeIn, marks.FadeIn);
    AEngine->SetTimeMark(tmFadeOut, marks.FadeOut);
    AEngine->SetTimeMark(tmFadeOutDuration, marks.FadeOutDuration);
    AEngine->SetTimeMark(tmMix, marks.Mix);
    AEngine->SetTimeMark(tmCueIn, marks.CueIn);
    AEngine->SetTimeMark(tmCueOut, marks.CueOut);
    AEngine->SetTimeMark(tmLen, marks.Len);
    // The record's Outro is the outro's length, counted back from the end of the file like Mix:
    // the engine's outro event fires at the length less it, and the voice-track rules compare
    // it with Mix.
    AEngine->SetTimeMark(tmOutro, AItem->T.Outro);

    TPreampValues* pre = AEngine->Preamp();
    pre->SetReplayGain(AData->ReplayGain);
    pre->SetTagLevel(AItem->T.Level);
    pre->SetSegueLevel(AItem->Level);
    pre->SetFileType(ft ? ft->Amp : 0);

    TPlaybackBed& bed = AEngine->Bed();
    if (!bed.IsVTBed) {
        bed.Enabled = ft && ft->UseBed;
        if (bed.Enabled) {
            const QString line = randomLine(ft->BedFilename);
            if (!line.isEmpty()) bed.FN = line;
            bed.Level = ft->BedLevel;
        }
    }
}
