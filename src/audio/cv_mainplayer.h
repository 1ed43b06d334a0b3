// Transport control: TPlaybackControl connects the main player with the playlist tabs of the
// main window (which tab shows which playlist frame, which playlist the main player plays),
// offers the transport commands, turns the player's and the frames' events into one
// notification stream and computes the statistics line of the active tab. Its reporting side (cv_mainplayer_reports.cpp) writes the play-log
// line of every start, feeds the now-playing and artwork updates, offers the extra title
// variables, ends scheduler events by DTMF code and acts on the silence detector.
//
// The windows live in higher layers: a playlist frame is seen through IPlaylistFrame, the
// page control of the playlist tabs through IPlaylistPages, and the player data module
// through TPlaybackControlHooks. Everything runs on the main thread, except the extra title
// variables (any thread; the player is read on the main thread) and the artwork thread.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "cv_utils_macros.h"
#include "hv_thread.h"
#include "messagewindow.h"

class TPlayback;
class TPlaybackEngine;
class TPlaylist;
class TPlaylistItem;
struct TPlaylistEntry;

// A playlist frame as transport control sees it. Rows of its tree are the rows of its
// playlist, addressed by index. The frame keeps the four events that InitPage sets.
class IPlaylistFrame {
public:
    IPlaylistFrame();
    virtual ~IPlaylistFrame();
    IPlaylistFrame(const IPlaylistFrame&) = delete;
    IPlaylistFrame& operator=(const IPlaylistFrame&) = delete;

    virtual TPlaylist* Playlist() const = 0;
    // The focused row, -1 when none.
    virtual qint32 FocusedRow() const = 0;
    // Selected rows in list order.
    virtual QList<qint32> SelectedRows() const = 0;
    // Number of selected rows (a frame may answer without building the list).
    virtual qint32 SelectedCount() const { return qint32(SelectedRows().size()); }
    virtual void ClearSelection() = 0;
    // Selects (and with AFocus focuses) the row.
    virtual void SelectRow(qint32 ARow, bool AFocus) = 0;
    // Scrolls the row into view, centred, without horizontal scrolling.
    virtual void ScrollToRow(qint32 ARow) = 0;
    // Makes the first selected playable row the playlist's current track.
    virtual void SetCurrentFromSelection() = 0;
    // Pre-listens the selected row.
    virtual void PreListen() = 0;
    // Opens the selected row in the track-editing program.
    virtual void EditSelected() = 0;
    // Replaces the playlist by the list file (shuffled when asked); the row count, -1 on error.
    virtual qint32 LoadFromPlaylist(const QString& AFileName, bool AShuffle) = 0;
    // The list file last loaded into the frame ("" when none).
    virtual QString LastLoadedPlaylist() const { return QString(); }

    std::function<void(IPlaylistFrame* ASender)> OnDblClick;
    std::function<void(IPlaylistFrame* ASender)> OnSelectionChange;
    std::function<void(IPlaylistFrame* ASender)> OnColumnsChange;
    std::function<void(IPlaylistFrame* ASender)> OnPlayColumnClick;

    // Every frame that exists, in creation order.
    static const QList<IPlaylistFrame*>& AllFrames();
};

// The page control of the playlist tabs: page i belongs to tab i of the profile's tab list.
class IPlaylistPages {
public:
    virtual ~IPlaylistPages() = default;
    virtual qint32 PageCount() const = 0;
    virtual qint32 ActivePageIndex() const = 0;
    virtual void SetActivePageIndex(qint32 AIndex) = 0;
    // The page's first component when it is a playlist frame, else nullptr.
    virtual IPlaylistFrame* PageFrame(qint32 AIndex) const = 0;
};

