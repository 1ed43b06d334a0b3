// The data module with a main player rendered offline on the simulated clock: "next ...
// cuenextonend", the queue check over a long list, the start on the first connection, titles
// that need a playing item, the resume point and the autoexec file.
#include "dm_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_mainplayer.h"
#include "fixtures.h"
#include "headless_frame.h"
#include "hv_inifile.h"
#include "m3u_playlist.h"
#include "test_util.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "timer.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;

struct PlayerModuleTest : DataModuleTest {
    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TPlayerSettings settings;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    std::unique_ptr<TPlaylist> pl;
    std::unique_ptr<THeadlessPlaylistFrame> frame; // the frame that shows the playing list
    QTemporaryDir data;

    void SetUp() override {
        clock.install(); // before the module: its timers run on the simulated clock
        DataModuleTest::SetUp();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        QDir().mkpath(data.filePath(QStringLiteral("Profile")));
        com_settings::InitPathNames();
        playlist_services::ResetServices();
        TPlFileType* general = profile.FileTypes()->GetItem(1);
        general->IsFadeIn = general->IsFadeOut = false;
        general->IsMix = true;
        general->Mix = 1.0f;
        settings.SmoothSeek = false;
        CreateOfflinePlayer(mix, render, player, profile, &settings, nullptr, kRate, 480);
        render->setClock(&clock);
        pl = std::make_unique<TPlaylist>();
        pl->SetPlayback(player.get());
        player->SetCurrentPlaylist(pl.get());
        frame = std::make_unique<THeadlessPlaylistFrame>(pl.get());
        dm->UsePlayback(player.get());
    }
    void TearDown() override {
        if (player) player->Stop(0);
        DataModuleTest::TearDown();
        frame.reset();
        pl.reset();
        FreeOfflinePlayer(mix, render, player);
        playlist_services::ResetServices();
        com_settings::SetUserDir(QString());
        platform::Clock::setInstance(nullptr);
    }
    TPlaylistItem* add(const QString& fn) {
        TPlaylistItem* it = pl->AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    // A constant 0.5 on one channel (0 left, 1 right).
    QString carrier(const QString& name, double seconds, int channel) {
        return fx.carrier(name, channel == 0, seconds, kRate);
    }
    void seconds(double s) { render->render(std::llround(s * kRate)); }
    // Mean absolute level of one channel over [from, to) seconds of the render.
    double level(double from, double to, int channel) const {
        const auto& out = render->output();
        const std::int64_t a = std::llround(from * kRate), b = std::llround(to * kRate);
        double sum = 0;
        for (std::int64_t f = a; f < b; ++f) sum += std::fabs(out[size_t(f * 2 + channel)]);
        return sum / double(b - a);
    }
};

} // namespace

