/*
 * Builds the mixing graph and plays it on the configured output slots. The microphone and music
 * mixers feed the main mixer; InitOutput taps a mixer for one slot and adds that stream to the bus
 * of the slot's device, which several slots can share. CloseOutput undoes this from the values
 * recorded on opening. A timer looks for lost devices: their slots are marked as waiting, and an
 * outage with its own timer reopens them until none waits. FSplitterLock guards FOutputs, while
 * FSlots, FBuses and FOutages are used without a lock.
 */
#include "audio_main.h"

#include "HvInput.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "cv_utils.h"
#include "funcs_bass.h"
#include "hv_utils.h"
#include "timer.h"
#include "ui_service.h"

#include "devices/devices.h"
#include "sound.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace snd = platform::sound;

namespace {

// Written by the main DSP for every block it processes and read through GetLastMainDspTick; it is
// 0 until the first block.
std::atomic<qint64> gLastMainDspTick{0};

const QString kDefaultId = QStringLiteral(":default");

constexpr int kNotifyDisabled = 1;
constexpr int kNotifyFailure = 0x100;

// The source a device plays: the bus mixer of its slots. An error raised while the mix is
// pulled (an effect of a chain, say) gives silence for that block and is kept for the main
// thread's device check, which reports it.
class TBusSource final : public snd::FrameSource {
public:
    explicit TBusSource(std::shared_ptr<snd::FrameSource> inner) : FInner(std::move(inner)) {}

    int pullFrames(float* out, int frames) override {
        try {
            return FInner->pullFrames(out, frames);
        } catch (const std::exception& e) {
            Fail(out, frames, e.what(), typeid(e).name());
        } catch (...) {
            Fail(out, frames, "unknown error", "unknown");
        }
        // A failed block still counts as complete, so the device gets its full length of silence
        // and goes on pulling.
        return frames;
    }
    int sampleRate() const override { return FInner->sampleRate(); }
    int channelCount() const override { return FInner->channelCount(); }

    // The error raised since the last call, if any.
    bool TakeError(QString& Msg, QString& ClassName, qint64& Buffer, int& Length) {
        std::lock_guard lock(FErrLock);
        if (!FHasError) return false;
        FHasError = false;
        Msg = FMsg;
        ClassName = FClass;
        Buffer = FBuffer;
        Length = FLength;
        return true;
    }

private:
    void Fail(float* out, int frames, const char* msg, const char* cls) {
        std::fill(out, out + size_t(frames) * size_t(channelCount()), 0.0f);
        std::lock_guard lock(FErrLock);
        // The first error is kept until TakeError fetches it; errors in between are dropped, so a
        // fault in every block does not replace the one to be reported.
        if (FHasError) return;
        FHasError = true;
        FMsg = QString::fromUtf8(msg);
        FClass = QString::fromUtf8(cls);
        FBuffer = qint64(reinterpret_cast<quintptr>(out));
        // In bytes: 960 frames of 2 channels give 960 * 2 * 4 = 7680.
        FLength = int(size_t(frames) * size_t(channelCount()) * sizeof(float));
    }

    std::shared_ptr<snd::FrameSource> FInner;
    std::mutex FErrLock;
    bool FHasError = false;
    QString FMsg, FClass;
    qint64 FBuffer = 0;
    int FLength = 0;
};

// The layer's output or recording devices in its own numbering.
QList<TDeviceListEntry> DeviceEntries(bool recording) {
    QList<TDeviceListEntry> list;
    const int n = recording ? snd::recordDeviceCount() : snd::deviceCount();
    for (int d = 0; d < n; ++d) {
        snd::DeviceInfo info;
        if (!(recording ? snd::recordDeviceInfo(d, info) : snd::deviceInfo(d, info))) continue;
        TDeviceListEntry e;
        e.Driver = QString::fromStdString(info.driver);
        e.Name = QString::fromStdString(info.name);
        // An output device no slot may name (a render device) is in the list, where the
        // numbering needs it, but never matched.
        e.Enabled = (info.flags & snd::DeviceEnabled) && (recording || funcs_bass::IsOfferedOutput(d));
        e.Input = recording;
        list.append(e);
    }
    return list;
}

// Index of a WASAPI or channel-routed list (outputs, then recording devices) as an output
// device number; -2 for a recording device, -1 when none.
int OutputOfCombinedIndex(int idx) {
    if (idx < 0) return -1;
    const int outputs = snd::deviceCount();
    // With 5 outputs, index 3 is output 3, while index 6 lies among the recording devices and
    // gives -2.
    return idx < outputs ? idx : -2;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Device buses: one per open sound-layer device, mixing the slots that play on it.

struct TAudio::TDeviceBus {
    int Device = -1;
    quint32 Mixer = 0;
    int Rate = 48000;
    int Channels = 2;
    // Number of slots attached. AttachBus raises it, DetachBus lowers it and closes the device
    // when it reaches 0.
    int Users = 0;
    std::vector<quint32> Members; // the slots' streams mixed on the device
    // Set once a loss has been noticed, so the next timer rounds do not announce it again;
    // reopening the device clears it.
    bool LossHandled = false;
    int BufferMs = 0; // the longest buffer its slots ask for
    // Shared with the device, and kept here so that CheckDevices can fetch errors from it.
    std::shared_ptr<TBusSource> Source;
    QString Driver, Name;
    // The underrun counts last written to the playback debug log (-1: none written yet).
    qint64 LoggedUnderruns = -1, LoggedSourceUnderruns = -1;
};

// ---------------------------------------------------------------------------------------
// audio_main unit functions

namespace audio_main {

QString GetOutputName(qint32 Slot) {
    static const char* const names[] = {"Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2"};
    if (Slot >= 0 && Slot < 7) return QString::fromLatin1(names[Slot]);
    return QStringLiteral("Device %1").arg(Slot);
}

qint32 CheckBassError() {
    // Reads the layer's last error, so it has to follow the call it checks directly; another layer
    // call in between could replace the code.
    const int code = snd::lastError();
    if (snd::isSuccessCode(code)) return code;
    throw EAudioException(code);
}

qint32 CheckAsioError() { return CheckBassError(); }

qint64 GetLastMainDspTick() { return gLastMainDspTick.load(); }

void LoadBassPlugins(const QString&, bool) {}

void InstallDeviceLists() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::setSoundDeviceLister(&funcs_bass::SoundDeviceNames);
        TSoundDevice::SetDeviceListProvider([](TDeviceListKind kind) {
            switch (kind) {
            case TDeviceListKind::PlainOutput: return DeviceEntries(false);
            case TDeviceListKind::PlainRecording: return DeviceEntries(true);
            case TDeviceListKind::Wasapi:
            // Outputs come first and recording devices after them. OutputOfCombinedIndex relies on
            // this order to tell the two apart.
            case TDeviceListKind::Asio: return DeviceEntries(false) + DeviceEntries(true);
            }
            return QList<TDeviceListEntry>();
        });
    });
}

