/*
 * Carries out the text commands that scheduler events issue: switching serial lines, picking a
 * random playlist or file, running programs, sending bytes to a port, and changing weather,
 * series, jingle, equaliser, DSP, group, event and notepad state. InstallSchedulerCommands puts
 * these functions into the shared command table, through which other code reaches them; each one
 * cuts its parameters out of the command text by fixed offsets. State kept between commands sits
 * in one unlocked object behind CU(), so the worker threads of "run" and "send" get copies of what
 * they need and hand their errors back to the main thread. A file picked by "getfile" with /delete
 * is first listed, later marked as used, and deleted by a following clean-up.
 * ResetSchedulerCommands waits for the workers and then drops that state.
 */
#include "cv_scheduler_cmds.h"

#include <QRegularExpression>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_dspmanager.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_songrequest.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_inifile.h"
#include "hv_persist.h"
#include "hv_thread.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "mainthread.h"
#include "service_hooks.h"
#include "thrd_createplaylist.h"
#include "thrd_download.h"
#include "ui_service.h"
#include "TrackList.h"

namespace cv_scheduler {

namespace {

// A port opened for its control lines through termios ioctls.
class TTermiosPort : public ISerialPort {
public:
    // Takes ownership of an open descriptor; the destructor closes it, so the port stays open as
    // long as this object sits in the port map.
    explicit TTermiosPort(int fd) : FFd(fd) {}
    ~TTermiosPort() override { ::close(FFd); }
    bool SetDTR(bool On) override {
        // TIOCMBIS and TIOCMBIC change just the bits passed in, so the other modem lines keep
        // their level.
        int bits = TIOCM_DTR;
        return ::ioctl(FFd, On ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    // A break condition holds the transmit line until it is cleared again, which makes the data
    // line usable as a plain on/off output.
    bool SetBreak(bool On) override { return ::ioctl(FFd, On ? TIOCSBRK : TIOCCBRK) == 0; }

private:
    int FFd;
};

std::unique_ptr<ISerialPort> OpenTermiosPort(const QString& Device, int& Error) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the program's controlling terminal.
    const int fd = ::open(QFile::encodeName(Device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // errno is copied at once, before another call can overwrite it; Error is left untouched
        // on success.
        Error = errno;
        return nullptr;
    }
    // Without sharing: a port another program holds exclusively is refused, and we hold it so.
    ::ioctl(fd, TIOCEXCL);
    return std::make_unique<TTermiosPort>(fd);
}

// One file picked by "getfile" with /delete. Until Used is set, the clean-up leaves the file on
// disk.
struct TGetfileEntry {
    QString FileName;
    bool Used = false;
};

// What the commands remember between calls. WeatherStamp is the tick count of the last accepted
// weather command, 0 meaning that nothing holds the next one back.
struct TCmdUnit {
    TSchedulerCommandServices Services;
    TSerialPortOpener Opener;
    std::map<QString, std::unique_ptr<ISerialPort>> Ports; // lower-case name -> port
    std::vector<TGetfileEntry> Getfile;
    qint64 WeatherStamp = 0;
};

TCmdUnit& CU() {
    static TCmdUnit u;
    return u;
}

// The worker threads of "run" and "send".
struct TThreadCount {
    // Guards N, the number of workers not yet finished; CV is signalled each time one ends.
    std::mutex M;
    std::condition_variable CV;
    int N = 0;
};
TThreadCount& Threads() {
    static TThreadCount t;
    return t;
}

// Starts Work on its own thread and counts it. The count rises before the thread starts, so a
// WaitCommandThreads call made right afterwards already sees it.
void RunOnThread(std::function<void()> Work) {
    {
        std::lock_guard l(Threads().M);
        ++Threads().N;
    }
    THvThread::CreateAnonymousThread([Work = std::move(Work)] {
        Work();
        std::lock_guard l(Threads().M);
        --Threads().N;
        // Notified while the lock is still held, so the waiter cannot go on before this worker has
        // finished with the counter.
        Threads().CV.notify_all();
    })->Start();
}

// Error lines of worker threads reach the log on the main thread.
void ReportFromThread(const QString& S) {
    platform::queueInMainThread([S] { cv_utils::ReportPlaybackError(S); });
}

// Case-insensitive search by full path; -1 when the file is not listed.
int IndexOfGetfile(const QString& FN) {
    const auto& l = CU().Getfile;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].FileName.compare(FN, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Not every Linux file system records a birth time, so the modification time takes its place where
// there is none.
QDateTime CreationTime(const QFileInfo& fi) {
    const QDateTime b = fi.birthTime();
    return b.isValid() ? b : fi.lastModified();
}

void RebuildLists() { UpdateScheduleLists(false); }

// Splits at commas and trims each piece: "News, Sport" gives "News" and "Sport". Empty pieces are
// kept, so an empty text gives one empty name, not an empty list.
QStringList SplitNames(const QString& S) {
    QStringList r;
    for (const QString& n : S.split(QLatin1Char(','))) r << n.trimmed();
    return r;
}

bool NameIn(const QString& Name, const QStringList& Names) {
    for (const QString& n : Names)
        if (n.compare(Name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// An installed service decides first, even when it returns nullptr; otherwise the manager named
// "Main" is taken. Callers must handle nullptr.
TDSPManager* MainDSP() {
    if (CU().Services.MainDSP) return CU().Services.MainDSP();
    for (TDSPManager* m : cv_dspmanager::Managers())
        if (m->Name() == QLatin1String("Main")) return m;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Serial ports

void SetSerialPortOpener(TSerialPortOpener AOpener) { CU().Opener = std::move(AOpener); }

// Looks up the device of a port name in the configured "name=device" lines, where the first match
// wins. The result is empty for an unknown name, without system settings, and for names holding a
// slash, a backslash or "..", so a command reaches configured devices only.
QString SerialDevicePath(const QString& AName) {
    if (AName.isEmpty() || AName.contains(QLatin1Char('/')) || AName.contains(QLatin1Char('\\')) ||
        AName.contains(QLatin1String("..")))
        return QString();
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys) return QString();
    for (const QString& line : sys->SerialDevices) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0) continue;
        if (line.left(eq).trimmed().compare(AName, Qt::CaseInsensitive) == 0) return line.mid(eq + 1).trimmed();
    }
    return QString();
}

// Switches one output line of a port. The name is the first four characters and the line name
// starts at the sixth: "COM1 dtr" gives "COM1" and "dtr". The port is opened on first use and kept
// in the map, so later commands act on the same descriptor and the line is not disturbed by a
// close in between.
void SetSerialPortLine(const QString& Cmd, bool Set) {
    const QString name = Cmd.left(4);
    auto& ports = CU().Ports;
    const QString key = name.toLower();
    auto it = ports.find(key);
    if (it == ports.end()) {
        const QString dev = SerialDevicePath(name);
        // Stands as the reported error when no device is configured for the name, since no open is
        // tried then.
        int error = ENOENT;
        std::unique_ptr<ISerialPort> p;
        if (!dev.isEmpty()) p = CU().Opener ? CU().Opener(dev, error) : OpenTermiosPort(dev, error);
        if (p) {
            it = ports.emplace(key, std::move(p)).first;
        } else {
            cv_report::AddReport(QStringLiteral("Cannot open port \"%1\". Error: %2").arg(name).arg(error), rtError);
        }
    }
    const QString fn = Cmd.mid(5).trimmed();
    bool ok = false;
    int error = 0;
    if (it != ports.end()) {
        // Cleared so that the message below cannot show an error left by some earlier call.
        errno = 0;
        // Line names are compared exactly, so "DTR" in capitals ends in EINVAL.
        if (fn == QLatin1String("dtr"))
            ok = it->second->SetDTR(Set);
        else if (fn == QLatin1String("txd"))
            ok = it->second->SetBreak(Set);
        else
            errno = EINVAL;
        error = errno;
    } else {
        // With no open port a second entry follows the "Cannot open" one, this time with EBADF.
        error = EBADF;
    }
    if (!ok) cv_report::AddReport(QStringLiteral("Cannot write to port \"%1\". Error: %2").arg(name).arg(error), rtError);
}

// Destroying the port objects closes their descriptors; the next line command opens its port
// again.
void CloseSerialPorts() { CU().Ports.clear(); }

// ---------------------------------------------------------------------------------------
// Random playlist

QString GetRandomPlaylist(const QString& Cmd, qint32 Index) {
    // Picks a playlist file from the folder named after the first 18 characters of the command.
    // For a valid event index it deals the files like a shuffled pack, so none repeats before the
    // pack is used up; without an event it is a plain random choice. The result is empty when the
    // folder holds no playlist.
    QString folder = Cmd.mid(18);
    QDir dir(folder);
    QStringList entries;
    for (const QString& n : dir.entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        const QString ext = QFileInfo(n).suffix().toLower();
        if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) entries << n;
    }
    entries.sort(); // directory order on Linux is arbitrary: name order stands in for it
    // The joined names act as a fingerprint of the folder: a file added, removed or renamed
    // changes it and forces a new shuffle.
    const QString signature = entries.join(QLatin1Char('\n'));
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('/');

    TSchedule* Q = Index >= 0 && Index < Events().Count() ? Events()[Index] : nullptr;
    if (entries.isEmpty()) {
        if (Q) Q->LastRndPlaylist.clear();
        return QString();
    }
    if (!Q) return folder + entries[QRandomGenerator::global()->bounded(qint32(entries.size()))];

    // Keeps the pack of the event if there is one, otherwise starts an empty one.
    QStringList& rnd = Q->RndPlaylist.emplace(Q->RndPlaylist.value_or(QStringList()));
    // The pack holds the names still to play with the signature as its last element. A size of 1
    // therefore means that only the signature is left and a new round starts.
    if (rnd.size() <= 1 || rnd.last().compare(signature, Qt::CaseInsensitive) != 0) {
        QStringList shuffled = entries;
        hv_utils::ShuffleStrings(shuffled);
        rnd = shuffled;
        rnd << signature;
    }
    QString pick;
    // Takes the next name but passes over the one played last, which can come first after a
    // reshuffle. With files a, b, c, last pick c and the new pack c, a, b, c is dropped for this
    // round and a is played. The size test keeps the signature from being taken; with a single
    // file the loop ends after one step and that file is played again.
    for (int attempt = 0; attempt < 3 && rnd.size() >= 2; ++attempt) {
        pick = rnd.takeFirst();
        if (pick.compare(Q->LastRndPlaylist, Qt::CaseInsensitive) != 0) break;
    }
    Q->LastRndPlaylist = pick;
    return folder + pick;
}

// ---------------------------------------------------------------------------------------
// getfile

void DeleteUsedGetfileFiles() {
    // Deletes the listed files that are marked as used and forgets those that no longer exist.
    auto& l = CU().Getfile;
    const TPlayerIni* pini = com_settings::PlayerIni();
    const bool toTrash = pini ? pini->GetFileDeleteToRecycleBin : true;
    // Runs backwards so that an erase does not shift entries still to be visited.
    for (int i = int(l.size()) - 1; i >= 0; --i) {
        const QString fn = l[size_t(i)].FileName;
        if (!QFileInfo::exists(fn)) {
            l.erase(l.begin() + i);
            continue;
        }
        if (!l[size_t(i)].Used) continue;
        QFile::setPermissions(fn, QFile::permissions(fn) | QFileDevice::WriteOwner);
        if (toTrash)
            hv_utils::DeleteToRecycleBin(fn);
        else
            QFile::remove(fn);
        // A file that could not be deleted stays listed and is tried again at the next clean-up.
        if (!QFileInfo::exists(fn)) l.erase(l.begin() + i);
    }
}

// Picks one playable or playlist file from a folder and returns its absolute path, or an empty
// text when nothing fits. The choice is random unless /newest or /oldest is given. Files used
// earlier are cleaned up first, so they normally no longer appear in the folder listing.
QString ProcessGetfileCommand(const QString& Cmd) {
    DeleteUsedGetfileFiles();
    const QStringList t = hv_utils::SplitCommandLine(Cmd);
    // The command word and the folder alone are not enough; at least one more word must follow.
    if (t.size() < 3) return QString();
    const QString folder = t[1];
    bool del = false, newest = false, oldest = false;
    for (const QString& x : t) {
        if (x.compare(QLatin1String("/delete"), Qt::CaseInsensitive) == 0) del = true;
        if (x.compare(QLatin1String("/newest"), Qt::CaseInsensitive) == 0) newest = true;
        if (x.compare(QLatin1String("/oldest"), Qt::CaseInsensitive) == 0) oldest = true;
    }
    struct TFile {
        QString Path;
        QDateTime Created;
    };
    std::vector<TFile> files;
    QDir dir(folder);
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.reserve(size_t(infos.size()));
    for (const QFileInfo& fi : infos) {
        const QString ext = QLatin1Char('.') + fi.suffix();
        if (!cv_utils::IsSupportedExt(ext) && !hv_utils::IsPlaylistFile(fi.fileName())) continue;
        const QString path = fi.absoluteFilePath();
        // Passes over files already used whose deletion failed, so that they are not played a
        // second time.
        if (del) {
            const int g = IndexOfGetfile(path);
            if (g >= 0 && CU().Getfile[size_t(g)].Used) continue;
        }
        // Creation times are read only when the choice depends on them.
        files.push_back({path, (newest || oldest) ? CreationTime(fi) : QDateTime()});
    }
    if (files.empty()) return QString();
    size_t pick = 0;
    if (!newest && !oldest) {
        pick = size_t(QRandomGenerator::global()->bounded(qint32(files.size())));
    } else {
        for (size_t i = 1; i < files.size(); ++i) {
            const QDateTime& c = files[i].Created;
            const QDateTime& p = files[pick].Created;
            if (newest && oldest) {
                if (c != p) pick = i;
            } else if (newest ? c > p : c < p) {
                // The comparison is strict, so among equal times the first in name order stays:
                // creation times 5, 9, 9 with /newest pick the second file.
                pick = i;
            }
        }
    }
    const QString result = files[pick].Path;
    // Listed as not yet used: picking alone deletes nothing, MarkGetfileFileUsed must come first.
    // Without /delete the file is never listed.
    if (del && IndexOfGetfile(result) < 0) CU().Getfile.push_back({result, false});
    return result;
}

// The path is made absolute because the list holds absolute paths; files not listed are ignored.
void MarkGetfileFileUsed(const QString& FileName) {
    const int i = IndexOfGetfile(QFileInfo(FileName).absoluteFilePath());
    if (i >= 0) CU().Getfile[size_t(i)].Used = true;
}

// The listed paths, with "*" added to those marked as used.
QStringList GetfileList() {
    QStringList r;
    for (const auto& e : CU().Getfile) r << e.FileName + (e.Used ? QStringLiteral("*") : QString());
    return r;
}

// ---------------------------------------------------------------------------------------
// run, send

void ProcessRunCommand(const QString& Cmd) {
    const QString line = Cmd.mid(4);
    // Event lines of the older program start its siblings by their Windows file names
    // ("Quorrin.exe", "C:\Prog\Spotwell.exe"): those start the configured programs, with
    // the rest of the line as their arguments.
    QStringList args = hv_utils::SplitCommandLine(line.trimmed());
    // Empty when the first word names no sibling program; the line is then started unchanged.
    const QString sibling = args.isEmpty() ? QString() : dm_player::SiblingProgramPath(args.first());
    if (!sibling.isEmpty()) args.removeFirst();
    // Everything is captured by value because the worker goes on after this function has returned.
    RunOnThread([line, sibling, args] {
        const QString err = sibling.isEmpty()
                                ? hv_utils::StartProgram(line)
                                : ui::service().startProcess(ui::ProcessRequest{sibling, args, QFileInfo(sibling).absolutePath()}, nullptr);
        if (!err.isEmpty()) ReportFromThread(QStringLiteral("run command error: %1 (%2)").arg(err, line));
    });
}

// Writes one text line to a serial port: "send COM1 ATZ" sends "ATZ" with CR and LF to the device
// configured for COM1. Only a missing blank is reported at once; other errors come later from the
// worker.
void ProcessSendCommand(const QString& Cmd) {
    const QString rest = Cmd.mid(5);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        cv_utils::ReportPlaybackError(QStringLiteral("send: Invalid command syntax"));
        return;
    }
    const QString name = rest.left(blank);
    // Looked up before the worker starts, so the settings are read on the caller's thread only.
    const QString dev = SerialDevicePath(name);
    const QByteArray bytes = hv_inifile::UnicodeToAnsi(rest.mid(blank + 1)) + "\r\n";
    RunOnThread([name, dev, bytes] {
        if (dev.isEmpty()) {
            ReportFromThread(QStringLiteral("send command error: ") + QString::fromLocal8Bit(std::strerror(ENOENT)) +
                             QStringLiteral(" (%1)").arg(name));
            return;
        }
        // Opened without O_NONBLOCK, so the open and the writes may block; this is why the work
        // runs on its own thread.
        const int fd = ::open(QFile::encodeName(dev).constData(), O_WRONLY | O_NOCTTY);
        if (fd < 0) {
            ReportFromThread(QStringLiteral("send command error: ") + QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        qsizetype done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the data: if 3 of 5 bytes go out, the next round sends
            // the remaining 2.
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                // A signal interrupted the call before anything was written; the same bytes are
                // tried again.
                if (errno == EINTR) continue;
                ReportFromThread(QStringLiteral("send command error: ") + QString::fromLocal8Bit(std::strerror(errno)));
                // Leaves only the loop, so the descriptor is still closed below.
                break;
            }
            done += n;
        }
        ::close(fd);
    });
}

// Blocks until no "run" or "send" worker is left. Error messages they queued for the main thread
// may still be waiting afterwards.
void WaitCommandThreads() {
    std::unique_lock l(Threads().M);
    Threads().CV.wait(l, [] { return Threads().N == 0; });
}

// ---------------------------------------------------------------------------------------
// weather, series, auto-intro, equaliser, DSP

TSchedulerCommandServices& CommandServices() { return CU().Services; }

// Starts a weather update. Source 1, and source 0 with a key of its own, may run at any time;
// otherwise 30 minutes must lie between two updates. Without player settings source 1 is assumed.
void ProcessWeatherCommand(const QString& Cmd) {
    const TPlayerIni* p = com_settings::PlayerIni();
    const int source = p ? p->WeatherDataSource : 1;
    const bool unlimited = source == 1 || (source == 0 && p && !p->OpenWeatherMapApiKey.isEmpty());
    const qint64 now = hv_utils::TickCount64();
    // With a stamp of 1000000 ms, a command at 2000000 is skipped (1000000 < 1800000) and one at
    // 2800000 runs. A skipped command does not move the stamp.
    if (!unlimited && CU().WeatherStamp != 0 && now - CU().WeatherStamp < 1800000) {
        cv_report::AddReport(QStringLiteral("Weather command skipped: rate limitation."), rtSystem);
        return;
    }
    // Set before the start, because the failure call below resets it; set afterwards, it would
    // undo a reset made during the start.
    CU().WeatherStamp = now;
    if (CU().Services.StartWeather)
        CU().Services.StartWeather(Cmd, [] {
            cv_utils::ReportPlaybackError(QStringLiteral("Weather update failed."));
            // A failed update does not count against the limit, so the next command may try again
            // at once.
            CU().WeatherStamp = 0;
        });
}

qint64 WeatherStamp() { return CU().WeatherStamp; }

// Handles "series advance" followed by a source, in quotes or not; other forms are ignored without
// a message.
void ProcessSeriesCommand(const QString& Cmd) {
    const QString rest = Cmd.mid(7);
    if (!rest.startsWith(QLatin1String("advance "), Qt::CaseInsensitive)) return;
    QString source = rest.mid(8);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (source.size() >= 2 && source.startsWith(QLatin1Char('\'')) && source.endsWith(QLatin1Char('\'')))
        source = source.mid(1, source.size() - 2);
    if (CU().Services.AdvanceSeries) {
        CU().Services.AdvanceSeries(source);
        return;
    }
    // The program's track list (its state object, dm_services Library.TrackList).
    const auto& tl = dm_services::Services().Library.TrackList;
    // The cast gives nullptr for a missing list or one of another type, and the command then does
    // nothing.
    if (auto* list = dynamic_cast<TTrackList*>(tl ? tl() : nullptr)) list->AdvanceSeries(source);
}

// Switches the auto jingles named in a comma-separated list on or off in the current profile. The
// whole command is lowered first, which does no harm to the names because they are compared
// without regard to case.
void ProcessAutoIntroCommand(const QString& Cmd) {
    QString rest = Cmd.toLower().mid(10);
    bool on;
    if (rest.startsWith(QLatin1String("enable"))) {
        on = true;
        // Skips "enable" and the blank after it, 7 characters; "disable" takes 8.
        rest = rest.mid(7);
    } else if (rest.startsWith(QLatin1String("disable"))) {
        on = false;
        rest = rest.mid(8);
    } else {
        cv_utils::ReportPlaybackError(QStringLiteral("autintro: invalid command cyntax"));
        return;
    }
    TProfile* profile = com_settings::CurrentProfile();
    if (!profile) return;
    TAutoJingles* list = profile->AutoJingles();
    for (const QString& n : SplitNames(rest))
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->Name.trimmed().compare(n, Qt::CaseInsensitive) == 0) list->Items(i)->Enabled = on;
}

// Loads a named preset into the first built-in equaliser of the main DSP chain. An unknown preset
// is reported and leaves the equaliser as it was.
void ProcessEqPresetCommand(const QString& Cmd) {
    const QString name = Cmd.mid(9);
    TDSPManager* m = MainDSP();
    if (!m || !m->DSPList()) return;
    TDSPItemC* eq = nullptr;
    for (int i = 0; i < m->DSPList()->Count() && !eq; ++i) {
        TDSPItemC* it = m->DSPList()->Items(i);
        if (it->T == TDSPItemC::dspIntegrated && it->IntDSPKind == TDSPItemC::dspEqualizer) eq = it;
    }
    if (!eq) return;
    cv_dspmanager::TEqBands bands{};
    if (!cv_dspmanager::LoadEqPreset(name, bands)) {
        cv_utils::ReportPlaybackError(QStringLiteral("Equalizer preset \"%1\" not found.").arg(name));
        return;
    }
    const TSystemIni* s = com_settings::SystemIni();
    // Limited to the size of the preset array, so a larger configured band count cannot read past
    // its end.
    const int n = std::clamp(s ? s->BandsNum : 10, 0, cv_dspmanager::kEqPresetBands);
    QStringList params;
    for (int i = 0; i < n; ++i) params << QString::number(bands[size_t(i)]);
    eq->Params = params;
    eq->PresetName = name;
    if (CU().Services.RebindEqualizerWindow) CU().Services.RebindEqualizerWindow(eq);
    // The new values are stored in the item first, then shown and applied; without a DSP object of
    // this type only the stored values change.
    if (auto* d = dynamic_cast<TIntegratedDSP*>(eq->IntDsp.get())) d->UpdateDSP();
}

// Switches one DSP of the main chain; Index counts from 0, and an index outside the list is
// ignored.
void SetDSPState(qint32 Index, bool On) {
    TDSPManager* m = MainDSP();
    if (!m || !m->DSPList() || Index < 0 || Index >= m->DSPList()->Count()) return;
    m->DSPList()->Items(Index)->State = On ? TDSPItemC::psActive : TDSPItemC::psOff;
    if (On)
        m->StartDSP(Index);
    else
        m->StopDSP(Index);
}

// "dsp enable 2" switches on the second DSP, at index 1; "dsp disable" without a number switches
// all of them off. Both words must be in lower case.
void ProcessDSPCommand(const QString& Cmd) {
    const QStringList parts = Cmd.split(QLatin1Char(' '));
    if (parts.size() < 2) {
        cv_utils::ReportPlaybackError(QStringLiteral("\"dsp\" command not enough parameters"));
        return;
    }
    bool on;
    if (parts[1] == QLatin1String("enable"))
        on = true;
    else if (parts[1] == QLatin1String("disable"))
        on = false;
    else {
        cv_utils::ReportPlaybackError(QStringLiteral("\"dsp\" command invalid parameter"));
        return;
    }
    TDSPManager* m = MainDSP();
    if (parts.size() >= 3) {
        bool ok = false;
        qint32 n = parts[2].toInt(&ok);
        // Text that is no number becomes 0 and falls under the invalid index message below.
        if (!ok) n = 0;
        if (n <= 0) {
            cv_utils::ReportPlaybackError(QStringLiteral("\"dsp\" command: invalid index\""));
            return;
        }
        // A number beyond the end of the list is dropped without a message.
        if (m && m->DSPList() && n <= m->DSPList()->Count()) SetDSPState(n - 1, on);
        return;
    }
    if (m && m->DSPList())
        for (int i = 0; i < m->DSPList()->Count(); ++i) SetDSPState(i, on);
}

// ---------------------------------------------------------------------------------------
// Groups, events, colour tags, notepad

TColor ExtractColorTag(QString& Name) {
    // Cuts a colour tag off Name and returns its colour: "News[#000000FF]" leaves "News" and gives
    // 255, which is red. Name is shortened even when the tag cannot be read and clNone is
    // returned.
    const qsizetype p = Name.indexOf(QLatin1String("[#"));
    if (p < 0) return clNone;
    QString tag = Name.mid(p + 2);
    Name = Name.left(p);
    const qsizetype close = tag.indexOf(QLatin1Char(']'));
    if (close >= 0) tag.remove(close, 1);
    if (tag.isEmpty()) return clNone;
    // Eight hexadecimal digits are the colour number itself ($BBGGRR), as the event editor
    // writes it.
    static const QRegularExpression hex8(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    // Read as unsigned because values from 80000000 up do not fit a signed 32-bit number; the cast
    // turns them into negative colours. This test comes first, so eight decimal digits are taken
    // as hexadecimal too.
    if (hex8.match(tag).hasMatch()) return TColor(qint32(tag.toUInt(nullptr, 16)));
    // Brings the tag into a form the colour reader takes: "#FF" becomes "$FF" for hexadecimal,
    // "Red" becomes "clRed", and a leading digit stays as decimal.
    if (tag[0] == QLatin1Char('#'))
        tag[0] = QLatin1Char('$');
    else if (!tag[0].isDigit())
        tag = QStringLiteral("cl") + tag;
    TColor c;
    if (IdentToColor(tag, c)) return c;
    bool ok = false;
    qint64 v;
    if (tag.startsWith(QLatin1Char('$')))
        v = tag.mid(1).toLongLong(&ok, 16);
    else
        v = tag.toLongLong(&ok, 10);
    // Refuses unreadable numbers, single characters and values outside the 32-bit range before the
    // cast.
    if (!ok || tag.size() < 2 || v < INT32_MIN || v > INT32_MAX) return clNone;
    return TColor(qint32(v));
}

void SetGroupEnabled(const QString& Groups, bool Enabled) {
    const QStringList names = SplitNames(Groups);
    for (int i = 0; i < Events().Count(); ++i) {
        TSchedule* Q = Events()[i];
        // Works on a copy, so the colour tag stays in the event's own group name.
        QString g = Q->GroupName;
        ExtractColorTag(g);
        if (NameIn(g, names)) Q->EnabledEvent = Enabled;
    }
    // The lists are rebuilt once after the loop, whether or not a group matched.
    RebuildLists();
}

// Switches every event whose name is in the list; events sharing a name change together.
void SetEventEnabled(const QString& Names, bool Enabled) {
    const QStringList names = SplitNames(Names);
    for (int i = 0; i < Events().Count(); ++i)
        if (NameIn(Events()[i]->TaskName, names)) Events()[i]->EnabledEvent = Enabled;
    RebuildLists();
}

// Loads text into a notepad tab and returns an empty text on success, otherwise the error message.
// After the first ten characters, "Z2 Info;Hello" puts "Hello" into the tab "Info" of zone 2.
QString ProcessNotepadCommand(const QString& Cmd) {
    const QString invalid = QStringLiteral("Invalid command syntax");
    QString rest = Cmd.mid(10);
    if (rest.isEmpty()) return invalid;
    qint32 zone = -1;
    if (rest.startsWith(QLatin1Char('Z'), Qt::CaseInsensitive)) {
        // Without a digit after the Z the zone is 0, which the check at the end refuses.
        zone = rest.size() > 1 && rest[1].isDigit() ? rest[1].digitValue() : 0;
        // Drops the Z, the digit and the separator after it.
        rest = rest.mid(3);
    }
    const qsizetype semi = rest.indexOf(QLatin1Char(';'));
    if (semi < 0) return invalid;
    const QString caption = rest.left(semi);
    const QString content = rest.mid(semi + 1).trimmed();
    const QString missing = QStringLiteral("Specified notepad tab does not exist.");
    const auto& load = CU().Services.LoadNotepad;
    if (!load) return missing;
    if (zone == -1) {
        // Without a zone, zone 2 is asked first and zone 3 only when zone 2 has no such tab.
        if (load(2, caption, content) || load(3, caption, content)) return QString();
        return missing;
    }
    if ((zone == 2 || zone == 3) && load(zone, caption, content)) return QString();
    return missing;
}

// ---------------------------------------------------------------------------------------

void InstallSchedulerCommands() {
    // Fills the shared command table; until this has run, the commands set here do not lead to
    // this code.
    auto& c = dm_services::Services().Commands;
    c.GetRandomPlaylist = GetRandomPlaylist;
    c.ProcessRunCommand = ProcessRunCommand;
    c.StartDownload = thrd_download::StartDownload;
    c.StartGenerator = thrd_createplaylist::StartGenerator;
    c.TakeNextRequestedSong = cv_songrequest::TakeNextRequestedSong;
    c.ProcessGetfileCommand = ProcessGetfileCommand;
    c.ProcessWeatherCommand = ProcessWeatherCommand;
    c.ProcessSeriesCommand = ProcessSeriesCommand;
    c.ProcessSendCommand = ProcessSendCommand;
    c.SetSerialPortLine = SetSerialPortLine;
    c.SetGroupEnabled = [](const QString& AGroups, bool AEnabled) {
        QString g = AGroups;
        // Groups are compared without their colour tags, so a tag in the command text has to go as
        // well or the name would not match.
        ExtractColorTag(g);
        SetGroupEnabled(g, AEnabled);
    };
    c.ProcessAutoIntroCommand = ProcessAutoIntroCommand;
    c.ProcessEqPresetCommand = ProcessEqPresetCommand;
    c.SetEventEnabled = SetEventEnabled;
    c.RunEventByName = RunEventByName;
    c.ProcessDSPCommand = ProcessDSPCommand;
    c.MarkGetfileFileUsed = MarkGetfileFileUsed;
    c.DeleteUsedGetfileFiles = DeleteUsedGetfileFiles;
}

// Returns the unit to its starting state, waiting for the workers first so that none is still
// running. The getfile list is only forgotten, its files stay on disk, and the entries in the
// shared command table stay set.
void ResetSchedulerCommands() {
    WaitCommandThreads();
    CU().Ports.clear();
    CU().Getfile.clear();
    CU().WeatherStamp = 0;
    CU().Services = TSchedulerCommandServices{};
    CU().Opener = nullptr;
}

} // namespace cv_scheduler
