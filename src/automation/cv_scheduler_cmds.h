// The command words carried out by the scheduler unit: serial control lines and "send",
// random playlists, "getfile" with its list of used files, "run", "weather" (rate gate),
// "series", "autointro", "eqpreset", "dsp", groups and events on or off with colour tags, and
// notepad text. The executor calls them through the data module's service table, which
// InstallSchedulerCommands fills. Main thread only; "run" and "send" work on a thread each.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "BaseType.h"
#include "hv_colors.h"

class TDSPManager;
class TDSPItemC;

namespace cv_scheduler {

// ---- Serial ports ---------------------------------------------------------------------
// One open port (a device).
class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    // false with errno set on failure.
    virtual bool SetDTR(bool On) = 0;
    virtual bool SetBreak(bool On) = 0;
};
// Opens a device for the control lines; nullptr with the OS error code in Error.
using TSerialPortOpener = std::function<std::unique_ptr<ISerialPort>(const QString& Device, int& Error)>;
// The opener in use (default: the termios one); an empty one restores the default.
void SetSerialPortOpener(TSerialPortOpener AOpener);
// The device path of a port name through the system setting SerialDevices ("name=device
// path" lines, names ignoring case; com1-com4 map to /dev/ttyS0-/dev/ttyS3 by default).
// Empty for a name that is not mapped or that holds "/", "\" or "..", and without settings.
QString SerialDevicePath(const QString& AName);
// "set comN dtr|txd" / "clr ...": the line without "set " / "clr ".
void SetSerialPortLine(const QString& Cmd, bool Set);
// Closes every held port (unit end, tests).
void CloseSerialPorts();

// ---- Files and playlists --------------------------------------------------------------
QString GetRandomPlaylist(const QString& Cmd, qint32 Index);
QString ProcessGetfileCommand(const QString& Cmd);
void MarkGetfileFileUsed(const QString& FileName);
void DeleteUsedGetfileFiles();
// The getfile list ("path" or "path*" for used entries), for tests.
QStringList GetfileList();

// ---- Programs and devices -------------------------------------------------------------
void ProcessRunCommand(const QString& Cmd);
void ProcessSendCommand(const QString& Cmd);
// Waits until the "run" and "send" threads started so far have ended (tests, unit end).
void WaitCommandThreads();

// ---- Weather, series, auto-intro, equaliser, DSP --------------------------------------
struct TSchedulerCommandServices {
    // The weather thread with the command line; it calls OnFailure (main thread) when the
    // request failed. Nothing is fetched while none is installed.
    std::function<void(const QString& Cmd, std::function<void()> OnFailure)> StartWeather;
    // Advances the series of a track-list source (default: the program's track list).
    std::function<void(const QString& Source)> AdvanceSeries;
    // The equaliser window is bound again to the item (when open).
    std::function<void(TDSPItemC* Item)> RebindEqualizerWindow;
    // Notepad tabs: the notepad of zone Zone (2 or 3) whose caption equals Caption ignoring
    // case loads Content (text or a file name); false when the zone has no such tab.
    std::function<bool(qint32 Zone, const QString& Caption, const QString& Content)> LoadNotepad;
    // The main DSP chain (default: the manager named "Main").
    std::function<TDSPManager*()> MainDSP;
};
TSchedulerCommandServices& CommandServices();

void ProcessWeatherCommand(const QString& Cmd);
// The time stamp of the last weather request (ms of hv_utils::TickCount64), 0 none.
qint64 WeatherStamp();
void ProcessSeriesCommand(const QString& Cmd);
void ProcessAutoIntroCommand(const QString& Cmd);
void ProcessEqPresetCommand(const QString& Cmd);
void ProcessDSPCommand(const QString& Cmd);
void SetDSPState(qint32 Index, bool On);

// ---- Groups, events, colour tags, notepad ---------------------------------------------
void SetGroupEnabled(const QString& Groups, bool Enabled);
void SetEventEnabled(const QString& Names, bool Enabled);
// Cuts a trailing colour tag "[#...]" off Name; the tag's colour, clNone when none.
TColor ExtractColorTag(QString& Name);
// "load text [Zn ]caption;text": empty or the error text.
QString ProcessNotepadCommand(const QString& Cmd);

// Fills the data module's scheduler-command services with this unit's routines.
void InstallSchedulerCommands();
// Forgets the unit state (tests): getfile list, weather stamp, ports, services.
void ResetSchedulerCommands();

} // namespace cv_scheduler
