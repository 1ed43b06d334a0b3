// The device registry: numbering, look-up and the locking around the device objects.
#include "devices.h"
#include "channel.h"
#include "deviceimpl.h"
#include "sound.h"

#include <portaudio.h>
#ifdef CV_HAVE_ALSA
#include <alsa/error.h>
#endif
#ifdef CV_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace platform::sound {

using detail::OutputDevice;
using detail::RecordDevice;

namespace {

// Atomic because OutputDevice::bufferMs() reads it through bufferLength() without the registry
// lock. setBufferLength() is the one writer and keeps it within 20..2000.
std::atomic<int> g_bufferLengthMs{100};

// The host libraries print what they try while PortAudio lists the devices (every missing
// card, every JACK server not running) on standard error; their failures reach us as
// PortAudio's results, so that chatter is dropped.
#ifdef CV_HAVE_ALSA
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef CV_HAVE_JACK
void dropJackMessage(const char*) {}
#endif

// Has to run before Pa_Initialize(), since that call is what makes the host libraries try their
// cards and servers.
void quietenHostLibraries() {
#ifdef CV_HAVE_ALSA
    snd_lib_error_set_handler(&dropAlsaMessage);
#endif
#ifdef CV_HAVE_JACK
    jack_set_error_function(&dropJackMessage);
    jack_set_info_function(&dropJackMessage);
#endif
}
thread_local int t_currentDevice = 0;

// Control operations hold `mutex` (and then the device's own lock); rendering holds only the
// device's lock, so a long render never blocks the others.
struct Registry {
    // Guards `paUp` and the device lists. An output operation that needs both locks takes this one
    // first and the device's second; keep that order.
    std::mutex mutex;
    bool paUp = false;
    std::shared_ptr<OutputDevice> noSound = detail::makeNoSoundDevice();
    std::shared_ptr<OutputDevice> memory = detail::makeMemoryDevice();
    std::shared_ptr<OutputDevice> wavFile = detail::makeWavFileDevice();
    std::vector<std::shared_ptr<OutputDevice>> cards;
    std::vector<std::shared_ptr<RecordDevice>> cardInputs;
    std::vector<std::shared_ptr<RecordDevice>> generated;

    // PortAudio must still be up while card devices are closed and destroyed, so the order is:
    // free every device under its own lock, drop the card objects, then terminate.
    ~Registry() {
        for (auto& d : allOutputs()) {
            std::lock_guard lock(d->opMutex());
            d->free();
        }
        for (auto& d : allInputs()) {
            std::lock_guard lock(d->opMutex());
            d->free();
        }
        cards.clear();
        cardInputs.clear();
        if (paUp) Pa_Terminate();
    }

    // Call with `mutex` held. Each look-up goes through here, so the first one pays for the scan
    // and later ones return at once.
    void ensureScanned() {
        if (paUp) return;
        // The last argument 0 keeps a value the user has already set in the environment. It must
        // be set before Pa_Initialize().
        setenv("JACK_NO_START_SERVER", "1", 0); // listing must not launch a JACK server
        quietenHostLibraries();
        // On failure `paUp` stays false: the built-in devices still work without any cards, and
        // the next call tries again.
        if (Pa_Initialize() != paNoError) return;
        paUp = true;
        const PaDeviceIndex defaultOut = Pa_GetDefaultOutputDevice();
        const PaDeviceIndex defaultIn = Pa_GetDefaultInputDevice();
        for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
            const PaDeviceInfo* dev = Pa_GetDeviceInfo(i);
            const PaHostApiInfo* api = dev ? Pa_GetHostApiInfo(dev->hostApi) : nullptr;
            if (!api || (api->type != paALSA && api->type != paJACK)) continue;
            // Host API and device name together tell apart a card that is listed under both ALSA
            // and JACK.
            const std::string driver = std::string(api->name) + ":" + dev->name;
            if (dev->maxOutputChannels > 0) {
                // Without a default device PortAudio gives paNoDevice, which is negative and so
                // matches no `i`.
                const unsigned flags = DeviceEnabled | (i == defaultOut ? DeviceDefault : 0u);
                cards.push_back(detail::makePortAudioOutput(
                    i, {dev->name, driver, flags, DeviceKind::PortAudio, dev->maxOutputChannels}));
            }
            // A card with both directions gets an entry in each list, and its two numbers are
            // unrelated. If index 0 only plays and index 1 does both, index 1 becomes output 2 but
            // recording device 0.
            if (dev->maxInputChannels > 0) {
                const unsigned flags = DeviceEnabled | (i == defaultIn ? DeviceDefault : 0u);
                cardInputs.push_back(detail::makePortAudioInput(
                    i, {dev->name, driver, flags, DeviceKind::PortAudio, dev->maxInputChannels}));
            }
        }
    }

