/*
 * Checks how an entry of a playlist gets its file type and what follows from that type. The first
 * test feeds a matcher by hand with ids and folders; the later ones register a profile as the
 * current one and go through the lookups that read it. Mix overlap, voice tracks and the
 * remembered answer build on that lookup, so an edit to the profile must show in them at once. The
 * last tests cover the check list of types and the font for dialogs. The current profile and the
 * global settings are shared by the process and are reset after a profile test.
 */
#include "cv_utils.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(FileTypeMatcher, TypeAssignment) {
    cv_utils::TFileTypeMatcher m;
    struct Type {
        const char* id;
        const char* folder;
        int identSearch;
    };
    // Indexes 2..7.
    const Type types[] = {{"ident", "", 0}, {"jingle", "D:\\Jingles", 0}, {"id", "", 0},
                          {"news", "", 1},  {"ident", "", 0},            {"radio1", "", 0}};
    // Indexes follow the order of the calls and start at 2, so moving a row of the table changes
    // the expected numbers.
    for (const Type& t : types)
        m.Add(t.id, t.folder, t.identSearch);
    struct Case {
        const char* name;
        const char* file;
        const char* title;
        const char* tag;
        int expected;
    };
    // The fallback -7 cannot be an index, so a case that expects it shows that no type matched.
    // For "ident-news" the ids "ident", "news" and "id" all occur; the five letters of "ident"
    // win, and index 2 comes before its twin at 6.
    const Case cases[] = {
        {"folder beats a matching tag", "D:\\Jingles\\Top\\x.mp3", "", "ident", 3},
        {"folder rule is not a prefix match", "D:\\Jingles2\\x.mp3", "", "", -7},
        {"longest id wins, first among equals", "/m/a.mp3", "", "ident-news", 2},
        {"short id alone", "/m/a.mp3", "", "my id", 4},
        {"title used without tag", "/m/a.mp3", "Station ID", "", 4},
        {"tag-only type not chosen by title", "/m/a.mp3", "news at nine", "", -7},
        {"tag-only type chosen by tag", "/m/a.mp3", "", " NEWS ", 5},
        {"stream address containing the id", "http://radio1.example/live", "", "", 7},
        {"file path containing the id does not count", "/radio1/song.mp3", "song", "", -7},
        {"stream: id in the tag alone is not enough", "http://x.example/live", "", "radio1", -7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.Match(c.file, c.title, c.tag, -7), c.expected) << c.name;

    cv_utils::TFileTypeMatcher folders;
    folders.Add("x", "/srv/Jingles", 0);
    // A folder type also claims files in its subfolders, but not the entry that has the folder's
    // own path.
    EXPECT_EQ(folders.Match("/srv/Jingles/a.mp3", "", "", 1), 2);
    EXPECT_EQ(folders.Match("/srv/Jingles", "", "", 1), 1);        // the folder of it is /srv
    EXPECT_EQ(folders.Match("/srv/jingles/a.mp3", "", "", 1), 1);  // Linux paths keep their case
    EXPECT_EQ(folders.Match("/srv/Jingles/sub/a.mp3", "", "", 1), 2);
    // With no types added, the caller's fallback comes back unchanged.
    EXPECT_EQ(cv_utils::TFileTypeMatcher().Match("/a.mp3", "", "", 9), 9);

    // Entries that are not files have no folder: a type for the whole disk or for the working
    // folder does not claim them before the Id test.
    for (const QString& everything : {QStringLiteral("/"), QDir::currentPath()}) {
        cv_utils::TFileTypeMatcher disk;
        disk.Add("", everything, 0); // 2
        disk.Add("radio1", "", 0);   // 3
        disk.Add("hello", "", 0);    // 4
        // The folder of type 2 covers everything on disk, so a result of 2 here would mean that an
        // entry was wrongly treated as a file. The speech entry finds "hello" in its own text and
        // gets 4.
        const Case special[] = {
            {"stream with the id", "http://radio1.example/live", "", "", 3},
            {"stream with a tag", "http://x.example/live", "", "radio1", -7},
            {"speech entry", "tts=hello", "", "", 4},
            {"DTMF entry", "dtmf=123", "", "", -7},
            {"container", "container=a|b", "", "", -7},
        };
        for (const Case& c : special)
            EXPECT_EQ(disk.Match(c.file, c.title, c.tag, -7), c.expected) << c.name << " " << everything.toStdString();
        // The folder rule comes before the id test: the tag would give 3, but the file lies below
        // the claimed folder.
        EXPECT_EQ(disk.Match(QDir(everything).filePath("sub/a.mp3"), "", "radio1", -7), 2) << "a file is still claimed";
    }
}

