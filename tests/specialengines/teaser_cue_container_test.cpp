// Teasers over a fake builder, cue sheets and containers.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

#include "cv_container.h"
#include "cv_cuesheet.h"
#include "cv_engines_container.h"
#include "cv_engines_special.h"
#include "cv_teaser.h"
#include "funcs_bass.h"
#include "hv_inifile.h"
#include "mainthread.h"
#include "special_fixture.h"
#include "test_util.h"
#include "tone_level.h"

namespace snd = platform::sound;

namespace {

// ---- Teaser ----------------------------------------------------------------------------

struct TeaserTest : SpecialTest {
    // These fields are the fake builder's script and its record. The tests set ready, pos, end and
    // error to decide what the builder answers next, and read `upcoming`, which gains one entry
    // for each stream asked for.
    QStringList upcoming;
    snd::Handle mixer = 0;
    bool ready = false;
    // Both are in milliseconds, the unit of the time marks they are worked out from.
    qint64 pos = 0, end = 0;
    quint32 error = 0;
    // Only events of teaser engines are counted, so those of a following file leave the numbers
    // alone.
    int fadeOuts = 0, mixes = 0;

    void SetUp() override {
        SpecialTest::SetUp();
        cv_teaser::TTeaserBuilder b;
        b.CreateTeaserStream = [this](const QString&, std::uint32_t, const QString& up) -> quint32 {
            // Recorded before the error check, so a request that is then refused still shows up.
            upcoming << up;
            if (error) return 0;
            mixer = snd::createPushStream(48000, 2, snd::FlagDecode | snd::FlagFloat);
            // Twenty seconds of a constant 0.25 are pushed at once, 48000 * 2 * 20 = 1920000
            // floats, so the stream does not run dry while a test renders.
            std::vector<float> tone(size_t(48000) * 2 * 20, 0.25f);
            snd::pushData(mixer, tone.data(), std::uint32_t(tone.size() * 4));
            return mixer;
        };
        b.GetTeaserEndInfo = [this](quint32 m, qint64& p, qint64& e) {
            // False stands for a teaser still being built; another mixer's handle gets the same
            // answer.
            if (!ready || m != mixer) return false;
            p = pos;
            e = end;
            return true;
        };
        b.GetTeaserError = [this] { return error; };
        // The builder is set for the whole program, not for this player, which is why TearDown has
        // to replace it.
        cv_teaser::SetTeaserBuilder(b);
        player->OnFadeOutPoint = [this](TPlaybackEngine* e) { fadeOuts += dynamic_cast<TPlaybackEngineTeaser*>(e) != nullptr; };
        player->OnMixPoint = [this](TPlaybackEngine* e) { mixes += dynamic_cast<TPlaybackEngineTeaser*>(e) != nullptr; };
    }
    void TearDown() override {
        // The lambdas capture this fixture, so the empty builder goes in before anything is torn
        // down.
        cv_teaser::SetTeaserBuilder({});
        SpecialTest::TearDown();
    }
    // Adds a row only; no file of that name is written, since the tests read the row's rating and
    // tags and do not play it.
    TPlaylistItem* file(const QString& name, int rating, const QString& tags = {}) {
        TPlaylistItem* it = add(fx.dir() + "/" + name);
        it->T.Rating = rating;
        it->T.TagsList = tags;
        return it;
    }
};

TEST_F(TeaserTest, UpcomingTracksSkipRowsThatCannotBeTeased) {
    settings()->VOMinTrackRating = 2;
    settings()->VOExFileTypes = true;
    // Five rows that would pass the rating come before the teaser, to show that the search starts
    // after the teaser's own row, index 5.
    for (int i = 0; i < 5; ++i) file(QString("pre%1.wav").arg(i), 3);
    // The last field holds the tag filter, two tags joined by an encoded tab; "Rock" has to match
    // the row tagged "rock".
    add("teaser=s|t|e|upcoming|3||4|R|0|R|1Rock%09Soul");
    file("a.wav", 3, "pop\trock");
    add("comment=note")->Kind = ikComment;
    add(fx.dir() + "/x.command");
    add("tts=hello");
    file("low.wav", 1, "rock");
    // Its rating and tag would pass; it is the identifier that keeps it out while VOExFileTypes is
    // on.
    file("ad.wav", 3, "rock")->T.Identifier = "Commercial";
    file("b.wav", 3, "jazz");
    file("c.wav", 3, "soul\tfunk");
    // Contains the word "rock" but is a different tag, so it must not pass the filter.
    file("d.wav", 3, "rock and roll");
    start(5);
    auto* e = dynamic_cast<TPlaybackEngineTeaser*>(player->GetMainStream());
    ASSERT_NE(e, nullptr) << reports.join('\n').toStdString();
    ASSERT_EQ(upcoming.size(), 1);
    // The 4 in the item counts rows looked at, not tracks found: rows 6 to 9 are a.wav, the
    // comment, the command and the speech item, and only the first qualifies.
    EXPECT_EQ(upcoming[0], fx.dir() + "/a.wav\n") << "items 6 to 9";
    EXPECT_EQ(e->GetUpcomingTracks(20), fx.dir() + "/a.wav\n" + fx.dir() + "/c.wav\n")
        << "clipped at the end; whole tags only";
    settings()->VOExFileTypes = false;
    settings()->VOMinTrackRating = 0;
    // The same engine now answers differently, so the settings are read at each call and not kept
    // from its creation. The tag filter still drops b and d.
    EXPECT_EQ(e->GetUpcomingTracks(20).count('\n'), 4) << "a, low, ad, c";

    TPlaybackEngine* nofilter = player->StreamManager()->NewStream("teaser=s|t|e|upcoming|3||4|R|0", false);
    const QString all = dynamic_cast<TPlaybackEngineTeaser*>(nofilter)->GetUpcomingTracks(20);
    // Without a tag filter a, low, ad, b, c and d remain; the comment, the command and the speech
    // item stay out all the same.
    EXPECT_EQ(all.count('\n'), 6) << all.toStdString();
}

TEST_F(TeaserTest, EndPartArmsMixAndFadeOutOnce) {
    add("teaser=s|t|e|upcoming|3||4|R|0");
    add(fx.tone("next.wav", 440, 1.0));
    start();
    TPlaybackEngine* e = player->GetMainStream();
    ASSERT_NE(dynamic_cast<TPlaybackEngineTeaser*>(e), nullptr) << reports.join('\n').toStdString();
    EXPECT_EQ(e->GetPlaybackLen(), 0);
    // Without a length at its start the item gets no mix or fade-out from its type; the
    // marks given here stand for those of a known teaser length.
    const qint32 mixMark = 1000, fadeMark = 2000;
    e->TimeMarkFixed = TTimeMarkTypes{tmMix, tmFadeOut, tmFadeOutDuration};
    e->SetTimeMark(tmFadeOutDuration, 2000);
    e->SetTimeMark(tmMix, mixMark);
    e->SetTimeMark(tmFadeOut, fadeMark);
    render->render(kRate); // building: no end information, no events
    EXPECT_EQ(fadeOuts + mixes, 0);

    ready = true;
    end = 10000;
    // 10000 - 2000 - 200 = 7800, still short of the fade-out point. The position stands still
    // while rendering, so only the value set here decides what fires.
    pos = end - fadeMark - 200;
    render->render(kRate / 5);
    EXPECT_EQ(fadeOuts + mixes, 0);
    // 8010 is past the fade-out point but not the mix point at 9000, so one event is due and the
    // next item must not start yet.
    pos = end - fadeMark + 10;
    render->render(kRate / 5);
    EXPECT_EQ(fadeOuts, 1);
    EXPECT_EQ(mixes, 0);
    EXPECT_EQ(starts.size(), 1u);
    // 9010 passes the mix point. The fade-out condition still holds here and at 9995 below, so the
    // counts of one show that each event fires a single time.
    pos = end - mixMark + 10;
    render->render(kRate / 5);
    pos = end - 5;
    render->render(kRate / 2);
    EXPECT_EQ(fadeOuts, 1);
    EXPECT_EQ(mixes, 1);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(starts[1].first.endsWith("next.wav"));
}

TEST_F(TeaserTest, BadStringsAndBuilderErrors) {
    TPlaybackEngine* bad = player->StreamManager()->NewStream("teaser=a|b", false);
    EXPECT_EQ(bad->ErrorCode(), 901u);
    EXPECT_TRUE(upcoming.isEmpty()) << "a string that does not parse asks the builder nothing";
    // With `error` set the fake returns no stream, and the engine has to pass on the builder's own
    // code.
    error = 902;
    EXPECT_EQ(player->StreamManager()->NewStream("teaser=s|t|e|upcoming|3||4|R|0", false)->ErrorCode(), 902u);
    cv_teaser::SetTeaserBuilder({});
    EXPECT_EQ(player->StreamManager()->NewStream("teaser=s|t|e|upcoming|3||4|R|0", false)->ErrorCode(), 900u)
        << "no builder installed";
}

// ---- Cue sheets ------------------------------------------------------------------------

TEST(CueSheet, ParsesTracksInEveryEncoding) {
    namespace Cue = cv_cuesheet;
    // Carriage returns, line feeds and both together end lines in this one sheet. The album's
    // TITLE and PERFORMER stand before the first TRACK and must not end up in a track.
    const QByteArray sheet = "REM before any track\r\nTITLE \"Album\"\r\nPERFORMER \"Nobody\"\r\n"
                             "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER Artist A\r\n"
                             "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:00\r\n"
                             "  TRACK 02 AUDIO\n    TITLE \"Two\n    PERFORMER \"B\"\n    INDEX 01 03:30:37\n"
                             "  TRACK 03 AUDIO\r    INDEX 01 04:10\r"
                             "  TRACK 04 AUDIO\n    INDEX 01 x1:02:yy\n    title \"lower\"\n";
    const auto list = Cue::ParseCueSheet(sheet);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Title, "One");
    EXPECT_EQ(list[0].Artist, "Artist A");
    EXPECT_EQ(list[0].Pos, 0);
    // The closing quote is missing, so there is no pair to take off and the opening quote stays in
    // the title.
    EXPECT_EQ(list[1].Title, "\"Two") << "one pair of surrounding quotes only";
    EXPECT_EQ(list[1].Artist, "B");
    // A cue sheet has 75 frames to the second: 3:30 is 210000 ms and 37 frames are 493 ms, rounded
    // down.
    EXPECT_EQ(list[1].Pos, 210493);
    // "04:10" lacks its frames part, so it gives 0 and not 250000.
    EXPECT_EQ(list[2].Pos, 0) << "an INDEX with two parts";
    // "x1" and "yy" count as 0 and "02" is two seconds, hence 2000.
    EXPECT_EQ(list[3].Pos, 2000) << "parts that are no numbers count 0";
    EXPECT_TRUE(list[3].Title.isEmpty()) << "keywords are matched with their case";

