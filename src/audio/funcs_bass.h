// The length of any playlist item and the sound-device lists of the settings dialogs.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace funcs_bass {

// Hooks around GetTrackDuration, set once at start-up (the library's length cache). The
// lookup hook may supply the length (true); the store hook sees every measured result and
// may change it. Param is the caller's track id (-1 when none).
using TDurationLookup = std::function<bool(const QString& FileName, qint64& Duration, qint64 Param)>;
using TDurationStore = std::function<void(const QString& FileName, qint64& Duration, qint64 Param)>;
void SetDurationCallbacks(TDurationLookup Before, TDurationStore After);

// Length in milliseconds of a file or special playlist entry; 0 when none can be found.
// Any thread.
qint64 GetTrackDuration(const QString& FileName, qint64 TrackId);

// The window the video library may use while it probes a file (kept; the probe draws nowhere).
void SetVideoProbeWindow(quintptr Wnd);
// The program folder + "Plugins/vlc-video/".
QString GetVideoPluginFolder();
// The video library loads: from the video plug-in folder, else the system's.
bool IsVideoPluginInstalled();
// Video lengths through the video library (the file played silently, at most 4 s waited for
// it to play); 0 when it cannot be used or the file does not play. One instance per thread.
qint64 GetDurationVideoLib(const QString& FileName);
// Video lengths read from the container (length of its first stream); 0 when unknown.
qint64 GetDurationDirectShow(const QString& FileName);

// Names of a device list, each with the device's number (a list box's items and objects).
struct TDeviceNames {
    QStringList Strings;
    QList<int> Objects;
    void Add(const QString& name, int object) {
        Strings << name;
        Objects << object;
    }
    int Count() const { return int(Strings.size()); }
};

// Whether output device Device (the sound layer's numbering) may serve an output slot: the
// devices that play to a sound card or sound server, and the no-sound device. The memory and
// WAV-file devices play only when their owner renders them (a slot on one is silent and holds
// the player still): no output list offers them and a slot naming one finds no device, unless
// a program that renders its outputs itself (a test) lets them through with
// SetRenderDevicesOffered(true).
bool IsOfferedOutput(int Device);
void SetRenderDevicesOffered(bool AOn);

// Names of the output devices offered (or the recording devices) in the sound layer's
// numbering: the UI service's sound-device list (installed by the audio set-up).
QStringList SoundDeviceNames(bool input);

// Device lists: Ids is cleared first; every device found adds its name to Names (its number
// as the object) and its driver identifier to Ids. Names is not cleared.
// Recording devices: every input of the sound layer (sound cards and generated inputs).
void ListRecordingDevices(TDeviceNames& Names, QStringList& Ids);
// Inputs opened directly: enabled inputs that are not served through JACK.
void ListWasapiInputDevices(TDeviceNames& Names, QStringList& Ids);
// Devices with routed channels: the sound cards (JACK and ALSA), outputs first, then cards
// that only capture; the object is the position in this list.
void ListAsioDevices(TDeviceNames& Names, QStringList& Ids);
// Output devices offered, in the sound layer's numbering (the object is the device number;
// device 0 is the no-sound device).
void ListOutputDevices(TDeviceNames& Names, QStringList& Ids);
// Outputs opened directly for the main mixer: "Default" (object -1, id ":default"), then every
// enabled output device offered except the no-sound device (the object is its device number, which
// is also its place in the list of outputs followed by recording devices).
void ListWasapiOutputDevices(TDeviceNames& Names, QStringList& Ids);
// Sound cards with routed output channels (the object is the device number).
void ListAsioOutputDevices(TDeviceNames& Names, QStringList& Ids);
// The output channels of output device Device as "[i]: Output i+1". Items is cleared first.
void ListAsioOutputChannels(int Device, QStringList& Items);
// The input channels of a device of ListAsioDevices as "[i]: name"; Copy gets the same lines
// as one text. Items is cleared first.
void ListAsioChannels(int Device, QStringList& Items, QString& Copy);

} // namespace funcs_bass
