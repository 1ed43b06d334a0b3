/*
 * Shows live playback diagnostics in a small window that stays on top. A timer rebuilds every
 * label from the playback object, the sound layer, the broadcast outputs, the DTMF detector and
 * the main mixer's clock. g_debug names the one open window, which ToggleDebugWindow opens or
 * closes. Closing stops the timer and leaves deletion to the event loop; the playback object is
 * held by plain pointer and must outlive the window's ticks.
 */
#include "frm_debug.h"

#include "ui_frm_debug.h"

#include "audio_main.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_dtmf.h"
#include "cv_overlay.h"
#include "dm_player.h"
#include "hv_utils_system.h"
#include "sound.h"
#include "timer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>

namespace snd = platform::sound;

namespace {

// A QPointer, so it turns null by itself if the owner widget destroys the window.
QPointer<TfrmDebug> g_debug;

QString StateName(TPlaybackState AState) {
    switch (AState) {
    case psPlay: return QStringLiteral("Play");
    case psPause: return QStringLiteral("Pause");
    case psEnd: return QStringLiteral("End");
    case psNone:
    default: return QStringLiteral("None");
    }
}

// Milliseconds to seconds: 1500 gives 1.5.
double Sec(qint32 AMs) { return AMs / 1000.0; }

} // namespace

TfrmDebug::TfrmDebug(TPlayback* APlayback, QWidget* AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfrmDebug>()), FPlayback(APlayback) {
    ui->setupUi(this);
    setFixedSize(size());
    FTimer1 = std::make_unique<platform::Timer>(100, [this] { Timer1Timer(); });
    FTimer1->setEnabled(true);
}

TfrmDebug::~TfrmDebug() {
    // Deletion is deferred, so a new window may already be registered when the old one is
    // destroyed; the test keeps the new entry.
    if (g_debug == this) g_debug = nullptr;
}

QLabel* TfrmDebug::Label27() const { return ui->Label27; }
QLabel* TfrmDebug::Label16() const { return ui->Label16; }
QLabel* TfrmDebug::Label15() const { return ui->Label15; }
QLabel* TfrmDebug::Label26() const { return ui->Label26; }
QLabel* TfrmDebug::Label28() const { return ui->Label28; }
QLabel* TfrmDebug::lbStreams() const { return ui->lbStreams; }
QLabel* TfrmDebug::Label17() const { return ui->Label17; }

// Accepts a null playback: the text then starts with "N = 0", has no stream blocks and ends with
// file types of 0.
QString TfrmDebug::StreamsText(TPlayback* APlayback) {
    TStreamManager* sm = APlayback ? APlayback->StreamManager() : nullptr;
    const qint32 n = sm ? sm->Count() : 0;
    QString s = QString::asprintf("N = %d\r\n", n);
    const TPlaylistItem* next = APlayback ? APlayback->NextTrack() : nullptr;
    for (qint32 i = 0; i < n; ++i) {
        TPlaybackEngine* e = sm->GetStream(i);
        s += QStringLiteral("S%1: (%2) %3\r\n").arg(i).arg(StateName(e->PlaybackState()), e->FN());
        s += QString::asprintf("FI: %.1f, M: %.1f, FO: %.1f (%.1f)", Sec(e->TimeMark(tmFadeIn)), Sec(e->TimeMark(tmMix)),
                               Sec(e->TimeMark(tmFadeOut)), Sec(e->TimeMark(tmFadeOutDuration)));
        // CO is the distance of the cue-out point from the end: a length of 200000 and a cue-out
        // at 195000 give 5.0.
        s += QString::asprintf("\r\nCI: %.1f, CO: %.1f", Sec(e->TimeMark(tmCueIn)),
                               Sec(e->TimeMark(tmLen) - e->TimeMark(tmCueOut)));
        // Belongs to the next track and not to this stream, so the same figure repeats in each
        // block.
        if (next) s += QString::asprintf("\r\nNT MS: %.1f", Sec(next->T.MixStart));
        QString vol = QString::asprintf("%.0f", e->GetVolume() * 100);
        // Compares the rounded percentage, so a volume of -1 prints as "X" where 0.5 prints as
        // "50".
        if (vol == QLatin1String("-100")) vol = QStringLiteral("X");
        const TPreampValues* pre = e->Preamp();
        s += QString::asprintf("\r\nVol: %s Lev: %.1f\r\n", qUtf8Printable(vol), pre ? pre->GetLevel() : 0.0);
        s += QStringLiteral("L: %1\r\n\r\n").arg(pre ? pre->GetLevelStr() : QString());
    }
    const TOverlayManager* om = cv_overlay::OverlayManager();
    s += QString::asprintf("OverlayPV: %d\r\n", om ? om->GetPlaylistVolume() : 0);
    const qint32 prevFT = APlayback ? APlayback->PrevTrack().FileType : 0;
    s += QString::asprintf("CurFT: %d, PrevFT: %d", APlayback ? APlayback->CurrentFileType() : 0, prevFT);
    return s;
}