int DefaultOutputDevice() {
    int flagged = -1;
    const int n = snd::deviceCount();
    for (int d = 0; d < n; ++d) {
        snd::DeviceInfo info;
        if (!snd::deviceInfo(d, info) || info.kind != snd::DeviceKind::PortAudio) continue;
        // The ALSA device called "default" wins wherever it stands in the list. Failing that, the
        // first device flagged as default is used, and -1 is returned if there is none.
        if (info.name == "default" && info.driver.rfind("ALSA:", 0) == 0) return d;
        if (flagged < 0 && (info.flags & snd::DeviceDefault)) flagged = d;
    }
    return flagged;
}

} // namespace audio_main

namespace {

// Sound-layer device of an output slot: >= 0 a device, -1 none, -2 a recording device.
int ResolveOutput(const TOutputDevice& slot, bool plainWay) {
    if (plainWay || slot.Method == 0) {
        if (slot.GetIsDefault()) return audio_main::DefaultOutputDevice();
        return slot.GetDeviceIdx(); // the plain list is the layer's numbering
    }
    return OutputOfCombinedIndex(slot.GetDeviceIdx());
}

bool PlainWay(const TOutputDevice& slot) {
    // This decides between InitDeviceOutput and InitWasapiOutput for methods 0 and 1. SetVolume
    // spells out the same test to find the stream that carries the volume, so both must change
    // together.
    return slot.DevType == TSoundDevice::odRegular || slot.Method == 0 ||
           (slot.Method == 1 && slot.DeviceID == kDefaultId);
}

void Check() { audio_main::CheckBassError(); }

// A failed call raises its error code (`fallback` when the layer reported none).
void CheckOk(bool ok, int fallback = snd::ErrUnknown) {
    if (ok) return;
    const int code = snd::lastError();
    throw EAudioException(snd::isSuccessCode(code) ? fallback : code);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TAudio

TAudio::TAudio(TSystemIni* ASystemIni, TAudioReportCallback AReportErrorCb)
    : FReportErrorCb(std::move(AReportErrorCb)) {
    audio_main::InstallDeviceLists();
    FSystemIni = ASystemIni;
    // Without settings from the caller the object makes its own, which FOwnSystemIni keeps alive
    // for as long as FSystemIni points to them.
    if (!FSystemIni) {
        FOwnSystemIni = std::make_unique<TSystemIni>();
        FSystemIni = FOwnSystemIni.get();
        FDefaultSystemIni = true;
    }
    snd::DeviceOptions opt;
    opt.sampleRate = FSystemIni->MixerFreq;
    snd::initDevice(0, opt);
    ApplyConfig();
    THvInput::SetSettings(FSystemIni);
    // The provider captures this object, which is why the destructor replaces it with an empty
    // one.
    cv_utils::SetOutputInitProvider([this] {
        QList<cv_utils::TOutputInitState> list;
        const TSplitterArray table = GetOutputs();
        for (size_t i = 0; i < table.size(); ++i)
            list.append({audio_main::GetOutputName(qint32(i)), table[i].InitResult});
        return list;
    });
    FDeviceCheck = std::make_unique<platform::Timer>(kDeviceCheckMs, [this] { CheckDevices(); });
    FDeviceCheck->start();
}

TAudio::~TAudio() {
    // The flag comes first: CheckDevices, DeviceLossNotice and RetryOutage return at once when it
    // is set. The timers go next, so none can reopen a slot while the mixers and devices below are
    // being freed.
    FDestroying = true;
    FDeviceCheck.reset();
    FOutages.clear();
    cv_utils::SetOutputInitProvider({});
    qDeleteAll(FMics);
    qDeleteAll(FLineIns);
    FMics.clear();
    FLineIns.clear();
    THvInput::SetSettings(nullptr);
    FreeMixers();
    FreeDevices();
}

void TAudio::ApplyConfig() {
    // The update period of the sound layer is its fixed 20 ms block; the options of the
    // Windows decoders have no counterpart.
}

TPlayerIni* TAudio::PlayerIni() const {
    if (TPlayerIni* p = com_settings::PlayerIni()) return p;
    // The fallback settings are made on first need and kept, so repeated calls return the same
    // object and its values last.
    if (!FOwnPlayerIni) const_cast<TAudio*>(this)->FOwnPlayerIni = std::make_unique<TPlayerIni>();
    return FOwnPlayerIni.get();
}

void TAudio::Report(const QString& Text) const {
    if (FReportErrorCb)
        FReportErrorCb(Text);
    else
        cv_utils::ReportPlaybackError(Text);
}

// --- Inputs ---

void TAudio::InitInputs() {
    InitMic(0, 0);
    InitLine(0, 1);
    InitLine(1, 2);
    InitLine(2, 3);
}

void TAudio::EnsureInput(QList<THvInput*>& AList, qint32 AIdx, qint32 ASlot) {
    if (AIdx < 0) return;
    while (AList.size() <= AIdx) AList.append(nullptr);
    if (!AList[AIdx]) AList[AIdx] = new THvInput();
    AList[AIdx]->SetInputIdx(ASlot);
}

void TAudio::InitMic(qint32 AMicIdx, qint32 AMicDev) { EnsureInput(FMics, AMicIdx, AMicDev); }

void TAudio::InitLine(qint32 ALineIdx, qint32 ALineDev) { EnsureInput(FLineIns, ALineIdx, ALineDev); }

THvInput* TAudio::GetMic(qint32 Idx) const { return Idx >= 0 && Idx < FMics.size() ? FMics[Idx] : nullptr; }

THvInput* TAudio::GetLine(qint32 Idx) const { return Idx >= 0 && Idx < FLineIns.size() ? FLineIns[Idx] : nullptr; }

THvInput* TAudio::GetLineInput(qint32 AInputIdx) { return GetLine(AInputIdx); }

THvInput* TAudio::GetMicInput(qint32 AInputIdx) { return GetMic(AInputIdx); }

void TAudio::FreeMic(qint32 AMicIdx) {
    if (AMicIdx < 0 || AMicIdx >= FMics.size()) return;
    delete FMics[AMicIdx];
    // The entry stays as null, so the other microphones keep their indexes.
    FMics[AMicIdx] = nullptr;
}

// --- Mixers ---

void TAudio::InitMixer() {
    snd::setCurrentDevice(0);
    const int freq = FSystemIni->MixerFreq;
    FMainMixer = snd::createMixer(freq, 2, snd::FlagDecode | snd::FlagFloat);
    const std::uint32_t musicFlags =
        snd::FlagDecode | snd::FlagFloat | (FSystemIni->ProduceSilence ? snd::FlagMixerNonStop : 0u);
    FMusicMixer = snd::createMixer(freq, 2, musicFlags);
    FMicMixer = snd::createMixer(freq, 2, snd::FlagDecode | snd::FlagFloat);
    // The main mixer gets a split of the microphone mix and not the mix itself. The local mute
    // below can therefore silence the microphones in the main mixer without changing FMicMixer.
    FMicMixerSplit = snd::createSplit(FMicMixer, snd::FlagDecode);
    if (FSystemIni->MicLocalMute) snd::setAttribute(FMicMixerSplit, snd::Attribute::Volume, 0.0f);
    snd::mixerAddChannel(FMainMixer, FMicMixerSplit, 0);
    snd::mixerAddChannel(FMainMixer, FMusicMixer, 0);
    // This stream plays on no output; the DSP set up in SetMainDSP pulls each block through it. It
    // must exist before that call, which captures its handle.
    FMainMixerDSPChan = snd::createDummyStream(freq, 2, musicFlags);
    SetMainDSP();
    FMixerStart = hv_utils::TickCount64();
    // Handles of filters on an earlier mixer would make ApplyFilter believe they are already on
    // the new one, so they are cleared before the filters are added.
    FLPF = 0;
    FHPF = 0;
    AddLPF();
    AddHPF();
}

void TAudio::SetMainDSP() {
    // The old DSP is removed while FMainDSPChan still names the channel it sits on; the lines
    // below may choose the other mixer.
    if (FMainDSP) snd::removeDsp(FMainDSPChan, FMainDSP);
    FMainDSP = 0;
    FMainDSPChan = FSystemIni->SeparateMicAndMusicDSP ? FMusicMixer : FMainMixer;
    if (!FMainDSPChan) return;
    // The callback holds the handle by value. When InitMixer makes a new stream, SetMainDSP has to
    // run again, or the callback would go on using the old one.
    const quint32 chain = FMainMixerDSPChan;
    FMainDSP = snd::setDsp(
        FMainDSPChan,
        [chain](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
            gLastMainDspTick.exchange(hv_utils::TickCount64());
            // The block is both the mixer's data and the buffer of this call, so what the stream
            // yields lands directly in the mix. The length is in bytes.
            snd::getData(chain, samples, std::uint32_t(size_t(frames) * size_t(channels) * sizeof(float)));
        },
        2);
}

void TAudio::UpdateMixerFlags() {
    if (!FMusicMixer) return;
    // The last argument is a mask: only the non-stop flag changes, and the mixer's other flags
    // stay as they were.
    snd::channelFlags(FMusicMixer, FSystemIni->ProduceSilence ? snd::FlagMixerNonStop : 0u, snd::FlagMixerNonStop);
}

namespace {

// Puts a biquad filter on the channel or takes it off, and sets its parameters while on.
void ApplyFilter(quint32 channel, quint32& fx, bool use, snd::EffectType type, int cutOff) {
    // fx belongs to the caller and is 0 while the filter is off. A call with the filter already on
    // adds no second one and just sets the new cut-off.
    if (use && !fx) fx = snd::setFx(channel, type, 900);
    else if (!use && fx) {
        snd::removeFx(channel, fx);
        fx = 0;
    }
    if (fx) {
        snd::BiquadParams p;
        p.centerHz = float(cutOff);
        p.bandwidthOct = 2.0f;
        p.q = 0.0f;
        snd::setFxParams(fx, p);
    }
}

} // namespace

void TAudio::AddLPF() {
    const TPlayerIni* p = PlayerIni();
    ApplyFilter(FMainMixer, FLPF, p->UseLPF, snd::EffectType::LowPass, p->LPFCutOffFreq);
}

void TAudio::AddHPF() {
    const TPlayerIni* p = PlayerIni();
    ApplyFilter(FMainMixer, FHPF, p->UseHPF, snd::EffectType::HighPass, p->HPFCutOffFreq);
}

void TAudio::FreeMixers() {
    // The loop goes over the addresses of the members so that each handle is zeroed as its channel
    // is freed. The split and the main mixer go before the microphone and music mixers they draw
    // from.
    for (quint32* h : {&FMainMixerDSPChan, &FMicMixerSplit, &FMainMixer, &FMicMixer, &FMusicMixer}) {
        if (*h) snd::freeChannel(*h);
        *h = 0;
    }
    // The DSP and the filters go with the channels they were set on, so only their handles are
    // cleared.
    FMainDSP = 0;
    FLPF = FHPF = 0;
}

void TAudio::FreeDevices() {
    const int count = int(FSlots.size());
    // Closing the slots releases their buses through DetachBus; the loop below frees what is still
    // open after that.
    for (int i = 0; i < count; ++i) FreeOutput(i);
    for (auto& [device, bus] : FBuses) {
        snd::setDeviceSource(device, nullptr);
        snd::freeDevice(device);
        if (bus->Mixer) snd::freeChannel(bus->Mixer);
    }
    FBuses.clear();
    snd::setCurrentDevice(0);
}

// --- Outputs ---

void TAudio::ResizeOutputs() {
    const size_t n = size_t(std::max(0, FSystemIni->OutputDevice()->Count()));
    // The tables only grow. A slot dropped from the settings keeps its entry, so its index stays
    // within range.
    if (FSlots.size() < n) FSlots.resize(n);
    std::unique_lock lock(FSplitterLock);
    if (FOutputs.size() < n) FOutputs.resize(n);
}

void TAudio::InitMainOutputs(qint32 AOutDev) {
    snd::DeviceOptions opt;
    opt.sampleRate = FSystemIni->MixerFreq;
    snd::initDevice(0, opt);
    ResizeOutputs();
    TOutputDevicesList* list = FSystemIni->OutputDevice();
    for (int i = 0; i < list->Count(); ++i) {
        // -1 stands for every slot; any other number opens just that one.
        if (AOutDev != -1 && i != AOutDev) continue;
        const TOutputDevice* slot = list->Items(i);
        if (slot->DevType != TSoundDevice::odMixer) continue;
        // Closed before the checks below, so a slot that is now switched off stops playing as
        // well.
        CloseOutput(i);
        if (slot->Method == -1 || (PlainWay(*slot) && ResolveOutput(*slot, true) == 0)) {
            // Switched off, or no sound: stays closed, and no longer waits for a lost device.
            FSlots[size_t(i)].AwaitDriver.clear();
            continue;
        }
        // 0 selects the main mixer.
        InitOutput(i, 0);
    }
    snd::setCurrentDevice(0);
}

qint32 TAudio::InitOutput(qint32 AOutDev, quint32 AMixer) {
    TOutputDevicesList* list = FSystemIni->OutputDevice();
    if (AOutDev < 0 || AOutDev >= list->Count()) return snd::ErrIllegalParam;
    ResizeOutputs();
    TOutputDevice* slot = list->Items(AOutDev);
    const quint32 mixer = AMixer ? AMixer : FMainMixer;
    // The Prv values record what is being opened. CloseOutput and the init methods work from them,
    // so settings changed later do not disturb the closing of the old output.
    slot->PrvMethod = slot->Method;
    slot->PrvDeviceIdx = slot->Method >= 0 && slot->Method <= 2 ? ResolveOutput(*slot, PlainWay(*slot)) : -1;
    slot->PrvDevType = slot->DevType;
    slot->PrvDeviceID = slot->DeviceID;
    slot->PrvChan1 = slot->Chan1;
    slot->PrvChan2 = slot->Chan2;
    qint32 code = 0;
    try {
        // The init methods report failure by throwing; here it becomes a code, stored for the slot
        // and returned. Streams made before the failure stay recorded and are freed by the next
        // CloseOutput.
        if (slot->Method == 0 || slot->Method == 1) {
            if (PlainWay(*slot))
                InitDeviceOutput(AOutDev, mixer, slot->Method == 1);
            else
                InitWasapiOutput(AOutDev, mixer);
        } else if (slot->Method == 2) {
            InitAsioOutput(AOutDev, mixer);
        }
    } catch (const EAudioException& e) {
        code = e.ErrCode();
    }
    qint32 volume;
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[size_t(AOutDev)].InitResult = code;
        volume = FOutputs[size_t(AOutDev)].Volume;
    }
    TSlotRun& run = FSlots[size_t(AOutDev)];
    // The argument is stored as given, 0 included, so that a retry after a device loss uses the
    // main mixer of that moment and not an old handle.
    run.Mixer = AMixer;
    if (code == 0) {
        // New streams start at full level: the slot plays at the volume it had.
        SetVolume(AOutDev, volume);
        // The slot was waiting for a lost device and plays again: its outage is marked as
        // reopened, which makes FinishOutages report the return once no other slot waits.
        if (!run.AwaitDriver.isEmpty()) {
            for (auto& o : FOutages)
                if (!o->Done && o->Driver.compare(run.AwaitDriver, Qt::CaseInsensitive) == 0) o->Reopened = true;
            run.AwaitDriver.clear();
            FinishOutages();
        }
    }
    return code;
}

TAudio::TDeviceBus& TAudio::AttachBus(qint32 AOutDev, int ADevice, const TOutputDevice& ASlot, int AChannels) {
    auto it = FBuses.find(ADevice);
    if (it != FBuses.end()) {
        TDeviceBus& bus = *it->second;
        // A bus open with 2 channels has to widen for a slot on channels 2 and 3, which asks for
        // high + 1 = 4. Callers passing 0 take the width they find.
        const bool widen = AChannels > bus.Channels;
        if (widen) {
            // A slot needs more channels than the device was opened with: a wider bus mixer
            // takes over the other slots' streams and the device is opened again.
            const quint32 wider = snd::createMixer(bus.Rate, AChannels, snd::FlagFloat | snd::FlagMixerNonStop);
            Check();
            for (quint32 m : bus.Members) {
                snd::mixerRemoveChannel(m);
                snd::mixerAddChannel(wider, m, snd::FlagSourceNoRampIn);
            }
            // The device lets go of the old source before its mixer is freed; otherwise it could
            // pull from a freed mixer. The new source is attached after the reopening below.
            snd::setDeviceSource(ADevice, nullptr);
            snd::freeChannel(bus.Mixer);
            bus.Mixer = wider;
            bus.Channels = AChannels;
            bus.Source = std::make_shared<TBusSource>(snd::frameSource(wider));
        }
        // With 40 ms in force, a slot asking for 100 raises the buffer to 100, and a later one
        // asking for 60 leaves it there.
        if (ASlot.BufSize > bus.BufferMs) {
            // The device keeps the longest buffer its slots ask for.
            bus.BufferMs = ASlot.BufSize;
            snd::setDeviceBufferLength(ADevice, bus.BufferMs);
        }
        snd::DeviceStatus st;
        if (widen || (snd::deviceStatus(ADevice, st) && (st.lost || !st.initialised))) {
            // Re-open a device that was lost (or widened); every slot on it plays again.
            snd::freeDevice(ADevice);
            snd::DeviceOptions opt;
            opt.sampleRate = bus.Rate;
            opt.channels = bus.Channels;
            opt.bufferMs = bus.BufferMs;
            CheckOk(snd::initDevice(ADevice, opt));
            CheckOk(snd::setDeviceSource(ADevice, bus.Source));
            bus.LossHandled = false;
        }
        // Counted after the steps that can throw, so a failed reopening does not leave a user that
        // no slot would give back.
        ++bus.Users;
        FSlots[size_t(AOutDev)].Device = ADevice;
        FSlots[size_t(AOutDev)].Driver = bus.Driver;
        return bus;
    }
    snd::DeviceInfo info;
    CheckOk(snd::deviceInfo(ADevice, info));
    auto bus = std::make_unique<TDeviceBus>();
    bus->Device = ADevice;
    // The first slot on a device sets its rate; slots that join later are mixed at that rate
    // whatever their own setting says.
    bus->Rate = ASlot.SampleFreq;
    bus->Channels = std::max(2, AChannels);
    bus->BufferMs = ASlot.BufSize;
    bus->Driver = QString::fromStdString(info.driver);
    bus->Name = QString::fromStdString(info.name);
    snd::DeviceOptions opt;
    opt.sampleRate = bus->Rate;
    opt.channels = bus->Channels;
    opt.bufferMs = bus->BufferMs;
    if (info.flags & snd::DeviceInitialised) snd::freeDevice(ADevice); // left open by someone else
    CheckOk(snd::initDevice(ADevice, opt));
    bus->Mixer = snd::createMixer(bus->Rate, bus->Channels, snd::FlagFloat | snd::FlagMixerNonStop);
    if (!bus->Mixer) {
        // The code is read before the clean-up, because freeing the device may replace the last
        // error.
        const int code = snd::lastError();
        snd::freeDevice(ADevice);
        throw EAudioException(code);
    }
    bus->Source = std::make_shared<TBusSource>(snd::frameSource(bus->Mixer));
    if (!snd::setDeviceSource(ADevice, bus->Source)) {
        const int code = snd::lastError();
        snd::freeChannel(bus->Mixer);
        snd::freeDevice(ADevice);
        throw EAudioException(code);
    }
    bus->Users = 1;
    FSlots[size_t(AOutDev)].Device = ADevice;
    FSlots[size_t(AOutDev)].Driver = bus->Driver;
    // The bus enters the map once every step has worked. The map holds it by pointer, so the
    // returned reference lasts until DetachBus or FreeDevices removes the bus.
    return *FBuses.emplace(ADevice, std::move(bus)).first->second;
}

void TAudio::AddToBus(TDeviceBus& ABus, quint32 AStream) {
    CheckOk(snd::mixerAddChannel(ABus.Mixer, AStream, snd::FlagSourceNoRampIn));
    // Recorded only after the mixer took the stream; AttachBus moves these members when it
    // replaces the mixer.
    ABus.Members.push_back(AStream);
}

void TAudio::DetachBus(int ADevice, quint32 AStream) {
    auto it = FBuses.find(ADevice);
    if (it == FBuses.end()) return;
    auto& members = it->second->Members;
    // A slot that failed halfway has no stream in the list. Nothing is erased then, but its use of
    // the bus is still given back below.
    members.erase(std::remove(members.begin(), members.end(), AStream), members.end());
    if (--it->second->Users > 0) return;
    // The order matters: the source is taken off, then the device is closed, and the mixer that
    // fed it is freed last.
    snd::setDeviceSource(ADevice, nullptr);
    snd::freeDevice(ADevice);
    snd::freeChannel(it->second->Mixer);
    FBuses.erase(it);
}

void TAudio::InitDeviceOutput(qint32 AOutDev, quint32 AMixer, bool) {
    const TOutputDevice& slot = *FSystemIni->OutputDevice()->Items(AOutDev);
    // InitOutput has just resolved this index, so the method depends on being called from there.
    const int device = slot.PrvDeviceIdx;
    snd::DeviceInfo info;
    if (device < 0) throw EAudioException(snd::ErrDevice);
    CheckOk(snd::deviceInfo(device, info), snd::ErrDevice);
    // Device 0 gets no bus and no stream. The slot's Device stays -1, which tells CloseOutput that
    // there is nothing to detach.
    if (device == 0) {
        snd::DeviceOptions opt;
        opt.sampleRate = FSystemIni->MixerFreq;
        snd::initDevice(0, opt);
        return;
    }
    TDeviceBus& bus = AttachBus(AOutDev, device, slot, 0);
    const quint32 handle = snd::createSplit(AMixer, snd::FlagFloat);
    Check();
    {
        // The handle is published before the stream joins the bus, so that CloseOutput finds and
        // frees it if joining fails.
        std::unique_lock lock(FSplitterLock);
        FOutputs[size_t(AOutDev)].Handle = handle;
    }
    AddToBus(bus, handle);
    snd::setCurrentDevice(device);
}

void TAudio::InitWasapiOutput(qint32 AOutDev, quint32 AMixer) {
    const TOutputDevice& slot = *FSystemIni->OutputDevice()->Items(AOutDev);
    const int device = slot.PrvDeviceIdx;
    // ResolveOutput gives -2 for a recording device. That number is passed on as the error code,
    // distinct from a missing device.
    if (device == -2) throw EAudioException(-2);
    snd::DeviceInfo info;
    if (device < 0) throw EAudioException(snd::ErrDevice);
    CheckOk(snd::deviceInfo(device, info), snd::ErrDevice);
    TDeviceBus* busPtr = nullptr;
    // Exclusive use is tried only while no bus has the device open; with one present the slot
    // shares it and the notice below is not given.
    if (slot.Exclusive && !FBuses.count(device)) {
        // Exclusive use of a card means its ALSA hardware device ("hw:"), opened directly;
        // any other device, or a failed open, falls back to shared use once.
        const bool hardware = info.name.find("(hw:") != std::string::npos;
        if (hardware) {
            try {
                busPtr = &AttachBus(AOutDev, device, slot, 0);
            } catch (const EAudioException&) {
            }
        }
        if (!busPtr)
            Report(QStringLiteral("'%1' Unable to init device in exclusive mode, using shared.")
                       .arg(audio_main::GetOutputName(AOutDev)));
    }
    TDeviceBus& bus = busPtr ? *busPtr : AttachBus(AOutDev, device, slot, 0);
    // The slot gets a small mixer at the bus's rate and width, with a split of the source in it.
    // The volume is set on the split, while the mixer is what joins the bus.
    const quint32 handle = snd::createMixer(bus.Rate, bus.Channels, snd::FlagDecode | snd::FlagFloat);
    Check();
    const quint32 splitter = snd::createSplit(AMixer, snd::FlagDecode | snd::FlagFloat);
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[size_t(AOutDev)].Handle = handle;
        FOutputs[size_t(AOutDev)].Splitter = splitter;
    }
    Check();
    CheckOk(snd::mixerAddChannel(handle, splitter, snd::FlagSourceNoRampIn));
    AddToBus(bus, handle);
    snd::DeviceStatus st;
    if (snd::deviceStatus(device, st) && !st.started) CheckOk(snd::startDevice(device));
}

