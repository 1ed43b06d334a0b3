// The recorder while it records and previews: the clock label, the length limit, the meters,
// edits during the recording, and the preview on the pre-listen output.
#include "recorder_fixture.h"

#include <QRegularExpression>

namespace {

class Session : public RecorderTest {
protected:
    // Advances the simulated clock by `ms`, in steps of 10 ms (the meter timer's period).
    void Tick(int ms) {
        for (int t = 0; t < ms; t += 10) clock.advance(10);
    }
    std::vector<float> Render(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_TRUE(platform::sound::renderDevice(mem, frames, out.data())) << platform::sound::lastError();
        return out;
    }
    static int OverrunsOf(const QString& AName) {
        for (int d = 0; d < platform::sound::recordDeviceCount(); ++d) {
            platform::sound::DeviceInfo info;
            if (platform::sound::recordDeviceInfo(d, info) && QString::fromStdString(info.name) == AName) {
                platform::sound::RecordStatus st;
                platform::sound::recordStatus(d, st);
                return int(st.overruns);
            }
        }
        return -1;
    }
};

// The label counts the recording's time while it runs and hides at Stop; Record while
// recording stops; Play while recording stops and previews.
TEST_F(Session, ClockLabelRecordTogglesPlayStopsAndPreviews) {
    ToneSource::Shape tone;
    tone.seconds = 30;
    tone.pace = true;
    UseTone(tone);
    Open();
    form->bRecClick();
    ASSERT_TRUE(form->Recording());
    EXPECT_FALSE(form->Label1()->isHidden());
    ASSERT_TRUE(platform::waitServingMainThread([] { return Captured() >= 48000 * 12 / 10; }, 30000));
    Tick(1300);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[rec\\] 0:01\\.\\d$")).match(form->Label1()->text()).hasMatch())
        << form->Label1()->text().toStdString();
    form->bRecClick();
    EXPECT_FALSE(form->Recording());
    EXPECT_TRUE(form->Label1()->isHidden());
    EXPECT_EQ(form->PreviewStream(), 0u);

    form->bRecClick();
    ASSERT_TRUE(platform::waitServingMainThread([] { return Captured() >= 4800; }, 30000));
    form->bPlayClick();
    EXPECT_FALSE(form->Recording());
    EXPECT_NE(form->PreviewStream(), 0u);
}

// With the limit lowered to 2 s the recording stops by itself; the preview then plays the
// whole take to the end, the cursor ends at FileLen and the meter at 0.
TEST_F(Session, LimitStopsTheRecordingAndThePreviewPlaysToTheEnd) {
    cbomain::MaxRecordSeconds = 2;
    ToneSource::Shape tone;
    tone.channels = 2;
    tone.seconds = 100;
    UseTone(tone);
    Open();
    form->bRecClick();
    ASSERT_TRUE(platform::waitServingMainThread([] { return Captured() > 2 * 48000 * 2; }, 30000));
    Tick(2000);
    EXPECT_TRUE(form->Recording()) << "2 s of it recorded";
    Tick(100);
    EXPECT_FALSE(form->Recording()) << "stopped at the limit";
    const std::vector<float> take = Take();
    EXPECT_EQ(take.size(), size_t(2100 * 48 * 2)) << "the time recorded, although the input gave more";
    EXPECT_EQ(form->AP()->FileLen, (qint64(take.size()) - 1) * 4) << "the view shows the whole take";

    form->bPlayClick();
    ASSERT_NE(form->PreviewStream(), 0u);
    const int frames = int(take.size() / 2);
    const std::vector<float> out = Render(frames + 4800);
    int wrong = 0;
    for (size_t i = 0; i < take.size(); ++i) wrong += out[i] != take[i];
    EXPECT_EQ(wrong, 0) << "the output holds the take, to its last float";
    Tick(10);
    EXPECT_EQ(form->PreviewStream(), 0u);
    EXPECT_EQ(form->AP()->CursorPos(), form->AP()->FileLen);
    EXPECT_EQ(form->LV()->LevelL(), 0.0f);
    EXPECT_EQ(form->LV()->LevelR(), 0.0f);
}

// Moving the gain slider during the preview changes the level within one block.
TEST_F(Session, GainAppliesToThePreviewAtOnce) {
    ToneSource::Shape tone;
    tone.seconds = 1;
    UseTone(tone, true);
    Open();
    RecordFloats(48000);
    form->bPlayClick();
    ASSERT_NE(form->PreviewStream(), 0u);
    const std::vector<float> before = Render(4800);
    // While it plays the cursor follows the stream and the meter shows its level.
    Tick(10);
    EXPECT_NE(form->PreviewStream(), 0u);
    EXPECT_GT(form->AP()->CursorPos(), 0);
    EXPECT_LT(form->AP()->CursorPos(), form->AP()->FileLen);
    EXPECT_NEAR(form->LV()->LevelL(), 0.5f, 0.02f);
    EXPECT_NEAR(form->LV()->LevelR(), 0.5f, 0.02f);
    form->Gain()->SetPosition(6);
    const std::vector<float> after = Render(9600);
    const std::vector<float> take = Take();
    // The first block after the move may be mixed already; from the next one on: +6 dB.
    const float g = std::pow(10.0f, 6.0f / 20.0f);
    int wrong = 0;
    for (int f = 4800 + 960; f < 4800 + 9600; ++f)
        wrong += std::fabs(after[size_t(f - 4800) * 2] - take[size_t(f)] * g) > 1e-6f;
    EXPECT_EQ(wrong, 0);
    EXPECT_FLOAT_EQ(before[2000], take[1000]) << "mono spread to both sides";
    EXPECT_FLOAT_EQ(before[2001], take[1000]);
}

// The meters: a mono input moves both bars alike; a stereo input with the tone on the left
// alone moves only the left bar.
TEST_F(Session, MetersFollowTheInputsSides) {
    struct Row {
        const char* name;
        int channels;
        bool leftOnly;
        bool rightMoves;
    };
    for (const Row& r : {Row{"mono", 1, false, true}, Row{"left only", 2, true, false}}) {
        SCOPED_TRACE(r.name);
        ToneSource::Shape tone;
        tone.channels = r.channels;
        tone.leftOnly = r.leftOnly;
        tone.seconds = 30;
        tone.pace = true;
        UseTone(tone);
        Open();
        form->bRecClick();
        ASSERT_TRUE(platform::waitServingMainThread([] { return cbomain::PeakLevels.load() != 0; }, 30000));
        Tick(10);
        EXPECT_NEAR(form->LV()->LevelL(), 0.5f, 0.01f);
        if (r.rightMoves) EXPECT_NEAR(form->LV()->LevelR(), 0.5f, 0.01f);
        else EXPECT_EQ(form->LV()->LevelR(), 0.0f);
        form->bStopClick();
        EXPECT_EQ(form->LV()->LevelL(), 0.0f);
        form.reset();
    }
}

// Undo, a deletion and Normalize while recording: nothing captured is lost (no overrun) and the
// capture goes on after each edit's result, frame after frame.
TEST_F(Session, EditsWhileRecordingLoseNothing) {
    ToneSource::Shape tone;
    tone.ramp = true;
    tone.seconds = 60;
    tone.pace = true;
    UseTone(tone);
    Open();
    Record();
    const auto grows = [](size_t by) {
        const size_t from = Captured();
        return platform::waitServingMainThread([&] { return Captured() >= from + by; }, 30000);
    };
    ASSERT_TRUE(grows(9600));
    form->Normalize1Click();
    ASSERT_TRUE(grows(4800));
    form->Undo1Click();
    ASSERT_TRUE(grows(4800));
    form->AP()->SetCursorPos(0);
    form->Deletebeforecursor1Click(); // keeps everything
    form->Deleteaftercursor1Click();  // empties the take
    ASSERT_TRUE(grows(19200));
    StopInTime();
    EXPECT_EQ(OverrunsOf(QString::fromStdString(lastInput)), 0);
    // What was captured after the emptying continues frame by frame (the input's last block,
    // given ahead of its time, is not part of the take).
    const std::vector<float> take = Take();
    ASSERT_GE(take.size(), 9600u);
    int gaps = 0;
    for (size_t i = 1; i < take.size(); ++i) gaps += take[i] != ToneSource::NextRamp(take[i - 1]);
    EXPECT_EQ(gaps, 0);
}

} // namespace
