// The sound layer: decoding channels (files, generated audio, pushed audio, dummies), mixers,
// splits, syncs, DSP callbacks, built-in effects and volume slides.
//
// Everything is a decoding channel pulled by a consumer: a mixer pulls its sources, a device
// pulls a mixer or a split (see frameSource()), a caller pulls with getData(). Syncs and DSP
// callbacks run on the thread that pulls the channel. All samples inside the layer are 32-bit
// float; a channel made without FlagFloat presents 16-bit samples to getData() and counts its
// positions in 2-byte samples.
//
// Every call sets the calling thread's last error code (lastError()); a handle of 0 or a
// result of false/-1 means failure.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framesource.h"

namespace platform::sound {

using Handle = std::uint32_t;     // channel: stream, mixer or split; 0 = none
using SyncHandle = std::uint32_t; // 0 = none
using DspHandle = std::uint32_t;  // DSP callback or effect; 0 = none
using FxHandle = DspHandle;

// Error codes; the numbers are the ones users see in messages.
enum ErrorCode : int {
    ErrOk = 0,
    ErrMemory = 1,
    ErrFileOpen = 2,       // unable to open the file / invalid address
    ErrDriver = 3,
    ErrHandle = 5,         // invalid or already freed handle
    ErrSampleFormat = 6,
    ErrPosition = 7,       // position outside the channel
    ErrInit = 8,           // device not initialised
    ErrStart = 9,          // device could not be started
    ErrAlready = 14,       // already done: counts as success
    ErrNoAudio = 17,
    ErrIllegalType = 19,
    ErrIllegalParam = 20,
    ErrDevice = 23,
    ErrFrequency = 25,
    ErrNotFile = 27,       // the channel cannot seek
    ErrNotAvailable = 37,
    ErrTimeout = 40,
    ErrFileFormat = 41,    // unsupported file format
    ErrCodec = 44,
    ErrEnded = 45,
    ErrBusy = 46,          // device in use
    ErrProtocol = 48,      // unsupported protocol of an address
    ErrDenied = 49,        // access denied (401/403)
    ErrUnknown = -1,
};

// The calling thread's error code of its last call into the layer.
int lastError();
// 0 and 14 (already) count as success.
inline bool isSuccessCode(int code) { return code == ErrOk || code == ErrAlready; }
// Number of channels (streams, mixers, splits) not yet freed; for diagnostics.
int openChannelCount();

// Channel flags (creation flags, and channelFlags() for those marked changeable).
enum ChannelFlag : std::uint32_t {
    FlagLoop = 1u << 2,          // changeable: a file starts again at its end
    FlagFloat = 1u << 8,         // 32-bit float samples (else 16-bit)
    FlagPrescan = 1u << 17,      // accepted; lengths are exact without it
    FlagAutoFree = 1u << 18,     // changeable: freed when it ends (or when its mixer drops it)
    FlagDecode = 1u << 21,       // accepted; every channel is a decoding channel

    FlagMixerNonStop = 1u << 24, // mixer: silence while no source gives data (without it the
                                 // mixer stalls then: no data, isActive() Stalled)
    FlagMixerEnd = 1u << 25,     // mixer: ends when none of its sources is left playing