void TAudio::InitAsioOutput(qint32 AOutDev, quint32 AMixer) {
    const TOutputDevice& slot = *FSystemIni->OutputDevice()->Items(AOutDev);
    const int device = slot.PrvDeviceIdx;
    snd::DeviceInfo info;
    if (device < 0) throw EAudioException(snd::ErrDevice);
    CheckOk(snd::deviceInfo(device, info), snd::ErrDevice);
    // A slot with one channel (the second -1) is a mono output on its first channel.
    const bool mono = slot.Chan2 == -1 && slot.Chan1 >= 0;
    // The order of the two settings does not matter: 3 and 2 give low 2 and high 3, and the first
    // mixer channel goes to the lower one.
    const int low = mono ? slot.Chan1 : std::min(slot.Chan1, slot.Chan2);
    const int high = mono ? slot.Chan1 : std::max(slot.Chan1, slot.Chan2);
    if (low < 0) throw EAudioException(snd::ErrIllegalParam);
    snd::ChannelInfo mixInfo;
    CheckOk(snd::getInfo(AMixer, mixInfo));
    TDeviceBus& bus = AttachBus(AOutDev, device, slot, high + 1);
    const quint32 handle = snd::createSplit(AMixer, snd::FlagDecode | snd::FlagFloat);
    Check();
    // SetVolume changes the level of these slots through this effect and not through a stream
    // attribute.
    const quint32 volFx = snd::setFx(handle, snd::EffectType::Volume, 1);
    // The slot's two channels go to the device channels `low` and `high`; the others stay
    // silent. The stream runs at the mixer's rate; the bus converts to the device's.
    const int busChannels = bus.Channels;
    const int srcChannels = mixInfo.channels;
    // Shared, so copies of the callback use one buffer, and its memory is reused from block to
    // block.
    auto scratch = std::make_shared<std::vector<float>>();
    const quint32 routed = snd::createProcStream(
        mixInfo.rate, busChannels, snd::FlagFloat, [=](void* buffer, std::uint32_t bytes) -> std::uint32_t {
            // 7680 bytes at 4 channels are 7680 / 16 = 480 frames.
            const int frames = int(bytes / (sizeof(float) * size_t(busChannels)));
            scratch->assign(size_t(frames) * size_t(srcChannels), 0.0f);
            const std::int64_t got =
                snd::getData(handle, scratch->data(), std::uint32_t(scratch->size() * sizeof(float)));
            // A failed or short pull gives fewer frames; the rest of the block keeps the zeros
            // filled in below. The full length is returned in any case, so the stream does not end
            // when the mixer has nothing.
            const int gotFrames = got > 0 ? int(got / std::int64_t(sizeof(float) * size_t(srcChannels))) : 0;
            auto* out = static_cast<float*>(buffer);
            std::fill(out, out + size_t(frames) * size_t(busChannels), 0.0f);
            for (int f = 0; f < gotFrames; ++f) {
                const float* s = scratch->data() + size_t(f) * size_t(srcChannels);
                float* d = out + size_t(f) * size_t(busChannels);
                if (mono) {
                    // Left 0.5 and right 0.3 become 0.4; averaging keeps two full-scale channels
                    // within range.
                    d[low] = srcChannels > 1 ? (s[0] + s[1]) * 0.5f : s[0];
                    continue;
                }
                d[low] = s[0];
                if (high != low) d[high] = srcChannels > 1 ? s[1] : s[0];
            }
            return std::uint32_t(size_t(frames) * size_t(busChannels) * sizeof(float));
        });
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[size_t(AOutDev)].Handle = handle;
        FOutputs[size_t(AOutDev)].VolFX = volFx;
    }
    // Stored before the check, so CloseOutput can free the stream after a failure.
    FSlots[size_t(AOutDev)].Routed = routed;
    Check();
    AddToBus(bus, routed);
}

