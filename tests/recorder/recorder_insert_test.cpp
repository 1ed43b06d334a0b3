// The hand-over to the player: the list file and the two bus messages, against a stand-in
// player endpoint on a thread of its own; the keys and boxes of the window.
#include "recorder_fixture.h"
#include "pulse_server.h"
#include "disk_faults.h"
#include "small_tmpfs.h"

#include "messagebus.h"
#include "messagewindow.h"

#include <QEventLoop>
#include <QPushButton>
#include <QThread>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// A stand-in for the player's main-window endpoint: answers the liveness query with `answer`
// (or, with `hang`, not before the test lets it go) and records every message.
class StandInPlayer : public QThread {
public:
    explicit StandInPlayer(qintptr AAnswer, bool AHang = false) : m_answer(AAnswer), m_hang(AHang) {
        start();
        std::unique_lock<std::mutex> l(m_lock);
        m_cv.wait(l, [this] { return m_ready; });
    }
    ~StandInPlayer() override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_release = true;
        }
        m_cv.notify_all();
        quit();
        wait();
    }
    quint32 id() const { return m_id; }
    QStringList heard() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_heard;
    }
    bool waitHeard(int n) const {
        return platform::waitServingMainThread([&] { return heard().size() >= n; }, 10000);
    }

protected:
    void run() override {
        platform::MessageWindow win([this](quint32 AMsg, quintptr W, qintptr L) -> qintptr {
            std::unique_lock<std::mutex> l(m_lock);
            m_heard << QStringLiteral("%1 %2 %3").arg(AMsg, 0, 16).arg(W).arg(L);
            if (AMsg != platform::msg::WM_PING_ALIVE) return 0;
            // A hung player: answers late (after the sender's time-out) or when the test ends.
            if (m_hang) m_cv.wait_for(l, std::chrono::milliseconds(1500), [this] { return m_release; });
            return m_answer;
        });
        platform::bus::Endpoint ep(win, {platform::msg::WM_PING_ALIVE, platform::msg::WM_INSERT_TEMP_PLAYLIST});
        const bool ok = ep.openAny();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_id = ok ? ep.id() : 0;
            m_ready = true;
        }
        m_cv.notify_all();
        exec();
    }

private:
    qintptr m_answer;
    bool m_hang;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_ready = false;
    bool m_release = false;
    quint32 m_id = 0;
    QStringList m_heard;
};

const QString kPing = QStringLiteral("806a 0 0");
const QString kInsert = QStringLiteral("8069 1 3");
const QString kInsertError = QStringLiteral("Unable to insert the voice track into playlist.");

class Insert : public RecorderTest {
protected:
    QByteArray ExpectedList(const QString& APath) {
        QByteArray b("\xFF\xFE", 2);
        const QString text = QStringLiteral("#EXTM3U\r\n") + APath + QStringLiteral("\r\n");
        for (QChar c : text) {
            b.append(char(c.unicode() & 0xFF));
            b.append(char(c.unicode() >> 8));
        }
        return b;
    }
    QStringList Captions() {
        QStringList out;
        for (const auto& m : Service.messages()) out << m.caption + QStringLiteral(": ") + m.text;
        return out;
    }
};

// The arguments that give no player: Insert is disabled; the key still saves, writes the list
// and shows the insert error.
TEST_F(Insert, WithoutAPlayerTheKeySavesWritesTheListAndSaysSo) {
    for (const QString& arg : {QString(""), QStringLiteral("abc"), QStringLiteral("-5"), QStringLiteral("0"),
                              QStringLiteral("99999999999"), QStringLiteral("2147483648")}) {
        SCOPED_TRACE(arg.toStdString());
        EXPECT_EQ(cbomain::ParsePlayerWnd(arg), 0u);
    }
    EXPECT_EQ(cbomain::ParsePlayerWnd(QStringLiteral("2147483647")), 2147483647u);
    Open(QStringLiteral("abc"));
    EXPECT_FALSE(form->Button1()->isEnabled());
    SetTake({0.5f, -0.5f}, 48000, 1);
    const QString path = dir.filePath(QStringLiteral("vt.wav"));
    Service.answerFiles(QStringList{path});
    EXPECT_TRUE(form->FormKeyUp(Qt::Key_I));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(testutil::readFile(com_settings::GetLBTempFileName()), ExpectedList(path));
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("Error: ") + kInsertError});
}