void TfrmDebug::Timer1Timer() {
    // 1.
    const QString streams = StreamsText(FPlayback);
    ui->lbStreams->setText(streams);
    ui->lbStreams->setToolTip(streams);
    // 2.
    ui->Label15->setText(QString::asprintf("H = %d", snd::openChannelCount()));
    // 3. The encoder feeds: what waits in each output's feed channel.
    QString feeds;
    if (TPlayerIni* p = com_settings::PlayerIni()) {
        // Held while the outputs and their feed channels are read, and released before the label
        // is set.
        TBroadcastLock lock;
        for (int i = 0; i < p->BOutputs()->Count(); ++i) {
            const TBroadcastOutput* o = p->BOutputs()->GetItem(i);
            // No data and a length of 0 add nothing to the channel; the call serves only to get
            // the queued byte count. A negative return is shown as 0.
            std::int64_t queued = o->SplitChan ? snd::pushData(o->SplitChan, nullptr, 0) : 0;
            if (queued < 0) queued = 0;
            const double secs = o->SplitChan && queued > 0 ? snd::bytesToSeconds(o->SplitChan, queued) : 0.0;
            feeds += QString::asprintf("e%d %lld (%.1fs) stmin: %d\r\n", i + 1, static_cast<long long>(queued), secs,
                                       o->LastQMinute);
        }
    }
    ui->Label17->setText(feeds);
    // 4.
    ui->Label27->setText(QStringLiteral("DTMF = ") + cv_dtmf::GetDetectedDigits(false));
    ui->Label16->setText(QStringLiteral("URL = ") + cv_dtmf::GetDTMFSourceStatus());
    // 5. The main mix's clock against the system's, from when this window first looked.
    qint64 drift = 0;
    const TAudio* audio = dm_player::Audio();
    const snd::Handle mixer = audio ? audio->MainMixer() : 0;
    // Without audio or a mixer the position becomes -1, which skips the calculation and shows a
    // drift of 0.
    const std::int64_t bytes = mixer ? snd::getPosition(mixer) : -1;
    if (bytes >= 0) {
        const qint64 posMs = qint64(snd::bytesToSeconds(mixer, bytes) * 1000.0);
        const qint64 now = hv_utils::TickCount64();
        // The first reading fixes the start, so its drift is 0. With posMs 5000 at tick 100000 the
        // start is 95000; at tick 110000 a posMs of 14990 gives -10, the mixer being 10 ms behind
        // the system clock. A negative start means none has been taken.
        if (FMixerStartTick < 0) FMixerStartTick = now - posMs;
        drift = posMs + FMixerStartTick - now;
    }
    ui->Label26->setText(QString::asprintf("T = %lldms (%.1fs)", static_cast<long long>(drift), drift / 1000.0));
    // 6. The sound layer gives no load figure.
    ui->Label28->setText(QString::asprintf("CPU = %.1f%%", 0.0));
}

void TfrmDebug::keyPressEvent(QKeyEvent* e) {
    e->accept(); // every key is swallowed
}

// The timer stops first, so no tick reads the playback while deletion is pending. Clearing g_debug
// lets the next toggle open a fresh window, and deleteLater is needed because the object is still
// handling this event.
void TfrmDebug::closeEvent(QCloseEvent* e) {
    FTimer1->setEnabled(false);
    if (g_debug == this) g_debug = nullptr;
    e->accept();
    deleteLater();
}

namespace frm_debug {

void ToggleDebugWindow(TPlayback* APlayback) {
    if (g_debug) {
        CloseDebugWindow();
        return;
    }
    // The active window becomes the owner and, as Qt parent, deletes this window with itself; with
    // none active it has no owner.
    auto* w = new TfrmDebug(APlayback, QApplication::activeWindow());
    g_debug = w;
    w->show();
}

void CloseDebugWindow() {
    if (TfrmDebug* w = g_debug) {
        // Cleared before close(), so DebugWindow() already gives nullptr while the close event
        // runs; w keeps the pointer for the call.
        g_debug = nullptr;
        w->close();
    }
}

TfrmDebug* DebugWindow() { return g_debug; }

} // namespace frm_debug
