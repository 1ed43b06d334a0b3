/*
 * Runs outside programs by fork and exec and reaps them by polling. The caller's id from
 * spawnChild goes by reference to waitChild or stopChild, which set it to -1 after reaping, so a
 * repeated call returns at once. A timed-out wait ends in stopChild with SIGKILL.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace testutil {

pid_t spawnChild(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                 const std::vector<std::string>& env) {
    if (argv.empty()) return -1;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // These pointers refer into argv and envStrings; building them before the fork keeps
    // allocation out of the child.
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl, no death signal would ever come.
    if (getppid() != parent) _exit(127);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A shared descriptor shares its offset, so the two streams do not overwrite each other.
    const int err = errFile == outFile ? out : open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (in >= 0) dup2(in, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails; waitChild then returns 127.
    _exit(127);
}

int waitChild(pid_t& pid, int timeoutMs) {
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            stopChild(pid, SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopChild(pid_t& pid, int sig) {
    // kill with 0 or -1 would signal many processes.
    if (pid <= 0) return;
    kill(pid, sig);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught or ignored, so the wait may block.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace testutil
