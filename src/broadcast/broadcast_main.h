// Streaming outputs: each configured output becomes a chain of a copy of the broadcast
// source, a mixer at the output's rate, an encoder program fed with raw PCM, a feed thread
// and a connection to its server (or the built-in listener server). Outputs restart by
// themselves after failures through reconnect timers on the main thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "messagewindow.h"

class TBroadcastSettings;
class TBroadcastOutput;
class TEncoderNotifyData;

namespace broadcast_main {

using TReportProc = std::function<void(const QString& Text)>;
using TMicSeparateFunc = std::function<bool()>;

// Message to the player window with the result of a connection (wParam output index,
// lParam 0 connected, 1 failed).
constexpr quint32 WM_OUTPUT_CONNECT_RESULT = 0x8083;

// Called once at start-up. ReportProc gets error lines (any thread); MicSeparate answers
// whether the microphone is mixed into each output separately.
void InitBroadcast(TBroadcastSettings* Settings, TReportProc ReportProc, const QString& ProgramFolder,
                   const QString& DataFolder, TMicSeparateFunc MicSeparate,
                   platform::MessageWindow::Handle PlayerWindow);
// Stops every output, the reconnect timers, the title and statistics threads and the tap
// (the program's end; before the audio set-up goes).
void FinalizeBroadcast();

void StartOutput(int OutputIdx);
void StopOutput(int OutputIdx);
// Caller holds the outputs lock.
void ResetEncoderSource(int OutputIdx);

// The source tap: every block of Channel goes to each connected output.
void SetSourceChannel(std::uint32_t Channel, std::uint32_t SplitSource);
void RemoveSourceDSP();

// Times taken by the tap on the audio thread since the last reset, in microseconds.
struct TTapWaitFigures {
    std::uint64_t Count = 0; // blocks seen by the tap
    double P50Us = 0, P99Us = 0, P9999Us = 0, MaxUs = 0;
};
// The tap's time to get its snapshot of the connected outputs: an atomic read, and after a
// change a try-lock of the snapshot pointer (the outputs lock is never taken on the audio
// thread). Percentiles are within 6% above the true value.
TTapWaitFigures TapSnapshotWait();
// The whole tap per block: the snapshot, the copies to every output and the feed wake-ups.
TTapWaitFigures TapBlockTime();
void ResetTapFigures();

QString GetCastTitle();
// The caller has written every output's NewTitle before (under the outputs lock).
void SetCastTitle(const QString& Title);
// A copy of the picture goes out with the next title to Shoutcast v2 outputs (empty clears).
void SetCastArtwork(const QByteArray& Picture);

// Main thread only.
void StartReconnectTimer(int Elapse, int OutputId);
void StopReconnectTimer(int OutputId); // -1: all
// Number of reconnect timers waiting (for tests and the status view).
int PendingReconnectTimers();

int FindOutputByNotify(const TEncoderNotifyData* NotifyData);
// Statuses: 1 encoder ended, 2 server connection closed, 0x10002 encoder freed, 0 after a
// failed connection (no message); 0x10000 is ignored.
void EncoderNotify(std::uint32_t Encoder, int Status, int OutputId);

// The built-in server's client procedure; Client is "address:port".
bool ClientConnectProc(std::uint32_t Encoder, bool Connect, const std::string& Client);
void InternalServerLog(const QString& Text);

// ---- The encoder launcher ------------------------------------------------------------------

struct TEncoderCommand {
    QString CommandLine;   // as the output's settings give it (program folder + "Plugins/" ..., that path
                           // quoted as hv_utils::QuoteCommandWord does when it needs it)
    QString ContentType;
};
TEncoderCommand BuildEncoderCommand(const TBroadcastOutput& Output, const TBroadcastSettings& Settings,
                                    const QString& ProgramFolder);
// The argument list of a command text (split by hv_utils::SplitCommandLine): ".exe" is stripped, "oggenc2"
// runs oggenc; the program is looked up in ProgramFolder/Plugins, then on PATH. Empty when
// there is no program. "flac" gives the FLAC-in-Ogg encoder for raw 24-bit input.
QStringList EncoderArguments(const QString& CommandLine, const QString& ProgramFolder, int SampleRate = 44100,
                             int Channels = 2);
// The bitrate a FLAC output announces.
int FlacBitrate(int SampleRate, int Channels);
// Bytes an output's encoder (TBroadcastOutput::hEncoder) has produced and sent to its server
// since the output started; -1 each when the encoder does not exist.
struct TEncoderBytes {
    qint64 Encoded = -1;
    qint64 Sent = -1;
};
TEncoderBytes EncoderBytes(std::uint32_t Encoder);

// "%.1f" of the rate in kHz with a point.
QString KSampleRate(int SampleRate);

// The bytes a title or header text is sent as: UTF-8 or the ANSI code page.
QByteArray EncodeMetaText(const QString& Text, bool Utf8);

} // namespace broadcast_main
