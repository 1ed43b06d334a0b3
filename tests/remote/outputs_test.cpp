// Encoder, stream-title, stream-archive, compressor and song-request actions through the
// dispatcher: the outputs are the player settings' own, streamed to the private icecast2,
// the compressor runs on a real channel, the statistics live in a real EncoderStats.db.
#include "remote_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <sqlite3.h>

#include "broadcast_main.h"
#include "cv_dspmanager.h"
#include "cv_remote_actions.h"
#include "cv_remote_outputs.h"
#include "cv_songrequest.h"
#include "cv_stats.h"
#include "hv_utils_text.h"
#include "icecast_server.h"
#include "messagewindow.h"
#include "sound.h"
#include "streamarchive.h"

using namespace remotetest;

namespace {

// A failed start is reported with a non-fatal expectation, so null can come back; a caller has to
// assert on the result before using it.
testutil::IcecastServer* Ice() {
    std::string why;
    testutil::IcecastServer* ice = testutil::sharedIcecastServer(&why);
    EXPECT_TRUE(ice) << "icecast2 could not start: " << why;
    return ice;
}

// Sources icecast let in on a mount so far (its log names each one).
int SourceLogins(testutil::IcecastServer* ice, const std::string& mount) {
    const std::string log = ice->errorLog();
    const std::string key = "Source logging in at mountpoint \"" + mount + "\"";
    int n = 0;
    // Each search resumes one character past the last hit, so a log line is counted once. The log
    // belongs to a shared server and keeps growing, so a test takes a baseline first and compares
    // differences, never absolute counts.
    for (size_t at = 0; (at = log.find(key, at)) != std::string::npos; ++at) ++n;
    return n;
}

// Polls on the calling thread and serves main-thread calls and Qt events between checks, so work
// queued to the main thread can finish while the test waits. A plain sleep here would block the
// very work being waited for. With a condition that is never true it acts as a fixed delay that
// still serves events.
bool WaitFor(const std::function<bool()>& ADone, int AMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs) {
        platform::serveMainThreadCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ADone()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more round after the deadline, so work that completed during the last sleep still
    // counts.
    platform::serveMainThreadCalls();
    return ADone();
}

} // namespace

