#include "cv_engines_container.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_container.h"
#include "cv_cuesheet.h"
#include "cv_engines_special.h"
#include "cv_utils_commands.h"
#include "cv_utils_macros.h"
#include "hv_inifile.h"
#include "hv_utils_items.h"
#include "service_hooks.h"
#include "timer.h"

namespace snd = platform::sound;
namespace em = engine_msg;
using cv_engines::PlayerOf;
using cv_engines::PostEngineMessage;

// ---- Container -------------------------------------------------------------------------

TPlaybackEngineContainer::TPlaybackEngineContainer(const QString& AFN, quint32 AMixer)
    : TPlaybackEngineBass(AFN, AMixer) {}

TPlaybackEngineContainer::~TPlaybackEngineContainer() {
    FStopping = true;
    // The inner player goes first: its engines sit in the container's mixer.
    if (FInnerList) {
        FInnerList->OnTracksInfoLoaded = nullptr;
        FInnerList->OnPlaylistChange = nullptr;
    }
    FInner.reset();
    FInnerList.reset();
}

void TPlaybackEngineContainer::CreateStream() {
    TPlayback* outer = PlayerOf(FPlayback);
    // Each container inside a container is one level deeper; one past the limit is not
    // opened (it may reach itself through a list). The failure is reported through the
    // enclosing container and its player goes on with the next file.
    const qint32 depth = (outer ? outer->ContainerDepth : 0) + 1;
    if (depth > kMaxContainerDepth)
        throw EPlaybackEngineError(QStringLiteral("Container nested deeper than %1 levels: %2")
                                       .arg(kMaxContainerDepth)
                                       .arg(FFN)
                                       .toStdString());

    const TSystemIni* sys = com_settings::SystemIni();
    const int rate = sys && sys->MixerFreq > 0 ? sys->MixerFreq : 48000;
    FStream = snd::createMixer(rate, 2, snd::FlagDecode | snd::FlagFloat);
    if (!FStream) return;

    FInnerList = std::make_unique<TPlaylist>();
    FInner = std::make_unique<TPlayback>(FStream, 0, outer ? outer->TrackList() : nullptr,
                                         [] { return platform::Clock::instance().stationNow(); });
    TPlayback* in = FInner.get();
    TProfile* profile = com_settings::CurrentProfile();
    in->PlayerSettings = com_settings::PlayerIni() ? com_settings::PlayerIni() : (outer ? outer->PlayerSettings : nullptr);
    in->ProfileSettings = profile ? profile : (outer ? outer->ProfileSettings : nullptr);
    in->FileTypes = profile ? profile->FileTypes() : (outer ? outer->FileTypes : nullptr);
    in->InputManager = outer ? outer->InputManager : nullptr;
    in->MarkAsPlayed = false;
    in->ContainerDepth = depth;
    in->SetCurrentPlaylist(FInnerList.get());
    FInnerList->SetPlayback(in);

    FInnerList->OnPlaylistChange = [] {};
    FInnerList->OnTracksInfoLoaded = [this](TPlaylist*) { InnerInfoLoaded(); };
    in->OnTrackEnd = [this](TPlaybackEngine* e) { InnerTrackEnd(e); };
    in->OnStop = [this](TPlayback*, bool) { InnerStopped(); };
    in->OnReportEvent = [this](const QString& t, qint32 k) { InnerReport(t, k); };
    in->OnBeforePlay = [this](TPlayback*, bool) { InnerBeforePlay(); };
    in->OnAfterPlay = [this](TPlayback*, bool) { InnerTitleUpdate(); };
    in->OnPlayingTitleUpdate = [this](TPlayback*) { InnerTitleUpdate(); };
    in->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* e) { InnerPlayerCreated(e); };
    in->SetOnGetStreamType(&cv_engines::GetSpecialEngineClass);

    try {
        cv_container::AddContainerTracks(FFN, FInnerList.get(), -1, false);
    } catch (const std::exception& e) {
        // The rows before the malformed name stay and play.
        InnerReport(QString::fromUtf8(e.what()), 0);
    }
    if (FInnerList->Count() == 0) InnerReport(QStringLiteral("The container holds no files."), 0);
    FLength = 0;
    FNoDuration = true; // no syncs until the length is known
    if (FInnerList->Count() > 0) FInnerList->SetCurrentTrack(FInnerList->Items(0));
}

void TPlaybackEngineContainer::Play() {
    if (FInner && FStream) FInner->Play(0, false);
    TPlaybackEngineBass::Play();
}