    // Same order as the numbering in output().
    std::vector<std::shared_ptr<OutputDevice>> allOutputs() {
        std::vector<std::shared_ptr<OutputDevice>> all{noSound};
        all.insert(all.end(), cards.begin(), cards.end());
        all.push_back(memory);
        all.push_back(wavFile);
        return all;
    }
    std::vector<std::shared_ptr<RecordDevice>> allInputs() {
        std::vector<std::shared_ptr<RecordDevice>> all(cardInputs);
        all.insert(all.end(), generated.begin(), generated.end());
        return all;
    }

    // The 3 are the no-sound, memory and WAV-file devices, which exist even when no card was
    // found.
    int outputCount() { return int(cards.size()) + 3; }
    // With two cards: 0 is no-sound, 1 and 2 are cards[0] and cards[1], 3 is memory, 4 is the WAV
    // file, and 5 or a negative number gives nullptr.
    std::shared_ptr<OutputDevice> output(int n) {
        if (n == 0) return noSound;
        if (n >= 1 && n <= int(cards.size())) return cards[size_t(n - 1)];
        if (n == int(cards.size()) + 1) return memory;
        if (n == int(cards.size()) + 2) return wavFile;
        return nullptr;
    }
    int inputCount() { return int(cardInputs.size() + generated.size()); }
    // Card inputs come first. With two of them, n = 2 is generated[0].
    std::shared_ptr<RecordDevice> input(int n) {
        if (n < 0 || n >= inputCount()) return nullptr;
        return n < int(cardInputs.size()) ? cardInputs[size_t(n)] : generated[size_t(n) - cardInputs.size()];
    }
};

// Built on first use, which C++ makes safe between threads, and destroyed at program exit.
// Building it doesn't scan for cards yet.
Registry& registry() {
    static Registry r;
    return r;
}

// Sets the last error from `code`; true when it counts as success.
bool report(int code) {
    detail::setError(code);
    return isSuccessCode(code);
}

// Runs `fn` on output device `n` under the registry lock (and the device's own lock when
// `exclusive`); a bad number gives ErrDevice, an uninitialised device ErrInit when `needInit`.
template <class Fn> bool withOutput(int n, bool needInit, bool exclusive, Fn fn) {
    // `fn` runs with the registry mutex held, and that mutex isn't recursive: calling another
    // public device function from `fn` would deadlock.
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.ensureScanned();
    auto dev = reg.output(n);
    if (!dev) return report(ErrDevice);
    // Stays empty unless `exclusive`. Without it, `fn` may only touch atomics, fixed data or state
    // that has a lock of its own.
    std::unique_lock<std::mutex> devLock;
    if (exclusive) devLock = std::unique_lock(dev->opMutex());
    if (needInit && !dev->initialised()) return report(ErrInit);
    return report(fn(*dev));
}

// Recording devices are looked up under the registry lock, which is not held while the
// device works: a capture procedure may call these functions while its recording stops.
std::shared_ptr<RecordDevice> findInput(int n) {
    // The returned pointer keeps the device alive after the registry lock is released, even if a
    // rescan drops it from the list meanwhile.
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.ensureScanned();
    return reg.input(n);
}

