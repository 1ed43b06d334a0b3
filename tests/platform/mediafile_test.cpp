/*
 * Runs one table of paths through openRegularFile and isRegularFile, which must agree on every
 * row: a regular file, a FIFO, a symlink to each, a folder, a device and a missing name. Links are
 * judged by what they point to.
 */
#include "mediafile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

// Each name is opened (or refused) at once: a FIFO without a writer must not hold the open.
TEST(MediaFile, OnlyRegularFilesOpenAndNothingElseBlocks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string file = base + "/a.mp3", fifo = base + "/fifo.mp3", link = base + "/link.mp3",
                      fifoLink = base + "/fifolink.mp3";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("abc", f);
        // Closing flushes the three bytes to the file, which the read in the loop counts on.
        std::fclose(f);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);

    struct Case {
        std::string path;
        bool opens;
        // Compared only when the open is refused, so rows that open leave it unchecked.
        const char* reason;
    };
    const Case cases[] = {
        {file, true, ""},
        {link, true, ""},
        {fifo, false, "not a regular file"},
        {fifoLink, false, "not a regular file"},
        {base, false, "not a regular file"},
        {"/dev/null", false, "not a regular file"},
        {base + "/missing.mp3", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        const int fd = platform::openRegularFile(c.path, &reason);
        EXPECT_EQ(fd >= 0, c.opens);
        EXPECT_EQ(platform::isRegularFile(c.path), c.opens);
        if (fd >= 0) {
            // One byte larger than the content: a result of 3 means the read met the end of the
            // file, not a full buffer.
            char buf[4] = {};
            EXPECT_EQ(::read(fd, buf, sizeof buf), 3); // reads block as usual once opened
            ::close(fd);
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}
