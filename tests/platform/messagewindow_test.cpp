/*
 * Checks how messages reach a MessageWindow's handler through its handle: from several threads,
 * after the window is gone, and on another thread. Posts wait until deliverPosted() runs them,
 * while a send brings back the handler's result.
 */
#include "clock.h"
#include "messagewindow.h"

#include <gtest/gtest.h>

#include <QThread>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

TEST(MessageWindow, PostsFromManyThreadsKeepEachSendersOrder) {
    constexpr int kThreads = 6, kPerThread = 500;
    std::map<int, std::vector<int>> seen;
    MessageWindow window([&](quint32, quintptr sender, qintptr seq) {
        // The map needs no lock: posts are handled on the window's thread, here after all senders
        // have joined.
        seen[static_cast<int>(sender)].push_back(static_cast<int>(seq));
        return 0;
    });
    auto h = window.handle();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([h, t] {
            for (int i = 0; i < kPerThread; ++i) h.post(msg::WM_APP, t, i);
        });
    for (auto& t : threads) t.join();
    SimulatedClock::deliverPosted();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
    for (auto& [sender, seqs] : seen) {
        // Checked before the loop indexes up to 499; order between different senders is left open.
        ASSERT_EQ(seqs.size(), static_cast<size_t>(kPerThread)) << sender;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seqs[i], i);
    }
}

TEST(MessageWindow, MessagesToADestroyedWindowAreDropped) {
    int handled = 0;
    // Returns the new count, so a send that reached the handler would give non-zero.
    auto window = std::make_unique<MessageWindow>([&](quint32, quintptr, qintptr) { return ++handled; });
    auto h = window->handle();
    EXPECT_TRUE(h.post(msg::WM_APP));
    window.reset();  // the pending message goes with it
    SimulatedClock::deliverPosted();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(h.isValid());
    EXPECT_FALSE(h.post(msg::WM_APP));
    EXPECT_EQ(h.send(msg::WM_APP), 0);
    std::thread worker([h] { EXPECT_EQ(h.send(msg::WM_APP), 0); });
    worker.join();
    EXPECT_FALSE(MessageWindow::Handle().post(msg::WM_APP));
}

TEST(MessageWindow, SendToAWorkerThreadWindowWaitsForItsResultAndError) {
    QThread owner;
    owner.start();
    auto* window = new MessageWindow([](quint32 m, quintptr w, qintptr l) -> qintptr {
        if (m == msg::WM_APP + 1) throw std::runtime_error("handler failed");
        return static_cast<qintptr>(w) + l;
    });
    window->moveToThread(&owner);
    auto h = window->handle();
    EXPECT_EQ(h.send(msg::WM_APP, 40, 2), 42);
    EXPECT_THROW(h.send(msg::WM_APP + 1), std::runtime_error);
    // On the owner's thread a send is a direct call.
    qintptr direct = 0;
    // The blocking call keeps this thread waiting until the lambda is done, so `direct` can be
    // read without a lock.
    QMetaObject::invokeMethod(window, [&] { direct = h.send(msg::WM_APP, 1, 1); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(direct, 2);
    // The window lives on the owner thread, so it is deleted there: Qt still runs deferred
    // deletions after finished(), before wait() returns.
    QObject::connect(&owner, &QThread::finished, window, &QObject::deleteLater);
    owner.quit();
    owner.wait();
    SimulatedClock::deliverPosted();
}
