/*
 * Turns text into 48 kHz 16-bit mono samples with espeak-ng and hands them to a sink, or through a
 * sink into a WAV file. The engine calls back with blocks of samples; the callback passes them by
 * way of file-level pointers to a resampler, which feeds the caller's sink. Those pointers and the
 * engine's voice and parameters are shared by the whole process, so listing voices and
 * synthesizing both hold one mutex for their full length. After the last block the resampler must
 * be drained, and a WAV header is rewritten once the sample count is known.
 */
#include "speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

extern "C" {
#include <libswresample/swresample.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "asciicase.h"

namespace platform::sound {

namespace {

constexpr int kOutRate = 48000;

std::mutex& speechLock() {
    static std::mutex m;
    return m;
}

// Never gives an empty text, falling back to the status number: callers return this string as
// their error, and an empty one means success.
std::string statusText(espeak_ng_STATUS status) {
    char buf[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
    return buf[0] ? std::string(buf) : std::string("espeak-ng error ") + std::to_string(int(status));
}

// The sink and the cancel flag of the running synthesis (under speechLock()); `g_failed`
// is set when the sink refused a block.
const std::function<bool(const std::int16_t*, std::size_t)>* g_sink = nullptr;
// Null when the caller passed no flag; otherwise it points at the caller's own atomic, which
// another thread may set while blocks are being made.
const std::atomic<bool>* g_cancel = nullptr;
bool g_failed = false;

int synthCallback(short* wav, int numSamples, espeak_EVENT*) {
    // Once the sink has refused a block it is not called again, even if the engine still delivers
    // one.
    if ((g_cancel && g_cancel->load()) || g_failed) return 1; // stop
    if (wav && numSamples > 0 && g_sink && !(*g_sink)(wav, std::size_t(numSamples))) {
        g_failed = true;
        return 1;
    }
    return 0; // go on
}

// Initialises espeak-ng once; the result is kept (a failed start is reported each time).
espeak_ng_STATUS ensureInitialized(int& sampleRate) {
    static espeak_ng_STATUS status = ENS_NOT_SUPPORTED;
    static int rate = 0;
    static bool done = false;
    if (!done) {
        done = true;
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        status = espeak_ng_Initialize(&context);
        if (context) espeak_ng_ClearErrorContext(&context);
        // Synchronous mode runs the callback inside the synthesis call, which is what lets g_sink
        // point at a local of synthesizeSpeech.
        if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(&synthCallback);
            rate = espeak_ng_GetSampleRate();
        }
    }
    sampleRate = rate;
    return status;
}

// espeak-ng's samples at its own rate to the output rate, block by block as they come.
class Resampler {
public:
    Resampler(int inRate, std::function<bool(const std::int16_t*, std::size_t)> out) : out_(std::move(out)) {
        // At equal rates swr_ stays null, and put() hands blocks straight to the sink.
        if (inRate == kOutRate) return;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, kOutRate, &mono, AV_SAMPLE_FMT_S16, inRate, 0,
                                nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            failed_ = true;
        }
    }
    ~Resampler() { swr_free(&swr_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    // Must be checked before put(): a failed setup also leaves swr_ null, so put() would pass
    // samples on at the wrong rate.
    bool failed() const { return failed_; }
    // Samples in; what they give goes out. Null input drains the resampler (the end).
    bool put(const std::int16_t* in, std::size_t n) {
        // With no resampler nothing is held back, so the draining call has nothing to do and
        // succeeds.
        if (!swr_) return !in || n == 0 || out_(in, n);
        const int count = in ? int(n) : 0;
        for (;;) {
            // The estimate covers what the resampler still holds as well as the new input. At
            // 22050 Hz in, 441 samples become about 960, so the output can be more than twice the
            // input. The buffer only grows and is reused between blocks.
            const std::size_t room = std::size_t(swr_get_out_samples(swr_, count)) + 256;
            if (buf_.size() < room) buf_.resize(room);
            std::uint8_t* d = reinterpret_cast<std::uint8_t*>(buf_.data());
            const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(in);
            const int got = swr_convert(swr_, &d, int(room), in ? &src : nullptr, count);
            if (got < 0) return false;
            if (got > 0 && !out_(buf_.data(), std::size_t(got))) return false;
            // With input one pass is enough, as whatever is not given out yet stays inside the
            // resampler for the next call.
            if (in || got == 0) return true; // draining goes on until nothing is left
        }
    }

private:
    SwrContext* swr_ = nullptr;
    bool failed_ = false;
    std::function<bool(const std::int16_t*, std::size_t)> out_;
    std::vector<std::int16_t> buf_;
};

// Lowest byte first, as RIFF wants: 48000 (0xBB80) is stored as 80 BB 00 00.
void put32(std::vector<char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::vector<char>& b, std::uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}

// The 44-byte header of a 48 kHz 16-bit mono WAV file with `samples` samples.
std::vector<char> wavHeader(std::uint64_t samples) {
    // The cap leaves room for the 36 header bytes added below, so the RIFF size cannot wrap past
    // 32 bits. One second, 48000 samples, gives 96000 data bytes and a RIFF size of 96036.
    const std::uint32_t dataBytes = std::uint32_t(std::min<std::uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
    std::vector<char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, 1); // mono
    put32(h, kOutRate);
    // Bytes per second, then bytes per frame and bits per sample; all three follow from 16-bit
    // mono and must change together with the format.
    put32(h, kOutRate * 2);
    put16(h, 2);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, dataBytes);
    return h;
}

} // namespace

std::string listSpeechVoices(std::vector<SpeechVoice>& voices) {
    // Cleared before anything can fail, so an error leaves the list empty.
    voices.clear();
    std::lock_guard lock(speechLock());
    int inRate = 0;
    if (const espeak_ng_STATUS status = ensureInitialized(inRate); status != ENS_OK) return statusText(status);
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
        const espeak_VOICE* v = list[i];
        if (!v->identifier) continue;
        std::string description = v->name ? v->name : v->identifier;
        // The first language the voice speaks (a priority byte, then the name).
        if (v->languages && v->languages[0] && v->languages[1]) description += std::string(" (") + (v->languages + 1) + ")";
        voices.push_back({v->identifier, description});
    }
    return {};
}

int speechWordsPerMinute(int rate) {
    // Rate 0 gives 175 and rate 5 gives 303. The limits take hold near the ends: 9 would give 470
    // and becomes 450, -8 would give 73 and becomes 80.
    const double wpm = 175.0 * std::pow(3.0, double(rate) / 10.0);
    return std::clamp(int(std::lround(wpm)), 80, 450);
}

std::string synthesizeSpeech(const std::string& text, int rate, const std::string& voice,
                             const std::function<bool(const std::int16_t*, std::size_t)>& sink,
                             const std::atomic<bool>* cancel) {
    std::lock_guard lock(speechLock());
    // Looked at after the lock is taken, since the wait for another synthesis may be long and the
    // flag may have been set meanwhile.
    if (cancel && cancel->load()) return kSpeechCancelled;
    int inRate = 0;
    espeak_ng_STATUS status = ensureInitialized(inRate);
    if (status != ENS_OK) return statusText(status);

    // The default voice first: the previous synthesis may have chosen another.
    status = espeak_ng_SetVoiceByName(ESPEAKNG_DEFAULT_VOICE);
    if (status != ENS_OK) return statusText(status);
    if (!voice.empty()) {
        const espeak_VOICE** voices = espeak_ListVoices(nullptr);
        for (int i = 0; voices && voices[i]; ++i) {
            const espeak_VOICE* v = voices[i];
            const bool byId = v->identifier && platform::AsciiIEquals(v->identifier, voice);
            const bool byName = v->name && platform::AsciiIEquals(v->name, voice);
            // By its identifier through the name lookup, which takes identifiers too (a file
            // load looks in the voices folder only, where the language voices are not).
            if (byId && espeak_ng_SetVoiceByName(v->identifier) == ENS_OK) continue;
            // Also tried when the identifier matched but could not be selected. The loop runs on
            // after a match, so a later one replaces it.
            if (byName) espeak_ng_SetVoiceByName(v->name);
        }
    }
    // Set on each call because the engine keeps its parameters between calls; the final 0 makes
    // the value absolute, not relative.
    espeak_ng_SetParameter(espeakRATE, speechWordsPerMinute(rate), 0);
    espeak_ng_SetParameter(espeakVOLUME, 100, 0);

    Resampler resampler(inRate, sink);
    if (resampler.failed()) return "resampler could not be set up";
    const std::function<bool(const std::int16_t*, std::size_t)> in = [&](const std::int16_t* s, std::size_t n) {
        return resampler.put(s, n);
    };
    g_sink = &in;
    g_cancel = cancel;
    g_failed = false;
    if (!text.empty()) {
        // The size counts the terminating zero.
        status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                      nullptr);
        if (status == ENS_OK) status = espeak_ng_Synchronize();
    }
    const bool failed = g_failed;
    g_sink = nullptr;
    g_cancel = nullptr;
    // Cancellation is tested first, so it wins over a sink failure or an engine status that came
    // from stopping early.
    if (cancel && cancel->load()) return kSpeechCancelled;
    if (failed) return "the speech could not be written";
    if (status != ENS_OK) return statusText(status);
    // Gives out the tail the resampler still holds; without it the end of the speech would be cut
    // off. It calls the sink directly, after the callback's pointers are cleared.
    if (!resampler.put(nullptr, 0)) return "the speech could not be written";
    return {};
}

