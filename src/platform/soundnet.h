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

// Process-wide options of the network streams; a stream takes the values in force when it
// connects.
// Download buffer in ms of the stream's bit rate (icy-br, else the decoder's, else 128 kbit/s).
void setNetBufferMs(int ms);
int netBufferMs(); // default 5000
// A stream whose server sends nothing for this long ends its download; 0 = no limit.
void setNetReadTimeoutMs(int ms);
int netReadTimeoutMs(); // default 0
// Non-zero: a ".pls" or ".m3u" answer is followed to its first network entry.
void setNetPlaylist(int follow);
int netPlaylist(); // default 0
// Percent of the buffer filled before an open stream returns; 0 = none.
void setNetPrebuffer(int percent);
int netPrebuffer(); // default 0

} // namespace platform::sound
