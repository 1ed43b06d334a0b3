#include "cv_utils.h"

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
    for (const Type& t : types)
        m.Add(t.id, t.folder, t.identSearch);
    struct Case {
        const char* name;
        const char* file;
        const char* title;
        const char* tag;
        int expected;
    };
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
    EXPECT_EQ(folders.Match("/srv/Jingles/a.mp3", "", "", 1), 2);
    EXPECT_EQ(folders.Match("/srv/Jingles", "", "", 1), 1);        // the folder of it is /srv
    EXPECT_EQ(folders.Match("/srv/jingles/a.mp3", "", "", 1), 1);  // Linux paths keep their case
    EXPECT_EQ(folders.Match("/srv/Jingles/sub/a.mp3", "", "", 1), 2);
    EXPECT_EQ(cv_utils::TFileTypeMatcher().Match("/a.mp3", "", "", 9), 9);
}
