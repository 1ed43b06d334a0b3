// The additional-information stream: the input planted as the extended attribute of a file,
// read through its stream name into a track record, then the record's items written back.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include <sys/xattr.h>

#include "APETag.h"
#include "AltStream.h"
#include "BaseType.h"
#include "TagEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static const bool installed = [] {
        AltStream::Install();
        return true;
    }();
    (void)installed;
    const QString path = fuzz::WriteInput(QStringLiteral("track.wav"), nullptr, 0);
    const QByteArray native = QFile::encodeName(path);
    ::removexattr(native.constData(), AltStream::kAttributeName);
    // Values beyond what the file system takes stay unplanted: the stream is then missing.
    ::setxattr(native.constData(), AltStream::kAttributeName, data, size, 0);
    const QString stream = path + APETag::AddInfoStreamSuffix;
    TAPETag tag;
    if (tag.ReadFromFile(stream)) {
        TPlaylistEntry entry;
        TTagManager::APEToAddInfo(tag, entry);
        TTagManager::AddInfoToAPE(entry, tag);
        tag.WriteToFile(stream);
    }
    return 0;
}