// "next 3000 cuenextonend": the current item fades over 3 s from now to its new end, where the
// next one follows through the normal mix; "Next track" is logged.
TEST_F(PlayerModuleTest, NextCueNextOnEndFadesToTheItemsOwnEnd) {
    add(carrier("a.wav", 20.0, 0));
    add(carrier("b.wav", 10.0, 1));
    pl->SetCurrentTrack(pl->Items(0));
    player->Play(-1, false);
    seconds(2.0);
    reports.clear();
    dm->ExecCmd(QStringLiteral("next 3000 cuenextonend"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(reports.filter(QStringLiteral("Next track")).size(), 1) << reports.join('\n').toStdString();
    seconds(6.0);
    EXPECT_NEAR(level(1.5, 1.9, 0), 0.5, 0.01) << "before the command the first item plays at full level";
    EXPECT_EQ(level(1.5, 1.9, 1), 0.0);
    // The fade runs from the command over 3 s: falling through the middle of it.
    const double early = level(2.2, 2.4, 0), middle = level(3.4, 3.6, 0), late = level(4.6, 4.8, 0);
    EXPECT_GT(early, middle);
    EXPECT_GT(middle, late);
    EXPECT_GT(middle, 0.1);
    EXPECT_LT(middle, 0.45);
    EXPECT_GT(late, 0.0);
    EXPECT_EQ(level(5.1, 7.9, 0), 0.0) << "the first item ended at its new end";
    // The second item starts there and plays on.
    EXPECT_EQ(level(2.0, 4.9, 1), 0.0);
    EXPECT_NEAR(level(5.1, 7.9, 1), 0.5, 0.01);
    ASSERT_NE(player->GetCurrentTrack(), nullptr);
    EXPECT_EQ(player->GetCurrentTrack(), pl->Items(1));
}

// The queue check covers a 20 000-item list in windows of 7500: 0-7500, 7500-15000,
// 15000-19999, then from the start again. Expired items with action 0 are deleted with one
// log line per step.
TEST_F(PlayerModuleTest, QueueCheckCoversTwentyThousandItemsInThreeTicks) {
    const QString fn = carrier("a.wav", 1.0, 0);
    pl->BeginUpdate();
    for (int i = 0; i < 20000; ++i) {
        TPlaylistItem* it = add(fn);
        it->Scheduled = true;
        it->T.Title = QString::number(i);
    }
    // Expired long ago: one in each window (none at a window start), and the last item.
    for (int i : {100, 7600, 15100, 19999}) pl->Items(i)->Expires = 1.0;
    pl->EndUpdate();
    const QString deleted = QStringLiteral("Deleting event from the playlist according to the \"maximum time wait\" option.");
    auto titles = [&] {
        QStringList t;
        for (int i : {100, 7599, 15098}) t << pl->Items(i)->T.Title;
        return t;
    };
    dm->SchedulerCheckQueue();
    EXPECT_EQ(pl->Count(), 19999);
    EXPECT_EQ(dm->ScheduleCheckPos(), 7500);
    EXPECT_EQ(reports.filter(deleted).size(), 1);
    dm->SchedulerCheckQueue();
    EXPECT_EQ(pl->Count(), 19998);
    EXPECT_EQ(dm->ScheduleCheckPos(), 15000);
    dm->SchedulerCheckQueue();
    EXPECT_EQ(pl->Count(), 19996) << "the third window reaches the last item";
    EXPECT_EQ(dm->ScheduleCheckPos(), 0);
    EXPECT_EQ(reports.filter(deleted).size(), 3) << reports.join('\n').toStdString();
    EXPECT_EQ(titles(), QStringList({"101", "7601", "15101"}));
    EXPECT_EQ(pl->Items(pl->Count() - 1)->T.Title, QStringLiteral("19998"));
}

// An expired item with another action starts at that item and ends the scan: a later expired
// item stays for the next step.
TEST_F(PlayerModuleTest, QueueCheckStartsAnExpiredItemWithAnAction) {
    const QString fn = carrier("a.wav", 5.0, 0);
    for (int i = 0; i < 20; ++i) add(fn)->Scheduled = true;
    pl->Items(5)->Expires = 1.0;
    pl->Items(5)->ExpireAction = 1;
    pl->Items(10)->Expires = 1.0;
    dm->SchedulerCheckQueue();
    EXPECT_EQ(pl->Count(), 20);
    EXPECT_EQ(player->GetCurrentTrack(), pl->Items(5));
    EXPECT_EQ(pl->Items(5)->Expires, 0.0) << "the started item's expiry is reset";
    EXPECT_EQ(pl->Items(10)->Expires, 1.0);
    EXPECT_EQ(reports.filter(QStringLiteral("Starting event playback according to the \"maximum time wait\" option.")).size(), 1);
}

// StartPlaybackOnConnect: the first successful connection starts playback; later ones do not,
// until "disconnect" without a list; a failed connection stops its output.
TEST_F(PlayerModuleTest, FirstConnectionStartsPlayback) {
    com_settings::PlayerIni()->StartPlaybackOnConnect = true;
    add(carrier("a.wav", 30.0, 0));
    dm_player::OutputConnectResult(0, 1);
    EXPECT_EQ(calls, QStringList{"StopOutput(0)"});
    EXPECT_NE(player->GetPlaybackState(), psPlay);
    dm_player::OutputConnectResult(0, 0);
    EXPECT_EQ(player->GetPlaybackState(), psPlay);
    EXPECT_TRUE(dm->tmrEncoderSetTitle()->enabled());
    player->Stop(0);
    seconds(0.2);
    dm_player::OutputConnectResult(1, 0);
    EXPECT_NE(player->GetPlaybackState(), psPlay) << "only the first connection starts";
    dm_player::DisconnectOutputs(QStringLiteral("disconnect 2"));
    dm_player::OutputConnectResult(1, 0);
    EXPECT_NE(player->GetPlaybackState(), psPlay) << "a disconnect with a list keeps the flag";
    dm_player::DisconnectOutputs(QStringLiteral("disconnect"));
    dm_player::OutputConnectResult(0, 0);
    EXPECT_EQ(player->GetPlaybackState(), psPlay);
    com_settings::PlayerIni()->StartPlaybackOnConnect = false;
    dm_player::DisconnectOutputs(QStringLiteral("disconnect"));
    player->Stop(0);
    dm_player::OutputConnectResult(0, 0);
    EXPECT_NE(player->GetPlaybackState(), psPlay) << "the setting off";
}

// Cast titles of a playing item: the templates of BroadcastTitleFormat in turn (blank lines
// skipped, an empty setting is one empty template), the file type's own format, no title for
// DoNotSendTitle, per-output formats and the last cast entry.
TEST_F(PlayerModuleTest, CastTitlesOfAPlayingItem) {
    TPlaylistItem* it = add(carrier("a.wav", 30.0, 0));
    it->T.Artist = QStringLiteral("Ann");
    it->T.Title = QStringLiteral("Song");
    pl->SetCurrentTrack(it);
    player->Play(-1, false);
    seconds(0.1);
    TPlayerIni* p = com_settings::PlayerIni();
    struct Case {
        const char* format;
        QStringList titles; // three sends in a row
    } cases[] = {
        {"%artist - %title\r\n\r\n%title", {"Ann - Song", "Song", "Ann - Song"}},
        {"", {"Ann - Song", "Ann - Song", "Ann - Song"}},
        {"*%title*", {"*Song*", "*Song*", "*Song*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        p->BroadcastTitleFormat = QString::fromLatin1(c.format);
        dm_player::SetTitleRotationIndex(0);
        calls.clear();
        for (int i = 0; i < 3; ++i) dm_player::UpdateCastTitle(it, player.get(), false);
        QStringList want;
        for (const QString& t : c.titles) want << QStringLiteral("SetCastTitle(%1)").arg(t);
        EXPECT_EQ(calls, want);
        EXPECT_EQ(dm_player::CurrentCastTitle(), c.titles.last());
        ASSERT_NE(cv_cast::GetLastCastEntry(), nullptr);
        EXPECT_EQ(cv_cast::GetLastCastEntry()->Title, QStringLiteral("Song"));
    }
    // Per-output titles: an output with its own format applies it to the entry.
    p->BroadcastTitleFormat = QStringLiteral("%artist - %title");
    p->BOutputs()->Add();
    TBroadcastOutput* own = p->BOutputs()->Add();
    own->bUseCustomTitleFormat = true;
    own->sCustomTitleFormat = QStringLiteral("%title by %artist");
    dm_player::UpdateCastTitle(it, player.get(), false);
    EXPECT_EQ(p->BOutputs()->GetItem(0)->NewTitle, QStringLiteral("Ann - Song"));
    EXPECT_EQ(own->NewTitle, QStringLiteral("Song by Ann"));
    // "setcasttitle" sends a title without a track: every output gets the text, no entry.
    dm->ExecCmd(QStringLiteral("setcasttitle Live now"), -1, TCmdOrigin::Remote);
    EXPECT_EQ(own->NewTitle, QStringLiteral("Live now"));
    EXPECT_EQ(cv_cast::GetLastCastEntry(), nullptr);
    EXPECT_EQ(dm_player::CurrentCastTitle(), QStringLiteral("Live now"));

    // The file type's custom format, and DoNotSendTitle (the type found by the identifier).
    it->T.Identifier = QStringLiteral("Jingle");
    TPlFileType* type = profile.FileTypes()->Add();
    type->Id = QStringLiteral("jingle");
    type->CustomTitleFormat = true;
    type->CustomTitleFormatStr = QStringLiteral("[%title]");
    EXPECT_EQ(dm_player::GetCastTitle(it), QStringLiteral("[Song]"));
    type->DoNotSendTitle = true;
    EXPECT_EQ(dm_player::GetCastTitle(it), QString());
    EXPECT_FALSE(dm_player::CanSendItemTitle(it));
}

// Played tracks: every 100th record asks for the history to be saved ($80CE).
TEST_F(PlayerModuleTest, EveryHundredthPlayedTrackSavesTheHistory) {
    qint32 id = 0;
    int saves = 0;
    dm_services::Services().Reports.AddPlayedTrack = [&id](const dm_services::TPlayedTrackRecord&) { return ++id; };
    dm_services::Services().Reports.SavePlayedTracks = [&saves] { ++saves; };
    std::vector<int> savedAt;
    for (int i = 0; i < 250; ++i) {
        dm_player::RelayTitleNotify(QStringLiteral("Relay %1").arg(i));
        const int before = saves;
        platform::SimulatedClock::deliverPosted();
        if (saves != before) savedAt.push_back(id);
    }
    EXPECT_EQ(savedAt, (std::vector<int>{100, 200}));
    EXPECT_EQ(form.relayTitles.size(), 250);
}

// The resume point: written (UTF-16 LE with its byte-order mark, and a ".bak") only with the
// watchdog or after a resume; resumed by file name, the remembered index winning among
// equal names; the fallbacks for an item that left the list, an empty list, and a damaged file.
TEST_F(PlayerModuleTest, ResumePointRoundTripsAndFallsBack) {
    const QString a = carrier("a.wav", 30.0, 0), b = carrier("b.wav", 30.0, 1);
    add(a);
    add(b);
    add(a);
    add(b);
    const QString fn = com_settings::GetResumePlaybackFileName();
    pl->SetCurrentTrack(pl->Items(3));
    player->Play(-1, false);
    seconds(0.5);

    dm->SetPlaylistResumePoint(false);
    dm_player::WaitResumePointWritten();
    EXPECT_FALSE(QFileInfo::exists(fn)) << "no watchdog and no resume: nothing is written";
    com_settings::SystemIni()->IsWatchdog = true;
    dm->SetPlaylistResumePoint(false);
    dm_player::WaitResumePointWritten();
    ASSERT_TRUE(QFileInfo::exists(fn));
    EXPECT_TRUE(QFileInfo::exists(fn + QStringLiteral(".bak")));
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 4);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("LastFileName=") + b)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("LastFileIdx=3"))) << text.toStdString();
    EXPECT_TRUE(dm->ResumePlaylistSaved());

    auto resumeWith = [&](const QByteArray& AIni) {
        player->Stop(0); // writes an empty point
        seconds(0.1);
        dm_player::WaitResumePointWritten();
        QFile::remove(fn);
        if (!AIni.isNull()) testutil::writeFile(fn, AIni);
        pl->SetCurrentTrack(nullptr);
        reports.clear();
        dm_player::ResumePlaylist();
        seconds(0.1);
        return player->GetCurrentTrack() ? pl->IndexOf(player->GetCurrentTrack()) : -1;
    };
    auto utf16 = [](const QString& S) {
        QByteArray out("\xFF\xFE", 2);
        out.append(reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
        return out;
    };
    const QString unable = QStringLiteral("Resume playback: unable to resume from the last playback point. Starting the first track.");
    struct Case {
        QByteArray ini;
        int index;      // the item resumed, -1 none
        bool unableLog; // the "unable to resume" line
    } cases[] = {
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFilePos=5000\r\nLastFileIdx=3\r\n").arg(b)), 3, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFileIdx=0\r\n").arg(b)), 1, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFileIdx=2\r\n").arg(a)), 2, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFileIdx=99\r\n").arg(a)), 0, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFileIdx=zz\r\nLastFilePos=x\r\n").arg(b)), 1, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=/gone/c.wav\r\n")), 0, true},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=%1\r\n").arg(a.toUpper())), 0, true},
        {QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFileIdx=3\r\n").arg(b).toUtf8(), 3, false},
        {utf16(QStringLiteral("[LastFile]\r\nLastFileName=\r\nLastFileIdx=1\r\n")), -1, false},
        {QByteArray(), -1, false},
        {QByteArray("\xFF\xFE\x00\xD8garbage", 9), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        EXPECT_EQ(resumeWith(c.ini), c.index);
        EXPECT_EQ(reports.filter(unable).size(), c.unableLog ? 1 : 0) << reports.join('\n').toStdString();
    }
    // The position of the first case is restored.
    resumeWith(cases[0].ini);
    ASSERT_NE(player->GetMainStream(), nullptr);
    EXPECT_NEAR(player->GetMainStream()->GetPlaybackPos(), 5100, 150);
    EXPECT_TRUE(dm_player::ResumeUsed());

    // An empty list: the "failed" line and nothing starts.
    player->Stop(0);
    dm_player::WaitResumePointWritten();
    pl->ClearPlaylist(cfAll);
    reports.clear();
    testutil::writeFile(fn, cases[0].ini);
    dm_player::ResumePlaylist();
    EXPECT_EQ(reports.filter(QStringLiteral("Resume playback failed: the playlist is empty")).size(), 1);
    EXPECT_EQ(player->GetCurrentTrack(), nullptr);
}

