// The recorder's edit commands, the gain slider and what they do to the saved file.
#include "recorder_fixture.h"

#include <QAction>
#include <QtEndian>

namespace {

class Edits : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        Open();
    }
    std::vector<qint16> SavedSamples(const QString& AName) {
        const QByteArray wav = testutil::readFile(SaveAs(AName));
        std::vector<qint16> s;
        for (qsizetype at = 44; at + 1 < wav.size(); at += 2) s.push_back(qFromLittleEndian<qint16>(wav.constData() + at));
        return s;
    }
    bool UndoEnabled() {
        form->PopupMenu1Popup();
        return form->Undo1()->isEnabled();
    }
};

// One table of edits over a small take: each row starts from its own take and cursor, runs its
// commands and checks what remains. Every edit clears the saved state.
TEST_F(Edits, CommandsTrimNormaliseAndUndo) {
    struct Row {
        const char* name;
        std::vector<float> take;
        int chans;
        qint64 cursorBytes;
        std::vector<void (TForm6::*)()> commands;
        std::vector<float> expected;
    };
    const std::vector<float> mono{0.1f, -0.2f, 0.3f, -0.4f};
    // A stereo take whose left floats are positive and right ones negative.
    const std::vector<float> stereo{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
    const std::vector<Row> rows = {
        {"delete before, cursor at 0 keeps all", mono, 1, 0, {&TForm6::Deletebeforecursor1Click}, mono},
        {"delete after, cursor at 0 empties", mono, 1, 0, {&TForm6::Deleteaftercursor1Click}, {}},
        {"delete before at float 2", mono, 1, 8, {&TForm6::Deletebeforecursor1Click}, {0.3f, -0.4f}},
        {"delete after at float 2", mono, 1, 8, {&TForm6::Deleteaftercursor1Click}, {0.1f, -0.2f}},
        {"stereo cut before at an odd float keeps the channels", stereo, 2, 3 * 4,
         {&TForm6::Deletebeforecursor1Click}, {0.2f, -0.2f, 0.3f, -0.3f}},
        {"stereo cut after at an odd float keeps whole frames", stereo, 2, 3 * 4,
         {&TForm6::Deleteaftercursor1Click}, {0.1f, -0.1f}},
        {"normalize of a take peaking at -0.5 doubles it", {0.25f, -0.5f, 0.125f}, 1, 0,
         {&TForm6::Normalize1Click}, {0.5f, -1.0f, 0.25f}},
        {"undo after a deletion", mono, 1, 8, {&TForm6::Deleteaftercursor1Click, &TForm6::Undo1Click}, mono},
        {"undo of an undo does nothing", mono, 1, 8,
         {&TForm6::Deleteaftercursor1Click, &TForm6::Undo1Click, &TForm6::Undo1Click}, mono},
        {"edits on an empty take", {}, 1, 8,
         {&TForm6::Deletebeforecursor1Click, &TForm6::Deleteaftercursor1Click, &TForm6::Normalize1Click,
          &TForm6::Undo1Click},
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetTake(r.take, 48000, r.chans);
        form->RebuildWaveform();
        form->AP()->SetCursorPos(r.cursorBytes);
        for (auto cmd : r.commands) {
            cbomain::VoiceTrackSaved = true;
            (form.get()->*cmd)();
        }
        EXPECT_EQ(Take(), r.expected);
        EXPECT_EQ(form->AP()->CursorPos(), 0);
        EXPECT_EQ(form->AP()->FileLen, (qint64(r.expected.size()) - 1) * 4);
    }
}

// An edit clears the saved state; Undo is offered once per undo copy; Normalize of a silent take
// only takes the undo copy.
TEST_F(Edits, UndoIsOfferedOnceAndEditsClearSaved) {
    SetTake({0.1f, 0.2f, 0.3f, 0.4f}, 48000, 1);
    form->RebuildWaveform();
    EXPECT_FALSE(UndoEnabled());
    form->AP()->SetCursorPos(4);
    for (void (TForm6::*cmd)() : {&TForm6::Deletebeforecursor1Click, &TForm6::Normalize1Click}) {
        cbomain::VoiceTrackSaved = true;
        (form.get()->*cmd)();
        EXPECT_FALSE(cbomain::VoiceTrackSaved);
        EXPECT_TRUE(UndoEnabled());
    }
    cbomain::VoiceTrackSaved = true;
    form->Undo1Click();
    EXPECT_FALSE(cbomain::VoiceTrackSaved);
    EXPECT_FALSE(UndoEnabled()) << "the copy was used up";

    SetTake({0.0f, 0.0f}, 48000, 1);
    form->RebuildWaveform();
    form->AP()->SetCursorPos(4);
    cbomain::VoiceTrackSaved = true;
    form->Normalize1Click();
    EXPECT_TRUE(cbomain::VoiceTrackSaved) << "a silent take is not changed";
    EXPECT_EQ(form->AP()->CursorPos(), 4);
    EXPECT_TRUE(UndoEnabled());
}

// The gain is a setting of the take: +15 dB shows a loud take to the edges without folding,
// marks the full-scale hit and saves clipped samples; the take itself keeps its floats; "0.5"
// and "1.5" times 32768 round halves to even.
TEST_F(Edits, GainShowsAndSavesClipped) {
    SetTake({0.9f, -0.9f, 0.5f / 32768.0f, 1.5f / 32768.0f, 0.0f}, 48000, 1);
    form->RebuildWaveform();
    cbomain::VoiceTrackSaved = true;
    form->Gain()->SetPosition(15);
    EXPECT_EQ(form->lbcmgain()->text(), QStringLiteral("15 dB"));
    EXPECT_EQ(cbomain::GainDb.load(), 15);
    EXPECT_FALSE(cbomain::VoiceTrackSaved);
    const TFileData shown = form->AP()->FileData;
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], 32767);
    EXPECT_EQ(shown[1], -32768);
    form->AP()->resize(5, 40);
    QImage img = testkit::Render(form->AP());
    EXPECT_TRUE(form->AP()->HitMaxLevel());
    // Column 1 (the loud floats) reaches both edges: no fold-over back towards the centre.
    const TColor line = form->AP()->ColorLine();
    EXPECT_EQ(testkit::ColorAt(img, 1, 1), line);
    EXPECT_EQ(testkit::ColorAt(img, 1, 38), line);
    const std::vector<qint16> loud = SavedSamples(QStringLiteral("loud.wav"));
    ASSERT_EQ(loud.size(), 5u);
    EXPECT_EQ(loud[0], 32767);
    EXPECT_EQ(loud[1], -32768);
    EXPECT_EQ(Take()[0], 0.9f) << "the take keeps its floats";

    form->Gain()->SetPosition(0);
    const std::vector<qint16> plain = SavedSamples(QStringLiteral("plain.wav"));
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[2], 0) << "0.5 rounds to even";
    EXPECT_EQ(plain[3], 2) << "1.5 rounds to even";
}

} // namespace
