// Starting and stopping the outside programs the test fixtures run (servers, recorders).
#pragma once
#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace testutil {

// Starts `argv` (a path, or a name looked up on PATH) with `env` ("NAME=value") added to this
// process's environment, stdin from /dev/null, stdout to `outFile` (emptied) and stderr
// appended to `errFile` (the same file when the names are equal). The child gets SIGTERM when
// this process dies, so a crashed test leaves nothing behind. Returns the child's id, or -1.
pid_t spawnChild(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                 const std::vector<std::string>& env = {});

// Waits for the child to end by itself: its exit code, or -1 when a signal ended it or it was
// still running after `timeoutMs` (then it is killed). `pid` becomes -1.
int waitChild(pid_t& pid, int timeoutMs);

// Sends `sig` and waits up to 3 s for the child to end, then kills it; `pid` becomes -1.
void stopChild(pid_t& pid, int sig = SIGTERM);

} // namespace testutil
