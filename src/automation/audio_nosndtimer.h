// The no-sound stream reader: when no sound card pulls the main mixer (the first two output
// slots set to no sound), a worker thread "StreamReaderNS" pulls a split of the mixer at the
// real-time byte rate and drops it, so that everything fed from the mix (encoders, archive,
// meters) moves as if a device played. It reads a tenth of a second at a time with 50 ms
// sleeps and follows the monotonic clock: after a delay it catches up at twice real time, and
// an empty read (nothing to mix) counts as caught up.
#pragma once
#include <QtGlobal>

namespace audio_nosndtimer {

// Stops a running reader and starts a new one on AMixer. Mixer 0 gives the box "Fatal error:
// mixer is not available. Sound processing is impossible." and no reading.
void StartStreamReader(quint32 AMixer);
// Ends the running reader (it ends within one sleep; waited for at most 1000 ms).
void StopStreamReader();
// True while a reader exists.
bool StreamReaderRunning();
// Bytes the running reader has consumed so far (0 without one).
qint64 StreamReaderBytesRead();
// CLOCK_MONOTONIC in milliseconds: like the unbiased interrupt time, it does not count the
// time the computer sleeps.
qint64 InterruptTimeMs();

} // namespace audio_nosndtimer
