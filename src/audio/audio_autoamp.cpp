/*
 * Runs a gain control over the float samples of a stream. Add puts the callback on the stream,
 * Update feeds it the preset and Prescan sets its starting gain. For each block the callback
 * copies the shared state, works on that copy and writes the running values back. One lock covers
 * the state; it is held while copying in and out, not during the sample loop.
 */
#include "audio_autoamp.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "hv_utils.h"

using namespace platform::sound;

void AUTOAMPSTUFF::ResetState() {
    // The lock object stays empty when the state has no mutex, so a free-standing state can be
    // reset too.
    std::unique_lock<std::shared_mutex> lock;
    if (FDataLock) lock = std::unique_lock<std::shared_mutex>(*FDataLock);
    multiplier = 1.0f;
    count = 0;
    quiet = 0;
    high = 0.0f;
}

TAutoAmp::TAutoAmp(TStreamQuery AStream, THasReplayGainQuery AHasReplayGain)
    : FStateData(std::make_shared<AUTOAMPSTUFF>()), FDataLock(std::make_shared<std::shared_mutex>()),
      FStream(std::move(AStream)), FHasReplayGain(std::move(AHasReplayGain)) {}

TAutoAmp::~TAutoAmp() { Delete(); }

void TAutoAmp::Add() {
    if (FIsAutoAmp) return;
    if (FHasReplayGain && FHasReplayGain()) return;
    const Handle stream = FStream ? FStream() : 0;
    // The pointer goes in before ResetState, which locks only if it is set.
    FStateData->FDataLock = FDataLock.get();
    FStateData->ResetState();
    const std::int64_t second = secondsToBytes(stream, 1.0);
    {
        std::unique_lock<std::shared_mutex> lock(*FDataLock);
        FStateData->delay_b = static_cast<std::int32_t>(std::trunc(double(second) * FStateData->delay));
    }
    // The callback owns the state and its lock too: a block already being processed when the
    // DSP is removed still finds them.
    auto state = FStateData;
    auto dataLock = FDataLock;
    FhAutoAmp = setDsp(
        stream,
        [state, dataLock](DspHandle, Handle, float* samples, int frames, int channels) {
            audio_autoamp::AutoAmpProc(samples, frames * channels, *state);
        },
        100);
    // The channel is remembered because FStream may name another one by the time Delete runs.
    FDspChannel = FhAutoAmp ? stream : 0;
    FIsAutoAmp = FhAutoAmp != 0;
}

void TAutoAmp::Delete() {
    FIsAutoAmp = false;
    // The handle is zeroed below, so the destructor's Delete removes nothing after an explicit
    // one.
    if (FhAutoAmp) removeDsp(FDspChannel, FhAutoAmp);
    FhAutoAmp = 0;
    FDspChannel = 0;
}

void TAutoAmp::Update() {
    // While attached, the step length follows the preset's delay too: Add ran before the
    // preset was copied, so the attached DSP would otherwise keep stepping at the old delay.
    const std::int64_t second = FhAutoAmp ? secondsToBytes(FDspChannel, 1.0) : -1;
    std::unique_lock<std::shared_mutex> lock(*FDataLock);
    FStateData->target_lev = FPreset.target_lev;
    FStateData->quiet_lev = FPreset.quiet_lev;
    FStateData->rate = FPreset.rate;
    FStateData->delay = FPreset.delay;
    if (second > 0) FStateData->delay_b = static_cast<std::int32_t>(std::trunc(double(second) * FPreset.delay));
}

void TAutoAmp::Prescan(const QString& FN) {
    const float m = audio_autoamp::PrescanFile(FN);
    std::unique_lock<std::shared_mutex> lock(*FDataLock);
    FStateData->multiplier = m;
}

AUTOAMPSTUFF TAutoAmp::StateData() const {
    std::shared_lock<std::shared_mutex> lock(*FDataLock);
    return *FStateData;
}