// ---------------------------------------------------------------------------------------
// The current profile's file types, voice tracks, mix overlap and the check list.

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"

#include <QListWidget>
#include <functional>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Registers a fresh profile for a test by its address. The tests edit its types directly and
// expect the lookups to follow without any further call.
class ProfileTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // A new profile: 0 reserved, 1 general (mix 2.5 s), 2 "commercial", 3 "stationid", ...
        com_settings::SetCurrentProfile(&profile);
    }
    void TearDown() override {
        // The registration has to go before the profile member is destroyed, or the global pointer
        // would outlive it.
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
    // Gives the type itself and not a copy, so that a test can edit it in place.
    TPlFileType* type(int i) { return profile.FileTypes()->GetItem(i); }
    TProfile profile;
};

TEST_F(ProfileTypes, LookupFollowsEditsOfTheProfile) {
    // The tag is compared without regard to case. The last argument is the fallback, here 1 for
    // the general type.
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "Commercial", 1), 2);
    type(2)->Id = "advert"; // an edit is seen by the next lookup
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "Commercial", 1), 1);
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "advert", 1), 2);
    type(3)->FileTypeFolders = "/srv/ids";
    // The folder of type 3 wins although the tag names type 2.
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/srv/ids/x.mp3", "", "advert", 1), 3);
    // With this set, the type is found by its tag only, so a title that equals its id falls back
    // to 1.
    type(3)->IdentSearch = 1;
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "stationid", "", 1), 1);
    profile.FileTypes()->Delete(2);
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "advert", 1), 1);

    TProfile other; // another profile registered: its own types
    com_settings::SetCurrentProfile(&other);
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "commercial", 1), 2);
    // The local profile is about to go out of scope and must not stay registered. Without a
    // profile there are no types, so the fallback is returned.
    com_settings::SetCurrentProfile(nullptr);
    EXPECT_EQ(cv_utils::GetFileTypeIdx("/m/a.mp3", "", "commercial", 1), 1);
}

// Remaining time is shortened by the part in which a track overlaps with the next one. Times are
// in milliseconds while the type's Mix is in seconds, so 0.5 takes off 500.
TEST_F(ProfileTypes, SubtractMixTimeRemovesTheRealOverlap) {
    type(2)->IsMix = false;
    type(3)->IsMix = true;
    type(3)->Mix = 0.5f;
    struct Case {
        const char* name;
        const char* tag;
        qint32 duration, mixPoint, cueIn, cueOut, mixStart, remaining, expected;
    };
    // A value of -1 means not set, and only then does the type's mix apply; a mix point of 0
    // switches it off. A cue-out at 198000 of 200000 already drops 2000 of the 3000 mix, which
    // leaves 1000 to subtract: 10000 becomes 9000. A mixed-in start counts from the cue-in: 4000
    // less 1000 takes off 3000.
    const Case cases[] = {
        {"general type mix", "", 200000, -1, -1, -1, -1, 10000, 7500},
        {"mix of the track's type", "stationid", 200000, -1, -1, -1, -1, 10000, 9500},
        {"type without mix", "commercial", 200000, -1, -1, -1, -1, 10000, 10000},
        {"own mix point, no cue-out", "", 200000, 3000, -1, -1, -1, 10000, 7000},
        {"cue-out cuts part of the mix", "", 200000, 3000, -1, 198000, -1, 10000, 9000},
        {"cue-out cuts more than the mix", "", 200000, 3000, -1, 195000, -1, 10000, 10000},
        {"cue-out beyond the end", "", 200000, 3000, -1, 250000, -1, 10000, 7000},
        {"never below 0", "", 200000, 3000, -1, -1, -1, 1000, 0},
        {"mixed-in start after the cue-in", "", 200000, 0, 1000, -1, 4000, 10000, 7000},
        {"mixed-in start without cue-in", "", 200000, 0, -1, -1, 4000, 10000, 6000},
    };
    for (const Case& c : cases) {
        TPlaylistEntry e;
        e.Filename = "/m/a.mp3";
        e.Identifier = c.tag;
        e.Duration = c.duration;
        e.MixPoint = c.mixPoint;
        e.CueIn = c.cueIn;
        e.CueOut = c.cueOut;
        e.MixStart = c.mixStart;
        qint32 remaining = c.remaining;
        cv_utils::SubtractMixTime(e, remaining);
        EXPECT_EQ(remaining, c.expected) << c.name;
    }
    // The type's mix comes from the current profile, so without one the time stays as it is.
    com_settings::SetCurrentProfile(nullptr);
    TPlaylistEntry e;
    qint32 remaining = 10000;
    cv_utils::SubtractMixTime(e, remaining);
    EXPECT_EQ(remaining, 10000) << "no profile: no type mix";
}

