#pragma once

// Case of protocol and format words (HTTP and ICY header names, tokens, field names, voice
// names) in plain ASCII. The C library's case functions follow the process locale: under a
// Turkish or Azeri locale 'I' is not the capital of 'i', so a header "Icy-MetaData" would not
// be "icy-metadata". Bytes beyond ASCII are left as they are and only equal themselves.

#include <string>
#include <string_view>

namespace platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLowered(std::string s) {
    for (char& c : s) c = AsciiLower(c);
    return s;
}

constexpr bool AsciiIEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

} // namespace platform
