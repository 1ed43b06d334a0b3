// Stand-in for the guard program: writes its arguments, one per line, to the file named by
// FAKE_GUARD_OUT and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("FAKE_GUARD_OUT");
    if (!out) return 2;
    FILE* f = std::fopen(out, "w");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