namespace audio_autoamp {

void AutoAmpProc(float* buffer, int count, AUTOAMPSTUFF& state) {
    AUTOAMPSTUFF s;
    {
        std::shared_lock<std::shared_mutex> lock;
        if (state.FDataLock) lock = std::shared_lock<std::shared_mutex>(*state.FDataLock);
        s = state;
    }
    for (int i = 0; i < count; ++i) {
        const float x = buffer[i];
        // A negative (or, from a bad preset, undefined) factor mutes rather than inverts.
        if (!(s.multiplier >= 0.0f)) s.multiplier = 0.0f;
        float out = x * s.multiplier;
        const float a = std::fabs(out);
        // Quietness is judged on the input, while the target is compared with the amplified
        // output.
        if (s.quiet_lev > std::fabs(x))
            ++s.quiet;
        else
            s.quiet = 0;
        if (s.target_lev > a) {
            if (a > s.high) s.high = a;
            s.count += 4;
            // A step is due once the byte count reaches the delay; a delay that is not a
            // multiple of 4 is passed over, never hit exactly.
            if (s.count >= s.delay_b) {
                // A long quiet stretch leads the gain back to 1: at rate 0.05 a multiplier of 3
                // goes to 3 + 0.5 * (1 - 3) = 2. Otherwise the gain rises, by more the lower the
                // peak: rate 0.1, target 1 and peak 0.5 add 0.2. A zero peak would divide by zero,
                // so the gain becomes 1.
                if (s.quiet > s.delay_b)
                    s.multiplier += s.rate * 10.0f * (1.0f - s.multiplier);
                else if (s.high != 0.0f)
                    s.multiplier += s.rate * s.target_lev / s.high;
                else
                    s.multiplier = 1.0f;
                s.high = 0.0f;
                s.count = 0;
            }
        } else {
            out = std::clamp(out, -1.0f, 1.0f);
            // The unclamped magnitude counts, so a larger overshoot cuts more: rate 0.1, target 1
            // and magnitude 1.5 take off 0.3. The cut takes effect from the next sample value.
            s.multiplier -= s.rate * 2.0f * a / s.target_lev;
            s.high = 0.0f;
            s.count = 0;
        }
        buffer[i] = out;
    }
    std::unique_lock<std::shared_mutex> lock;
    if (state.FDataLock) lock = std::unique_lock<std::shared_mutex>(*state.FDataLock);
    // Only the four running values go back; writing the whole copy would undo preset values that
    // Update stored during the loop.
    state.multiplier = s.multiplier;
    state.high = s.high;
    state.count = s.count;
    state.quiet = s.quiet;
}

float PrescanFile(const QString& FN) {
    constexpr std::int64_t kPrescanBytes = 2097152;
    const qint64 started = hv_utils::TickCount64();
    float result = 1.0f;
    if (hv_utils::IsVideoFile(FN)) return result;
    const Handle chan = createFileStream(FN.toStdString(), FlagDecode | FlagFloat, 0, kPrescanBytes);
    if (!chan) return result;
    const std::int64_t start = secondsToBytes(chan, 20.0);
    if (start < 0 || !setPosition(chan, start)) {
        freeChannel(chan);
        return result;
    }
    const std::int64_t bytes = secondsToBytes(chan, 10.0);
    if (bytes <= 0) {
        freeChannel(chan);
        return result;
    }
    std::vector<float> buffer(static_cast<std::size_t>(bytes / 4 + 1), 0.0f);
    const std::int64_t got = getData(chan, buffer.data(), static_cast<std::uint32_t>(bytes));
    freeChannel(chan);
    float peak = 0.0f;
    // A failed read (negative count) leaves the loop without a pass, so the peak stays 0 and the
    // result 1.
    const std::int64_t values = std::min<std::int64_t>(got / 4, std::int64_t(buffer.size()) - 1);
    for (std::int64_t i = 0; i < values; ++i) peak = std::max(peak, std::fabs(buffer[static_cast<std::size_t>(i)]));
    // A peak of 0.5 gives 2; a peak of 0.05 would give 20 and is held at 14.
    if (peak != 0.0f) result = std::clamp(1.0f / peak, 0.1f, 14.0f);
    qDebug().noquote() << QString::asprintf("AutoAmp prescan took %d ms", int(hv_utils::TickCount64() - started));
    return result;
}

} // namespace audio_autoamp