class RemoteOutputsTest : public RemoteTest {
protected:
    // The broadcast module is set up with the fixture's settings, its temporary folder and the
    // window's handle, so the window has to exist before InitBroadcast. The tone is created last
    // and handed over as the source channel.
    void SetUp() override {
        RemoteTest::SetUp();
        Start();
        cv_remote::InstallActions();
        window = std::make_unique<platform::MessageWindow>([](quint32, quintptr, qintptr) -> qintptr { return 0; });
        broadcast_main::InitBroadcast(
            &ini(), [this](const QString& S) {
                // The lock lets the report callback run on a different thread from the one that
                // reads the list.
                std::lock_guard<std::mutex> g(reportLock);
                reports << S;
            },
            dir.path(), dir.path(), [] { return false; }, window->handle());
        ini().bEnableBroadcast = true;
        ini().ReadSuccessful = true;
        // Makes a quiet sine on demand. The byte count divided by 4 gives the number of floats,
        // and the phase moves on per float, not per stereo frame: 0.06 radians a frame at 44100
        // frames a second is about 421 Hz. Returning the full byte count keeps the stream from
        // ending.
        tone = platform::sound::createProcStream(44100, 2, platform::sound::FlagFloat, [this](void* buf, std::uint32_t bytes) {
            auto* f = static_cast<float*>(buf);
            for (std::uint32_t i = 0; i < bytes / 4; ++i) f[i] = float(0.3 * std::sin(phase += 0.03));
            return bytes;
        });
        broadcast_main::SetSourceChannel(tone, 0);
    }
    // The order matters: the pulling thread reads the tone, so it is joined first, and
    // broadcasting is finalised before the outputs are deleted and the channel is freed.
    void TearDown() override {
        StopPulling();
        broadcast_main::FinalizeBroadcast();
        {
            // The lock lives in its own block, so it is released before the rest of the teardown.
            // Deleting index 0 until the count is zero works because the remaining outputs move
            // down.
            TBroadcastLock lock;
            while (ini().BOutputs()->Count()) ini().BOutputs()->Delete(0);
        }
        platform::sound::freeChannel(tone);
        cv_songrequest::Finalize();
        // The statistics module can be a local of a test, and an assertion that leaves the test
        // early skips that test's own reset. This drops the pointer in that case too.
        cv_stats::SetStatsModule(nullptr);
        RemoteTest::TearDown();
    }
    // Goes straight to the dispatcher on the test's thread, without the HTTP server. ALoopback
    // says whether the request counts as coming from this computer, which decides if passwords are
    // shown.
    cv_remote::TAnswer Ask(const QString& AQuery, bool ALoopback = true) {
        return cv_remote::DispatchGet(("pass=secret&" + AQuery).toUtf8(), ALoopback);
    }
    QString AskText(const QString& AQuery) { return BodyText(Ask(AQuery)); }
    // Both passwords are derived from the name, so a test can tell whose they are: "A" gets "pw-A"
    // and "admin-A". The pointer stays the list's property and is valid until that output is
    // deleted; later edits through it take the lock again.
    TBroadcastOutput* AddOutput(const QString& AName, const QString& AServer = QStringLiteral("127.0.0.1:9/x")) {
        TBroadcastLock lock;
        TBroadcastOutput* o = ini().BOutputs()->Add();
        o->sDisplayName = AName;
        o->sServer = AServer;
        o->sPassword = QStringLiteral("pw-") + AName;
        o->sAdminPassword = QStringLiteral("admin-") + AName;
        return o;
    }
    // Gives the display names in index order, joined by spaces; an empty list gives an empty
    // string.
    QString OutputNames() {
        TBroadcastLock lock;
        QStringList r;
        for (int i = 0; i < ini().BOutputs()->Count(); ++i) r << ini().BOutputs()->GetItem(i)->sDisplayName;
        return r.join(' ');
    }
    // Reads the settings from disk, so a test checks what was really saved and not what is only in
    // memory.
    QByteArray PlayerIniFile() const { return testutil::readFile(data + QStringLiteral("player.ini")); }
    // The broadcast source pulled at about real-time pace.
    void StartPulling() {
        // Cleared before the thread starts; a flag left set by an earlier StopPulling would end
        // the new loop at once.
        stop = false;
        puller = std::thread([this] {
            // 882 stereo frames are 20 ms at 44100 Hz, which matches the step of the clock below.
            std::vector<float> buf(882 * 2);
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                platform::sound::getData(tone, buf.data(), std::uint32_t(buf.size() * 4));
                // The deadline moves on from the previous deadline, not from the current time, so
                // the time spent in getData does not add up to a slower pace.
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
    }
    // Can be called repeatedly, or without a start, because only a joinable thread is joined.
    // TearDown relies on this after a test that has already stopped the pulling.
    void StopPulling() {
        stop = true;
        if (puller.joinable()) puller.join();
    }
    // The index is checked under the same lock as the access, so an output deleted meanwhile gives
    // false and not a bad read. An existing reader thread is taken as the sign of a connection.
    bool Connected(int I) {
        TBroadcastLock lock;
        return I < ini().BOutputs()->Count() && ini().BOutputs()->GetItem(I)->ReaderThrd != nullptr;
    }

    std::unique_ptr<platform::MessageWindow> window;
    platform::sound::Handle tone = 0;
    double phase = 0;
    std::thread puller;
    // Written by the test's thread and read by the pulling thread, hence atomic.
    std::atomic<bool> stop{false};
};

TEST_F(RemoteOutputsTest, EncoderStatus) {
    // Without outputs the answer still holds the enclosing element, just with nothing in it.
    EXPECT_EQ(BodyText(Ask("action=encoderstatus")),
              cv_remote::XmlPrologue() + QStringLiteral("\r\n<Encoders>\r\n</Encoders>\r\n"));
    TBroadcastOutput* a = AddOutput(QStringLiteral("A & B"));
    // Without a display name the status falls back to the server address, which must be escaped as
    // well.
    TBroadcastOutput* b = AddOutput(QString(), QStringLiteral("127.0.0.1:9/<x>"));
    {
        TBroadcastLock lock;
        a->bEnabled = true; // enabled, not connected: its last error shows
        a->ConnectError = QStringLiteral("Connection \"refused\"");
        a->SetListeners(3);
        b->ConnectError = QStringLiteral("old error"); // disabled: no error
    }
    EXPECT_EQ(BodyText(Ask("action=encoderstatus")),
              cv_remote::XmlPrologue() +
                  QStringLiteral("\r\n<Encoders>\r\n"
                                 "<Encoder index=\"0\" status=\"idle\" error=\"Connection &quot;refused&quot;\" name=\"A &amp; B\" listeners=\"3\" />\r\n"
                                 "<Encoder index=\"1\" status=\"off\" error=\"\" name=\"127.0.0.1:9/&lt;x&gt;\" listeners=\"0\" />\r\n"
                                 "</Encoders>\r\n"));
}

TEST_F(RemoteOutputsTest, GetEncoderShowsPasswordsOnlyToLoopbackOrTls) {
    TBroadcastOutput* a = AddOutput(QStringLiteral("Main \"one\""));
    {
        TBroadcastLock lock;
        a->bEnabled = true;
        a->iBitrate = 96;
        a->bUseRelay = true;
    }
    // %1 is the password and %2 the statistics password, so the same expected line serves both the
    // clear and the masked answers.
    const QString line = QStringLiteral(
        "<Encoder Server=\"127.0.0.1:9/x\" Password=\"%1\" Public=\"False\" Format=\"0\" Bitrate=\"96\" Encoding=\"0\" "
        "SampleRate=\"44100\" Channels=\"2\" StatPassword=\"%2\" DisplayName=\"Main &quot;one&quot;\" Enabled=\"True\" "
        "UseStatsRelay=\"True\"></Encoder>");
    // From 127.0.0.1 over HTTP: in clear.
    const Reply r = Get(QStringLiteral("pass=secret&action=getencoder&id=0"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.has("Content-Type: text/xml"));
    // The raw reply starts with the three bytes of the UTF-8 byte order mark, which are skipped
    // before comparing.
    EXPECT_EQ(QString::fromUtf8(r.body.mid(3)),
              cv_remote::XmlPrologue() + "\r\n" + line.arg(QStringLiteral("pw-Main \"one\"").replace('"', "&quot;"),
                                                          QStringLiteral("admin-Main &quot;one&quot;")) + "\r\n");
    // A plain peer elsewhere: the mask.
    EXPECT_EQ(BodyText(Ask("action=getencoder&id=0", false)),
              cv_remote::XmlPrologue() + "\r\n" + line.arg(cv_remote::kPasswordMask, cv_remote::kPasswordMask) + "\r\n");
    // Without a remote password, not even this computer gets them.
    ini().RemotePassword.clear();
    // The remote control is started again after the password changes, here and after it is put
    // back below, so that the server runs with the new setting.
    cv_remote::StartRemoteControl();
    const Reply open = Get(QStringLiteral("action=getencoder&id=0"));
    EXPECT_EQ(QString::fromUtf8(open.body.mid(3)),
              cv_remote::XmlPrologue() + "\r\n" + line.arg(cv_remote::kPasswordMask, cv_remote::kPasswordMask) + "\r\n");
    ini().RemotePassword = QStringLiteral("secret");
    cv_remote::StartRemoteControl();
    // An id out of range, or none at all, is not an error: the body is just the byte order mark.
    // Only an id that is not a number gives E007.
    for (const char* bad : {"id=1", "id=-1", ""}) {
        const cv_remote::TAnswer x = Ask(QStringLiteral("action=getencoder&") + bad);
        EXPECT_EQ(x.Body, QByteArray("\xEF\xBB\xBF")) << bad;
    }
    EXPECT_EQ(AskText(QStringLiteral("action=getencoder&id=x")), QStringLiteral("E007: Invalid number"));
}

TEST_F(RemoteOutputsTest, SetEncoderAddsAndLimits) {
    const QString el = Enc(QStringLiteral("<Encoder DisplayName=\"N\" Server=\"127.0.0.1:9/n\"/>"));
    // Each case starts with "before" outputs, sends the query and expects the answer and "after"
    // outputs. The limit refuses an addition only when the count is already above it: with limit=1
    // a second output is still added (1 is not above 1), while a third is refused (2 is).
    struct Case {
        int before;
        QString query;
        QString answer;
        int after;
    } cases[] = {
        {0, "id=-1&limit=1&data=" + el, "OK", 1},
        {1, "id=-1&limit=1&data=" + el, "OK", 2},
        {2, "id=-1&limit=1&data=" + el, "Limit reached", 2},
        {3, "id=7&limit=1&data=" + el, "OK", 4},  // beyond the outputs: added without the limit test
        {3, "id=-5&limit=1&data=" + el, "OK", 4},
        {3, "limit=abc&data=" + el, "E007: Invalid number", 3}, // not a number: refused, not "no limit"
        {3, "id=abc&data=" + el, "E007: Invalid number", 3},    // nor a new output
        {3, "limit=2147483647&data=" + el, "OK", 4},            // the largest limit, no overflow
        {2, "id=1&limit=0&data=" + el, "OK", 2},  // a change of an existing output
    };
    for (const Case& c : cases) {
        {
            // The block releases the lock before AddOutput takes it for itself.
            TBroadcastLock lock;
            while (ini().BOutputs()->Count()) ini().BOutputs()->Delete(0);
        }
        for (int i = 0; i < c.before; ++i) AddOutput(QString::number(i));
        // With the old file gone, a player.ini found afterwards was written by this request, and a
        // refused request can be shown to have saved nothing.
        QFile::remove(data + QStringLiteral("player.ini"));
        EXPECT_EQ(AskText("action=setencoder&" + c.query), c.answer) << c.query.toStdString();
        TBroadcastLock lock;
        ASSERT_EQ(ini().BOutputs()->Count(), c.after) << c.query.toStdString();
        if (c.answer == QLatin1String("OK")) {
            // An existing output is changed in place, so id=1 is looked up at index 1; the other
            // accepted cases append. With id=7 and three outputs the new one is at index 3, not 7.
            const int at = c.query.startsWith(QLatin1String("id=1&")) ? 1 : c.after - 1;
            EXPECT_EQ(ini().BOutputs()->GetItem(at)->sDisplayName, QStringLiteral("N")) << c.query.toStdString();
            EXPECT_TRUE(PlayerIniFile().contains("sDisplayName = 'N'")) << c.query.toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(data + QStringLiteral("player.ini")));
        }
    }
    // Several elements in one request change the one output they added.
    EXPECT_EQ(AskText("action=setencoder&data=" +
                      Enc(QStringLiteral("<Encoders><Encoder DisplayName=\"X\" Bitrate=\"64\"/><Encoder DisplayName=\"Y\" "
                                         "Bitrate=\"oops\"/></Encoders>"))),
              QStringLiteral("OK"));
    TBroadcastLock lock;
    const TBroadcastOutput* last = ini().BOutputs()->GetItem(ini().BOutputs()->Count() - 1);
    EXPECT_EQ(last->sDisplayName, QStringLiteral("Y"));
    // "oops" is not a number, so the second element leaves the bit rate at the 64 set by the
    // first, while its display name replaces "X".
    EXPECT_EQ(last->iBitrate, 64);
    // Two outputs are left from the last case of the table, and the whole request adds one.
    EXPECT_EQ(ini().BOutputs()->Count(), 3);
}

// A request is served on a connection thread of its own: an output it adds is made on the main
// thread all the same, a child of the outputs' list (no Qt warning of a parent in another
// thread), and one it deletes is freed there.
TEST_F(RemoteOutputsTest, SetEncoderOverTheServerAddsTheOutputOnTheMainThread) {
    const QString el = Enc(QStringLiteral("<Encoder DisplayName=\"Remote\" Server=\"127.0.0.1:9/n\"/>"));
    QStringList warnings;
    // Qt takes a plain function pointer as its message handler, so the lambda cannot capture the
    // local list; a static pointer gives it access.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& AText) {
        if (sink) *sink << AText;
    });
    const Reply added = Get(QStringLiteral("pass=secret&action=setencoder&data=") + el);
    {
        TBroadcastLock lock;
        ASSERT_EQ(ini().BOutputs()->Count(), 1);
        const TBroadcastOutput* o = ini().BOutputs()->GetItem(0);
        EXPECT_EQ(o->sDisplayName, QStringLiteral("Remote"));
        // The test's thread plays the main thread here, so the output must belong to it although
        // the request came in through the server.
        EXPECT_EQ(o->thread(), QThread::currentThread());
        EXPECT_EQ(o->parent(), ini().BOutputs());
    }
    const Reply deleted = Get(QStringLiteral("pass=secret&action=deleteencoder&id=0"));
    // The previous handler is put back before the pointer is cleared, and before the list it
    // points to goes out of scope.
    qInstallMessageHandler(old);
    sink = nullptr;
    EXPECT_EQ(added.body, QByteArray("OK"));
    EXPECT_EQ(deleted.body, QByteArray("OK"));
    EXPECT_EQ(OutputNames(), QString());
    EXPECT_FALSE(warnings.join('\n').contains(QStringLiteral("different thread"))) << warnings.join('\n').toStdString();
}