template <class Fn> bool withInput(int n, bool needInit, bool exclusive, Fn fn) {
    auto dev = findInput(n);
    if (!dev) return report(ErrDevice);
    std::unique_lock<std::mutex> devLock;
    if (exclusive) devLock = std::unique_lock(dev->opMutex());
    // Checked after taking the device's lock, so with `exclusive` no other thread can free the
    // device between this test and `fn`.
    if (needInit && !dev->initialised()) return report(ErrInit);
    return report(fn(*dev));
}

// The initialised bit is added to a copy at each query; the info stored in the device keeps the
// flags from its creation.
DeviceInfo infoOf(const DeviceInfo& base, bool initialised) {
    DeviceInfo info = base;
    if (initialised) info.flags |= DeviceInitialised;
    return info;
}

} // namespace

int deviceCount() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.ensureScanned();
    detail::setError(ErrOk);
    return reg.outputCount();
}

bool deviceInfo(int device, DeviceInfo& info) {
    return withOutput(device, false, false, [&](OutputDevice& d) {
        info = infoOf(d.info(), d.initialised());
        return ErrOk;
    });
}

// Each step takes the registry lock anew, so a rescan may come in between. A number that has
// become too high just fails its query and is skipped.
int findDevice(DeviceKind kind) {
    const int count = deviceCount();
    for (int d = 0; d < count; ++d) {
        DeviceInfo info;
        if (deviceInfo(d, info) && info.kind == kind) return d;
    }
    return -1;
}

bool initDevice(int device, const DeviceOptions& options) {
    return withOutput(device, false, true, [&](OutputDevice& d) { return d.init(options); });
}

bool freeDevice(int device) {
    const bool ok = withOutput(device, true, true, [](OutputDevice& d) {
        d.free();
        return ErrOk;
    });
    // The current device is thread-local, so this resets it for the calling thread alone.
    if (ok && t_currentDevice == device) t_currentDevice = 0;
    return ok;
}

bool setCurrentDevice(int device) {
    // `fn` runs on the calling thread, so the assignment reaches that thread's own copy. On
    // failure the former device stays current.
    return withOutput(device, true, false, [&](OutputDevice&) {
        t_currentDevice = device;
        return ErrOk;
    });
}

int currentDevice() { return t_currentDevice; }

// Out-of-range values are clamped, not refused: 5 becomes 20 and 5000 becomes 2000.
void setBufferLength(int ms) { g_bufferLengthMs = std::clamp(ms, 20, 2000); }

int bufferLength() { return g_bufferLengthMs; }

bool setDeviceBufferLength(int device, int ms) {
    return withOutput(device, true, false, [&](OutputDevice& d) {
        // Zero and negative values store 0, which makes bufferMs() follow bufferLength(); 5 is
        // raised to 20.
        d.setBufferMs(ms > 0 ? std::clamp(ms, 20, 2000) : 0);
        return ErrOk;
    });
}

bool setDeviceSource(int device, std::shared_ptr<FrameSource> source) {
    return withOutput(device, true, false, [&](OutputDevice& d) { return d.setSource(std::move(source)); });
}

bool clearDeviceBuffer(int device) {
    return withOutput(device, true, false, [](OutputDevice& d) {
        d.clearBuffer();
        return ErrOk;
    });
}

bool setDeviceVolume(int device, float volume) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(volume >= 0.0f && volume <= 1.0f)) return report(ErrIllegalParam);
    return withOutput(device, true, false, [&](OutputDevice& d) {
        d.setVolume(volume);
        return ErrOk;
    });
}

float deviceVolume(int device) {
    // Remains -1, outside the valid 0..1, when the number is bad or the device isn't initialised.
    float v = -1.0f;
    withOutput(device, true, false, [&](OutputDevice& d) {
        v = d.volume();
        return ErrOk;
    });
    return v;
}

bool startDevice(int device) {
    return withOutput(device, true, true, [](OutputDevice& d) { return d.start(); });
}

bool stopDevice(int device) {
    return withOutput(device, true, true, [](OutputDevice& d) { return d.stop(); });
}

bool deviceStatus(int device, DeviceStatus& status) {
    return withOutput(device, false, false, [&](OutputDevice& d) {
        // Clears whatever the caller's struct held, so a field that fillStatus() doesn't set reads
        // as its default.
        status = {};
        d.fillStatus(status);
        return ErrOk;
    });
}

