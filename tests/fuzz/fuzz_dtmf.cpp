// The DTMF analysis over any audio a line input or a network stream may carry: the bytes are
// 16 kHz float samples (NaN, infinities and denormals included) run through the delay line and
// the FFT block analysis; the first byte picks the delay-line length.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include <cstring>
#include <vector>

#include "cv_dtmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size < 1 || size > 1048576)
        return 0;
    cv_dtmf::ResetDelayLine();
    cv_dtmf::SetDTMFWindow(qint64(data[0] % 8) * 10); // 0..70 ms
    std::vector<float> s((size - 1) / sizeof(float));
    if (!s.empty())
        std::memcpy(s.data(), data + 1, s.size() * sizeof(float));
    cv_dtmf::TDTMFAnalysis a(0.05);
    int keys = 0;
    for (size_t i = 0; i + 512 <= s.size(); i += 512) {
        cv_dtmf::DelayLineProcess(s.data() + i, 512);
        if (const char k = a.AnalyseBlock(s.data() + i)) {
            cv_dtmf::AddDetection(k);
            ++keys;
        }
    }
    volatile int sink = keys + int(cv_dtmf::GetDetectedDigits(true).size());
    (void)sink;
    return 0;
}
