/*
 * Holds the part of a playing item that does not depend on the sound source (time marks, item
 * ownership, level terms, debug lines), and the list of engines a player runs. A new engine gets
 * its class from the item string, then the player's current levels, then its source is opened, and
 * only after that does it enter the list at index 0. Finished engines are not freed where they
 * end: a request is posted to the main thread and the list is swept later. The playback states of
 * the listed engines also drive the microphone bed and the ducking of music under voice tracks.
 */
#include "audio_playback_engines.h"

#include "audio_autoamp.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_host.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "cv_engines.h"
#include "cv_utils_state.h"

#include <QCoreApplication>
#include <cmath>
#include <QMetaObject>

// ---- TPlaybackEngine -----------------------------------------------------------------

TPlaybackEngine::TPlaybackEngine(const QString& AFN, quint32 AMixer)
    : FAutoAmp(std::make_unique<TAutoAmp>([this] { return platform::sound::Handle(GetStreamHandle()); },
                                          [this] { return FHasReplayGain; })),
      FPreamp(std::make_shared<TPreampValues>()), FFN(AFN), FPlaybackMixer(AMixer) {
    FTimeMarks.fill(0);
}

TPlaybackEngine::~TPlaybackEngine() {
    if (FOwnsItem) delete FItem;
}

// The mark array has tmEndSilence slots, so tmEndSilence itself has no storage and must be
// computed: with tmLen 180000 and tmCueOut 175000 it gives 5000.
qint32 TPlaybackEngine::GetTimeMark(TTimeMarkType AIndex) const {
    if (AIndex == tmEndSilence) return FTimeMarks[tmLen] - FTimeMarks[tmCueOut];
    return FTimeMarks[AIndex];
}

void TPlaybackEngine::SetTimeMark(TTimeMarkType AIndex, qint32 Value) {
    if (AIndex == tmEndSilence) throw EPlaybackEngineError("Assign to a read only property (tmEndSilence)");
    FTimeMarks[AIndex] = Value;
}

qint32 TPlaybackEngine::GetPlaybackEndPos() { return GetTimeMark(tmCueOut); }

// tmMix is a distance back from the end: length 200000 and tmMix 5000 give position 195000.
qint32 TPlaybackEngine::GetPlaybackMixPos() { return GetPlaybackLen() - GetTimeMark(tmMix); }

// Settings come from the player, else from the shared ini, else from built-in defaults. The source
// must be open first, because the cue-out is computed from GetPlaybackLen.
void TPlaybackEngine::ScanTrack(const TPlaylistEntry& AT, bool ACutSilence) {
    const TPlayerSettings* s = FPlayback ? FPlayback->GetPlayerSettings() : nullptr;
    if (!s) s = com_settings::PlayerIni();
    const TPlayerSettings defaults;
    if (!s) s = &defaults;
    double rg = 0;
    if (!cv_utils::GetReplayGain(AT, s->ReplayGainType, s->ReplayGainPreampRG, s->ReplayGainPreampNoRG, rg)) rg = 0;
    TTrackScanner scanner(s->Threshold, s->ThresholdEnd, rg, 0, s->PrescanMP3, AT.Level, 0);
    if (AT.CueIn >= 0) scanner.SetStartSec(AT.CueIn / 1000.0);
    if (AT.CueOut >= 0) scanner.SetEndSec(AT.CueOut / 1000.0);
    TTrackScanType type;
    // One unset cue is enough to ask for the silence scan; with both set, or without ACutSilence,
    // the type set stays empty.
    if (ACutSilence && (AT.CueIn < 0 || AT.CueOut < 0)) type.include(stSilence);
    FScanData = scanner.Scan(AT.Filename, type);
    if (FScanData.start_sec > 0) SetTimeMark(tmCueIn, qint32(std::trunc(FScanData.start_sec * 1000)));
    // end_sec counts back from the end: length 200000 and 2.5 s give 197500. Zero or less leaves
    // the mark as it was.
    if (FScanData.end_sec > 0) SetTimeMark(tmCueOut, GetPlaybackLen() - qint32(std::trunc(FScanData.end_sec * 1000)));
}

// A previously owned clone is freed here, while the new item stays the caller's. Passing null
// clears the item but keeps the last ItemId.
void TPlaybackEngine::SetItem(TPlaylistItem* Value) {
    if (!FIsSimpleStream) throw EPlaybackEngineError("Attempt to change item for regular engine.");
    if (FOwnsItem) delete FItem;
    FOwnsItem = false;
    FItem = Value;
    if (Value) FItemId = Value->ItemId;
}

