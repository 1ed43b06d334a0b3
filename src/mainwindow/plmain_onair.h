// The main window's on-air part: the time boxes with the end warning, the AutoAmp and
// AutoIntro labels, the clock, date, hour and weather labels, the database warning, the
// playing time left and the playlist statistics, the now-playing, last-played and next-track
// bars with the intro countdown, the upcoming scheduler event and the relay strip, the status
// bar's panels, and the window's answers to the main player's notifications. Its controls
// are made here at run time with the names the language files address. Main thread only.
#pragma once
#include "BaseType.h"
#include "cv_mainplayer.h"
#include "plmain_heartbeat.h"

#include <QObject>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QMainWindow;
class QPainter;
class QRect;
class TForm1;
class THvProgressBar;
class TNowPlayingBar;
class TPlaybackEngine;
class TzebStatusBar;
class TzebStatusPanel;

namespace platform {
class Timer;
}

namespace plmain {

// The words for on and off (fixed messages 7 and 8).
QString OnOffText(bool AValue);
// The listeners text of status panel 2 cut at its bars into pieces drawn normal, bold, normal...
// (a text without bars is one bold piece).
struct TTextPiece {
    QString Text;
    bool Bold = false;
};
QList<TTextPiece> SplitStatusText(const QString& AText);
// The scheduler event with the id, nullptr when it is no longer listed (the upcoming-event
// countdown keeps the id of its event in its "Tag" property, empty for none).
const TSchedule* EventById(const QString& AId);

class TOnAir : public QObject, public IHeartbeatView {
    Q_OBJECT
public:
    explicit TOnAir(TForm1* AForm);
    ~TOnAir() override;

    // ---- Controls ------------------------------------------------------------------------------
    QLabel* EdToEnd = nullptr;    // remaining time
    QLabel* edToEnd2 = nullptr;   // elapsed time
    QLabel* lbAutoIntro = nullptr;
    QLabel* Label14 = nullptr;    // AutoAmp or ReplayGain
    QLabel* lbTodayDate = nullptr;
    QLabel* lbNoDatabase = nullptr;
    QLabel* imgAccuWeather = nullptr;
    QLabel* lbIntro = nullptr;
    QLabel* Label10 = nullptr;    // cue information
    QLabel* lScheduleEventToStart = nullptr;
    QLabel* lbRelayStatus = nullptr;
    QLineEdit* edPlaylistStats = nullptr;
    TNowPlayingBar* NPBar = nullptr;
    TNowPlayingBar* lbLastPlayed = nullptr;
    TNowPlayingBar* lNextTrack = nullptr;
    TNowPlayingBar* lScheduleEvent = nullptr;
    THvProgressBar* pbIntro = nullptr;
    QWidget* pnNowPlaying = nullptr;
    QWidget* pnLastTrack = nullptr;
    QWidget* pnNextTrack = nullptr;
    std::unique_ptr<platform::Timer> TrackEndFlashTmr; // 400 ms
    int TrackEndFlashTag = 0;

    // ---- Heartbeat -------------------------------------------------------------------------------
    void DatabaseState(bool AOk, const QString& AError) override;
    void WeatherLogo() override;
    void TimeLabels() override;
    void OnAirTick(quint32 ATick, TPlaybackEngine* AEngine) override;
    void TrackEndFlashTmrTimer();
    void UpdateWeatherLabel();
    void lbThisHourClick();
    bool FForceUpdateWeather = false;
    // The playlist statistics line (the transport control's OnStatsUpdate).
    void PlaylistStatsUpdate(const QString& AStats);
    // True while the end warning shows its colour.
    bool EndFlashOpaque() const;

    // ---- Status bar ------------------------------------------------------------------------------
    // The seven panels with their styles, widths, pictures and double clicks.
    void BuildStatusPanels();
    void StatusBar1DrawPanel(QPainter* ACanvas, TzebStatusPanel* APanel, const QRect& ARect);

private:
    void BuildControls();
    void SetEndFlash(bool AOpaque);

    TForm1* FForm;
    QList<QImage> FStatusImages;
};

} // namespace plmain