TEST_F(ProfileTypes, VoiceTracksByFolderOrType) {
    QTemporaryDir dir;
    com_settings::SetUserDir(dir.path());
    com_settings::CreateGlobalSettings(); // voice tracks in "<data>/VoiceTracks"
    const QString vt = dir.path() + "/VoiceTracks/";
    EXPECT_TRUE(cv_utils::IsVoiceTrack(vt + "a.mp3"));
    // The voice track folder does not include its subfolders, unlike the folder of a file type.
    EXPECT_FALSE(cv_utils::IsVoiceTrack(vt + "sub/a.mp3"));
    // The folder name has to match as a whole; a longer name with the same beginning does not
    // count.
    EXPECT_FALSE(cv_utils::IsVoiceTrack(dir.path() + "/VoiceTracks2/a.mp3"));

    TPlaylistEntry t;
    t.Filename = "/m/link.mp3";
    t.Identifier = "stationid";
    EXPECT_FALSE(cv_utils::IsVoiceTrack(t.Filename, &t, "Link")) << "no type marked";
    type(3)->VoiceTrack = true;
    EXPECT_TRUE(cv_utils::IsVoiceTrack(t.Filename, &t, "Link"));
    // The type is found through the row's tag, so with the file name alone only the folder can
    // decide.
    EXPECT_FALSE(cv_utils::IsVoiceTrack(t.Filename)) << "without a row";
    // Neither the empty tag nor the title "Link" names the marked type any more, so the answer
    // turns back to no.
    t.Identifier.clear();
    EXPECT_FALSE(cv_utils::IsVoiceTrack(t.Filename, &t, "Link"));
}

TEST_F(ProfileTypes, RememberedTypeFollowsTheRowAndTheSettings) {
    QTemporaryDir dir;
    com_settings::SetUserDir(dir.path());
    com_settings::CreateGlobalSettings(); // voice tracks in "<data>/VoiceTracks"
    TPlaylistEntry t;
    t.Filename = "/m/a.mp3";
    QString fn = t.Filename, title = "Band - Song";
    // One object serves all steps. A new one for each step would have nothing remembered and could
    // not give an outdated answer.
    const cv_utils::TFileTypeMemo memo;
    // Each step changes one thing the answer depends on; the remembered answer must equal a
    // fresh lookup after every step (and must change where the expected value says so).
    struct Step {
        const char* name;
        std::function<void()> change;
        int index;
        bool voice;
    };
    // The steps build on each other, so their order matters. Edits in place keep the length of the
    // text, which means a change has to be noticed by content. When type 2 is deleted, "stationid"
    // moves down from 3 to 2; the title still names it, so the index stays 2 and the voice mark
    // now comes from the type.
    const Step steps[] = {
        {"plain file", [] {}, 1, false},
        {"identifier set", [&] { t.Identifier = "Commercial"; }, 2, false},
        {"identifier edited in place", [&] { t.Identifier[0] = 'K'; }, 1, false},
        {"title names a type", [&] { t.Identifier.clear(); title = "StationID jingle"; }, 3, false},
        {"title edited in place", [&] { title[0] = 'X'; }, 1, false},
        {"type id edited", [&] { type(3)->Id = "jingle"; }, 3, false},
        {"type id no longer found", [&] { type(3)->Id = "sweeper"; }, 1, false},
        {"type folder holds the file", [&] { type(2)->FileTypeFolders = "/m"; }, 2, false},
        {"file moved out of the folder", [&] { t.Filename = "/n/a.mp3"; }, 1, false},
        {"type marked voice track", [&] {
             type(3)->Id = "stationid";
             type(3)->VoiceTrack = true;
             title = "StationID jingle";
         }, 3, true},
        {"file name in place into the type folder", [&] { t.Filename.replace(1, 1, "m"); }, 2, false},
        {"row file in the voice folder", [&] { fn = dir.path() + "/VoiceTracks/a.mp3"; }, 2, true},
        {"voice folder setting moved", [&] { com_settings::PlayerIni()->VoiceTracksFolder = "\\Other"; }, 2, false},
        {"data folder moved", [&] {
             com_settings::PlayerIni()->VoiceTracksFolder = "\\VoiceTracks";
             com_settings::SetUserDir(dir.path() + "/elsewhere");
         }, 2, false},
        {"data folder back", [&] { com_settings::SetUserDir(dir.path()); }, 2, true},
        {"type deleted", [&] { profile.FileTypes()->Delete(2); fn = "/m/a.mp3"; }, 2, true},
        {"no profile", [&] { com_settings::SetCurrentProfile(nullptr); }, 1, false},
    };
    for (const Step& s : steps) {
        s.change();
        // Comparing with a fresh lookup catches an outdated answer; the fixed number below catches
        // a case where both are wrong in the same way.
        EXPECT_EQ(memo.Index(t, title), cv_utils::GetFileTypeIdx(t.Filename, title, t.Identifier, 1)) << s.name;
        EXPECT_EQ(memo.Index(t, title), s.index) << s.name;
        // The file name is passed apart from the row, since the folder test uses it while the type
        // comes from the row and the title.
        EXPECT_EQ(memo.VoiceTrack(fn, t, title), cv_utils::IsVoiceTrack(fn, &t, title)) << s.name;
        EXPECT_EQ(memo.VoiceTrack(fn, t, title), s.voice) << s.name;
    }
}

