// Output and recording devices of the sound layer.
//
// Output devices are numbered: 0 is the no-sound device, then the PortAudio output devices of
// the ALSA and JACK host APIs, then the memory device and the WAV-file device, which pull their
// source only when asked to render. The no-sound device plays as a sound card would, with
// nothing to hear: while it is open and started, its mixing thread pulls the source in 20 ms
// blocks at the pace of the wall clock and discards them. While a simulated clock is installed
// it pulls nothing (tests render the mixers themselves, offline).
// Recording devices have their own numbering: the PortAudio input devices, then the
// generated inputs registered by the program (a FrameSource standing in for a sound card).
//
// Every call sets the calling thread's last error (lastError() of sound.h): bad device number ErrDevice,
// device not initialised ErrInit, initialising twice ErrAlready (the call still succeeds).
#pragma once
#include "framesource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::sound {

enum class DeviceKind { NoSound, PortAudio, Memory, WavFile, Generated };

enum DeviceFlag : unsigned {
    DeviceEnabled = 1,
    DeviceDefault = 2,
    DeviceInitialised = 4,
};

struct DeviceInfo {
    std::string name;   // what a settings dialog shows
    std::string driver; // stable identifier: "<host api>:<device name>", "memory", ...
    unsigned flags = 0; // DeviceFlag bits
    DeviceKind kind = DeviceKind::NoSound;
    int channels = 0;   // sound cards and generated inputs: channels in this direction
};

enum class WavSampleFormat { Float32, Int16 };

struct DeviceOptions {
    int sampleRate = 48000;
    int channels = 2;
    // WAV-file device only: the file written (created or truncated at init) and its format.
    std::string filePath;
    WavSampleFormat fileFormat = WavSampleFormat::Float32;
    // Sound cards: audio buffered ahead of the card in milliseconds (20..2000); 0 follows the
    // layer's bufferLength().
    int bufferMs = 0;
};

struct DeviceStatus {
    bool initialised = false;
    bool started = false;       // output running (not stopped)
    bool sourceEnded = false;   // the attached source returned fewer frames than asked
    bool lost = false;          // the sound card stopped on its own (device gone, host error)
    int hostError = 0;          // host API error number of the loss, 0 when none
    int64_t underruns = 0;      // callbacks that found too little audio in the ring, or were
                                // told by the host that the card (or sound server) ran dry
    int64_t hostUnderruns = 0;  // of these, the ones with the ring full: the host's side
    int64_t framesPlayed = 0;   // frames handed to the sound card or rendered
    // Blocks of the mixing thread in which a source had no data in time: that source was
    // silent for the block, the rest of the mix played (sound cards and the no-sound device).
    int64_t sourceUnderruns = 0;
    // Time the mixing thread took to make one 20 ms block: blocks made, the longest, and the
    // time that 99.99 % of the blocks stayed within (microseconds).
    int64_t blocksMixed = 0;
    int64_t blockTimeMaxUs = 0;
    int64_t blockTimeP9999Us = 0;
};

// Number of output devices, the no-sound device included.
int deviceCount();
// Fills `info`; false with ErrDevice for a bad number.
bool deviceInfo(int device, DeviceInfo& info);
// Number of the first output device of the given kind, -1 when there is none.
int findDevice(DeviceKind kind);
// Opens a device for the given format (real devices start playing silence at once).
bool initDevice(int device, const DeviceOptions& options = {});
// Stops and closes a device; its attached source is released.
bool freeDevice(int device);

// Per-thread current device: the device that new channels of this thread belong to.
// Setting it needs an initialised device. Threads start on device 0.
bool setCurrentDevice(int device);
int currentDevice();

// Target length of audio buffered ahead of the sound card, in milliseconds (20..2000,
// default 100), for the devices opened without a length of their own. Takes effect at once
// on running devices.
void setBufferLength(int ms);
int bufferLength();
// The buffer length of one open device (20..2000 ms; 0 = follow bufferLength()). Takes
// effect at once; other devices keep theirs.
bool setDeviceBufferLength(int device, int ms);

// The source a device plays; nullptr detaches. Once this returns, the previous source is no
// longer pulled. Its channel count may differ from the device's (mono is spread, other
// counts mapped channel by channel); its rate must equal the device's (ErrSampleFormat otherwise).
bool setDeviceSource(int device, std::shared_ptr<FrameSource> source);
// Drops the audio buffered ahead of the sound card, so a new position is heard at once.
bool clearDeviceBuffer(int device);
// Volume applied to everything the device plays, linear 0..1.
bool setDeviceVolume(int device, float volume);
float deviceVolume(int device);
// Start and stop the output; a stopped device keeps its buffered audio.
bool startDevice(int device);
bool stopDevice(int device);
bool deviceStatus(int device, DeviceStatus& status);
// Marks an initialised output as lost with the host error `hostError`, as if its sound card
// had stopped on its own (status `lost` until it is started or initialised again). For fault
// tests of the code that watches the devices.
bool markDeviceLost(int device, int hostError);
// For fault tests: while `gone`, the device behaves as a card that was unplugged or whose
// sound server died: an open device reads as lost with `hostError`, and opening it fails
// with ErrDriver. Clearing it lets the device be opened again.
bool setDeviceGone(int device, bool gone, int hostError);

// Memory and WAV-file devices: pulls exactly `frames` frames from the source (silence after
// its end) as fast as the source gives them. The memory device copies them to `out`
// (frames x channels floats, required); the WAV-file device appends them to its file and
// also copies them to `out` when given. Returns false on error (ErrIllegalType on other
// devices, ErrFileOpen when the file cannot be written).
bool renderDevice(int device, int64_t frames, float* out = nullptr);

// Re-reads the list of sound cards. Refused with ErrBusy while a sound card (output or
// input) is open. Device numbers of sound cards may change.
bool rescanDevices();

// --- Recording ---

// Called once on the capture thread when the sound card stops recording on its own (it was
// unplugged, its sound server went away), after the capture procedure got the last frames
// the card gave; the recording has then ended (status `lost`), stopRecording() still tidies
// up. hostError: the host API's error number (ALSA: a negative errno), or PortAudio's
// unanticipated host error when the host gave none.
using CaptureLostProc = std::function<void(int hostError)>;

struct RecordOptions {
    int sampleRate = 48000;
    int channels = 2;
    int blockFrames = 960; // frames handed to the capture procedure per call (20 ms at 48 kHz;
                           // fewer in the last call before a loss)
    CaptureLostProc onLost;
};

struct RecordStatus {
    bool initialised = false;
    bool recording = false;
    bool lost = false;
    int hostError = 0;
    int64_t overruns = 0;        // captured audio dropped because the capture thread lagged
    int64_t blocksDelivered = 0;
};

// Receives each captured block of interleaved floats on the device's capture thread (never
// on the sound card's real-time thread). Returning false ends the recording.
using CaptureProc = std::function<bool(const float* data, int frames, int channels)>;

int recordDeviceCount();
bool recordDeviceInfo(int device, DeviceInfo& info);
bool initRecordDevice(int device);
bool freeRecordDevice(int device);
// One recording per device; ErrAlready when one is running.
bool startRecording(int device, const RecordOptions& options, CaptureProc proc);
// Ends the recording; the procedure is not called once this returns (except when called from
// within the procedure itself, which then ends after returning).
bool stopRecording(int device);
bool recordStatus(int device, RecordStatus& status);

// Registers a generated input: a recording device whose audio comes from `source`
// (format taken from the source). Returns its recording device number.
int addGeneratedInput(const std::string& name, std::shared_ptr<FrameSource> source);

} // namespace platform::sound
