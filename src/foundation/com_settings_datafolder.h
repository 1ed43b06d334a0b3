// Where the program keeps its data: the program folder, the data folder chosen through
// uid.ini and seeded on first use, the names of the small shared files and temporary files,
// the last-profile and running-time files, the custom-field names and the uptime.
// Folders are returned with a trailing '/'. Start-up runs on the main thread; the getters may
// be read from any thread once start-up has set the folders.
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace com_settings {

// The folder of the executable. Tests (and tools) set another one before InitDataFolder.
QString ProgramDir();
void SetProgramDir(const QString& dir);
inline QString ProgramFolder() { return ProgramDir(); }

// The data folder: settings, profiles, presets, logs and temporary files. Until
// InitDataFolder (or SetUserDir) runs it is the program folder.
QString UserDir();
void SetUserDir(const QString& dir);
inline QString DataFolder() { return UserDir(); }

// The installation id of uid.ini; empty = the data folder is the program folder.
QString InstallUID();

// The bases under which InitDataFolder puts the data folder: per user (default: the
// user's application data folder) and for all users (default: a folder under /var/lib).
// Empty values restore the defaults. For tests and packaging.
void SetDataFolderBases(const QString& perUser, const QString& allUsers);
// The vendor folder between a base and "Corvanta_" + UID.
inline constexpr const char* kVendorFolder = "Corvanta";

// Reads the program folder's uid.ini, chooses the data folder and seeds it: on first use the
// folders "Profile", "Log", "VoiceTracks" and the "Presets" tree; at every start "line.in",
// "line2.in" when absent, the "Style" and "Templates" trees without overwriting, the four
// shipped styles and "textconversion-example.txt" over the data folder's copies. Copy
// failures never stop start-up; their text is kept for GetInitError.
void InitDataFolder();
// "" or the errors met while seeding ("Profile init error: ..." / "Init error: ...").
QString GetInitError();

// Sets the names of run.ini, lastprofile.ini and resumeplayback.ini under "Profile/" of the
// data folder, and takes the running time carried over from earlier runs from run.ini.
void InitPathNames();
QString GetRunIniFileName();
QString GetLastProfileFileName();
QString GetResumePlaybackFileName();

// The path of the profile file in use.
QString CurrentProfileFN();
void SetCurrentProfileFN(const QString& fileName);
inline QString CurrentProfileFile() { return CurrentProfileFN(); }
inline QString CurrentProfileFileName() { return CurrentProfileFN(); }
// The per-profile window-position file: the profile path with its extension replaced by
// ".notespos".
QString GetNotesPosFileName(const QString& profileFileName);
// The shared window-position file: the data folder + "windowpos.ini".
QString GetWindowPosFileName();

// Writes the file name part of CurrentProfileFN to lastprofile.ini (then its ".bak");
// errors are ignored.
void SaveLastProfileName();
// Reads lastprofile.ini (restored from ".bak" when needed) and sets CurrentProfileFN to the
// data folder + "Profile/" + the stored file name (default "Default.prf"); errors are ignored.
void LoadLastProfileName();

// Running time: uptime since start-up plus the time carried over from earlier runs.
void SetStartTick(qint64 tick);
qint64 GetUptimeMs();
qint64 GetTotalRunningMs();
// Writes RunningTime (seconds) into run.ini (then its ".bak"); errors are ignored.
void SaveRunningTime();

// The first five non-blank lines of customfields.lst (none when the file is missing).
QStringList GetCustomFieldNames();

// The week starts on Monday in the user's locale (set by GetFirstDayOfWeek).
bool WeekStartsMonday();
void GetFirstDayOfWeek();

QString GetTagsListFileName();
// The restart marker "_tmp_restart" inside the data folder.
QString GetTmpRestartFileName();
// Names under "Temp/"; the Temp folder is created first.
QString GetPTempFileName();
QString GetLBTempFileName();
QString GetGNTempFileName(int N);
QString GetPlaylistWindowFileName();
// FileName is a list from the playlist-generator program (any six-digit number).
bool IsGNTempFileName(const QString& FileName);
// "tracks.db" in the data folder, or in its parent folder when InParent.
QString GetTracksDBFileName(bool InParent);

} // namespace com_settings
