/*
 * Picks the data folder from uid.ini, fills it from the program folder and builds the paths of the
 * small files kept there. The strings live in one record behind a mutex, while the running-time
 * figures and the week flag are separate atomics. InitDataFolder has to run before InitPathNames,
 * since the ini paths are built from UserDir at that moment and do not follow a later change of
 * folder. SaveLastProfileName and SaveRunningTime do nothing until those paths are set.
 */
#include "com_settings_datafolder.h"

#include <cstdio>

#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_utils_files.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"

namespace com_settings {
namespace {

// An empty string means not set: ProgramDir, UserDir and the two base getters then supply a
// default.
struct Folders {
    std::mutex mutex;
    QString programDir;
    QString userDir;
    QString installUID;
    QString perUserBase;
    QString allUsersBase;
    QString initError;
    QString runIni;
    QString lastProfileIni;
    QString resumePlaybackIni;
    QString currentProfileFN;
};

Folders& folders()
{
    static Folders f;
    return f;
}

std::atomic<qint64> gStartTick{0};
std::atomic<qint64> gCarriedRunningMs{0};
std::atomic<bool> gWeekStartsMonday{false};

QString withSlash(QString dir)
{
    // An empty path stays empty, because a lone "/" would name the root folder and no longer count
    // as not set.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The pointer to member lets one locked accessor serve the string fields; the returned copy stays
// usable after the lock is gone.
QString get(QString Folders::*field)
{
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.*field;
}

void set(QString Folders::*field, const QString& value)
{
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.*field = value;
}

bool isWritableFolder(const QString& dir)
{
    const QFileInfo fi(dir);
    return fi.isDir() && fi.isWritable();
}

QString perUserBase()
{
    const QString base = get(&Folders::perUserBase);
    return base.isEmpty() ? withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) : base;
}

QString allUsersBase()
{
    const QString base = get(&Folders::allUsersBase);
    return base.isEmpty() ? QStringLiteral("/var/lib/") : base;
}

// Copies a single file; with `overwrite` an existing target is replaced, else kept. The copy
// is renamed into place once whole: a failed copy (a full disk) leaves the old file, or none,
// never a cut one that a later start would keep.
bool copyFile(const QString& source, const QString& target, bool overwrite)
{
    return (QFile::exists(target) && !overwrite) || hv_utils::CopyFileAtomic(source, target).isEmpty();
}

void addInitError(const QString& text)
{
    Folders& f = folders();
    // Reading and appending happen under one lock. Calling get or set here would lock the same
    // non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.initError.isEmpty())
        f.initError += QLatin1Char('\n');
    f.initError += text;
}

// Copies a tree without overwriting; a failure is recorded with `prefix`.
void seedTree(const QString& source, const QString& target, const QString& prefix)
{
    try {
        hv_utils::CopyDirectory(source, target, false, true);
    } catch (const hv_utils::EDirCopyException& e) {
        addInitError(prefix + e.Message());
    }
}

void seedDataFolder(const QString& programDir, const QString& userDir)
{
    QDir dataDir(userDir);
    // The Profile folder marks a data folder that is already set up, so presets the user has
    // deleted are not copied back at the next start.
    if (!QFileInfo(userDir + QStringLiteral("Profile")).isDir()) {
        for (const char* sub : {"Profile", "Log", "VoiceTracks"})
            dataDir.mkpath(QLatin1String(sub));
        seedTree(programDir + QStringLiteral("Presets"), userDir + QStringLiteral("Presets"),
                 QStringLiteral("Profile init error: "));
    }
    for (const char* name : {"line.in", "line2.in"}) {
        const QString source = programDir + QLatin1String(name);
        if (QFile::exists(source))
            copyFile(source, userDir + QLatin1String(name), false);
    }
    seedTree(programDir + QStringLiteral("Style"), userDir + QStringLiteral("Style"), QStringLiteral("Init error: "));
    // The tree copy keeps existing files, so these four are copied again with overwrite to bring
    // in the program's current versions. A user's changes under these names last only until the
    // next start.
    for (const char* style : {"Light", "Dark", "Flat", "Black"}) {
        const QString name = QStringLiteral("Style/") + QLatin1String(style) + QStringLiteral(".cvstyle");
        if (QFile::exists(programDir + name) && !copyFile(programDir + name, userDir + name, true))
            addInitError(QStringLiteral("Init error: cannot copy ") + programDir + name);
    }
    seedTree(programDir + QStringLiteral("Templates"), userDir + QStringLiteral("Templates"),
             QStringLiteral("Init error: "));
    const QString example = QStringLiteral("textconversion-example.txt");
    if (QFile::exists(programDir + example))
        copyFile(programDir + example, userDir + example, true);
}

QString tempFile(const QString& name)
{
    const QString dir = UserDir() + QStringLiteral("Temp/");
    // Repeated on each request, in case Temp was deleted meanwhile. IsGNTempFileName creates the
    // folder too, as its reference name comes through here.
    QDir().mkpath(dir);
    return dir + name;
}

// lastprofile.ini and run.ini: the file is saved, then copied to ".bak". A failed save keeps
// the old file and is said in the event log.
void saveWithBackup(TIniFile& ini)
{
    // The backup follows a good save only, so a failed one leaves the earlier ".bak" in place.
    if (ini.UpdateFile())
        hv_utils::BackupFile(ini.FileName());
    else
        cv_utils::ReportPlaybackError(ini.ErrorString());
}

// Before reading: a missing or empty file comes back from ".bak"; a failure is ignored.
void restoreQuietly(const QString& fileName)
{
    try {
        hv_utils::RestoreFromBackup(fileName, true);
    } catch (const std::exception&) {
    }
}

const QString kGNTempPattern = QStringLiteral("GNTemp_%1.m3u8");

} // namespace

QString ProgramDir()
{
    QString dir = get(&Folders::programDir);
    // The first call fixes the folder. Before a QCoreApplication exists that is the working
    // folder, and it stays so until SetProgramDir replaces it.
    if (dir.isEmpty()) {
        dir = withSlash(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath());
        set(&Folders::programDir, dir);
    }
    return dir;
}

void SetProgramDir(const QString& dir)
{
    set(&Folders::programDir, withSlash(dir));
}

QString UserDir()
{
    const QString dir = get(&Folders::userDir);
    return dir.isEmpty() ? ProgramDir() : dir;
}

void SetUserDir(const QString& dir)
{
    set(&Folders::userDir, withSlash(dir));
}

QString InstallUID()
{
    return get(&Folders::installUID);
}

void SetDataFolderBases(const QString& perUser, const QString& allUsers)
{
    set(&Folders::perUserBase, withSlash(perUser));
    set(&Folders::allUsersBase, withSlash(allUsers));
}

void InitDataFolder()
{
    const QString programDir = ProgramDir();
    set(&Folders::initError, QString());
    const TIniFile uid(programDir + QStringLiteral("uid.ini"));
    const QString id = uid.ReadString(QStringLiteral("Settings"), QStringLiteral("UID"), QString());
    const QString allUsers = uid.ReadString(QStringLiteral("Settings"), QStringLiteral("Allusers"), QString());
    set(&Folders::installUID, id);

    // Without an id, a writable program folder serves as its own data folder and needs no seeding;
    // if it is not writable, a folder under one of the bases is used.
    if (id.isEmpty() && isWritableFolder(programDir)) {
        SetUserDir(programDir);
        return;
    }
    // A folder name from uid.ini must stay one plain name inside the base.
    QString folder = QStringLiteral("Corvanta_") + id;
    // Dots may stay, since the prefix keeps an id of ".." from becoming a bare parent reference;
    // "a/../b" is reduced to "a..b".
    folder.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    if (id.isEmpty())
        folder = QStringLiteral("Corvanta");
    const QString base = allUsers == QLatin1String("A") ? allUsersBase() : perUserBase();
    const QString userDir = base + QLatin1String(kVendorFolder) + QLatin1Char('/') + folder + QLatin1Char('/');
    // Set before the folder is created, so UserDir names it even when mkpath fails; that failure
    // is recorded and seeding is still tried.
    SetUserDir(userDir);
    if (!QDir().mkpath(userDir))
        addInitError(QStringLiteral("Init error: cannot create the data folder %1").arg(userDir));
    seedDataFolder(programDir, userDir);
}

QString GetInitError()
{
    return get(&Folders::initError);
}

void InitPathNames()
{
    const QString profileDir = UserDir() + QStringLiteral("Profile/");
    set(&Folders::runIni, profileDir + QStringLiteral("run.ini"));
    set(&Folders::lastProfileIni, profileDir + QStringLiteral("lastprofile.ini"));
    set(&Folders::resumePlaybackIni, profileDir + QStringLiteral("resumeplayback.ini"));
    // Carry the running time of earlier runs over, so SaveRunningTime keeps adding to it.
    restoreQuietly(GetRunIniFileName());
    const TIniFile run(GetRunIniFileName());
    // Seconds become milliseconds: 90 in the file gives 90000, and a negative value counts as 0.
    // Run this once per start, because rereading the file after SaveRunningTime would count the
    // current uptime twice.
    gCarriedRunningMs = qMax<qint64>(0, run.ReadInt64(QStringLiteral("Stats"), QStringLiteral("RunningTime"), 0)) * 1000;
}

QString GetRunIniFileName()
{
    return get(&Folders::runIni);
}

QString GetLastProfileFileName()
{
    return get(&Folders::lastProfileIni);
}

QString GetResumePlaybackFileName()
{
    return get(&Folders::resumePlaybackIni);
}

QString CurrentProfileFN()
{
    return get(&Folders::currentProfileFN);
}

void SetCurrentProfileFN(const QString& fileName)
{
    set(&Folders::currentProfileFN, fileName);
}

QString GetNotesPosFileName(const QString& profileFileName)
{
    QString fn = profileFileName;
    const qsizetype dot = fn.lastIndexOf(QLatin1Char('.'));
    // A dot is an extension only after the last separator of either kind. "a/x.prf" becomes
    // "a/x.notespos", but in "a.b/list" the dot at 1 precedes the slash at 3, so the name stays
    // whole and gives "a.b/list.notespos".
    if (dot > fn.lastIndexOf(QLatin1Char('/')) && dot > fn.lastIndexOf(QLatin1Char('\\')))
        fn.truncate(dot);
    return fn + QStringLiteral(".notespos");
}

QString GetWindowPosFileName()
{
    return UserDir() + QStringLiteral("windowpos.ini");
}

void SaveLastProfileName()
{
    const QString fn = GetLastProfileFileName();
    if (fn.isEmpty())
        return;
    QDir().mkpath(QFileInfo(fn).path());
    TIniFile ini(fn);
    // Backslashes are turned first, in a temporary copy, because QFileInfo does not split at them
    // on every platform: "D:\x\My.prf" is stored as "My.prf".
    ini.WriteString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"),
                    QFileInfo(QString(CurrentProfileFN()).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName());
    saveWithBackup(ini);
}

void LoadLastProfileName()
{
    QString name = QStringLiteral("Default.prf");
    const QString fn = GetLastProfileFileName();
    if (!fn.isEmpty()) {
        restoreQuietly(fn);
        const TIniFile ini(fn);
        name = ini.ReadString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"), name);
    }
    // Only the file name counts: a stored path (Windows-style or not) never leaves the
    // data folder's Profile folder.
    name = QFileInfo(name.replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // A stored path ending in a slash leaves an empty name, and the dot names stand for folders;
    // these cases fall back to the default profile.
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("Default.prf");
    SetCurrentProfileFN(UserDir() + QStringLiteral("Profile/") + name);
}

// The tick must come from the clock of hv_utils::TickCount64. Until it is set the start is 0, and
// the uptime equals the raw tick count.
void SetStartTick(qint64 tick)
{
    gStartTick = tick;
}

qint64 GetUptimeMs()
{
    return hv_utils::TickCount64() - gStartTick;
}

qint64 GetTotalRunningMs()
{
    return GetUptimeMs() + gCarriedRunningMs;
}

void SaveRunningTime()
{
    const QString fn = GetRunIniFileName();
    if (fn.isEmpty())
        return;
    QDir().mkpath(QFileInfo(fn).path());
    TIniFile ini(fn);
    // The total already includes the carried time, so repeated saves in one run replace the value
    // instead of adding to it. The division drops the part-second: 61999 ms is stored as 61.
    ini.WriteInt64(QStringLiteral("Stats"), QStringLiteral("RunningTime"), GetTotalRunningMs() / 1000);
    saveWithBackup(ini);
}

QStringList GetCustomFieldNames()
{
    QStringList names;
    QFile f(UserDir() + QStringLiteral("customfields.lst"));
    if (!f.open(QIODevice::ReadOnly))
        return names;
    const QString text = hv_inifile::DecodeText(f.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString name = line;
        if (name.endsWith(QLatin1Char('\r')))
            name.chop(1);
        // Trimming serves only this test; a kept name retains its outer spaces. Skipped lines take
        // no place among the five, so "Mood", "", "Key" yields Key as the second name.
        if (name.trimmed().isEmpty())
            continue;
        names << name;
        if (names.size() == 5)
            break;
    }
    return names;
}

bool WeekStartsMonday()
{
    return gWeekStartsMonday;
}

void GetFirstDayOfWeek()
{
    // The answer is cached here: WeekStartsMonday reports false until this has run.
    gWeekStartsMonday = QLocale().firstDayOfWeek() == Qt::Monday;
}

QString GetTagsListFileName()
{
    return UserDir() + QStringLiteral("tagslist.lst");
}

QString GetTmpRestartFileName()
{
    return UserDir() + QStringLiteral("_tmp_restart");
}

QString GetPTempFileName()
{
    return tempFile(QStringLiteral("ptemp.dat"));
}

QString GetLBTempFileName()
{
    return tempFile(QStringLiteral("LBTemp.m3u8"));
}

QString GetGNTempFileName(int N)
{
    return tempFile(kGNTempPattern.arg(N, 6, 10, QLatin1Char('0')));
}

QString GetPlaylistWindowFileName()
{
    return tempFile(QStringLiteral("PlaylistWindow.m3u8"));
}

bool IsGNTempFileName(const QString& FileName)
{
    const QString reference = GetGNTempFileName(0);
    const QString& name = FileName;
    // The last 11 characters, six digits and ".m3u8", are cut from both names and the rest is
    // compared, so the reference ends in "Temp/GNTemp_". The folder takes part in the comparison:
    // a bare file name without its path does not match.
    return name.size() > 11 && name.left(name.size() - 11).compare(reference.left(reference.size() - 11),
                                                                    Qt::CaseInsensitive) == 0;
}

QString GetTracksDBFileName(bool InParent)
{
    if (!InParent)
        return UserDir() + QStringLiteral("tracks.db");
    QDir dir(UserDir());
    dir.cdUp();
    // absolutePath normally has no trailing slash, so withSlash adds it: /a/b/ leads to /a and
    // then /a/tracks.db.
    return withSlash(dir.absolutePath()) + QStringLiteral("tracks.db");
}

} // namespace com_settings
