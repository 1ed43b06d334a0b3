// What keeps a take from being lost: the question before an unsaved take goes (Close, Esc, the
// close box, Record), a save that the recording outgrows, and a save that fails on a full or
// read-only disk.
#include "recorder_fixture.h"
#include "small_tmpfs.h"

#include <QPushButton>
#include <QWindow>
#include <QtEndian>

namespace {

const QString kSure = QStringLiteral("Are you sure?");

class Keep : public RecorderTest {
protected:
    int Questions() const {
        int n = 0;
        for (const auto& m : Service.messages()) n += m.text == kSure;
        return n;
    }
    // The take's floats as they are in the WAV file's data (16-bit, at the gain).
    static std::vector<qint16> Pcm(const std::vector<float>& ATake) {
        std::vector<qint16> pcm(ATake.size());
        cbomain::ConvertToPcm16(ATake.data(), ATake.size(), cbomain::GainDb.load(), pcm.data());
        return pcm;
    }
    static std::vector<qint16> FileSamples(const QString& APath) {
        const QByteArray wav = testutil::readFile(APath);
        std::vector<qint16> out;
        for (qsizetype i = 44; i + 1 < wav.size(); i += 2) out.push_back(qFromLittleEndian<qint16>(wav.constData() + i));
        return out;
    }
};

// {Close, Esc, close box, R} x {unsaved, saved, empty take}: "Are you sure?" (Yes/No) only for
// the unsaved take; No keeps the window and the take float for float, Yes lets it go. A saved
// or empty take goes at once.
TEST_F(Keep, AnUnsavedTakeGoesOnlyAfterTheQuestion) {
    ToneSource::Shape tone;
    tone.seconds = 600;
    tone.pace = true;
    UseTone(tone);
    enum Way { CloseButton, Esc, CloseBox, RecordKey };
    const std::pair<Way, const char*> ways[] = {
        {CloseButton, "Close"}, {Esc, "Esc"}, {CloseBox, "close box"}, {RecordKey, "R"}};
    const std::vector<float> take = {0.25f, -0.5f, 0.125f, 1.0f, -1.0f};
    for (const auto& [way, wayName] : ways) {
        for (const char* state : {"unsaved", "saved", "empty"}) {
            SCOPED_TRACE(std::string(wayName) + ", " + state);
            Service.clearRecords();
            Open();
            const bool empty = std::string(state) == "empty";
            if (!empty) SetTake(take, 48000, 1);
            cbomain::VoiceTrackSaved = std::string(state) == "saved";
            const bool asks = std::string(state) == "unsaved";
            const auto act = [&, way = way] {
                switch (way) {
                case CloseButton: static_cast<QPushButton*>(form->Button6())->click(); break;
                case Esc: testkit::KeyTap(form->AP(), Qt::Key_Escape); break;
                case CloseBox: form->windowHandle()->close(); break; // as the window manager asks
                case RecordKey: testkit::KeyTap(form->AP(), Qt::Key_R); break;
                }
            };
            if (asks) {
                Service.answerMessage(ui::IDNO);
                act();
                EXPECT_EQ(Questions(), 1);
                const auto m = Service.messages().back();
                EXPECT_EQ(m.flags & ui::MB_TYPEMASK, ui::MB_YESNO);
                EXPECT_EQ(m.flags & ui::MB_ICONMASK, ui::MB_ICONQUESTION);
                EXPECT_TRUE(form->isVisible());
                EXPECT_FALSE(form->Recording());
                EXPECT_EQ(Take(), take) << "No keeps the take float for float";
                EXPECT_FALSE(cbomain::VoiceTrackSaved);
                Service.answerMessage(ui::IDYES);
            }
            act();
            EXPECT_EQ(Questions(), asks ? 2 : 0);
            if (way == RecordKey) {
                EXPECT_TRUE(form->Recording()) << "the new recording starts";
                form->bStopClick();
            } else {
                EXPECT_FALSE(form->isVisible()) << "the window closes";
            }
            form.reset();
            cbomain::ResetState();
        }
    }
}

// Saved while recording, the take goes on: it is unsaved again, so Insert after Stop opens the
// save dialog again, and the file then holds the whole take, sample for sample.
TEST_F(Keep, ASaveTheRecordingOutgrowsIsMadeAgain) {
    ToneSource::Shape tone;
    tone.seconds = 600;
    tone.pace = true;
    UseTone(tone);
    Open();
    Record();
    ASSERT_TRUE(platform::waitServingMainThread([] { return Captured() >= 9600; }, 30000));
    const QString early = SaveAs(QStringLiteral("early.wav"));
    const size_t saved = FileSamples(early).size();
    EXPECT_GE(saved, 9600u);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return Captured() >= saved + 9600; }, 30000));
    EXPECT_FALSE(cbomain::VoiceTrackSaved) << "audio came after the save";
    StopInTime();
    EXPECT_FALSE(cbomain::VoiceTrackSaved);

    const QString whole = dir.filePath(QStringLiteral("whole.wav"));
    Service.answerFiles(QStringList{whole});
    form->Button1Click(); // Insert (no player: the insert error follows the save)
    EXPECT_EQ(Service.fileRequests().size(), 2u) << "the save dialog opens again";
    EXPECT_TRUE(cbomain::VoiceTrackSaved);
    EXPECT_EQ(cbomain::VoiceTrackFile, whole);
    const std::vector<float> take = Take();
    EXPECT_GT(take.size(), saved + 9600 - 960);
    EXPECT_EQ(FileSamples(whole), Pcm(take));
}

// A save that fails names the system's reason: "No space left on device" on a full disk,
// "Read-only file system" on a read-only one. No file is left, the take stays as it was and
// unsaved, so Insert asks for a file again.
TEST_F(Keep, AFailedSaveNamesTheReasonAndKeepsTheTake) {
    const struct {
        bool readOnly;
        const char* reason;
    } rows[] = {{false, "No space left on device"}, {true, "Read-only file system"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reason);
        testutil::SmallTmpfs disk;
        std::string why;
        ASSERT_TRUE(disk.mount(64 * 1024, r.readOnly, &why)) << why;
        Service.clearRecords();
        Open();
        std::vector<float> take(48000);
        for (size_t i = 0; i < take.size(); ++i) take[i] = float(std::sin(double(i) * 0.1)) * 0.5f;
        SetTake(take, 48000, 1); // 96 kB of samples: more than the disk holds
        Service.answerFiles(QStringList{disk.filePath(QStringLiteral("take.wav"))});
        form->Button4Click();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to save voice track: ") + QLatin1String(r.reason));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
        EXPECT_TRUE(QDir(disk.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        EXPECT_EQ(Take(), take);
        EXPECT_FALSE(cbomain::VoiceTrackSaved);
        Service.answerFiles(std::nullopt);
        form->Button1Click();
        EXPECT_EQ(Service.fileRequests().size(), 2u) << "Insert asks for a file again";
        form.reset();
    }
}

} // namespace