// After a resume the point is written also without the watchdog; a stop writes an empty name
// so a later resume starts nothing.
TEST_F(PlayerModuleTest, StopWritesAnEmptyResumePoint) {
    add(carrier("a.wav", 30.0, 0));
    dm_player::SetResumeUsed(true);
    pl->SetCurrentTrack(pl->Items(0));
    dm_player::PlaybackControl()->DoPlay();
    seconds(0.3);
    dm->SetPlaylistResumePoint(false);
    dm_player::PlaybackControl()->DoStop(msNone, 0);
    seconds(0.3);
    dm_player::WaitResumePointWritten();
    TIniFile ini(com_settings::GetResumePlaybackFileName());
    EXPECT_EQ(ini.ReadString(QStringLiteral("LastFile"), QStringLiteral("LastFileName"), QStringLiteral("?")), QString());
    dm_player::ResumePlaylist();
    seconds(0.1);
    EXPECT_NE(player->GetPlaybackState(), psPlay);
}

// With the watchdog option the point and the playing list (tab 0 of a program without tabs)
// are written beside the profile; the data module's end stops the player without emptying the
// point the close wrote. A profile in a missing folder: the list reports its create error and
// writes no companion, the point is written all the same.
TEST_F(PlayerModuleTest, TheModulesEndKeepsTheClosesResumePoint) {
    const QString a = carrier("a.wav", 30.0, 0);
    add(a);
    add(carrier("b.wav", 30.0, 1));
    com_settings::SystemIni()->IsWatchdog = true;
    dm_services::Services().Library.SavePlaylistFrame = [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) {
        return std::optional(m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags));
    };
    const QString point = com_settings::GetResumePlaybackFileName();
    const auto pointName = [&point] {
        return TIniFile(point).ReadString(QStringLiteral("LastFile"), QStringLiteral("LastFileName"), QStringLiteral("?"));
    };
    pl->SetCurrentTrack(pl->Items(0));
    dm_player::PlaybackControl()->DoPlay();
    seconds(0.5);

    com_settings::SetCurrentProfileFN(data.filePath(QStringLiteral("Profile/Morning.prf")));
    dm->SetPlaylistResumePoint(false);
    dm_player::WaitResumePointWritten();
    const QString list = data.filePath(QStringLiteral("Profile/Morning_0.m3u"));
    EXPECT_TRUE(testutil::readFile(list).startsWith("\xEF\xBB\xBF#EXTM3U\r\n"));
    EXPECT_TRUE(QFileInfo::exists(list + QStringLiteral(".state")));

    com_settings::SetCurrentProfileFN(data.filePath(QStringLiteral("gone/Morning.prf")));
    QFile::remove(point);
    reports.clear();
    seconds(0.5);
    dm->SetPlaylistResumePoint(false);
    dm_player::WaitResumePointWritten();
    EXPECT_EQ(reports.filter(QStringLiteral("Error saving playlist [EFCreateError] ")).size(), 1) << reports.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("gone/Morning_0.m3u.state"))));
    EXPECT_EQ(pointName(), a);

    dm->Deinit();
    EXPECT_EQ(pointName(), a) << "the module's end emptied the point of the close";
    EXPECT_NEAR(TIniFile(point).ReadInteger(QStringLiteral("LastFile"), QStringLiteral("LastFilePos"), 0), 1000, 150);
}

