// Engines of the playlist items that are not plain audio files: spoken text, line and
// microphone inputs, time announcements and teasers, and the engine-class choice that hands
// every item its engine (installed as the players' OnGetStreamType hook). The container and
// cue-sheet engines are in cv_engines_container.
#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
// absolute path of an existing regular file is spoken from that file's text. A set ACancel
// ends the render early (error "cancelled", no file).
void RenderSpeech(const QString& AText, int ARate, const QString& AVoice, QString& AFile, QString& AError,
                  const std::atomic<bool>* ACancel = nullptr);

// One speech render handed to the speech worker thread (one render at a time, in order). It
// writes a 48 kHz 16-bit mono WAV file as the speech is made, so that the file can be played
// while the rest is rendered: Samples() of it are written, all of them once Done. Cancel drops
// a waiting render or ends a running one, and removes its file whenever the render finishes.
class TSpeechJob {
public:
    // The level window: the speech is levelled from its first samples, and plays once they
    // (or the whole speech, when shorter) are rendered.
    static constexpr std::int64_t kLevelSamples = 128000;
    static constexpr qint64 kHeaderBytes = 44;

    TSpeechJob(const QString& AText, int ARate, const QString& AVoice);
    // The WAV file the render writes (known from the start; empty without a temporary folder).
    const QString& File() const { return FFile; }
    bool Done() const { return FDone.load(); }
    // The render's error text (read once Done).
    QString Error() const;
    void Cancel();
    bool Cancelled() const { return FCancel.load(); }
    // Samples written to the file after its header so far (every one once Done without error).
    std::int64_t Samples() const { return FSamples.load(); }
    // The level window is rendered, or the whole speech is.
    bool Playable() const { return Done() || Samples() >= kLevelSamples; }
    // The largest absolute sample of the level window (1 = full scale), once Playable.
    float Peak() const { return FPeak.load(); }
    // Runs the render (on the speech worker).
    void Run();

private:
    QString FText, FVoice, FFile, FError;
    int FRate = 0;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FDone{false};
    std::atomic<std::int64_t> FSamples{0};
    std::atomic<float> FPeak{0};
    mutable std::mutex FLock; // the file's removal and the error
};

// Queues a render on the speech worker and returns at once.
std::shared_ptr<TSpeechJob> QueueSpeech(const QString& AText, int ARate, const QString& AVoice);
// No render is waiting or running on the speech worker.
bool SpeechIdle();

// The first entry of AFolder (files only, in listing order) whose lower-cased name without
// extension contains every key (an empty key always counts); empty when none.
QString FindSample(const QString& AFolder, const QStringList& AKeys);

// The player that owns an engine when it is a full player (nullptr for other hosts).
TPlayback* PlayerOf(IPlaybackHost* AHost);

} // namespace cv_engines

// A "tts=" item: the text is rendered to a temporary WAV file, which plays as soon as its
// first seconds are rendered (the rest renders ahead of the playing position) and is deleted
// when the item stops. The speech peaks at full scale (level term TagLevel).
class TPlaybackEngineTTS : public TPlaybackEngineBass {
public:
    TPlaybackEngineTTS(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineTTS() override;
    void Play() override;
    void FadeOut() override;
    void SetPlaybackPos(qint32 Value) override;
    // The file the speech is rendered to (empty when none).
    const QString& WavFile() const { return FWavFile; }
    double PeakLevel() const { return FPeakLevel; }
    // The render is still waiting or running.
    bool Rendering() const { return FJob != nullptr; }
    // The render (null once it is done and taken up, or dropped).
    const std::shared_ptr<cv_engines::TSpeechJob>& Job() const { return FJob; }
    // The rendered speech plays (it may still be rendering).
    bool Speaking() const { return FSpeaking; }

protected:
    void DoStop() override;
    // The speech renders on the speech worker: the engine's mixer stays quiet (and its
    // position still) until the rendered file joins it; its length is known once the render
    // is done.
    void CreateStream() override;
    bool WatchdogApplies() const override { return !FJob; }
    quint32 GetLastErrorCode() override;

private:
    void ReadyCheck();
    void DeleteWav();
    void EndItem();
    void Finish();

    std::unique_ptr<platform::Timer> FReadyTimer;
    std::shared_ptr<cv_engines::TSpeechJob> FJob;
    QString FItem;              // the item string, for the error line
    QString FWavFile;
    double FPeakLevel = 0;      // dB
    bool FSpeaking = false;     // the rendered file is in the mixer
    qint32 FJoinedAt = 0;       // the engine's position (ms) when it joined
    bool FRenderFailed = false; // the item ends as soon as it plays
    quint32 FErrCode = 0;       // no stream: the WAV could not be made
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
