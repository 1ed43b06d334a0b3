// A busy machine for tests that must hold up under load: processes that keep every core this
// test may run on busy with real work (a loop that walks a block of memory of its own and
// computes on it), twice as many as there are such cores unless told otherwise. The cores
// are those of this process's CPU affinity, so `taskset -c 2-7 test_x` loads cores 2 to 7
// only. The processes run at the ordinary level, die with the test process, and are stopped
// (by their ids) by stop() or the destructor.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

class BusyMachine {
public:
    explicit BusyMachine(int perCore = 2) : m_perCore(perCore) {}
    ~BusyMachine() { stop(); }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    // The cores this process may run on.
    static int cores();
    // Starts perCore x cores() load processes; false with the reason when one did not start.
    bool start(std::string* why);
    void stop();
    int processes() const { return int(m_pids.size()); }
    // CPU seconds the load processes have used so far (they did run: a check on the fixture).
    double cpuSeconds() const;

private:
    int m_perCore;
    std::vector<pid_t> m_pids;
};

} // namespace testutil
