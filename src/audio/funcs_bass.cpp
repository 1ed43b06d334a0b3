/*
 * Measures track lengths and lists sound devices for the rest of the program. GetTrackDuration
 * asks a lookup callback first, then probes the file by its kind and passes the result to a store
 * callback. The listing functions walk device numbers from 0 until the sound layer reports no
 * more, and filter them by kind, flags or name. Two numberings exist: most lists carry the sound
 * layer's device numbers, while ListAsioDevices and ListAsioChannels share positions in a list
 * merged from outputs and inputs.
 */
#include "funcs_bass.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "com_settings_datafolder.h"
#include "devices/devices.h"
#include "hv_utils_items.h"
#include "libvlc.h"
#include "sound.h"

namespace snd = platform::sound;

namespace funcs_bass {

namespace {

// The mutex guards every field. Readers copy what they need under it and work with the copy
// afterwards.
struct Hooks {
    std::mutex m;
    TDurationLookup before;
    TDurationStore after;
    quintptr probeWindow = 0;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

// Length of a decodable file, or -1 when no decoding channel opens it.
qint64 decodedLength(const QString& fileName) {
    // As a decoding channel of the file would give it, without making one.
    const double seconds = snd::fileStreamSeconds(QFile::encodeName(fileName).toStdString());
    // -1 stays distinct from a length of 0, so GetTrackDuration turns to pause lengths only when
    // nothing could open the entry.
    if (seconds < 0) return -1;
    const qint64 result = static_cast<qint64>(static_cast<float>(seconds) * 1000.0f);
    return result < 0 ? 0 : result;
}

struct AsioDevice {
    std::string name;
    std::string driver;
    int recordDevice = -1; // the card's capture side, -1 when it has none
};

// Sound cards in the order of ListAsioDevices.
std::vector<AsioDevice> asioDevices() {
    std::vector<AsioDevice> list;
    // Finds the first capture device with the same driver string as an output, which is how the
    // two sides of a card are paired.
    auto findInput = [](const std::string& driver) {
        snd::DeviceInfo info;
        for (int i = 0; snd::recordDeviceInfo(i, info); ++i)
            if (info.kind == snd::DeviceKind::PortAudio && info.driver == driver) return i;
        return -1;
    };
    snd::DeviceInfo info;
    for (int i = 0; snd::deviceInfo(i, info); ++i)
        if (info.kind == snd::DeviceKind::PortAudio) list.push_back({info.name, info.driver, findInput(info.driver)});
    // Cards that can only record follow the outputs. With outputs A, B and inputs B, C the list is
    // A without input, B with input 0, C with input 1.
    for (int i = 0; snd::recordDeviceInfo(i, info); ++i) {
        if (info.kind != snd::DeviceKind::PortAudio) continue;
        bool known = false;
        for (const AsioDevice& d : list) known = known || d.driver == info.driver;
        if (!known) list.push_back({info.name, info.driver, i});
    }
    return list;
}

// rfind with position 0 can match only at the start, so this is a prefix test.
bool isJack(const std::string& driver) { return driver.rfind("JACK", 0) == 0; }

std::atomic<bool> gRenderDevicesOffered{false};

bool offered(const snd::DeviceInfo& info) {
    // Memory and file outputs appear only after SetRenderDevicesOffered(true); generated ones and
    // kinds not listed here are refused.
    switch (info.kind) {
    case snd::DeviceKind::NoSound:
    case snd::DeviceKind::PortAudio: return true;
    case snd::DeviceKind::Memory:
    case snd::DeviceKind::WavFile: return gRenderDevicesOffered.load();
    case snd::DeviceKind::Generated: return false;
    }
    return false;
}

// A monitor of an output (PulseAudio's "Monitor of ..." sources, ids ending ".monitor"): the
// loopback inputs of this platform. Offered as a microphone, the programme would feed itself.
bool isMonitor(const snd::DeviceInfo& info) {
    const QString name = QString::fromStdString(info.name);
    const QString id = QString::fromStdString(info.driver);
    return name.startsWith(QLatin1String("Monitor of "), Qt::CaseInsensitive) ||
           id.endsWith(QLatin1String(".monitor"), Qt::CaseInsensitive);
}

} // namespace

void SetDurationCallbacks(TDurationLookup Before, TDurationStore After) {
    std::lock_guard lock(hooks().m);
    hooks().before = std::move(Before);
    hooks().after = std::move(After);
}

void SetVideoProbeWindow(quintptr Wnd) {
    std::lock_guard lock(hooks().m);
    hooks().probeWindow = Wnd;
}

QString GetVideoPluginFolder() { return com_settings::ProgramFolder() + QStringLiteral("Plugins/vlc-video/"); }

bool IsVideoPluginInstalled() { return libvlc::LoadVLC(GetVideoPluginFolder()); }

namespace {

// The probing thread's own instance, made on first use and released with the thread.
struct ProbeInstance {
    libvlc_instance_t* instance = nullptr;
    ~ProbeInstance() {
        // An instance exists only after the library was loaded, so Api() can be used here.
        if (instance) libvlc::Api().libvlc_release(instance);
    }
};

struct ProbeWait {
    std::mutex m;
    std::condition_variable cv;
    // Stays set once raised, so an event that arrives before the wait begins is not lost.
    bool signalled = false;
};

void probePositionChanged(const libvlc_event_t*, void* AData) {
    auto* w = static_cast<ProbeWait*>(AData);
    {
        // libVLC calls this on a thread of its own, so the flag is changed under the lock the
        // waiting thread uses.
        std::lock_guard lock(w->m);
        w->signalled = true;
    }
    w->cv.notify_all();
}

// Drops the probe's sound.
void probeAudio(void*, const void*, unsigned, int64_t) {}

} // namespace

// Finds a video's length by playing it until libVLC reports the first change of position, since
// the length may be unknown before playback runs. Blocks the caller for up to four seconds and
// gives 0 on failure.
qint64 GetDurationVideoLib(const QString& FileName) {
    thread_local ProbeInstance probe;
    // A failed load or creation leaves the instance null, so the next call on this thread tries
    // again.
    if (!probe.instance) {
        if (!libvlc::LoadVLC(GetVideoPluginFolder())) return 0;
        probe.instance = libvlc::NewInstance();
        if (!probe.instance) return 0;
    }
    const libvlc::TVLCApi& vlc = libvlc::Api();
    libvlc_media_t* media = vlc.libvlc_media_new_path(probe.instance, QFile::encodeName(FileName).constData());
    if (!media) return 0;
    // Played silently: the picture goes to the dummy output, the sound to a callback that drops it.
    vlc.libvlc_media_add_option(media, ":vout=dummy");
    qint64 result = 0;
    if (libvlc_media_player_t* player = vlc.libvlc_media_player_new_from_media(media)) {
        vlc.libvlc_audio_set_format(player, "S16L", 44100, 2);
        vlc.libvlc_audio_set_callbacks(player, &probeAudio, nullptr, nullptr, nullptr, nullptr, nullptr);
        ProbeWait wait;
        libvlc_event_manager_t* events = vlc.libvlc_media_player_event_manager(player);
        const bool attached =
            events && vlc.libvlc_event_attach(events, libvlc_MediaPlayerPositionChanged, &probePositionChanged, &wait) == 0;
        // A file that fails or ends at once ends the wait too (its state then gives 0).
        const bool attachedError =
            events && vlc.libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &probePositionChanged, &wait) == 0;
        const bool attachedEnd =
            events && vlc.libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &probePositionChanged, &wait) == 0;
        vlc.libvlc_media_player_play(player);
        {
            std::unique_lock lock(wait.m);
            // The predicate covers early events and spurious wake-ups. A timeout is not treated
            // apart: the state check below decides.
            wait.cv.wait_for(lock, std::chrono::milliseconds(4000), [&] { return wait.signalled; });
        }
        // A player that failed, ended or never started is not in the playing state and leaves the
        // result 0. A negative length, libVLC's sign for none, also becomes 0.
        if (vlc.libvlc_media_player_get_state(player) == libvlc_Playing)
            result = std::max<qint64>(0, vlc.libvlc_media_player_get_length(player));
        // The handlers hold a pointer to wait, which lives on this stack, so they must be gone
        // before the block ends. Only those that were attached are detached.
        if (attached) vlc.libvlc_event_detach(events, libvlc_MediaPlayerPositionChanged, &probePositionChanged, &wait);
        if (attachedError) vlc.libvlc_event_detach(events, libvlc_MediaPlayerEncounteredError, &probePositionChanged, &wait);
        if (attachedEnd) vlc.libvlc_event_detach(events, libvlc_MediaPlayerEndReached, &probePositionChanged, &wait);
        vlc.libvlc_media_player_stop(player);
        vlc.libvlc_media_player_release(player);
    }
    vlc.libvlc_media_release(media);
    return result;
}

