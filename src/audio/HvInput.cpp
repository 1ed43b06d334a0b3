/*
 * Binds consumers to shared recording sources and moves recorded blocks from the device to the
 * consumers' streams. SetInputIdx turns a slot into a key and finds or creates the source with
 * that key; the device opens only when a channel is requested. GetNewChan then runs InitDevice,
 * creates the stream, lists it and calls StartDevice, in that order. The main thread owns
 * FChanList, while the recording thread works in RecordFeed from the copy in TData that
 * PublishChans refreshes. Notices from the sound layer are queued to the main thread and checked
 * against FAlive before they touch a source.
 */
#include "HvInput.h"

#include "audio_main.h"
#include "com_settings.h"
#include "hv_utils.h"

#include "devices/devices.h"
#include "sound.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace snd = platform::sound;

namespace {

// Consumers and sources are created, bound and freed on the main thread.
std::vector<THvInput*> gConsumers;
std::vector<std::unique_ptr<TInputSrc>> gSources;
TSystemIni* gSettings = nullptr;
// Guards gReportCallback only; the lists above have no lock and rely on main-thread use.
std::mutex gCallbackLock;
std::function<void(const QString&)> gReportCallback;

TSystemIni* Settings() { return gSettings ? gSettings : com_settings::SystemIni(); }

const TInputDevice* InputSlot(qint32 idx) {
    TSystemIni* s = Settings();
    if (!s || idx < 0 || idx >= s->Inputs()->Count()) return nullptr;
    return s->Inputs()->Items(idx);
}

// Default recording device: the one the layer marks as default, else the first.
int DefaultRecordDevice() {
    // Without a flagged device the result falls back to index 0, and -1 is given only when there
    // are no recording devices at all.
    const int n = snd::recordDeviceCount();
    for (int d = 0; d < n; ++d) {
        snd::DeviceInfo info;
        if (snd::recordDeviceInfo(d, info) && (info.flags & snd::DeviceDefault)) return d;
    }
    return n > 0 ? 0 : -1;
}

// Recording device of an input slot, -1 when none, -2 when the slot names an output device.
int ResolveInput(const TInputDevice& slot) {
    if (slot.Method < 0 || slot.Method > 2) return -1;
    // Method 2 skips the default shortcut, so its slot is resolved through its device index.
    if (slot.Method != 2 && slot.GetIsDefault()) return DefaultRecordDevice();
    const int idx = slot.GetDeviceIdx();
    if (slot.Method == 1 && idx < 0) {
        // Not an input: an output device named here is told apart from a missing one.
        const std::string id = slot.DeviceID.toStdString();
        // An empty id is skipped, as it would otherwise match an output device whose driver text
        // is empty too.
        for (int d = 0, n = snd::deviceCount(); d < n; ++d) {
            snd::DeviceInfo info;
            if (snd::deviceInfo(d, info) && !id.empty() && QString::fromStdString(info.driver).compare(slot.DeviceID, Qt::CaseInsensitive) == 0)
                return -2;
        }
    }
    if (slot.Method == 0) return idx >= 0 ? idx : -1;
    // WASAPI and channel-routed lists: the outputs, then the recording devices.
    const int outputs = snd::deviceCount();
    if (idx < 0) return -1;
    // The combined list puts outputs first, so with 3 outputs index 4 is recording device 1, while
    // index 2 is an output and gives -2.
    return idx >= outputs ? idx - outputs : -2;
}

// Call it only inside a try block that catches EInputAudioException, as GetNewChan, InitDevice and
// StartDevice do; this is what keeps errors from reaching the consumer.
[[noreturn]] void Fail(const char* text) { throw EInputAudioException(text); }

} // namespace

// ---------------------------------------------------------------------------------------