// With the point kept (here by the watchdog option), it is due at once while an item plays that
// the last point did not name, or from a list that changed since: at the start, after the next
// item began; not once written, and not while stopped (a stop's empty point stays). Without
// the watchdog and without a resume it is never due.
TEST_F(PlayerModuleTest, ResumePointIsDueWhileTheItemOnAirIsNotInIt) {
    add(carrier("a.wav", 30.0, 0));
    add(carrier("b.wav", 30.0, 1));
    pl->SetCurrentTrack(pl->Items(0));
    dm_player::PlaybackControl()->DoPlay();
    seconds(0.3);
    EXPECT_FALSE(dm->ResumePointDue()) << "nothing is kept";
    com_settings::SystemIni()->IsWatchdog = true;
    EXPECT_TRUE(dm->ResumePointDue()) << "the first item";
    dm->SetPlaylistResumePoint(false);
    EXPECT_FALSE(dm->ResumePointDue());
    player->Next(0);
    seconds(0.5);
    ASSERT_EQ(player->GetCurrentTrack(), pl->Items(1));
    EXPECT_TRUE(dm->ResumePointDue()) << "the next item";
    dm->SetPlaylistResumePoint(false);
    EXPECT_FALSE(dm->ResumePointDue());
    dm->ResumePlaylistSavedReset();
    EXPECT_TRUE(dm->ResumePointDue()) << "the list changed";
    dm->SetPlaylistResumePoint(false);
    dm_player::PlaybackControl()->DoStop(msNone, 0);
    seconds(0.3);
    EXPECT_FALSE(dm->ResumePointDue()) << "stopped";
    dm_player::WaitResumePointWritten();
    EXPECT_EQ(TIniFile(com_settings::GetResumePlaybackFileName())
                  .ReadString(QStringLiteral("LastFile"), QStringLiteral("LastFileName"), QStringLiteral("?")),
              QString());
}

