// The video engine: libVLC plays the file, its picture goes to the video window and its
// sound, taken from libVLC as 16-bit PCM, is pushed into a channel of the engine's own mixer,
// so the item's levels, fades and mixing apply as to any other item. The sound waits behind
// a 300 ms cushion and is lined up with the picture by the first block's presentation time.
// The item ends when the last of that sound has been mixed, not when libVLC ends.
#pragma once
#include <QString>
#include <atomic>
#include <mutex>
#include <memory>
#include <stdexcept>

#include "cv_engines.h"

struct libvlc_media_player_t;
struct libvlc_media_t;

// Failure of a video step; the message is "Video error", the code one of 4001 to 4004.
class EVideoException : public std::runtime_error {
public:
    explicit EVideoException(qint32 ACode) : std::runtime_error("Video error"), ErrorCode(ACode) {}
    static EVideoException CreateErrorCode(qint32 ACode) { return EVideoException(ACode); }
    qint32 ErrorCode;
};

// Shared between the engine and libVLC's audio thread.
struct TAudioCallbackData {
    std::atomic<qint64> SampleCount{0}; // blocks received since the start or the last seek
    std::atomic<bool> Mixer{false};     // the push stream was released in the engine mixer
    std::atomic<quint32> Chan{0};       // the push stream
    std::atomic<qint32> DelayState{0};  // 0 not measured, 1 a negative offset waits, 2 applied
    // Bytes of silence pushed in front of the first block (since the start or the last seek);
    // -1 before that block.
    std::atomic<qint64> LeadBytes{-1};
    bool Log = false;                   // the video log is on
    QString FileName;
    // libVLC's clock in µs (tests give their own).
    qint64 (*Clock)() = nullptr;
    // After a seek libVLC may still hand over blocks of the old position until it flushes its
    // decoder: they are dropped, at most this many (a stream that cannot seek never flushes).
    int SeekDrop = 0;
    // Held while a block is taken in, while a seek empties the queue and at a flush.
    std::mutex Lock;
};

class TPlaybackEngineVideoVLC : public TPlaybackEngineBass {
public:
    TPlaybackEngineVideoVLC(const QString& AFN, quint32 AMixer);
    ~TPlaybackEngineVideoVLC() override;

    TPlayerKind GetKind() const override { return pkVideo; }
    void Play() override;
    void Stop() override;
    void Pause(qint32 AFadeLen) override;
    void Unpause(qint32 AFadeLen) override;
    qint32 GetPlaybackPos() override;
    void SetPlaybackPos(qint32 Value) override;
    qint32 GetPlaybackLen() override { return FLength; }

    static void SetAudioDelay(qint32 ADelayMS);
    static qint32 AudioDelay();
    // The pre-buffer before the sound is released into the mixer, ms.
    static constexpr qint32 kPreBufferMs = 300;

    // libVLC's audio callback (16-bit stereo, `count` frames, presentation time in µs).
    static void AudioCallback(void* AData, const void* ASamples, unsigned ACount, int64_t APts);
    // libVLC emptied its buffers (after a seek): the blocks that follow are of the new position.
    static void FlushCallback(void* AData, int64_t APts);
    // The 50 ms playback watch (run by the engine's timer).
    void PlaybackWatch();

    // For the owners and tests.
    libvlc_media_player_t* MediaPlayer() const { return vlcMediaPlayer; }
    TAudioCallbackData* Data() const { return FData.get(); }
    platform::sound::Handle AudioChan() const { return FAudioChan; }
    bool OnSecondary() const { return FSecondaryHandle; }
    bool Playing() const { return FPlaying; }

protected:
    void DoStop() override;
    void ProcessEndSync() override;
    void CreateStream() override;
    quint32 GetLastErrorCode() override { return quint32(FError); }
    // The marks count from the video's start, which the stream reaches after the silence in
    // front of the sound.
    qint64 GetPosAdjust() override { return FPosAdjust; }
    bool WatchdogApplies() const override { return false; }

private:
    void ReleasePlayer();
    // libVLC reached its end: it is let go, and the item ends once the sound it queued has
    // been played.
    void PlayOutQueuedSound();

    std::unique_ptr<platform::Timer> FTimer;
    libvlc_media_player_t* vlcMediaPlayer = nullptr;
    libvlc_media_t* vlcMedia = nullptr;
    qint32 FError = 0;
    bool FPlaying = false;
    bool FSoundDraining = false; // libVLC has ended; its queued sound plays out
    bool FLeadTaken = false;     // the silence in front of the sound is in FPosAdjust
    qint64 FPosAdjust = 0;
    platform::sound::Handle FAudioChan = 0;
    std::unique_ptr<TAudioCallbackData> FData;
    bool FSecondaryHandle = false;
};

namespace cv_engine_video {

// Set by the overlay player just before it makes the engine of a video item: that engine
// renders on the video window's own surface and leaves the main one playing. Read and
// cleared by the engine's constructor.
extern std::atomic<bool> NextVideoOnSecondary;
// The same switch under the overlay player's name.
inline std::atomic<bool>& VideoOverlayFlag = NextVideoOnSecondary;

// One line to "Log/video.log" in the data folder when the player setting VideoLog is on.
// Any thread.
void VideoLog(const QString& AText);
// Writes what the video log queued and closes it (the next line opens it again).
void CloseVideoLog();
// The live video engines (main thread).
int LiveEngineCount();

} // namespace cv_engine_video
