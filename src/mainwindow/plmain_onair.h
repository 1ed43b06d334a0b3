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

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>

class QAbstractItemView;
class QAction;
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
struct TMainLogEntry;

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
// The event part of the caption: "[events file/event]" (the file only when it is not the
// profile's), empty while no event inserted tracks.
QString EventCaptionPart(const QString& AEventsFile, const QString& AProfileFile, const QString& AEventName);
// A recording's length: "mm:ss" below an hour, else "h:mm:ss".
QString RecordingDuration(qint64 AMs);
// The recording panel's text: the stream archive as "<Recording>: <length>", the command's
// recorder as its length (after " | " when the archive's text precedes).
QString RecordingPanelText(bool AArchive, qint64 AArchiveMs, bool ACommand, qint64 ACommandMs);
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

    // The window's show stage: the player's notifications, the relay strip's timer, the bar's
    // picture mode and the meter thread.
    void ShowStage();
    // Hands the status refresh to the scheduler state in use (part of the show stage).
    void BindSchedulerStatus();
    // Shutdown: the window's timers stop.
    void StopTimers();

    // ---- Heartbeat -------------------------------------------------------------------------------
    void DatabaseState(bool AOk, const QString& AError) override;
    void WeatherLogo() override;
    void TimeLabels() override;
    void OnAirTick(quint32 ATick, TPlaybackEngine* AEngine) override;
    void TrackEndFlashTmrTimer();
    void UpdateWeatherLabel();
    // The playing time left (Label29) is hidden when the track count does not end left of it.
    void FitTimeLeftLabel();
    // Status panel 3 (DTMF detection, shown only with something to say) and panel 1 (the two
    // stream recorders), refreshed with the clock labels.
    void DtmfPanel();
    void RecordingPanel();
    void lbThisHourClick();
    bool FForceUpdateWeather = false;
    // The playlist statistics line (the transport control's OnStatsUpdate).
    void PlaylistStatsUpdate(const QString& AStats);
    // True while the end warning shows its colour.
    bool EndFlashOpaque() const;

    // ---- The main player's notifications (plmain_playback.cpp) -----------------------------------
    void DoPlaybackEvent(TPlaybackControl* ASender, TPlaybackNotifyType AEventType);
    void UpdatePlayingTitle(bool AOnlyBar);
    void SetPlayingTitle(const QString& ATitle);
    void ClearPlayingDisplay();
    void UpdateNowPlayingBarMarks();
    void ShowIntroCountdown(qint64 AIntroMs);
    void pbIntroPosChange();
    void MarkIntroCaptured() { FIntroCaptured = true; }
    void ResetIntroCaptured() { FIntroCaptured = false; }
    bool IntroCaptured() const { return FIntroCaptured; }
    // The window's view items (View menu).
    QAction* Selectionfollowsplayback1 = nullptr;
    QAction* CurrentTrackInTI = nullptr;
    QAction* Schedule1 = nullptr;
    // The tab of the playing playlist (-1: none), highlighted on the tab strip.
    int ActiveTab2() const;

    // ---- Now-playing bar, broadcasting, cast title, relay (plmain_playback.cpp) -----------------
    void NPBarClick();
    void NPBarEnter();
    void NPBarMouseUp(Qt::MouseButton AButton, int X);
    void tbBroadcastOnClick();
    // Broadcasting off without a question: the switch stored off, "Broadcasting turned off"
    // in the event log, every output stopped (their encoder programs end), the button up.
    // The button's own switch-off and the settings dialog's OK.
    void BroadcastOff();
    void Setcasttitle1Click();
    void tmrRelayStatusTimer();
    void Stoprelaying1Click();
    void UpdateRelayTitle(const QString& ANewTitle);
    std::unique_ptr<platform::Timer> tmrRelayStatus; // 200 ms
    // The one-line input box (caption, prompt, value); true on OK: the tool dialogs' input box
    // (frames_services' MyInputQuery).
    std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue)> MyInputQuery;

    // ---- Status refresh (plmain_status.cpp) -------------------------------------------------------
    // The caption's playlist and event parts, the silence-detector and scheduler panels, and
    // the listeners panel shown while broadcasting is enabled.
    void UpdateStatusInfo();
    // A click on the recording panel: the stream-archive item (its right asked).
    void StatusBar1Panels1Click();
    // A double click on the listeners panel: the "Broadcasting statistics..." item.
    void StatusBar1Panels2DblClick();
    void StatusBar1Panels4DblClick();
    void StatusBar1Panels5DblClick();
    QAction* Setcasttitle1 = nullptr;
    QMenu* pmRelay = nullptr;

    // ---- Event log and the upcoming event (plmain_eventlog.cpp) ----------------------------------
    QMenu* LogMenu = nullptr;
    QMenu* pmReportHeader = nullptr;
    // The first selected entry of lvReport (nullptr when none is selected).
    const TMainLogEntry* FirstSelectedEntry() const;
    void lvReportDblClick();
    void LogMenuPopup();
    void SetLogFilter(int AFilter); // TReportFilter
    void Copy1Click();
    void Showplaylistentry1Click();
    void Openfilelocation1Click();
    void Cuemark2Click();
    void Columns1Click();
    void SchedulerStateChanged();
    void ScheduleEventFlashTimer();
    std::unique_ptr<platform::Timer> ScheduleEventFlash; // 750 ms
    int ScheduleEventFlashTag = 0;
    // The track-editing program for a file (the launcher, the main window notified of its
    // changes) and the column chooser of the list (the report-columns window takes this place).
    std::function<void(const QString& AFileName)> LaunchCuemark;

    // ---- Status bar ------------------------------------------------------------------------------
    // The seven panels with their styles, widths, pictures and double clicks.
    void BuildStatusPanels();
    void StatusBar1DrawPanel(QPainter* ACanvas, TzebStatusPanel* APanel, const QRect& ARect);

    // Sets the text of a label that a timer changes. The label keeps a fixed size that only
    // grows, when a text (or a new font) needs more room: a new text repaints the label alone
    // and does not re-lay out the window; an unchanged text does nothing. The size is taken
    // for the widest digits of the font, so a text that differs from the last measured one only
    // in its digits (the next time) is not measured again.
    static void SetTickerText(QLabel* ALabel, const QString& AText);
    // Lets a ticker label take the size of its next text again (after a change of its font).
    static void UnfixTicker(QLabel* ALabel);
    // The font of the two time boxes: AFont without text shaping, which times (digits and
    // punctuation) do not need and which each new time would otherwise pay for twice, when
    // measured and when painted.
    static QFont TimeBoxFont(QFont AFont);

private:
    void BuildControls();
    void SetEndFlash(bool AOpaque);

    void BuildPlaybackControls();
    void BuildStatusWork();
    void BuildEventLog();
    void SetActiveTab2(int AIndex);

    TForm1* FForm;
    // Labels of the window's form that the timers update, found once.
    QLabel* FTimeLeft = nullptr; // Label29, the playing time left
    QLabel* FTracks = nullptr;   // lbTracks, the playlist's statistics
    QList<QImage> FStatusImages;
    bool FIntroCaptured = false;
};

} // namespace plmain
