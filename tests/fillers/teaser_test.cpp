// The teaser builder rendered offline: tone fixtures (start, transition and end jingles and
// three tracks, each its own frequency) pulled through the teaser's mixer, the order and the
// timing of the parts read back by tone; the error codes, the end info, the description
// and the teaser log.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "MT19937.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_teaser.h"
#include "cv_teaserbuilder.h"
#include "cv_utils_state.h"
#include "fixtures.h"
#include "scripted_tracklist.h"
#include "sound.h"
#include "test_util.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;
constexpr int kWin = 240; // 5 ms

struct TSegment {
    int Hz;
    double Start, End; // seconds
};

class Teaser : public ::testing::Test {
protected:
    void SetUp() override {
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        profile.CutSilence = false;
        com_settings::SetCurrentProfile(&profile);
        auto* p = com_settings::PlayerIni();
        p->VOExcludeShort = 1000;
        p->ReplayGainType = 0;
        start = fx.tone("start", 400, 1.0);
        trans = fx.tone("trans", 2400, 0.6);
        end = fx.tone("end", 3200, 1.0);
        tracks = {fx.tone("t1", 1200, 8), fx.tone("t2", 1600, 8), fx.tone("t3", 2000, 8)};
        hooks[tracks[0]] = {1000, 3000};
        hooks[tracks[1]] = {2000, 3500};
        hooks[tracks[2]] = {500, 2500};
        auto& s = cv_teaserbuilder::Services();
        s.TrackList = [this] { return &tl; };
        s.ReadTrackInfo = [this](const QString& fn, TPlaylistEntry& t) {
            t.Filename = fn;
            if (hooks.contains(fn)) {
                t.HookIn = hooks[fn].first;
                t.HookOut = hooks[fn].second;
            }
        };
        s.GetTrackDuration = [](const QString&) -> qint64 { return 8000; };
        MT19937::Seed(7);
    }
    void TearDown() override {
        cv_teaserbuilder::StopAllLoaders();
        cv_teaserbuilder::Services() = {};
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
    QString teaser(const QString& s, int cnt, const QString& type = "P", int autoHook = -5000) const {
        return QStringLiteral("TEASER=%1|%2|%3|%4|10|%5|%6|S|%7|S|0").arg(s, trans, end, type, type == "F" ? data.path() : QString()).arg(cnt).arg(autoHook);
    }
    // Pulls the mixer to its end (left channel), asking for the end info after each block.
    std::vector<float> render(snd::Handle mixer) {
        std::vector<float> left;
        std::vector<float> buf(kWin * 2); // 5 ms blocks, as a device pulls in small blocks
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int64_t got = snd::getData(mixer, buf.data(), std::uint32_t(buf.size() * 4));
            if (got <= 0) {
                // The read-ahead has not caught up yet, or the teaser ended.
                if (snd::isActive(mixer) == snd::ActiveState::Stopped) break;
                QThread::msleep(1);
                continue;
            }
            for (std::int64_t i = 0; i < got / 8; ++i) left.push_back(buf[std::size_t(i) * 2]);
            qint64 pos = 0, endMs = 0;
            if (cv_teaserbuilder::GetTeaserEndInfo(mixer, pos, endMs)) endInfo.push_back({pos, endMs});
        }
        return left;
    }
    std::vector<std::pair<qint64, qint64>> endInfo;
    static double amp(const std::vector<float>& x, std::size_t from, int hz) {
        const double w = 2 * M_PI * hz / kRate;
        double s1 = 0, s2 = 0;
        for (int i = 0; i < kWin; ++i) {
            const double s0 = x[from + i] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2)) / kWin;
    }
    // Where each tone is heard (amplitude above 0.02), in order of onset.
    std::vector<TSegment> segments(const std::vector<float>& x) {
        const std::vector<int> freqs{400, 1200, 1600, 2000, 2400, 3200};
        std::vector<TSegment> out;
        std::map<int, int> open; // hz -> index in out
        for (std::size_t at = 0; at + kWin <= x.size(); at += kWin) {
            const double t = double(at) / kRate;
            for (int hz : freqs) {
                const bool on = amp(x, at, hz) > 0.02;
                auto it = open.find(hz);
                if (on && it == open.end()) {
                    open[hz] = int(out.size());
                    out.push_back({hz, t, t + double(kWin) / kRate});
                } else if (on) {
                    out[std::size_t(it->second)].End = t + double(kWin) / kRate;
                } else if (it != open.end()) {
                    open.erase(it);
                }
            }
        }
        return out;
    }

    QTemporaryDir data;
    soundtest::Fixtures fx;
    TProfile profile;
    ScriptedTrackList tl;
    QString start, trans, end;
    QStringList tracks;
    QHash<QString, std::pair<int, int>> hooks;
};