    const QString accented = QString::fromUtf8("Beyonc\xC3\xA9 & Ren\xC3\xA9\xC3\xA9");
    const QString text = "TRACK 01 AUDIO\nPERFORMER \"" + accented + "\"\nINDEX 01 01:00:00\n";
    // Each array starts with its byte order mark, which tells the parser which of the two UTF-16
    // orders follows.
    QByteArray u16le("\xFF\xFE", 2), u16be("\xFE\xFF", 2);
    for (QChar c : text) {
        u16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        u16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // The last variant carries no mark, so the parser has to fall back to the ANSI code page for
    // it. All four must give the same artist and 60000 ms.
    for (const QByteArray& data : {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), u16le, u16be,
                                   hv_inifile::UnicodeToAnsi(text)}) {
        const auto l = Cue::ParseCueSheet(data);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].Artist, accented);
        EXPECT_EQ(l[0].Pos, 60000);
    }
    EXPECT_TRUE(Cue::ParseCueSheet(QByteArray()).empty());

    // A sheet is read by its size, and one over the cap is refused.
    QTemporaryDir dir;
    const QString small = dir.path() + "/small.cue", big = dir.path() + "/big.cue";
    // The same track text four times over: equal track numbers are not merged, so four tracks are
    // expected.
    ASSERT_TRUE(testutil::writeFile(small, QByteArray("FILE \"mix.wav\" WAVE\n") + text.toUtf8().repeated(4)));
    std::size_t tracks = 0;
    const qint64 kb = testutil::peakMemoryKb([&] {
        QByteArray data;
        if (Cue::ReadCueSheet(small, data)) tracks = Cue::ParseCueSheet(data).size();
    });
    ASSERT_GE(kb, 0);
    // Fails if the reader sets aside a buffer of a megabyte or more whatever the size of the
    // sheet.
    EXPECT_LT(kb, 1024) << "kB of address space taken to read a 300-byte sheet";
    QByteArray data;
    ASSERT_TRUE(Cue::ReadCueSheet(small, data));
    EXPECT_EQ(Cue::ParseCueSheet(data).size(), 4u);
    QFile f(big);
    // One byte over the limit. The file is only stretched to that size, and it has to be open
    // before resize() and closed before it is read.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(Cue::kMaxCueSheet + 1));
    f.close();
    EXPECT_FALSE(Cue::ReadCueSheet(big, data));
    EXPECT_FALSE(Cue::ReadCueSheet(dir.path() + "/missing.cue", data));
}

