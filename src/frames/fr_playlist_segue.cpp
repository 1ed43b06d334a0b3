// The playlist frame's link to the segue editor, an outside program in which the operator
// shapes the transition between two or three consecutive tracks. The frame starts it with the
// tracks' names and their current marks, answers its requests to step to the previous or next
// track, passes its pre-listen state to the main window and applies the marks it sends back to
// every run of those tracks in the list (the items' own overrides). Everything crosses the
// program boundary on the message bus: the editor reaches the frame at the endpoint named by
// "-handle=". Main thread only.
#include "fr_playlist.h"

#include "audio_levels.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "copydatarecords.h"
#include "cv_uac.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_items.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "mainwindowhandle.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "ui_service.h"

#include <QItemSelectionModel>

#include <cmath>

namespace {

namespace cd = platform::copydata;

// A reply to an editor that is gone or hung is given up after this long.
constexpr int kSegueReplyTimeoutMs = 1000;

// Seconds of a file type's value as whole milliseconds (truncated).
qint32 TypeMs(float ASeconds) { return qint32(std::trunc(double(ASeconds) * 1000.0)); }

bool SameTrackName(const QString& AItemName, const QString& ARecordName) {
    return QStringView(AItemName).trimmed().compare(QStringView(ARecordName).trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

bool TPlaylistFr::OpenSegueEndpoint() {
    if (FSegueEndpoint && FSegueEndpoint->isOpen()) return true;
    FSegueWindow = std::make_unique<platform::MessageWindow>([this](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
        switch (AMsg) {
        case platform::msg::WM_COPYDATA:
            return ALParam ? WMCopyData(AWParam, *reinterpret_cast<const platform::bus::CopyData*>(ALParam)) : 0;
        case platform::msg::WM_SEGUE_STEP:
            return WMSegueStep(AWParam, ALParam);
        case platform::msg::WM_PRELISTEN_MUTE:
            return WMSeguePrelisten(AWParam, ALParam);
        default:
            return 0;
        }
    });
    FSegueEndpoint = std::make_unique<platform::bus::Endpoint>(
        *FSegueWindow, QSet<quint32>{platform::msg::WM_COPYDATA, platform::msg::WM_SEGUE_STEP, platform::msg::WM_PRELISTEN_MUTE});
    QString why;
    if (FSegueEndpoint->openAny(&why)) return true;
    qWarning("The segue editor cannot reach the playlist: %s", qUtf8Printable(why));
    FSegueEndpoint.reset();
    FSegueWindow.reset();
    return false;
}

quint32 TPlaylistFr::SegueEndpointId() const {
    return FSegueEndpoint && FSegueEndpoint->isOpen() ? FSegueEndpoint->id() : 0;
}

void TPlaylistFr::GetSegueParams(QString& AParams, QString& AFileName0, QString& AFileName1, QString& AFileName2) {
    AParams.clear();
    AFileName0.clear();
    AFileName1.clear();
    AFileName2.clear();
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return;
    // Track 0 is the first selected row whatever its kind; tracks 1 and 2 the next playable ones.
    qint32 track[3] = {rows.first(), -1, -1};
    track[1] = FPlaylist->GetNextPlayableIndex(track[0], 1);
    AFileName0 = FPlaylist->Items(track[0])->FN;
    if (track[1] < 0) return;
    AFileName1 = FPlaylist->Items(track[1])->FN;
    track[2] = FPlaylist->GetNextPlayableIndex(track[1], 1);
    if (track[2] >= 0) AFileName2 = FPlaylist->Items(track[2])->FN;

    const TProfile* profile = com_settings::CurrentProfile();
    const TFileTypesArray* types = profile ? profile->FileTypes() : nullptr;
    const TPlFileType* general = types && types->Count() > 1 ? types->Items(1) : nullptr;
    AParams = QStringLiteral("-deffi=%1 -defmx=%2 -deffo=%3 -handle=%4")
                  .arg(general && general->IsFadeIn ? TypeMs(general->FadeIn) : 0)
                  .arg(general && general->IsMix ? TypeMs(general->Mix) : 0)
                  .arg(general && general->IsFadeOut ? TypeMs(general->FadeOut) : 0)
                  .arg(SegueEndpointId());
    for (int j = 0; j < 3 && track[j] >= 0; ++j) {
        const TPlaylistItem* item = FPlaylist->Items(track[j]);
        qint32 fadeIn = item->FadeIn, mix = item->Mix, fadeOut = item->FadeOut;
        // A user file type fills the marks the item leaves unset.
        const qint32 typeIdx = cv_utils::GetFileTypeIdx(item->FN, item->TrackTitle, item->T.Identifier, 1);
        if (types && typeIdx >= 2 && typeIdx < types->Count()) {
            const TPlFileType* t = types->Items(typeIdx);
            if (fadeIn < 0) fadeIn = TypeMs(t->FadeIn);
            if (fadeOut < 0) fadeOut = TypeMs(t->FadeOut);
            if (mix < 0) mix = TypeMs(t->Mix);
        }
        // Hundredths of a dB, rounded half to even.
        const qint64 level = qint64(std::nearbyint(item->Level * 100.0));
        AParams += QStringLiteral(" -fi%1=%2 -mx%1=%3 -fo%1=%4 -ci%1=%5 -co%1=%6 -lv%1=%7")
                       .arg(j)
                       .arg(fadeIn)
                       .arg(mix)
                       .arg(fadeOut)
                       .arg(item->CueIn)
                       .arg(item->CueOut)
                       .arg(level);
    }
}

void TPlaylistFr::Segueeditor1Click(bool AThree) {
    if (!UAC::HasPerm(ucEditPlaylist, true) || SelectedRows().isEmpty()) return;
    (void)OpenSegueEndpoint();
    QString params, fn0, fn1, fn2;
    GetSegueParams(params, fn0, fn1, fn2);
    if (params.isEmpty()) return;
    // An argument list, never a shell: names keep their blanks and quotes.
    QStringList args{QStringLiteral("-fn0=") + fn0, QStringLiteral("-fn1=") + fn1};
    if (AThree) args << QStringLiteral("-fn2=") + fn2;
    args << params.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString error = ui::service().startProcess(ui::ProcessRequest{dm_player::SegueEditorPath(), args, QString()}, nullptr);
    if (!error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Unable to start Segue Editor. Error: %1").arg(error), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
}

qintptr TPlaylistFr::WMSegueStep(quintptr AWParam, qintptr ALParam) {
    const QList<qint32> rows = SelectedRows();
    if (rows.isEmpty()) return 0;
    const qint32 delta = (AWParam & 0xFFFF) == 1 ? 1 : -1;
    const qint32 next = FPlaylist->GetNextPlayableIndex(rows.first(), delta);
    if (next >= 0 && next < FPlaylist->Count()) {
        ClearSelection();
        SelectIndex(next, true);
        ScrollToRow(next);
        Repaint();
    }
    QString params;
    cd::TSegueTracksReply reply;
    GetSegueParams(params, reply.FileName[0], reply.FileName[1], reply.FileName[2]);
    if (params.isEmpty()) reply = cd::TSegueTracksReply();
    else reply.Params = params;
    if (((AWParam >> 16) & 0xFFFF) <= 2) reply.FileName[2].clear();
    // The answer waits for the editor at most a second; one that is gone or hung is dropped.
    if (ALParam <= 0 || ALParam > qintptr(0x7FFFFFFF)) return 0;
    platform::bus::Client client;
    if (client.connect(quint32(ALParam))) {
        client.setSenderId(SegueEndpointId());
        (void)client.sendCopyData(cd::CD_SEGUE_TRACKS, cd::Encode(reply), kSegueReplyTimeoutMs);
    }
    return 0;
}

qintptr TPlaylistFr::WMSeguePrelisten(quintptr AWParam, qintptr ALParam) {
    return platform::MainWindowHandle().send(platform::msg::WM_PRELISTEN_MUTE, AWParam, ALParam);
}

qintptr TPlaylistFr::WMCopyData(quintptr, const platform::bus::CopyData& AData) {
    // Only a whole marks record with one to three tracks; anything else is ignored.
    if (const auto marks = cd::DecodeSegueMarks(AData.dwData, AData.data)) ApplySegueMarks(*marks);
    return 0;
}

void TPlaylistFr::ApplySegueMarks(const platform::copydata::TSegueMarks& AMarks) {
    const qint32 n = std::clamp(AMarks.Count, 0, 3);
    const qint32 count = FPlaylist->Count();
    const bool playsThisList = FPlayback && FPlayback->GetCurrentPlaylistP() == FPlaylist.get();
    auto unsetBelowZero = [](qint32 AValue) { return AValue < 0 ? -1 : AValue; };
    bool changed = false;
    qint32 lastEnd = -1;
    // Every start, up to the last row: a run cut short by the end of the list keeps the
    // tracks it matched (a list ending with A, B takes the marks of A, B, C for A and B).
    for (qint32 i = 0; i < count && n > 0; ++i) {
        if (i <= lastEnd || !FPlaylist->Items(i)->Playable()) continue;
        qint32 matched[3] = {-1, -1, -1};
        qint32 found = 0;
        bool rejected = false;
        for (qint32 j = 0, at = i; j < n; ++j) {
            if (j > 0) at = FPlaylist->GetNextPlayableIndex(at, 1);
            if (at < 0) break;
            if (!SameTrackName(FPlaylist->Items(at)->FN, AMarks.FileName[j])) {
                rejected = true;
                break;
            }
            matched[found++] = at;
        }
        if (rejected || found == 0) continue;
        for (qint32 j = 0; j < found; ++j) {
            TPlaylistItem* item = FPlaylist->Items(matched[j]);
            item->CueIn = unsetBelowZero(AMarks.CueIn[j]);
            item->CueOut = unsetBelowZero(AMarks.CueOut[j]);
            item->FadeIn = unsetBelowZero(AMarks.FadeIn[j]);
            item->FadeOut = unsetBelowZero(AMarks.FadeOut[j]);
            item->Mix = unsetBelowZero(AMarks.Mix[j]);
            item->Level = AMarks.Level[j];
            item->InfoLoaded = false;
            changed = true;
            if (playsThisList && FPlaylist->CurrentTrack() == item) {
                FPlayback->UpdateCurrentTrackMixFade(true);
                if (TPlaybackEngine* engine = FPlayback->GetMainStream())
                    if (TPreampValues* preamp = engine->Preamp()) preamp->SetSegueLevel(AMarks.Level[j]);
                platform::MainWindowHandle().post(platform::msg::WM_UPDATE_NP_MARKS);
            }
        }
        lastEnd = std::max(matched[found - 1], i + n - 1);
    }
    if (!changed) return;
    FPlaylist->LoadTrackInfo();
    Repaint();
}

void TPlaylistFr::RemoveCustomCrossfade1Click() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    for (qint32 row : SelectedRows()) {
        TPlaylistItem* item = FPlaylist->Items(row);
        item->CueIn = item->CueOut = item->FadeIn = item->FadeOut = item->Mix = -1;
        item->Level = 0;
    }
    Repaint();
}