namespace HvInput {

// The device is resolved again at each call, so the key of an unchanged slot can differ once the
// default device changes. A missing slot gives a valid key too: four times -1, then three zeros.
QString MakeInputKey(qint32 AInputIdx) {
    const TInputDevice* slot = InputSlot(AInputIdx);
    const int values[7] = {slot ? slot->Chan1 : -1,
                           slot ? slot->Chan2 : -1,
                           slot ? ResolveInput(*slot) : -1,
                           slot ? slot->Method : -1,
                           slot && slot->Stereo ? 1 : 0,
                           slot && slot->EventDriven ? 1 : 0,
                           slot && slot->KeepAlive ? 1 : 0};
    QString key;
    // Padding to eight characters keeps neighbours apart: 1 followed by 12 and 11 followed by 2
    // would both read "112" without it.
    for (int v : values) key += QStringLiteral("%1").arg(v, 8);
    return key;
}

namespace {

void DeliverReport(const QString& full) {
    std::function<void(const QString&)> cb;
    {
        // The callback is copied under the lock and called after it is released, so a callback
        // that itself calls SetErrorReportCallback does not deadlock on this non-recursive mutex.
        std::lock_guard lock(gCallbackLock);
        cb = gReportCallback;
    }
    if (cb)
        cb(full);
    else
        qWarning("%s", qPrintable(full)); // no report callback set (input)
}

} // namespace

void ReportInputError(const QString& Text) {
    const int code = snd::lastError();
    DeliverReport(QStringLiteral("%1: %2 (%3)").arg(Text).arg(code).arg(hv_utils::GetErrorText(code, false)));
}

void ReportInputLoss(const QString& DeviceName) {
    DeliverReport(QStringLiteral("Recording device disconnected (%1). Recording stopped.").arg(DeviceName));
}

// A source counts as used while a listed consumer points to it, whether or not it has channels.
// Erasing it runs its destructor, which closes the device and frees its streams, so raw pointers
// to it must be gone by then.
void FreeUnusedSources() {
    for (auto it = gSources.begin(); it != gSources.end();) {
        const bool used = std::any_of(gConsumers.begin(), gConsumers.end(),
                                      [&](const THvInput* c) { return c->Input() == it->get(); });
        if (used)
            ++it;
        else
            it = gSources.erase(it);
    }
}

int SourceCount() { return int(gSources.size()); }

void PickDefaultInput(TSystemIni& ASettings) {
    TInputDevice* in = ASettings.Inputs()->Count() > 0 ? ASettings.Inputs()->GetItem(0) : nullptr;
    if (!in || in->Method != -2) return;
    in->Method = 1;
    SelectDefaultInput(*in);
}

void SelectDefaultInput(TSoundDevice& ASlot) {
    for (int d = 0, n = snd::recordDeviceCount(); d < n; ++d) {
        snd::DeviceInfo info;
        if (!snd::recordDeviceInfo(d, info)) continue;
        if ((info.flags & snd::DeviceEnabled) && (info.flags & snd::DeviceDefault)) {
            ASlot.DeviceID = QString::fromStdString(info.driver);
            ASlot.DeviceName2 = QString::fromStdString(info.name);
        }
    }
}

// Runs on the recording thread and takes only TData, never the source object. Block and Scratch
// keep their capacity between calls, so blocks of a steady size soon stop allocating. A queue
// above kMaxQueuedBytes is emptied; at 48000 Hz stereo float (384000 bytes per second) that is
// about 27 seconds of sound.
void RecordFeed(TInputSrc::TData& Data, const float* Samples, int Frames) {
    const int ch = Data.Channels;
    Data.Block.resize(size_t(Frames) * size_t(ch));
    float* block = Data.Block.data();
    if (Data.RecC1 >= 0) {
        // Channel-routed: the slot's channels out of the device's.
        for (int f = 0; f < Frames; ++f) {
            // Samples are interleaved: with 6 device channels, frame 10 starts at sample 60, so
            // RecC1 = 2 and RecC2 = 5 take samples 62 and 65.
            const float* s = Samples + size_t(f) * size_t(Data.DevChannels);
            block[size_t(f) * size_t(ch)] = s[Data.RecC1];
            if (ch > 1) block[size_t(f) * size_t(ch) + 1] = s[Data.RecC2];
        }
    } else {
        std::copy(Samples, Samples + size_t(Frames) * size_t(ch), block);
    }
    std::vector<TInputSrc::TChan> chans;
    {
        // The lock is held only for the copy, so PublishChans on the main thread does not wait for
        // the pushes and effects below.
        std::shared_lock lock(Data.L);
        chans = Data.Chan;
    }
    const auto bytes = std::uint32_t(size_t(Frames) * size_t(ch) * sizeof(float));
    for (const TInputSrc::TChan& c : chans) {
        if (c.Dummy) {
            // The dummy runs its effects (the source's amplification among them) on a copy:
            // the block the other consumers queue stays as recorded.
            Data.Scratch.assign(block, block + size_t(Frames) * size_t(ch));
            snd::getData(c.Chan, Data.Scratch.data(), bytes);
        } else if (c.StopFlag) {
            // Pushes no data, just the end mark, and does so again for each block until the
            // channel leaves the list.
            snd::pushData(c.Chan, nullptr, 0, true);
        } else {
            // A consumer that stopped reading: its queue is emptied instead of growing.
            if (snd::pushData(c.Chan, nullptr, 0) > kMaxQueuedBytes) snd::setPosition(c.Chan, 0);
            // The left sample overwrites the right one, so a frame of (0.3, 0.1) is queued as
            // (0.3, 0.3).
            if (c.Downmix && ch == 2)
                for (int f = 0; f < Frames; ++f) block[size_t(f) * 2 + 1] = block[size_t(f) * 2];
            snd::pushData(c.Chan, block, bytes);
        }
    }
}

} // namespace HvInput