TEST_F(SpecialTest, CueSheetTitlesFollowThePlayPosition) {
    const QString mixFile = fx.dir() + "/mix.wav";
    // 240 s is long enough to reach the second title at 3:30, and 8 kHz mono keeps the file small.
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "8000", "-c", "1", mixFile, "synth", "240", "sine", "300", "vol", "0.3"}));
    ASSERT_TRUE(testutil::writeFile(fx.dir() + "/mix.cue",
                                    "FILE \"mix.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    PERFORMER \"DJ One\"\n"
                                    "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n"
                                    "    PERFORMER \"DJ Two\"\n    INDEX 01 03:30:37\n"));
    TPlaylistItem* row = add(mixFile);
    int titleUpdates = 0;
    player->OnPlayingTitleUpdate = [&](TPlayback*) { ++titleUpdates; };
    start();
    auto* e = dynamic_cast<TPlaybackEngineCue*>(player->GetMainStream());
    ASSERT_NE(e, nullptr) << reports.join('\n').toStdString();
    render->render(kRate / 4);
    EXPECT_EQ(row->T.Title, "First");
    EXPECT_EQ(row->T.Artist, "DJ One");
    // One update for the first title; later checks that find the same track add none.
    EXPECT_EQ(titleUpdates, 1);

    // 93 ms before the second track's 210493. The 0.2 s rendered next carry the position to about
    // 210600, past the change.
    e->SetPlaybackPos(210400);
    render->render(kRate / 5);
    EXPECT_EQ(e->GetPlaybackPos() >= 210500, true);
    EXPECT_EQ(row->T.Title, "Second");
    EXPECT_TRUE(row->TrackTitle.contains("Second")) << row->TrackTitle.toStdString();
    EXPECT_EQ(titleUpdates, 2);

    // Going back must bring the earlier title again, so the track is looked up from the position
    // and not just stepped forward.
    e->SetPlaybackPos(60000);
    render->render(kRate / 5); // two checks
    EXPECT_EQ(row->T.Title, "First");
    EXPECT_EQ(row->T.Artist, "DJ One");
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();

    // A sheet that is gone by the time the stream is made: the file plays without titles.
    QFile::remove(fx.dir() + "/mix.cue");
    // Made by hand, because with the sheet gone the class choice would give a plain file engine.
    // The player is set before InitPlayback() so that the failed read can be reported to it.
    TPlaybackEngineCue gone(mixFile, mix);
    gone.SetPlayback(player.get());
    gone.InitPlayback();
    EXPECT_EQ(gone.ErrorCode(), 0u);
    EXPECT_GT(gone.GetPlaybackLen(), 200000);
    EXPECT_TRUE(gone.List().empty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("mix.cue")) << reports[0].toStdString();
}

