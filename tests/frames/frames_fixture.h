// The set-up the playlist frame tests share: the simulated clock, fresh settings and a
// profile with the kit's font, one user account, a real player rendered offline (its start
// times, queue and state), and a frame bound to it whose model is watched by
// QAbstractItemModelTester for the whole test (any complaint fails the test).
#pragma once
#include "widget_kit.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "fr_playlist.h"
#include "fr_playlist_model.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "timer.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStringList>
#include <memory>
#include <mutex>

namespace frametest {

// Complaints of the model tester (category "qt.modeltest"), collected while a test runs.
inline std::mutex& ComplaintLock() {
    static std::mutex m;
    return m;
}
inline QStringList& Complaints() {
    static QStringList list;
    return list;
}

class FrameTest : public testkit::WidgetTest {
protected:
    FrameTest() {
        Clock.install();
        playlist_services::ResetServices();
        com_settings::CreateGlobalSettings();
        Profile.MainFont.Name = QStringLiteral("DejaVu Sans");
        Profile.MainFont.Height = -12;
        Profile.WindowFont.Name = QStringLiteral("DejaVu Sans");
        Profile.WindowFont.Height = -12;
        Profile.PlayingFont = Profile.MainFont;
        Profile.PlayedFont = Profile.MainFont;
        Profile.SavedDPI = 96;
        com_settings::SetCurrentProfile(&Profile);
        UAC::Users()->Clear();
        UAC::Users()->Add(); // one account: its rights apply
        Previous = qInstallMessageHandler(&FrameTest::Handler);
        CreateOfflinePlayer(Mix, Renderer, Player, Profile, com_settings::PlayerIni());
        Frame = std::make_unique<TPlaylistFr>();
        Tester = std::make_unique<QAbstractItemModelTester>(Frame->Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        Frame->resize(900, 400);
        Frame->Init(Player.get());
        Frame->UpdateProfileSettings();
    }
    ~FrameTest() override {
        Tester.reset();
        // The player goes first: it lets go of the lists it knows (as at program end). The
        // frame, which reads it when painting, is hidden by then.
        Frame->hide();
        Player->Stop(0);
        Player->PlaybackQueue()->Clear();
        FreeOfflinePlayer(Mix, Renderer, Player);
        Frame.reset();
        qInstallMessageHandler(Previous);
        {
            std::lock_guard<std::mutex> lock(ComplaintLock());
            EXPECT_TRUE(Complaints().isEmpty()) << Complaints().join(QLatin1Char('\n')).toStdString();
            Complaints().clear();
        }
        com_settings::SetCurrentProfile(nullptr);
        com_settings::ResetLangStrings();
        com_settings::FreeGlobalSettings();
        UAC::Users()->Clear();
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }

    static void Handler(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage) {
        if (AContext.category && QLatin1String(AContext.category) == QLatin1String("qt.modeltest") && AType >= QtWarningMsg) {
            std::lock_guard<std::mutex> lock(ComplaintLock());
            Complaints() << AMessage;
        }
    }

    TPlaylist& List() { return *Frame->Playlist(); }
    // Appends a row whose information counts as loaded (the loader leaves it alone).
    TPlaylistItem* Add(const QString& AFN) {
        TPlaylistItem* it = List().AddTrack(AFN, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    QString Text(int ARow, int AColumn) const { return Frame->FLVGetText(ARow, AColumn); }
    QList<qint32> Selected() const { return Frame->SelectedRows(); }
    // Shows the frame and lays it out.
    void Show() {
        Frame->show();
        QCoreApplication::processEvents();
    }

    platform::SimulatedClock Clock;
    TProfile Profile;
    platform::sound::Handle Mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> Renderer;
    std::unique_ptr<TPlayback> Player;
    std::unique_ptr<TPlaylistFr> Frame;
    std::unique_ptr<QAbstractItemModelTester> Tester;
    QtMessageHandler Previous = nullptr;
};

} // namespace frametest
