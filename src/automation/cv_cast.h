// Cast titles of the streaming outputs: the per-output titles with the "*NIL" marker of a
// title sent without a track, the last cast entry, the encoder source channel and the
// microphone's local-mute switch handed to the outputs. Main thread, except GetMicLocalMute.
#pragma once
#include <QString>

#include "BaseType.h"

namespace cv_cast {

// Holding the outputs lock, every output's NewTitle := its own format applied to AEntry (when
// it has one and AEntry is given), else ATitle; remembers AEntry (or the marker), then hands
// ATitle to the title sender.
void SetCastTitle(const QString& ATitle, const TPlaylistEntry* AEntry);
// The last cast entry; nullptr when the last title came without a track (or none yet).
const TPlaylistEntry* GetLastCastEntry();
// Re-selects the encoder source by BroadcastSource: 0 the main mixer, 1-3 a line input.
void UpdateEncoderSource();
// The channel feeding the encoders (0 when none).
quint32 EncoderSource();
bool GetMicLocalMute();
// Forgets the last entry and the source (tests, shutdown).
void Reset();

} // namespace cv_cast