bool markDeviceLost(int device, int hostError) {
    return withOutput(device, true, true, [&](OutputDevice& d) {
        d.markLost(hostError);
        return ErrOk;
    });
}

bool setDeviceGone(int device, bool gone, int hostError) {
    // Works on a closed device too, where setGone() just records the state; an open one is also
    // marked lost.
    return withOutput(device, false, true, [&](OutputDevice& d) {
        d.setGone(gone, hostError);
        return ErrOk;
    });
}

// Doesn't use withOutput(), which would hold the registry lock for the whole render. Here that
// lock covers the look-up alone, and the shared pointer keeps the device alive afterwards.
bool renderDevice(int device, int64_t frames, float* out) {
    std::shared_ptr<OutputDevice> dev;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        reg.ensureScanned();
        dev = reg.output(device);
    }
    if (!dev) return report(ErrDevice);
    std::lock_guard devLock(dev->opMutex());
    // Tested under the device's lock, because the device may have been freed after the look-up.
    if (!dev->initialised()) return report(ErrInit);
    return report(dev->render(frames, out));
}

bool rescanDevices() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.paUp) {
        // Both lists are checked before anything is dropped, so a refusal leaves the registry
        // unchanged. Open no-sound, memory and WAV-file devices don't prevent a rescan.
        for (auto& d : reg.cards)
            if (d->initialised()) return report(ErrBusy);
        for (auto& d : reg.cardInputs)
            if (d->initialised()) return report(ErrBusy);
        // The card objects were made for PortAudio indices that lose their meaning at
        // Pa_Terminate(), so they go first. The new scan also shifts what follows the cards: going
        // from two cards to three moves the memory device from 3 to 4.
        reg.cards.clear();
        reg.cardInputs.clear();
        Pa_Terminate();
        reg.paUp = false;
    }
    reg.ensureScanned();
    return report(ErrOk);
}

// --- Recording ---

int recordDeviceCount() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.ensureScanned();
    detail::setError(ErrOk);
    return reg.inputCount();
}

bool recordDeviceInfo(int device, DeviceInfo& info) {
    return withInput(device, false, false, [&](RecordDevice& d) {
        info = infoOf(d.info(), d.initialised());
        return ErrOk;
    });
}

bool initRecordDevice(int device) {
    return withInput(device, false, true, [](RecordDevice& d) { return d.init(); });
}

bool freeRecordDevice(int device) {
    return withInput(device, true, true, [](RecordDevice& d) {
        d.free();
        return ErrOk;
    });
}

bool startRecording(int device, const RecordOptions& options, CaptureProc proc) {
    return withInput(device, true, true, [&](RecordDevice& d) { return d.start(options, std::move(proc)); });
}

bool stopRecording(int device) {
    auto dev = findInput(device);
    // A call from within the capture procedure can't wait for its own thread to finish, nor for
    // the device's lock, which another thread may hold while stopping. It sets the quit flag and
    // returns; a bad number falls through and gets ErrDevice below.
    if (dev && dev->onCaptureThread()) {
        dev->requestStop();
        return report(ErrOk);
    }
    return withInput(device, true, true, [](RecordDevice& d) { return d.stop(); });
}

bool recordStatus(int device, RecordStatus& status) {
    return withInput(device, false, false, [&](RecordDevice& d) {
        status = {};
        d.fillStatus(status);
        return ErrOk;
    });
}

int addGeneratedInput(const std::string& name, std::shared_ptr<FrameSource> source) {
    if (!source || name.empty()) {
        detail::setError(ErrIllegalParam);
        return -1;
    }
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Scanning first puts the card inputs in place, so the number returned below already counts
    // them.
    reg.ensureScanned();
    reg.generated.push_back(detail::makeGeneratedInput(name, std::move(source)));
    detail::setError(ErrOk);
    // The new input is last: with two card inputs, the first generated one gets number 2. A rescan
    // that finds a different number of card inputs shifts it.
    return reg.inputCount() - 1;
}

} // namespace platform::sound
