// The items of the additional track information in an APEv2 tag: names, write order,
// encodings and the values of missing or malformed items.
#include <variant>
#include <vector>

#include "APETag.h"
#include "TagEdit.h"

namespace {

using TText = QString TPlaylistEntry::*;
using TInt = qint32 TPlaylistEntry::*;
using TFloat = double TPlaylistEntry::*;
using TBool = bool TPlaylistEntry::*;

// One tag item tied to the record member it fills. The alternative held by Field selects text,
// integer, decimal or yes/no handling in both directions, so a new item needs only a row in the
// table below.
struct TItem {
    const char* Name;
    std::variant<TText, TInt, TFloat, TBool> Field;
    // Taken when the item is missing or is no number. The other kinds ignore it and fall back to
    // empty text, 0.0 or false.
    qint32 Default = 0; // integers
};

// The items in the order they are written.
const std::vector<TItem>& Items()
{
    // Built once, at the first call. A default of -1 keeps a missing position apart from a stored
    // 0.
    static const std::vector<TItem> items = {
        {"BPM", &TPlaylistEntry::BPM},
        {"Rating", &TPlaylistEntry::Rating, 0},
        {"Gender", &TPlaylistEntry::Gender, 0},
        {"Language", &TPlaylistEntry::Language},
        {"CVLastPlayed", &TPlaylistEntry::DateLastPlayed},
        {"CVLastPlayedHistory", &TPlaylistEntry::LastPlayedHistory},
        {"CVDateAdded", &TPlaylistEntry::DateAdded},
        {"PlayCount", &TPlaylistEntry::PlayCount, 0},
        {"Intro", &TPlaylistEntry::Intro, -1},
        {"Outro", &TPlaylistEntry::Outro, -1},
        {"CueIn", &TPlaylistEntry::CueIn, -1},
        {"CueOut", &TPlaylistEntry::CueOut, -1},
        {"FadeIn", &TPlaylistEntry::FadeIn, -1},
        {"FadeOut", &TPlaylistEntry::FadeOut, -1},
        {"MixPoint", &TPlaylistEntry::MixPoint, -1},
        {"HookIn", &TPlaylistEntry::HookIn, -1},
        {"HookOut", &TPlaylistEntry::HookOut, -1},
        {"VoiceIns", &TPlaylistEntry::VoiceIns, -1},
        {"VoiceInsParams", &TPlaylistEntry::VoiceInsParams},
        {"MixStart", &TPlaylistEntry::MixStart, -1},
        {"PlaybackLevel", &TPlaylistEntry::Level},
        {"CVIdentifier", &TPlaylistEntry::Identifier},
        {"DisableSong", &TPlaylistEntry::DisableSong},
        {"StartDate", &TPlaylistEntry::StartDate},
        {"EndDate", &TPlaylistEntry::EndDate},
        {"TagsList", &TPlaylistEntry::TagsList},
    };
    return items;
}

// Turns the zero-based array index into the one-based item name: 0 gives CVField1, 4 gives
// CVField5.
QByteArray CVFieldName(int i) { return "CVField" + QByteArray::number(i + 1); }

} // namespace

// Hands every item to EditField, empty texts and -1 values included. Tag fields of other names are
// not touched here.
void TTagManager::AddInfoToAPE(const TPlaylistEntry& Entry, TAPETag& Tag)
{
    // get_if yields null for the alternatives the variant does not hold, so one branch runs per
    // item. In Entry.**f the inner star gives the member pointer, which .* then applies to Entry.
    for (const TItem& item : Items()) {
        const QByteArray name(item.Name);
        if (auto* f = std::get_if<TText>(&item.Field))
            Tag.EditField(name, (Entry.**f).toUtf8());
        else if (auto* i = std::get_if<TInt>(&item.Field))
            Tag.EditField(QString::fromLatin1(name), int(Entry.**i));
        else if (auto* d = std::get_if<TFloat>(&item.Field))
            Tag.EditField(QString::fromLatin1(name), Entry.**d);
        else if (auto* b = std::get_if<TBool>(&item.Field))
            Tag.EditField(name, QByteArray(Entry.**b ? "1" : "0"));
    }
    for (int i = 0; i < 5; ++i)
        Tag.EditField(CVFieldName(i), Entry.CVField[i].toUtf8());
}

// Overwrites every member of the table and all five CVField texts, so older values do not survive
// a tag that lacks them. ReadAddInfoAPE therefore returns before this call when it found no valid
// tag; otherwise the entry would be reset to defaults.
void TTagManager::APEToAddInfo(const TAPETag& Tag, TPlaylistEntry& Entry)
{
    for (const TItem& item : Items()) {
        const QByteArray value = Tag.SeekField(item.Name);
        if (auto* f = std::get_if<TText>(&item.Field)) {
            Entry.**f = QString::fromUtf8(value);
        } else if (auto* i = std::get_if<TInt>(&item.Field)) {
            bool ok = false;
            // Spaces around the digits are accepted, but the whole text must be a number that fits
            // an int: " 1200 " gives 1200, while "12a" or an empty value gives Default.
            const int v = value.trimmed().toInt(&ok);
            Entry.**i = ok ? v : item.Default;
        } else if (auto* d = std::get_if<TFloat>(&item.Field)) {
            bool ok = false;
            const double v = value.trimmed().toDouble(&ok);
            Entry.**d = ok ? v : 0.0;
        } else if (auto* b = std::get_if<TBool>(&item.Field)) {
            // Compared without trimming: only the exact text 1 means true.
            Entry.**b = value == "1";
        }
    }
    for (int i = 0; i < 5; ++i)
        Entry.CVField[i] = QString::fromUtf8(Tag.SeekField(CVFieldName(i)));
    // Unlike the table items, a gain already in the entry wins and the tag fills only an empty
    // one. AddInfoToAPE writes neither gain.
    if (Entry.ReplayGain_T.isEmpty())
        Entry.ReplayGain_T = QString::fromUtf8(Tag.SeekField("REPLAYGAIN_TRACK_GAIN"));
    if (Entry.ReplayGain_A.isEmpty())
        Entry.ReplayGain_A = QString::fromUtf8(Tag.SeekField("REPLAYGAIN_ALBUM_GAIN"));
}

