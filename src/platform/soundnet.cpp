/*
 * Holds process-wide network settings. The three texts share one mutex through put and get, while
 * the numbers are separate atomics that need no lock. Each call covers a single value, so a reader
 * of several may see old and new ones mixed.
 */
#include "soundnet.h"

#include <atomic>
#include <mutex>

namespace platform::sound {
namespace {

std::mutex gMutex;
std::string gAgent;
std::string gNetProxy;
std::string gCastProxy;
std::atomic<int> gNetBuffer{5000};
std::atomic<int> gNetReadTimeout{0};
std::atomic<int> gNetPlaylist{0};
std::atomic<int> gNetPrebuffer{0};

void put(std::string& field, const std::string& value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    field = value;
}

// Returns a copy made while the lock is held, so a later put cannot change the caller's string.
std::string get(const std::string& field)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return field;
}

} // namespace

void setNetAgent(const std::string& agent) { put(gAgent, agent); }
std::string netAgent() { return get(gAgent); }
void setNetProxy(const std::string& proxy) { put(gNetProxy, proxy); }
std::string netProxy() { return get(gNetProxy); }
void setCastProxy(const std::string& proxy) { put(gCastProxy, proxy); }
std::string castProxy() { return get(gCastProxy); }
// Clamped to 100..5000000: 0 or 50 is stored as 100.
void setNetBufferMs(int ms) { gNetBuffer = ms < 100 ? 100 : ms > 5000000 ? 5000000 : ms; }
int netBufferMs() { return gNetBuffer; }
void setNetReadTimeoutMs(int ms) { gNetReadTimeout = ms < 0 ? 0 : ms; }
int netReadTimeoutMs() { return gNetReadTimeout; }
// Stored unclamped.
void setNetPlaylist(int follow) { gNetPlaylist = follow; }
int netPlaylist() { return gNetPlaylist; }
void setNetPrebuffer(int percent) { gNetPrebuffer = percent < 0 ? 0 : percent > 100 ? 100 : percent; }
int netPrebuffer() { return gNetPrebuffer; }

} // namespace platform::sound
