// A stand-in for an archive encoder whose disk comes and goes: "fail_encoder <marker> <file>".
// While the marker file exists it makes the file empty and ends with code 1, as an encoder
// does that cannot write; otherwise it copies its standard input into the file until the end.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (access(argv[1], F_OK) == 0) {
        if (out) std::fclose(out);
        return 1;
    }
    if (!out) return 1;
    char buf[65536];
    for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;)
        if (std::fwrite(buf, 1, size_t(n), out) != size_t(n)) return 1;
    return std::fclose(out) == 0 ? 0 : 1;
}