// ---- Containers ------------------------------------------------------------------------

struct ContainerTest : SpecialTest {
    void SetUp() override {
        SpecialTest::SetUp();
        // Set after the base SetUp, which resets the services and would wipe it; the base TearDown
        // resets them again.
        playlist_services::Services().GetTrackDuration = [](const QString& f) {
            return qint32(funcs_bass::GetTrackDuration(f, -1));
        };
    }
    // A sine file of `seconds`, 8 kHz mono (small on disk).
    QString sine(const QString& name, double seconds, double hz) {
        const QString path = fx.dir() + "/" + name;
        EXPECT_TRUE(testutil::runTool("sox", {"-n", "-r", "8000", "-c", "1", path, "synth", QString::number(seconds),
                                              "sine", QString::number(hz), "vol", "0.3"}));
        return path;
    }
    // Null when nothing plays or the main stream is of another class, so tests check it before
    // using it.
    TPlaybackEngineContainer* container() { return dynamic_cast<TPlaybackEngineContainer*>(player->GetMainStream()); }
    // Renders until the container's files have their information.
    void waitInfo(TPlaybackEngineContainer* c) {
        // File information arrives through the main thread, so each turn renders 100 ms and then
        // serves that thread's messages. The limit of 400 turns keeps a file that is not read from
        // hanging the test.
        for (int i = 0; i < 400 && !c->InfoLoaded(); ++i) {
            render->render(kBlock * 10);
            platform::waitServingMainThread([&] { return c->InfoLoaded(); }, 20);
        }
        ASSERT_TRUE(c->InfoLoaded());
    }
    QStringList containerLines() const { return logLines.filter("[Container]"); }
};

