/*
 * Builds and refreshes the on-air part of the main window: time boxes, now-playing bar, last and
 * next track lines, hour or weather label and status bar. The TOnAir constructor creates the
 * controls, and ShowStage then hooks them to the player, the scheduler and the level display.
 * After that OnAirTick updates the fast-moving values and TimeLabels the slower ones, both reading
 * the player and the settings afresh. Changing texts go through SetTickerText, which keeps one
 * shared table of measured sizes so that most updates need no new layout. StopTimers and the
 * destructor undo the hooks that would otherwise keep running.
 */
#include "plmain_onair.h"

#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "TickerLabel.h"
#include "audio_autoamp.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "broadcast_stats.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_utils_macros.h"
#include "dm_player.h"
#include "fr_scheduler.h"
#include "frames_services.h"
#include "hv_utils_dpi.h"
#include "hv_utils_files.h"
#include "hv_utils_text.h"
#include "plmain.h"
#include "service_hooks.h"
#include "thrd_CuemarkLauncher.h"
#include "thrd_VisUpdate.h"
#include "thrd_waveform.h"
#include "timer.h"
#include "zebStatusBar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>

namespace plmain {

QString OnOffText(bool AValue) { return com_settings::LangStrings[AValue ? 7 : 8]; }

// Text between bars is bold: "Now: |12|  Peak: |30|" gives "Now: " plain, "12" bold, "  Peak: "
// plain and "30" bold. Text without a bar comes back as one bold piece, even when it is empty.
QList<TTextPiece> SplitStatusText(const QString& AText) {
    QList<TTextPiece> out;
    if (!AText.contains(QLatin1Char('|'))) {
        out.append({AText, true});
        return out;
    }
    const QStringList parts = AText.split(QLatin1Char('|'));
    // Empty parts are dropped but still counted, because boldness depends on the position: "|5|"
    // splits into "", "5" and "", and the 5 keeps its odd index 1.
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (!parts[i].isEmpty()) out.append({parts[i], i % 2 == 1});
    return out;
}

namespace {

// A TColor holds red in its lowest byte, then green, then blue. 8421631 is 0x8080FF and so becomes
// red 255, green 128, blue 128.
QColor ColorOf(TColor C) { return QColor(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF)); }

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText) {
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    return l;
}

// Hands the ticker out as a plain QLabel; SetTickerText finds the real type again by a dynamic
// cast.
QLabel* NewTicker(QWidget* AParent, const char* AName, const QString& AText) {
    auto* l = new TTickerLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    return l;
}

TNowPlayingBar* NewBar(QWidget* AParent, const char* AName, bool ALabelMode) {
    auto* b = new TNowPlayingBar(AParent);
    b->setObjectName(QLatin1String(AName));
    b->LabelMode = ALabelMode;
    return b;
}

QWidget* NewPanel(QWidget* AParent, const char* AName, int AHeight) {
    auto* w = new QWidget(AParent);
    w->setObjectName(QLatin1String(AName));
    w->setFixedHeight(hv_utils::ScaleDPI(AHeight));
    return w;
}

// Keeps a child on the whole of its panel (the bars that share a panel lie on each other).
class TFillPanel : public QObject {
public:
    // The panel is the parent, so the filter lives exactly as long as the panel it watches.
    // Children get their geometry only when the panel is resized, not at construction.
    TFillPanel(QWidget* APanel, QList<QWidget*> AChildren) : QObject(APanel), FChildren(std::move(AChildren)) {
        APanel->installEventFilter(this);
    }
    bool eventFilter(QObject* O, QEvent* E) override {
        if (E->type() == QEvent::Resize)
            for (QWidget* w : FChildren) w->setGeometry(static_cast<QWidget*>(O)->rect());
        // False lets the panel go on to handle the event itself.
        return false;
    }

private:
    QList<QWidget*> FChildren;
};

} // namespace

// Searches the scheduler's list and gives the first event with this id, or null for an empty or
// unknown id. The pointer refers to an entry of that list, so look it up again by id rather than
// keep it.
const TSchedule* EventById(const QString& AId) {
    if (AId.isEmpty()) return nullptr;
    cv_scheduler::TScheduleList& events = cv_scheduler::Events();
    for (int i = 0; i < events.Count(); ++i)
        if (events.Items(i)->Id == AId) return events.Items(i);
    return nullptr;
}

// The form has to hold its own panels, clock and statistics labels already, because BuildControls
// looks them up and places the new controls among them.
TOnAir::TOnAir(TForm1* AForm) : QObject(AForm), FForm(AForm) {
    setObjectName(QStringLiteral("OnAir"));
    TrackEndFlashTmr = std::make_unique<platform::Timer>(400, [this] { TrackEndFlashTmrTimer(); });
    BuildControls();
    BuildStatusPanels();
    BuildPlaybackControls();
    BuildStatusWork();
    BuildEventLog();
    LaunchCuemark = [](const QString& AFileName) {
        thrd_CuemarkLauncher::LaunchCuemark(AFileName, quint64(dm_player::MainWindowBusId()));
    };
    MyInputQuery = [this](const QString& ACaption, const QString& APrompt, QString& AValue) {
        // The service is read at each call, so one installed after this constructor is still used.
        // Without a service the query counts as cancelled and AValue stays as it was.
        const auto& query = frames_services::Services().MyInputQuery;
        return query && query(ACaption, APrompt, AValue);
    };
}