void TAudio::FreeOutput(qint32 AOutDev) {
    // CloseOutput alone leaves the mixer and the wait for a lost device in place, as a reopening
    // needs them; this method ends both.
    CloseOutput(AOutDev);
    if (AOutDev < 0 || size_t(AOutDev) >= FSlots.size()) return;
    // Closed on purpose: not re-opened when its lost device comes back.
    TSlotRun& run = FSlots[size_t(AOutDev)];
    run.Mixer = 0;
    if (!run.AwaitDriver.isEmpty()) {
        run.AwaitDriver.clear();
        FinishOutages();
    }
}

void TAudio::CloseOutput(qint32 AOutDev) {
    TOutputDevicesList* list = FSystemIni->OutputDevice();
    if (AOutDev < 0 || AOutDev >= list->Count() || size_t(AOutDev) >= FSlots.size()) return;
    TOutputDevice* slot = list->Items(AOutDev);
    // PrvMethod is -1 once a slot is closed, so a second call stops here.
    if (slot->PrvMethod < 0 || slot->PrvMethod > 2 || slot->PrvDeviceIdx < 0) return;
    TSplitter old;
    {
        std::unique_lock lock(FSplitterLock);
        TSplitter& s = FOutputs[size_t(AOutDev)];
        // The handles are taken out under the lock and freed after it, so a table copied from now
        // on no longer shows them. The volume stays, for InitOutput to apply again.
        old = s;
        s.Handle = s.Splitter = s.VolFX = 0;
        s.InitResult = 0;
    }
    TSlotRun& run = FSlots[size_t(AOutDev)];
    // The routed stream goes first, because its callback pulls from old.Handle.
    if (run.Routed) snd::freeChannel(run.Routed);
    if (old.Splitter) snd::freeChannel(old.Splitter);
    if (old.Handle) snd::freeChannel(old.Handle);
    // The stream named here must be the one given to AddToBus: the routed one if there is one,
    // otherwise the handle. DetachBus only compares the number, so it may be freed already.
    if (run.Device > 0) DetachBus(run.Device, run.Routed ? run.Routed : old.Handle);
    run.Device = -1;
    run.Routed = 0;
    run.Driver.clear();
    slot->PrvMethod = -1;
    slot->PrvDeviceIdx = -1;
}

