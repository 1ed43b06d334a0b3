// The auxiliary player: a second, independent player on a work-area tab, with its own
// playlist (an embedded playlist frame), its own player on a chosen output (the music mixer,
// or the Aux1 / Aux2 output), transport buttons, loop and break, a volume slider, a
// now-playing bar, and the option to lower the main playlist while it plays. What it keeps
// between runs lives in its tab item (TPlaylistTab), which the profile saves.
// Every auxiliary player is in the global list GetAuxPlayers (creation order).
// Main thread only.
#pragma once
#include "BaseType.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolButton;
class THvButton;
class THvPanel;
class THvTrack;
class TButtonStyleLoader;
class TNowPlayingBar;
class TOverlayItem;
class TOverlayManager;
class TPlayback;
class TPlaylistFr;
class TPlaylistTab;
class TProfile;
namespace platform {
class Timer;
}

// What the frame takes from the rest of the program; the defaults are the player data
// module's main player and mixers, the process's overlay manager and the current profile.
struct TAuxPlayerHost {
    std::function<TPlayback*()> MainPlayer;
    std::function<TOverlayManager*()> Overlays;
    std::function<TProfile*()> Profile;
    // The music mixer, where a player without a device of its own plays.
    std::function<quint32()> MusicMixer;
};

class TAuxPlayerFr : public QWidget {
    Q_OBJECT
public:
    explicit TAuxPlayerFr(QWidget* AOwner = nullptr);
    ~TAuxPlayerFr() override;

    static TAuxPlayerHost& Host();
    static void ResetHost();

    // The tab item holding the settings (set by the creator before Init).
    TPlaylistTab* Tab = nullptr;

    void Init();
    // Stops the player and frees it with its output, and gives the main playlist its level
    // back (the program's close: before the main player and the mixers go). The frame stays,
    // without a player; only its destruction follows.
    void FreePlayer();
    void LoadSettings();
    void SaveSettings();
    void UpdateAutoAmp();
    void UpdateColors();
    // Takes the style of L into the transport buttons (pictures unless AAlignOnly).
    void LoadButtonStyles(TButtonStyleLoader& L, bool AAlignOnly);

    TPlayback* Playback() const { return FPlayback.get(); }
    TPlaylistFr* Frame() const { return FFrame; }
    TOverlayItem* RefOverlay() const { return FRefOverlay; }
    QString CurPlaylist() const { return FCurPlaylist; }
    // The stream volume of a slider position: (position + 1) / 10, in whole percent.
    static int VolumeOfPosition(int APosition);

    // Transport and tools (the buttons call them; tests too).
    void btPlayClick();
    void btPauseClick();
    void btStopClick();
    void btNextClick();
    void btPrevTrackClick();
    void NewPlaylistClick();
    void OpenPlaylistClick();
    // Loads a recent playlist (the menu's entries).
    void OpenRecent(const QString& AFileName);
    // False when the dialog was cancelled or the file could not be written.
    bool SavePlaylistClick();
    void AddTrackClick();
    void AddFolderClick();
    void SettingsClick();
    // A click on the now-playing bar, and its right-button release at X.
    void NowPlayingBarClick();
    void NowPlayingBarSeek(int AX);

    // Timer ticks (the timers call them; tests and benchmarks too).
    void PlaybackTimer();
    void PlaylistAttTimer();

    // Components (object names as language files address them).
    QWidget* ToolBar1;
    QToolButton* tbNew;
    QToolButton* tbOpen;
    QToolButton* tbSave;
    QToolButton* tbAddTrack;
    QToolButton* tbAddFolder;
    QToolButton* tbSettings;
    QMenu* pmRecent;
    THvPanel* HvPanel1;
    THvPanel* HvPanel2;
    QWidget* pnButtons;
    THvButton* btPlay;
    THvButton* btNext;
    THvButton* btStop;
    THvButton* btPause;
    THvButton* btPrevTrack;
    THvButton* btRepeat;
    THvButton* btBreak;
    QWidget* pnTime;
    QLabel* edToEnd2;
    QLabel* EdToEnd;
    TNowPlayingBar* NowPlayingBar1;
    THvTrack* tbVol;
    std::unique_ptr<platform::Timer> tmrPlayback, tmrPlaylistAtt;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void BuildPlayer();
    // FreePlayer without the list frame (the destructor: the frame goes with it).
    void ReleasePlayer();
    void ApplyTabSettings();
    void ApplyOptions();
    void ApplyVolume();
    // Pause, Stop and Next hand the player its settings, hooks and playlist again.
    void RebindPlayer();
    void HookPlayer();
    void AfterPlay();
    void UpdateRecentMenu();
    void AddToRecent(const QString& AFileName);
    void LoadPlaylistFile(const QString& AFileName);
    void UpdateTimePanel();
    // Slides the main playlist's volume to ATarget over AFade ms (see PlaylistAttTimer).
    void SlideMainTo(double ATarget, int AFade);
    TProfile* Prof() const;
    TPlayback* Main() const;
    TOverlayManager* Manager() const;

    QString FCurPlaylist;
    TPlaylistFr* FFrame = nullptr;
    std::unique_ptr<TPlayback> FPlayback;
    quint32 FPlaybackMixer = 0;
    TOverlayItem* FRefOverlay = nullptr;
    bool FCenterAlign = false;
};

namespace fr_AuxPlayer {
// Every auxiliary player, in creation order.
const QList<TAuxPlayerFr*>& GetAuxPlayers();
} // namespace fr_AuxPlayer
