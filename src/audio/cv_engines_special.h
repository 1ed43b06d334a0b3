// Engines of the playlist items that are not plain audio files: spoken text, line and
// microphone inputs, time announcements and teasers, and the engine-class choice that hands
// every item its engine (installed as the players' OnGetStreamType hook). The container and
// cue-sheet engines are in cv_engines_container.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "BaseType.h"
#include "cv_engines.h"

class TPlayback;

namespace cv_engines {

// The players' engine-class hook: the first of these that matches sets AType:
// "teaser=" teaser; "tts=" speech; "line.in", "line2.in", "line3.in", "mic.in" line input;
// "saytime=" time announcement; "container=" container; a file with a cue sheet beside it
// (same path, extension ".cue") cue sheet. Anything else keeps AType.
void GetSpecialEngineClass(const QString& AFN, TPlaybackEngineClass& AType);

// Renders AText as speech into a new temporary WAV file (48 kHz 16-bit mono). On failure
// AError holds the synthesiser's text, no file is left and AFile is empty. A text that is an
// absolute path of an existing regular file is spoken from that file's text.
void RenderSpeech(const QString& AText, int ARate, const QString& AVoice, QString& AFile, QString& AError);

// The first entry of AFolder (files only, in listing order) whose lower-cased name without
// extension contains every key (an empty key always counts); empty when none.
QString FindSample(const QString& AFolder, const QStringList& AKeys);

// The player that owns an engine when it is a full player (nullptr for other hosts).
TPlayback* PlayerOf(IPlaybackHost* AHost);

} // namespace cv_engines

// A "tts=" item: the text is rendered to a temporary WAV file, which plays and is deleted
// when the item stops. The speech peaks at full scale (level term TagLevel).
class TPlaybackEngineTTS : public TPlaybackEngineBass {
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    ~TPlaybackEngineTTS() override;
    void Play() override;
    // The rendered file (empty when none).
    const QString& WavFile() const { return FWavFile; }
    double PeakLevel() const { return FPeakLevel; }

protected:
    void DoStop() override;
    void CreateStream() override;

private:
    void DeleteWav();
    QString FWavFile;
    double FPeakLevel = 0; // dB
};

// "line.in", "line2.in", "line3.in" (line inputs 0-2) and "mic.in" (microphone input 0) for
// the seconds of the duration word, or until stopped without one. A seek moves only the
// item's clock.
class TPlaybackEngineLineIn : public TPlaybackEngineBassCustomSeek {
public:
    using TPlaybackEngineBassCustomSeek::TPlaybackEngineBassCustomSeek;
    TPlayerKind GetKind() const override { return pkLineInput; }

protected:
    void CreateStream() override;
    // The sound layer's error, -1 when there is none (no input was available).
    quint32 GetLastErrorCode() override;
};

// "saytime=" folder: an hour sample and a minute sample of the folder, chosen by the
// player's station clock, rendered into one stream.
class TPlaybackEngineTimeAnn : public TPlaybackEngineBass {
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static constexpr qint32 kNoHourSample = 3002;
    static constexpr qint32 kNoMinuteSample = 3003;

protected:
    void CreateStream() override;
    quint32 GetLastErrorCode() override { return quint32(FErrCode); }

private:
    qint32 FErrCode = 0;
};

// "teaser=": plays the mixer the teaser builder fills; without a length until the builder
// reports the end part, then with its end sync and an end watch for mix and fade-out.
class TPlaybackEngineTeaser : public TPlaybackEngineBass {
public:
    TPlaybackEngineTeaser(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineTeaser() override;
    // The upcoming files the teaser is built from: one per line.
    QString GetUpcomingTracks(qint32 ALookAhead);
    const TTeaser& Teaser() const { return FTeaser; }

protected:
    void CreateStream() override;
    quint32 GetLastErrorCode() override;
    bool WatchdogApplies() const override { return false; }

private:
    void ReadyCheck();
    void EndWatch();

    std::unique_ptr<platform::Timer> FReadyTimer;
    std::unique_ptr<platform::Timer> FPlaybackTimer;
    TTeaser FTeaser;
    bool FBadString = false;
    bool FFadeOutFired = false;
};
