// ID3v1 blocks: the last 128 bytes of the input read as a line-input block and converted to a
// track record, then the record written back as a block.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "BaseType.h"
#include "ID3v1.h"
#include "TagEdit_ID3v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString path = fuzz::TempDir().path() + QStringLiteral("/line.in");
    fuzz::WriteFile(path, data, size);
    QByteArray block;
    ID3v1::ReadID3v1Block(path, block);
    TPlaylistEntry entry;
    TagEdit::ID3v1ToEntry(block, entry);
    ID3v1::WriteID3v1Block(path, TagEdit::EntryToID3v1(entry));
    return 0;
}