// Takes no lock itself: the overload it calls does, and the mutex is not recursive.
std::string synthesizeSpeech(const std::string& text, int rate, const std::string& voice, const std::string& wavPath,
                             const std::atomic<bool>* cancel) {
    std::FILE* f = std::fopen(wavPath.c_str(), "wb");
    if (!f) return "cannot write " + wavPath;
    std::uint64_t samples = 0;
    // Holds the place of the header, so that samples start at byte 44; the real sizes are written
    // over it at the end.
    bool ok = std::fwrite(wavHeader(0).data(), 1, 44, f) == 44;
    std::string error = synthesizeSpeech(
        text, rate, voice,
        [&](const std::int16_t* s, std::size_t n) {
            samples += n;
            // Once a write fails, ok stays false and the sink refuses every later block, which
            // stops the synthesis.
            return ok = ok && std::fwrite(s, 2, n, f) == n; // little-endian host
        },
        cancel);
    if (error.empty()) {
        const std::vector<char> h = wavHeader(samples);
        ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), f) == h.size();
    }
    // The close comes first in the expression so that it happens even after a failed write; it can
    // itself fail when buffered data is flushed.
    ok = std::fclose(f) == 0 && ok;
    if (error.empty() && !ok) error = "cannot write " + wavPath;
    return error;
}

} // namespace platform::sound
