// Lengths of files made by third-party tools, of special playlist entries and of damaged
// files; the length-cache hooks; the device lists of the settings dialogs.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <thread>

#include "audio_main.h"
#include "com_settings_datafolder.h"
#include "devices/devices.h"
#include "fixtures.h"
#include "funcs_bass.h"
#include "sound.h"
#include "test_util.h"
#include "ui_service.h"

namespace {

// A mono generated source for the input list.
class Silence : public platform::sound::FrameSource {
public:
    int pullFrames(float* out, int frames) override {
        std::fill(out, out + frames, 0.0f);
        return frames;
    }
    int sampleRate() const override { return 48000; }
    int channelCount() const override { return 1; }
};

} // namespace

TEST(TrackDuration, FilesMadeByTools) {
    soundtest::Fixtures fx;
    const QString wav = fx.tone("tone.wav", 440, 2.5, 44100);
    const QString sox = fx.dir() + "/sox.wav";
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", sox, "synth", "1.25", "sine", "440"}));
    const QString flac = fx.dir() + "/tone.flac";
    ASSERT_TRUE(testutil::runTool("sox", {sox, "-b", "16", fx.dir() + "/s16.wav"}));
    ASSERT_TRUE(testutil::runTool("flac", {"--silent", "-f", "-o", flac, fx.dir() + "/s16.wav"}));
    const QString video = fx.dir() + "/clip.mp4";
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                                             "-t", "2", "-pix_fmt", "yuv420p", video}));
    struct Case {
        QString file;
        qint64 ms;
    } cases[] = {
        {wav, 2500},
        {fx.encode(wav, "mp3"), 2500}, // encoder delay and padding are not part of the length
        {fx.encode(wav, "ogg"), 2500},
        {sox, 1250},
        {flac, 1250},
        {video, 2000},                 // measured by libVLC (the container gives the same)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_FALSE(c.file.isEmpty());
        EXPECT_EQ(funcs_bass::GetTrackDuration(c.file, -1), c.ms);
    }

    // A video plug-in folder whose library cannot measure the file: the video still gets its
    // length, not 0.
    const QString before = com_settings::ProgramDir();
    com_settings::SetProgramDir(fx.dir());
    ASSERT_TRUE(testutil::writeFile(fx.dir() + "/Plugins/vlc-video/libvlc.so", "not a library"));
    EXPECT_TRUE(funcs_bass::IsVideoPluginInstalled());
    EXPECT_EQ(funcs_bass::GetTrackDuration(video, -1), 2000);
    com_settings::SetProgramDir(before);
}

TEST(TrackDuration, SpecialEntriesAndDamagedFiles) {
    soundtest::Fixtures fx;
    const QString wav = fx.tone("cut.wav", 440, 1.0);
    const QByteArray whole = testutil::readFile(wav);
    const qsizetype data = whole.indexOf("data") + 8;
    ASSERT_GT(data, 8);
    const QString cut = fx.dir() + "/truncated.wav";
    testutil::writeFile(cut, whole.left(data + 4 * 2 * 4800)); // 0.1 s of its 1 s
    QByteArray noise(200000, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) ^ (i >> 3));
    const QString junkMp3 = fx.dir() + "/junk.mp3";
    testutil::writeFile(junkMp3, noise);
    const QString emptyFlac = fx.dir() + "/empty.flac";
    testutil::writeFile(emptyFlac, QByteArray());
    const QString textOgg = fx.dir() + "/notes.ogg";
    testutil::writeFile(textOgg, "OggS is not enough to make this a stream\n");
    const QString textVideo = fx.dir() + "/broken.mp4";
    testutil::writeFile(textVideo, "#EXTM3U\nhttp://127.0.0.1:9/x.ts\n");

    struct Case {
        QString entry;
        qint64 ms;
    } cases[] = {
        {"pause #30", 30000},
        {"pause 2", 120000},
        {"http://127.0.0.1:9/live #45", 45000},
        {"line.in #12", 12000},
        {"http://127.0.0.1:9/live", 0},
        {fx.dir() + "/missing.mp3", 0},
        {fx.dir() + "/missing.mp4", 0}, // a video that is not there goes the decoding way
        {cut, 100},                     // the frames that are there
        {junkMp3, 0},
        {emptyFlac, 0},
        {textOgg, 0},
        {textVideo, 0},
        {fx.dir(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(funcs_bass::GetTrackDuration(c.entry, 7), c.ms);
    }
}

TEST(TrackDuration, CacheHooks) {
    soundtest::Fixtures fx;
    const QString wav = fx.tone("hook.wav", 440, 0.5);
    std::vector<std::pair<QString, qint64>> stored;
    funcs_bass::SetDurationCallbacks(
        [&](const QString& fn, qint64& d, qint64 id) {
            if (!fn.endsWith("cached.mp3")) return false;
            d = 1234 + id;
            return true;
        },
        [&](const QString& fn, qint64& d, qint64 id) {
            stored.emplace_back(fn, d);
            if (id == 99) d = 1;
        });
    EXPECT_EQ(funcs_bass::GetTrackDuration("/nowhere/cached.mp3", 1), 1235);
    EXPECT_TRUE(stored.empty()); // a supplied length is not stored again
    EXPECT_EQ(funcs_bass::GetTrackDuration(wav, 5), 500);
    EXPECT_EQ(funcs_bass::GetTrackDuration("/nowhere/gone.mp3", 99), 1); // the store hook may change it
    funcs_bass::SetDurationCallbacks(nullptr, nullptr);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], std::make_pair(wav, qint64(500)));
    EXPECT_EQ(stored[1], std::make_pair(QString("/nowhere/gone.mp3"), qint64(0))); // unknown is stored too

    // Worker threads measure as well; the caller's current device stays.
    qint64 fromThread = -1;
    std::thread([&] { fromThread = funcs_bass::GetTrackDuration(wav, -1); }).join();
    EXPECT_EQ(fromThread, 500);
}

