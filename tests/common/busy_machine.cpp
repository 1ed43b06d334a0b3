#include "busy_machine.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace testutil {

namespace {

constexpr std::size_t kBlockBytes = std::size_t(32) << 20;

// The load process: only system calls and arithmetic after the fork (no allocation, no
// locks of the parent's threads). Walks its block at pseudo-random places, so it keeps the
// caches and the memory bus busy as a compiler does, not the core alone.
[[noreturn]] void loadLoop(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    auto* block = static_cast<std::uint8_t*>(
        mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (block == MAP_FAILED) _exit(1);
    for (std::size_t i = 0; i < kBlockBytes; i += 4096) block[i] = std::uint8_t(i);
    std::uint64_t x = std::uint64_t(getpid());
    for (;;) {
        for (std::size_t i = 0; i < kBlockBytes; i += 64) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            block[(x >> 24) % kBlockBytes] += block[i];
        }
    }
}

} // namespace

int BusyMachine::cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool BusyMachine::start(std::string* why) {
    stop();
    const pid_t self = getpid();
    const int count = m_perCore * cores();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) loadLoop(self);
        if (pid < 0) {
            if (why) *why = "cannot start a load process";
            stop();
            return false;
        }
        m_pids.push_back(pid);
    }
    return true;
}

void BusyMachine::stop() {
    for (pid_t pid : m_pids) kill(pid, SIGKILL);
    for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    m_pids.clear();
}

double BusyMachine::cpuSeconds() const {
    double total = 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (pid_t pid : m_pids) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(f, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // Past the command come the state (field 3) ... utime (14) and stime (15).
        double utime = 0, stime = 0;
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) utime = std::stod(field);
            if (n == 15) stime = std::stod(field);
        }
        total += (utime + stime) / tick;
    }
    return total;
}

} // namespace testutil
