// The message bus's frames as a peer sends them (decoded from a stream, in pieces of the
// sizes the input's first byte chooses), and the WM_COPYDATA records they may carry (the main
// window's and the segue editor's).
// fuzz-cap: 65540
#include "fuzz_common.h"

#include <cstdlib>

#include "copydatarecords.h"
#include "messagebus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0 || size > 65540 * 2) return 0;
    using namespace platform;
    const size_t step = size_t(data[0] % 64) + 1;
    const QByteArray stream = fuzz::Bytes(data + 1, size - 1);
    QByteArray in;
    for (qsizetype pos = 0; pos < stream.size(); pos += qsizetype(step)) {
        in += stream.mid(pos, qsizetype(step));
        for (;;) {
            bus::Frame f;
            size_t used = 0;
            const bus::Decoded r = bus::decodeFrame(in.constData(), size_t(in.size()), f, used);
            if (r == bus::Decoded::Bad) return 0; // the connection would close here
            if (r == bus::Decoded::NeedMore) break;
            if (used > size_t(in.size()) || used > size_t(bus::kMaxFrameBytes) + 4) std::abort();
            // A decoded frame encodes back to its own bytes.
            if (bus::encodeFrame(f) != in.left(qsizetype(used))) std::abort();
            if (f.hasCopyData) {
                (void)copydata::DecodeLoadAdEvents(f.dwData, f.data);
                (void)copydata::DecodeScheduleLibraryUpdate(f.dwData, f.data);
                (void)copydata::DecodeNewEventText(f.dwData, f.data);
                (void)copydata::DecodeSegueMarks(f.dwData, f.data);
                (void)copydata::DecodeSegueTracksReply(f.dwData, f.data);
            }
            in.remove(0, qsizetype(used));
        }
    }
    // The records alone, whatever their size.
    for (quintptr kind : {copydata::CD_LOAD_AD_EVENTS, copydata::CD_SCHEDULE_LIBRARY_UPDATE, copydata::CD_NEW_EVENT_TEXT}) {
        QByteArray rec = stream;
        if (kind == copydata::CD_SCHEDULE_LIBRARY_UPDATE) rec.resize(copydata::kScheduleLibraryUpdateSize);
        else rec.resize(copydata::kLoadAdEventsSize);
        if (const auto a = copydata::DecodeLoadAdEvents(kind, rec)) (void)copydata::Encode(*a);
        if (const auto l = copydata::DecodeScheduleLibraryUpdate(kind, rec)) (void)copydata::Encode(*l);
        if (const auto t = copydata::DecodeNewEventText(kind, rec)) (void)copydata::Encode(*t);
    }
    // The segue editor's records: a decoded one encodes back to the same bytes (names cut at
    // their first zero unit aside).
    QByteArray marks = stream;
    marks.resize(copydata::kSegueMarksSize);
    if (const auto m = copydata::DecodeSegueMarks(copydata::CD_SEGUE_MARKS, marks)) {
        if (m->Count < 1 || m->Count > 3) std::abort();
        const auto again = copydata::DecodeSegueMarks(copydata::CD_SEGUE_MARKS, copydata::Encode(*m));
        if (!again || again->FileName != m->FileName || again->Mix != m->Mix) std::abort();
    }
    QByteArray reply = stream;
    reply.resize(copydata::kSegueTracksReplySize);
    if (const auto r = copydata::DecodeSegueTracksReply(copydata::CD_SEGUE_TRACKS, reply)) (void)copydata::Encode(*r);
    return 0;
}
