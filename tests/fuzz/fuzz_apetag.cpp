// APEv2 tags at the end of a file: read from the input, then written back and removed on a
// copy, so the writer's cutting of damaged footers is exercised too.
// fuzz-cap: 25165824
#include "fuzz_common.h"

#include "APETag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString path = fuzz::TempDir().path() + QStringLiteral("/input.mp3");
    fuzz::WriteFile(path, data, size);
    TAPETag tag;
    tag.ReadFromFile(path);
    tag.SeekField("Title");
    tag.SeekFieldD("Cue");
    tag.EditField(QStringLiteral("Fuzz"), 1);
    if (tag.WriteToFile(path)) {
        TAPETag again;
        again.ReadFromFile(path);
        again.RemoveTagFromFile(path);
    }
    return 0;
}