    // Flags of a channel inside a mixer (mixerAddChannel, channelFlags).
    FlagSourcePause = 1u << 26,     // changeable: the source does not advance
    FlagSourceDownmix = 1u << 27,   // more source channels than mixer channels are folded down
    FlagSourceNoRampIn = 1u << 28,  // no short fade-in when the source starts
};

enum class ChannelType {
    Stream,      // user procedure
    Push,
    Dummy,
    Mixer,
    Split,
    FileWav,
    FileMp1,
    FileMp2,
    FileMp3,
    FileFlac,
    FileOgg,
    FileOther,
    Wma,         // a network stream in an ASF container (Windows Media)
};

struct ChannelInfo {
    int rate = 0;
    int channels = 0;
    std::uint32_t flags = 0;
    ChannelType type = ChannelType::Stream;
    int bitsPerSample = 32;   // of the channel's own format: 32 float or 16
    int device = 0;           // device number current when the channel was made
    std::string fileName;
};

enum class ActiveState { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

// ---- Channels ----------------------------------------------------------------------------

// Opens an audio file. With `length` > 0 only the bytes [offset, offset + length) of the file
// are read. Error 2 for a missing file or one that is no regular file (a FIFO, a device, a
// folder: refused before anything could wait on it), 41 for a file without decodable audio
// (empty, only a header or tags). A file cut short while it plays ends where its audio ends;
// one written over ends at once. Nothing is decoded before the channel is first pulled,
// moved or taken by a consumer.
Handle createFileStream(const std::string& path, std::uint32_t flags, std::int64_t offset = 0,
                        std::int64_t length = 0);
// The length in seconds a decoding channel of the file would give (getLength), without
// making the channel: no worker, no handle. -1 with createFileStream's error when the file
// does not open; 0 when its length is unknown.
double fileStreamSeconds(const std::string& path);

// Generated audio: the procedure fills `buffer` (channel format) with up to `bytes` bytes and
// returns how many it wrote, optionally or-ed with kStreamProcEnd when the stream ends.
constexpr std::uint32_t kStreamProcEnd = 0x80000000u;
using StreamProc = std::function<std::uint32_t(void* buffer, std::uint32_t bytes)>;
Handle createProcStream(int rate, int channels, std::uint32_t flags, StreamProc proc);

// A stream fed with pushData() from any thread.
Handle createPushStream(int rate, int channels, std::uint32_t flags);
// Queues `bytes` bytes (channel format); with `end` the stream ends after the queued data.
// data = nullptr with bytes = 0 only reads the queued amount. Returns the queued byte count
// or -1 (error 1 when the queue would exceed its limit, 45 after the end mark).
std::int64_t pushData(Handle push, const void* data, std::uint32_t bytes, bool end = false);
constexpr std::int64_t kPushQueueLimitBytes = 64ll * 1024 * 1024;

// A stream without data of its own: getData() runs its DSPs and effects over the caller's
// float buffer in place.
Handle createDummyStream(int rate, int channels, std::uint32_t flags);

// Frees any channel. Fires its free syncs on the calling thread. Error 5 when stale.
bool freeChannel(Handle channel);

// Pulls processed data (effects applied, volume not) into `buffer` in the channel's format.
// Returns the bytes written (fewer at the end or while stalled) or -1.
std::int64_t getData(Handle channel, void* buffer, std::uint32_t bytes);

bool getInfo(Handle channel, ChannelInfo& info);
ActiveState isActive(Handle channel); // Stopped also for an invalid handle (error 5)

// Positions and lengths are bytes of the channel's own format. Length -1 = unknown.
std::int64_t getLength(Handle channel);
std::int64_t getPosition(Handle channel);
// Frame-exact seek; error 7 past the end, 27 when the channel cannot seek. On a push stream
// position 0 empties the queue.
bool setPosition(Handle channel, std::int64_t bytes);
double bytesToSeconds(Handle channel, std::int64_t bytes);
std::int64_t secondsToBytes(Handle channel, double seconds);

// Sets the changeable flags given in `mask` to their values in `flags`; returns the flags
// afterwards, or -1.
std::int64_t channelFlags(Handle channel, std::uint32_t flags, std::uint32_t mask);

// ---- Attributes --------------------------------------------------------------------------

enum class Attribute { Volume };

// Volume 0..1, applied by the channel's consumer (mixer or device) after the effects.
bool setAttribute(Handle channel, Attribute attr, float value);
bool getAttribute(Handle channel, Attribute attr, float& value);
// Moves the attribute to `target` over `ms`, progressing per frame the consumer processes.
// Target -1: fade to 0, then free the channel.
bool slideAttribute(Handle channel, Attribute attr, float target, int ms);
bool isSliding(Handle channel, Attribute attr);

// How the volume attribute becomes a gain for every channel: linear (the value is the gain)
// or logarithmic (0..1 spans 100 dB: gain = 10^(5 (value - 1)), and 0 is silence). Slides
// move the value; the curve applies to every value on the way. Linear until set.
enum class VolumeCurve { Linear, Logarithmic };
void setVolumeCurve(VolumeCurve curve);
VolumeCurve volumeCurve();
// The gain of a volume value under the curve in force.
float volumeGain(float value);

// Peak per channel (0..1+) of the last block the channel produced.
bool getLevel(Handle channel, float* peaks, int channels);

// ---- Mixers and splits -------------------------------------------------------------------

// A float mixer; flags FlagMixerNonStop, FlagMixerEnd, FlagAutoFree.
Handle createMixer(int rate, int channels, std::uint32_t flags);
// Adds `source` (resampled and channel-converted as needed). It starts `startBytes` (bytes
// of the mixer's format) after the next mixed frame and, with lengthBytes > 0, plays that
// many and then ends. Flags: FlagSourcePause, FlagSourceDownmix, FlagSourceNoRampIn,
// FlagAutoFree. Error 14 when it is in a mixer already.
bool mixerAddChannel(Handle mixer, Handle source, std::uint32_t flags, std::int64_t startBytes = 0,
                     std::int64_t lengthBytes = 0);
// Adds `source` so that it starts at `atBytes` of the mixer's timeline (see mixerSourceStart),
// or with the next mixed frame when that has passed. Flags as mixerAddChannel.
bool mixerAddChannelAt(Handle mixer, Handle source, std::uint32_t flags, std::int64_t atBytes);
// Where on its mixer's timeline (bytes of the mixer's format, counted from the mixer's first
// block) the source's first frame was mixed, or will be: a source that plays on without a
// break reaches its frame n (at the mixer's rate) at this point plus n. Pauses move it on.
// -1 when the source is in no mixer.
std::int64_t mixerSourceStart(Handle source);
// The process clock's monotonic time (platform::Clock, ms) at which the mixing thread mixed
// the source's first frame, or at its pace will: the mixer notes the time of each block it
// mixes. -1 when the source is in no mixer or the mixer has mixed nothing yet.
std::int64_t mixerSourceStartTime(Handle source);
// Takes `source` out of its mixer only while none of its frames has been mixed: true then,
// and it is never heard. False (ErrNotAvailable; the source stays) once the mixing thread has
// taken the block in which it starts, or when it is in no mixer. The two cannot overlap.
bool mixerWithdrawChannel(Handle source);
bool mixerRemoveChannel(Handle source);
int mixerSourceCount(Handle mixer); // -1 on error
Handle mixerOf(Handle source);      // 0 when in none

// Volume envelope of a source: value linear between nodes, held before the first and after
// the last; positions in bytes of the mixer's format from the source's start. Empty removes.
struct EnvelopeNode {
    std::int64_t pos = 0;
    float value = 1.0f;
};
bool mixerSetEnvelope(Handle source, const std::vector<EnvelopeNode>& nodes);

// A split copies `source` to another consumer; every split of one source gets every frame
// from the moment it was made.
Handle createSplit(Handle source, std::uint32_t flags);
// Drops what the split has buffered: it continues with the source's next frames.
bool splitReset(Handle split);

// ---- Syncs -------------------------------------------------------------------------------

enum class SyncType {
    Position,  // param: position in bytes; fires when decoding reaches it (frame exact)
    End,       // the channel reached its end (also at each loop)
    Free,      // the channel was freed
    Metadata,  // the stream's metadata changed
    SlideEnd,  // an attribute slide finished
    OggChange, // a network stream began a new logical Ogg stream (next link of a chain)
    Stall,     // a pull got less than it asked without the channel ending (data 0: stalled, as a
               // mixer whose sources give nothing), or the first pull that got all again (data 1)
};
enum SyncFlag : std::uint32_t { SyncOnce = 1u };
using SyncProc = std::function<void(SyncHandle sync, Handle channel, std::int64_t data)>;

SyncHandle setSync(Handle channel, SyncType type, std::int64_t param, std::uint32_t syncFlags,
                   SyncProc proc);
bool removeSync(Handle channel, SyncHandle sync);
// Fires the metadata syncs of a channel (for stream providers that parse metadata).
void raiseMetadataSync(Handle channel);

// ---- DSP and effects ---------------------------------------------------------------------

// Runs in place on every block the channel produces; higher priority first.
using DspProc = std::function<void(DspHandle dsp, Handle channel, float* samples, int frames,
                                   int channels)>;
DspHandle setDsp(Handle channel, DspProc proc, int priority);
bool removeDsp(Handle channel, DspHandle dsp);

enum class EffectType { LowPass, HighPass, PeakingEq, Compressor, Gain, Volume };

// RBJ biquad low/high-pass: q > 0 wins over the bandwidth in octaves.
struct BiquadParams {
    float centerHz = 1000.0f;
    float bandwidthOct = 2.0f;
    float q = 0.0f;
};
// One band of the peaking equaliser bank (bands are made as they are first set).
struct PeakEqBandParams {
    int band = 0;
    float centerHz = 1000.0f;
    float bandwidthOct = 1.0f;
    float q = 0.0f;
    float gainDb = 0.0f;
};
struct CompressorParams {
    float gainDb = 0.0f;       // make-up gain
    float thresholdDb = -15.0f;
    float ratio = 3.0f;
    float attackMs = 10.0f;
    float releaseMs = 200.0f;
};
struct GainParams {
    float gainDb = 0.0f;
};
struct VolumeParams {
    float volume = 1.0f; // factor; exactly 1 leaves the block untouched
};
using EffectParams =
    std::variant<BiquadParams, PeakEqBandParams, CompressorParams, GainParams, VolumeParams>;

FxHandle setFx(Handle channel, EffectType type, int priority);
bool removeFx(Handle channel, FxHandle fx);
bool setFxParams(FxHandle fx, const EffectParams& params); // error 20 on a mismatched type
bool getFxParams(FxHandle fx, EffectParams& params);       // PeakEq: set `band` first

// ---- Network streams -------------------------------------------------------------------

// Receives the first line of the server's answer (status line), on the opening thread.
using NetStatusProc = std::function<void(const std::string& statusLine)>;

// Opens an http, https or ftp address (download by a thread of its own into a byte ring of
// netBufferMs() at the stream's bit rate, demuxed and decoded from there) or an mms address
// (through the decoder's own mmsh/mmst support). Returns once connected, the headers read and
// the format found; `cancel`, when given and set, ends the attempt. Errors: 2 address,
// connection or HTTP error status, 40 time-out, 41 no audio, 48 unsupported protocol, 49
// access denied (401, 403). A network stream cannot seek.
Handle createURLStream(const std::string& url, std::uint32_t flags, NetStatusProc status = {},
                       const std::atomic<bool>* cancel = nullptr);

enum class FilePosition {
    Current,   // audio bytes the decoder has read
    Download,  // audio bytes downloaded (metadata blocks not counted)
    End,       // size of the download buffer
    Buffer,    // bytes downloaded and not yet read (Download - Current)
    Connected, // 1 while the download runs, else 0
    WmaBuffer, // Windows Media streams: buffer filling in percent
    Complete,  // 1 once the server's whole answer was downloaded (not cut by an error or time-out)
};
// -1 with error 20 for a position the channel does not have (a file, or an mms stream for
// the byte positions).
std::int64_t streamFilePosition(Handle channel, FilePosition what);

enum class TagKind {
    Http, // header lines of an HTTP answer, status line first
    Icy,  // header lines of an "ICY 200 OK" answer, status line first
    Meta, // the last metadata text of the stream (one string)
    Ogg,  // comments of the current Ogg link ("KEY=value")
    Wma,  // ASF tags ("key=value")
};
// The strings of a tag kind; false with error 41 when the channel has none of that kind.
bool channelTags(Handle channel, TagKind kind, std::vector<std::string>& tags);

// ---- Media probe -------------------------------------------------------------------------

// Length in seconds of the first stream of a local media file (audio or video), read from
// the container; the container's length when that stream has none. -1 when the file cannot
// be opened (error 2, also for what is no regular file) or gives no length (41). Only the
// file itself is read (no other files or addresses it may name).
double probeMediaSeconds(const std::string& path);

// ---- Consumers ---------------------------------------------------------------------------

// The pull side of a channel for a device or renderer: processed frames with the channel's
// volume applied; silence while it stalls; fewer frames than asked once it has ended. The
// object stays valid after the channel is freed (it then reports the end).
std::shared_ptr<FrameSource> frameSource(Handle channel);

// The resampling quality of the mixers' sample-rate conversion: level 0 to 4, each a longer
// interpolation filter (8, 16, 32, 64, 128 taps; level 2 is the resampler's own default).
// Out-of-range levels are clamped. Applies to conversions set up after the call.
void setResampleQuality(int level);
// The filter length in force.
int resampleFilterLength();

// Device number recorded on new channels. The device registry installs its own query of the
// calling thread's current device; without one every channel is made on device 0.
using CurrentDeviceQuery = int (*)();
void setCurrentDeviceQuery(CurrentDeviceQuery query);

} // namespace platform::sound
