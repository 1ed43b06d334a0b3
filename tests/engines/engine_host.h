// A small player for the engine tests: its window collects nothing, its levels and
// settings are plain fields, its debug log is a list of lines.
#pragma once
#include <QStringList>

#include "audio_playback_host.h"
#include "com_settings.h"

// Stands in for the player that an engine queries and reports to, so a test steers the engine by
// writing fields. Getters read their field at each call, so a change shows at the next query.
// Incoming calls are only counted or appended to lists.
class TestHost : public IPlaybackHost {
public:
    platform::MessageWindow::Handle GetWndHandle() const override { return Wnd.handle(); }
    bool GetMixDown() const override { return MixDown; }
    // The const_cast hands out the live Settings, so writes through the pointer change what later
    // queries see.
    TPlayerSettings* GetPlayerSettings() const override { return const_cast<TPlayerSettings*>(&Settings); }
    double GetStreamGain() const override { return StreamGain; }
    double GetStreamVolume() const override { return StreamVolume; }
    double GetStreamMicAtt() const override { return StreamMicAtt; }
    double GetStreamGainVT() const override { return StreamGainVT; }
    bool GetStreamMute() const override { return StreamMute; }
    TMicrophoneBase* GetMicrophone() const override { return nullptr; }
    TVolumeSlider* GetVolSliderVT() const override { return VolSliderVT; }
    TPlaylist* GetCurrentPlaylist() const override { return Current; }
    bool VoicetrackNow() const override { return VoicetrackPlaying; }
    void InvalidateNextTrack() override { ++Invalidations; }
    bool DebugLogEnabled() const override { return LogOn; }
    void DebugLog(const QString& S) override { Log << S; }
    void ReportEvent(const QString& AMsg, qint32) override { Reports << AMsg; }

    platform::MessageWindow Wnd;
    bool MixDown = false;
    TPlayerSettings Settings;
    double StreamGain = 0, StreamVolume = 100, StreamMicAtt = 0, StreamGainVT = 0;
    bool StreamMute = false;
    // Borrowed pointers, like Current below: nothing here deletes them.
    TVolumeSlider* VolSliderVT = nullptr;
    TPlaylist* Current = nullptr;
    bool VoicetrackPlaying = false;
    int Invalidations = 0;
    // On from the start because tests count Log lines: 60000 frames of a 24000-frame loop must
    // leave two ProcessEndSync entries.
    bool LogOn = true;
    QStringList Log;
    QStringList Reports;
};
