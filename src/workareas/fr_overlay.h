// The overlay player frame: plays one overlay (a scheduler event over the main playlist or a
// quick jingle) with its own player and playlist, shows its items, progress, remaining time,
// volume and a Stop button, and keeps the main playlist lowered or paused through its entry
// in the overlay manager while it plays. TOverlayPages puts one frame on each new page of the
// overlay area's page control, so the manager's NewPlaybackWnd opens frames there.
// Main thread only.
#pragma once
#include "BaseType.h"
#include "cv_overlay.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TPlayback;
class TPlaybackEngine;
class TPlaylist;
class TProfile;
class TProfileStd;
class TTBar;
class THvPageControl2;
namespace platform {
class MessageWindow;
class Timer;
} // namespace platform

// What the frame takes from the rest of the program; the defaults are the player data
// module's main player and mixers, the process's overlay manager and the current profile.
struct TOverlayFrameHost {
    std::function<TPlayback*()> MainPlayer;
    std::function<TOverlayManager*()> Overlays;
    std::function<TProfile*()> Profile;
    // The mixer an overlay of the kind plays into (and the one without the main effects),
    // unless it is a jingle and the Jingles output is a device of its own.
    std::function<void(TOverlayStreamType AType, quint32& AMixer, quint32& AMixerNoDSP)> Mixer;
};

class TOverlayPlaybackFr : public QWidget, public IOverlayFrame {
    Q_OBJECT
public:
    explicit TOverlayPlaybackFr(QWidget* AParent = nullptr);
    ~TOverlayPlaybackFr() override;

    static TOverlayFrameHost& Host();
    static void ResetHost();
    // Ends the shared debug log now, its queued lines written; a frame made later opens it
    // again when the marker file is there. The program leaves it open to its end; tests end it
    // with their data folder.
    static void CloseDebugLog();

    // The remaining time as shown: "– h:mm:ss" from one hour on, "– mm:ss" below, "– ––:––"
    // when not positive.
    static QString FormatRemaining(qint64 AMs);

    // IOverlayFrame.
    void SetTabName(const QString& AName) override { FTabName = AName; }
    QString TabName() const override { return FTabName; }
    void SetFileName(const QString& AFN) override { FFN = AFN; }
    QString FileName() const override { return FFN; }
    void SetMute(bool AMute) override;
    bool Mute() const override { return FMute; }
    void SetSlideTime(qint32 AMs) override { FSlideTime = AMs; }
    void SetStreamType(TOverlayStreamType AType) override { FStreamType = AType; }
    void Init() override;
    qint32 ItemsLoaded() const override { return FItemsLoaded; }
    void SetPausePlaylist(bool APause) override { FPauseFlag = APause; }
    bool PausePlaylist() const override { return FPauseFlag; }
    void SetDurationLimit(qint32 ASeconds) override { FDurationLimit = ASeconds; }
    void SetRefOverlay(TOverlayItem* AItem) override { FRefOverlay = AItem; }
    TOverlayItem* RefOverlay() const override { return FRefOverlay; }
    void SetDtmfOut(const QString& ACode) override { FDtmfOut = ACode; }
    QString DtmfOut() const override { return FDtmfOut; }
    void SetExpires(platform::TDateTime AWhen) override { FExpires = AWhen; }
    void SetExpireAction(qint32 AAction) override { FExpireAction = AAction; }
    void SetWaitTimerEnabled(bool AEnabled) override;
    void SetMainPlCurrentTrack(TPlaylistItem* AItem) override { FCurrentTrack = AItem; }
    void Start() override { StartPlayback(); }
    void Wait() override { SetWaitTimerEnabled(true); }
    void PostClose() override;
    bool PlayingEngine(QString& AFile, qint32& ALenMs, qint32& APosMs) const override;

    void StartPlayback();
    // The Stop button.
    void Stop();
    void Restart();

    TPlayback* Playback() const { return FPlayback.get(); }
    TPlaylist* Playlist() const { return FPlaylist.get(); }
    TOverlayStreamType StreamType() const { return FStreamType; }
    bool StopCalled() const { return FStopCalled; }

    // Timer ticks (the timers call them; tests too).
    void PlaybackTimer();
    void DoneTimer();
    void WaitTimer();

    QTreeWidget* ListView2;
    QWidget* Panel1;
    QProgressBar* pb;
    TTBar* tbVolume;
    QLabel* lbPosition;
    QPushButton* Button1;
    std::unique_ptr<platform::Timer> tmrPlayback, tmrDone, tmrWait;

private:
    void LoadPlaybackItem();
    void ApplyPlaylistState(bool AWaitForStream);
    void RestorePlaylistState();
    void DetachFromManager();
    void StopWithFade();
    void StopPlayback();
    void WaitStartPlayback();
    void UpdateOverlayCastTitle();
    void PlayerCreated(TPlaybackEngine* AEngine);
    void BeforePlay();
    void RefreshList();
    void DebugLog(const QString& S) const;
    TProfile* Prof() const;
    // The jingle settings' profile (nullptr when the profile is not a standard one).
    TProfileStd* ProfStd() const;
    TPlayback* Main() const;
    TOverlayManager* Manager() const;

    std::unique_ptr<TPlaylist> FPlaylist;
    std::unique_ptr<TPlayback> FPlayback;
    std::unique_ptr<platform::MessageWindow> FWindow;
    bool FPlaybackEndFlag = false;
    bool FPauseFlag = false;
    QString FFN;
    TOverlayStreamType FStreamType = stSchedule;
    qint32 FSlideTime = 0;
    QString FDtmfOut;
    platform::TDateTime FExpires = 0;
    qint32 FExpireAction = 0;
    bool FMute = false;
    TOverlayItem* FRefOverlay = nullptr;
    QString FTabName;
    TPlaylistItem* FCurrentTrack = nullptr;
    qint32 FDurationLimit = 0;
    qint32 FItemsLoaded = 0;
    // The row that started last (the list's current row moves on once a row has started).
    TPlaylistItem* FPlayingItem = nullptr;
    bool FStopCalled = false;
    bool FStopClick = false;
    bool FCastTitleSent = false;
    QString FCastLastTitle;
    // The track entry of that title; none when it was sent without one.
    std::optional<TPlaylistEntry> FCastLastT;
};

// The overlay area's pages over a page control: page 0 is the area's own page; each page
// added holds one overlay frame.
class TOverlayPages : public IOverlayPages {
public:
    explicit TOverlayPages(THvPageControl2* APages) : FPages(APages) {}
    IOverlayFrame* AddFramePage() override;
    qint32 PageCount() const override;
    IOverlayFrame* PageFrame(qint32 AIndex) const override;
    void DeletePage(qint32 AIndex) override;
    qint32 ActivePageIndex() const override;
    void Repaint() override;

private:
    THvPageControl2* FPages;
};