// With the player: $806A, then $8069 (1, 3), no box; a saved take is not saved again.
// An answer other than 10000, or none within the time-out, gives the box and still the post.
TEST_F(Insert, AsksThePlayerThenPostsTheInsert) {
    struct Row {
        const char* name;
        qintptr answer;
        bool hang;
        bool box;
    };
    cbomain::PingTimeoutMs = 300;
    for (const Row& r : {Row{"alive", 10000, false, false}, Row{"answers 0", 0, false, true},
                         Row{"never answers", 10000, true, true}}) {
        SCOPED_TRACE(r.name);
        Service.clearRecords();
        StandInPlayer player(r.answer, r.hang);
        ASSERT_NE(player.id(), 0u);
        Open(QString::number(player.id()));
        EXPECT_TRUE(form->Button1()->isEnabled());
        SetTake({0.25f}, 48000, 1);
        const QString path = dir.filePath(QStringLiteral("t.wav"));
        Service.answerFiles(QStringList{path});
        QElapsedTimer t;
        t.start();
        form->Button1Click();
        EXPECT_LT(t.elapsed(), 5000) << "no longer than the time-out";
        ASSERT_TRUE(player.waitHeard(2)) << player.heard().join(',').toStdString();
        EXPECT_EQ(player.heard(), (QStringList{kPing, kInsert}));
        EXPECT_EQ(Captions(), r.box ? QStringList{QStringLiteral("Error: ") + kInsertError} : QStringList());
        EXPECT_EQ(testutil::readFile(com_settings::GetLBTempFileName()), ExpectedList(path));
        EXPECT_EQ(Service.fileRequests().size(), 1u);
        form.reset();
    }
}

