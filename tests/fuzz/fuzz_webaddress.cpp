// The web tab's addresses (typed into the address box or stored in a profile): the input as
// UTF-8 text read as an address; a valid one is written out and read again, as a saved address
// is at the next start.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "webview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url = platform::webAddressUrl(text);
    if (url.isValid()) (void)platform::webAddressUrl(url.toString()).isValid();
    return 0;
}