// What transport control asks of the player data module and of the export services. Empty
// members do nothing.
struct TPlaybackControlHooks {
    // A started track is registered (play history, resume point).
    std::function<void(TPlayback* APlayer)> RegisterPlayedTrack;
    // After each start: the player data module's delayed track-information refresh (its
    // one-shot timer) is armed.
    std::function<void()> StartTrackInfoRefresh;
    // The player stopped: an empty resume point is written.
    std::function<void()> WriteEmptyResumePoint;
    // A playlist of the main player changed: the resume playlist is no longer saved.
    std::function<void()> ResumePlaylistChanged;
    // A relay is on air (play counts are not updated, started tracks not reported).
    std::function<bool()> RelayOnAir;
    // The current artwork is updated and the now-playing data re-sent.
    std::function<void(bool AUpdateArtwork)> SendNowPlaying;
    // The stream archive gets the title, artist and cast title of what plays.
    std::function<void(const QString& ATitle, const QString& AArtist)> StreamArchiveTitle;
    // Overlays started with the DTMF code are closed.
    std::function<void(const QString& ACode)> CloseOverlays;
    // The description of a parsed "teaser=" entry.
    std::function<QString(const QString& AEntry)> TeaserDescription;
    // Reads a file's artwork (the tag layer; called on the artwork thread).
    std::function<QByteArray(const QString& AFileName)> ReadArtwork;
    // The next track's picture read by the artwork thread (export and upload).
    std::function<void(const QByteArray& AArtwork)> NextTrackArtwork;
    // A notification of the silence kind.
    std::function<void(const QString& AText)> SilenceNotification;
};

// The notification stream of transport control.
enum TPlaybackNotifyType {
    plnPlay,
    plnAfterPlay,
    plnStop,
    plnPause,
    plnUnpause,
    plnColumnsChange,
    plnSelectionChange,
    plnNextTrackUpdated,
    plnPlayingTitleUpdate,
    plnPlaylistChanged,
    plnOutro,
    plnCurrentPlaylistChange,
    plnTrackEnd,
    plnBreak,
    plnStreamInfoUpdate,
    plnDurationLimit, // declared; never raised
};
enum TMoveSelectionKind { msAlways, msWhenPlaying, msNone };
enum TTrackScrollType { tscPrev, tscCurrent, tscNext };

class TPlaybackControl;
// (The player unit uses the name TPlaybackEvent for its engine events.)
using TPlaybackControlEvent = std::function<void(TPlaybackControl* ASender, TPlaybackNotifyType AEventType)>;
using TChangeCurrentPlaylistNotify = std::function<void(qint32 ANewIndex)>;
using TPlaylistStatsUpdateEvent = std::function<void(const QString& AStats)>;

class TPlaybackControl {
public:
    TPlaybackControl();
    ~TPlaybackControl();
    TPlaybackControl(const TPlaybackControl&) = delete;
    TPlaybackControl& operator=(const TPlaybackControl&) = delete;

    // ---- Set-up ------------------------------------------------------------------------
    // Stores the player and hooks its events, its queue's playlist list and the title hook.
    void SetMainPlayback(TPlayback* APlayback);
    TPlayback* MainPlayback() const { return FMainPlayback; }
    void SetPageControl(IPlaylistPages* APages) { FPageControl = APages; }
    IPlaylistPages* PageControl() const { return FPageControl; }
    // Hooks the frame's events; the main window calls it for every playlist frame.
    void InitPage(IPlaylistFrame* AFrame);

    TPlaybackControlEvent OnPlaybackEvent;
    TChangeCurrentPlaylistNotify OnCurPlaylistChange;
    // A new statistics line of the active tab (empty when the tab shows no playlist).
    TPlaylistStatsUpdateEvent OnStatsUpdate;
    TPlaybackControlHooks Hooks;
    // The player data module's hidden window: gets WM_TRACKINFO_CHANGED after each start.
    platform::MessageWindow::Handle DataModuleWnd;

    // ---- Tabs and frames ---------------------------------------------------------------
    // AIndex -1 = the active page.
    IPlaylistFrame* GetPlaylistFrByIdx(qint32 AIndex) const;
    IPlaylistFrame* GetPlaylistFr() const { return GetPlaylistFrByIdx(-1); }
    qint32 GetPlaylistIdx() const;
    void SetPlaylistIdx(qint32 AIndex);
    IPlaylistFrame* GetPlaylistFrByPlaylist(TPlaylist* APlaylist, qint32& AIndex) const;
    // The frame of the main player's current playlist; raises when no frame shows it.
    IPlaylistFrame* GetCurPlaylistFr() const;
    qint32 GetCurPlaylistIdx() const;
    void SetCurPlaylistIdx(qint32 AIndex);
    void UpdateActiveListIdx();
    bool CheckPlaylistPlayable(TPlaylist* APlaylist) const;

    // ---- Transport (fade lengths in ms) ------------------------------------------------
    void DoPlay();
    void DoStartPlayback(qint32 AIndex, qint32 AFade);
    // AFade -1 = the profile's stop fade.
    void DoStop(TMoveSelectionKind AMoveSelection, qint32 AFade);
    // AFade -1 = the player setting PauseFadeOut.
    void DoPause(qint32 AFade);
    void DoNextTrack();
    void DoPrevTrack();
    void ScrollToTrack(TTrackScrollType AType, bool ASelect, bool ASwitchTab);
    QString GetNextTrackTitle() const;
    // Play from the active tab (play column, double-click).
    void PlayActiveTab();

