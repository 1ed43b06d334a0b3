/*
 * Delivers numbered messages to a window by turning them into Qt events or direct calls. Handles
 * and the window share one core holding a mutex and the window pointer, which the window sets on
 * construction and clears on destruction. A post queues an event and returns. A send picks one of
 * three routes by the owner's thread: a direct call, the main-thread runner, or a queued event
 * whose shared state the caller waits on until event() or the event's destructor completes it.
 */
#include "messagewindow.h"

#include "mainthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace platform {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

// Result of a send across threads; the event releases the waiter even when it is dropped.
struct SendState {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    qintptr result = 0;
    std::exception_ptr error;

    // The first call wins. After a handler returned 7, the event's destructor still calls
    // finish(0, nullptr), and the early return keeps the 7.
    void finish(qintptr r, std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (finished) return;
            result = r;
            error = e;
            finished = true;
        }
        done.notify_all();
    }
};

struct MessageEvent : QEvent {
    MessageEvent(QEvent::Type type, quint32 m, quintptr w, qintptr l) : QEvent(type), msg(m), wParam(w), lParam(l) {}
    ~MessageEvent() override {
        if (state) state->finish(0, nullptr);
    }
    quint32 msg;
    quintptr wParam;
    qintptr lParam;
    std::shared_ptr<SendState> state;
};

} // namespace

struct MessageWindow::Handle::Core {
    std::mutex lock;  // held while posting, so the window cannot go away under postEvent
    MessageWindow* window = nullptr;
};

bool MessageWindow::Handle::isValid() const {
    if (!m_core) return false;
    std::lock_guard<std::mutex> g(m_core->lock);
    return m_core->window != nullptr;
}

bool MessageWindow::Handle::post(quint32 msg, quintptr wParam, qintptr lParam) const {
    if (!m_core) return false;
    std::lock_guard<std::mutex> g(m_core->lock);
    if (!m_core->window) return false;
    // The event queue owns the event from here and deletes it after delivery or when it is
    // discarded.
    QCoreApplication::postEvent(m_core->window, new MessageEvent(kPostedMessage, msg, wParam, lParam));
    return true;
}

qintptr MessageWindow::Handle::send(quint32 msg, quintptr wParam, qintptr lParam) const {
    if (!m_core) return 0;
    QThread* owner = nullptr;
    {
        std::lock_guard<std::mutex> g(m_core->lock);
        if (!m_core->window) return 0;
        owner = m_core->window->thread();
    }
    auto core = m_core;
    // Runs on the owner's thread, where the window cannot be destroyed meanwhile.
    auto deliver = [core, msg, wParam, lParam]() -> qintptr {
        MessageWindow* w;
        {
            // The lock covers only the pointer read. The mutex is not recursive, so a handler that
            // used this window's handle with the lock held would block itself.
            std::lock_guard<std::mutex> g(core->lock);
            w = core->window;
        }
        return w ? w->handleMessage(msg, wParam, lParam) : 0;
    };
    // Queueing here would hang: the waiting thread is the one that has to process the event.
    if (owner == QThread::currentThread()) return deliver();
    if (QCoreApplication::instance() && owner == QCoreApplication::instance()->thread() && !isMainThread()) {
        qintptr result = 0;
        runInMainThread([&] { result = deliver(); });
        return result;
    }
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard<std::mutex> g(m_core->lock);
        // The lock was released after the first check, so the window may have been destroyed
        // since.
        if (!m_core->window) return 0;
        auto* e = new MessageEvent(kSentMessage, msg, wParam, lParam);
        e->state = state;
        // High priority puts a sent message ahead of posted ones still waiting in the queue. The
        // core lock is released before the wait below, since the handler and the window's
        // destructor both need it.
        QCoreApplication::postEvent(m_core->window, e, Qt::HighEventPriority);
    }
    std::unique_lock<std::mutex> g(state->lock);
    state->done.wait(g, [&] { return state->finished; });
    if (state->error) std::rethrow_exception(state->error);
    return state->result;
}

MessageWindow::MessageWindow(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_handle(std::make_shared<Handle::Core>()) {
    m_handle.m_core->window = this;
}

MessageWindow::~MessageWindow() {
    // Waits for a post in progress to finish. Events still queued are discarded later by QObject's
    // destructor, which releases their senders with 0.
    std::lock_guard<std::mutex> g(m_handle.m_core->lock);
    m_handle.m_core->window = nullptr;
}

qintptr MessageWindow::handleMessage(quint32 msg, quintptr wParam, qintptr lParam) {
    return m_handler ? m_handler(msg, wParam, lParam) : 0;
}

bool MessageWindow::event(QEvent* e) {
    if (e->type() == kPostedMessage) {
        auto* m = static_cast<MessageEvent*>(e);
        // No caller waits for a posted message, so an exception ends here as a warning rather than
        // passing into Qt's event loop.
        try {
            handleMessage(m->msg, m->wParam, m->lParam);
        } catch (const std::exception& ex) {
            qWarning("Message 0x%X failed: %s", m->msg, ex.what());
        } catch (...) {
            qWarning("Message 0x%X failed", m->msg);
        }
        return true;
    }
    if (e->type() == kSentMessage) {
        auto* m = static_cast<MessageEvent*>(e);
        qintptr result = 0;
        std::exception_ptr error;
        try {
            result = handleMessage(m->msg, m->wParam, m->lParam);
        } catch (...) {
            // Carried across to the sending thread, where send() rethrows it.
            error = std::current_exception();
        }
        m->state->finish(result, error);
        return true;
    }
    return QObject::event(e);
}

} // namespace platform