qint64 GetDurationDirectShow(const QString& FileName) {
    const double seconds = snd::probeMediaSeconds(QFile::encodeName(FileName).toStdString());
    // Seconds become whole milliseconds by truncation, 12.3456 giving 12345; a failed probe with
    // no positive length gives 0.
    return seconds > 0 ? static_cast<qint64>(seconds * 1000.0) : 0;
}

// Gives a track's length in milliseconds, 0 when it cannot be found. A hit in the lookup callback
// returns at once, without probing or calling the store callback.
qint64 GetTrackDuration(const QString& FileName, qint64 TrackId) {
    TDurationLookup before;
    TDurationStore after;
    {
        // Copied so that the callbacks and the slow probing run without the lock; a callback may
        // then call SetDurationCallbacks without a deadlock.
        std::lock_guard lock(hooks().m);
        before = hooks().before;
        after = hooks().after;
    }
    qint64 result = 0;
    if (before && before(FileName, result, TrackId)) return result;

    // The lookup may have written to result even though it reported no hit.
    result = 0;
    // A video name that is no local file, such as a stream address, takes the decoding branch
    // below.
    if (hv_utils::IsVideoFile(FileName) && QFileInfo(FileName).isFile()) {
        // The video library gives 0 only on failure; the media probe then still measures the
        // file, so a plug-in that cannot help never turns every video's length into 0.
        result = IsVideoPluginInstalled() ? GetDurationVideoLib(FileName) : 0;
        if (result <= 0) result = GetDurationDirectShow(FileName);
    } else {
        result = decodedLength(FileName);
        // Addresses, line inputs and pause entries may have no decodable length; theirs comes from
        // the entry text.
        if (result < 0) {
            if (hv_utils::IsURL(FileName) || hv_utils::IsLineIn(FileName) || hv_utils::IsPauseEntry(FileName))
                result = hv_utils::GetPauseDuration(FileName);
            else
                result = 0;
        }
    }
    // The store callback also receives 0 when the length could not be found.
    if (after) after(FileName, result, TrackId);
    return result;
}