TSplitterArray TAudio::GetOutputs() const {
    std::shared_lock lock(FSplitterLock);
    return FOutputs;
}

int TAudio::OutputDeviceNumber(qint32 AOutDev) const {
    return AOutDev >= 0 && size_t(AOutDev) < FSlots.size() ? FSlots[size_t(AOutDev)].Device : -1;
}

void TAudio::SetVolume(qint32 AOutDev, qint32 AVolume) {
    TOutputDevicesList* list = FSystemIni->OutputDevice();
    if (AOutDev < 0 || AOutDev >= list->Count()) return;
    ResizeOutputs();
    // 150 becomes 100 and a factor of 1.0; -5 becomes 0.
    const qint32 volume = std::clamp(AVolume, 0, 100);
    const float factor = float(volume) / 100.0f;
    const TOutputDevice* slot = list->Items(AOutDev);
    const TSplitter cur = GetOutputs()[size_t(AOutDev)];
    if (slot->Method == 0 || slot->Method == 1) {
        const bool onSplitter =
            slot->Method == 1 && slot->DevType != TSoundDevice::odRegular && slot->DeviceID != kDefaultId;
        const quint32 target = onSplitter ? cur.Splitter : cur.Handle;
        if (target) snd::setAttribute(target, snd::Attribute::Volume, factor);
    } else if (slot->Method == 2 && cur.VolFX) {
        snd::setFxParams(cur.VolFX, snd::VolumeParams{factor});
    }
    std::unique_lock lock(FSplitterLock);
    // Stored even if the slot is closed or its stream is missing; the next successful InitOutput
    // applies it.
    FOutputs[size_t(AOutDev)].Volume = volume;
}