// A cancelled save dialog writes no list and sends nothing; the dialog proposes the local time
// in the voice-track folder, which it creates.
TEST_F(Insert, CancelledSaveSendsNothing) {
    StandInPlayer player(10000);
    Open(QString::number(player.id()));
    SetTake({0.25f}, 48000, 1);
    Service.answerFiles(std::nullopt);
    form->Button1Click();
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    const ui::FileDialogRequest req = Service.fileRequests().front();
    EXPECT_EQ(req.fileName, QStringLiteral("2024-03-05 141502"));
    EXPECT_EQ(req.defaultExt, QStringLiteral("wav"));
    EXPECT_EQ(req.filter, QStringLiteral("*.wav|*.wav"));
    EXPECT_EQ(QDir(req.folder).absolutePath(), QDir(com_settings::GetVoiceTracksFolder()).absolutePath());
    EXPECT_TRUE(QFileInfo(com_settings::GetVoiceTracksFolder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(com_settings::GetLBTempFileName()));
    platform::waitServingMainThread([] { return false; }, 200);
    EXPECT_TRUE(player.heard().isEmpty());
    EXPECT_FALSE(cbomain::VoiceTrackSaved);
}

// Saving: over an existing file replaces it; into a folder that cannot be written keeps the
// take unsaved with the box, and leaves no file behind.
TEST_F(Insert, SaveReplacesOrFailsCleanly) {
    Open();
    SetTake({0.5f, 0.5f}, 48000, 1);
    const QString path = dir.filePath(QStringLiteral("same.wav"));
    ASSERT_TRUE(testutil::writeFile(path, QByteArray(1000, 'x')));
    SaveAs(QStringLiteral("same.wav"));
    EXPECT_EQ(QFileInfo(path).size(), 48);
    EXPECT_TRUE(cbomain::VoiceTrackSaved);

    cbomain::VoiceTrackSaved = false;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool root = ::geteuid() == 0;
    Service.answerFiles(QStringList{locked + QStringLiteral("/x.wav")});
    form->Button4Click();
    if (!root) {
        EXPECT_FALSE(cbomain::VoiceTrackSaved);
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Unable to save voice track: ")));
        EXPECT_TRUE(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A path below a regular file fails for every user.
    Service.clearRecords();
    cbomain::VoiceTrackSaved = false;
    Service.answerFiles(QStringList{path + QStringLiteral("/x.wav")});
    form->Button4Click();
    EXPECT_FALSE(cbomain::VoiceTrackSaved);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Unable to save voice track: ")));
    EXPECT_EQ(QFileInfo(path).size(), 48) << "the older file stays";
}

// A save that fails on a full disk, as the take's first save or after a good one, made by the
// Save button or by Insert's own save: the take is unsaved, and Insert (its button, I, T) opens
// the save dialog again; cancelled there, no list is written and nothing is handed over. The
// player then hears only the one insert of the good take that follows.
TEST_F(Insert, AfterAFailedSaveInsertAsksAgain) {
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(16 * 1024, false, &why)) << why;
    StandInPlayer player(10000);
    std::vector<float> take(48000); // 96 kB of samples: more than the disk holds
    for (size_t i = 0; i < take.size(); ++i) take[i] = float(std::sin(double(i) * 0.1)) * 0.5f;
    const QString list = com_settings::GetLBTempFileName();
    enum By { SaveButton, InsertButton, KeyI, KeyT };
    const std::pair<By, const char*> failedBy[] = {{SaveButton, "Save"}, {InsertButton, "Insert"}};
    const std::pair<By, const char*> insertBy[] = {{InsertButton, "Insert"}, {KeyI, "I"}, {KeyT, "T"}};
    const auto act = [&](By ABy) {
        switch (ABy) {
        case SaveButton: form->Button4Click(); break;
        case InsertButton: static_cast<QPushButton*>(form->Button1())->click(); break;
        case KeyI: testkit::KeyTap(form->AP(), Qt::Key_I); break;
        case KeyT: testkit::KeyTap(form->AP(), Qt::Key_T); break;
        }
    };
    for (const bool savedBefore : {false, true})
        for (const auto& [failing, failingName] : failedBy)
            for (const auto& [inserting, insertingName] : insertBy) {
                SCOPED_TRACE(std::string(savedBefore ? "after a good save" : "first save") + ", failed by " + failingName +
                             ", inserted by " + insertingName);
                Service.clearRecords();
                QFile::remove(list);
                Open(QString::number(player.id()));
                SetTake(take, 48000, 1);
                if (savedBefore) {
                    SaveAs(QStringLiteral("good.wav"));
                    ASSERT_TRUE(cbomain::VoiceTrackSaved);
                    // Insert saves only a take that changed since.
                    if (failing == InsertButton) form->Normalize1Click();
                }
                const QString full = disk.filePath(QStringLiteral("take.wav"));
                Service.answerFiles(QStringList{full});
                act(failing);
                ASSERT_EQ(Service.messages().size(), 1u);
                EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to save voice track: No space left on device"));
                EXPECT_FALSE(QFileInfo::exists(full));
                EXPECT_FALSE(cbomain::VoiceTrackSaved);
                const size_t asked = Service.fileRequests().size();
                Service.answerFiles(std::nullopt);
                act(inserting);
                EXPECT_EQ(Service.fileRequests().size(), asked + 1) << "Insert did not ask for a file again";
                EXPECT_FALSE(QFileInfo::exists(list)) << testutil::readFile(list).toStdString();
                form.reset();
                cbomain::ResetState();
            }
    // A good take inserted: the player's first messages are its query and insert.
    Open(QString::number(player.id()));
    SetTake(take, 48000, 1);
    Service.answerFiles(QStringList{dir.filePath(QStringLiteral("last.wav"))});
    form->Button1Click();
    ASSERT_TRUE(player.waitHeard(2));
    EXPECT_EQ(player.heard(), (QStringList{kPing, kInsert}));
    EXPECT_EQ(testutil::readFile(list), ExpectedList(dir.filePath(QStringLiteral("last.wav"))));
}

// The hand-over list written over the last one on a full disk, at the file size limit or in a
// folder turned read-only: the old list stays byte for byte, no temporary file is left, a box
// says why and the player is not told to insert (it would read the old list). Once the disk
// has room the same Insert hands the take over.
TEST_F(Insert, AFailedListWriteKeepsTheOldListAndHandsNothingOver) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    StandInPlayer player(10000);
    com_settings::SetUserDir(disk.Path() + QLatin1Char('/'));
    const QString list = com_settings::GetLBTempFileName();
    Open(QString::number(player.id()));
    SetTake({0.5f, -0.5f}, 48000, 1);
    const QString take = SaveAs(QStringLiteral("vt.wav"));
    ASSERT_TRUE(cbomain::VoiceTrackSaved);
    testutil::ExpectSaveKeepsTheOldFile(disk, list, ExpectedList(QStringLiteral("/old/take.wav")), 16, [&] {
        Service.clearRecords();
        form->Button1Click();
        return Service.messages().empty() ? QString() : Service.messages().back().text;
    });
    ASSERT_TRUE(player.waitHeard(2));
    EXPECT_EQ(player.heard(), (QStringList{kPing, kInsert}));
    EXPECT_EQ(testutil::readFile(list), ExpectedList(take));
    com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
}

// Keys at their release: Esc closes, R toggles recording, I and T insert; "?" shows the
// shortcuts. A release without its press (the key went down in a box or dialog that has gone)
// does nothing.
TEST_F(Insert, KeysAndHelp) {
    ToneSource::Shape tone;
    tone.seconds = 60;
    tone.pace = true;
    UseTone(tone);
    Open();
    for (int key : {Qt::Key_Escape, Qt::Key_R, Qt::Key_I, Qt::Key_T}) {
        Service.clearRecords();
        testkit::KeyUp(form->AP(), key);
        EXPECT_TRUE(form->isVisible()) << key;
        EXPECT_FALSE(form->Recording()) << key;
        EXPECT_TRUE(Service.fileRequests().empty()) << key;
    }
    testkit::KeyTap(form->bRec(), Qt::Key_R);
    EXPECT_TRUE(form->Recording());
    testkit::KeyTap(form->AP(), Qt::Key_R);
    EXPECT_FALSE(form->Recording());
    for (int key : {Qt::Key_I, Qt::Key_T}) {
        Service.clearRecords();
        cbomain::VoiceTrackSaved = false;
        Service.answerFiles(std::nullopt);
        testkit::KeyTap(form->Gain(), key);
        EXPECT_EQ(Service.fileRequests().size(), 1u) << key;
    }
    Service.clearRecords();
    form->Button2Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(Service.messages()[0].text,
              QStringLiteral("cuebooth keyboard shortcuts:\r\n\r\nESC - close\r\nR - start/stop recording\r\n"
                             "I or T - insert voice track into playlist"));
    EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONINFORMATION);
    EXPECT_TRUE(form->isVisible());
    testkit::KeyTap(form->Button4(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

// An input slot without a capture method: the input layer's error in an "Error" box, and no
// mixer is made. A pre-listen device that cannot be opened: the "Preview device" warning with
// its code; recording and saving still work.
TEST_F(Insert, InputAndPreviewDeviceErrors) {
    sys->Inputs()->Items(0)->Method = -1;
    Open();
    form->bRecClick();
    EXPECT_FALSE(form->Recording());
    EXPECT_EQ(form->RecordingMixer(), 0u);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(Service.messages()[0].text.isEmpty());
    form.reset();

    Service.clearRecords();
    TOutputDevice* pfl = sys->OutputDevice()->Items(2);
    pfl->DeviceID = QStringLiteral("no such device");
    pfl->DeviceName2 = QStringLiteral("no such device");
    ToneSource::Shape tone;
    tone.seconds = 0.5;
    UseTone(tone, true);
    Open();
    const auto messages = Service.messages();
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [](const auto& m) { return m.caption == QStringLiteral("Preview device"); });
    ASSERT_NE(it, messages.end());
    const auto& warn = *it;
    EXPECT_EQ(warn.caption, QStringLiteral("Preview device"));
    EXPECT_EQ(warn.flags & ui::MB_ICONMASK, ui::MB_ICONWARNING);
    const int code = form->Audio()->GetOutputs()[2].InitResult;
    EXPECT_NE(code, 0);
    EXPECT_EQ(warn.text, com_settings::LangStrings[35] + QStringLiteral(" Code: ") + QString::number(code));
    RecordFloats(24000);
    SaveAs(QStringLiteral("after.wav"));
    EXPECT_TRUE(cbomain::VoiceTrackSaved);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("after.wav"))).size(), 44 + 48000);
}

