/*
 * Keeps what the streaming outputs need from the player: their titles, the last track sent with
 * one, and the channel that feeds the encoders. A title is stored in the outputs under their lock,
 * then passed on through a service hook if one is set. The encoder source is chosen anew on each
 * update, and the hook then gets the result, even when it is 0.
 */
#include "cv_cast.h"

#include "HvInput.h"
#include "audio_main.h"
#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_utils_macros.h"
#include "dm_player.h"
#include "dm_services.h"
#include "sound.h"

namespace cv_cast {

namespace {
const QString kNil = QStringLiteral("*NIL");
TPlaylistEntry g_lastEntry = [] {
    TPlaylistEntry e;
    e.BPM = kNil;
    return e;
}();
quint32 g_source = 0;
} // namespace

void SetCastTitle(const QString& ATitle, const TPlaylistEntry* AEntry) {
    if (TPlayerIni* p = com_settings::PlayerIni()) {
        TBroadcastLock lock;
        for (int i = 0; i < p->BOutputs()->Count(); ++i) {
            TBroadcastOutput* o = p->BOutputs()->GetItem(i);
            o->NewTitle = o->bUseCustomTitleFormat && AEntry ? cv_utils::GetTrackTitle(*AEntry, o->sCustomTitleFormat, true)
                                                             : ATitle;
        }
    }
    // Without a track only the marker changes and the other fields keep old values, so read the
    // entry through GetLastCastEntry.
    if (AEntry) g_lastEntry = *AEntry;
    else g_lastEntry.BPM = kNil;
    if (const auto& f = dm_services::Services().Broadcast.SetCastTitle) f(ATitle);
}

const TPlaylistEntry* GetLastCastEntry() {
    return g_lastEntry.BPM == kNil ? nullptr : &g_lastEntry;
}

void UpdateEncoderSource() {
    TAudio* audio = dm_player::Audio();
    const quint32 mainMixer = audio ? audio->MainMixer() : 0;
    // The current main mixer is only borrowed and must survive; a channel from CreateDummyChan
    // would leak with each switch.
    if (g_source && g_source != mainMixer) platform::sound::freeChannel(g_source);
    g_source = 0;
    const TPlayerIni* p = com_settings::PlayerIni();
    const int src = p ? p->BroadcastSource : 0;
    if (src == 0) {
        g_source = mainMixer;
    } else if (src >= 1 && src <= 3 && audio) {
        if (THvInput* line = audio->GetLine(src - 1)) g_source = line->CreateDummyChan(platform::sound::FlagDecode);
    }
    if (const auto& f = dm_services::Services().Broadcast.SetSourceChannel) f(g_source, audio ? audio->MicMixer() : 0);
}

quint32 EncoderSource() {
    return g_source;
}

bool GetMicLocalMute() {
    const TSystemIni* s = com_settings::SystemIni();
    return s && s->MicLocalMute;
}

void Reset() {
    g_lastEntry = TPlaylistEntry();
    g_lastEntry.BPM = kNil;
    g_source = 0;
}

} // namespace cv_cast
