// "Playback queue": the queue frame as a window of its own, at most one, owned by the main
// window (it stays above it), placed where it was last ("CV.PlaybackQueue" in the profile's
// position file). "Close" closes and frees it; the QUEUE tabs keep their own updates.
#pragma once
#include <QWidget>

#include <memory>

namespace Ui {
class TPlaybackQueueFrm;
}
class THvPosSave;
class TPlaybackQueueFr;

class TPlaybackQueueFrm : public QWidget {
    Q_OBJECT
public:
    explicit TPlaybackQueueFrm(QWidget* AOwner = nullptr);
    ~TPlaybackQueueFrm() override;
    TPlaybackQueueFr* PlaybackQueueFr1() const;
    THvPosSave* HvPosSave1 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TPlaybackQueueFrm> FUi;
    bool FShown = false;
};

namespace frm_playbackqueue {
// Creates the window over the main window when there is none, shows it and brings it to the front.
void ShowPlaybackQueueWindow();
// The open window, or null.
TPlaybackQueueFrm* PlaybackQueueWindow();
} // namespace frm_playbackqueue