TEST_F(ContainerTest, LengthFollowsTheInnerItemsAndNoSeek) {
    // Three minutes of stereo float output would take about 70 MB, and no check here reads it.
    render->setKeepOutput(false);
    general()->IsFadeIn = true;
    general()->FadeIn = 1.0f;
    const QString a = sine("a.wav", 180, 300), b = sine("b.wav", 200, 400), c = sine("c.wav", 240, 500);
    add(cv_container::EncodeContainer({a, b, c}));
    start();
    TPlaybackEngineContainer* e = container();
    ASSERT_NE(e, nullptr) << reports.join('\n').toStdString();
    TPlaybackEngine* first = e->InnerPlayer()->GetMainStream();
    ASSERT_NE(first, nullptr);
    // The setting asks for a fade-in of one second, yet the inner player's first file must not
    // have it.
    EXPECT_EQ(first->TimeMark(tmFadeIn), 0) << "the first file starts without fade-in";
    waitInfo(e);
    // 180 + 200 + 240 seconds. The length is checked only once all files are read, since it is
    // their sum.
    EXPECT_NEAR(e->GetPlaybackLen(), 620000, 2);
    EXPECT_EQ(e->TimeMark(tmCueOut), e->GetPlaybackLen());

    // The second file starts (where the inner mix puts it): the length becomes the time
    // played so far and the full lengths of the files still to come.
    renderUntil([&] { return e->InnerPlaylist()->GetCurrentTrackIndex() == 1; }, 181);
    ASSERT_EQ(e->InnerPlaylist()->GetCurrentTrackIndex(), 1);
    const qint32 pos = e->GetPlaybackPos();
    EXPECT_GT(pos, 170000);
    // If b started at 178 s, the length would become 178000 + 200000 + 240000 = 618000, two
    // seconds less than the plain sum.
    EXPECT_NEAR(e->GetPlaybackLen(), pos + 200000 + 240000, 30);
    e->SetPlaybackPos(10000);
    // The position stays where it was instead of jumping to 10000.
    EXPECT_NEAR(e->GetPlaybackPos(), pos, 30) << "seeking does nothing";
    EXPECT_EQ(e->InnerPlayer()->GetMainStream()->TimeMark(tmFadeIn), 1000) << "later files keep their fade-in";
    EXPECT_EQ(containerLines(), QStringList({"[Container] 1/3 a", "[Container] 2/3 b"}));
    EXPECT_TRUE(player->GetCurrentTrack()->T.Filename.endsWith("b.wav")) << "the outer row follows the inner item";
    EXPECT_EQ(player->GetCurrentTrack()->TrackTitle, e->InnerPlayer()->GetCurrentTrack()->TrackTitle);
}