void TPlaybackEngineContainer::DoStop() {
    if (FInner && !FStopping && FPlaybackState != psEnd) {
        FStopping = true;
        FInner->Stop(0);
    }
    TPlaybackEngineBass::DoStop();
}

void TPlaybackEngineContainer::UpdateLength(qint32 AFrom, bool ASilent) {
    const qint64 pos = AFrom > 0 ? GetPlaybackPos() : 0;
    qint64 len = pos;
    for (qint32 i = std::max(AFrom, 0); i < FInnerList->Count(); ++i) {
        // A container inside has no length until it plays: this one's stays unknown (no
        // syncs), and its end comes from the inner player's end.
        if (hv_utils::IsContainerEntry(FInnerList->Items(i)->FN)) return;
        len += std::max(0, FInner->GetItemDuration(FInnerList.get(), i));
    }
    // A file still sounding (mixing out under a later one that is short or cannot be opened)
    // keeps the container going to its own end.
    const qint64 now = AFrom > 0 ? pos : GetPlaybackPos();
    for (TPlaybackEngine* e : FInner->StreamManager()->List())
        if (e->PlaybackState() == psPlay || e->PlaybackState() == psPause) {
            const qint32 end = e->TimeMark(tmCueOut) > 0 ? e->TimeMark(tmCueOut) : e->GetPlaybackLen();
            len = std::max(len, now + std::max(0, end - e->GetPlaybackPos()));
        }
    FLength = qint32(len);
    TimeMarkFixed.include(tmCueOut);
    TimeMarkFixed.include(tmLen);
    // The syncs are armed from here on, at the new length.
    FNoDuration = false;
    SetTimeMark(tmCueOut, FLength);
    SetTimeMark(tmLen, FLength);
    if (FStream && FPlaybackState == psPlay) SetAllSyncs();
    if (!ASilent) Fire(OnUpdate);
}

void TPlaybackEngineContainer::InnerInfoLoaded() {
    FInfoLoaded = true;
    UpdateLength(0, false);
}

void TPlaybackEngineContainer::InnerPlayerCreated(TPlaybackEngine* AEngine) {
    FInnerDone = false;
    const qint32 idx = FInnerList->GetCurrentTrackIndex();
    if (FInfoLoaded) UpdateLength(idx, true);
    if (idx == 0) AEngine->SetTimeMark(tmFadeIn, 0); // the first file never fades in
    if (idx == FInnerList->Count() - 1) {
        // The last file's fade-out and mix, measured from its cue-out (the container's end),
        // become the container's; the file itself neither fades nor mixes.
        const qint32 len = AEngine->TimeMark(tmLen), out = AEngine->TimeMark(tmCueOut);
        TimeMarkFixed.include(tmFadeOut);
        TimeMarkFixed.include(tmFadeOutDuration);
        TimeMarkFixed.include(tmMix);
        SetTimeMark(tmFadeOut, AEngine->TimeMark(tmFadeOut) + out - len);
        SetTimeMark(tmFadeOutDuration, AEngine->TimeMark(tmFadeOutDuration));
        SetTimeMark(tmMix, AEngine->TimeMark(tmMix) + out - len);
        AEngine->TimeMarkFixed = TTimeMarkTypes{tmFadeOut, tmFadeOutDuration, tmMix};
        AEngine->SetTimeMark(tmFadeOut, 0);
        AEngine->SetTimeMark(tmFadeOutDuration, 0);
        AEngine->SetTimeMark(tmMix, 0);
    }
    if (FInfoLoaded) Fire(OnUpdate);
}

bool TPlaybackEngineContainer::InnerSounding(const TPlaybackEngine* AExcept) const {
    for (TPlaybackEngine* e : FInner->StreamManager()->List())
        if (e != AExcept && (e->PlaybackState() == psPlay || e->PlaybackState() == psPause)) return true;
    return false;
}

void TPlaybackEngineContainer::InnerTrackEnd(TPlaybackEngine* AEngine) {
    if (FStopping || FInner->GetPlaybackState() == psPlay) return;
    // The end of the last file that still sounds, once the inner list has run out, ends the
    // container. (The main stream may be a later file that could not be opened; and an
    // inner start that was put off, as after a burst of starts, is still to come.)
    if (FInnerDone && !InnerSounding(AEngine)) ProcessEndSync();
}

