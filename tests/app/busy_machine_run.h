// The player program on a busy machine, as its tests and its benchmark run it: the private
// sound server (its null sink recorded from the monitor), load processes on every core this
// process may use (two per core), a reference player (ffmpeg -re on the same ALSA device) and
// `corvanta list` playing one of the station's lists, with what the recordings and the
// playback debug log tell.
#pragma once
#include "busy_machine.h"
#include "program_folder.h"
#include "pulse_server.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace busyrun {

constexpr int kRate = 48000;

// The stretches in which the left channel of a 48 kHz stereo recording stays below `level`,
// between its first and last sample above it (up to `endFrame`). A tone crosses zero for a
// sample or two; a dropout is a run of quiet samples.
struct Silences {
    double longestMs = -1; // -1: nothing was heard
    int dropouts = 0;      // runs longer than 5 ms
};
Silences silences(const std::vector<float>& rec, float level = 0.01f, std::size_t endFrame = SIZE_MAX);
// The frame after the last 50 ms window of the recording in which a tone of `freq` Hz is
// heard; 0 when it is not heard.
std::size_t heardUntil(const std::vector<float>& rec, double freq);
// The longest run of samples below `level` on the left channel between two frames, in ms.
double longestSilenceMs(const std::vector<float>& rec, std::size_t from, std::size_t to, float level = 0.01f);
// An MP3 of a sine at half scale, made by ffmpeg.
bool mp3Tone(const QString& path, int freq, int seconds);

// A list to play: its file, its last row (played to its end), the tones it holds, and the
// tone after whose end the silence is no longer measured (0: measured to the end).
struct StationList {
    QString list;
    QString lastFile;
    std::vector<int> freqs;
    int measureUntilFreq = 0;
    bool ok = false;
};

enum class Case { CrossfadedTones, RealWorldList, LibraryScan, BackToBackTones };
const char* caseName(Case c);

// What one play of a list gave.
struct ListResult {
    std::vector<float> recording;
    bool ended = false;       // the last row played to its end
    Silences silence;         // inside the measured part
    bool allHeard = false;    // every tone of the list is heard
    int deviceUnderruns = -1; // from the last underrun line of the main output (-1: none)
    int sourceUnderruns = -1;
    // Underruns the sound server logged of its streams while the list played (to the end of
    // its last row): the program's sound did not reach the server in time, and the sink
    // played silence in its place.
    int serverUnderruns = 0;
};

class Run {
  public:
    Run() = default;
    // Starts the sound server.
    bool start(std::string* why);
    // Makes the files and list of a case in the program's folder, and the reference's tone;
    // `trackSeconds` is the length of each tone of the library-scan list (four of them).
    StationList make(Case c, int trackSeconds = 17);
    // Starts the load and waits until it runs.
    bool load(std::string* why);
    // Plays the reference's 6 s tone with the reference player and returns what its
    // recording holds.
    Silences reference();
    // Runs `corvanta list` until the last row has played to its end. `whileHeard`, when
    // given, is called once with the program's process id as soon as the list's first tone
    // is heard.
    ListResult play(const StationList& l, const std::function<void(qint64 pid)>& whileHeard = {});
    // The frames the sound server's monitor has recorded so far in this play.
    std::vector<float> recordedSoFar() const { return m_server.monitorSoFar(); }
    std::size_t recordedFrames() const { return recordedSoFar().size() / 2; }
    QString debugLog() const;
    QString eventLog() const;
    int loadProcesses() const { return m_load.processes(); }
    int cores() const { return testutil::BusyMachine::cores(); }

  private:
    testutil::PulseServer m_server;
    testutil::BusyMachine m_load;
    ProgramFolder m_prog;
};

} // namespace busyrun
