/*
 * Runs a PulseAudio daemon as a child process and measures tones in recorded samples. The daemon
 * is configured by files written into a temporary folder, and that folder also holds its socket,
 * its log and the recording, so m_dir ties the methods together. start() has to succeed before
 * control() or startMonitor(); restart() serves a server that was started and then ended. Samples
 * travel from the null sink's monitor through parec into a raw file, which is read back as floats
 * that analyseTone() can take with 2 channels at 48000.
 */
#include "pulse_server.h"
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testutil {

// Needs `channels` of at least 1 and a `rate` of at least 20: below that a window has no frames
// and the loop over windows would not advance. Silent or empty input returns the zeroed report.
ToneReport analyseTone(const std::vector<float>& samples, int channels, int channel, int rate) {
    ToneReport r;
    const size_t frames = samples.size() / size_t(channels);
    auto at = [&](size_t f) { return samples[f * size_t(channels) + size_t(channel)]; };
    for (size_t f = 0; f < frames; ++f) r.peak = std::max(r.peak, std::fabs(at(f)));
    if (r.peak <= 0) return r;
    // The frequency is the median over 50 ms windows that carry the tone, so a glitch of a
    // busy machine (a gap, a jump) spoils a window or two, not the result.
    const size_t window = size_t(rate) / 20;
    std::vector<double> estimates;
    for (size_t start = 0; start + window <= frames; start += window) {
        float peak = 0;
        int crossings = 0;
        for (size_t f = start; f < start + window; ++f) {
            peak = std::max(peak, std::fabs(at(f)));
            // Looking back across the window's start counts a sign change on the border once, in
            // the later window. Only the very first frame has no predecessor.
            if (f > 0 && (at(f - 1) < 0) != (at(f) < 0)) ++crossings;
        }
        // A tone crosses zero twice per period. At 48000 a window is 2400 frames, so 440 Hz gives
        // about 44 crossings: 44 / 2 * 48000 / 2400 = 440. One crossing more or less shifts a
        // window's estimate by 10 Hz.
        if (peak > r.peak / 2) estimates.push_back(crossings / 2.0 * rate / double(window));
    }
    // Counts whole windows, so the result moves in steps of 50 ms and a shorter rest at the end is
    // left out.
    r.loudSeconds = double(estimates.size() * window) / rate;
    if (!estimates.empty()) {
        // Partial sorting is enough to place the middle element. With an even count this is the
        // upper of the two middle values.
        std::nth_element(estimates.begin(), estimates.begin() + long(estimates.size() / 2), estimates.end());
        r.frequency = estimates[estimates.size() / 2];
    }
    return r;
}

namespace {

// A real connection is tried because a socket file can exist with nobody listening on it, for
// example after its server was killed.
bool canConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}


bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

} // namespace

