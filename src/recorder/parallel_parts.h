// Splitting a long, pure computation over a few threads: the recorder's 20-minute take is
// converted and scanned in parts whose results do not depend on the split.
#pragma once
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace recorder_parts {

// Parts for `work` units when each part should carry at least `minPerPart` of them: one up to
// the machine's cores, at most four.
inline size_t PartsFor(size_t work, size_t minPerPart) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(work / std::max<size_t>(1, minPerPart), 1, std::min<size_t>(cores, 4));
}

// Calls fn(part, begin, end) for up to `parts` consecutive ranges covering [0, count), each
// beginning on a multiple of `align` (no empty range but the first); the first part runs on
// the caller, the others on threads of their own, and all have ended when this returns.
template <class Fn>
void ForEachPart(size_t count, size_t parts, size_t align, Fn&& fn) {
    parts = std::max<size_t>(1, parts);
    align = std::max<size_t>(1, align);
    const size_t step = (count / parts + align - 1) / align * align;
    if (parts == 1 || step == 0) {
        fn(size_t(0), size_t(0), count);
        return;
    }
    std::vector<std::thread> others;
    others.reserve(parts - 1);
    for (size_t p = 1; p < parts; ++p) {
        const size_t begin = std::min(count, p * step), end = p + 1 == parts ? count : std::min(count, (p + 1) * step);
        if (begin >= end) break;
        try {
            others.emplace_back([&fn, p, begin, end] { fn(p, begin, end); });
        } catch (const std::system_error&) {
            fn(p, begin, count); // no thread to be had: the rest on the caller
            break;
        }
    }
    fn(size_t(0), size_t(0), std::min(count, step));
    for (std::thread& t : others) t.join();
}

} // namespace recorder_parts
