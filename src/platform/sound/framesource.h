// The pull interface between the audio graph and whatever consumes it (a sound card's mixing
// thread, a memory or WAV-file device, an offline renderer).
#pragma once

namespace platform::sound {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Fills `out` with up to `frames` interleaved 32-bit float frames of channelCount()
    // channels and returns how many frames were written. Fewer than asked (down to 0) means
    // the source has ended; a source that merely has nothing to say writes silence.
    virtual int pullFrames(float* out, int frames) = 0;

    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;
};

} // namespace platform::sound
