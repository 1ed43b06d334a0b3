/*
 * Draws go through one generator, made by the first call and used under its lock. Its 624 state
 * words are handed out one by one, each scrambled on the way out, and the table is renewed in one
 * pass when they run out. Seeding marks the fresh table as used up, so the next draw renews it
 * first.
 */
#include "MT19937.h"

#include <array>
#include <chrono>
#include <mutex>

namespace MT19937 {

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr quint32 kMatrixA = 0x9908B0DFu;
constexpr quint32 kUpperMask = 0x80000000u;
constexpr quint32 kLowerMask = 0x7FFFFFFFu;

struct Generator {
    std::mutex lock;
    std::array<quint32, N> mt{};
    int index = N + 1;
    quint32 last = 0;

    void seed(quint32 s) {
        mt[0] = s;
        for (int i = 1; i < N; ++i)
            mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + quint32(i);
        index = N;
    }

    void twist() {
        // The pass runs in place and upward, so later entries build on words already renewed:
        // entry 227 reads word (227 + 397) % 624 = 0.
        for (int i = 0; i < N; ++i) {
            const quint32 y = (mt[i] & kUpperMask) | (mt[(i + 1) % N] & kLowerMask);
            mt[i] = mt[(i + M) % N] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
        }
        index = 0;
    }

    quint32 next() {
        if (index >= N) twist();
        quint32 y = mt[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        last = y;
        return y;
    }
};

Generator& gen() {
    static Generator* g = [] {
        auto* r = new Generator; // never destroyed: threads may draw during shutdown
        const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        r->seed(quint32(quint64(ticks) ^ (quint64(ticks) >> 32)));
        return r;
    }();
    return *g;
}

} // namespace

void Seed(quint32 ASeed) {
    Generator& g = gen();
    std::lock_guard<std::mutex> l(g.lock);
    g.seed(ASeed);
}

quint32 NextUInt32() {
    Generator& g = gen();
    std::lock_guard<std::mutex> l(g.lock);
    return g.next();
}

double RandomFraction() {
    Generator& g = gen();
    quint32 a, b;
    {
        // One lock spans both draws, so the pair stays two consecutive outputs.
        std::lock_guard<std::mutex> l(g.lock);
        a = g.next();
        b = g.next();
    }
    // a gives 27 bits and b 26; the largest result is (2^53 - 1) / 2^53, so 1.0 is not reached.
    return (double(a >> 5) * 67108864.0 + double(b >> 6)) / 9007199254740992.0;
}

qint64 RandomInt(qint64 n) {
    if (n <= 0) return 0;
    const qint64 r = qint64(double(n) * RandomFraction());
    return r >= n ? n - 1 : r; // guards the rounding of n above 2^53
}

} // namespace MT19937
