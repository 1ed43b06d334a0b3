// A command-line encoder that encodes nothing: it copies its standard input to the file named
// by its last argument, and once the input has ended it ends as CV_STANDIN_END says: a number
// is its exit status (0 when unset), "kill" ends it by SIGKILL, "hang" keeps it running (it
// also ignores SIGTERM) until it is killed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* out = std::fopen(argv[argc - 1], "wb");
    if (!out) return 2;
    char buf[65536];
    for (ssize_t n; (n = read(0, buf, sizeof buf)) != 0;) {
        if (n < 0) return 2;
        std::fwrite(buf, 1, size_t(n), out);
    }
    std::fclose(out);
    const char* end = std::getenv("CV_STANDIN_END");
    if (end && std::strcmp(end, "kill") == 0) raise(SIGKILL);
    if (end && std::strcmp(end, "hang") == 0) {
        signal(SIGTERM, SIG_IGN);
        for (;;) pause();
    }
    return end ? std::atoi(end) : 0;
}