PulseServer::~PulseServer() {
    stopChild(m_parec, SIGINT);
    stopChild(m_server, SIGTERM);
    for (const auto& [name, value] : m_savedEnv) {
        // The marker keeps a variable that was unset apart from one that was set to an empty
        // value.
        if (value == "\1")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    if (!m_dir.empty()) {
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

void PulseServer::kill() { stopChild(m_server, SIGKILL); }

bool PulseServer::available() { return onPath("pulseaudio") && onPath("parec") && onPath("pactl"); }

std::vector<std::string> PulseServer::environment() const {
    // The system's alsa.conf comes first for its general definitions; asound.conf follows and its
    // "!default" entries replace the default devices.
    return {"ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + m_dir + "/asound.conf", "PULSE_SERVER=" + address()};
}

bool PulseServer::start(std::string* why) {
    if (!available()) {
        *why = "pulseaudio, parec or pactl is not installed";
        return false;
    }
    if (running()) return true;
    // A writable array, since mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/cvpulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary folder";
        return false;
    }
    m_dir = tmpl;
    std::filesystem::create_directories(m_dir + "/home");
    // The same path is built in address() and spawnServer(); all three must agree.
    const std::string socket = m_dir + "/native";
    const std::string source = m_sineHz > 0 ? "load-module module-sine-source source_name=cvsine rate=48000 frequency=" +
                                                  std::to_string(m_sineHz) + "\nset-default-source cvsine\n"
                                            : std::string("set-default-source cvnull.monitor\n");
    std::ofstream(m_dir + "/default.pa") << "load-module module-null-sink sink_name=cvnull rate=48000 channels=2\n"
                                            "set-default-sink cvnull\n"
                                         << source << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                         << socket << "\n";
    std::ofstream(m_dir + "/asound.conf") << "pcm.!default { type pulse server \"unix:" << socket << "\" }\n"
                                          << "ctl.!default { type pulse server \"unix:" << socket << "\" }\n";
    // The environment changes only once the server accepts connections, so a failed start leaves
    // this process's variables as they were.
    if (!spawnServer(why)) return false;
    for (const std::string& line : environment()) {
        const std::string name = line.substr(0, line.find('='));
        const char* old = std::getenv(name.c_str());
        m_savedEnv.emplace_back(name, old ? std::string(old) : std::string("\1"));
        setenv(name.c_str(), line.substr(name.size() + 1).c_str(), 1);
    }
    return true;
}

// Reuses the folder and its default.pa, so the address clients already hold stays valid and the
// environment needs no second change.
bool PulseServer::restart(std::string* why) {
    if (running()) return true;
    if (m_dir.empty()) {
        *why = "the server was never started";
        return false;
    }
    return spawnServer(why);
}

bool PulseServer::spawnServer(std::string* why) {
    const std::string socket = m_dir + "/native";
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + m_dir, "PULSE_RUNTIME_PATH=" + m_dir, "HOME=" + m_dir + "/home"};
    std::vector<std::string> args{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--system=false", "--disallow-exit",
                                  "--use-pid-file=false", "--disable-shm=true", "-F", m_dir + "/default.pa", "--log-target=stderr"};
    if (m_debugLog) args.emplace_back("--log-level=debug");
    m_server = spawnChild(args, "/dev/null", m_dir + "/server.log", env);
    // Polls up to 1000 times with 20 ms pauses, about 20 seconds, and stops early when the socket
    // answers.
    for (int i = 0; i < 1000 && !canConnect(socket); ++i) {
        // This waitpid also reaps an exited server; its pid may then be reused, so it is dropped
        // before anything could signal it.
        if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_server < 0 || !canConnect(socket)) {
        *why = "pulseaudio did not start: " + readText(m_dir + "/server.log");
        return false;
    }
    return true;
}

std::string PulseServer::log() const { return m_dir.empty() ? std::string() : readText(m_dir + "/server.log"); }

int PulseServer::streamUnderruns(std::size_t from) const {
    // A playback stream's queue ran dry ("Implicit underrun of '<stream>'"; a drain its
    // client asked for is no underrun).
    static const std::string line = "Implicit underrun of '";
    const std::string text = log();
    int n = 0;
    // `from` can be a log().size() taken earlier, which limits the count to later underruns.
    for (std::size_t at = text.find(line, std::min(from, text.size())); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

bool PulseServer::control(const std::vector<std::string>& command, std::string* why) {
    std::vector<std::string> args{"pactl", "--server=" + address()};
    args.insert(args.end(), command.begin(), command.end());
    const std::string out = m_dir + "/pactl.log";
    // Both output paths are the same file, so the reason given on failure can include pactl's
    // error text.
    pid_t pid = spawnChild(args, out, out);
    if (waitChild(pid, 20000) == 0) return true;
    *why = "pactl failed: " + readText(out);
    return false;
}

bool PulseServer::startMonitor() {
    m_parec = spawnChild({"parec", "--server=" + address(), "-d", "cvnull.monitor", "--format=float32le", "--rate=48000",
                          "--channels=2", "--latency-msec=20", "--raw"},
                         m_dir + "/monitor.raw", m_dir + "/parec.log");
    // parec connects within a moment; give it that before the audio starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // waitpid returns 0 while parec still runs. The pid is checked first because waitpid(-1) would
    // reap any child of this process.
    return m_parec > 0 && waitpid(m_parec, nullptr, WNOHANG) == 0;
}

std::vector<float> PulseServer::stopMonitor() {
    stopChild(m_parec, SIGINT);
    return monitorSoFar();
}

std::vector<float> PulseServer::monitorSoFar() const {
    std::ifstream f(m_dir + "/monitor.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A recording in progress can end inside a sample; the division drops the odd bytes, so 4099
    // bytes give 1024 samples. The last frame may still lack a channel, which analyseTone() leaves
    // out.
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace testutil