TEST_F(RemoteOutputsTest, SetEncoderMalformedXmlChangesNothing) {
    AddOutput(QStringLiteral("A"));
    // Three of the four texts hold a complete Encoder element ahead of the error, so applying
    // elements while still parsing would show up. The third sets only a bit rate, which the names
    // cannot reveal; there the absence of player.ini is the check.
    for (const char* xml : {"<Encoder DisplayName=\"B\"", "<Encoder DisplayName=\"B\"/><x>", "<Encoder Bitrate=\"1\"/></y>",
                            "<a><Encoder DisplayName=\"B\"/>&undefined;</a>"}) {
        const QString answer = AskText("action=setencoder&id=0&data=" + Enc(QString::fromLatin1(xml)));
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: "))) << xml << " " << answer.toStdString();
        EXPECT_EQ(OutputNames(), QStringLiteral("A")) << xml;
        EXPECT_FALSE(QFile::exists(data + QStringLiteral("player.ini"))) << xml;
    }
}

// Restarts are measured from outside: each new connection of the source adds one login line to
// icecast's log, so an unchanged count means the stream was left alone.
TEST_F(RemoteOutputsTest, SetEncoderRestartsOnlyOnConnectionChanges) {
    auto* ice = Ice();
    ASSERT_TRUE(ice);
    const QString server = QStringLiteral("127.0.0.1:%1/remote").arg(ice->port());
    TBroadcastOutput* o = AddOutput(QStringLiteral("Remote"), server);
    {
        TBroadcastLock lock;
        o->bEnabled = true;
        // AddOutput has set "pw-Remote", which icecast would refuse; the real source password has
        // to replace it before the start.
        o->sPassword = QString::fromStdString(ice->sourcePassword());
        o->ReconnectMS = 1000;
    }
    StartPulling();
    // Taken before the output starts, because the shared server's log may already hold logins on
    // this mount.
    const int logins0 = SourceLogins(ice, "/remote");
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(WaitFor([&] { return Connected(0) && SourceLogins(ice, "/remote") == logins0 + 1; }, 15000))
        << ice->errorLog() << Reports().join('\n').toStdString();

    // Everything as it is, a new display name, the password as its mask: no restart, saved.
    const QString base = QStringLiteral("<Encoder Server=\"%1\" Password=\"%2\" Public=\"False\" Format=\"0\" Bitrate=\"%3\" "
                                        "SampleRate=\"44100\" Channels=\"2\" Enabled=\"True\" DisplayName=\"%4\"/>");
    EXPECT_EQ(AskText("action=setencoder&id=0&data=" + Enc(base.arg(server, cv_remote::kPasswordMask, "128", "Renamed"))),
              QStringLiteral("OK"));
    EXPECT_TRUE(PlayerIniFile().contains("sDisplayName = 'Renamed'"));
    // The mask stands for "keep the stored password", so its text must never reach the settings
    // file.
    EXPECT_FALSE(PlayerIniFile().contains(cv_remote::kPasswordMask.toUtf8()));
    // Always waits the full 1.5 seconds while serving events, which gives an unwanted restart time
    // to appear in the log before the count is checked.
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(SourceLogins(ice, "/remote"), logins0 + 1) << ice->errorLog();
    EXPECT_TRUE(Connected(0));

    // A new bit rate: the source reconnects.
    EXPECT_EQ(AskText("action=setencoder&id=0&data=" + Enc(base.arg(server, cv_remote::kPasswordMask, "64", "Renamed"))),
              QStringLiteral("OK"));
    // One more login than before means a single reconnect. It also shows that the real password
    // was used, since a source sending the mask would not be let in.
    EXPECT_TRUE(WaitFor([&] { return Connected(0) && SourceLogins(ice, "/remote") == logins0 + 2; }, 15000))
        << ice->errorLog();
    {
        TBroadcastLock lock;
        EXPECT_EQ(o->iBitrate, 64);
        EXPECT_EQ(o->sPassword, QString::fromStdString(ice->sourcePassword()));
    }

    // No Server attribute: the address is cleared, which is a change (the output restarts
    // as one without a server).
    EXPECT_EQ(AskText("action=setencoder&id=0&data=" +
                      Enc(QStringLiteral("<Encoder Password=\"%1\" Enabled=\"True\" Bitrate=\"64\"/>").arg(cv_remote::kPasswordMask))),
              QStringLiteral("OK"));
    {
        TBroadcastLock lock;
        EXPECT_EQ(o->sServer, QString());
    }
    // Asks icecast itself: once the source has gone, its mount is no longer in the server's
    // statistics.
    EXPECT_TRUE(WaitFor([&] { return ice->adminGet("/admin/stats").find("<source mount=\"/remote\"") == std::string::npos; }, 15000))
        << ice->adminGet("/admin/stats");
    StopPulling();
}