TEST_F(ContainerTest, LastFilesMixStartsTheNextOuterItem) {
    general()->IsMix = true;
    general()->Mix = 5.0f;
    const QString a = sine("a.wav", 12, 300), b = sine("b.wav", 10, 500);
    // With a mix of 5 s, b starts at 12 - 5 = 7 s and ends at 17 s, and the next outer item is due
    // at 17 - 5 = 12 s.
    add(cv_container::EncodeContainer({a, b}));
    add(fx.tone("next.wav", 1000, 12.0, 48000, 0.25f));
    start();
    ASSERT_NE(container(), nullptr);
    renderUntil([&] { return starts.size() >= 2; }, 16);
    // The outer starts: the container, its two files, then the next outer item.
    QString seen;
    for (const auto& st : starts) seen += QString("%1@%2 ").arg(QFileInfo(st.first).fileName()).arg(st.second);
    // The outer starts: the container, then the next outer item.
    ASSERT_EQ(starts.size(), 2u) << reports.join('\n').toStdString() << seen.toStdString();
    EXPECT_TRUE(starts[1].first.endsWith("next.wav"));
    EXPECT_NEAR(double(starts[1].second) / kRate, 12.0, 0.25) << "5 s before the container's end at 17 s";
    EXPECT_EQ(containerLines(), QStringList({"[Container] 1/2 a", "[Container] 2/2 b"}));
    // Carries the output from about 12 s to 20 s, so that both windows measured below are filled.
    render->render(8 * kRate);
    // In the render: b's 500 Hz goes on under next.wav until 17 s, then stops.
    const std::vector<float>& out = render->output();
    // Root mean square of the left side between two times in seconds. The loop stops at the end of
    // the output, and a window without frames gives 0 instead of a division by zero.
    auto level = [&](double from, double to) {
        double s = 0;
        size_t n = 0;
        for (size_t f = size_t(from * kRate); f < size_t(to * kRate) && 2 * f < out.size(); ++f, ++n) s += out[2 * f] * out[2 * f];
        return std::sqrt(s / double(std::max<size_t>(n, 1)));
    };
    EXPECT_GT(level(12.5, 16.5), 1.2 * level(17.5, 19.5)) << "both play until the container ends";
    // A sine with a peak of 0.25 has a root mean square of 0.25 / sqrt(2), about 0.177; anything
    // more would mean that b is still sounding.
    EXPECT_NEAR(level(17.5, 19.5), 0.25 / std::sqrt(2.0), 0.02) << "then the next item alone";
}

