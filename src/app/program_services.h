// What the player program plugs into the data module's seams: the reports (start-up log,
// event log, played history, listener statistics, settings backup) and the streaming
// outputs (cast titles and artwork, outputs, encoder source, listener counters), with their
// start and end in the program's start-up and shutdown order.
#pragma once
#include <QString>

class TdmPlayer;

namespace program_services {

// Before the data module is created: the report seams (start-up log and played history
// among them), the event log without a view (filled from yesterday's and today's report
// files), the guard and helper hooks of the settings backup, and the broadcast seams.
void InstallServices();

// The listener statistics (EncoderStats.db of the data folder) start sampling.
void StartStatistics();

// The broadcasting unit gets the player settings and the data module's window (connection
// results); the encoder source follows the broadcast-source setting.
void InitBroadcasting(TdmPlayer& ADm);

// The deferred start-up: the listener counter, "Encoders" (broadcasting switched off unless
// it is kept over restarts; while on, every output started in list order).
void StartStatsReader();
void StartEncoders();

// Shutdown, before the audio set-up goes: outputs, reconnect timers, title and counter
// threads, the tap; the statistics module.
void StopBroadcasting();

// The end: one system entry in the event log, then the log is written and freed and every
// seam cleared.
void RemoveServices(const QString& ALastEntry);

} // namespace program_services