// ---------------------------------------------------------------------------------------
// THvInput

THvInput::THvInput() {
    audio_main::InstallDeviceLists(); // slots name their devices through the settings' lists
    gConsumers.push_back(this);
}

// The channels are released while FInput is still valid. The consumer must leave gConsumers before
// FreeUnusedSources runs, or its source would still count as used.
THvInput::~THvInput() {
    ReleaseChans();
    gConsumers.erase(std::remove(gConsumers.begin(), gConsumers.end(), this), gConsumers.end());
    FInput = nullptr;
    HvInput::FreeUnusedSources();
}

void THvInput::SetErrorReportCallback(std::function<void(const QString&)> ACallback) {
    std::lock_guard lock(gCallbackLock);
    gReportCallback = std::move(ACallback);
}

// Only the pointer is kept and later slot lookups read through it, so the object must live until
// another one is set. Bound consumers keep their source until their next SetInputIdx.
void THvInput::SetSettings(TSystemIni* ASystemIni) { gSettings = ASystemIni; }

void THvInput::ReleaseChans() {
    if (FInput) FInput->StopAllChans(this);
}

void THvInput::SetInputIdx(qint32 Value) {
    FInputIdx = Value;
    const QString key = HvInput::MakeInputKey(Value);
    // Comparing keys rather than indexes means that a call with the same index rebinds after the
    // slot's settings changed, and that moving to an identically set up slot leaves the running
    // channels alone.
    if (FInput && key == FInputHash) return;
    // Must come before FInput changes, because the channels are found through the old source.
    ReleaseChans();
    FInputHash = key;
    FInput = nullptr;
    for (auto& src : gSources)
        if (src->Hash() == key) {
            FInput = src.get();
            break;
        }
    // A new source starts at 0 dB, and a joined one brings its own amplification, so the old value
    // does not carry over.
    if (!FInput) {
        auto src = std::make_unique<TInputSrc>();
        src->SetInputIdx(Value);
        FInput = src.get();
        gSources.push_back(std::move(src));
    }
    // Runs after the new binding is in place, so the source just chosen is kept and the one left
    // behind goes if nobody else uses it.
    HvInput::FreeUnusedSources();
}

qint32 THvInput::Amp() const { return FInput ? FInput->Amp() : 0; }

void THvInput::SetAmp(qint32 Value) {
    // Without a bound source the value is dropped, so SetInputIdx has to come first.
    if (FInput) FInput->SetAmp(Value);
}

quint32 THvInput::CreateChan(std::uint32_t Flags) { return FInput ? FInput->GetNewChan(this, Flags, false) : 0; }

quint32 THvInput::CreateDummyChan(std::uint32_t Flags) { return FInput ? FInput->GetNewChan(this, Flags, true) : 0; }

void THvInput::DropQueued() {
    if (FInput) FInput->DropQueued(this);
}

void THvInput::FreeChan(quint32 Stream, bool Delayed) {
    if (!FInput) return;
    if (Delayed)
        FInput->StopChanDelayed(Stream);
    else
        FInput->StopChan(Stream, false);
}

// ---------------------------------------------------------------------------------------
// TInputSrc

void TInputSrcBase::SetInputIdx(qint32 v) {
    FInputIdx = v;
    FHash = HvInput::MakeInputKey(v);
}

TInputSrc::TInputSrc() : FData(std::make_shared<TData>()), FAlive(std::make_shared<bool>(true)) {}

// Clearing FAlive first turns notices still in the main-thread queue into no-ops. Recording then
// stops before the streams it feeds are freed, and each sync is removed first so that freeing its
// stream queues no further notice.
TInputSrc::~TInputSrc() {
    *FAlive = false;
    StopDevice();
    for (const TChan& c : FChanList)
        if (snd::removeSync(c.Chan, c.Sync)) snd::freeChannel(c.Chan);
    FChanList.clear();
}

