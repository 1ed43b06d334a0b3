// The replay program of the fuzz targets in the normal build: `fuzz_replay <target> <file or
// folder>...` feeds every file named, or found (sorted, not recursing) in a folder named, once to
// the target's entry point. A target that no longer builds breaks the build; a seed or a saved
// reproducer that crashes or hangs it fails its test. The libFuzzer build (`make fuzz`) links
// each target on its own with libFuzzer's main instead.
#include "replay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<const char*, fuzz::ReplayInput>>& Targets() {
    static std::vector<std::pair<const char*, fuzz::ReplayInput>> targets;
    return targets;
}

bool ReadFile(const std::filesystem::path& APath, std::vector<uint8_t>& AData) {
    std::ifstream in(APath, std::ios::binary);
    if (!in) return false;
    AData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool fuzz::EnterReplay(const char* name, ReplayInput input) {
    Targets().emplace_back(name, input);
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    const auto target = std::find_if(Targets().begin(), Targets().end(),
                                     [&](const auto& t) { return std::strcmp(t.first, argv[1]) == 0; });
    if (target == Targets().end()) {
        std::fprintf(stderr, "replay: no fuzz target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> in;
            for (const auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file()) in.push_back(e.path());
            if (ec) {
                std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], ec.message().c_str());
                return 2;
            }
            std::sort(in.begin(), in.end());
            files.insert(files.end(), in.begin(), in.end());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 2;
    }
    std::vector<uint8_t> data;
    for (const std::filesystem::path& f : files) {
        if (!ReadFile(f, data)) {
            std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 2;
        }
        // Named before the run: a crash leaves the input that caused it on the log.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", f.c_str(), data.size());
        // An empty vector's data() may be null; libFuzzer hands a valid pointer.
        static const uint8_t kNone = 0;
        target->second(data.empty() ? &kNone : data.data(), data.size());
    }
    std::fprintf(stderr, "replay: %zu inputs, no fault\n", files.size());
    return 0;
}
