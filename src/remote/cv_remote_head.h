// What the remote-control server reads of a request before the HTTP library sees it: the head
// (request line and header block), checked against its caps as the bytes arrive, and the
// body's framing (a length, chunks, or none), decoded here as well. Nothing grows beyond its
// cap: a request line over kMaxRequestLineBytes is refused (414) as soon as it passes it, a
// header block over kMaxHeaderBytes likewise (431), a chunk-size line over kMaxChunkLineBytes
// is malformed (400).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cv_remote {

// setartwork and writetag carry their data in the query: the request line may be long.
inline constexpr size_t kMaxRequestLineBytes = size_t(1) << 20;
inline constexpr size_t kMaxHeaderBytes = 8192;
inline constexpr int kMaxQueryItems = 256;
inline constexpr size_t kMaxChunkLineBytes = 1024;

// The number of items of a raw query, split as the dispatcher splits it (at "&", an item that
// begins with a double quote running to the next lone double quote); 0 for an empty query.
// Counting stops at ALimit + 1.
int CountQueryItems(const char* AData, size_t ASize, int ALimit);

struct TRequestHead {
    std::string Method;
    std::string Target;
    std::string Version; // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> Headers; // as sent, values trimmed
    int64_t ContentLength = -1; // -1: none
    bool Chunked = false;
    bool ExpectContinue = false;

    // The first value of the header (name ignoring case), "" when none.
    std::string Header(const char* AName) const;
    bool HasHeader(const char* AName) const;
    // The target's text after its first "?" ("" when none).
    std::string RawQuery() const;
    // The head the HTTP library is given: the request line with "/" as its target and the
    // header lines without the body's framing (Content-Length, Transfer-Encoding, Expect):
    // the library reads no body and answers no "100 Continue" itself.
    std::string LibraryHead() const;
};

// Reads the head from the bytes of a connection as they arrive.
class THeadReader {
public:
    enum TState { hrMore, hrDone, hrRefused };
    // Takes the next bytes; returns how many of them belong to the head (after hrDone the rest
    // is the body's start). Nothing is taken once the head is done or refused.
    size_t Feed(const char* AData, size_t ASize);
    TState State() const { return FState; }
    // The status of a refusal: 400 malformed, 414 request line or query, 431 header block,
    // 501 a transfer coding other than chunked.
    int Status() const { return FStatus; }
    const TRequestHead& Head() const { return FHead; }

private:
    bool ParseRequestLine(const std::string& ALine);
    bool ParseHeaderBlock();
    void Refuse(int AStatus);
    TState FState = hrMore;
    int FStatus = 0;
    bool FLineDone = false;
    std::string FBuf;  // the request line, then the header block
    size_t FScan = 0;  // where the search for the line end goes on
    TRequestHead FHead;
};

// A chunked body, decoded as it arrives.
class TChunkedDecoder {
public:
    enum TState { cdData, cdDone, cdError };
    // Takes raw bytes; the data of the chunks goes to ASink in pieces (a false return stops
    // at once). Returns how many bytes were used: all of them until the last chunk and its
    // trailer end, or fewer when the sink stopped or the framing is malformed.
    size_t Feed(const char* AData, size_t ASize, const std::function<bool(const char*, size_t)>& ASink);
    TState State() const { return FState; }
    // The sink asked to stop.
    bool Stopped() const { return FStopped; }

private:
    enum TPart { cpSize, cpData, cpDataEnd, cpTrailer };
    bool EndSizeLine();
    TState FState = cdData;
    TPart FPart = cpSize;
    std::string FLine;      // the size line or a trailer line so far
    uint64_t FLeft = 0;     // data bytes left in this chunk
    size_t FTrailer = 0;    // trailer bytes so far
    bool FStopped = false;
};

} // namespace cv_remote
