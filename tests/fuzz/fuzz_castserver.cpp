// The output server address of an encoder ("host:port" Shoutcast v1, "host:port,sid" v2,
// "host:port/mount" Icecast, with or without a scheme) and its password ("user:password" for
// Icecast), as the encoder reads them before it connects. The input holds the address, a zero
// byte, then the password.
// fuzz-cap: none
#include "fuzz_common.h"

#include <string>

#include "castnet.h"
#include "encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t cut = in.find('\0');
    const std::string server = in.substr(0, cut);
    const std::string password = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    platform::sound::cast::CastTarget t;
    int err = 0;
    quint64 sum = quint64(platform::sound::cast::castServerKind(server));
    if (platform::sound::cast::parseCastServer(server, password, t, err)) {
        // What a connection takes from the result: a port to dial and a login to send.
        if (t.host.empty() || t.port <= 0 || t.port > 65535) __builtin_trap();
        sum += t.host.size() + t.mount.size() + t.sid.size() + quint64(t.kind) +
               platform::sound::cast::base64(t.user + ":" + t.password).size();
    } else {
        sum += quint64(err);
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