TOnAir::~TOnAir() {
    // Nothing of the waveform and meter threads reaches the bars after the window.
    thrd_waveform::StopWaveformThread();
    // Takes back the NPBar pointer that ShowStage handed to the level display.
    thrd_VisUpdate::SetDisplays({}, nullptr);
}

// The second step after construction: connects the finished controls to the player's events and
// starts the timers. It is kept apart from the constructor because from here on callbacks can
// arrive and touch any of the controls.
void TOnAir::ShowStage() {
    if (TPlaybackControl* c = dm_player::PlaybackControl()) {
        c->OnPlaybackEvent = [this](TPlaybackControl* S, TPlaybackNotifyType T) { DoPlaybackEvent(S, T); };
        c->OnStatsUpdate = [this](const QString& S) { PlaylistStatsUpdate(S); };
    }
    if (const TPlayerIni* p = com_settings::PlayerIni()) NPBar->SetVisMode(p->NowPlayingVis);
    tmrRelayStatus->setEnabled(true);
    ScheduleEventFlash->setEnabled(true);
    const TSystemIni* sys = com_settings::SystemIni();
    // Missing settings count as not disabled, so the level display runs by default.
    if (!sys || !sys->DisableVisThread) {
        thrd_VisUpdate::SetDisplays({}, NPBar);
        thrd_VisUpdate::StartVisTimer();
    }
    BindSchedulerStatus();
}

void TOnAir::BindSchedulerStatus() {
    // The scheduler's state refreshes the status after its changes and after an event put
    // items into the list (the event's name goes into the caption). The state in use now
    // takes the refresh; the frames' view state, installed later, takes it over from the
    // plain one. A state outliving this window calls nothing.
    auto refresh = [self = QPointer<TOnAir>(this)] {
        // The guarded pointer turns null when this object is destroyed, which makes a later
        // refresh an empty call.
        if (self) self->UpdateStatusInfo();
    };
    // Only the plain state has StatusCallback; any other state in use takes the refresh through
    // fr_scheduler.
    if (auto* plain = dynamic_cast<cv_scheduler::TPlainSchedulerState*>(&cv_scheduler::SchedulerState()))
        plain->StatusCallback = std::move(refresh);
    else
        fr_scheduler::SchedulerState().SetCbUpdateStatus(std::move(refresh));
}

