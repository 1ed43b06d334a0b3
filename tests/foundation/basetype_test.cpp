/*
 * Checks the plain records that playlist entries and scheduled events are made of, the audio
 * exception and the report and listener hooks. The record tests first give fields values other
 * than their defaults and then call Reset, Init or CloneTo, so a field the call forgets shows up.
 * The hook test works on handlers shared by the whole process: it expects none at the start and
 * removes its own before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "BaseType.h"
#include "service_hooks.h"

namespace {

// Accepts ASCII A to Z only. An empty string passes, so the length of an Id has to be checked
// separately.
bool allCapitalLetters(const QString& s) {
    for (QChar c : s)
        if (c < u'A' || c > u'Z') return false;
    return true;
}

TEST(PlaylistEntry, ResetRestoresEveryDefault) {
    TPlaylistEntry e;
    e.Title = "t";
    e.CVField[4] = "x";
    e.Duration = 5;
    e.Level = 3.5;
    e.DisableSong = true;
    // All eleven marks get a value that is neither 0 nor -1, because Reset must bring them to -1
    // while Duration and FileSize go to 0.
    for (qint32* mark : {&e.Intro, &e.Outro, &e.CueIn, &e.CueOut, &e.FadeIn, &e.FadeOut, &e.MixPoint, &e.HookIn,
                         &e.HookOut, &e.VoiceIns, &e.MixStart})
        *mark = 1234;
    e.TrackId = 77;
    e.FileSize = 999;
    e.Reset();

    for (qint32 mark : {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.HookIn, e.HookOut,
                        e.VoiceIns, e.MixStart})
        EXPECT_EQ(mark, -1);
    EXPECT_EQ(e.TrackId, -1);
    EXPECT_EQ(e.Duration, 0);
    EXPECT_EQ(e.Level, 0.0);
    EXPECT_FALSE(e.DisableSong);
    EXPECT_TRUE(e.Title.isEmpty());
    EXPECT_TRUE(e.CVField[4].isEmpty());
    EXPECT_EQ(e.FileSize, 0);
}

TEST(PlaylistEntry, FileSizeAndOverlapAreOneValue) {
    TPlaylistEntry e;
    // Overlap() returns a reference to FileSize, so a write through either name is seen through
    // the other.
    e.Overlap() = 4000;
    EXPECT_EQ(e.FileSize, 4000);
    // 2 to the power of 40 does not fit in 32 bits, so a narrower field or return type would fail
    // here.
    e.FileSize = 1LL << 40;
    // as_const selects the const overload, which has to read the same storage.
    EXPECT_EQ(std::as_const(e).Overlap(), 1LL << 40);
}

TEST(Schedule, NewEventCarriesTheDefaults) {
    TSchedule s;
    EXPECT_EQ(BaseType::MaskToText(s.Days), "1111111");
    EXPECT_EQ(BaseType::MaskToText(s.Weeks), "00000");
    EXPECT_TRUE(s.Enqueue);
    EXPECT_TRUE(s.UseDaysOfWeek);
    EXPECT_TRUE(s.EnabledEvent);
    EXPECT_EQ(s.nRepeat, 1);
    EXPECT_EQ(s.nRepeatPer, 10);
    EXPECT_EQ(s.MuteLev, 50);
    EXPECT_EQ(s.FillerMaxAmount, 120);
    EXPECT_TRUE(s.FillersRecurse);
    EXPECT_EQ(s.ItemDuration, -1);
    EXPECT_EQ(s.FontColor, clWindowText);
    EXPECT_EQ(s.BackColor, clWindow);
    EXPECT_FALSE(s.RndPlaylist.has_value());
    EXPECT_EQ(s.Id.size(), 20);
    EXPECT_TRUE(allCapitalLetters(s.Id)) << s.Id.toStdString();
}

TEST(Schedule, NewEventsGetDifferentIds) {
    std::set<QString> ids;
    // A set drops duplicates, so 200 entries mean that no two events got the same Id.
    for (int i = 0; i < 200; ++i) ids.insert(TSchedule().Id);
    EXPECT_EQ(ids.size(), 200u);
}

TEST(Schedule, CloneToCopiesWhatFollowsTheEventAndKeepsTheDestinationsOwn) {
    TSchedule src;
    src.StartEarlier = true;
    src.DoNotRunIfHasScheduled = true;
    src.FileName = "a.mp3\nb.mp3";
    src.TaskName = "News";
    BaseType::MaskFromText(src.Days, "1010101");
    src.FontColor = 0x0000FF;
    src.FillerAllowMax = true;
    src.StartFlag = true;
    src.StartTime = 45000.5;
    src.WasStartedLast = true;
    src.SkipNextRun = true;
    src.RndPlaylist = QStringList{"one.m3u", "two.m3u"};
    src.LastRndPlaylist = "two.m3u";
    // Not to be copied:
    src.StartedByDtmf = true;
    src.ManualStart = 1;
    src.Cooldown = 2;
    src.ItemDuration = 3000;
    src.ItemDurationTS = 99;
    src.TestIdx = 4;
    src.FillerData.FillerInserted = true;

    // Held by pointer so that the test can destroy the copy early and then look at the source.
    auto dest = std::make_unique<TSchedule>();
    const QString destId = dest->Id;
    // The source has no additional times, so this entry must be gone afterwards: the destination's
    // list does not survive the clone.
    dest->AdditionalTimeArr.append(TTimeArrayItem{});
    src.CloneTo(*dest);

    EXPECT_EQ(dest->Id, destId);
    EXPECT_NE(dest->Id, src.Id);
    EXPECT_TRUE(dest->AdditionalTimeArr.isEmpty());
    EXPECT_TRUE(dest->StartEarlier);
    EXPECT_TRUE(dest->DoNotRunIfHasScheduled);
    EXPECT_EQ(dest->FileName, src.FileName);
    EXPECT_EQ(dest->TaskName, "News");
    EXPECT_EQ(BaseType::MaskToText(dest->Days), "1010101");
    EXPECT_EQ(dest->FontColor, 0x0000FF);
    EXPECT_TRUE(dest->FillerAllowMax);
    EXPECT_TRUE(dest->StartFlag);
    EXPECT_EQ(dest->StartTime, 45000.5);
    EXPECT_TRUE(dest->WasStartedLast);
    EXPECT_TRUE(dest->SkipNextRun);
    EXPECT_EQ(dest->LastRndPlaylist, "two.m3u");
    ASSERT_TRUE(dest->RndPlaylist.has_value());
    EXPECT_EQ(*dest->RndPlaylist, (QStringList{"one.m3u", "two.m3u"}));

    // The destination still had its defaults before the call, so finding them here shows that the
    // source's run state was not carried over.
    EXPECT_FALSE(dest->StartedByDtmf);
    EXPECT_EQ(dest->ManualStart, 0);
    EXPECT_EQ(dest->Cooldown, 0);
    EXPECT_EQ(dest->ItemDuration, -1);
    EXPECT_EQ(dest->ItemDurationTS, 0);
    EXPECT_EQ(dest->TestIdx, 0);
    EXPECT_FALSE(dest->FillerData.FillerInserted);

    // Each event owns its list: changing or freeing one leaves the other intact.
    src.RndPlaylist->append("three.m3u");
    EXPECT_EQ(dest->RndPlaylist->size(), 2);
    // Destroying the copy must not free the source's list, which the next line reads.
    dest.reset();
    EXPECT_EQ(src.RndPlaylist->size(), 3);
}

TEST(SmallRecords, InitAndReset) {
    TVIParams vi;
    vi.Path = "x";
    vi.Probability = 5;
    vi.Expiration = true;
    vi.Init();
    EXPECT_TRUE(vi.Path.isEmpty());
    EXPECT_EQ(vi.Probability, 100);
    EXPECT_FALSE(vi.Expiration);
    EXPECT_GT(vi.Expires, 0.0); // now

    TAJParams aj;
    aj.Enabled = true;
    aj.T.Title = "kept";
    aj.FN = "j.mp3";
    aj.SetPos(1500);
    aj.StartAt = true;
    aj.Init();
    // Init is a partial reset: Enabled and the track T stay, while the file name, position and
    // start flag are cleared.
    EXPECT_TRUE(aj.Enabled);
    EXPECT_EQ(aj.T.Title, "kept");
    EXPECT_TRUE(aj.FN.isEmpty());
    EXPECT_EQ(aj.Pos, 0);
    EXPECT_FALSE(aj.StartAt);

    TTimeArrayItem t;
    t.Time = 0.5;
    t.UseDays = true;
    // A text shorter than the mask sets the days it covers and switches the rest off: "01" becomes
    // 0100000.
    BaseType::MaskFromText(t.Days, "01");
    EXPECT_EQ(BaseType::MaskToText(t.Days), "0100000");
    t.Reset();
    EXPECT_EQ(t.Time, 0);
    EXPECT_FALSE(t.UseDays);
    EXPECT_EQ(BaseType::MaskToText(t.Days), "1111111");
}

TEST(AudioException, MessageCarriesTheCode) {
    EXPECT_STREQ(EAudioException(5).what(), "AudioException Code 5");
    // The code replaces %d and %% turns into a single percent sign. %s has to stay as text, since
    // there is no argument that could fill it.
    EAudioException custom(41, "Device failed (%d), 100%% sure, %s stays");
    EXPECT_EQ(custom.Message(), "Device failed (41), 100% sure, %s stays");
    EXPECT_EQ(custom.ErrCode(), 41);
    try {
        throw EAudioException(14);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "AudioException Code 14");
    }
}

TEST(ServiceHooks, CallsReachTheRegisteredHandlerAndNothingElse) {
    // Relies on no earlier test leaving a handler registered.
    cv_report::AddReport("dropped", rtSystem); // nothing registered: no effect, no crash
    EXPECT_EQ(broadcast_stats::GetListeners(), 0);

    QString text;
    TReportType kind = rtNone;
    qint32 itemId = 0;
    const TPlaylistEntry* track = nullptr;
    // The handler refers to local variables, so it has to be removed before this test returns.
    cv_report::SetReportHandler([&](const QString& t, TReportType k, const QString&, const TPlaylistEntry* ti,
                                    qint32 id) {
        text = t;
        kind = k;
        track = ti;
        itemId = id;
    });
    TPlaylistEntry e;
    cv_report::AddReport("Started", rtPlayback, "a.mp3", &e, 7);
    EXPECT_EQ(text, "Started");
    EXPECT_EQ(kind, rtPlayback);
    // The hook hands on the caller's own pointer, not a copy of the entry.
    EXPECT_EQ(track, &e);
    EXPECT_EQ(itemId, 7);
    cv_report::AddReport("[Container] error: x", rtError);
    // The values of the previous call are overwritten by the defaults for omitted arguments, -1
    // and null.
    EXPECT_EQ(itemId, -1);
    EXPECT_EQ(track, nullptr);

    cv_report::SetReportHandler(nullptr);
    cv_report::AddReport("after", rtError);
    EXPECT_EQ(text, "[Container] error: x");

    broadcast_stats::SetListenersProvider([] { return 42; });
    EXPECT_EQ(broadcast_stats::GetListeners(), 42);
    broadcast_stats::SetListenersProvider(nullptr);
    EXPECT_EQ(broadcast_stats::GetListeners(), 0);
}

} // namespace
