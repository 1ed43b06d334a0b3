// The video window: a top-level window of its own (no taskbar button) whose panel is the
// surface libVLC renders into. Enter, F4 or a double-click switch full screen on a monitor
// and back; the cursor hides two seconds after the mouse stops; an idle picture is drawn
// while no video plays; the position is kept in the data folder's "windowpos.ini".
#pragma once
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <memory>

namespace platform {
class Timer;
}

class TVideoWindowFrm;

// The panel the video is drawn on (black, the idle picture stretched over it).
class TVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TVideoPanel(TVideoWindowFrm* AForm);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TVideoWindowFrm* FForm;
};

class TVideoWindowFrm : public QWidget {
    Q_OBJECT
public:
    explicit TVideoWindowFrm(QWidget* parent = nullptr);
    ~TVideoWindowFrm() override;

    // Components, named as the language files address them.
    TVideoPanel* Panel1 = nullptr;
    QLabel* Image1 = nullptr;  // hidden; holds the idle picture
    platform::Timer* Timer1 = nullptr;

    const QString& DefaultImage() const { return FDefaultImage; }
    void SetDefaultImage(const QString& Value);
    // The panel's native window (the main surface) and the form's own (the secondary one).
    quint32 MainHandle();
    quint32 SecondaryHandle();

    void SetFullscreen(int iMonitor);
    void ExitFullscreen();
    void ToggleFullScreenMode();
    bool Fullscreen() const { return IsFullscreen; }
    // Always on top or a normal window.
    void SetAlwaysOnTop(bool AOn);
    bool CursorHidden() const { return FCursorHidden; }
    // The picture drawn on the panel while no video plays (null when none).
    const QImage& IdlePicture() const { return FPicture; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void FormMouseMove();
    void Timer1Timer();
    void HideCursor();
    void ShowCursor();
    QString PosFile() const;
    void RestorePos();
    void SavePos();

    int FSkip = 0;
    QCursor OldCursor;
    qint64 FLastCursorMove = 0;
    bool IsFullscreen = false;
    Qt::WindowFlags FOldStyle;
    QRect FOldRect;
    QString FDefaultImage;
    QImage FPicture;
    bool FCursorHidden = false;
    bool FPosRestored = false;
};

namespace frm_VideoWindow {
// The one video window; made (on the main thread) when ACreate and none exists, else null.
// Never made outside a widget application (QApplication): null there.
TVideoWindowFrm* GetVideoWindow(bool ACreate);
} // namespace frm_VideoWindow