void TAudio::ResetDeviceBuffer() {
    const TSplitterArray table = GetOutputs();
    if (table.size() <= 2 || !table[2].Handle) return;
    // Slots opened by InitWasapiOutput keep the split in Splitter, since their Handle is a mixer.
    // The other kinds have the split in Handle.
    snd::splitReset(table[2].Splitter ? table[2].Splitter : table[2].Handle);
    // The card's buffer is dropped only when pre-listen has the card to itself: on a shared
    // card it holds the other outputs' programme too.
    if (FSlots.size() > 2 && FSlots[2].Device > 0) {
        auto bus = FBuses.find(FSlots[2].Device);
        if (bus != FBuses.end() && bus->second->Users == 1) snd::clearDeviceBuffer(FSlots[2].Device);
    }
}

// --- Device loss ---

void TAudio::CheckDevices() {
    if (FDestroying) return;
    for (auto& [device, bus] : FBuses) {
        QString msg, cls;
        qint64 buffer = 0;
        int length = 0;
        if (bus->Source && bus->Source->TakeError(msg, cls, buffer, length)) {
            // The report names the first slot on the device, or slot 0 if none is attached.
            int slot = 0;
            for (size_t i = 0; i < FSlots.size(); ++i)
                if (FSlots[i].Device == device) {
                    slot = int(i);
                    break;
                }
            Report(QStringLiteral("WASAPIProc_O exception. B=%1, L=%2, U=%3, R=%4. Msg: %5 [%6]")
                       .arg(buffer)
                       .arg(length)
                       .arg(slot)
                       .arg(-1)
                       .arg(msg, cls));
        }
    }
    // Loss notices are handled after the scan: handling one may re-open devices.
    struct Notice {
        QString Driver, Name;
        int Notification;
    };
    std::vector<Notice> notices;
    for (auto& [device, bus] : FBuses) {
        snd::DeviceStatus st;
        if (bus->LossHandled || !snd::deviceStatus(device, st) || !st.lost) continue;
        bus->LossHandled = true;
        // A device that is gone (ENODEV) counts as disabled and is first retried after 5000 ms;
        // any other loss counts as a failure and is retried after 10 ms.
        notices.push_back({bus->Driver, bus->Name, st.hostError == -ENODEV ? kNotifyDisabled : kNotifyFailure});
    }
    for (const Notice& n : notices) DeviceLossNotice(n.Driver, n.Name, n.Notification);
    LogUnderruns();
}

