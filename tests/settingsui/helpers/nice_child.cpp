// Sets the process priority as the settings dialog's OK does (argument: 0 idle, 1 normal,
// 2 high) while two more threads run, one on the process's nice value and one on a value of
// its own (5); then prints "tid nice" for every thread.
#include "settings_host.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<int> ready{0};
    const auto wait = [&] {
        ++ready;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    };
    std::thread plain(wait);
    std::thread own([&] {
        setpriority(PRIO_PROCESS, id_t(gettid()), 5);
        wait();
    });
    while (ready < 2) std::this_thread::yield();
    settingsui::TProgramSettingsHost(nullptr).SetPriority(std::atoi(argv[1]));
    for (const QString& t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        std::printf("%s %d\n", qPrintable(t), getpriority(PRIO_PROCESS, id_t(t.toInt())));
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    plain.join();
    own.join();
    return 0;
}