TEST_F(Teaser, PartsInOrderWithHookLengthsAndMixPoints) {
    auto* p = com_settings::PlayerIni();
    p->TeaserLog = true;
    // Short ramps (30 ms in, 1 ms out) so that each part's edges can be read to a few ms.
    p->VOFadeIn = 0;
    p->VOFadeOut = 0;
    const snd::Handle mixer = cv_teaserbuilder::CreateTeaserStream(teaser(start, 3), snd::FlagDecode | snd::FlagFloat, tracks.join('\n'));
    ASSERT_NE(mixer, 0u) << cv_teaserbuilder::GetTeaserError();
    EXPECT_EQ(cv_teaserbuilder::GetTeaserError(), 0u);
    const auto segs = segments(render(mixer));
    std::vector<int> order;
    for (const auto& s : segs) order.push_back(s.Hz);
    ASSERT_EQ(order, (std::vector<int>{400, 1200, 2400, 1600, 2400, 2000, 3200}));
    const double mix = 0.5, tol = 0.012;
    // Start (1 s): the first hook starts VOMix before its end.
    EXPECT_NEAR(segs[1].Start, 1.0 - mix, tol);
    for (int k : {1, 3, 5}) {
        const auto& h = hooks[tracks[(k - 1) / 2]];
        EXPECT_NEAR(segs[k].End - segs[k].Start, (h.second - h.first) / 1000.0, tol) << k;
        // The next part starts VOMix before the hook ends.
        EXPECT_NEAR(segs[k + 1].Start, segs[k].End - mix, tol) << k;
    }
    // After a transition the next hook follows at the transition's end.
    EXPECT_NEAR(segs[3].Start, segs[2].End, tol);
    EXPECT_NEAR(segs[5].Start, segs[4].End, tol);
    EXPECT_NEAR(segs[6].End - segs[6].Start, 1.0, tol);
    // The end info while the end part plays: it ends at 1000 ms of its file.
    ASSERT_FALSE(endInfo.empty());
    EXPECT_EQ(endInfo.back().second, 1000);
    for (const auto& [pos, e] : endInfo) EXPECT_LE(pos, e);
    snd::freeChannel(mixer);

    // With VOFadeIn 400 a hook rises on its ramp: about half way after 200 ms.
    p->VOFadeIn = 400;
    const snd::Handle m2 = cv_teaserbuilder::CreateTeaserStream(teaser(start, 1), snd::FlagDecode | snd::FlagFloat, tracks[0]);
    ASSERT_NE(m2, 0u);
    const std::vector<float> x = render(m2);
    const std::size_t onset = std::size_t(0.5 * kRate);
    EXPECT_NEAR(amp(x, onset + std::size_t(0.2 * kRate) - kWin / 2, 1200), 0.25, 0.03);
    EXPECT_NEAR(amp(x, onset + std::size_t(0.6 * kRate), 1200), 0.5, 0.03);
    snd::freeChannel(m2);

    // The log: UTF-16 lines "[%10d] %s".
    cv_teaserbuilder::StopAllLoaders();
    QFile f(data.path() + "/Log/teaser.log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 2);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[ {0,9}\d{1,10}\] TL-Done)"))) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("] TEASER="));
}

