// Kills in the middle of tag and artwork writes. A process writing tags is killed with
// SIGKILL before each step of the write (a forked copy of this program held at that step) and
// at random moments (forked copies, and the real tag helper program), over every format the
// tag library writes. Afterwards the file holds its audio (ffmpeg's md5 of the decoded
// samples), its APEv2 block, its attribute, owner and mode as before, and its tags are all
// old or all new.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "APETag.h"
#include "TagBackend.h"
#include "Tagger.h"
#include "TaggerExternal.h"
#include "clock.h"
#include "cv_helper.h"
#include "cv_safewrite.h"
#include "library_fixtures.h"
#include "test_util.h"

using cv_safewrite::TStep;

namespace {

QByteArray Enc(const QString& f) { return QFile::encodeName(f); }

struct TFormat {
    const char* name;
    const char* kind;
    bool ape; // an APEv2 block with additional information at the end of the file
};

const TFormat kFormats[] = {
    {"mp3 ID3v2.3 with ID3v1 and APEv2", "mp3", true}, {"mp3 ID3v2.4 with APEv2", "mp3", true},
    {"flac", "flac", false}, {"wav", "wav", false}, {"ogg", "ogg", true}, {"opus", "opus", true},
    {"m4a", "m4a", true}, {"wma", "wma", true}, {"tta", "tta", true},
};

// What must survive any kill, and the two tag states a file may be in.
struct TState {
    QByteArray bytes, audio, attribute, apeItems, picture;
    QString title, comment;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

QByteArray ApeItems(const QString& f)
{
    TAPETag t;
    if (!t.ReadFromFile(f) || !t.Exists())
        return {};
    QByteArray out;
    for (const TField& field : t.Fields())
        out += field.Name + '=' + field.Value + '\n';
    return out;
}

TState StateOf(const QString& f, bool withAudio)
{
    TState s;
    s.bytes = testutil::readFile(f);
    if (withAudio)
        s.audio = libfix::audioMd5(f);
    char buf[512];
    const ssize_t n = ::getxattr(Enc(f).constData(), "user.corvantainfo", buf, sizeof buf);
    s.attribute = n < 0 ? QByteArray("<none>") : QByteArray(buf, int(n));
    s.apeItems = ApeItems(f);
    TBasicTags b;
    QByteArray picture;
    TTaggerData d;
    b.Bind(d);
    d.need_picture = true;
    d.picture_data = &picture;
    if (TagBackend::ReadTag(f, d) == 0) {
        s.title = b.title;
        s.comment = b.comment;
        s.picture = picture;
    }
    struct stat st {};
    ::stat(Enc(f).constData(), &st);
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mode = st.st_mode & 07777;
    return s;
}

const QString kNewTitle = QStringLiteral("New title after the kill");
const QString kNewComment = QString(60000, u'n'); // far past any padding: the header grows

int WriteNewTags(const QString& f)
{
    TBasicTags b;
    b.title = kNewTitle;
    b.artist = QStringLiteral("Old artist");
    b.comment = kNewComment;
    TTaggerData d;
    b.Bind(d);
    return TagBackend::WriteTag(f, d);
}

class KillTableTest : public ::testing::Test {
protected:
    void SetUp() override { Tagger::InitTagLoader(); }
    void TearDown() override
    {
        cv_safewrite::SetStepHook(nullptr);
        Tagger::FreeTagLoader();
        platform::Clock::setInstance(nullptr);
    }

