// Assigning tracks to file types: the folder rules and identifiers of the user types,
// prepared once and matched many times without file-system access; the file type of a track
// under the current profile, the voice-track test, the mix overlap of a track and the
// file-type check list (namespace cv_utils).
#pragma once
#include <QString>
#include <QtGlobal>
#include <vector>

class QListWidget;
class TFileTypesArray;
struct TPlaylistEntry;

namespace cv_utils {

// The user types of a profile (index 2 on) in matching form.
class TFileTypeMatcher {
public:
    // Appends the next user type (its index is 2 + the number added before).
    void Add(const QString& id, const QString& folders, int identSearch);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }

    // Index of the file type of a track, `defaultIdx` when none applies. A type whose folder
    // rule (a full path) holds the track's folder wins at once; otherwise the longest id found
    // in the track-type tag (else the title) wins, the first among equally long ones. A stream
    // address, text-to-speech, time-announcement, teaser, DTMF or line-in entry is also
    // matched by an id in its name; a type with identSearch 1 is matched by the tag only.
    int Match(const QString& fileName, const QString& title, const QString& identifier, int defaultIdx) const;

private:
    struct Item {
        QString id; // lower-cased
        int identSearch = 0;
        bool hasFolder = false;
        QString folder; // normalised folder rule
        bool folderWindows = false;
    };
    std::vector<Item> FItems;
    bool FAnyFolder = false;
};

// Index of the file type of a track under the current profile's file types, ADefault when
// none applies or no profile is loaded. The rules are prepared once per change of the types
// (no file access per call); safe from any thread.
qint32 GetFileTypeIdx(const QString& FileName, const QString& Title, const QString& Identifier, qint32 ADefault);

// True for a file in the voice-track folder, or for a playlist row (its track record and
// display title) whose file type is a user type marked as voice track.
bool IsVoiceTrack(const QString& FileName, const TPlaylistEntry* ItemTrack = nullptr,
                  const QString& ItemTitle = QString());

// The file type of one playlist row, remembered between calls: looked up again only when one
// of the row's texts (file name, item string, title, identifier) is another text than last
// time, when the current profile's file types change or, for the voice-track test, when the
// voice-track folder or the data folder changes. For a row asked many times a second (the
// remaining time of a long playlist). Safe from any thread; a copy starts empty.
class TFileTypeMemo {
public:
    TFileTypeMemo() = default;
    TFileTypeMemo(const TFileTypeMemo&) {}
    TFileTypeMemo& operator=(const TFileTypeMemo&) { return *this; }

    // GetFileTypeIdx(Entry.Filename, Title, Entry.Identifier, 1).
    qint32 Index(const TPlaylistEntry& Entry, const QString& Title) const;
    // IsVoiceTrack(FileName, &Entry, Title).
    bool VoiceTrack(const QString& FileName, const TPlaylistEntry& Entry, const QString& Title) const;

private:
    // Copies of the texts last looked at: while a copy is held, a change of the row's text
    // gives that text new data, so equal data pointers mean unchanged texts.
    mutable QString FFilename, FTitle, FIdentifier, FFolderFile;
    mutable quint64 FTypesGeneration = 0, FFolderGeneration = 0;
    mutable qint32 FIndex = 1;
    mutable bool FInVoiceFolder = false;
};

// Takes the overlap of the entry with its neighbours from Remaining (ms, kept at 0 or
// above): the mix time of its file type, or the part of its own mix point that lies before
// its cue-out; then the mixed-in start (MixStart after the cue-in).
void SubtractMixTime(const TPlaylistEntry& Entry, qint32& Remaining);

// Fills the list with check boxes: "Music" first when WithMusic (ticked when the first line
// of SelectedIds is empty), then every user type by name, ticked when its Id is one of the
// lines (letter case ignored). The first entry is selected; the background is the profile's
// playlist colour.
void FillFileTypesList(QListWidget* List, bool WithMusic, const QString& SelectedIds, const TFileTypesArray* FileTypes);

} // namespace cv_utils