// Clearing the flag does not bring the player's voice-track gain back; the second gain stays at 0.
void TPlaybackEngine::SetIsVoicetrack(bool V) {
    FIsVoicetrack = V;
    if (V) FPreamp->SetGain2(0);
}

// Clone gives the copy an ItemId of its own, so FItemId is left alone and keeps naming the
// playlist row.
void TPlaybackEngine::AssignItemClone(const TPlaylistItem* AItem) {
    if (FOwnsItem) delete FItem;
    FItem = AItem ? AItem->Clone() : nullptr;
    FOwnsItem = FItem != nullptr;
}

void TPlaybackEngine::EngineDebugLog(const QString& S) {
    // The engine's address as a pointer is written: zero-padded, upper-case hex.
    auto line = [&] {
        // Both texts go into one arg call, so a "%1" inside S is not taken for a placeholder. The
        // lambda runs only when logging is on, which spares the formatting otherwise.
        return QStringLiteral("%1 %2")
            .arg(QStringLiteral("%1").arg(quintptr(this), int(sizeof(void*) * 2), 16, QLatin1Char('0')).toUpper(), S);
    };
    if (FPlayback) {
        if (FPlayback->DebugLogEnabled()) FPlayback->DebugLog(line());
    } else if (TPlayback::IsDebugLogEnabled()) {
        // Before it is given to a player (the constructor's lines), or an engine of a tool
        // without one: straight to the shared log.
        TPlayback::PlaybackDebugLog(line());
    }
}

platform::MessageWindow::Handle TPlaybackEngine::GetMsgWnd() const {
    if (FWnd.isValid() || !FPlayback) return FWnd;
    return FPlayback->GetWndHandle();
}

// ---- TStreamManager ------------------------------------------------------------------

TStreamManager::TStreamManager(quint32 AMixer, quint32 AMixerNoDSP, IPlaybackHost* APlayback)
    : FMixer(AMixer), FMixerNoDSP(AMixerNoDSP), FPlayback(APlayback),
      FSelf(std::make_shared<TStreamManager*>(this)) {}

TStreamManager::~TStreamManager() {
    *FSelf = nullptr;
    // The member list is emptied before the engines are freed, so code reached from an engine's
    // destructor finds no half-deleted entries.
    const QList<TPlaybackEngine*> list = FList;
    FList.clear();
    qDeleteAll(list);
}

// The hook sees the default choice and may replace it, even with null; both creating methods then
// throw.
TPlaybackEngineClass TStreamManager::GetEngineClass(const QString& AFN) const {
    TPlaybackEngineClass cls = cv_engines::DefaultEngineClass(AFN);
    if (OnGetStreamType) OnGetStreamType(AFN, cls);
    return cls;
}

TPlaybackEngine* TStreamManager::CreateEngine(const QString& AFN, bool ANoDSP) {
    CleanupStreams();
    const TPlaybackEngineClass cls = GetEngineClass(AFN);
    if (!cls) throw EPlaybackEngineError("No engine for the item.");
    // The mixer without DSP is used only when there is one; a zero handle falls back to the normal
    // mixer.
    TPlaybackEngine* e = cls(AFN, ANoDSP && FMixerNoDSP != 0 ? FMixerNoDSP : FMixer);
    ApplyStreamLevels(e);
    e->SetPlayback(FPlayback);
    return e;
}

void TStreamManager::ApplyStreamLevels(TPlaybackEngine* AEngine) const {
    if (!FPlayback) return;
    TPreampValues* p = AEngine->Preamp();
    p->SetGain(FPlayback->GetStreamGain());
    p->SetVolume(FPlayback->GetStreamVolume());
    p->SetMic(FPlayback->GetStreamMicAtt());
    p->SetGain2(FPlayback->GetStreamGainVT());
    p->SetMute(FPlayback->GetStreamMute());
}

TPlaybackEngine* TStreamManager::NewStream(const QString& AFN, bool ANoDSP,
                                           const std::function<void(TPlaybackEngine*)>& ABeforeInit) {
    TPlaybackEngine* e = CreateEngine(AFN, ANoDSP);
    if (FPlayback)
        if (TPlaylist* pl = FPlayback->GetCurrentPlaylist())
            if (TPlaylistItem* cur = pl->CurrentTrack()) e->SetItemId(cur->ItemId);
    // Until it is in the list nobody owns the engine, so an exception from the callback or the
    // opening must free it here. An engine that opened with an ErrorCode does not throw and is
    // still listed.
    try {
        if (ABeforeInit) ABeforeInit(e);
        e->InitPlayback();
    } catch (...) {
        delete e;
        throw;
    }
    FList.prepend(e);
    return e;
}

