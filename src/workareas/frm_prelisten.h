// "Monitor": the pre-listen window. It plays one track, stream or special item on output 2
// (Prelisten) through an engine of its own on a decoding mixer of its own, so nothing reaches
// the on-air mix. Position bar (click seeks), volume (0..200, right click 100), Stop (Escape),
// and with a caller's track enumerator previous / next and "Next track after:" N seconds.
// While it is open it can mute the playlist and the monitor output through the four routines
// the main window registers; closing restores what it muted. At most one window exists; a new
// one closes the old one first; one opened over a modal dialog closes with it. Main thread
// only; the engine reaches it by posted messages.
#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>

class IPrelistenTrackEnum;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class THvTrackBar;
class TPlaybackEngine;
namespace platform {
class MessageWindow;
class Timer;
} // namespace platform

// Raised by ShowPrelistenWindow when there is no main player.
class EPrelistenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPrelistenFrm : public QWidget {
    Q_OBJECT
public:
    // AOwner: the modal dialog the window was opened over (it closes with it), or nullptr.
    TPrelistenFrm(const QString& AFileName, IPrelistenTrackEnum* AEnum, QWidget* AOwner = nullptr);
    ~TPrelistenFrm() override;

    QLabel* lbTrackTitle;
    QProgressBar* pb;        // 0..1000; a press seeks
    QLabel* Label3;          // "position / length"
    THvTrackBar* tbVolume;   // 0..200
    QLabel* Label1;          // the volume's value
    QPushButton* Button1;    // "Stop"
    QPushButton* Button6;    // previous (tag -1)
    QPushButton* Button5;    // next (tag +1)
    QCheckBox* CheckBox1;    // "Next track after:"
    QSpinBox* nbNext;        // seconds
    QLabel* Label4;          // "sec"
    QCheckBox* chMutePlaylist;
    QCheckBox* chMuteMonitor;
    platform::Timer* tmrPlayback;  // 250 ms
    platform::Timer* tmrNextTrack;
    platform::Timer* tmrClose;

    quint32 PlaybackMixer = 0;
    TPlaybackEngine* Player() const { return FPlayer.get(); }
    qint32 Index() const { return FIdx; }
    const QString& FileName() const { return FFN; }
    bool InitDone() const { return FInitDone; }

    // "%d:%.2d:%.2d" from one hour, "%.2d:%.2d" below, "––:––" when not above 0.
    static QString FormatTime(qint64 AMs);
    // Previous (-1) or next (+1) item of the enumerator.
    void Step(int ATag);
    // A press at x of the position bar.
    void SeekAt(int AX);
    void tmrPlaybackTimer();
    // Buttons, caption and mute boxes before the first show (ShowPrelistenWindow calls it).
    void Prepare();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    bool DeviceCheck();
    bool PlayCurrent();
    void CloseLater();
    void UpdateCaption();
    void VolumeChange();
    void NextTrackModeChange();
    void MuteBoxClick(bool AMonitor);
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void NetStreamStatus(int AKind);
    bool IsNetStream() const;
    // The close: mutes lifted, engine, mixer and output 2 freed (once).
    void Shutdown();

    std::unique_ptr<TPlaybackEngine> FPlayer;
    std::unique_ptr<platform::MessageWindow> FWnd;
    qint32 FIdx = -1;
    bool FInitDone = false;
    bool FClosed = false;
    bool FShown = false;
    QString FFN;
    quint32 FMixerErrCode = 0;
    IPrelistenTrackEnum* FEnum = nullptr;
    QWidget* FOwner = nullptr;
};

namespace frm_prelisten {

// Opens the window on AFileName (a file, stream address or special item text), closing an
// open one first. Opened while a modal dialog runs, the window is that dialog's: its controls
// and keys work over the dialog, and it closes (lifting its mutes) when the dialog closes. AEnum (optional, not owned; it must outlive the window or close it) gives
// previous / next. Raises EPrelistenError "Playback is not configured." without a main player.
void ShowPrelistenWindow(const QString& AFileName, IPrelistenTrackEnum* AEnum = nullptr);
// ShowPrelistenWindow with its error shown in a message box instead of raised.
void TryShowPrelistenWindow(const QString& AFileName, IPrelistenTrackEnum* AEnum = nullptr);
// Closes the open window, if any (its close handler runs at once).
void ClosePrelistenWindow();
// The open window, nullptr when none.
TPrelistenFrm* PrelistenWindow();
// The main window's mute routines (each may be empty): getters of the playlist / monitor mute
// and togglers that invert them.
void SetPrelistenMuteProcs(std::function<bool()> AGetPlaylistMute, std::function<bool()> AGetMonitorMute,
                           std::function<void()> ATogglePlaylistMute, std::function<void()> AToggleMonitorMute);
// True when output 2's sound device is used by another output too (it stays open on close).
bool IsPrelistenDeviceShared();

} // namespace frm_prelisten