namespace {

// What a ticker label was last fitted to: its font and the shape of its text (every digit
// read as '0'). A text of the same shape in the same font fits the label's fixed size
// already, so the timers' new times need no text measurement.
struct TTickerFit {
    QFont Font;
    // The text the size was fitted to: any text of its shape fits as well.
    QString Text;
    // The size hint measured for Text, with its width raised to that of the widest digits. The
    // entry counts only while the label is fixed to at least this size.
    QSize Size;
};

// The key is the label's address, so an entry must go when its label is destroyed; a new label at
// the same address would otherwise inherit a foreign size.
QHash<const QLabel*, TTickerFit>& TickerFits() {
    static QHash<const QLabel*, TTickerFit> fits;
    return fits;
}

// Only the ASCII digits count, matching the ones WidestDigits measures.
bool IsDigit(QChar AChar) { return AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9'); }

// Whether the texts differ at most in their digits.
bool SameShape(const QString& A, const QString& B) {
    // "09:59" and "10:00" have the same shape, while "9:59" and "10:00" do not, because the length
    // differs and the label may need more room.
    if (A.size() != B.size()) return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (A[i] != B[i] && !(IsDigit(A[i]) && IsDigit(B[i]))) return false;
    return true;
}

// The text with each digit replaced by the font's widest digit.
QString WidestDigits(const QString& AText, const QFontMetrics& AMetrics) {
    QChar widest = QLatin1Char('0');
    int most = -1;
    for (char d = '0'; d <= '9'; ++d)
        if (const int w = AMetrics.horizontalAdvance(QLatin1Char(d)); w > most) {
            most = w;
            widest = QLatin1Char(d);
        }
    QString s = AText;
    for (QChar& c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) c = widest;
    return s;
}

} // namespace

// Sets the text and, when its shape or font is new, grows the label to a fixed size that fits it.
// The size never shrinks here, so neighbouring controls do not jiggle as digits change;
// UnfixTicker is the way to release the width.
void TOnAir::SetTickerText(QLabel* ALabel, const QString& AText) {
    // Nothing happens when the text is the same; a ticker repaints only the glyphs that changed.
    if (auto* ticker = dynamic_cast<TTickerLabel*>(ALabel)) ticker->SetText(AText);
    else ALabel->setText(AText);
    // A dimension counts as fixed only when minimum and maximum agree; otherwise it becomes -1,
    // which is below every size hint and so forces a measurement and a fixed size.
    const int fixedW = ALabel->minimumWidth() == ALabel->maximumWidth() ? ALabel->maximumWidth() : -1;
    const int fixedH = ALabel->minimumHeight() == ALabel->maximumHeight() ? ALabel->maximumHeight() : -1;
    auto& fits = TickerFits();
    auto it = fits.find(ALabel);
    // The remembered fit is used only if shape and font still match and nobody has made the label
    // smaller since.
    if (it != fits.end() && SameShape(it->Text, AText) && it->Font == ALabel->font() && fixedW >= it->Size.width() &&
        fixedH >= it->Size.height())
        return;
    // The label's own size hint for this text, widened by what the widest digits need more, so
    // that every later text of this shape fits.
    const QFontMetrics fm(ALabel->font());
    // With a 1 of 4 pixels and a widest digit of 8, "11:11" gets 16 pixels more, room enough for
    // "00:00" later. The maximum with 0 keeps the addition from ever narrowing the hint.
    const int wider = std::max(0, fm.horizontalAdvance(WidestDigits(AText, fm)) - fm.horizontalAdvance(AText));
    const QSize hint = ALabel->sizeHint() + QSize(wider, 0);
    if (hint.width() > fixedW || hint.height() > fixedH)
        ALabel->setFixedSize(std::max(fixedW, hint.width()), std::max(fixedH, hint.height()));
    if (it == fits.end()) {
        it = fits.insert(ALabel, {});
        // Connected when an entry is first inserted, not at every new fit, so a label that changes
        // shape often does not pile up connections.
        QObject::connect(ALabel, &QObject::destroyed, [ALabel] { TickerFits().remove(ALabel); });
    }
    *it = {ALabel->font(), AText, hint};
}

// Without shaping, digits are laid out with no kerning between them, so a glyph's place depends
// only on the widths before it. The other style strategy bits of the font are kept.
QFont TOnAir::TimeBoxFont(QFont AFont) {
    AFont.setStyleStrategy(QFont::StyleStrategy(AFont.styleStrategy() | QFont::PreferNoShaping));
    return AFont;
}

// Frees the width only, the height stays fixed. With the entry gone, the next SetTickerText
// measures again and fixes the label to the width of its new text.
void TOnAir::UnfixTicker(QLabel* ALabel) {
    ALabel->setMinimumWidth(0);
    ALabel->setMaximumWidth(QWIDGETSIZE_MAX);
    TickerFits().remove(ALabel);
}

// OnAirTick can enable TrackEndFlashTmr again, so its calls have to end as well for this stop to
// last.
void TOnAir::StopTimers() {
    ScheduleEventFlash->setEnabled(false);
    tmrRelayStatus->setEnabled(false);
    TrackEndFlashTmr->setEnabled(false);
}

// Creates the rows above the existing content of the control panel and adds labels to the top row
// and the statistics row. Within one panel the order of creation matters, because a later sibling
// lies on top of an earlier one.
void TOnAir::BuildControls() {
    QWidget* pnControl = FForm->pnControl();
    auto* layout = qobject_cast<QVBoxLayout*>(pnControl->layout());
    // The time row: elapsed, AutoIntro, AutoAmp, intro countdown, remaining.
    QWidget* pnTimes = NewPanel(pnControl, "pnTimes", 30);
    // The row fills itself with the window colour it shows anyway, so that the time boxes'
    // repaint every tick starts here and not at the window's panels around it.
    pnTimes->setAutoFillBackground(true);
    auto* times = new QHBoxLayout(pnTimes);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(hv_utils::ScaleDPI(6));
    edToEnd2 = NewTicker(pnTimes, "edToEnd2", QStringLiteral("- 00:00.0"));
    lbAutoIntro = NewLabel(pnTimes, "lbAutoIntro", QString());
    lbAutoIntro->hide();
    Label14 = NewLabel(pnTimes, "Label14", QStringLiteral("1,00"));
    Label14->setToolTip(QStringLiteral("AutoAmp"));
    lbIntro = NewLabel(pnTimes, "lbIntro", QStringLiteral("0.0"));
    lbIntro->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbIntro->hide();
    pbIntro = new THvProgressBar(pnTimes);
    pbIntro->setObjectName(QStringLiteral("pbIntro"));
    pbIntro->SetMax(100);
    // In a narrow control panel the middle of the row gives way; the two time boxes keep their
    // whole text.
    pbIntro->setMinimumWidth(hv_utils::ScaleDPI(24));
    pbIntro->setMaximumWidth(hv_utils::ScaleDPI(90));
    pbIntro->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pbIntro->setFixedHeight(hv_utils::ScaleDPI(12));
    // A label's own minimum would be its whole text; this small explicit minimum lets the layout
    // squeeze the three labels instead of the time boxes.
    for (QLabel* l : {lbAutoIntro, Label14, lbIntro}) l->setMinimumWidth(hv_utils::ScaleDPI(8));
    pbIntro->hide();
    EdToEnd = NewTicker(pnTimes, "EdToEnd", QStringLiteral("- 00:00.0"));
    EdToEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = EdToEnd->font();
    // Both time boxes share this enlarged font, so their heights agree.
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    EdToEnd->setFont(TimeBoxFont(big));
    edToEnd2->setFont(TimeBoxFont(big));
    // The time boxes change every tick: they fill themselves (with the colour of the row
    // behind them) in their own paint, so their repaint is theirs alone.
    for (QLabel* box : {EdToEnd, edToEnd2}) {
        box->setAutoFillBackground(true);
        box->setAttribute(Qt::WA_OpaquePaintEvent);
        // SetEndFlash switches this role to Base and back, and the role is also how EndFlashOpaque
        // tells whether the warning shows.
        box->setBackgroundRole(QPalette::Window);
        box->setForegroundRole(QPalette::WindowText); // also over the warning colour
        // Spares QLabel the test for rich text at each new time.
        box->setTextFormat(Qt::PlainText);
    }
    times->addWidget(edToEnd2);
    times->addWidget(lbAutoIntro);
    times->addWidget(Label14);
    times->addStretch(1);
    times->addWidget(lbIntro);
    times->addWidget(pbIntro);
    times->addWidget(EdToEnd);
    // The now-playing bar with the relay strip over it.
    pnNowPlaying = NewPanel(pnControl, "pnNowPlaying", 52);
    NPBar = NewBar(pnNowPlaying, "NPBar", false);
    NPBar->setFocusPolicy(Qt::StrongFocus);
    // Created after NPBar so that it is drawn over the bar.
    lbRelayStatus = NewLabel(pnNowPlaying, "lbRelayStatus", QString());
    lbRelayStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    {
        QPalette pal = lbRelayStatus->palette();
        pal.setColor(QPalette::WindowText, ColorOf(TColor(8397568)));
        lbRelayStatus->setPalette(pal);
    }
    lbRelayStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    lbRelayStatus->hide();
    // Only NPBar is stretched over the panel; lbRelayStatus is not in the list, so its geometry
    // has to be set elsewhere.
    new TFillPanel(pnNowPlaying, {NPBar});
    // Last played and next track; the upcoming event covers the next track while it shows.
    pnLastTrack = NewPanel(pnControl, "pnLastTrack", 22);
    lbLastPlayed = NewBar(pnLastTrack, "lbLastPlayed", true);
    new TFillPanel(pnLastTrack, {lbLastPlayed});
    pnNextTrack = NewPanel(pnControl, "pnNextTrack", 22);
    lNextTrack = NewBar(pnNextTrack, "lNextTrack", true);
    // The order gives the layering: the event bar covers lNextTrack, and the countdown label
    // created after it stays readable on top of the bar.
    lScheduleEvent = NewBar(pnNextTrack, "lScheduleEvent", true);
    lScheduleEvent->BackColor = TColor(7961087);
    lScheduleEvent->hide();
    lScheduleEventToStart = NewLabel(pnNextTrack, "lScheduleEventToStart", QStringLiteral("00:00.0"));
    lScheduleEventToStart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Holds the id of the announced event. TimeLabels looks the event up by it for the countdown,
    // and an empty id finds none.
    lScheduleEventToStart->setProperty("Tag", QString());
    lScheduleEventToStart->hide();
    new TFillPanel(pnNextTrack, {lNextTrack, lScheduleEvent, lScheduleEventToStart});
    Label10 = NewLabel(pnControl, "Label10", QString());
    // Counting up from 0 puts the five rows in the listed order before whatever the layout already
    // holds.
    int at = 0;
    for (QWidget* w : {static_cast<QWidget*>(pnTimes), pnNowPlaying, pnLastTrack, pnNextTrack, static_cast<QWidget*>(Label10)})
        layout->insertWidget(at++, w);
    // The top row: the database warning and the weather logo before the clock, the date after.
    QWidget* pnTop = FForm->findChild<QWidget*>(QStringLiteral("pnTop"));
    auto* top = qobject_cast<QHBoxLayout*>(pnTop->layout());
    lbNoDatabase = NewLabel(pnTop, "lbNoDatabase", QStringLiteral("No database connection!"));
    {
        QPalette pal = lbNoDatabase->palette();
        pal.setColor(QPalette::WindowText, ColorOf(clRed));
        lbNoDatabase->setPalette(pal);
    }
    lbNoDatabase->hide();
    imgAccuWeather = NewLabel(pnTop, "imgAccuWeather", QString());
    imgAccuWeather->hide();
    lbTodayDate = NewLabel(pnTop, "lbTodayDate", QString());
    // Both widgets go in at the clock's old index, so the one inserted last ends up first. With
    // the clock at 3, the weather logo takes 3, the database warning takes 3 and pushes the logo
    // to 4, and the clock moves to 5.
    const int clock = top->indexOf(FForm->lbTimeDisplay());
    top->insertWidget(clock, imgAccuWeather);
    top->insertWidget(clock, lbNoDatabase);
    // The clock's index is looked up again because the two insertions have shifted it.
    top->insertWidget(top->indexOf(FForm->lbTimeDisplay()) + 1, lbTodayDate);
    // The statistics of the shown playlist for a screen reader.
    FTracks = FForm->findChild<QLabel*>(QStringLiteral("lbTracks"));
    FTimeLeft = FForm->findChild<QLabel*>(QStringLiteral("Label29"));
    QLabel* lbTracks = FTracks;
    // A read-only line edit can take the keyboard focus, which a plain label does not, so a screen
    // reader can reach the text. PlaylistStatsUpdate decides which of the two is shown.
    edPlaylistStats = new QLineEdit(lbTracks->parentWidget());
    edPlaylistStats->setObjectName(QStringLiteral("edPlaylistStats"));
    edPlaylistStats->setReadOnly(true);
    edPlaylistStats->setAccessibleName(QStringLiteral("Playlist statistics"));
    edPlaylistStats->hide();
    if (auto* info = qobject_cast<QBoxLayout*>(lbTracks->parentWidget()->layout()))
        info->insertWidget(info->indexOf(lbTracks) + 1, edPlaylistStats);
}

// ---- Heartbeat ------------------------------------------------------------------------------------

void TOnAir::DatabaseState(bool AOk, const QString& AError) {
    if (AOk) {
        lbNoDatabase->hide();
    } else {
        lbNoDatabase->setToolTip(AError);
        lbNoDatabase->show();
    }
}

// The logo shows only with weather source 1, while the hour label shows the weather
// (MainWindowInfo 1) and the database warning leaves it the room.
void TOnAir::WeatherLogo() {
    const TPlayerIni* p = com_settings::PlayerIni();
    const TProfile* prof = FForm->Profile();
    imgAccuWeather->setVisible(p && prof && p->WeatherDataSource == 1 && prof->MainWindowInfo == 1 &&
                               lbNoDatabase->isHidden());
}

void TOnAir::SetEndFlash(bool AOpaque) {
    // The box fills itself always: with the window colour it inherits, or while the warning
    // shows with the warning colour (held in the palette's Base, which a label does not use).
    const QPalette::ColorRole role = AOpaque ? QPalette::Base : QPalette::Window;
    // OnAirTick calls this at every tick, so an unchanged state leaves at once without a repaint.
    if (EdToEnd->backgroundRole() == role) return;
    if (AOpaque) {
        QPalette pal = EdToEnd->palette();
        pal.setColor(QPalette::Base, ColorOf(TColor(8421631)));
        EdToEnd->setPalette(pal);
    }
    EdToEnd->setBackgroundRole(role);
    EdToEnd->update();
}

bool TOnAir::EndFlashOpaque() const { return EdToEnd->backgroundRole() == QPalette::Base; }

// The tag alternates between 0 and 1, so at 400 ms per call one full cycle of warning and normal
// colour takes 800 ms.
void TOnAir::TrackEndFlashTmrTimer() {
    SetEndFlash(TrackEndFlashTag == 0);
    TrackEndFlashTag = 1 - TrackEndFlashTag;
}

// Refreshes the values that move while a track plays. AEngine may be null, in which case position
// and length count as 0; ATick only thins out the slower parts.
void TOnAir::OnAirTick(quint32 ATick, TPlaybackEngine* AEngine) {
    TPlayback* player = dm_player::MainPlayback();
    const TProfile* prof = FForm->Profile();
    // AutoAmp or ReplayGain.
    if (ATick % 2 == 0) {
        // Starts empty, so a missing engine or AutoAmp clears the label. A multiplier of 1.25
        // gives "x1.25" with the locale's decimal sign, and an active ReplayGain replaces either
        // text.
        QString s;
        if (!com_settings::FXParams().AutoAmpOn) s = QStringLiteral("off");
        else if (AEngine && AEngine->AutoAmp())
            s = QStringLiteral("x%1").arg(QLocale().toString(double(AEngine->AutoAmp()->StateData().multiplier), 'f', 2));
        const TPlayerIni* ini = com_settings::PlayerIni();
        if (AEngine && ini && ini->ReplayGainType > 0 && AEngine->HasReplayGain() && AEngine->Preamp()) {
            const double rg = AEngine->Preamp()->GetByIndex(TPreampValues::idxReplayGain);
            // Only the plus has to be added by hand, since a negative number brings its own sign.
            s = QStringLiteral("ReplayGain: %1%2 dB").arg(rg >= 0 ? QStringLiteral("+") : QString(), QLocale().toString(rg, 'f', 1));
        }
        if (Label14->text() != s) Label14->setText(s);
    }
    // AutoIntro.
    const bool autoIntro = AEngine && AEngine->GetAJBeforeStart() != -1;
    lbAutoIntro->setVisible(autoIntro);
    if (autoIntro && ATick % 5 == 0) lbAutoIntro->setMinimumHeight(edToEnd2->height());
    const TPlaybackState state = player ? player->GetPlaybackState() : psNone;
    if (state == psPlay || state == psPause) {
        const qint64 pos = AEngine ? AEngine->GetPlaybackPos() : 0;
        const qint64 end = player->GetPlaybackEndPos();
        const qint64 len = AEngine ? AEngine->GetPlaybackLen() : 0;
        // With a length of 0 there is nothing to count down, so the box is hidden, while the
        // elapsed time below goes on.
        EdToEnd->setVisible(len > 0);
        if (len > 0) {
            SetTickerText(EdToEnd, QStringLiteral("- ") + hv_utils::FormatTimeTenths(end - pos));
            const int flashMs = prof ? prof->FlashFinishingTrackMs : 0;
            const int excludeMs = prof ? prof->FlashFinishingExcludeMs : 0;
            // The added 400 ms are one period of TrackEndFlashTmr, which changes the colour only
            // after its first interval: with FlashFinishingTrackMs at 10000 the timer starts below
            // 10400 ms remaining. FlashFinishingExcludeMs spares short tracks, so with 15000 a
            // track ending at 12000 never flashes; 0 turns that exception off.
            if (end - pos >= flashMs + 400 || end <= 0 || (excludeMs != 0 && end <= excludeMs)) {
                TrackEndFlashTmr->setEnabled(false);
                SetEndFlash(false);
            } else {
                TrackEndFlashTmr->setEnabled(true);
            }
            NPBar->SetPos(pos);
        }
        SetTickerText(edToEnd2, hv_utils::FormatTimeTenths(pos));
        if (AEngine) {
            // Time left in a running AutoIntro takes precedence; only when there is none does the
            // label count down to its start.
            const qint64 remain = AEngine->GetAJRemain();
            if (remain <= 0) {
                const qint64 before = AEngine->GetAJBeforeStart();
                if (before > 0) lbAutoIntro->setText(QStringLiteral("AutoIntro starts in %1").arg(hv_utils::FormatTimeTenths(before)));
            } else {
                lbAutoIntro->setText(QStringLiteral("AutoIntro -%1").arg(hv_utils::FormatTimeTenths(remain)));
            }
        }
    } else {
        // Neither playing nor paused: everything goes back to zero and a warning still showing is
        // taken down.
        SetTickerText(EdToEnd, hv_utils::FormatTimeTenths(0));
        SetTickerText(edToEnd2, hv_utils::FormatTimeTenths(0));
        TrackEndFlashTmr->setEnabled(false);
        SetEndFlash(false);
        NPBar->SetPos(0);
    }
}

// Refreshes the clock, the hour or weather label, the listeners, the time left and the event
// countdown. FitTimeLeftLabel has to follow the block that shows Label29, because it may hide the
// label again.
void TOnAir::TimeLabels() {
    const TProfile* prof = FForm->Profile();
    // The station's wall-clock reading as it is (a local date and time would move a time in a
    // daylight-saving gap, and cost a zone look-up every second).
    QDate today;
    QTime time;
    platform::splitTDateTime(com_settings::NowTZ(), today, time);
    const QLocale loc;
    // Clock and date.
    const bool h24 = prof ? prof->Clock24h() : true;
    // The long format can end in a time zone mark, which is removed: "h:mm:ss AP t" becomes
    // "h:mm:ss AP" after trimming.
    SetTickerText(FForm->lbTimeDisplay(),
                  h24 ? time.toString(QStringLiteral("hh:mm:ss"))
                      : loc.toString(time, loc.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed()));
    lbTodayDate->setText(loc.toString(today, QStringLiteral("ddd ")) + loc.toString(today, QLocale::ShortFormat));
    // Time left in the hour, or the weather.
    QLabel* hour = FForm->lbThisHour();
    const int info = prof ? prof->MainWindowInfo : 0;
    if (info == 0) {
        // At 14:25:30 this is 3600 - 1500 - 30 = 2070 seconds, shown as "34:30"; on the full hour
        // it shows "60:00".
        const int s = 3600 - time.minute() * 60 - time.second();
        SetTickerText(hour, QString::asprintf("%.2d:%.2d", s / 60, s % 60));
        QFont f = hour->font();
        if (!f.bold()) {
            f.setBold(true);
            hour->setFont(f);
        }
    } else if (info == 1) {
        // The weather is renewed at every tenth refresh count, or at once when FForceUpdateWeather
        // asks for it, and that request is used up here.
        if (FForceUpdateWeather || FForm->Heartbeat()->RefreshCount() % 10 == 0) {
            UpdateWeatherLabel();
            FForceUpdateWeather = false;
            QFont f = hour->font();
            f.setBold(false);
            hour->setFont(f);
        }
    }
    DtmfPanel();
    // Listeners (panel 2).
    TzebStatusBar* bar = FForm->StatusBar1();
    // Index 2 is the listeners panel by its place in the table of BuildStatusPanels. The bars in
    // the text make StatusBar1DrawPanel print the two numbers in bold.
    if (bar->Panels().Count() > 2)
        bar->Panels()[2]->SetText(QStringLiteral("%1: |%2|  %3: |%4|")
                                      .arg(com_settings::LangStrings[39])
                                      .arg(broadcast_stats::GetListeners())
                                      .arg(com_settings::LangStrings[40])
                                      .arg(broadcast_stats::GetPeakListeners()));
    if (TdmPlayer* dm = dm_player::Module()) dm->UpdateTrayHint(NPBar->Title());
    // Playing time left.
    QLabel* label29 = FTimeLeft;
    TPlayback* player = dm_player::MainPlayback();
    TPlaylist* list = player ? player->GetCurrentPlaylistP() : nullptr;
    const TPlaybackOptions* o = player ? player->Options() : nullptr;
    // With shuffle or any repeat mode the list has no foreseeable end, so no time left is shown.
    if (!list || (o && (o->Shuffle() || o->RepeatTrack() || o->RepeatList()))) {
        label29->hide();
    } else {
        qint64 left = 0;
        qint32 start = 0;
        list->SetRemainingPlaybackTime(0);
        // Without a current track the index is -1 and start stays 0, so the sum covers the whole
        // list.
        const qint32 i = list->CurrentTrack() ? list->GetCurrentTrackIndex() : -1;
        if (i >= 0) {
            TPlaybackEngine* e = player->GetMainStream();
            // A track of 200000 ms at position 50000 leaves 150000; a following one of 180000
            // raises the sum to 330000. The maximum with 0 covers a position beyond the known
            // duration.
            left = std::max<qint64>(0, player->GetItemDuration(list, i) - (e ? e->GetPlaybackPos() : 0));
            start = i + 1;
        }
        list->SetRemainingPlaybackTime(left);
        // At most 2000 tracks after the current one are added up, which bounds the work of each
        // refresh. With start 1, a list of 2001 is still summed and one of 2002 is not; the list
        // then keeps only the current track's remainder.
        if (list->Count() - start - 1 >= 2000) {
            label29->hide();
        } else {
            for (qint32 k = start; k < list->Count(); ++k) {
                left += player->GetItemDuration(list, k);
                list->SetRemainingPlaybackTime(left);
            }
            SetTickerText(label29, com_settings::LangStrings[22] + QLatin1Char(' ') +
                                       hv_utils::FormatDuration(left, com_settings::LangStrings[51]));
            label29->show();
        }
    }
    FitTimeLeftLabel();
    RecordingPanel();
    // Upcoming event's countdown.
    if (!lScheduleEventToStart->isHidden()) {
        const QString id = lScheduleEventToStart->property("Tag").toString();
        // An event that is no longer in the list leaves the last countdown text standing.
        if (const TSchedule* e = EventById(id)) SetTickerText(lScheduleEventToStart, e->TimeToStart);
    }
}

void TOnAir::FitTimeLeftLabel() {
    // Label29 stays only while the statistics end left of it. The row's layout narrows a
    // label rather than overlap it, so the statistics are measured at their whole text.
    QLabel* label29 = FTimeLeft;
    if (!label29->isHidden()) {
        const QLabel* tracks = FTracks;
        // Statistics at x 10 that are squeezed to 200 pixels but want 260 end at 270, so a Label29
        // at x 250 is hidden. An x of 0 is not judged, as for a label the layout has not placed.
        const int end = tracks->x() + std::max(tracks->width(), tracks->sizeHint().width());
        if (!tracks->isHidden() && end >= label29->x() && label29->x() > 0) label29->hide();
    }
}

// Shows the weather text and asks for a forced update when the weather file is missing or older
// than the allowed period.
void TOnAir::UpdateWeatherLabel() {
    QLabel* hour = FForm->lbThisHour();
    cv_utils::UpdateWeatherText(false);
    const QString fn = cv_utils::GetWeatherFileName(2);
    const TPlayerIni* ini = com_settings::PlayerIni();
    const double t = QFileInfo::exists(fn) ? hv_utils::GetFileModifiedTime(fn) : 0;
    // File time and station time are counted in days, so the period in hours is divided by 24: the
    // fallback of 12 hours is 0.5.
    const double validDays = (ini ? ini->WeatherValidPeriod : 12) / 24.0;
    if (t <= 0 || com_settings::NowTZ() - t > validDays) {
        cv_utils::UpdateWeatherText(true);
        hour->setToolTip(QString());
    } else {
        const QDateTime dt = platform::fromTDateTime(t);
        const QLocale loc;
        hour->setToolTip(QStringLiteral("Last updated: %1\r\nLeft-click to change units (metric/imperial), right-click to change color")
                             .arg(loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                  loc.toString(dt.time(), QLocale::ShortFormat)));
    }
    QString s = cv_utils::WeatherText();
    // Longer names come before the names they begin with. If "?temp" went first, "?temp_f" would
    // turn into "--_f".
    for (const char* m : {"?temp_f", "?temp", "?humidity", "?wind_speed_km", "?wind_speed_m", "?wind_speed"})
        s.replace(QLatin1String(m), QStringLiteral("--"));
    SetTickerText(hour, s);
}

void TOnAir::lbThisHourClick() {
    TProfile* prof = FForm->Profile();
    if (!prof || prof->MainWindowInfo != 1) return;
    // Steps through the units 0, 1, 2 and back to 0, then redraws at once instead of waiting for
    // the next tenth refresh.
    prof->WeatherUnit = (prof->WeatherUnit + 1) % 3;
    UpdateWeatherLabel();
}

// Shows the statistics either in the label or, in screen reader mode, in the line edit, never in
// both. The label gets the text in either mode, but it is hidden when the text is empty.
void TOnAir::PlaylistStatsUpdate(const QString& AStats) {
    QLabel* lbTracks = FTracks;
    const TSystemIni* sys = com_settings::SystemIni();
    const bool reader = sys && sys->ScreenReaderMode;
    SetTickerText(lbTracks, AStats);
    lbTracks->setVisible(!AStats.isEmpty() && !reader);
    edPlaylistStats->setVisible(reader);
    if (reader) edPlaylistStats->setText(AStats);
}

// ---- Status bar -------------------------------------------------------------------------------------

void TOnAir::BuildStatusPanels() {
    // Replaces whatever panels the bar held. Other code reaches panels by index, as TimeLabels
    // does with 2, so the order of the table below must stay.
    TzebStatusBar* bar = FForm->StatusBar1();
    bar->Panels().Clear();
    struct TDef {
        const char* Text;
        const char* Hint;
        bool OwnerDraw, Fit, Visible;
        int Width, Image;
    };
    static const TDef defs[] = {{"", "", false, false, true, 190, -1},
                                {"recording", "Recording", false, true, false, 85, 2},
                                {"listeners", "Listeners", true, true, false, 55, -1},
                                {"dtmf", "", false, true, false, 110, -1},
                                {"silencedet", "", false, true, true, 135, 0},
                                {"schedule", "", false, true, true, 50, 1},
                                {"", "", false, false, true, 0, -1}};
    // The pictures: 0 off, 1 on, 2 recording.
    FStatusImages.clear();
    // The order makes the image indexes used in the table: grey is 0, green 1 and red 2, while -1
    // there means no picture.
    for (TColor c : {TColor(0x808080), TColor(0x00A000), TColor(0x0000D0)}) {
        QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ColorOf(c));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        FStatusImages << img;
    }
    bar->SetImages(&FStatusImages);
    TzebPanelColors colors;
    colors.SetBackColor(TColor(14936041));
    colors.SetFlatBorderColor(clGray);
    // The bound has to match the number of table entries; only the first panel is made to spring.
    for (int i = 0; i < 7; ++i) {
        const TDef& d = defs[i];
        TzebStatusPanel* panel = bar->Panels().Add();
        panel->SetText(QLatin1String(d.Text));
        panel->SetHint(QLatin1String(d.Hint));
        panel->SetStyle(d.OwnerDraw ? pdsOwnerDraw : pdsText);
        panel->SetBevel(pbsFlatBorder);
        panel->SetColors(colors);
        panel->SetWidth(hv_utils::ScaleDPI(d.Width));
        panel->SetFitToContent(d.Fit);
        panel->SetSpring(i == 0);
        panel->SetImageIndex(d.Image);
        panel->SetVisible(d.Visible);
    }
    // Used for panels with the owner-draw style, which in the table is the listeners panel alone.
    bar->OnDrawPanel = [this](TzebStatusBar*, QPainter* C, TzebStatusPanel* P, const QRect& R) { StatusBar1DrawPanel(C, P, R); };
}