void TAudio::LogUnderruns() {
    if (!TPlayback::IsDebugLogEnabled()) return;
    for (auto& [device, bus] : FBuses) {
        snd::DeviceStatus st;
        if (!snd::deviceStatus(device, st) || !st.initialised) continue;
        // The first line after the device opened, then one whenever a count changes (a
        // re-opened device counts from 0 again).
        if (st.underruns == bus->LoggedUnderruns && st.sourceUnderruns == bus->LoggedSourceUnderruns) continue;
        bus->LoggedUnderruns = st.underruns;
        bus->LoggedSourceUnderruns = st.sourceUnderruns;
        QString output = bus->Name;
        for (size_t i = 0; i < FSlots.size(); ++i)
            if (FSlots[i].Device == device) {
                output = audio_main::GetOutputName(qint32(i));
                break;
            }
        // Each arg call fills the lowest number left, so the values follow the numbers and not the
        // text: %6 stands early in the sentence but is filled last.
        TPlayback::PlaybackDebugLog(QStringLiteral("Output %1 (%2): device underruns %3 (%6 on the host's side), source underruns %4, longest block %5 ms")
                                        .arg(output, bus->Name)
                                        .arg(st.underruns)
                                        .arg(st.sourceUnderruns)
                                        .arg(double(st.blockTimeMaxUs) / 1000.0, 0, 'f', 1)
                                        .arg(st.hostUnderruns));
    }
}

