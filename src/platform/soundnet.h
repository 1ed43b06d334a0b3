// Network settings of the sound layer: the user agent and the proxies that its network
// streams and its casting clients use. The settings layer sets them at start-up and when the
// settings change; the texts are 8-bit (the system code page). Any thread may read them.
#pragma once
#include <string>

namespace platform::sound {

void setNetAgent(const std::string& agent);
std::string netAgent();
// "host:port" or "user:pass@host:port"; empty = no proxy.
void setNetProxy(const std::string& proxy);
std::string netProxy();
void setCastProxy(const std::string& proxy);
std::string castProxy();

} // namespace platform::sound
