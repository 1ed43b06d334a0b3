// The diagnostics window: live internals of one player for support (its engines with their
// marks and levels, the overlays' playlist volume, open channels, the main mix's drift against
// the system clock, the encoder feeds, DTMF detection, the sound layer's load). At most one
// exists; Ctrl+F4 of the main window toggles it for the main player. Main thread only.
#pragma once
#include <QWidget>

#include <memory>

class TPlayback;
class QLabel;

namespace platform {
class Timer;
}
namespace Ui {
class TfrmDebug;
}

class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    TfrmDebug(TPlayback* APlayback, QWidget* AOwner);
    ~TfrmDebug() override;

    // One refresh of the texts (the 100 ms timer's handler).
    void Timer1Timer();
    platform::Timer* Timer1() const { return FTimer1.get(); }
    TPlayback* Playback() const { return FPlayback; }

    QLabel* Label27() const;
    QLabel* Label16() const;
    QLabel* Label15() const;
    QLabel* Label26() const;
    QLabel* Label28() const;
    QLabel* lbStreams() const;
    QLabel* Label17() const;

    // The text of lbStreams for a player (also its hint).
    static QString StreamsText(TPlayback* APlayback);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<Ui::TfrmDebug> ui;
    TPlayback* FPlayback;
    std::unique_ptr<platform::Timer> FTimer1;
    qint64 FMixerStartTick = -1;
};

namespace frm_debug {

// Opens the window for the player, or closes it when it is open.
void ToggleDebugWindow(TPlayback* APlayback);
// Closes it when it is open.
void CloseDebugWindow();
// The open window (nullptr when none).
TfrmDebug* DebugWindow();

} // namespace frm_debug