void TAudio::DeviceLossNotice(const QString& DeviceId, const QString& DeviceName, int Notification) {
    if (FDestroying) return;
    int delay;
    if (Notification == kNotifyDisabled)
        delay = 5000;
    else if (Notification == kNotifyFailure)
        delay = 10;
    else
        return;
    FinishOutages();
    // Every open slot on that device; the report names the first.
    std::vector<int> lostSlots;
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].Device > 0 && FSlots[i].Driver.compare(DeviceId, Qt::CaseInsensitive) == 0) lostSlots.push_back(int(i));
    const QString lost = QStringLiteral("Playback device disconnected (%1). Sound processing stopped. ");
    // No open slot uses the device, so the loss is reported and no retry is set up.
    if (lostSlots.empty()) {
        Report(lost.arg(DeviceName));
        return;
    }
    // This mark is what RetryOutage collects and FinishOutages waits for. It is set before the
    // check below, so slots marked by a repeated notice join the outage already pending.
    for (int i : lostSlots) FSlots[size_t(i)].AwaitDriver = DeviceId;
    for (const auto& o : FOutages)
        if (!o->Done && o->Driver.compare(DeviceId, Qt::CaseInsensitive) == 0) return; // already being re-opened
    auto outage = std::make_unique<TOutage>();
    outage->Driver = DeviceId;
    outage->Name = DeviceName;
    outage->Output = audio_main::GetOutputName(lostSlots.front());
    Report(lost.arg(outage->Output) + QStringLiteral("Attempt to reinit device (%1).").arg(DeviceName));
    // The outage is held by pointer, so this address stays good while FOutages grows or shrinks
    // around it, and the timer that uses it belongs to the outage itself.
    TOutage* raw = outage.get();
    outage->Timer = std::make_unique<platform::Timer>(delay, [this, raw] { RetryOutage(raw); });
    outage->Timer->setSingleShot(true);
    outage->Timer->start();
    FOutages.push_back(std::move(outage));
}

void TAudio::RetryOutage(TOutage* AOutage) {
    if (FDestroying || AOutage->Done) return;
    // A slot reopened below calls FinishOutages through InitOutput. The flag keeps that call from
    // erasing the outage this method is still using.
    AOutage->Firing = true;
    TOutputDevicesList* list = FSystemIni->OutputDevice();
    std::vector<int> waiting;
    for (size_t i = 0; i < FSlots.size(); ++i) {
        TSlotRun& run = FSlots[i];
        if (run.AwaitDriver.compare(AOutage->Driver, Qt::CaseInsensitive) != 0 || run.AwaitDriver.isEmpty()) continue;
        // A slot whose index lies beyond the current list counts as switched off.
        const TOutputDevice* slot = int(i) < list->Count() ? list->Items(int(i)) : nullptr;
        if (!slot || slot->Method == -1 || slot->DevType == TSoundDevice::odNotUsed)
            run.AwaitDriver.clear(); // switched off meanwhile
        else
            waiting.push_back(int(i));
    }
    // All of the device's slots are closed first, so the device is opened afresh, then each is
    // opened on the mixer it played.
    for (int i : waiting) CloseOutput(i);
    int failed = 0;
    qint32 code = 0;
    for (int i : waiting) {
        const qint32 r = InitOutput(i, FSlots[size_t(i)].Mixer);
        if (r != 0) {
            ++failed;
            code = r;
        }
    }
    AOutage->Firing = false;
    // One failed slot keeps the outage going. Slots that did reopen have lost their mark, so the
    // next try closes and opens only those still waiting.
    if (failed && !AOutage->Done) {
        // The debug output says it once; the outage's report line stands for every try.
        if (++AOutage->Tries == 1)
            qInfo("Unable to reinit device (%s): error %d; trying again every %d ms", qPrintable(AOutage->Name),
                  int(code), kReinitRetryMs);
        // The timer is single-shot, so it has to be started for each further try, now at the retry
        // interval instead of the first delay.
        AOutage->Timer->start(kReinitRetryMs);
        return;
    }
    // This call may erase the outage, so AOutage must not be used after it.
    FinishOutages();
}

void TAudio::FinishOutages() {
    for (auto it = FOutages.begin(); it != FOutages.end();) {
        TOutage& o = **it;
        if (!o.Done) {
            // An outage ends when no slot waits for its driver, whether the slots were reopened,
            // closed or switched off. With two waiting slots, the first to return leaves it open.
            const bool waits = std::any_of(FSlots.begin(), FSlots.end(), [&](const TSlotRun& r) {
                return !r.AwaitDriver.isEmpty() && r.AwaitDriver.compare(o.Driver, Qt::CaseInsensitive) == 0;
            });
            if (!waits) {
                o.Done = true;
                o.Timer->stop();
                // If the slots were only closed or switched off, nothing came back, so the outage
                // ends without a report.
                if (o.Reopened) {
                    Report(QStringLiteral("Playback device reconnected (%1). Sound processing resumed.").arg(o.Output));
                    // Microphone and line inputs queued what they recorded while nothing
                    // pulled the mixers: they go on from now, not that far behind.
                    for (const QList<THvInput*>* inputs : {&FMics, &FLineIns})
                        for (THvInput* in : *inputs)
                            if (in) in->DropQueued();
                }
            }
        }
        // A finished outage is dropped unless its own timer is running this very call.
        if (o.Done && !o.Firing)
            it = FOutages.erase(it);
        else
            ++it;
    }
}