TEST_F(ContainerTest, SpecialRowsEmptyAndMissingFiles) {
    // The speech row stands first so that it is the inner main stream as soon as the container
    // starts.
    add(cv_container::EncodeContainer({"tts=one", sine("x.wav", 0.5, 300)}));
    start();
    ASSERT_NE(container(), nullptr);
    EXPECT_NE(dynamic_cast<TPlaybackEngineTTS*>(container()->InnerPlayer()->GetMainStream()), nullptr)
        << "a special row inside plays through the inner hook";

    // A file named with a character beyond the first 65,536, written into the item as it is.
    const QString note = sine(QString::fromUtf16(u"\U0001F3B5.wav"), 0.5, 400);
    pl.ClearPlaylist(cfAll);
    // Put together without EncodeContainer(), so the character reaches the parser unescaped, as a
    // pair of UTF-16 units.
    add(QStringLiteral("container=") + note);
    start();
    ASSERT_NE(container(), nullptr);
    ASSERT_NE(container()->InnerPlayer()->GetMainStream(), nullptr);
    EXPECT_EQ(container()->InnerPlayer()->GetCurrentTrack()->T.Filename, note);
    EXPECT_TRUE(logLines.filter("[Container] error: ").isEmpty()) << logLines.join('\n').toStdString();

    // A container without files and one whose files are all missing must end alike: an error in
    // the log, then the next outer item.
    for (const QString& item : {QString("container="), cv_container::EncodeContainer({"/no/such/a.wav", "/no/b.wav"})}) {
        pl.ClearPlaylist(cfAll);
        // Emptied for each item, or the checks would pass on what the round before left behind.
        starts.clear();
        logLines.clear();
        add(item);
        add(fx.tone("after.wav", 440, 0.5));
        start();
        // Waits for the name of the last start and not for a number of starts, so it does not
        // matter whether the failed container was counted as one.
        renderUntil([&] { return !starts.empty() && starts.back().first.endsWith("after.wav"); }, 5);
        ASSERT_FALSE(starts.empty());
        EXPECT_TRUE(starts.back().first.endsWith("after.wav")) << item.toStdString();
        EXPECT_FALSE(logLines.filter("[Container] error: ").isEmpty()) << logLines.join('\n').toStdString();
    }
}

// Containers nest eight deep. The ninth level is reported once, through the container
// around it, and skipped like a file that cannot be opened; a list that holds a container of
// itself therefore stops there instead of recursing without end.
TEST_F(ContainerTest, NestingStopsAtEightLevels) {
    const QString t1 = sine("t1.wav", 0.2, 300);
    const QString self = fx.dir() + "/r.m3u8";
    const QString selfItem = cv_container::EncodeContainer({self, t1});
    // The list holds a container that names the list again, followed by t1, so opening it leads
    // back to itself.
    ASSERT_TRUE(testutil::writeFile(self, ("#EXTM3U\n" + selfItem + "\n").toUtf8()));
    // Wraps the file `levels` times: nest(0) would be the bare file and nest(2) a container
    // holding a container that holds it.
    auto nest = [&](int levels) {
        QString item = t1;
        for (int i = 0; i < levels; ++i) item = cv_container::EncodeContainer({item});
        return item;
    };
    struct Case {
        QString item;
        // `errors` counts the error lines of the log and `heard` the lines that show t1 being
        // started.
        qsizetype errors, heard;
    };
    // Eight levels still play the file. Nine and fifty both give a single error, because nothing
    // below the refused level is opened. In the list that holds itself, each of the eight open
    // levels goes on to its own t1 after the inner one ends, hence 8.
    for (const Case& c : {Case{nest(8), 0, 1}, Case{nest(9), 1, 0}, Case{nest(50), 1, 0}, Case{selfItem, 1, 8}}) {
        pl.ClearPlaylist(cfAll);
        starts.clear();
        logLines.clear();
        reports.clear();
        add(c.item);
        add(fx.tone("after.wav", 440, 0.3));
        start();
        renderUntil([&] { return !starts.empty() && starts.back().first.endsWith("after.wav"); }, 20);
        ASSERT_FALSE(starts.empty());
        EXPECT_TRUE(starts.back().first.endsWith("after.wav")) << c.item.left(80).toStdString();
        const QStringList errors = logLines.filter("[Container] error: ");
        EXPECT_EQ(errors.size(), c.errors) << logLines.join(QChar(10)).toStdString();
        for (const QString& e : errors) EXPECT_TRUE(e.contains("deeper than 8 levels: container=")) << e.toStdString();
        // The end anchor picks the lines that close with the title t1 and leaves out errors that
        // merely mention the file.
        EXPECT_EQ(logLines.filter(QRegularExpression(" t1$")).size(), c.heard) << logLines.join('\n').toStdString();
    }
}