// A point that cannot be written (a folder took its place) keeps nothing from the resume list:
// the list and its companion are written all the same.
TEST_F(PlayerModuleTest, AFailedPointStillWritesTheResumeList) {
    add(carrier("a.wav", 30.0, 0));
    com_settings::SystemIni()->IsWatchdog = true;
    dm_services::Services().Library.SavePlaylistFrame = [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) {
        return std::optional(m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags));
    };
    com_settings::SetCurrentProfileFN(data.filePath(QStringLiteral("Profile/Morning.prf")));
    ASSERT_TRUE(QDir().mkpath(com_settings::GetResumePlaybackFileName()));
    pl->SetCurrentTrack(pl->Items(0));
    dm_player::PlaybackControl()->DoPlay();
    seconds(0.3);
    dm->SetPlaylistResumePoint(false);
    dm_player::WaitResumePointWritten();
    const QString list = data.filePath(QStringLiteral("Profile/Morning_0.m3u"));
    EXPECT_TRUE(testutil::readFile(list).contains("a.wav"));
    EXPECT_TRUE(QFileInfo::exists(list + QStringLiteral(".state")));
    EXPECT_TRUE(QFileInfo(com_settings::GetResumePlaybackFileName()).isDir());
}

// The autoexec file: the first recognised line wins, compared whole and ignoring case.
TEST_F(PlayerModuleTest, AutoexecLines) {
    add(carrier("a.wav", 30.0, 0));
    add(carrier("b.wav", 30.0, 1));
    struct Case {
        const char* text;
        bool resumed;
        bool started;
    } cases[] = {
        {"ResumePlaylist\r\nstartplaylist\r\n", true, false},
        {"x\nSTARTPLAYLIST\nresumeplaylist\n", false, true},
        {"startplaylist \r\nresumeplaylist\r\n", true, false},
        {"startplaylist \r\n resumeplaylist\r\n", false, false},
        {"", false, false},
    };
    const QString file = data.filePath(QStringLiteral("autoexec.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        player->Stop(0);
        seconds(0.1);
        pl->SetCurrentTrack(pl->Items(1));
        ASSERT_TRUE(testutil::writeFile(file, c.text));
        bool resumed = false;
        dm_player::RunAutoexec([&resumed] { resumed = true; });
        seconds(0.1);
        EXPECT_EQ(resumed, c.resumed);
        EXPECT_EQ(player->GetPlaybackState() == psPlay, c.started);
        if (c.started) {
            EXPECT_EQ(player->GetCurrentTrack(), pl->Items(0)) << "the first item starts";
        }
    }
    QFile::remove(file);
    bool resumed = false;
    dm_player::RunAutoexec([&resumed] { resumed = true; });
    EXPECT_FALSE(resumed);
}

// The file is read by its own size, never by the megabyte it may hold at most.
TEST(AutoexecFile, ASmallFileTakesLittleMemory) {
    QTemporaryDir data;
    com_settings::SetUserDir(data.path() + QLatin1Char('/'));
    ASSERT_TRUE(testutil::writeFile(data.filePath(QStringLiteral("autoexec.ini")), "startplaylist\r\n"));
    const qint64 kb = testutil::peakMemoryKb([] { dm_player::ReadAutoexec(); });
    EXPECT_EQ(dm_player::ReadAutoexec(), dm_player::TAutoexecLine::StartPlaylist);
    com_settings::SetUserDir(QString());
    ASSERT_GE(kb, 0);
    EXPECT_LT(kb, 1024) << "kB of address space taken to read a 15-byte file";
}

// Item titles in the playlist: track lists (the playing one shows its pick), teasers,
// commands, speech, containers and list files.
TEST_F(PlayerModuleTest, ItemTitles) {
    dm_services::Services().Fillers.GetTeaserDescription = [](const QString& AEntry) {
        return QStringLiteral("Teaser of ") + AEntry.section(QLatin1Char('|'), 0, 0);
    };
    struct Case {
        const char* entry;
        const char* trackTitle;
        const char* title;
    } cases[] = {
        {"D:\\Music\\Rock*1F", "x", "(TrackList) Rock (random, subfolders, ignore repeats, series)"},
        {"/music/pop*0", "x", "(TrackList) pop (in order)"},
        {"teaser=a|b|c|0|3|src|5|R|8", "x", "Teaser of teaser=a"},
        {"/cmd/stop.command", "x", "(Command) stop"},
        {"/cmd/nothing.command", "Nothing", "Nothing"},
        {"tts=2:VoiceA;Hello there", "x", "(TTS) Hello there"},
        {"container=a.wav|b.wav|c.wav|d.wav", "x", "(Container) 4 items"},
        {"/lists/party.m3u", "party", "(Playlist) party"},
        {"/music/a.mp3", "Ann - Song", "Ann - Song"},
    };
    for (const Case& c : cases) {
        TPlaylistItem* it = add(QString::fromUtf8(c.entry));
        it->TrackTitle = QString::fromUtf8(c.trackTitle);
        EXPECT_EQ(dm_player::GetItemTitle(it, pl.get(), player.get()), QString::fromUtf8(c.title)) << c.entry;
    }
    // The playing track list shows the track it picked.
    TPlaylistItem* list = pl->Items(1);
    list->TrackTitle = QStringLiteral("Ann - Song");
    pl->SetCurrentTrack(list);
    EXPECT_EQ(dm_player::GetItemTitle(list, pl.get(), player.get()), QStringLiteral("(TrackList) Ann - Song"));
    TPlaylist other;
    EXPECT_EQ(dm_player::GetItemTitle(list, &other, player.get()), QStringLiteral("(TrackList) pop (in order)"))
        << "another list than the playing one";
}

// The next track in the export: an item whose title may not be sent is passed over for the
// one after it, marked with Priority 1.
TEST_F(PlayerModuleTest, ExportSkipsANextTrackWithoutTitle) {
    com_settings::PlayerIni()->IncludeNextTrack = true;
    std::vector<std::pair<QString, qint32>> nexts;
    dm_services::Services().Broadcast.ExportNowPlaying = [&nexts](const TPlaylistEntry*, const TPlaylistEntry* n,
                                                                  const TPlaylistEntry*, qint32) {
        nexts.push_back(n ? std::pair{n->Title, n->Priority} : std::pair{QStringLiteral("-"), -1});
    };
    TPlFileType* silent = profile.FileTypes()->Add();
    silent->Id = QStringLiteral("jingle");
    silent->DoNotSendTitle = true;
    const QString a = carrier("a.wav", 30.0, 0), b = carrier("b.wav", 30.0, 1);
    for (const char* t : {"A", "B", "C"}) add(t[0] == 'B' ? b : a)->T.Title = QString::fromLatin1(t);
    pl->Items(1)->T.Identifier = QStringLiteral("Jingle");
    pl->SetCurrentTrack(pl->Items(0));
    player->Play(-1, false);
    seconds(0.3);
    clock.advance(200); // the next item is chosen
    ASSERT_EQ(player->NextTrack(), pl->Items(1));
    nexts.clear(); // the start's own export
    dm_player::UpdateTitleAndNowPlaying(pl->Items(0), 0);
    pl->Items(1)->T.Identifier.clear();
    dm_player::UpdateTitleAndNowPlaying(pl->Items(0), 0);
    ASSERT_EQ(nexts.size(), 2u);
    EXPECT_EQ(nexts[0], (std::pair{QStringLiteral("C"), 1}));
    EXPECT_EQ(nexts[1], (std::pair{QStringLiteral("B"), 0}));
}

// "load": a bare name is looked for in the data folder's "Playlist/" and replaces the playing
// list; a list that cannot be read leaves the list on air as it is, with an error line, and the
// command's result says it failed.
TEST_F(PlayerModuleTest, LoadReplacesThePlayingList) {
    const QString a = carrier("a.wav", 5.0, 0), b = carrier("b.wav", 5.0, 1);
    add(a);
    QDir().mkpath(data.filePath(QStringLiteral("Playlist")));
    ASSERT_TRUE(testutil::writeFile(data.filePath(QStringLiteral("Playlist/party.m3u")),
                                    QStringLiteral("#EXTM3U\n%1\n%2\n").arg(b, a).toUtf8()));
    EXPECT_FALSE(dm->ExecCmd(QStringLiteral("load party.m3u"), -1, TCmdOrigin::Scheduler).Failed);
    ASSERT_EQ(pl->Count(), 2);
    EXPECT_EQ(pl->Items(0)->FN, b);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    ASSERT_TRUE(testutil::writeFile(data.filePath(QStringLiteral("Playlist/binary.m3u")),
                                    QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16)));
    for (const char* bad : {"load missing.m3u", "load binary.m3u"}) {
        reports.clear();
        EXPECT_TRUE(dm->ExecCmd(QString::fromLatin1(bad), -1, TCmdOrigin::Scheduler).Failed) << bad;
        EXPECT_EQ(pl->Count(), 2) << bad;
        EXPECT_EQ(reports.filter(QStringLiteral("Unable to load playlist ")).size(), 1) << bad;
    }
}
