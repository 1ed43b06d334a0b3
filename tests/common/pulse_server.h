// A private PulseAudio server for tests that play through real sound-card paths: its own
// runtime folder, a null sink "cvnull" (48 kHz stereo, paced in real time like a sound card)
// as default sink and its monitor as default source. start() points ALSA's default device
// (through the ALSA pulse plug-in) and PULSE_SERVER of this process at it; environment()
// gives the same settings for a program started by the test. The monitor can be recorded
// with parec. The destructor stops everything, restores the environment and removes the folder.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testutil {

class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // True when the pulseaudio, parec and pactl programs are installed; without them start()
    // fails (a test that needs the server fails, it never skips).
    static bool available();

    // Called before start(): the default source is a sine of `hz` (a microphone that always
    // speaks) in place of the null sink's monitor.
    void useSineSource(int hz) { m_sineHz = hz; }
    // Called before start(): the server logs at debug level, which includes a line for each
    // underrun of a playback stream (its client's audio did not reach the server in time).
    void useDebugLog() { m_debugLog = true; }
    // The server's log so far (its stderr).
    std::string log() const;
    // The underruns of playback streams the server logged after the first `from` bytes of
    // its log: a stream's client did not get its audio to the server in time, and the sink
    // played silence in its place. A debug log only.
    int streamUnderruns(std::size_t from = 0) const;
    // Starts the server; false with the reason when it could not be started.
    bool start(std::string* why);
    bool running() const { return m_server > 0; }
    // Ends the server as a crash would (SIGKILL): its clients lose their streams. The
    // environment and the recorded monitor stay.
    void kill();
    // Starts the killed server again on the same socket, as a sound server restarted by the
    // system would come back; false with the reason when it does not.
    bool restart(std::string* why);
    // Runs one pactl command on the server ("unload-module module-sine-source", ...): a sound
    // card unplugged or plugged in. False with pactl's output when it fails.
    bool control(const std::vector<std::string>& command, std::string* why);
    // "unix:<socket>"
    std::string address() const { return "unix:" + m_dir + "/native"; }
    std::string sinkName() const { return "cvnull"; }
    // "NAME=value" lines that route a child process's ALSA default device and PulseAudio
    // clients to this server.
    std::vector<std::string> environment() const;

    // Records the null sink's monitor with parec (float, 48 kHz stereo) until stopMonitor(),
    // which returns the interleaved samples.
    bool startMonitor();
    std::vector<float> stopMonitor();
    // What the monitor has recorded until now, while it goes on.
    std::vector<float> monitorSoFar() const;

private:
    bool spawnServer(std::string* why);

    std::string m_dir;
    pid_t m_server = -1;
    pid_t m_parec = -1;
    int m_sineHz = 0;
    bool m_debugLog = false;
    std::vector<std::pair<std::string, std::string>> m_savedEnv; // name, value ("\1" = unset)
};

// What a recording holds of a tone on one channel.
struct ToneReport {
    double loudSeconds = 0; // total length of the stretches that carry the tone
    double frequency = 0;   // from the zero crossings in those stretches (median of 50 ms windows)
    float peak = 0;
};
// Analyses channel `channel` of interleaved samples.
ToneReport analyseTone(const std::vector<float>& samples, int channels, int channel, int rate);

} // namespace testutil
