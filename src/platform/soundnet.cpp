#include "soundnet.h"

#include <mutex>

namespace platform::sound {
namespace {

std::mutex gMutex;
std::string gAgent;
std::string gNetProxy;
std::string gCastProxy;

void put(std::string& field, const std::string& value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    field = value;
}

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

} // namespace platform::sound
