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
#include <mutex>
#include <strings.h>
#include <vector>

namespace platform::sound {

namespace {

constexpr int kOutRate = 48000;

std::mutex& speechLock() {
    static std::mutex m;
    return m;
}

std::string statusText(espeak_ng_STATUS status) {
    char buf[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
    return buf[0] ? std::string(buf) : std::string("espeak-ng error ") + std::to_string(int(status));
}

// The samples and the cancel flag of the running synthesis (under speechLock()).
std::vector<std::int16_t>* g_samples = nullptr;
const std::atomic<bool>* g_cancel = nullptr;

int synthCallback(short* wav, int numSamples, espeak_EVENT*) {
    if (g_cancel && g_cancel->load()) return 1; // stop
    if (wav && numSamples > 0 && g_samples) g_samples->insert(g_samples->end(), wav, wav + numSamples);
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
        if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(&synthCallback);
            rate = espeak_ng_GetSampleRate();
        }
    }
    sampleRate = rate;
    return status;
}

// In blocks, so that a set cancel flag ends a long resampling soon (empty result then).
std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, int inRate, std::string& error,
                                   const std::atomic<bool>* cancel) {
    if (in.empty() || inRate == kOutRate) return in;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kOutRate, &mono, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        error = "resampler could not be set up";
        return {};
    }
    std::vector<std::int16_t> out(std::size_t(double(in.size()) * kOutRate / inRate) + 4096);
    std::size_t total = 0;
    constexpr std::size_t kBlock = 1 << 16;
    // The input block by block, then the resampler's delay line (no input).
    for (std::size_t at = 0;; at += kBlock) {
        if (cancel && cancel->load()) {
            swr_free(&swr);
            return {};
        }
        const bool flush = at >= in.size();
        const int n = flush ? 0 : int(std::min(kBlock, in.size() - at));
        const std::size_t room = std::size_t(swr_get_out_samples(swr, n)) + 256;
        if (out.size() - total < room) out.resize(total + room);
        std::uint8_t* d = reinterpret_cast<std::uint8_t*>(out.data() + total);
        const std::uint8_t* src = flush ? nullptr : reinterpret_cast<const std::uint8_t*>(in.data() + at);
        const int got = swr_convert(swr, &d, int(room), flush ? nullptr : &src, n);
        if (got > 0) total += std::size_t(got);
        if (flush && got <= 0) break;
    }
    swr_free(&swr);
    out.resize(total);
    return out;
}

void put32(std::vector<char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::vector<char>& b, std::uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::vector<char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, 1); // mono
    put32(h, kOutRate);
    put32(h, kOutRate * 2);
    put16(h, 2);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, dataBytes);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    if (ok && dataBytes) ok = std::fwrite(samples.data(), 1, dataBytes, f) == dataBytes; // little-endian host
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

std::string listSpeechVoices(std::vector<SpeechVoice>& voices) {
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
    const double wpm = 175.0 * std::pow(3.0, double(rate) / 10.0);
    return std::clamp(int(std::lround(wpm)), 80, 450);
}

std::string synthesizeSpeech(const std::string& text, int rate, const std::string& voice, const std::string& wavPath,
                             const std::atomic<bool>* cancel) {
    std::lock_guard lock(speechLock());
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
            const bool byId = v->identifier && strcasecmp(v->identifier, voice.c_str()) == 0;
            const bool byName = v->name && strcasecmp(v->name, voice.c_str()) == 0;
            if (byId && espeak_ng_SetVoiceByFile(v->identifier) == ENS_OK) continue;
            if (byName) espeak_ng_SetVoiceByName(v->name);
        }
    }
    espeak_ng_SetParameter(espeakRATE, speechWordsPerMinute(rate), 0);
    espeak_ng_SetParameter(espeakVOLUME, 100, 0);

    std::vector<std::int16_t> samples;
    g_samples = &samples;
    g_cancel = cancel;
    if (!text.empty()) {
        status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                      nullptr);
        if (status == ENS_OK) status = espeak_ng_Synchronize();
    }
    g_samples = nullptr;
    g_cancel = nullptr;
    if (cancel && cancel->load()) return kSpeechCancelled;
    if (status != ENS_OK) return statusText(status);

    std::string error;
    const std::vector<std::int16_t> out = resample(samples, inRate, error, cancel);
    if (cancel && cancel->load()) return kSpeechCancelled;
    if (!error.empty()) return error;
    if (!writeWav(wavPath, out)) return "cannot write " + wavPath;
    return {};
}

} // namespace platform::sound