    // A file of the format with old tags, its block or attribute, owner 1234:5678, mode 0640:
    // made once per format, copied for every kill.
    static QString Prepare(const TFormat& fmt)
    {
        static QMap<QString, QByteArray> made;
        if (!made.contains(fmt.name))
            made[fmt.name] = testutil::readFile(Make(fmt));
        const QString f = libfix::newDir() + "/t." + QFileInfo(fmt.kind).fileName();
        EXPECT_TRUE(testutil::writeFile(f, made[fmt.name]));
        Dress(f);
        return f;
    }
    static void Dress(const QString& f)
    {
        EXPECT_EQ(::setxattr(Enc(f).constData(), "user.corvantainfo", "APETAGEX attribute", 18, 0), 0);
        EXPECT_EQ(::chown(Enc(f).constData(), 1234, 5678), 0);
        EXPECT_EQ(::chmod(Enc(f).constData(), 0640), 0);
    }
    static QString Make(const TFormat& fmt)
    {
        const QString f = libfix::copyOf(fmt.kind);
        if (QByteArray(fmt.name).contains("ID3v2.3"))
            libfix::tool("id3v2", {"-t", "Old title", "-a", "Old artist", "-c", "Old comment", f});
        else if (QByteArray(fmt.name).contains("ID3v2.4"))
            libfix::tool("eyeD3", {"-Q", "--to-v2.4", "-t", "Old title", "-a", "Old artist", "-c", "Old comment", f});
        else {
            TBasicTags b;
            b.title = QStringLiteral("Old title");
            b.artist = QStringLiteral("Old artist");
            b.comment = QStringLiteral("Old comment");
            TTaggerData d;
            b.Bind(d);
            EXPECT_EQ(TagBackend::WriteTag(f, d), 0) << fmt.name;
        }
        if (fmt.ape) {
            TAPETag ape;
            ape.EditField("CueIn", "1234");
            ape.EditField("PlayCount", "7");
            EXPECT_TRUE(ape.WriteToFile(f));
        }
        return f;
    }

    // The file after a kill: what must survive did, and the tags are those of the old file or
    // those of the same write left to finish (`fresh`).
    static void ExpectWhole(const QString& f, const TState& old, const TState& fresh)
    {
        const TState now = StateOf(f, false);
        EXPECT_EQ(now.uid, old.uid);
        EXPECT_EQ(now.gid, old.gid);
        EXPECT_EQ(now.mode, old.mode);
        EXPECT_EQ(now.attribute, old.attribute);
        EXPECT_EQ(now.apeItems, old.apeItems);
        if (now.bytes == old.bytes)
            return; // the old file, whole
        EXPECT_EQ(libfix::audioMd5(f), old.audio);
        EXPECT_TRUE(now.title == fresh.title && now.comment == fresh.comment && now.picture == fresh.picture)
            << "neither the old nor the new tags: title " << now.title.toStdString() << ", comment of "
            << now.comment.size() << " characters, picture of " << now.picture.size() << " bytes";
    }

    // Runs `write` in a forked copy of this program and kills it: at `step` when given (the
    // child waits there), else after `delayUs`. True when the kill came before the child
    // finished.
    static bool ForkAndKill(const std::function<int()>& write, std::optional<TStep> step, int delayUs)
    {
        int pipefd[2];
        if (::pipe(pipefd) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipefd[0]);
            if (step) {
                cv_safewrite::SetStepHook([&](TStep s, const QString&) {
                    if (s == *step) {
                        const char c = 'x';
                        (void)!::write(pipefd[1], &c, 1);
                        for (;;)
                            ::pause();
                    }
                    return 0;
                });
            } else {
                const char c = 's';
                (void)!::write(pipefd[1], &c, 1);
            }
            write();
            ::_exit(0);
        }
        ::close(pipefd[1]);
        char c = 0;
        pollfd p {pipefd[0], POLLIN, 0};
        const bool signalled = ::poll(&p, 1, 60000) > 0 && ::read(pipefd[0], &c, 1) == 1;
        if (signalled && !step)
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        bool killed = false;
        if (signalled)
            killed = ::kill(pid, SIGKILL) == 0;
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(pipefd[0]);
        return killed && WIFSIGNALED(status);
    }
};

// Killed before each step of a tag write: before the rename the old file is whole, after it
// the new one.
TEST_F(KillTableTest, KilledAtEachStep)
{
    const TStep steps[] = {TStep::Create, TStep::Copy,  TStep::Detach, TStep::Write,  TStep::Append,
                           TStep::Carry,  TStep::Flush, TStep::Check,  TStep::Rename, TStep::FlushFolder};
    for (const TFormat& fmt : kFormats) {
        SCOPED_TRACE(fmt.name);
        const QString pristine = Prepare(fmt);
        const TState old = StateOf(pristine, true);
        ASSERT_EQ(old.title, "Old title");
        const QString finished = Prepare(fmt);
        ASSERT_EQ(WriteNewTags(finished), 0);
        const TState fresh = StateOf(finished, false);
        ASSERT_EQ(fresh.title, kNewTitle);
        for (const TStep step : steps) {
            SCOPED_TRACE(cv_safewrite::StepName(step));
            const QString f = Prepare(fmt);
            const bool killed = ForkAndKill([&] { return WriteNewTags(f); }, step, 0);
            const bool reachable = fmt.ape || (step != TStep::Detach && step != TStep::Append);
            EXPECT_EQ(killed, reachable);
            ExpectWhole(f, old, fresh);
            if (killed)
                EXPECT_EQ(StateOf(f, false).bytes == old.bytes, step != TStep::FlushFolder);
        }
    }
}

// Killed at random moments of a tag write and of an artwork write (3 MB picture).
TEST_F(KillTableTest, KilledAtRandomMoments)
{
    const QByteArray picture = libfix::png(3 << 20);
    for (const TFormat& fmt : kFormats) {
        SCOPED_TRACE(fmt.name);
        const QString probe = Prepare(fmt);
        const TState old = StateOf(probe, true);
        for (const bool artwork : {false, true}) {
            SCOPED_TRACE(artwork ? "artwork" : "tags");
            const auto write = [&](const QString& f) {
                return artwork ? TagBackend::WriteArtwork(f, picture) : WriteNewTags(f);
            };
            // The write left to finish, timed to spread the kills over it.
            const QString finished = Prepare(fmt);
            QElapsedTimer t;
            t.start();
            ASSERT_EQ(write(finished), 0);
            const int spanUs = int(std::max<qint64>(t.nsecsElapsed() / 1000, 1000) * 3 / 2);
            const TState fresh = StateOf(finished, false);
            for (int i = 0; i < 3; ++i) {
                const QString f = Prepare(fmt);
                const int delay = int(QRandomGenerator::global()->bounded(spanUs));
                SCOPED_TRACE(delay);
                ForkAndKill([&] { return write(f); }, std::nullopt, delay);
                ExpectWhole(f, old, fresh);
            }
        }
    }
}

// Reads `f` through the helper until it answers; false when it never does within two
// minutes. The program clock moves 5 s once, so a killed helper is started again; a helper
// still starting is then waited for, not started anew.
bool HelperAnswers(TTagLibExternal& ext, platform::SimulatedClock& clock, const QString& f)
{
    clock.advance(5001);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waited.elapsed() ? 10 : 0));
        TBasicTags b;
        TTaggerData d;
        b.Bind(d);
        if (ext.ReadTag(f, d) == 0)
            return true;
    }
    return false;
}