TEST_F(ProfileTypes, CheckListOfTypes) {
    profile.PlaylistBg = 0x0000FF; // red as BGR
    QListWidget list;
    // The ids stand one to a line, with either kind of line end and in any case. The empty first
    // line goes with Music, and "saytime" with the type shown as Time Announcement.
    cv_utils::FillFileTypesList(&list, true, "\nCOMMERCIAL\r\nsaytime", profile.FileTypes());
    // Index 0 is reserved and gets no row, so row 0 shows type 1.
    ASSERT_EQ(list.count(), profile.FileTypes()->Count() - 1);
    EXPECT_EQ(list.item(0)->text(), "Music");
    for (int i = 0; i < list.count(); ++i) {
        const QString name = list.item(i)->text();
        const bool ticked = name == "Music" || name == "Commercial" || name == "Time Announcement";
        EXPECT_EQ(list.item(i)->checkState() == Qt::Checked, ticked) << name.toStdString();
    }
    EXPECT_EQ(list.currentRow(), 0);
    // The low byte is the red part; read the other way round, the background would be blue.
    EXPECT_EQ(list.palette().color(QPalette::Base), QColor(255, 0, 0));

    // Filling the same list again has to replace the old rows. With false the general type is left
    // out as well, which makes two rows fewer than there are types, and "x" ticks nothing at the
    // top.
    cv_utils::FillFileTypesList(&list, false, "x", profile.FileTypes());
    EXPECT_EQ(list.count(), profile.FileTypes()->Count() - 2);
    EXPECT_EQ(list.item(0)->text(), "Commercial");
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
}

TEST_F(ProfileTypes, AuxFontOnDialogs) {
    QWidget form;
    const QFont before = form.font();
    // Without a profile there is no font to take, so the form must keep the one it had.
    com_settings::SetCurrentProfile(nullptr);
    com_settings::ApplyAuxFont(&form);
    EXPECT_EQ(form.font(), before);
    com_settings::SetCurrentProfile(&profile);
    profile.AuxFont.Name = "DejaVu Sans";
    // A negative height gives the size of the letters in pixels, so -15 becomes a pixel size of
    // 15.
    profile.AuxFont.Height = -15;
    profile.AuxFont.Style = TFontDesc::fsBold;
    com_settings::ApplyAuxFont(&form);
    EXPECT_EQ(form.font().family(), "DejaVu Sans");
    EXPECT_EQ(form.font().pixelSize(), 15);
    EXPECT_TRUE(form.font().bold());
}

} // namespace
