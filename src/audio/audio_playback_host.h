// What the engines, the stream manager and the playback options need of the player that
// owns them. The player (TPlayback) implements it; tests give a small host of their own.
#pragma once
#include <QString>

#include "messagewindow.h"

class TPlayerSettings;
class TMicrophoneBase;
class TPlaylist;
class TVolumeSlider;

class IPlaybackHost {
public:
    virtual ~IPlaybackHost() = default;

    // The player's hidden window: engine messages go there when the engine has none of its own.
    virtual platform::MessageWindow::Handle GetWndHandle() const = 0;
    // The player renders a mixdown (no preload events).
    virtual bool GetMixDown() const = 0;
    // Settings in force for this player (PreloadTime, SmoothSeek, voice-track ducking...);
    // nullptr means the program-wide player settings.
    virtual TPlayerSettings* GetPlayerSettings() const = 0;

    // Levels the player applies to all its engines.
    virtual double GetStreamGain() const = 0;
    virtual double GetStreamVolume() const = 0;
    virtual double GetStreamMicAtt() const = 0;
    virtual double GetStreamGainVT() const = 0;
    virtual bool GetStreamMute() const = 0;

    virtual TMicrophoneBase* GetMicrophone() const = 0;
    // The voice-track ducking slider (its updates set term 7 of the non-voice-track engines).
    virtual TVolumeSlider* GetVolSliderVT() const = 0;
    virtual TPlaylist* GetCurrentPlaylist() const = 0;
    // The player plays a voice track now (no voice inserts then, except on simple streams).
    virtual bool VoicetrackNow() const = 0;

    // The next item must be evaluated again.
    virtual void InvalidateNextTrack() = 0;
    // The playback debug log: whether it is on, and one line (written only when it is on).
    virtual bool DebugLogEnabled() const = 0;
    virtual void DebugLog(const QString& S) = 0;
    // A line for the player's report (type 0 error, 1 information).
    virtual void ReportEvent(const QString& /*AMsg*/, qint32 /*AType*/) {}
};
