// The overlay manager: the one registry of everything that plays beside the main playlist and
// lowers or pauses it. Overlay players (scheduler events and quick jingles, each a frame on a
// page of the overlay area) and custom entries without a frame (cart wall, relay, auxiliary
// player) register here; the manager answers at which volume the main playlist plays (the
// lowest requested one), whether it stays paused, and whether the relay's volume is
// overridden. It also opens overlay players, closes them by command or DTMF code, and keeps
// the overlay area's pages and tabs in step with its list. Main thread only.
//
// The overlay frame and the page container belong to the window layer; the manager sees them
// through IOverlayFrame, IOverlayPages and IOverlayTabs.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "BaseType.h"

class TPlaylistItem;
class TOverlayItem;
namespace platform {
class Timer;
}

// The close message an overlay frame receives on its own window (it then closes itself).
constexpr quint32 WM_OVERLAY_CLOSE = 0x8000 + 1; // WM_APP + 1

// An overlay player as the manager and the event insertion see it.
class IOverlayFrame {
public:
    virtual ~IOverlayFrame() = default;
    virtual void SetTabName(const QString& AName) = 0;
    virtual QString TabName() const = 0;
    // The file, folder, playlist or address the frame plays (as given to NewPlaybackWnd).
    virtual void SetFileName(const QString& AFN) = 0;
    virtual QString FileName() const = 0;
    virtual void SetMute(bool AMute) = 0;
    virtual bool Mute() const = 0;
    virtual void SetSlideTime(qint32 AMs) = 0;
    virtual void SetStreamType(TOverlayStreamType AType) = 0;
    // Loads FileName() into the frame's playlist.
    virtual void Init() = 0;
    // Items loaded by Init().
    virtual qint32 ItemsLoaded() const = 0;
    virtual void SetPausePlaylist(bool APause) = 0;
    virtual bool PausePlaylist() const = 0;
    // Seconds; 0 = no limit.
    virtual void SetDurationLimit(qint32 ASeconds) = 0;
    virtual void SetRefOverlay(TOverlayItem* AItem) = 0;
    virtual TOverlayItem* RefOverlay() const = 0;
    virtual void SetDtmfOut(const QString& ACode) = 0;
    virtual QString DtmfOut() const = 0;
    virtual void SetExpires(platform::TDateTime AWhen) = 0;
    virtual void SetExpireAction(qint32 AAction) = 0;
    virtual void SetWaitTimerEnabled(bool AEnabled) = 0;
    virtual void SetMainPlCurrentTrack(TPlaylistItem* AItem) = 0;
    // Starts playing at once; Wait() instead waits for the main player (maximum wait time).
    virtual void Start() = 0;
    virtual void Wait() = 0;
    // Posts the close message (WM_OVERLAY_CLOSE) to the frame's own window.
    virtual void PostClose() = 0;
    // True while the frame's player has a playing engine: its file name, end position and
    // position (ms).
    virtual bool PlayingEngine(QString& AFile, qint32& ALenMs, qint32& APosMs) const {
        (void)AFile, (void)ALenMs, (void)APosMs;
        return false;
    }
};

// The overlay area's page control: page 0 is the area's own page and never touched here;
// pages 1.. hold one overlay frame each as their first component.
class IOverlayPages {
public:
    virtual ~IOverlayPages() = default;
    // A new last page with a new overlay frame on it (owned by the page).
    virtual IOverlayFrame* AddFramePage() = 0;
    virtual qint32 PageCount() const = 0;
    // The frame that is the first component of the page, nullptr for anything else.
    virtual IOverlayFrame* PageFrame(qint32 AIndex) const = 0;
    // Deletes the page and with it its frame.
    virtual void DeletePage(qint32 AIndex) = 0;
    virtual qint32 ActivePageIndex() const = 0;
    virtual void Repaint() = 0;
};

// The optional tab strip that mirrors the pages.
class IOverlayTabs {
public:
    virtual ~IOverlayTabs() = default;
    virtual void AddTab(const QString& AName) = 0;
    virtual void DeleteTab(qint32 AIndex) = 0;
    virtual qint32 TabCount() const = 0;
    virtual void SetActiveTab(qint32 AIndex) = 0;
    virtual void Repaint() = 0;
};

class TOverlayItem {
public:
    IOverlayFrame* Frame = nullptr;     // none for a custom entry
    qint32 PlaylistVol = 100;           // percent at which the main playlist is to play
    bool PlaylistPause = false;         // the main playlist is to stay paused
    bool WMCloseSent = false;           // the DTMF close was posted
    bool IsCustomItem = false;          // cart, relay, auxiliary player: never closed here
    bool OverrideRelay = false;         // overrides the relay's volume; never muted for it
};

class TOverlayManager {
public:
    // Either may be nullptr (no tab strip; tests of the list alone).
    TOverlayManager(IOverlayPages* AOverlayPageControl, IOverlayTabs* AOverlayTabControl);
    // Frees the entries and the timer; frames are not touched.
    ~TOverlayManager();
    TOverlayManager(const TOverlayManager&) = delete;
    TOverlayManager& operator=(const TOverlayManager&) = delete;

    TOverlayItem* AddToList(qint32 APlaylistVol, bool APlaylistPause, IOverlayFrame* AFrame);
    // A missing item is ignored.
    void DelFromList(TOverlayItem* AItem, bool AUpdateTabs);
    // The first entry whose frame plays FN (letter case ignored), nullptr when none.
    TOverlayItem* CheckIsPlaying(const QString& FN) const;
    // Lowest PlaylistVol without AExclude's entry; 100 when none is left.
    qint32 GetPlaylistVolume(const IOverlayFrame* AExclude = nullptr) const;
    bool GetPlaylistPause(const IOverlayFrame* AExclude = nullptr) const;
    bool GetOverrideRelayState(const IOverlayFrame* AExclude = nullptr) const;

    // Opens an overlay player on a new page (FN file, folder, playlist or address; ACaption
    // for the log lines; AVolume main-playlist percent; AFadeTime ms; AIdx event index or -1).
    IOverlayFrame* NewPlaybackWnd(const QString& FN, const QString& ACaption, qint32 AVolume, qint32 AFadeTime,
                                  TOverlayStreamType AStreamType, qint32 AIdx);
    void CloseAll();
    void CloseByDtmf(const QString& ADtmf);
    void UpdateOverlayTabs();
    void DelayedUpdateOverlayTabs();

    qint32 Count() const { return qint32(FWinList.size()); }
    TOverlayItem* Items(qint32 AIndex) const { return FWinList.at(size_t(AIndex)).get(); }

    // What the manager asks of the rest of the program (empty: relay off air, no main player).
    struct THooks {
        std::function<bool()> RelayOnAir;
        std::function<TPlaylistItem*()> MainPlayerCurrentItem;
    };
    THooks Hooks;

private:
    bool FrameMuted(const TOverlayItem* AItem) const;
    TOverlayItem* ItemOfFrame(const IOverlayFrame* AFrame) const;

    std::unique_ptr<platform::Timer> FUpdateTimer;
    IOverlayPages* FPageControl;
    IOverlayTabs* FTabControl;
    std::vector<std::unique_ptr<TOverlayItem>> FWinList;
};

namespace cv_overlay {

// The one manager of the process (nullptr when the main window has none yet).
TOverlayManager* OverlayManager();
// Installs the manager (nullptr removes it): it becomes the transport control's and the
// command executor's overlay closer.
void SetOverlayManager(TOverlayManager* AManager);

} // namespace cv_overlay