// The microphone goes away while recording (its PulseAudio source unloaded, with no other
// source to take the stream over): the input layer's report in an "Error" box; the take keeps
// all the input gave, Stop works and the take saves.
TEST_F(Insert, InputDeviceLostWhileRecording) {
    testutil::PulseServer server;
    server.useSineSource(1000);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(platform::sound::rescanDevices()) << platform::sound::lastError();
    sys->MixerFreq = 48000;
    TInputDevice* slot = sys->Inputs()->Items(0);
    slot->Method = 0;
    slot->SetIsDefault();
    slot->Stereo = false;
    slot->KeepAlive = false;
    Open();
    form->bRecClick();
    ASSERT_TRUE(form->Recording()) << Captions().join('\n').toStdString();
    ASSERT_TRUE(platform::waitServingMainThread([] { return Captured() >= 48000; }, 30000));

    // The null sink goes first: its monitor would otherwise take over the stream.
    ASSERT_TRUE(server.control({"unload-module", "module-null-sink"}, &why)) << why;
    ASSERT_TRUE(server.control({"unload-module", "module-sine-source"}, &why)) << why;
    ASSERT_TRUE(platform::waitServingMainThread([&] { return !Service.messages().empty(); }, 30000));
    EXPECT_EQ(Captions(), QStringList{QStringLiteral("Error: Recording device disconnected (default). Recording stopped.")});
    EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
    // What the input queued reaches the take.
    ASSERT_TRUE(platform::waitServingMainThread([&] { return platform::sound::pushData(form->InputChannel(), nullptr, 0) == 0; }, 30000));
    const size_t captured = Captured();
    EXPECT_TRUE(form->Recording());

    // Stopped well after the loss: the time recorded is not what bounds this take.
    clock.advance(10000);
    form->bStopClick();
    EXPECT_FALSE(form->Recording());
    const std::vector<float> take = Take();
    ASSERT_GE(take.size(), captured);
    EXPECT_LE(take.size(), captured + 960) << "at most the block the reader had in hand";
    const testutil::ToneReport tone = testutil::analyseTone(take, 1, 0, 48000);
    EXPECT_NEAR(tone.frequency, 1000.0, 30.0);
    EXPECT_GT(tone.loudSeconds, 0.9);
    SaveAs(QStringLiteral("lost.wav"));
    EXPECT_TRUE(cbomain::VoiceTrackSaved);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("lost.wav"))).size(), qint64(44 + 2 * take.size()));
    EXPECT_EQ(Service.messages().size(), 1u) << Captions().join('\n').toStdString();
}

} // namespace
