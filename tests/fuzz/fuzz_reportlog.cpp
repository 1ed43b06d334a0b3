// The event log's daily report files read back at start-up: any bytes as a day file, loaded
// into a log, and every line split by the report's field rules.
// fuzz-cap: 10485760
#include "fuzz_common.h"

#include "cv_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString path = fuzz::TempDir().path() + QStringLiteral("/Report/2024-05-07.csv");
    fuzz::WriteFile(path, data, size);
    TMainLog log;
    log.SetNotifyProc(nullptr);
    log.LoadFromFile(path);
    log.SetFilter(rfErrors);
    TMainLog::SplitLine(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
