// The document of a remote setencoder request: read whole into its Encoder elements (or one
// error) before anything is applied; every attribute the action reads is looked up.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "cv_remote_outputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 65536) return 0;
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    quint64 sum = 0;
    try {
        const QList<QXmlStreamAttributes> els = cv_remote::ReadEncoderElements(xml);
        for (const QXmlStreamAttributes& a : els)
            for (const char* name : {"Server", "Password", "Public", "Format", "Bitrate", "Encoding", "SampleRate",
                                     "Channels", "StatPassword", "DisplayName", "Enabled", "UseStatsRelay"}) {
                bool ok = false;
                const QStringView v = a.value(QLatin1String(name));
                sum += quint64(v.size()) + quint64(v.toInt(&ok)) + ok;
            }
    } catch (const cv_remote::EEncoderXmlError& e) {
        sum += std::strlen(e.what());
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
