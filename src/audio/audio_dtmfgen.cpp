/*
 * Generates keypad tones sample by sample. CreateDTMFStream copies the character sequence into a
 * state block and hands it to a procedure stream. ToneProc then takes each character through rise,
 * hold, fall and pause, carrying phase and position from one call to the next, so a block may end
 * anywhere in a tone.
 */
#include "audio_dtmfgen.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "hv_utils_items.h"

namespace snd = platform::sound;

namespace audio_dtmfgen {

namespace {

struct TDTMFState {
    std::int32_t LowFreq = 0, HighFreq = 0;
    double Phase1 = 0, Phase2 = 0;
    std::int32_t Pos = 0;
    std::int64_t Counter = 0;
    std::int32_t State = 0; // 0 rise, 2 hold, 1 fall, 3 pause
    char Digits[129] = {};
    std::int32_t Count = 0;
    std::uint32_t ToneBytes = 0;
};

constexpr double kTwoPi = 2 * std::numbers::pi;

double WrapPhase(double x) { return x - std::trunc(x / kTwoPi) * kTwoPi; }

// Fills up to ABytes of 16-bit samples. The call that reaches the end delivers the samples
// made before it, with the end flag.
std::uint32_t ToneProc(TDTMFState& st, void* ABuffer, std::uint32_t ABytes) {
    auto* out = static_cast<std::int16_t*>(ABuffer);
    const std::uint32_t n = ABytes / 2;
    // At 44100 Hz mono 16-bit, 0.08 s is 3528 samples or 7056 bytes. A quarter is then 1764 bytes,
    // the length of each ramp, and the pause lasts 3528 bytes.
    const double quarter = st.ToneBytes / 4.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // A 0 Hz tone (silent character) stays at phase 0: a phase left over from the tone
        // before would otherwise give a constant offset instead of silence.
        st.Phase1 = st.LowFreq ? WrapPhase(st.Phase1 + kTwoPi * st.LowFreq / 44100) : 0;
        st.Phase2 = st.HighFreq ? WrapPhase(st.Phase2 + kTwoPi * st.HighFreq / 44100) : 0;
        const double s = std::trunc(std::sin(st.Phase1) * 12000) + std::trunc(std::sin(st.Phase2) * 12000);
        st.Counter += 2;
        double gain = 0;
        switch (st.State) {
        case 0:
            // The test is > and not >=, so position Count still plays: it reads the zero after the
            // last character, which has no tone, and makes the closing silent cycle.
            if (st.Pos > st.Count) return i * 2 | snd::kStreamProcEnd;
            ToneOf(st.Digits[st.Pos], st.LowFreq, st.HighFreq);
            // Counter grows by 2 per sample, so 882 of 1764 gives 0.5. The last sample of the ramp
            // gets 1766 / 1764, just above 1; two peaks of 12000 leave room for that in 16 bits.
            gain = st.Counter / quarter;
            if (st.Counter > quarter) {
                st.Counter = 0;
                st.State = 2;
            }
            break;
        case 2:
            gain = 1;
            if (st.Counter > st.ToneBytes) {
                st.Counter = 0;
                st.State = 1;
            }
            break;
        case 1:
            gain = 1 - st.Counter / quarter;
            if (st.Counter > quarter) {
                st.Counter = 0;
                st.State = 3;
                ++st.Pos;
                st.Phase1 = st.Phase2 = 0;
            }
            break;
        default:
            gain = 0;
            if (st.Counter > st.ToneBytes / 2.0) {
                st.Counter = 0;
                st.State = 0;
            }
            break;
        }
        out[i] = static_cast<std::int16_t>(std::trunc(s * gain));
    }
    return n * 2;
}

} // namespace

void ToneOf(char ADigit, std::int32_t& ALow, std::int32_t& AHigh) {
    static const char* const kKeys = "123A456B789C*0#D";
    static const std::int32_t kRows[4] = {697, 770, 852, 941};
    static const std::int32_t kCols[4] = {1209, 1336, 1477, 1633};
    ALow = AHigh = 0;
    if (ADigit == 0) return;
    // '6' is at index 6: row 6 / 4 = 1 gives 770 Hz, column 6 % 4 = 2 gives 1477 Hz.
    for (int k = 0; k < 16; ++k)
        if (kKeys[k] == ADigit) {
            ALow = kRows[k / 4];
            AHigh = kCols[k % 4];
            return;
        }
}

snd::Handle CreateDTMFStream(const QString& AItem, std::uint32_t AFlags) {
    auto st = std::make_shared<TDTMFState>();
    // The limit of 128 leaves the last of the 129 bytes zero, which ToneProc reads at position
    // Count.
    const QByteArray digits = hv_utils::GetDTMFSequence(AItem).toLatin1().left(128);
    std::memcpy(st->Digits, digits.constData(), std::size_t(digits.size()));
    st->Count = std::int32_t(digits.size());
    // The state lives as long as the stream's procedure.
    const snd::Handle h = snd::createProcStream(44100, 1, AFlags & ~std::uint32_t(snd::FlagFloat),
                                                [st](void* buf, std::uint32_t bytes) { return ToneProc(*st, buf, bytes); });
    if (!h) return 0;
    // This needs the handle, so it follows the creation, but it must precede the first pull
    // because the ramps divide by it.
    st->ToneBytes = std::uint32_t(snd::secondsToBytes(h, 0.08));
    return h;
}

} // namespace audio_dtmfgen