TEST_F(Teaser, EmptyStartGivesSilenceFirstAndEndInfoWithoutParts) {
    com_settings::PlayerIni()->VOFadeIn = 0;
    const snd::Handle mixer = cv_teaserbuilder::CreateTeaserStream(teaser("", 1), snd::FlagDecode | snd::FlagFloat, tracks[0]);
    ASSERT_NE(mixer, 0u);
    const auto segs = segments(render(mixer));
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(segs[0].Hz, 1200);
    EXPECT_NEAR(segs[0].Start, 0.1, 0.012);
    snd::freeChannel(mixer);

    // No parts at all: (true, end 0, position 1).
    const QString none = QStringLiteral("TEASER=||%1/none.wav|F|10||1|S|-5000").arg(data.path());
    const snd::Handle m2 = cv_teaserbuilder::CreateTeaserStream(none, snd::FlagDecode | snd::FlagFloat, QString());
    ASSERT_NE(m2, 0u);
    qint64 pos = -5, endMs = -5;
    bool done = false;
    for (int i = 0; i < 200 && !done; ++i) {
        done = cv_teaserbuilder::GetTeaserEndInfo(m2, pos, endMs);
        if (!done) QThread::msleep(10);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(endMs, 0);
    EXPECT_EQ(pos, 1);
    snd::freeChannel(m2);
    qint64 a, b;
    EXPECT_FALSE(cv_teaserbuilder::GetTeaserEndInfo(m2, a, b));
}

TEST_F(Teaser, ErrorsAndDescription) {
    struct Case {
        QString s;
        QString upcoming;
        quint32 error;
    };
    for (const Case& c : {Case{"TEASER=a|b|c|P|10|x|4|R", "", 901}, Case{"TEASER=a|b|c|P|1x|x|4|R|5000", "", 901},
                          Case{"TEASER=a|b|c|P|10|x|4|R|auto", "", 901}, Case{"TEASER=a|b|c|P|10|x|four|R|5000", "", 901},
                          Case{"TEASER=a|b|c|P|10|x|4|R|5000", "1\n2\n3", 902}}) {
        EXPECT_EQ(cv_teaserbuilder::CreateTeaserStream(c.s, snd::FlagDecode | snd::FlagFloat, c.upcoming), 0u) << c.s.toStdString();
        EXPECT_EQ(cv_teaserbuilder::GetTeaserError(), c.error) << c.s.toStdString();
    }
    EXPECT_EQ(cv_teaserbuilder::LoaderCount(), 0);
    EXPECT_EQ(cv_teaserbuilder::GetTeaserDescription(QStringLiteral("TEASER=C:\\J\\start.mp3|C:\\J\\Trans|C:\\J\\end.mp3|P|10||4|R|5000|R|0")),
              "(Teaser) upcoming 4/10T shuffle AutoHook 5s");
    // Automatic hooks off, 5 s kept for the dialog.
    TTeaser t;
    ASSERT_TRUE(cv_utils::ParseTeaser("TEASER=a|b|c|F|10|x|2|S|-5000", t));
    EXPECT_EQ(t.AutoHook, -5000);
    EXPECT_EQ(cv_teaserbuilder::GetTeaserDescription(t), "(Teaser) folder 2T order ");
    EXPECT_EQ(cv_teaserbuilder::ItemReference(data.path(), false), data.path() + "*8");
    EXPECT_EQ(cv_teaserbuilder::ItemReference(data.path(), true), data.path() + "*9");
    EXPECT_EQ(cv_teaserbuilder::ItemReference(data.path() + "*", false), data.path() + "*C");
    EXPECT_EQ(cv_teaserbuilder::ItemReference(data.path() + "*", true), data.path() + "*D");
    EXPECT_EQ(cv_teaserbuilder::ItemReference(start, true), start);
}

TEST_F(Teaser, LongHooksAreRejectedAndTransitionsTakeTheirPlace) {
    com_settings::PlayerIni()->TeaserLog = true;
    hooks[tracks[0]] = {0, 30000}; // 30 s: over the default 21 s
    for (int i = 0; i < 40; ++i) tl.answers << tracks[0];
    const snd::Handle mixer = cv_teaserbuilder::CreateTeaserStream(teaser(start, 2, "F"), snd::FlagDecode | snd::FlagFloat, QString());
    ASSERT_NE(mixer, 0u);
    const auto segs = segments(render(mixer));
    std::vector<int> order;
    for (const auto& s : segs) order.push_back(s.Hz);
    // Steps 1 and 3 (tracks) and 2 (transition) all become transitions.
    EXPECT_EQ(order, (std::vector<int>{400, 2400, 2400, 2400, 3200}));
    snd::freeChannel(mixer);
    cv_teaserbuilder::StopAllLoaders();
    QFile f(data.path() + "/Log/teaser.log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_EQ(text.count("TL-BadHook: " + tracks[0]), 30);
    EXPECT_EQ(text.count("Too many attempts to find a track; giving up."), 1);
}

} // namespace

namespace {

TEST_F(Teaser, OutputIsReadAheadTwoSeconds) {
    const snd::Handle out = cv_teaserbuilder::CreateTeaserStream(teaser(start, 3), snd::FlagDecode | snd::FlagFloat, tracks.join('\n'));
    ASSERT_NE(out, 0u);
    const std::int64_t perMs = kRate * 2 * 4 / 1000;
    std::int64_t queued = 0;
    for (int i = 0; i < 500 && queued < 2000 * perMs; ++i) {
        queued = snd::pushData(out, nullptr, 0);
        QThread::msleep(10);
    }
    EXPECT_GE(queued, 2000 * perMs);
    QThread::msleep(200);
    EXPECT_LE(snd::pushData(out, nullptr, 0), 2600 * perMs);
    // Freeing the stream ends the teaser: its loader goes.
    snd::freeChannel(out);
    EXPECT_EQ(cv_teaserbuilder::LoaderCount(), 0);
}

} // namespace

namespace {

TEST_F(Teaser, AutomaticHookFindsTheLoudWindow) {
    // 120 s: a quiet tone with one loud window at 60-65 s.
    const QString fn = fx.wav("loudwindow", 22050, 1, 120 * 22050, [](std::int64_t frame, float* out) {
        const double t = double(frame) / 22050;
        out[0] = float((t >= 60 && t < 65 ? 0.9 : 0.05) * std::sin(2 * M_PI * 1000 * t));
    });
    int inside = 0;
    for (quint32 seed = 1; seed <= 30; ++seed) {
        MT19937::Seed(seed);
        TPlaylistEntry t;
        ASSERT_TRUE(cv_teaserbuilder::FindAutoHook(fn, 5000, t));
        EXPECT_EQ(t.HookOut - t.HookIn, 5000) << seed;
        // Candidates lie past the first tenth of the audible part.
        EXPECT_GE(t.HookIn, 12000 - 50) << seed;
        EXPECT_LE(t.HookOut, 120000) << seed;
        if (t.HookIn >= 60000 && t.HookIn < 65000) ++inside;
    }
    EXPECT_GE(inside, 1);
}

} // namespace
