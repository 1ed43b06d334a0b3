// The C library's locale of the whole process set for a scope (LC_ALL), as a station's
// environment sets it for the program: the C library's case, class and number functions then
// follow it. Under tr_TR.UTF-8 'I' and 'i' are not each other's case there.
#pragma once
#include <clocale>
#include <string>

namespace testutil {

inline constexpr const char* kTurkishLocale = "tr_TR.UTF-8";
// Why a test under the Turkish locale cannot run on this machine.
inline constexpr const char* kTurkishLocaleMissing =
    "the locale tr_TR.UTF-8 is not installed (the Debian package locales-all, scripts/install-deps.sh)";

class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* AName) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_old = old ? old : "C";
        m_ok = std::setlocale(LC_ALL, AName) != nullptr;
    }
    ~ScopedCLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;
    // The locale was there and is set.
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// Whether the locale is installed (set and reset at once).
inline bool HasCLocale(const char* AName) { return ScopedCLocale(AName).ok(); }

} // namespace testutil
