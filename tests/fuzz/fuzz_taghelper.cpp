// What the tag helper and the player send each other: the input cut into frames (in two
// pieces, as a socket may deliver it), each payload checked as reply records of every
// expected count and its texts decoded.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "cv_pipes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const char* bytes = reinterpret_cast<const char*>(data);
    cv_pipes::TFrameReader reader;
    const size_t half = size / 2;
    reader.Feed(bytes, qint64(half));
    cv_pipes::TFrame f;
    int frames = 0; // frames cut out of the input
    auto drain = [&] {
        while (reader.Next(f)) {
            ++frames;
            for (qint64 n : {1, 4, 8, 16}) {
                QList<QByteArray> records;
                if (cv_pipes::SplitRecords(f.Payload, n, records))
                    for (const QByteArray& r : records)
                        cv_pipes::RecordText(r);
            }
            cv_pipes::RecordText(f.Payload);
        }
    };
    drain();
    reader.Feed(bytes + half, qint64(size - half));
    drain();
    // The whole input as one reply, too.
    cv_pipes::CountRecords(fuzz::Bytes(data, size));
    (void)frames;
    return 0;
}
