// Hidden message windows: a QObject that receives numbered messages with two parameters,
// posted from any thread (handled later on the owner's thread, in order per window) or sent
// (handled before send() returns). A Handle stays safe to use after the window is gone:
// messages to a destroyed window are dropped.
#pragma once
#include <QObject>
#include <functional>
#include <memory>

namespace platform {

// Message numbers shared between the parts of the program.
namespace msg {
constexpr quint32 WM_COPYDATA = 0x004A;
constexpr quint32 WM_TIMER = 0x0113;
constexpr quint32 WM_APP = 0x8000;
// Network-stream status to the player's window (wParam kind, lParam item id).
constexpr quint32 WM_NETSTREAM_STATUS = WM_APP + 130;  // 0x8082
// Playback report to the report window (wParam kind, lParam the text).
constexpr quint32 WM_REPORT_PLAYBACK = WM_APP + 134;  // 0x8086
// The player's own next-track step (wParam 0, 1 or 2).
constexpr quint32 WM_NEXT_TRACK = WM_APP + 213;  // 0x80D5
// A track list finished its background selection.
constexpr quint32 WM_TL_SELECTED = WM_APP + 214;  // 0x80D6
// Track information of the playing item changed (to the player data module).
constexpr quint32 WM_TRACKINFO_CHANGED = WM_APP + 225;  // 0x80E1
// The current user's rights changed (to the main window).
constexpr quint32 WM_USER_RIGHTS_CHANGED = 0x80CB;
// Liveness query (the tag helper; the main window answers 10000), and the helper's ready message.
constexpr quint32 WM_PING_ALIVE = 0x806A;
constexpr quint32 WM_HELPER_READY = 0x80E0;
// The main window's messages that other programs send or post.
// Insert the tracks of a temporary list (wParam list kind, lParam position).
constexpr quint32 WM_INSERT_TEMP_PLAYLIST = 0x8069;
// Restore the running instance and bring it to the front (a second instance).
constexpr quint32 WM_RESTORE_INSTANCE = 0x806D;
// Step to the previous (-1) or next (1) track of the playing list for the requester (lParam).
constexpr quint32 WM_STEP_TRACK_REQUEST = 0x80D4;
// Save the playing list for the playlist generator.
constexpr quint32 WM_SAVE_FOR_GENERATOR = 0x80DE;
// The segue editor to a playlist frame: step to the previous or next playable row (wParam low
// word 1 = next, high word the tracks wanted), the reply to the editor's endpoint in lParam.
constexpr quint32 WM_SEGUE_STEP = 0x8163;
// The guard's health query: 1 healthy, 0 after a fatal error.
constexpr quint32 WM_QUERY_HEALTH = 0x8259;
} // namespace msg

class MessageWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<qintptr(quint32 msg, quintptr wParam, qintptr lParam)>;

    // A reference to a window that may be used from any thread and outlive the window.
    class Handle {
    public:
        Handle() = default;
        bool isValid() const;
        // False when there is no window (the message is dropped).
        bool post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0) const;
        // Handles the message before returning its result; 0 when there is no window.
        qintptr send(quint32 msg, quintptr wParam = 0, qintptr lParam = 0) const;
        bool operator==(const Handle& o) const { return m_core == o.m_core; }

    private:
        friend class MessageWindow;
        struct Core;
        explicit Handle(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
        std::shared_ptr<Core> m_core;
    };

    explicit MessageWindow(Handler handler = {}, QObject* parent = nullptr);
    ~MessageWindow() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    Handle handle() const { return m_handle; }

    // Any thread: queues the message for the owner's thread.
    bool post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0) { return m_handle.post(msg, wParam, lParam); }
    // Any thread: on the owner's thread a direct call. From another thread the caller waits;
    // when the owner is the main thread the wait is served by the event loop and by every
    // waitServingMainThread(), so it cannot deadlock against a main thread waiting for the caller.
    // An exception thrown by the handler is raised again in the caller.
    qintptr send(quint32 msg, quintptr wParam = 0, qintptr lParam = 0) { return m_handle.send(msg, wParam, lParam); }

protected:
    // Handles one message on the owner's thread; the default calls the handler (0 without one).
    virtual qintptr handleMessage(quint32 msg, quintptr wParam, qintptr lParam);
    bool event(QEvent* e) override;

private:
    Handler m_handler;
    Handle m_handle;
};

} // namespace platform