    // ---- Statistics --------------------------------------------------------------------
    // Recomputes the statistics line of the active tab's playlist, a chunk of rows per call
    // while durations are being summed, and raises OnStatsUpdate. The main window calls it
    // when idle and when the active tab changes.
    void UpdatePlaylistStats();
    // The duration sum starts again from the first row; the next update is not held back.
    void ResetStatsData();

    // ---- Reports and automation hooks (cv_mainplayer_reports.cpp) ----------------------
    // The play-log line of the player's current row.
    void AddTrackToReport(TPlayback* APlayer, bool ASkipped, const QString& APrefix);
    // The extra title variables; any thread.
    // From another thread the main thread does the work; when it does not come to it within
    // TitleVarsWaitMs (it may be waiting for that very thread), the variables are left empty
    // rather than the caller waiting for ever.
    QString AdditionalVarsCallback(const QString& S, const cv_utils::TTitleValueEncoder& AEncodeCallback, bool AUnicode);
    int TitleVarsWaitMs = 3000;
    // Ends the running scheduler event that carries the DTMF exit code.
    void ProcessDTMFExit(const QString& ACode);
    // The silence detector fired.
    void OnSilence();
    // Starts the artwork thread when artwork export is on.
    void StartArtworkUpdate();

private:
    void Notify(TPlaybackNotifyType AType);
    // The first frame (in creation order) that shows the playlist, nullptr when none.
    static IPlaylistFrame* FrameOf(const TPlaylist* APlaylist);
    // Raises OnStatsUpdate with the line, followed by the selection's count and duration
    // when the frame has two or more selected rows.
    void StatsSelectionPart(IPlaylistFrame* AFrame);
    // The duration sum starts again; the rate limit's time stamp stays.
    void ResetStatsSum();
    void FrameDblClick(IPlaylistFrame* AFrame);
    void FrameSelectionChange(IPlaylistFrame* AFrame);
    void UnhookFrame(IPlaylistFrame* AFrame);
    // Player events.
    void AfterPlayWork(bool AError);
    // The program's AutoAmp parameters on the main player's engines, then the pre-scan of the
    // main stream's file when the profile asks for it.
    void ApplyAutoAmp();
    void NextTrackWork();
    void PlayingTitleWork();
    QString ReplaceVars(const QString& S, const cv_utils::TTitleValueEncoder& AEncode, bool AUnicode);

    qint64 FStatsUpdateTS = -1; // tick count of the last statistics computation, -1 = never
    qint32 FStatsUpdatePos = 0; // first row not yet summed
    QString FStatsUpdatePlus;   // "+" once a row without a fixed length was met
    qint64 FStatsUpdateTotal = 0; // ms summed so far
    QList<IPlaylistFrame*> FFrames; // not owned
    QString FTracksCntString; // the statistics line being built
    TPlayback* FMainPlayback = nullptr;   // not owned
    IPlaylistPages* FPageControl = nullptr; // not owned
    bool FNeedToSendCurrentTrackInfo = false;
    // Liveness flag for calls handed to the main thread.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Reads the next track's artwork on its own thread and hands it to the export on the main
// thread; frees itself.
class TArtworkUpdateThread : public THvThread {
public:
    TArtworkUpdateThread(TPlayback* APlayer, std::function<QByteArray(const QString&)> ARead,
                         std::function<void(const QByteArray&)> ADone);

protected:
    void Execute() override;

private:
    QString FFN;
    QByteArray FArtwork;
    std::function<QByteArray(const QString&)> FRead;
    std::function<void(const QByteArray&)> FDone;
};

namespace cv_mainplayer {

// A playback position for "%playbackpos": "h:mm:ss" from one hour on, else "mm:ss",
// "––:––" at 0 or less.
QString FormatPlaybackPos(qint32 APosMs);
// The title of a play-log line for the row (steps 3, 6 and 7 of the line; without the
// player's record parts).
QString ReportTitle(const TPlaylistItem& AItem, qint32 AIndex, bool ATrackNumber,
                    const std::function<QString(const QString&)>& ATeaserDescription);

} // namespace cv_mainplayer
