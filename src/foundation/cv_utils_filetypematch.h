// Assigning tracks to file types: the folder rules and identifiers of the user types,
// prepared once and matched many times without file-system access (namespace cv_utils).
#pragma once
#include <QString>
#include <vector>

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

} // namespace cv_utils
