// The status bar's DTMF and recording panels, refreshed once a second with the clock labels.
#include "plmain_onair.h"

#include "clock.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "cv_dtmf.h"
#include "cv_scheduler.h"
#include "plmain.h"
#include "streamarchive.h"
#include "zebStatusBar.h"

#include <algorithm>

namespace plmain {

// Whole seconds count, the rest is cut off, and a negative length reads as "00:00". 3,599,999 ms
// gives "59:59"; 3,725,000 ms is 3725 s and gives "1:02:05", the hours without padding.
QString RecordingDuration(qint64 AMs) {
    const qint64 s = std::max<qint64>(0, AMs) / 1000;
    if (s < 3600) return QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60));
    return QString::asprintf("%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

QString RecordingPanelText(bool AArchive, qint64 AArchiveMs, bool ACommand, qint64 ACommandMs) {
    QString text;
    if (AArchive) text = com_settings::LangStrings[72] + QStringLiteral(": ") + RecordingDuration(AArchiveMs);
    // The bar separates two lengths only, so a command recording on its own starts with its
    // length.
    if (ACommand) text += (text.isEmpty() ? QString() : QStringLiteral(" | ")) + RecordingDuration(ACommandMs);
    return text;
}

// An empty status means nothing to report and hides the panel: no DTMF events, or a checker that
// runs without trouble.
void TOnAir::DtmfPanel() {
    TzebStatusBar* bar = FForm->StatusBar1();
    if (bar->Panels().Count() <= 3) return;
    TzebStatusPanel* panel = bar->Panels()[3];
    QString status;
    if (cv_scheduler::DTMFEventsPresent()) {
        const TPlayerIni* ini = com_settings::PlayerIni();
        if (!cv_dtmf::IsDTMFCheckerActive()) {
            status = QStringLiteral("error");
        } else if (ini && ini->DTMFSource == 1) {
            // The network stream: its state line is the hint; anything but a working stream
            // still connects.
            const QString source = cv_dtmf::GetDTMFSourceStatus();
            // The hint is refreshed even when the stream is OK and the panel ends up hidden.
            panel->SetHint(source);
            if (!source.startsWith(QLatin1String("[OK]"))) status = QStringLiteral("connecting");
        }
    }
    // The old text stays in place when there is no new status, as the panel is hidden then.
    if (!status.isEmpty()) panel->SetText(QStringLiteral("DTMF: ") + status);
    panel->SetVisible(!status.isEmpty());
}

void TOnAir::RecordingPanel() {
    TzebStatusBar* bar = FForm->StatusBar1();
    if (bar->Panels().Count() <= 1) return;
    const streamarchive::TStreamArchive& archive = streamarchive::MainArchive();
    const streamarchive::TStreamArchive& command = streamarchive::CommandArchive();
    // One reading serves both lengths. The recorders' start times must come from this same
    // monotonic clock for the differences to be lengths.
    const qint64 now = platform::Clock::instance().monotonicMs();
    const bool a = archive.GetArchiveState(), c = command.GetArchiveState();
    TzebStatusPanel* panel = bar->Panels()[1];
    // The length of a recorder that is not running is computed too, but RecordingPanelText ignores
    // it by its flag.
    if (a || c)
        panel->SetText(RecordingPanelText(a, now - archive.GetRecordingStarted(), c, now - command.GetRecordingStarted()));
    panel->SetVisible(a || c);
}

} // namespace plmain