// The inner list runs out while its last good file still sounds (a later file cannot be
// opened): that file plays to its end, which ends the container; the next outer item follows
// at once.
TEST_F(ContainerTest, MissingLastFileDoesNotCutTheOneStillPlaying) {
    general()->IsMix = true;
    // The 6 s file reaches its mix point at 3.5 s, where the inner list moves on and finds only a
    // missing file.
    general()->Mix = 2.5f;
    // The missing file in front shows that a bad start is skipped as well.
    add(cv_container::EncodeContainer({"/no/such/1.wav", sine("a6.wav", 6, 300), "/no/such/2.wav"}));
    add(fx.tone("after.wav", 1000, 2.0, 48000, 0.25f));
    start();
    ASSERT_NE(container(), nullptr);
    renderUntil([&] { return starts.size() >= 2; }, 12);
    ASSERT_EQ(starts.size(), 2u) << reports.join('\n').toStdString();
    // The tolerance of 0.5 s rules out a start at the mix point, 3.5 s, which would cut the file
    // short.
    EXPECT_NEAR(double(starts[1].second) / kRate, 6.0, 0.5) << "the next item follows the 6 s file's end";
    render->render(kRate);
    const std::vector<float>& out = render->output();
    // Measures 4800 frames from 5.4 s, a tenth of a second just before the end. That is 30 whole
    // cycles of 300 Hz, and the next item's 1000 Hz does not count towards it.
    const double a6 = testutil::toneAmplitude(&out[size_t(5.4 * kRate) * 2], 4800, 300, kRate, 2);
    EXPECT_GT(a6, 0.2) << "the file is heard to its last moments";
}

// A container whose last file is a list is a container, not a list named "container=...":
// it plays, and its list is expanded inside it.
TEST_F(ContainerTest, ContainerEndingInAListIsNoList) {
    const QString list = fx.dir() + "/x.m3u8";
    ASSERT_TRUE(testutil::writeFile(list, ("#EXTM3U\n" + sine("b.wav", 0.3, 500) + "\n").toUtf8()));
    // The list comes last, so the whole item string ends in the list's name, which is what could
    // get it taken for a list.
    add(cv_container::EncodeContainer({sine("t1.wav", 0.3, 300), list}));
    add(fx.tone("after.wav", 440, 0.3));
    start();
    ASSERT_NE(container(), nullptr) << reports.join('\n').toStdString();
    renderUntil([&] { return starts.size() >= 2; }, 5);
    // This report would show that the item had been opened as a list and nothing was found in it.
    EXPECT_TRUE(reports.filter("Inserted 0 tracks.").isEmpty()) << reports.join('\n').toStdString();
    // The list's one entry takes the place of the list, so the count stays at two and b is
    // numbered 2/2.
    EXPECT_EQ(logLines.filter(QRegularExpression(" (t1|b)$")), QStringList({"[Container] 1/2 t1", "[Container] 2/2 b"}))
        << logLines.join('\n').toStdString();
}

} // namespace
