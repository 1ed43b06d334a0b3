// The broadcasting switch on a real icecast2: one MP3 output of the window's player; switched
// on, the source appears on the server; switched off (confirmed), it is gone and the output's
// encoder is free; on again, the source is back. A relay of that stream started: its status over
// the now-playing bar (rendered for review), gone after "Stop relaying".
#include "HvButton.h"
#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_relay.h"
#include "dm_services.h"
#include "plmain_onair.h"
#include "widget_kit.h"
#include "icecast_server.h"
#include "onair_fixture.h"
#include "ui_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>

using onairtest::OnAirTest;

namespace {

class OnAirIcecast : public OnAirTest {
protected:
    void TearDown() override {
        cv_relay::StopRelay(false);
        dm_services::Services().Broadcast.SetSourceChannel = nullptr;
        dm_services::Services().Broadcast.SetCastTitle = nullptr;
        cv_relay::CloseRelayLog();
        if (TPlayerIni* p = com_settings::PlayerIni()) {
            TBroadcastLock lock;
            for (int i = 0; i < p->BOutputs()->Count(); ++i) broadcast_main::StopOutput(i);
        }
        if (FInit) broadcast_main::FinalizeBroadcast();
        OnAirTest::TearDown();
    }
    // As the program does after creating its data module: the outputs' settings and the mix
    // they encode.
    void InitBroadcasting() {
        broadcast_main::InitBroadcast(
            com_settings::PlayerIni(), [this](const QString& S) { reports << S; }, com_settings::ProgramDir(),
            com_settings::DataFolder(), [] { return cv_cast::GetMicLocalMute(); }, dm->WndHandle());
        // The encoders take the main mix, as the program's services hand it over.
        dm_services::Services().Broadcast.SetSourceChannel = [](quint32 ASource, quint32 AMicMixer) {
            broadcast_main::SetSourceChannel(ASource, AMicMixer);
        };
        cv_cast::UpdateEncoderSource();
        FInit = true;
    }
    bool FInit = false;
    // One enabled MP3 128 kbit/s output to the server's mount.
    void AddOutput(const testutil::IcecastServer& AIce, const std::string& AMount) {
        TBroadcastOutput* out = com_settings::PlayerIni()->BOutputs()->Add();
        out->bEnabled = true;
        out->sServer = QStringLiteral("127.0.0.1:%1%2").arg(AIce.port()).arg(QString::fromStdString(AMount));
        out->sPassword = QString::fromStdString(AIce.sourcePassword());
        out->iFormat = 0;
        out->iBitrate = 128;
    }
    // The mount's part of the server's statistics ("" while there is no such source).
    QString MountStats(const testutil::IcecastServer& AIce, const std::string& AMount) const {
        const std::string xml = AIce.adminGet("/admin/stats");
        const auto at = xml.find("<source mount=\"" + AMount + "\"");
        if (at == std::string::npos) return QString();
        return QString::fromStdString(xml.substr(at, xml.find("</source>", at) - at));
    }
    // The server and the encoder work in real time: the device is pulled while waiting (60 s
    // of real time at most).
    bool WaitFor(const std::function<bool()>& ACond) {
        QElapsedTimer t;
        t.start();
        while (!ACond() && t.elapsed() < 60000) {
            play(100);
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        return ACond();
    }
};

} // namespace

TEST_F(OnAirIcecast, SwitchStopsAndStartsTheSource) {
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    Start();
    InitBroadcasting();
    TPlayerIni* p = com_settings::PlayerIni();
    p->bEnableBroadcast = false;
    p->BroadcastOffConfirm = true;
    p->BroadcastOnConfirm = false;
    const std::string mount = "/onair";
    AddOutput(ice, mount);
    startPlaying({soxTone(QStringLiteral("tone.wav"), 60)});

    // On: the source connects.
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_TRUE(p->bEnableBroadcast);
    ASSERT_TRUE(WaitFor([&] { return !MountStats(ice, mount).isEmpty(); })) << ice.errorLog() << reports.join('\n').toStdString();
    // Off, confirmed: the source leaves the server and the encoder is free.
    Service.answerMessage(ui::IDYES);
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_FALSE(p->bEnableBroadcast);
    EXPECT_FALSE(form->tbBroadcastOn()->isChecked());
    EXPECT_TRUE(WaitFor([&] { return MountStats(ice, mount).isEmpty(); })) << "the source stayed after broadcasting was turned off";
    EXPECT_EQ(p->BOutputs()->GetItem(0)->hEncoder, 0u);
    EXPECT_TRUE(texts().contains(QStringLiteral("Broadcasting turned off")));
    // On again: the source is back.
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    EXPECT_TRUE(form->tbBroadcastOn()->isChecked());
    EXPECT_TRUE(WaitFor([&] { return !MountStats(ice, mount).isEmpty(); })) << ice.errorLog();
}

TEST_F(OnAirIcecast, RelayStatusFollowsTheRelay) {
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    Start();
    InitBroadcasting();
    TPlayerIni* p = com_settings::PlayerIni();
    p->BroadcastOnConfirm = false;
    const std::string mount = "/relayed";
    AddOutput(ice, mount);
    startPlaying({soxTone(QStringLiteral("tone.wav"), 60)});
    QTest::mouseClick(form->tbBroadcastOn(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !MountStats(ice, mount).isEmpty(); })) << ice.errorLog();
    plmain::TOnAir* a = onAir();
    EXPECT_TRUE(a->lbRelayStatus->isHidden());
    // The relay of the server's stream: its status over the bar.
    const QString url = QString::fromStdString(ice.url(mount));
    // The relay's thread makes it known; each 200 ms tick reads its status.
    cv_relay::StartRelay(0, url);
    ASSERT_TRUE(WaitFor([&] {
        clock.advance(200);
        return !a->lbRelayStatus->isHidden();
    }));
    EXPECT_TRUE(a->lbRelayStatus->text().startsWith(QStringLiteral("Relaying ") + url)) << a->lbRelayStatus->text().toStdString();
    EXPECT_TRUE(a->pnNowPlaying->rect().contains(a->lbRelayStatus->geometry()));
    // The server's stream reaches the relay, which goes on air; the label follows.
    ASSERT_TRUE(WaitFor([&] {
        clock.advance(200);
        return cv_relay::IsRelayActive();
    })) << a->lbRelayStatus->text().toStdString();
    clock.advance(200);
    EXPECT_EQ(a->lbRelayStatus->text(), cv_relay::GetRelayStatusText());
    EXPECT_FALSE(a->lbRelayStatus->text().contains(QStringLiteral("Error"))) << a->lbRelayStatus->text().toStdString();
    const QImage img = testkit::Render(form.get());
    EXPECT_FALSE(testkit::IsSingleColor(img));
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_onair_relay.png")));
    // Stopped while the relay is on air: the outputs keep their title (no empty one is sent).
    QStringList sent;
    dm_services::Services().Broadcast.SetCastTitle = [&sent](const QString& ATitle) { sent << ATitle; };
    p->StrNowPlayingEmpty = QStringLiteral("Off air");
    TPlaybackControl* c = dm_player::PlaybackControl();
    c->DoStop(msNone, 0);
    ASSERT_TRUE(WaitFor([] { return dm_player::MainPlayback()->GetPlaybackState() != psPlay; }));
    EXPECT_FALSE(sent.contains(QStringLiteral("Off air")));
    EXPECT_NE(p->BOutputs()->GetItem(0)->NewTitle, QStringLiteral("Off air"));
    // "Stop relaying": gone at the next tick.
    a->Stoprelaying1Click();
    EXPECT_FALSE(cv_relay::IsRelayCreated());
    clock.advance(200);
    EXPECT_TRUE(a->lbRelayStatus->isHidden());
    // Without the relay a stop sends the empty title.
    c->DoPlay();
    ASSERT_TRUE(WaitFor([] { return dm_player::MainPlayback()->GetPlaybackState() == psPlay; }));
    c->DoStop(msNone, 0);
    ASSERT_TRUE(WaitFor([] { return dm_player::MainPlayback()->GetPlaybackState() != psPlay; }));
    EXPECT_TRUE(sent.contains(QStringLiteral("Off air"))) << sent.join('|').toStdString();
}
