// Text-to-speech items with their text files: the item's rate and voice, and a text that
// names a file, whose bytes (any encoding, any size up to the reader's limit) become the
// spoken text. The input holds the item's head (rate ":" voice, or nothing), a zero byte, then
// the text file.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "hv_utils_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t headLen = zero ? size_t(zero - data) : 0;
    const QString head = fuzz::Text(data, headLen);
    const size_t fileAt = zero ? headLen + 1 : 0;
    const QString path = fuzz::WriteInput(QStringLiteral("speech.txt"), data + fileAt, size - fileAt);
    QString item = QStringLiteral("tts=") + (head.isEmpty() ? QString() : head + QLatin1Char(';')) + path;
    quint64 sum = quint64(hv_utils::IsTTSEntry(item));
    hv_utils::LoadTTSTextFile(item);
    if (!item.startsWith(QLatin1String("tts="))) __builtin_trap();
    sum += quint64(hv_utils::GetTTSParams(item).size()) + quint64(hv_utils::GetTTSRate(item));
    sum += quint64(hv_utils::GetTTSVoice(item).size() + hv_utils::GetTTSText(item).size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
