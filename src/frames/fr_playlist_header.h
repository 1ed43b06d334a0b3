// The header of a playlist frame's list: a plain horizontal header that tells its owner when
// the operator presses and releases a mouse button on it, so that a resize or a drag made
// between the two is reported once, and changes made by code are not reported at all.
#pragma once
#include <QHeaderView>
#include <functional>

class TPlaylistHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TPlaylistHeader(QWidget* AParent = nullptr);

    // Before the press is handled / after the release was handled (a drag has then moved
    // its section).
    std::function<void()> OnPress;
    std::function<void()> OnRelease;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};