TEST_F(RemoteOutputsTest, DeleteEncoderMovesOthersDownAndDropsItsStatistics) {
    for (const char* n : {"A", "B", "C"}) {
        TBroadcastOutput* o = AddOutput(QString::fromLatin1(n));
        TBroadcastLock lock;
        o->bEnabled = true;
        o->SetListeners(4);
    }
    QString ids[3];
    {
        TBroadcastLock lock;
        // The ids are noted before anything is deleted, because statistics rows are keyed by
        // EncoderID while the indexes shift: after deleting index 0, "B" is at 0.
        for (int i = 0; i < 3; ++i) ids[i] = ini().BOutputs()->GetItem(i)->EncoderID;
    }
    ASSERT_FALSE(ids[0].isEmpty());
    Tdm_stats stats;
    stats.Init(&ini(), [] { return 45000.5; }, data);
    stats.Start();
    cv_stats::SetStatsModule(&stats);
    // Collected once by a direct call, so exactly one row per output is expected below.
    stats.DoCollectStats();
    // Rows of an encoder, read by a connection of our own.
    const auto rows = [&](const QString& AId) {
        sqlite3* db = nullptr;
        // Stays -1 when the database cannot be opened or queried, so a failure cannot pass for "no
        // rows" (0) or "one row" (1).
        int n = -1;
        if (sqlite3_open_v2(stats.DBPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            const QByteArray id = AId.toUtf8();
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM stats WHERE eid = ?1", -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
            }
            // SQLite ignores a null statement here, so this also holds when preparing failed.
            sqlite3_finalize(st);
        }
        // Runs even after a failed open, since SQLite can hand out a handle that still needs
        // closing.
        sqlite3_close(db);
        return n;
    };
    ASSERT_EQ(rows(ids[0]), 1);

    // Indexes outside the list are answered with OK as well, but delete nothing.
    EXPECT_EQ(AskText("action=deleteencoder&id=5"), QStringLiteral("OK"));
    EXPECT_EQ(AskText("action=deleteencoder&id=-1"), QStringLiteral("OK"));
    EXPECT_EQ(OutputNames(), QStringLiteral("A B C"));
    EXPECT_EQ(AskText("action=deleteencoder&id=0"), QStringLiteral("OK"));
    EXPECT_EQ(OutputNames(), QStringLiteral("B C"));
    // Polled, because the rows need not be gone yet when the answer arrives. The other two
    // encoders must keep theirs.
    EXPECT_TRUE(WaitFor([&] { return rows(ids[0]) == 0; }, 5000));
    EXPECT_EQ(rows(ids[1]), 1);
    EXPECT_EQ(rows(ids[2]), 1);
    stats.Stop();
    // The module is a local object, so the global pointer is dropped before it is destroyed.
    cv_stats::SetStatsModule(nullptr);
}