TPlaybackEngine* TStreamManager::NewSimpleStream(const QString& AFN, quint32 AMixer,
                                                 const platform::MessageWindow::Handle& AWnd) {
    const TPlaybackEngineClass cls = GetEngineClass(AFN);
    if (!cls) throw EPlaybackEngineError("No engine for the item.");
    std::unique_ptr<TPlaybackEngine> e(cls(AFN, AMixer ? AMixer : FMixer));
    e->SetPlayback(FPlayback);
    e->SetWnd(AWnd);
    e->InitPlayback();
    // The length is known only after InitPlayback, so the cue-out is set to the full length here.
    // The simple-stream flag that follows is what lets SetItem accept an item.
    e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
    e->SetIsSimpleStream(true);
    return e.release();
}

// Null and engines already listed are ignored; a second entry would be deleted twice.
void TStreamManager::InsertStream(TPlaybackEngine* AEngine) {
    if (AEngine && !FList.contains(AEngine)) FList.prepend(AEngine);
}

bool TStreamManager::IsMusic() const {
    for (TPlaybackEngine* e : FList)
        if (e->PlaybackState() == psPlay || e->PlaybackState() == psPause) return true;
    return false;
}

// Requests made while one is pending are merged into it.
void TStreamManager::CleanupStreams() {
    if (FCleanupQueued) return;
    FCleanupQueued = true;
    // The posted call may outlive the manager, so it holds only a weak reference and does nothing
    // once the manager is gone.
    std::weak_ptr<TStreamManager*> self = FSelf;
    auto run = [self] {
        if (auto p = self.lock())
            if (*p) (*p)->DoCleanupStreams();
    };
    // Posted to the main thread also when called there: it runs later, never inside the
    // event that asked for it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
}

// The flag is reset first, so a request made while engines are being freed posts a new run.
void TStreamManager::DoCleanupStreams() {
    FCleanupQueued = false;
    // Going backwards keeps the remaining indexes valid after takeAt. Then the list is cut to ten
    // from its tail, whatever the state: 13 engines with 2 ended become 11, and the last one goes
    // too. New engines enter at the front, so the oldest are dropped.
    for (qsizetype i = FList.size() - 1; i >= 0; --i)
        if (FList[i]->PlaybackState() == psEnd) delete FList.takeAt(i);
    while (FList.size() > 10) delete FList.takeLast();
}

void TStreamManager::UpdateMicBed() {
    if (FPlayback)
        if (TMicrophoneBase* mic = FPlayback->GetMicrophone()) mic->UpdateBedState(IsMusic());
}

// Paused engines count like playing ones. While music is active the voice tracks' own beds are
// muted, and they are unmuted when none is left.
void TStreamManager::UpdateVTLevels() {
    bool music = false;
    TPlaybackEngine* vt = nullptr;
    QList<TPlaybackEngine*> voiceTracks;
    for (TPlaybackEngine* e : FList) {
        if (e->PlaybackState() != psPlay && e->PlaybackState() != psPause) continue;
        if (e->IsVoicetrack()) {
            vt = e;
            voiceTracks << e;
        } else {
            music = true;
        }
    }
    // Every voice track's bed, not only one: two overlap at a segue.
    for (TPlaybackEngine* e : voiceTracks)
        if (e->BedPreamp()) e->BedPreamp()->SetMute(music);
    if (!FPlayback) return;
    TVolumeSlider* slider = FPlayback->GetVolSliderVT();
    if (!slider) return;
    const TPlayerSettings* s = FPlayback->GetPlayerSettings();
    if (!s) s = com_settings::PlayerIni();
    const int fade = s ? s->MusicAttForVTFade : 600;
    const double att = s ? s->MusicAttForVT : -4;
    // The slider starts from the present gain, so a fade that is interrupted does not jump. The
    // target is 0 without an active voice track or while it is silent, else the attenuation (-4
    // without settings). With several voice tracks, the last one in list order decides.
    slider->StartSlider(FPlayback->GetStreamGainVT(), !vt || vt->SilenceNow() ? 0.0 : att, fade);
}