// Paints background and frame, then writes the pieces of the text side by side, switching between
// plain and bold.
void TOnAir::StatusBar1DrawPanel(QPainter* ACanvas, TzebStatusPanel* APanel, const QRect& ARect) {
    TzebStatusBar* bar = FForm->StatusBar1();
    ACanvas->fillRect(ARect, ColorOf(APanel->Colors().BackColor()));
    ACanvas->setPen(ColorOf(APanel->Colors().FlatBorderColor()));
    // A one-pixel outline reaches one pixel past the given width and height, so the rectangle is
    // made smaller to keep the right and bottom edges inside.
    ACanvas->drawRect(ARect.adjusted(0, 0, -1, -1));
    ACanvas->setPen(bar->palette().color(QPalette::WindowText));
    QFont f = bar->PaintFont();
    int x = ARect.left() + 2;
    const int y = ARect.top() + 2;
    for (const TTextPiece& piece : SplitStatusText(APanel->Text())) {
        f.setBold(piece.Bold);
        ACanvas->setFont(f);
        // Bold glyphs have other widths, so each piece is measured with the font it was drawn in
        // before x moves on. The ascent turns the top edge y into the baseline that drawText
        // expects.
        const QFontMetrics fm(f);
        ACanvas->drawText(QPoint(x, y + fm.ascent()), piece.Text);
        x += fm.horizontalAdvance(piece.Text);
    }
}

} // namespace plmain