TEST_F(RemoteOutputsTest, Compressor) {
    TDSPManager main(QStringLiteral("Main"));
    // The manager works on the settings' own list, the same one the remote actions change.
    main.SetDSPList(ini().DSPList());
    main.SetWorkChannel(tone);
    // The compressor is expected at index 1, the position the two actions look at; the last part
    // of this test moves it away on purpose.
    TDSPItemC* comp = ini().DSPList()->GetItem(1);
    ASSERT_EQ(comp->IntDSPKind, TDSPItemC::dspCompressor);

    // Not running, no parameters: the defaults.
    EXPECT_EQ(BodyText(Ask("action=getcompressor")),
              cv_remote::XmlPrologue() +
                  QStringLiteral("\r\n<DSP>\r\n<Compressor On=\"False\" Value0=\"3\" Value1=\"-16\" Value2=\"5\" Value3=\"10\" "
                                 "Value4=\"200\" />\r\n</DSP>\r\n"));
    int changes = 0;
    main.OnChange = [&changes](TDSPManager*) { ++changes; };
    // Reads the values back from the effect on the channel, not from the stored parameters, so it
    // shows what is actually applied. Without a running effect it returns default-made parameters.
    const auto fx = [&]() -> platform::sound::CompressorParams {
        // The variant is given its compressor alternative first, and std::get below throws if it
        // holds another one.
        platform::sound::EffectParams p = platform::sound::CompressorParams{};
        auto* d = dynamic_cast<TIntegratedDSP*>(comp->IntDsp.get());
        if (!d || !platform::sound::getFxParams(d->HFX, p)) return {};
        return std::get<platform::sound::CompressorParams>(p);
    };
    EXPECT_EQ(AskText("action=setcompressor&on=True&value0=2&value1=-20&value2=4&value3=5&value4=300"), QStringLiteral("OK"));
    EXPECT_EQ(comp->State, TDSPItemC::psActive);
    ASSERT_TRUE(comp->IntDsp);
    // value1 is the threshold and value2 the ratio, as this check and the next ones show.
    EXPECT_FLOAT_EQ(fx().thresholdDb, -20.0f);
    EXPECT_GE(changes, 1);
    // The state as it is: the running compressor takes the new values.
    EXPECT_EQ(AskText("action=setcompressor&on=True&value0=1&value1=-30&value2=6&value3=5&value4=100"), QStringLiteral("OK"));
    EXPECT_FLOAT_EQ(fx().thresholdDb, -30.0f);
    EXPECT_FLOAT_EQ(fx().ratio, 6.0f);
    EXPECT_EQ(BodyText(Ask("action=getcompressor")),
              cv_remote::XmlPrologue() +
                  QStringLiteral("\r\n<DSP>\r\n<Compressor On=\"True\" Value0=\"1\" Value1=\"-30\" Value2=\"6\" Value3=\"5\" "
                                 "Value4=\"100\" />\r\n</DSP>\r\n"));
    // on=true in lower case switches it off.
    EXPECT_EQ(AskText("action=setcompressor&on=true&value0=1"), QStringLiteral("OK"));
    EXPECT_EQ(comp->State, TDSPItemC::psOff);
    EXPECT_FALSE(comp->IntDsp);
    // Values left out of a request are stored as empty strings; the earlier -30, 6, 5 and 100 are
    // not kept.
    EXPECT_EQ(comp->Params, QStringList({"1", "", "", "", ""}));

    // The equaliser at index 1: an empty text/xml body, and setcompressor does nothing.
    main.StopDSP(1);
    // Swaps the two neighbours, so the compressor sits at index 0 and the equaliser at 1.
    ini().DSPList()->Move(0, 1);
    const cv_remote::TAnswer empty = Ask("action=getcompressor");
    EXPECT_EQ(empty.Body, QByteArray());
    EXPECT_EQ(empty.ContentType, QByteArray("text/xml; charset=UTF-8"));
    const Reply r = Get(QStringLiteral("pass=secret&action=getcompressor"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.has("Content-Type: text/xml")) << r.headers.toStdString();
    EXPECT_TRUE(r.body.isEmpty());
    // Noted beforehand, so that a value0 of 9 written into the wrong effect would be seen.
    const QStringList eqParams = ini().DSPList()->GetItem(1)->Params;
    EXPECT_EQ(AskText("action=setcompressor&on=True&value0=9"), QStringLiteral("OK"));
    EXPECT_EQ(ini().DSPList()->GetItem(1)->State, TDSPItemC::psOff);
    EXPECT_EQ(ini().DSPList()->GetItem(1)->Params, eqParams);
    // Puts the order back, and the manager then lets go of the list before it is destroyed.
    ini().DSPList()->Move(1, 0);
    main.SetDSPList(nullptr);
}

TEST_F(RemoteOutputsTest, SongRequestsTitleAndArchive) {
    // The space and the ampersand in the name exercise both the decoding of the query and the
    // escaping in the XML answer.
    const QString song = dir.filePath(QStringLiteral("song & one.mp3"));
    testutil::writeFile(song, "x");
    EXPECT_EQ(AskText("action=songrequest&filename=" + Enc(song) + "&message=" + Enc("for \"Ann\"")), QStringLiteral("OK"));
    // A repeated request is answered with OK but adds nothing: the count stays 1 and the first
    // message is kept, not "again".
    EXPECT_EQ(AskText("action=songrequest&filename=" + Enc(song) + "&message=again"), QStringLiteral("OK"));
    EXPECT_EQ(AskText("action=songrequest&filename=%2Fetc%2Fhostname"), QStringLiteral("ENNN: Path not allowed"));
    // A missing file gets the same answer as a path that is not allowed, so the reply does not
    // tell the two apart.
    EXPECT_EQ(AskText("action=songrequest&filename=" + Enc(dir.filePath("missing.mp3"))), QStringLiteral("ENNN: Path not allowed"));
    // A requested list plays as a list: one with a command the remote rule refuses is refused.
    testutil::writeFile(dir.filePath("run.m3u8"), "#EXTM3U\nrun /usr/bin/touch x.command\n");
    EXPECT_EQ(AskText("action=songrequest&filename=" + Enc(dir.filePath("run.m3u8"))), QStringLiteral("ENNN: Path not allowed"));
    ASSERT_EQ(cv_songrequest::SongRequests().GetCount(), 1);
    EXPECT_EQ(cv_songrequest::SongRequests().GetItems(0)->Msg, QStringLiteral("for \"Ann\""));
    EXPECT_EQ(BodyText(Ask("action=songrequestlist")),
              cv_remote::XmlPrologue() + QStringLiteral("\r\n<SongRequest>\r\n<Request filename=\"%1\" message=\"for &quot;Ann&quot;\" />\r\n"
                                                        "</SongRequest>\r\n")
                                             .arg(hv_utils::XMLEscape(song)));
    EXPECT_EQ(AskText("action=songrequestclear"), QStringLiteral("OK"));
    EXPECT_EQ(cv_songrequest::SongRequests().GetCount(), 0);
    EXPECT_EQ(BodyText(Ask("action=songrequestlist")),
              cv_remote::XmlPrologue() + QStringLiteral("\r\n<SongRequest>\r\n</SongRequest>\r\n"));
    // One file is one request however its path is spelt; it is stored cleaned.
    QDir(dir.path()).mkpath(QStringLiteral("x"));
    const QString folder = dir.path(), name = QStringLiteral("song & one.mp3");
    for (const QString& spelt : {folder + "/" + name, folder + "/./" + name, folder + "/x/../" + name, "/" + folder + "//" + name})
        EXPECT_EQ(AskText("action=songrequest&filename=" + Enc(spelt)), QStringLiteral("OK")) << spelt.toStdString();
    ASSERT_EQ(cv_songrequest::SongRequests().GetCount(), 1);
    EXPECT_EQ(cv_songrequest::SongRequests().GetItems(0)->FN, song);
    EXPECT_EQ(AskText("action=songrequestclear"), QStringLiteral("OK"));

    // The title is queued to the main thread; the answer does not wait for it.
    EXPECT_EQ(AskText("action=setcasttitle&title=Live+%26+loud"), QStringLiteral("OK"));
    // WaitFor serves the main thread's queue, which is what lets the queued title take effect.
    EXPECT_TRUE(WaitFor([] { return dm_player::ManualCastTitle() == QLatin1String("Live & loud"); }, 5000));

    EXPECT_EQ(AskText("action=streamarchivestatus"), QStringLiteral("0"));
    // The main archive recording the player's mix through lame: "1" until it stops.
    streamarchive::TArchiveSources sources;
    // The mixer is read through the fixture each time it is asked for, so the function depends on
    // this object.
    sources.MainMixer = [this] { return std::uint32_t(mix); };
    streamarchive::SetSources(sources);
    ini().SAPath = data + QStringLiteral("Stream Archive/%y%m%d_%t");
    ini().SASplitOn = false;
    ini().SAEncoderCmdLine = streamarchive::BuildEncoderCmdLine(0, 64, 1);
    streamarchive::MainArchive().SetArchiveMode(true, true, false);
    EXPECT_TRUE(streamarchive::MainArchive().GetArchiveState()) << Reports().join('\n').toStdString();
    // The encoder runs as a process of its own, so a positive process id shows that it was really
    // started.
    EXPECT_GT(streamarchive::MainArchive().EncoderPid(), 0);
    EXPECT_EQ(AskText("action=streamarchivestatus"), QStringLiteral("1"));
    streamarchive::MainArchive().SetArchiveMode(false, true, false);
    EXPECT_EQ(AskText("action=streamarchivestatus"), QStringLiteral("0"));
    streamarchive::StopAll();
    // Stopping does not mean the recordings are finished, so up to 20 seconds are allowed for that
    // before the sources are taken away.
    EXPECT_TRUE(streamarchive::WaitForFinishedRecordings(20000));
    // The source function captured this fixture, so it is removed before the fixture goes.
    streamarchive::SetSources({});
}