TEST(DeviceLists, NamesIdsAndChannels) {
    namespace snd = platform::sound;
    const int input = snd::addGeneratedInput("Studio line", std::make_shared<Silence>());
    ASSERT_GE(input, 0);

    funcs_bass::TDeviceNames names;
    names.Add("(none)", -1); // the dialog's own first line stays
    QStringList ids{"stale"};
    funcs_bass::ListRecordingDevices(names, ids);
    ASSERT_EQ(names.Count(), snd::recordDeviceCount() + 1);
    ASSERT_EQ(ids.size(), snd::recordDeviceCount());
    EXPECT_EQ(names.Strings[0], "(none)");
    const int at = int(names.Strings.indexOf("Studio line"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(names.Objects[at], input);
    EXPECT_EQ(ids[at - 1], "generated:Studio line");

    funcs_bass::TDeviceNames direct;
    // A monitor of an output is a loopback, not an input to offer.
    ASSERT_GE(snd::addGeneratedInput("Monitor of Studio Out", std::make_shared<Silence>()), 0);
    funcs_bass::ListWasapiInputDevices(direct, ids);
    EXPECT_TRUE(direct.Strings.contains("Studio line"));
    EXPECT_FALSE(direct.Strings.contains("Monitor of Studio Out"));
    for (const QString& id : ids) EXPECT_FALSE(id.startsWith("JACK")) << id.toStdString();

    // Routed devices are sound cards only (none may be present on this machine).
    funcs_bass::TDeviceNames routed;
    funcs_bass::ListAsioDevices(routed, ids);
    ASSERT_EQ(routed.Count(), ids.size());
    for (int i = 0; i < routed.Count(); ++i) {
        EXPECT_EQ(routed.Objects[i], i);
        EXPECT_TRUE(ids[i].startsWith("ALSA:") || ids[i].startsWith("JACK")) << ids[i].toStdString();
        QStringList channels;
        QString copy;
        funcs_bass::ListAsioChannels(i, channels, copy);
        for (const QString& c : channels) EXPECT_TRUE(QRegularExpression(R"(^\[\d+\]: )").match(c).hasMatch());
        EXPECT_EQ(copy, channels.isEmpty() ? QString() : channels.join("\r\n") + "\r\n");
    }
    // The UI service lists the same devices once the audio set-up installed its lists.
    audio_main::InstallDeviceLists();
    EXPECT_EQ(ui::WidgetService().soundDevices(true), funcs_bass::SoundDeviceNames(true));
    EXPECT_TRUE(ui::WidgetService().soundDevices(true).contains("Studio line"));
    EXPECT_EQ(ui::WidgetService().soundDevices(false).value(0), "No sound");

    QStringList channels{"old"};
    QString copy = "old";
    funcs_bass::ListAsioChannels(routed.Count(), channels, copy);
    EXPECT_TRUE(channels.isEmpty());
    EXPECT_TRUE(copy.isEmpty());
}