bool IsOfferedOutput(int Device) {
    snd::DeviceInfo info;
    return snd::deviceInfo(Device, info) && offered(info);
}

void SetRenderDevicesOffered(bool AOn) { gRenderDevicesOffered = AOn; }

QStringList SoundDeviceNames(bool input) {
    QStringList names;
    snd::DeviceInfo info;
    // Only names are returned, so once an output is filtered out, later positions no longer match
    // device numbers.
    for (int i = 0; input ? snd::recordDeviceInfo(i, info) : snd::deviceInfo(i, info); ++i)
        if (input || offered(info)) names << QString::fromStdString(info.name);
    return names;
}

// Ids is emptied here and in the other listing functions, whereas Names is only added to; the two
// run in parallel if Names arrives empty.
void ListRecordingDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    snd::DeviceInfo info;
    for (int i = 0; snd::recordDeviceInfo(i, info); ++i) {
        Names.Add(QString::fromStdString(info.name), i);
        Ids << QString::fromStdString(info.driver);
    }
}

void ListWasapiInputDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    snd::DeviceInfo info;
    for (int i = 0; snd::recordDeviceInfo(i, info); ++i) {
        // The stored number is still i, so skipped devices leave gaps in the numbers, not shifted
        // ones.
        if (!(info.flags & snd::DeviceEnabled) || isJack(info.driver) || isMonitor(info)) continue;
        Names.Add(QString::fromStdString(info.name), i);
        Ids << QString::fromStdString(info.driver);
    }
}

void ListAsioDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    const std::vector<AsioDevice> list = asioDevices();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The number is a position in the merged list and fits ListAsioChannels, not the functions
        // that take a device number.
        Names.Add(QString::fromStdString(list[i].name), int(i));
        Ids << QString::fromStdString(list[i].driver);
    }
}

void ListOutputDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    snd::DeviceInfo info;
    for (int i = 0; snd::deviceInfo(i, info); ++i) {
        if (!offered(info)) continue;
        Names.Add(QString::fromStdString(info.name), i);
        Ids << QString::fromStdString(info.driver);
    }
}

void ListWasapiOutputDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    // The system default comes first under number -1, which no real device has.
    Names.Add(QStringLiteral("Default"), -1);
    Ids << QStringLiteral(":default");
    snd::DeviceInfo info;
    for (int i = 0; snd::deviceInfo(i, info); ++i) {
        // offered() accepts the no-sound device, so it is excluded separately here.
        if (!(info.flags & snd::DeviceEnabled) || info.kind == snd::DeviceKind::NoSound || !offered(info)) continue;
        Names.Add(QString::fromStdString(info.name), i);
        Ids << QString::fromStdString(info.driver);
    }
}

void ListAsioOutputDevices(TDeviceNames& Names, QStringList& Ids) {
    Ids.clear();
    snd::DeviceInfo info;
    for (int i = 0; snd::deviceInfo(i, info); ++i) {
        if (info.kind != snd::DeviceKind::PortAudio || info.channels <= 0) continue;
        // Unlike in ListAsioDevices, this is the sound layer's own device number, as
        // ListAsioOutputChannels expects.
        Names.Add(QString::fromStdString(info.name), i);
        Ids << QString::fromStdString(info.driver);
    }
}

void ListAsioOutputChannels(int Device, QStringList& Items) {
    Items.clear();
    snd::DeviceInfo info;
    // A negative number, such as the -1 of the default entry, leaves the list empty.
    if (Device < 0 || !snd::deviceInfo(Device, info)) return;
    for (int c = 0; c < info.channels; ++c) Items << QStringLiteral("[%1]: Output %2").arg(c).arg(c + 1);
}

void ListAsioChannels(int Device, QStringList& Items, QString& Copy) {
    Items.clear();
    const std::vector<AsioDevice> list = asioDevices();
    snd::DeviceInfo info;
    // Device counts positions in the merged list. A position out of range or a card without a
    // capture side gives no channels.
    if (Device >= 0 && Device < int(list.size()) && list[std::size_t(Device)].recordDevice >= 0 &&
        snd::recordDeviceInfo(list[std::size_t(Device)].recordDevice, info)) {
        for (int c = 0; c < info.channels; ++c) Items << QStringLiteral("[%1]: Input %2").arg(c).arg(c + 1);
    }
    // Every line ends with a line break, the last one too: two channels give "[0]: Input 1\r\n[1]:
    // Input 2\r\n". No channels give an empty string, not a lone break.
    Copy = Items.isEmpty() ? QString() : Items.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace funcs_bass