// Reads the slot's present settings, not the values InitDevice stored, so a changed KeepAlive
// counts the next time a channel stops.
bool TInputSrc::GetKeepAlive() const {
    const TInputDevice* slot = InputSlot(FInputIdx);
    return slot && slot->Method == 2 && slot->KeepAlive;
}

// Has to follow every change to FChanList or to a flag in it; until then the recording thread
// works with the old list.
void TInputSrc::PublishChans() {
    std::unique_lock lock(FData->L);
    FData->Chan = FChanList;
}

quint32 TInputSrc::GetNewChan(THvInput* S, std::uint32_t Flags, bool Dummy) {
    try {
        // The first channel opens the device; so does any channel after the device was lost.
        const bool opening = FChanList.empty() || !FDeviceInitialized;
        if (opening) InitDevice(Flags | snd::FlagFloat);
        if (Flags & snd::FlagDecode) snd::setCurrentDevice(0);
        quint32 stream = 0;
        if (FDeviceInitialized) {
            stream = Dummy ? snd::createDummyStream(FRate, FChannels, Flags | snd::FlagFloat)
                           : snd::createPushStream(FRate, FChannels, Flags | snd::FlagFloat);
        }
        if (!stream) {
            // With other channels listed, the failure is thrown and reported below. With an empty
            // list only 0 goes back; InitDevice has by then reported its own failure.
            if (!FChanList.empty()) Fail("Unable to init channel");
            if (opening && FDeviceInitialized && !FRecording) StopDevice(); // opened for nothing
            return 0;
        }
        // The source's amplification, read at every block so that a change applies at once.
        snd::setDsp(
            stream,
            [amp = FAmp](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
                // The gain is 10^(dB/20): 20 dB multiplies by 10, 6 dB by about 2, and values
                // beyond 50 either way are cut to 50. At 0 dB the samples are left untouched.
                const float db = float(std::clamp(amp->load(), -50, 50));
                if (db == 0.0f) return;
                const float g = std::pow(10.0f, db / 20.0f);
                for (size_t i = 0, n = size_t(frames) * size_t(channels); i < n; ++i) samples[i] *= g;
            },
            8);
        TChan c;
        c.Chan = stream;
        c.Obj = S;
        c.Dummy = Dummy;
        c.Sync = snd::setSync(stream, snd::SyncType::Free, 0, 0,
                              [this, alive = std::weak_ptr<bool>(FAlive)](snd::SyncHandle, snd::Handle h, std::int64_t) {
                                  // FChanList belongs to the main thread, so the removal is queued
                                  // there. The stream is already being freed, hence DelOnly, and
                                  // the weak pointer covers a source destroyed before the notice
                                  // runs.
                                  hv_utils::QueueInMainThread([this, alive, h] {
                                      auto keep = alive.lock();
                                      if (keep && *keep) StopChan(h, true);
                                  });
                              });
        const TInputDevice* slot = InputSlot(FInputIdx);
        c.Downmix = slot && !slot->Stereo && slot->Method == 1 && FChannels == 2;
        FChanList.push_back(c);
        PublishChans();
        // The device starts recording only now that the channel is in the list: what it
        // records first reaches the channel.
        if (!FRecording) {
            StartDevice();
            if (!FRecording) {
                // The channel was listed before the start, so it must be taken out again and
                // freed.
                StopChan(stream, false); // reported by StartDevice
                return 0;
            }
        }
        // A dummy has no queue that fills, so waiting for one would be pointless.
        if (!Dummy) WaitPrebuffer(stream);
        return stream;
    } catch (const EInputAudioException& e) {
        HvInput::ReportInputError(QStringLiteral("Input ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// Blocks the caller until more than the prebuffer is queued, for at most 301 rounds of at least 1
// ms each, so about 0.3 seconds or somewhat more. With a prebuffer of 0 it still waits for the
// first data. A timeout is no error: the stream is returned anyway.
void TInputSrc::WaitPrebuffer(quint32 Stream) {
    const qint64 second = qint64(FRate) * FChannels * qint64(sizeof(float));
    const qint64 prebuffer = std::clamp<qint64>(FPrebufferBytes, 0, second);
    for (int i = 0; i < 301; ++i) {
        const std::int64_t queued = snd::pushData(Stream, nullptr, 0);
        if (queued == -1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (queued > prebuffer) break;
    }
}

// Does not throw: failures are reported here, and the caller sees them as FDeviceInitialized
// staying false.
void TInputSrc::InitDevice(std::uint32_t) {
    try {
        // A kept-alive device is still open after its last channel went, so its format and
        // recording are reused as they are.
        if (GetKeepAlive() && FDeviceInitialized) return;
        const TInputDevice* slot = InputSlot(FInputIdx);
        FRecDev = slot ? ResolveInput(*slot) : -1;
        FRecApi = slot ? slot->Method : -1;
        FRecC1 = slot ? slot->Chan1 : -1;
        FRecC2 = slot ? slot->Chan2 : -1;
        FDeviceInitialized = false;
        if (FRecDev == -2 && FRecApi == 1) Fail("WASAPI invalid input device selected");
        if (FRecDev < 0 || FRecApi < 0 || FRecApi > 2) Fail("Input device error: No input device selected");
        // A refused init is accepted when the last error is a success code.
        if (!snd::initRecordDevice(FRecDev) && !snd::isSuccessCode(snd::lastError())) {
            if (FRecApi == 0) Fail("Recording device init error");
            if (FRecApi == 1) Fail("WASAPI input device init error");
            Fail("ASIO input device init error");
        }
        if (FRecApi == 2) {
            // The channel pair taken from the device ("L3": enabling the first channel).
            if (FRecC1 < 0) {
                // Freed by hand, since FDeviceInitialized is still false and StopDevice would
                // therefore skip it.
                snd::freeRecordDevice(FRecDev);
                throw EInputAudioException(QStringLiteral("L3 %1").arg(int(snd::ErrIllegalParam)).toStdString());
            }
        }
        FDeviceInitialized = true;
        SetFormat(); // recording starts once the channel that asked for it is listed
    } catch (const EInputAudioException& e) {
        HvInput::ReportInputError(QString::fromUtf8(e.what()));
    }
}

void TInputSrc::SetFormat() {
    // RecordFeed reads the format fields without the lock, so recording must be stopped before
    // they change.
    if (FRecording) {
        snd::stopRecording(FRecDev);
        FRecording = false;
    }
    const TInputDevice* slot = InputSlot(FInputIdx);
    TSystemIni* sys = Settings();
    FRate = sys ? sys->MixerFreq : 48000;
    int devChannels;
    if (FRecApi == 0) {
        FChannels = slot && slot->Stereo ? 2 : 1;
        devChannels = FChannels;
    } else if (FRecApi == 1) {
        FChannels = 2; // the device's mix format
        devChannels = 2;
    } else {
        FChannels = FRecC2 != -1 && FRecC2 != FRecC1 ? 2 : 1;
        // The device has to deliver every channel up to the highest one taken: Chan1 = 2 and Chan2
        // = 5 need 6 channels, and Chan1 = 3 alone needs 4.
        devChannels = std::max(FRecC1, FRecC2) + 1;
    }
    std::unique_lock lock(FData->L);
    FData->Channels = FChannels;
    FData->DevChannels = devChannels;
    // The -1 for the other methods makes RecordFeed copy the block straight through, which needs
    // DevChannels and Channels to be equal, as they are there.
    FData->RecC1 = FRecApi == 2 ? FRecC1 : -1;
    FData->RecC2 = FRecApi == 2 ? (FChannels > 1 ? FRecC2 : FRecC1) : -1;
}

void TInputSrc::StartDevice() {
    const char* api = FRecApi == 0 ? "DS" : FRecApi == 1 ? "WASAPI" : FRecApi == 2 ? "ASIO" : "Input";
    try {
        FPrebufferBytes = 0;
        if (FRecDev == -1) Fail("Invalid device selected");
        if (FRecording) {
            snd::stopRecording(FRecDev);
            FRecording = false;
        }
        int devChannels;
        {
            std::shared_lock lock(FData->L);
            devChannels = FData->DevChannels;
        }
        snd::RecordOptions opt;
        opt.sampleRate = FRate;
        opt.channels = devChannels;
        // A fiftieth of a second per block: 960 frames at 48000 Hz. The lower bound of 1 covers
        // rates under 50, where the division gives 0.
        opt.blockFrames = std::max(1, FRate / 50);
        // The recording procedure holds its own reference and not the source, so the data stays
        // valid for a block still in progress when the source goes.
        auto data = FData;
        // A card that stops on its own is reported on the main thread, for this recording only.
        const quint64 run = ++FRecordRun;
        opt.onLost = [this, run, alive = std::weak_ptr<bool>(FAlive)](int) {
            hv_utils::QueueInMainThread([this, run, alive] {
                auto keep = alive.lock();
                if (keep && *keep) DeviceLost(run);
            });
        };
        if (!snd::startRecording(FRecDev, opt, [data](const float* samples, int frames, int) {
                HvInput::RecordFeed(*data, samples, frames);
                return true;
            }))
            Fail("Unable to start the device");
        FRecording = true;
        const qint64 bytesPerSecond = qint64(FRate) * FChannels * qint64(sizeof(float));
        TSystemIni* sys = Settings();
        if (FRecApi == 0) {
            const TPlayerIni* player = com_settings::PlayerIni();
            const double seconds = player ? player->MicPrebuffer : 0.09;
            // At 48000 Hz mono there are 192000 bytes per second, so 0.09 seconds come to about
            // 17280 bytes.
            FPrebufferBytes = qint64(seconds * double(bytesPerSecond));
        } else if (FRecApi == 1) {
            // Milliseconds here: 20 at 48000 Hz stereo give 20 * 384000 / 1000 = 7680 bytes.
            // Method 2 keeps the 0 set above.
            FPrebufferBytes = qint64(sys ? sys->InputWasapiBufSize : 20) * bytesPerSecond / 1000;
        }
    } catch (const EInputAudioException& e) {
        // A device that does not record is closed again, so the next channel tries anew.
        if (FRecDev >= 0) snd::freeRecordDevice(FRecDev);
        FDeviceInitialized = false;
        HvInput::ReportInputError(QStringLiteral("%1: %2").arg(QLatin1String(api), QString::fromUtf8(e.what())));
    }
}

void TInputSrc::DeviceLost(quint64 Run) {
    if (Run != FRecordRun || !FRecording) return; // a recording that was stopped meanwhile
    snd::DeviceInfo info;
    const QString name = snd::recordDeviceInfo(FRecDev, info) ? QString::fromStdString(info.name) : QString::number(FRecDev);
    // The device is closed; the channels stay (their streams keep what they queued) and the
    // next channel asked for opens the device again.
    StopDevice();
    HvInput::ReportInputLoss(name);
}

// Can be called repeatedly, as the cleared flags stop a second release. FRecDev keeps its value,
// and FChanList is not touched.
void TInputSrc::StopDevice() {
    if (FRecDev >= 0) {
        if (FRecording) snd::stopRecording(FRecDev);
        if (FDeviceInitialized) snd::freeRecordDevice(FRecDev);
    }
    FRecording = false;
    FDeviceInitialized = false;
}

// The entry is copied because erasing invalidates it, and the shorter list is published before the
// stream is freed so that later blocks skip it. Removing the sync first keeps this free from
// queueing a notice of its own. DelOnly is for a stream the sound layer is already freeing; an
// unknown handle does nothing.
void TInputSrc::StopChan(quint32 Stream, bool DelOnly) {
    auto it = std::find_if(FChanList.begin(), FChanList.end(), [&](const TChan& c) { return c.Chan == Stream; });
    if (it == FChanList.end()) return;
    const TChan c = *it;
    FChanList.erase(it);
    PublishChans();
    snd::removeSync(c.Chan, c.Sync);
    if (!DelOnly) snd::freeChannel(c.Chan);
    if (FChanList.empty() && !GetKeepAlive()) StopDevice();
}

// Only sets the flag, which RecordFeed acts on at the next block. The entry stays listed until the
// stream's free notice calls StopChan.
void TInputSrc::StopChanDelayed(quint32 Stream) {
    for (TChan& c : FChanList)
        if (c.Chan == Stream) c.StopFlag = true;
    PublishChans();
}

void TInputSrc::StopAllChans(THvInput* AInput) {
    // The handles are collected first because StopChan erases from FChanList, which would break a
    // loop running over it.
    std::vector<quint32> mine;
    for (const TChan& c : FChanList)
        if (c.Obj == AInput) mine.push_back(c.Chan);
    for (quint32 h : mine) StopChan(h, false);
}

// Channels marked to stop are left out because they still have to play what they queued; dummies
// are left out because nothing is pushed to them.
void TInputSrc::DropQueued(THvInput* AInput) {
    for (const TChan& c : FChanList)
        if (c.Obj == AInput && !c.Dummy && !c.StopFlag) snd::setPosition(c.Chan, 0);
}
