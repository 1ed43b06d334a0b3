// The request head and the chunked body of the remote-control server, read against their caps
// as the bytes arrive (no Qt, nothing of the HTTP library).
#include "cv_remote_head.h"

#include <algorithm>
#include <cstring>

#include "asciicase.h"

namespace cv_remote {

namespace {

// Setting bit 0x20 folds upper case onto lower case ('A' 0x41 becomes 0x61). The test for zero is
// needed because strchr also finds the string's terminator.
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool IsToken(const std::string& S) {
    if (S.empty()) return false;
    for (const char c : S)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IEquals(const std::string& A, const char* B) { return platform::AsciiIEquals(A, B); }

std::string Trimmed(const std::string& S) {
    size_t b = 0, e = S.size();
    while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
    while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
    return S.substr(b, e - b);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Counts items by the query's splitting rule without building them and stops at ALimit + 1, which
// is enough to show that the limit is passed. An empty query has 0 items, but "a=1&" has 2, since
// an empty item follows the last "&".
int CountQueryItems(const char* AData, size_t ASize, int ALimit) {
    if (ASize == 0) return 0;
    int count = 0;
    size_t i = 0;
    for (;;) {
        if (++count > ALimit) return count;
        // An "&" inside an opening quoted run does not split: "a&b" in quotes followed by &c
        // counts as 2 items. Without a closing quote the run takes the rest of the text.
        if (i < ASize && AData[i] == '"') {
            ++i;
            while (i < ASize) {
                if (AData[i] == '"') {
                    if (i + 1 < ASize && AData[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        const void* amp = i < ASize ? std::memchr(AData + i, '&', ASize - i) : nullptr;
        if (!amp) return count;
        i = size_t(static_cast<const char*>(amp) - AData) + 1;
    }
}

// ---- The head ------------------------------------------------------------------------------

std::string TRequestHead::Header(const char* AName) const {
    // The first of several equal names wins. A missing header and an empty one both give "", so
    // HasHeader is needed to tell them apart.
    for (const auto& [k, v] : Headers)
        if (IEquals(k, AName)) return v;
    return std::string();
}

bool TRequestHead::HasHeader(const char* AName) const {
    for (const auto& h : Headers)
        if (IEquals(h.first, AName)) return true;
    return false;
}

std::string TRequestHead::RawQuery() const {
    const size_t q = Target.find('?');
    return q == std::string::npos ? std::string() : Target.substr(q + 1);
}

// Builds a head with the target replaced by "/" and without the three headers that govern the
// body, so its reader sees neither the real target nor any announced body. The other headers keep
// their order and duplicates.
std::string TRequestHead::LibraryHead() const {
    std::string s = Method + " / " + Version + "\r\n";
    for (const auto& [k, v] : Headers)
        if (!IEquals(k, "Content-Length") && !IEquals(k, "Transfer-Encoding") && !IEquals(k, "Expect"))
            s += k + ": " + v + "\r\n";
    return s + "\r\n";
}

// Final: Feed's loop runs only in hrMore, so later calls take no bytes. The buffer's memory is
// released at once.
void THeadReader::Refuse(int AStatus) {
    FState = hrRefused;
    FStatus = AStatus;
    FBuf.clear();
    FBuf.shrink_to_fit();
}

// Returns how many bytes were taken. Once the state is hrDone, the bytes from that offset on are
// not part of the head; the caller must keep them as the start of the body. Pieces may be cut
// anywhere, since FBuf holds the unfinished part between calls.
size_t THeadReader::Feed(const char* AData, size_t ASize) {
    size_t i = 0;
    while (FState == hrMore && i < ASize) {
        if (!FLineDone) {
            const void* nl = std::memchr(AData + i, '\n', ASize - i);
            const size_t take = nl ? size_t(static_cast<const char*>(nl) - (AData + i)) + 1 : ASize - i;
            // The line's CR LF may follow the last byte the cap allows.
            if (FBuf.size() + take > kMaxRequestLineBytes + 2) {
                Refuse(414);
                return i;
            }
            FBuf.append(AData + i, take);
            i += take;
            if (!nl) continue;
            // A line ended by a bare LF is refused; the byte before the LF has to be CR.
            if (FBuf.size() < 2 || FBuf[FBuf.size() - 2] != '\r') {
                Refuse(400);
                return i;
            }
            FBuf.resize(FBuf.size() - 2);
            const std::string line = std::move(FBuf);
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the header block.
            FBuf.clear();
            FLineDone = true;
            FScan = 0;
            if (!ParseRequestLine(line)) return i;
            continue;
        }
        // The header block, up to its blank line (alone when there are no header lines).
        const size_t room = kMaxHeaderBytes + 4 - FBuf.size();
        // Cannot underflow: a buffer above kMaxHeaderBytes without its end was refused in the
        // round before, so at least 4 bytes of room remain.
        const size_t take = std::min(room, ASize - i);
        const size_t before = FBuf.size();
        FBuf.append(AData + i, take);
        size_t end = std::string::npos;
        // Without header lines the block is just CR LF, which the search for the four-byte end
        // would miss.
        if (FBuf.size() >= 2 && FBuf.compare(0, 2, "\r\n") == 0) {
            end = 2;
        } else {
            // The end mark may be split between pieces, so the search steps back 3 bytes. With 100
            // bytes scanned and the last three being CR LF CR, it resumes at 97 and finds the mark
            // once the LF arrives.
            const size_t from = FScan >= 3 ? FScan - 3 : 0;
            const size_t p = FBuf.find("\r\n\r\n", from);
            if (p != std::string::npos) end = p + 4;
        }
        if (end == std::string::npos) {
            i += take;
            FScan = FBuf.size();
            if (FBuf.size() > kMaxHeaderBytes) Refuse(431);
            continue;
        }
        // The buffer may hold up to 4 bytes more than the cap, so an end found there can still be
        // too late.
        if (end > kMaxHeaderBytes) {
            Refuse(431);
            return i;
        }
        // Takes only this piece's share of the head. With 100 bytes held, 50 new ones and the end
        // at 120, i moves by 20 and the other 30 are left to the caller.
        i += end - before;
        FBuf.resize(end);
        // On failure the parser has already set the refused state and its status through Refuse.
        if (ParseHeaderBlock()) FState = hrDone;
        FBuf.clear();
        FBuf.shrink_to_fit();
    }
    return i;
}

bool THeadReader::ParseRequestLine(const std::string& ALine) {
    for (const char c : ALine)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            Refuse(400);
            return false;
        }
    // Splits at the first and the last blank. A single blank makes both positions equal and is
    // refused; a third blank ends up inside the target, which the check below rejects.
    const size_t sp1 = ALine.find(' ');
    const size_t sp2 = ALine.rfind(' ');
    if (sp1 == std::string::npos || sp1 == sp2) {
        Refuse(400);
        return false;
    }
    FHead.Method = ALine.substr(0, sp1);
    FHead.Target = ALine.substr(sp1 + 1, sp2 - sp1 - 1);
    FHead.Version = ALine.substr(sp2 + 1);
    if (!IsToken(FHead.Method) || FHead.Target.empty() || FHead.Target.find(' ') != std::string::npos ||
        (FHead.Version != "HTTP/1.1" && FHead.Version != "HTTP/1.0")) {
        Refuse(400);
        return false;
    }
    // Too many items are refused here, before anything decodes the query.
    const size_t q = FHead.Target.find('?');
    if (q != std::string::npos &&
        CountQueryItems(FHead.Target.data() + q + 1, FHead.Target.size() - q - 1, kMaxQueryItems) > kMaxQueryItems) {
        Refuse(414);
        return false;
    }
    return true;
}

bool THeadReader::ParseHeaderBlock() {
    // FBuf: the header lines, each with its CR LF, then CR LF.
    size_t pos = 0;
    bool transferEncoding = false;
    for (;;) {
        // Always finds a line end, because Feed passes only blocks that end with the blank line. A
        // line that gets past the next check has at least one character, so line[0] exists.
        const size_t eol = FBuf.find("\r\n", pos);
        if (eol == pos) break; // the blank line
        const std::string line = FBuf.substr(pos, eol - pos);
        pos = eol + 2;
        if (line[0] == ' ' || line[0] == '\t') { // folded lines are obsolete
            Refuse(400);
            return false;
        }
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
                Refuse(400);
                return false;
            }
        const size_t colon = line.find(':');
        // The name must be a token right up to the colon, so "Host : x" is refused for its blank.
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) {
            Refuse(400);
            return false;
        }
        std::string name = line.substr(0, colon);
        std::string value = Trimmed(line.substr(colon + 1));
        if (IEquals(name, "Content-Length")) {
            // One value of digits only: two lengths (in one line or two) may disagree.
            if (FHead.ContentLength >= 0 || value.empty() || value.size() > 18 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                Refuse(400);
                return false;
            }
            // At most 18 digits stay below 10^18 and fit in 64 bits, so stoll can't throw here.
            FHead.ContentLength = std::stoll(value);
        } else if (IEquals(name, "Transfer-Encoding")) {
            if (transferEncoding) {
                Refuse(400);
                return false;
            }
            transferEncoding = true;
            // Only the plain value is taken; a list such as "gzip, chunked" gets 501.
            if (!IEquals(value, "chunked")) {
                Refuse(501);
                return false;
            }
            FHead.Chunked = true;
        } else if (IEquals(name, "Expect")) {
            FHead.ExpectContinue = IEquals(value, "100-continue");
        }
        FHead.Headers.emplace_back(std::move(name), std::move(value));
    }
    // Checked after the loop since the two headers may come in either order. A length beside
    // chunks would give two answers to where the body ends, and HTTP/1.0 has no chunks.
    if (FHead.Chunked && (FHead.ContentLength >= 0 || FHead.Version == "HTTP/1.0")) {
        Refuse(400);
        return false;
    }
    return true;
}

// ---- Chunks --------------------------------------------------------------------------------

bool TChunkedDecoder::EndSizeLine() {
    // FLine: the size in hexadecimal, an optional extension, CR LF.
    if (FLine.size() < 3 || FLine[FLine.size() - 2] != '\r') {
        FState = cdError;
        return false;
    }
    uint64_t v = 0;
    size_t k = 0;
    const size_t end = FLine.size() - 2;
    // "1A;x" gives 1 * 16 + 10 = 26 and stops at the semicolon. Fifteen digits stay below 2^60, so
    // v can't overflow.
    for (; k < end && HexDigit(FLine[k]) >= 0; ++k) {
        if (k == 15) { // beyond any body the server takes
            FState = cdError;
            return false;
        }
        v = v * 16 + uint64_t(HexDigit(FLine[k]));
    }
    // At least one digit is required, and only an extension or a blank may follow: "5g" is an
    // error.
    if (k == 0 || (k < end && FLine[k] != ';' && FLine[k] != ' ' && FLine[k] != '\t')) {
        FState = cdError;
        return false;
    }
    for (size_t j = k; j < end; ++j)
        if ((static_cast<unsigned char>(FLine[j]) < 0x20 && FLine[j] != '\t') || FLine[j] == 0x7F) {
            FState = cdError;
            return false;
        }
    FLine.clear();
    // Size zero, however many zeros it is written with, marks the last chunk; trailer lines follow
    // instead of data.
    if (v == 0) {
        FPart = cpTrailer;
    } else {
        FLeft = v;
        FPart = cpData;
    }
    return true;
}

// Returns the bytes taken; FPart, FLine and FLeft carry the position over, so a chunk may be cut
// anywhere. After an error, the end or a sink that returned false, further calls take nothing.
size_t TChunkedDecoder::Feed(const char* AData, size_t ASize, const std::function<bool(const char*, size_t)>& ASink) {
    size_t i = 0;
    while (i < ASize && FState == cdData && !FStopped) {
        switch (FPart) {
        case cpSize:
        case cpTrailer: {
            const void* nl = std::memchr(AData + i, '\n', ASize - i);
            const size_t take = nl ? size_t(static_cast<const char*>(nl) - (AData + i)) + 1 : ASize - i;
            // A size line has its own cap, while the trailer lines share one budget: FTrailer sums
            // the finished ones and never passes kMaxHeaderBytes, so the subtraction can't wrap.
            const size_t cap = FPart == cpSize ? kMaxChunkLineBytes : kMaxHeaderBytes - FTrailer;
            if (FLine.size() + take > cap) {
                FState = cdError;
                return i;
            }
            FLine.append(AData + i, take);
            i += take;
            if (!nl) break;
            if (FPart == cpSize) {
                if (!EndSizeLine()) return i;
                break;
            }
            FTrailer += FLine.size();
            if (FLine.size() < 2 || FLine[FLine.size() - 2] != '\r') {
                FState = cdError;
                return i;
            }
            // The blank line ends the body. Trailer lines before it are dropped, and bytes after
            // it stay with the caller.
            if (FLine.size() == 2) {
                FState = cdDone;
                return i;
            }
            FLine.clear();
            break;
        }
        case cpData: {
            // Compared in 64 bits, so a large chunk size isn't cut where size_t is narrower.
            const size_t take = size_t(std::min<uint64_t>(FLeft, ASize - i));
            FLeft -= take;
            const size_t at = i;
            i += take;
            // Counters and part move on before the sink runs, so they already count the piece when
            // the sink stops the reading.
            if (FLeft == 0) FPart = cpDataEnd;
            if (!ASink(AData + at, take)) {
                FStopped = true;
                return i;
            }
            break;
        }
        case cpDataEnd: {
            // Taken byte by byte, as the CR and LF that close the data may come in different
            // pieces. Any other byte here means the data didn't match its stated size.
            FLine += AData[i++];
            if (FLine.size() == 1 && FLine[0] != '\r') FState = cdError;
            else if (FLine.size() == 2) {
                if (FLine[1] != '\n') FState = cdError;
                FLine.clear();
                FPart = cpSize;
            }
            break;
        }
        }
    }
    return i;
}

} // namespace cv_remote