void TPlaybackEngineContainer::InnerStopped() {
    // The inner list ran out. While a file still sounds (the last one, or one mixing out
    // before a later file that could not be opened), its end ends the container; when
    // nothing sounds (an empty container, files that could not be opened), the container
    // ends now.
    FInnerDone = true;
    if (FStopping) return;
    const TPlaybackState s = FInner->GetPlaybackState();
    if (s == psPlay || s == psPause || InnerSounding(nullptr)) return;
    PostEngineMessage(IntWnd(), em::EndSync, em::StopNow);
}

void TPlaybackEngineContainer::InnerReport(const QString& AText, qint32 AType) {
    if (IsPrelisten()) return;
    if (AType == 0)
        cv_report::AddReport(QStringLiteral("[Container] error: ") + AText, rtError);
    else if (AType == 1)
        cv_report::AddReport(QStringLiteral("[Container] notification: ") + AText, rtPlayback);
}

void TPlaybackEngineContainer::InnerBeforePlay() {
    if (IsPrelisten()) return;
    TPlaylistItem* cur = FInner->GetCurrentTrack();
    if (!cur) return;
    const QString name = QFileInfo(cur->FN).completeBaseName();
    const QString line = QString::asprintf("[Container] %d/%d ", FInnerList->GetCurrentTrackIndex() + 1,
                                           FInnerList->Count()) + name;
    const auto* ini = dynamic_cast<const TPlayerIni*>(&Settings());
    if (!ini || ini->StoreTrackInfoInReport) {
        TPlaylistEntry t = cur->T;
        t.Duration = cur->GetDuration();
        cv_report::AddReport(line, rtNone, cur->FN, &t, -1);
    } else {
        cv_report::AddReport(line, rtNone, cur->FN, nullptr, -1);
    }
}

void TPlaybackEngineContainer::InnerTitleUpdate() {
    TPlayback* outer = PlayerOf(FPlayback);
    if (!outer || outer->GetMainStream() != this) return;
    TPlaylistItem* o = outer->GetCurrentTrack();
    TPlaylistItem* i = FInner->GetCurrentTrack();
    if (!o || !i) return;
    o->T = i->T;
    o->TrackTitle = i->TrackTitle;
    if (outer->OnPlayingTitleUpdate) outer->OnPlayingTitleUpdate(outer);
}

// ---- Cue sheet -------------------------------------------------------------------------

TPlaybackEngineCue::TPlaybackEngineCue(const QString& AFN, quint32 AMixer) : TPlaybackEngineFile(AFN, AMixer) {
    FTimer = std::make_unique<platform::Timer>(100, [this] { CueCheck(); });
    FTimer->start();
}

TPlaybackEngineCue::~TPlaybackEngineCue() { FTimer.reset(); }

void TPlaybackEngineCue::CreateStream() {
    TPlaybackEngineFile::CreateStream();
    LoadCueSheet();
}

void TPlaybackEngineCue::LoadCueSheet() {
    FList.clear();
    FIdx = -1;
    const QString sheet = cv_engines::CueSheetFile(FFN);
    QByteArray data;
    if (!cv_cuesheet::ReadCueSheet(sheet, data)) {
        // The file plays on without titles from the sheet.
        if (TPlayback* p = PlayerOf(FPlayback))
            p->DoReportEvent(QStringLiteral("Cue sheet cannot be read: %1").arg(sheet), 0);
        return;
    }
    FList = cv_cuesheet::ParseCueSheet(data);
}

void TPlaybackEngineCue::CueCheck() {
    if (FList.empty() || !FStream) return;
    const qint64 pos = GetPlaybackPos();
    const qint32 start = std::max(FIdx, 0);
    qint32 found = -1;
    for (qint32 i = start; i < qint32(FList.size()); ++i) {
        if (FList[size_t(i)].Pos < pos)
            found = i;
        else
            break;
    }
    if (found == FIdx) return;
    FIdx = found;
    if (FIdx < 0 || FIdx >= qint32(FList.size())) return;
    TPlayback* p = PlayerOf(FPlayback);
    // Only while this file is the player's playing item (not while it mixes into the next).
    if (!p || p->GetMainStream() != this) return;
    if (TPlaylistItem* cur = p->GetCurrentTrack()) {
        cur->T.Artist = FList[size_t(FIdx)].Artist;
        cur->T.Title = FList[size_t(FIdx)].Title;
        cur->TrackTitle = cv_utils::GetTrackTitle(cur->T, QString(), false);
    }
    if (p->OnPlayingTitleUpdate) p->OnPlayingTitleUpdate(p);
}
