// Every window of the settings dialog rendered for review at 96 and 192 DPI, with every
// visible control inside its window.
#include "settings_fixture.h"

#include "frm_advancedsettings.h"
#include "frm_autointro.h"
#include "frm_crossfades.h"
#include "frm_notifydialogs.h"
#include "frm_playbackqueue.h"
#include "frm_autoexec.h"
#include "frm_customencoders.h"
#include "frm_dbsettings.h"
#include "frm_defaultartwork.h"
#include "frm_hotkey.h"
#include "frm_mixdown.h"
#include "frm_reportcolumns.h"
#include "frm_songrequest.h"
#include "frm_streamarchive.h"
#include "frm_startupoptions.h"
#include "frm_subdialogs.h"

#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>

using namespace settingstest;

namespace {

// Draws the settings dialog's cards and its further windows into image files, once per DPI, and
// checks that their controls fit. The test builds each window under the current DPI scope and
// hands it to Save(), which shows it, lets pending events settle the layout, measures the visible
// children and then renders. The windows are local to a round or deleted in it, so none built for
// 96 DPI is drawn at 192.
class GalleryTest : public SettingsTest {
protected:
    // Rendered into the gallery; the controls that stick out of the window are named.
    void Save(QWidget* W, const QString& AName, int APpi) {
        W->show();
        QCoreApplication::processEvents();
        const QRect inside = W->rect();
        for (QWidget* c : W->findChildren<QWidget*>()) {
            // A hidden control has no place to check, and a child that is a window of its own is
            // not bounded by W.
            if (!c->isVisibleTo(W) || c->isWindow()) continue;
            // Child positions are relative to their own parents, so the corner is mapped to W
            // before it is compared with W's rectangle.
            const QRect r(c->mapTo(W, QPoint(0, 0)), c->size());
            EXPECT_TRUE(inside.contains(r)) << AName.toStdString() << ": " << c->objectName().toStdString();
        }
        const QImage img = testkit::Render(W, Face);
        // Ends only Save(), so the other windows are still drawn after an empty image.
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/settings_%1_%2dpi.png").arg(AName).arg(APpi)));
    }
};

} // namespace

TEST_F(GalleryTest, EveryWindowRendersForReview) {
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (int ppi : {96, 192}) {
        testkit::DpiScope dpi(ppi);
        for (int entry : {0, 14, 2}) {
            auto d = Open(entry);
            // Named by card, not by entry: entry 14 is on card 10 and gives
            // settings_card10_96dpi.png.
            Save(d.get(), QStringLiteral("card%1").arg(d->pcSettings->currentIndex()), ppi);
        }
        // These get names because the card number would not do: entries 6 and 7 share card 5, 11
        // and 12 share card 8, and the later image would replace the earlier.
        for (auto [entry, name] : {std::pair{1, "filetypes"}, {6, "view"}, {7, "style"}, {11, "reports"}, {12, "notifications"}}) {
            auto d = Open(entry);
            Save(d.get(), QStringLiteral("card_%1").arg(QLatin1String(name)), ppi);
        }
        frm_crossfades::ShowCrossfadesWindow(Host);
        Save(frm_crossfades::CrossfadesWindow(), QStringLiteral("crossfades"), ppi);
        // The window is reached only through its unit's functions, so it is deleted by hand; the
        // next round then builds one at its own DPI.
        delete frm_crossfades::CrossfadesWindow();
        TAutoIntroFrm autoIntro;
        Save(&autoIntro, QStringLiteral("autointro"), ppi);
        TAutoIntroRuleFrm rule;
        Save(&rule, QStringLiteral("autointrorule"), ppi);
        TFrmHttpRequest request;
        Save(&request, QStringLiteral("httprequest"), ppi);
        TRequestWizardFrm wizard;
        Save(&wizard, QStringLiteral("httpwizard"), ppi);
        TEmailSettingsFrm email;
        Save(&email, QStringLiteral("emailsettings"), ppi);
        TFTPSettingsFrm ftp;
        Save(&ftp, QStringLiteral("ftpsettings"), ppi);
        TAdvancedSettingsFrm adv;
        Save(&adv, QStringLiteral("advanced"), ppi);
        frm_hotkey::ShowHotKeysWindow(nullptr);
        Save(frm_hotkey::HotKeysWindow(), QStringLiteral("hotkeys"), ppi);
        delete frm_hotkey::HotKeysWindow();
        TCustomEncodersFrm enc;
        enc.BroadcastSettings = com_settings::PlayerIni();
        Save(&enc, QStringLiteral("customencoders"), ppi);
        TMySqlFrm mysql;
        Save(&mysql, QStringLiteral("mysql"), ppi);
        TSQLiteFrm sqlite;
        Save(&sqlite, QStringLiteral("sqlite"), ppi);
        TStartupOptionsFrm startup;
        Save(&startup, QStringLiteral("startupoptions"), ppi);
        TAutoexecFrm autoexec;
        Save(&autoexec, QStringLiteral("startupcommands"), ppi);
        TDefaultArtworkFrm artwork;
        Save(&artwork, QStringLiteral("defaultartwork"), ppi);
        QStringList list;
        TSelectFTFrm select;
        // The window works on the caller's list, declared before it and thus destroyed after it;
        // the pointer is set before the window is shown.
        select.FTList = &list;
        Save(&select, QStringLiteral("selectfiletypes"), ppi);
        TMicBedFrm micbed;
        Save(&micbed, QStringLiteral("micbed"), ppi);
        TFileTypeBedFrm bed;
        bed.SetBed(QStringLiteral("/beds/a.mp3"), -6, QStringLiteral("Bed level"));
        Save(&bed, QStringLiteral("filetypebed"), ppi);
        TNpColorsFrm colours;
        Save(&colours, QStringLiteral("nowplayingcolors"), ppi);
        TMixdownFrm mixdown;
        Save(&mixdown, QStringLiteral("mixdown"), ppi);
        TMixdownSettingsFrm mixdownSettings(&Profile);
        Save(&mixdownSettings, QStringLiteral("mixdownsettings"), ppi);
        TStreamArchiveFrm archive;
        Save(&archive, QStringLiteral("streamarchive"), ppi);
        TStreamarchiveUIFrm panel;
        Save(&panel, QStringLiteral("streamarchivepanel"), ppi);
        QTreeView log;
        QStandardItemModel columns(0, 3);
        columns.setHorizontalHeaderLabels({"Time", "Event", "File"});
        // The model is attached before the chooser is built on the view, so that there are columns
        // to offer.
        log.setModel(&columns);
        TReportColumnsFrm chooser(&log);
        Save(&chooser, QStringLiteral("reportcolumns"), ppi);
        auto* requests = new TSongRequestFrm();
        Save(requests, QStringLiteral("songrequests"), ppi);
        delete requests;
        auto* queue = new TPlaybackQueueFrm();
        Save(queue, QStringLiteral("playbackqueue"), ppi);
        delete queue;
    }
}