// The real tag helper killed with SIGKILL at random moments of a write it runs.
TEST_F(KillTableTest, TagHelperKilledAtRandomMoments)
{
    platform::SimulatedClock clock;
    platform::Clock::setInstance(&clock);
    clock.advance(10000);
    TTagLibExternal ext(testutil::builtPath(CV_TAG_HELPER));
    for (const TFormat& fmt : {kFormats[0], kFormats[2], kFormats[6]}) {
        SCOPED_TRACE(fmt.name);
        const QString probe = Prepare(fmt);
        const TState old = StateOf(probe, true);
        const auto write = [&](const QString& f) {
            TBasicTags b;
            b.title = kNewTitle;
            b.artist = QStringLiteral("Old artist");
            b.comment = kNewComment;
            TTaggerData d;
            b.Bind(d);
            return ext.WriteTag(f, d);
        };
        // The write left to finish, timed from its acceptance to its reply, to spread the
        // kills over that span. The helper killed last is started again first: on a busy
        // machine its start may outlast the launch wait, and the write must find it ready.
        const QString finished = Prepare(fmt);
        ASSERT_TRUE(HelperAnswers(ext, clock, probe));
        QElapsedTimer t;
        std::atomic<int> done{-2};
        std::thread timed([&] { done = write(finished); });
        while (!ext.Helper().Writing() && done == -2)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        t.start();
        timed.join();
        ASSERT_EQ(done, 0);
        const int spanUs = int(std::max<qint64>(t.nsecsElapsed() / 1000, 1000) * 3 / 2);
        const TState fresh = StateOf(finished, false);
        for (int i = 0; i < 4; ++i) {
            const QString f = Prepare(fmt);
            ASSERT_TRUE(HelperAnswers(ext, clock, probe)); // the helper killed before, started again
            std::atomic<int> result{-2};
            std::thread writer([&] { result = write(f); });
            // Once the helper has accepted the write, kill it at a random moment.
            while (!ext.Helper().Writing() && result == -2)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(spanUs)));
            const pid_t pid = ext.Helper().Pid();
            if (pid > 0)
                ::kill(pid, SIGKILL);
            writer.join();
            ExpectWhole(f, old, fresh);
            if (result == 0)
                EXPECT_EQ(StateOf(f, false).title, kNewTitle);
        }
    }
}

} // namespace
