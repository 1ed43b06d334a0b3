/*
 * Runs the main window: it links the form's controls to the playback, scheduler, microphone and
 * profile code. The constructor builds the controls and installs an application-wide event filter,
 * a message hook and several callbacks, which the destructor takes back before it deletes the
 * pages. Playlist pages are kept in the page control, the tab bar and FPageFrames, which share one
 * index and must change together. Transport clicks pass a permission check before they reach the
 * playback control, while AfterExecCmd brings the window into line with a command. Later methods
 * let the core show the window, apply a profile in steps and stop the timers.
 */
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvPageControl.h"
#include "HvTrack.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_mic.h"
#include "cv_report.h"
#include "hv_colordialog.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_zones.h"
#include "dm_player.h"
#include "fr_overlay.h"
#include "frm_debug.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "plmain_heartbeat.h"
#include "plmain_listpage.h"
#include "plmain_onair.h"
#include "timer.h"
#include "ui_service.h"
#include "zebStatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTabBar>
#include <QToolTip>
#include <QTreeView>
#include <QWindowStateChangeEvent>

namespace plmain {

// A null form is accepted and left alone.
void DoInitSecondaryForm(QWidget* ASettingsForm) {
    if (ASettingsForm) hv_utils::SetDefaultFormFont(ASettingsForm);
}

// Turns each character of code 1 into a bar, so "a", code 1, "b" reads "a|b". It works on a copy,
// and the caller's text stays as it was.
QString HintText(const QString& AHint) {
    QString s = AHint;
    s.replace(QChar(1), QLatin1Char('|'));
    return s;
}

} // namespace plmain

namespace {

// The three gates of the idle duties (milliseconds of the monotonic clock; program-wide).
qint64 g_idle10s = 0, g_idle200ms = 0, g_idle500ms = 0;

// The lowest byte is red, then green, then blue, so 0xFF0000 becomes pure blue and not red. The
// top byte is dropped.
QColor ColorOf(TColor AColor) {
    return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF));
}
// The reverse of ColorOf: QColor(255, 128, 0) gives 255 + 128 * 256 = 33023. Alpha is lost.
TColor TColorOf(const QColor& AColor) {
    return TColor(quint32(AColor.red()) | (quint32(AColor.green()) << 8) | (quint32(AColor.blue()) << 16));
}

// The transport buttons' pictures: a light glyph on the button face (the button styles load
// their own pictures once they exist).
QImage Glyph(const QString& AName) {
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before the glyph is drawn
    // over it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    if (AName == QLatin1String("SpeedButton2")) { // play
        QPainterPath path;
        path.moveTo(7, 4);
        path.lineTo(20, 12);
        path.lineTo(7, 20);
        path.closeSubpath();
        p.drawPath(path);
    } else if (AName == QLatin1String("SpeedButton3")) { // pause
        p.drawRect(6, 5, 4, 14);
        p.drawRect(14, 5, 4, 14);
    } else if (AName == QLatin1String("SpeedButton4")) { // stop
        p.drawRect(6, 6, 12, 12);
    } else if (AName == QLatin1String("SpeedButton8") || AName == QLatin1String("btPrevTrack")) { // next, prev
        const bool next = AName == QLatin1String("SpeedButton8");
        QPainterPath path;
        // The two pictures mirror each other about x = 12: the triangle runs from 5 to 16 or from
        // 19 to 8, and the bar covers 16 to 19 or 5 to 8.
        const qreal a = next ? 5 : 19, b = next ? 16 : 8;
        path.moveTo(a, 5);
        path.lineTo(b, 12);
        path.lineTo(a, 19);
        path.closeSubpath();
        p.drawPath(path);
        p.drawRect(next ? QRectF(16, 5, 3, 14) : QRectF(5, 5, 3, 14));
    } else {
        QFont f;
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        // Text is drawn with the pen, not the brush, so the pen switched off for the shapes has to
        // come back here.
        p.setPen(QColor(0x30, 0x30, 0x30));
        const QString letter = AName == QLatin1String("btRepeat")     ? QStringLiteral("R1")
                               : AName == QLatin1String("btBreak")    ? QStringLiteral("B")
                               : AName == QLatin1String("btShuffle")  ? QStringLiteral("S")
                                                                      : QStringLiteral("RL");
        p.drawText(img.rect(), Qt::AlignCenter, letter);
    }
    return img;
}

// Each name must be the object name of a THvButton in the form, because SetUpTransportButtons uses
// the button it finds straight away. Glyph chooses the picture by the same name.
const char* const kTransport[] = {"SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton8", "btPrevTrack"};
// The buttons with a lasting down state; ApplyPlaybackOptions reads all four to set the player's
// options.
const char* const kOptions[] = {"btRepeat", "btBreak", "btShuffle", "btRepeatList"};

} // namespace

TForm1::TForm1(QWidget* AParent) : QMainWindow(AParent), ui(std::make_unique<Ui::TForm1>()) {
    // This has to come first, since the set-up calls below use the controls it creates.
    ui->setupUi(this);
    FOnAir = new plmain::TOnAir(this);
    // The heartbeat keeps using this view until the destructor disables it and sets the view back
    // to null.
    Heartbeat()->SetView(FOnAir);
    ui->pnFileInfo->hide();
    // The control panel keeps its height when the window is resized; the area below it takes
    // the difference.
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    // The label starts collapsed to zero width and not hidden, because ShowOnAir shows and hides
    // it through its width.
    ui->lbOnAir->setFixedWidth(0);
    SetUpTransportButtons();
    SetUpProfileViews();
    SetUpSettingsItems();
    SetUpUserMenu();
    SetUpModuleItems();
    ui->tbVol->LoadDefaultImages();
    ui->tbVol->SetPosition(999);
    connect(ui->rkSmartTabs1, &QTabBar::currentChanged, this, [this](int AIndex) {
        // A tab bar reports -1 when its last tab goes, which is no page. The comparison stops a
        // second switch when the page control already shows that page.
        if (AIndex >= 0 && AIndex != ui->pcPlaylist->ActivePageIndex()) ui->pcPlaylist->SetPageIndex(AIndex);
    });
    // The clock labels' popup: its Tag tells which label opened it.
    FpmThisHour = new QMenu(this);
    FpmThisHour->setObjectName(QStringLiteral("pmThisHour"));
    FpmThisHour->addAction(ui->Fontcolor3);
    connect(ui->Fontcolor3, &QAction::triggered, this, [this] { Fontcolor3Click(); });
    connect(ui->lbTimeDisplay, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        // The tag must be set before the popup opens, as Fontcolor3Click reads it to pick the
        // label: 0 for the time, 1 for the hour.
        pmThisHourTag = 0;
        FpmThisHour->popup(ui->lbTimeDisplay->mapToGlobal(P));
    });
    connect(ui->lbThisHour, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        pmThisHourTag = 1;
        FpmThisHour->popup(ui->lbThisHour->mapToGlobal(P));
    });
    SetUpFileCommands();
    SetUpEditCommands();
    SetUpInsertCommands();
    SetUpTabCommands();
    // The hand-over messages reach the window through the operations' message hook.
    FPreviousOperationMessage = plmain::OperationSeams().Message;
    // The earlier hook has to be saved before this line replaces it, because the destructor puts
    // the saved one back. The lambda holds this window, so it must not stay installed after the
    // window is gone.
    plmain::OperationSeams().Message = [this](quint32 M, quintptr W, qintptr L) { return HandOverMessage(M, W, L); };
    connect(ui->mAutoSavePrf, &QAction::toggled, this, [this](bool AOn) { SetAutoSaveProfile(AOn); });
    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
    // With the application context the key also works while another window of the program has the
    // focus.
    debugKey->setContext(Qt::ApplicationShortcut);
    connect(debugKey, &QShortcut::activated, this, [] { frm_debug::ToggleDebugWindow(dm_player::MainPlayback()); });
    // Installed on the application, the filter sees the events of every object, so eventFilter
    // itself must sort out those that belong to this window.
    qApp->installEventFilter(this);
    // Qt emits commitDataRequest when the session manager asks programs to save their data, for
    // example at log-off; the program then closes through CloseProgram.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [] { dm_player::CloseProgram(); });
    // The tick is only the base rate. The gates in ApplicationEvents1Idle hold back the slower
    // duties, and the playlist statistics alone are refreshed on each tick.
    FIdleTimer = std::make_unique<platform::Timer>(100, [this] { ApplicationEvents1Idle(); });
    FIdleTimer->setEnabled(true);
    FSliders = std::make_unique<platform::Timer>(50, [this] { tmrSlidersTimer(); });
    SetUpVolumeControls();
    SetUpOptionButtons();
    SetUpTabMenuCartItems();
    SetUpZoneMenus();
    SetUpJingles();
    SetUpMicControls();
    SetUpZoneStrips();
    SetUpSchedulerPage();
    SetUpSearchPage();
    SetUpExplorerPage();
    SetUpFileInfo();
    SetUpLayoutOptions();
    SetUpToolItems();
    SetUpMaintenanceItems();
    // This callback and the volume source below capture the window, so the destructor replaces
    // both with null.
    dm_player::SetRestoreHandler([this] { Restore(); });
    cv_mic::SetMonitorVolumeSource([this] { return MonitorVolumeNow(); });
    // Fontcolor3Click asks for colours through this member and does nothing while it is empty.
    ColorDialog1 = [this](QColor& AColor, QStringList& ACustom) {
        return hv_controls::ShowColorDialog(AColor, ACustom);
    };
    FreePlaylistMnemonics();
}

TForm1::~TForm1() {
    // The filter goes first, so no event is led into a window that is being taken apart.
    qApp->removeEventFilter(this);
    // The heartbeat is stopped before its view is removed, so it does not run on without one.
    Heartbeat()->SetEnabled(false);
    Heartbeat()->SetView(nullptr);
    frm_debug::CloseDebugWindow();
    // Both timers call methods of this window, so they are destroyed while its controls and pages
    // still exist.
    FIdleTimer.reset();
    FSlidersOn = false;
    FSliders.reset();
    CloseOverlayArea();
    dm_player::SetRestoreHandler(nullptr);
    cv_mic::SetMonitorVolumeSource(nullptr);
    plmain::OperationSeams().Message = FPreviousOperationMessage;
    plmain::SchedulerFrameSeam() = plmain::TSchedulerFrameSeam();
    // The playback control is told to forget the window only if it still points to this one;
    // another page control set in the meantime stays in place.
    if (TPlaybackControl* c = dm_player::PlaybackControl(); c && c->PageControl() == this) c->SetPageControl(nullptr);
    // The pages (and their lists) go before the core forgets the profile.
    FPageFrames.clear();
    while (ui->pcPlaylist->PageCount() > 0) ui->pcPlaylist->DeleteTab(ui->pcPlaylist->PageCount() - 1);
}

// ---- Controls ---------------------------------------------------------------------------------

QWidget* TForm1::pnControl() const { return ui->pnControl; }
QWidget* TForm1::pnLeft() const { return ui->pnLeft; }
QWidget* TForm1::pnlCenterLevel() const { return ui->pnlCenterLevel; }
QWidget* TForm1::pnLoading() const { return ui->pnLoading; }
QTreeView* TForm1::lvReport() const { return ui->lvReport; }
TzebStatusBar* TForm1::StatusBar1() const { return ui->StatusBar1; }
THvPageControl2* TForm1::pcPlaylist() const { return ui->pcPlaylist; }
TrkSmartTabs* TForm1::rkSmartTabs1() const { return ui->rkSmartTabs1; }
THvTrack* TForm1::tbVol() const { return ui->tbVol; }
THvSpeedButton* TForm1::tbBroadcastOn() const { return ui->tbBroadcastOn; }
QLabel* TForm1::lbOnAir() const { return ui->lbOnAir; }
QLabel* TForm1::lbTimeDisplay() const { return ui->lbTimeDisplay; }
QLabel* TForm1::lbThisHour() const { return ui->lbThisHour; }
// Searches all descendants by object name on each call. The result is null when the name is
// unknown or belongs to an object of another type, and the same holds for Action.
THvButton* TForm1::Button(const char* AName) const { return findChild<THvButton*>(QLatin1String(AName)); }
QAction* TForm1::Action(const char* AName) const { return findChild<QAction*>(QLatin1String(AName)); }

int TForm1::ControlPanelHeight() const {
    // The first splitter pane is the control panel. With no panes reported, the panel's own height
    // stands in.
    const QList<int> sizes = ui->Splitter1->sizes();
    return sizes.isEmpty() ? ui->pnControl->height() : sizes.first();
}

void TForm1::SetControlPanelHeight(int AHeight) {
    QList<int> sizes = ui->Splitter1->sizes();
    if (sizes.size() < 2) return;
    // The total is kept, so what the panel gains the lower area loses: 200 and 500 with a height
    // of 260 become 260 and 440. A height above the total leaves 0 for the lower area, never a
    // negative size.
    const int total = sizes[0] + sizes[1];
    sizes[0] = AHeight;
    sizes[1] = std::max(0, total - AHeight);
    ui->Splitter1->setSizes(sizes);
}

void TForm1::SetUpTransportButtons() {
    for (const char* name : kTransport) {
        THvButton* b = Button(name);
        b->Image = Glyph(QLatin1String(name));
        b->setFixedSize(36, 30);
    }
    for (const char* name : kOptions) {
        THvButton* b = Button(name);
        b->CheckButton = true;
        b->Image = Glyph(QLatin1String(name));
        b->setFixedSize(36, 30);
    }
    Button("SpeedButton2")->OnClick = [this](QObject*) { SpeedButton2Click(); };
    Button("SpeedButton3")->OnClick = [this](QObject*) { SpeedButton3Click(); };
    Button("SpeedButton4")->OnClick = [this](QObject*) { SpeedButton4Click(); };
    Button("SpeedButton4")->OnDblClick = [this](QObject*) { SpeedButton4DblClick(); };
    Button("SpeedButton8")->OnClick = [this](QObject*) { SpeedButton8Click(); };
    Button("btPrevTrack")->OnClick = [this](QObject*) { btPrevTrackClick(); };
}

// ---- Pages ------------------------------------------------------------------------------------

qint32 TForm1::PageCount() const { return ui->pcPlaylist->PageCount(); }

// Gives -1 when no page is active, so callers must be ready for an index that fits no page.
qint32 TForm1::ActivePageIndex() const { return ui->pcPlaylist->ActivePage() ? ui->pcPlaylist->ActivePageIndex() : -1; }

void TForm1::SetActivePageIndex(qint32 AIndex) {
    // An index outside the pages is ignored, and the present page stays active.
    if (AIndex < 0 || AIndex >= PageCount()) return;
    ui->pcPlaylist->SetPageIndex(AIndex);
    // The page has already been switched, so the tab bar only follows, without telling its
    // listeners of a change.
    QSignalBlocker block(ui->rkSmartTabs1);
    ui->rkSmartTabs1->setCurrentIndex(AIndex);
}

IPlaylistFrame* TForm1::PageFrame(qint32 AIndex) const {
    // Null has two meanings here: the index is out of range, or the page there is not a playlist
    // page.
    return AIndex >= 0 && AIndex < qint32(FPageFrames.size()) ? FPageFrames[size_t(AIndex)] : nullptr;
}

QString TForm1::PageCaption(qint32 AIndex) const { return ui->rkSmartTabs1->tabText(AIndex); }

void TForm1::ClearPlaylistPages(qint32 AKeep) {
    // While pages are removed the tab bar changes its current tab by itself. The block keeps those
    // changes from switching pages while the lists differ in length.
    QSignalBlocker block(ui->rkSmartTabs1);
    // Pages go from the end, so the indexes of the kept ones do not move: with 5 pages and AKeep
    // 2, the indexes 4, 3 and 2 go in turn. A negative AKeep counts as 0.
    while (PageCount() > std::max(0, AKeep)) {
        const int i = PageCount() - 1;
        FPageFrames.pop_back();
        ui->rkSmartTabs1->removeTab(i);
        ui->pcPlaylist->DeleteTab(i);
    }
    // If the active page was among those removed, the first remaining page takes over.
    if (PageCount() > 0 && !ui->pcPlaylist->ActivePage()) SetActivePageIndex(0);
}

IPlaylistFrame* TForm1::AddPlaylistPage(const QString& ACaption, qint32 ATabType) {
    TMyTabSheet2* page = ui->pcPlaylist->AddTab();
    // Only the ttPL type gets a playlist frame; for the others the method returns null, which does
    // not mean that no page was made.
    IPlaylistFrame* frame = ATabType == ttPL ? plmain::CreatePlaylistFrame(page) : nullptr;
    if (ATabType == ttCART) cv_zones::CreateCartWallPage(page);
    // A web page made during the start-up waits for its frame until the start-up is done.
    if (ATabType == ttWEB && FinishInitDone) cv_zones::CreateWebBrowserPage(page);
    // Null is stored too. Without that entry the frames of all later pages would sit at the wrong
    // index.
    FPageFrames.push_back(frame);
    {
        // Adding the first tab to an empty bar makes it current and emits a change. The inner
        // scope ends the block before SetActivePageIndex runs.
        QSignalBlocker block(ui->rkSmartTabs1);
        ui->rkSmartTabs1->addTab(ACaption);
    }
    // Only a page added while none is active becomes the active one; later pages do not take the
    // view away from the user.
    if (!ui->pcPlaylist->ActivePage()) SetActivePageIndex(0);
    return frame;
}

void TForm1::SetPageCaption(qint32 AIndex, const QString& ACaption) { ui->rkSmartTabs1->setTabText(AIndex, ACaption); }

// ---- Transport ----------------------------------------------------------------------------------

void TForm1::SpeedButton2Click() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    TPlaybackControl* c = dm_player::PlaybackControl();
    TPlayback* p = dm_player::MainPlayback();
    if (!c || !p) return;
    const TProfile* prof = Profile();
    // With PlayButtonFunction 0, play during a pause sends the same DoPause(-1) as the pause
    // button. With another value, or without a profile, the active page is started instead.
    if (p->GetPlaybackState() == psPause && prof && prof->PlayButtonFunction == 0) {
        c->DoPause(-1);
        return;
    }
    const qint32 idx = ActivePageIndex();
    c->SetCurPlaylistIdx(idx);
    // The index is read back, so playback starts only if the control accepted the page the user is
    // looking at. Otherwise the click would start a different list.
    if (c->GetCurPlaylistIdx() == idx) c->DoPlay();
}

void TForm1::SpeedButton3Click() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoPause(-1);
}

void TForm1::SpeedButton4Click() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoStop(msWhenPlaying, -1);
}

void TForm1::SpeedButton4DblClick() {
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoStop(msNone, 0);
}

void TForm1::SpeedButton8Click() {
    // The report is written before the permission check, so a refused press is logged as well.
    // btPrevTrackClick does the same.
    cv_report::AddReport(QStringLiteral("Next track"), rtPlayback);
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoNextTrack();
}

void TForm1::btPrevTrackClick() {
    cv_report::AddReport(QStringLiteral("Prev track"), rtPlayback);
    if (!UAC::HasPerm(ucPlayback, true)) return;
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoPrevTrack();
}

void TForm1::ApplyPlaybackOptions() {
    // Set while code moves several option buttons, so that the changes are not written to the
    // player one at a time.
    if (FSkipUpdateOptions) return;
    TPlayback* p = dm_player::MainPlayback();
    if (!p || !p->Options()) return;
    // The order here is repeat, shuffle, repeat list, break, which differs from the order of
    // kOptions. All four are passed together, so keep the positions when you change this call.
    p->Options()->SetOptions(Button("btRepeat")->Down(), Button("btShuffle")->Down(), Button("btRepeatList")->Down(),
                             Button("btBreak")->Down());
}

// ---- Command hook -------------------------------------------------------------------------------

void TForm1::AfterExecCmd(const QString& Cmd, qint32 Idx, QString& AErrMsg) {
    // Idx is the command's number and Cmd its whole text, so each case cuts off the command word
    // and blank by a fixed length, such as 8 for "profile ". Numbers without a case leave the
    // window as it is.
    switch (Idx) {
    case 2: // next: the now-playing bar's marks (the on-air display)
        break;
    case 4: { // profile: a bare name only, as on the command line
        const QString name = Cmd.mid(8).trimmed();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.contains(QLatin1String(".."))) {
            AErrMsg = QStringLiteral("Invalid profile name.");
            break;
        }
        // The extension is added only when it is absent, in any letter case: "night" loads
        // Profile/night.prf, while "Night.PRF" keeps its name.
        const QString file = name.toLower().endsWith(QLatin1String(".prf")) ? name : name + QStringLiteral(".prf");
        LoadProfile(com_settings::DataFolder() + QStringLiteral("Profile/") + file);
        break;
    }
    case 5: { // setvol
        // There are two forms. "setvol 50" moves the control to 500 at once, while "setvol 50
        // 2000" calls SlideMainVol(500, 2000). A volume that is no number counts as 100, a time
        // that is no number as 0.
        const QString rest = Cmd.mid(7).trimmed();
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        bool ok = false;
        if (blank >= 0) {
            int vol = rest.left(blank).toInt(&ok);
            if (!ok) vol = 100;
            int ms = rest.mid(blank + 1).trimmed().toInt(&ok);
            if (!ok) ms = 0;
            SlideMainVol(vol * 10, ms);
        } else {
            int vol = rest.toInt(&ok);
            if (!ok) vol = 100;
            ui->tbVol->SetPosition(vol * 10);
        }
        break;
    }
    case 7: { // set / clr: the option buttons show the player's options, without writing back
        // Without the flag, a change of the first button could send the player a mixture of its
        // new state and the old states of the other three.
        FSkipUpdateOptions = true;
        if (TPlayback* p = dm_player::MainPlayback(); p && p->Options()) {
            const TPlaybackOptions* o = p->Options();
            Button("btRepeat")->SetDown(o->RepeatTrack());
            Button("btBreak")->SetDown(o->Break());
            Button("btShuffle")->SetDown(o->Shuffle());
            Button("btRepeatList")->SetDown(o->RepeatList());
        }
        FSkipUpdateOptions = false;
        break;
    }
    case 8: { // load
        const QString rest = Cmd.mid(5);
        // Backslashes are turned into slashes, so that one test finds a folder in either style.
        // The original text stays in rest for the branches that need it.
        const QString norm = QString(rest).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool hasFolder = norm.contains(QLatin1Char('/'));
        // A remote caller may name only what the executor let it load.
        if (hasFolder && dm_player::Module() && dm_player::Module()->LastCmdOrigin() == TCmdOrigin::Remote) {
            QString f = rest;
            // The test stands before the branches, so it covers playlists, profiles and schedules
            // alike. A refused path ends the case with AErrMsg untouched.
            if (!com_settings::IsPathAllowed(f, com_settings::kPathFromRemote)) break;
        }
        // Lower case serves only the tests; the file names keep their case. "text " is tested
        // first, so a note that happens to end in ".prf" is not taken for a profile. A bare
        // "Day.sdl" is looked for in Presets/Schedule/ of the data folder, while a name with a
        // folder is used as given.
        const QString lower = rest.toLower();
        if (lower.startsWith(QLatin1String("text "))) {
            // The whole command goes in, and whatever text comes back becomes the error message.
            AErrMsg = cv_scheduler::ProcessNotepadCommand(Cmd);
        } else if (hv_utils::IsPlaylistFile(rest)) {
            AddRecentPlaylist(rest);
        } else if (lower.endsWith(QLatin1String(".prf"))) {
            LoadProfile(hasFolder ? norm : com_settings::DataFolder() + QStringLiteral("Profile/") + rest);
        } else if (lower.endsWith(QLatin1String(".sdl"))) {
            cv_scheduler::LoadEvents(hasFolder ? norm : com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") + rest,
                                     false);
            // The file's own load events count as just started, so they do not load it again.
            cv_scheduler::TScheduleList& events = cv_scheduler::Events();
            for (int i = 0; i < events.Count(); ++i) {
                TSchedule* e = events.Items(i);
                // Only the first line of the event's text decides. 8 is the number of the load
                // command, the same as this case.
                if (cv_utils::ParseCommand(e->FileName.section(QLatin1Char('\n'), 0, 0).trimmed()) != 8) continue;
                e->StartFlag = true;
                e->StartTime = com_settings::NowTZ();
            }
        }
        break;
    }
    case 18: // connect
        SetBroadcastButtonDown(true);
        break;
    case 19: // disconnect: all outputs stopped
        // "disconnect" alone releases the button. With a name after it, such as "disconnect A",
        // the remainder is not empty and the button keeps its state.
        if (Cmd.mid(11).isEmpty()) SetBroadcastButtonDown(false);
        break;
    case 28: // silencedetector
        UpdateStatusInfo();
        break;
    case 44: // playlist
        SelectPlaylistTabByCaption(Cmd.mid(9));
        break;
    case 45: // resetplayedstate
        // A playlist frame is reached through its interface, so the cast finds the widget behind
        // it. With nothing playing the result is null and no repaint is asked for.
        if (auto* w = dynamic_cast<QWidget*>(PlayingFrame())) w->update();
        break;
    default:
        break;
    }
}

void TForm1::UpdateStatusInfo() {
    if (FOnAir) FOnAir->UpdateStatusInfo();
}

void TForm1::UpdateRelayTitle(const QString& ANewTitle) { FOnAir->UpdateRelayTitle(ANewTitle); }

void TForm1::NowPlayingMarksChanged() { FOnAir->UpdateNowPlayingBarMarks(); }

void TForm1::SchedulerStateChanged() { FOnAir->SchedulerStateChanged(); }

// ---- Idle duties, hints, help --------------------------------------------------------------------

void TForm1::ResetIdleGates() {
    // With the gates at zero, the next idle pass runs every duty, provided the clock itself
    // already stands above 10000.
    g_idle10s = g_idle200ms = g_idle500ms = 0;
}

void TForm1::ApplicationEvents1Idle() {
    int duties = 0;
    // One clock reading serves all gates. They open on strictly more than their interval, so with
    // exact 100 ms ticks the 200 ms duty runs every 300 ms and the 500 ms duty every 600 ms.
    const qint64 now = hv_utils::TickCount64();
    // 1.
    if (now - g_idle10s > 10000) {
        g_idle10s = now;
        // The buttons are searched for once and the list is reused. A button created after the
        // first pass is not refreshed here, and a listed one must not be deleted while this timer
        // still runs.
        if (!FButtonListBuilt) {
            FButtonList = findChildren<THvButton*>();
            FButtonListBuilt = true;
        }
        for (THvButton* b : FButtonList) b->UpdateState();
        duties |= idButtons;
    }
    // 2.
    if (now - g_idle200ms > 200) {
        g_idle200ms = now;
        UpdateEditActions();
        for (THvSpeedButton* b : {ui->tbCut, ui->tbCopy, ui->tbPaste, ui->tbUndo}) b->UpdateState();
        duties |= idClipboard;
    }
    // 3.
    if (now - g_idle500ms > 500) {
        g_idle500ms = now;
        const TPlayerIni* p = com_settings::PlayerIni();
        const bool broadcast = p && p->bEnableBroadcast;
        if (ui->tbBroadcastOn->isChecked() != broadcast) ui->tbBroadcastOn->setChecked(broadcast);
        if (broadcast && p->ShowOnAir) {
            bool sending = false;
            {
                // The lock is held only for the scan and is released before the label is touched.
                // The scan stops at the first enabled output with a reader thread, as one is
                // enough to count as sending.
                TBroadcastLock lock;
                for (int i = 0; i < p->BOutputs()->Count() && !sending; ++i) {
                    const TBroadcastOutput* o = p->BOutputs()->GetItem(i);
                    sending = o->bEnabled && o->ReaderThrd;
                }
            }
            ShowOnAir(true, sending);
        } else {
            ShowOnAir(false, false);
        }
        duties |= idOnAir;
    }
    // 4.
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->UpdatePlaylistStats();
    duties |= idStats;
    // Records as bits which duties this pass ran; the statistics bit is set even when there was no
    // playback control to update.
    FLastIdleDuties = duties;
}

void TForm1::ShowOnAir(bool AVisible, bool ASending) {
    QLabel* l = ui->lbOnAir;
    if (!AVisible) {
        // This runs about twice a second, so width and palette are set only when they differ;
        // otherwise each call would bring a needless layout or repaint.
        if (l->width() != 0 || l->minimumWidth() != 0) l->setFixedWidth(0);
        return;
    }
    const int w = hv_utils::ScaleDPI(84);
    if (l->minimumWidth() != w) l->setFixedWidth(w);
    QPalette pal = l->palette();
    // White on red while sending. Otherwise 135 gives the dark red (135, 0, 0), and 13158600,
    // which is 0xC8C8C8, a light grey text.
    pal.setColor(QPalette::Window, ASending ? ColorOf(clRed) : ColorOf(TColor(135)));
    pal.setColor(QPalette::WindowText, ASending ? ColorOf(clWhite) : ColorOf(TColor(13158600)));
    if (pal != l->palette()) l->setPalette(pal);
}

bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Key events go to KeyFilter first and stop there if it returns true. The remaining tests pick
    // out palette changes and hints, and events that fit none go on to the base class.
    const QEvent::Type t = AEvent->type();
    if (t == QEvent::ShortcutOverride || t == QEvent::KeyPress || t == QEvent::KeyRelease)
        return KeyFilter(AWatched, AEvent) || QMainWindow::eventFilter(AWatched, AEvent);
    // There is no return here: the event is only noticed and still has to reach its object.
    if (t == QEvent::PaletteChange && (AWatched == this || AWatched == FGainLabel)) WakeGainLabel();
    if (t == QEvent::ToolTipChange) {
        // A screen reader reads a button of the window as its hint, whoever changes the hint.
        auto* b = qobject_cast<QAbstractButton*>(AWatched);
        // An empty hint does not overwrite the name, so a button whose hint is cleared keeps its
        // last readable name.
        if (b && isAncestorOf(b) && !b->toolTip().isEmpty()) b->setAccessibleName(plmain::HintText(b->toolTip()));
        return QMainWindow::eventFilter(AWatched, AEvent);
    }
    if (t != QEvent::ToolTip && t != QEvent::Enter) return QMainWindow::eventFilter(AWatched, AEvent);
    auto* w = qobject_cast<QWidget*>(AWatched);
    // The window is tested separately, because isAncestorOf does not count a widget as its own
    // ancestor.
    if (!w || (w != this && !isAncestorOf(w))) return QMainWindow::eventFilter(AWatched, AEvent);
    const QString hint = plmain::HintText(w->toolTip());
    // The status bar's first panel shows the hint of the control under the mouse.
    TzebStatusBar* bar = ui->StatusBar1;
    // Entering a control without a hint clears the panel, as its text is then empty. The
    // comparison avoids setting the same text again.
    if (bar->Panels().Count() > 0 && bar->Panels()[0]->Text() != hint) bar->Panels()[0]->SetText(hint);
    if (t == QEvent::ToolTip && !hint.isEmpty()) {
        auto* he = static_cast<QHelpEvent*>(AEvent);
        // The hints of the "mpinfo" labels stay a minute.
        const int ms = w->objectName() == QLatin1String("mpinfo") ? 60000 : -1;
        // Shown here so that the converted text appears; returning true then keeps Qt from showing
        // the raw hint as well. A time of -1 leaves the duration to Qt.
        QToolTip::showText(he->globalPos(), hint, w, QRect(), ms);
        return true;
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TForm1::ApplicationEvents1Help() {
    TSystemIni* sys = com_settings::SystemIni();
    const QString lang = sys ? sys->GetLangDir() : QStringLiteral("En");
    const QString file = com_settings::ProgramDir() + QStringLiteral("Lang/") + lang + QStringLiteral("/Help/playback.htm");
    // Without system settings the language folder is "En", which leads to
    // Lang/En/Help/playback.htm. A help file that does not exist is passed over silently.
    if (QFileInfo(file).isFile()) (void)ui::service().openUrl(file);
}

// ---- Clock labels ---------------------------------------------------------------------------------

void TForm1::Fontcolor3Click() {
    // A tag other than 0 or 1 gives no label, and the command then does nothing.
    QLabel* label = pmThisHourTag == 0 ? ui->lbTimeDisplay : pmThisHourTag == 1 ? ui->lbThisHour : nullptr;
    TProfile* prof = Profile();
    if (!label || !prof || !ColorDialog1) return;
    QColor color = label->palette().color(QPalette::WindowText);
    // The dialog works on copies, so a cancelled choice leaves the label and the profile's custom
    // colours unchanged.
    QStringList custom = prof->CustomColors;
    if (!ColorDialog1(color, custom)) return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    prof->CustomColors = custom;
    // Both colours are read back from the labels, whichever of them was changed, so the profile
    // matches what is on screen.
    prof->ClockFontColor = TColorOf(ui->lbTimeDisplay->palette().color(QPalette::WindowText));
    prof->HourFontColor = TColorOf(ui->lbThisHour->palette().color(QPalette::WindowText));
}

// ---- Window states, close ---------------------------------------------------------------------------

void TForm1::changeEvent(QEvent* e) {
    // Each layout has its own panel height, with -1 for none. Maximising at 200 stores 200; if the
    // user then drags the panel to 300, restoring stores 300 and returns to 200, and the next
    // maximising brings 300 back. Minimising forgets both heights.
    if (e->type() == QEvent::WindowStateChange && Initialized) {
        const Qt::WindowStates now = windowState();
        // Tested first because the states are flags: a window minimised while maximised can carry
        // both, and it must be treated as minimised.
        if (now & Qt::WindowMinimized) {
            MaximizedCPHeight = -1;
            NormalCPHeight = -1;
            RemoveTaskbarButton();
            RightJustifyMenuItems();
        } else if (now & Qt::WindowMaximized) {
            NormalCPHeight = ControlPanelHeight();
            if (MaximizedCPHeight != -1) SetControlPanelHeight(MaximizedCPHeight);
        } else if (FinishInitDone) {
            const auto* sc = static_cast<QWindowStateChangeEvent*>(e);
            // Restored from the maximised state: that layout's height is remembered first.
            if (sc->oldState() & Qt::WindowMaximized) MaximizedCPHeight = ControlPanelHeight();
            if (NormalCPHeight != -1) SetControlPanelHeight(NormalCPHeight);
        }
    }
    QMainWindow::changeEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    // FormClose runs only if FormCloseQuery agreed. A refusal by either keeps the window open and
    // the program running.
    if (!FormCloseQuery() || !FormClose()) {
        e->ignore();
        return;
    }
    e->accept();
    QCoreApplication::quit();
}

void TForm1::CloseWindow() {
    // A visible window closes through closeEvent and so through its questions. A hidden one is
    // left to the core's own method.
    if (isVisible()) close();
    else TMainFormCore::CloseWindow();
}

void TForm1::Restore() {
    // showNormal is kept for the minimised case, since it would also take a maximised window back
    // to its normal size.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// ---- The core's window parts ------------------------------------------------------------------------

void TForm1::ViewShowStage() {
    if (TMainLog* log = cv_report::MainLog()) log->SetListView(ui->lvReport);
    UpdateLanguagesMenu();
    FOnAir->ShowStage();
    // The monitor's mute is there or not by the device settings before any volume is applied,
    // by the same rule as after the settings dialog.
    UpdateDeviceDependentControls();
    ShowStageVolume();
    UpdateStatusInfo();
    RightJustifyMenuItems();
    RemoveTaskbarButton();
}

void TForm1::SetBroadcastButtonDown(bool ADown) { ui->tbBroadcastOn->setChecked(ADown); }

// Triggering the action takes the same path as choosing the menu item.
void TForm1::ClickFullScreen() { ui->Fullscreen1->trigger(); }

void TForm1::KeepClientAreaAfterHelpers() {
    // Each repaint of a control looks through the children stacked after each of its parents;
    // the window's own children after its client area are mostly actions, groups and other
    // helpers made after it, which every repaint of a ticking label walked. The client area goes
    // after them, and the window's controls that were above it go back above it in their order.
    QWidget* client = ui->pnMain;
    // A copy of the list is needed, because raise() reorders the window's children.
    const QObjectList children = this->children();
    const qsizetype at = children.indexOf(client);
    if (at < 0) return;
    QList<QWidget*> above;
    for (qsizetype i = at + 1; i < children.size(); ++i)
        if (auto* w = qobject_cast<QWidget*>(children[i]); w && !w->isWindow()) above << w;
    // With the order A, client, w1, action, w2, this line moves the client to the end, and raising
    // w1 and w2 then gives A, action, client, w1, w2. Widgets that are windows themselves, such as
    // menus, are left out.
    client->raise();
    for (QWidget* w : above) w->raise();
}

void TForm1::FinishStartupView() {
    ui->tbVol->LoadDefaultImages();
    ui->pnLog->update();
    KeepClientAreaAfterHelpers();
    // The flag and the timer belong together; StopWindowTimers turns both off again.
    FSlidersOn = true;
    FSliders->setEnabled(true);
    if (TMainLog* log = cv_report::MainLog()) log->ScrollToLast();
    ui->lvReport->header()->setFixedHeight(hv_utils::ScaleDPI(25));
    // The keyboard starts in the operator's working list, not in the first list of the tab
    // order (the event log).
    FocusActivePlaylist();
}

void TForm1::ShowSettingsWarning(const QString& AText) {
    (void)hv_utils::MyMessageBox(AText, QStringLiteral("Settings"), ui::MB_OK | ui::MB_ICONWARNING);
}

void TForm1::MinimizeApplication() { showMinimized(); }

void TForm1::SetWindowEnabled(bool AEnabled) { setEnabled(AEnabled); }

void TForm1::ApplyProfileToView() {
    const TProfile* p = Profile();
    if (!p) return;
    {
        // Showing the stored state must not count as a click, which would call SetAutoSaveProfile.
        QSignalBlocker block(ui->mAutoSavePrf);
        ui->mAutoSavePrf->setChecked(AutoSaveProfile());
    }
    // When ctrVolume is off the control goes to 1000, the same position that "setvol 100" gives.
    ui->tbVol->SetPosition(p->ctrVolume ? p->Volume : 1000);
    FSkipUpdateOptions = true;
    Button("btRepeat")->SetDown(p->btRepeat);
    Button("btBreak")->SetDown(p->btBreak);
    Button("btShuffle")->SetDown(p->btShuffle);
    Button("btRepeatList")->SetDown(p->btRepeatList);
    FSkipUpdateOptions = false;
    // Sends the four options in one call. It has to follow the clearing of the flag, as it would
    // otherwise return at once.
    ApplyPlaybackOptions();
    ApplyProfileVolume();
    ApplyProfileOptionMenus();
    CheckJingles();
    SyncViewChecks();
    UpdateStatusInfo();
}

void TForm1::ProfileLoadedView(int AStep) {
    const TProfile* p = Profile();
    if (!p) return;
    // The core calls this with a step number, and each step fills one part of the window. Steps
    // without a case need nothing here, and without a profile nothing is done at all.
    switch (AStep) {
    case 3:
        LoadMainSearchState(*p);
        break;
    case 17:
        LoadMainExplorerState(*p);
        break;
    case 4:
        // Saved columns are applied only if their number equals that of the header; otherwise the
        // list keeps its present columns.
        if (ui->lvReport->model() && p->Col_Report()->Count() == ui->lvReport->header()->count())
            com_settings::LoadTreeColumns(ui->lvReport, p->Col_Report());
        break;
    case 5:
        if (p->ShowCenterPanel) {
            // The panel is shown directly below, so the menu item is only ticked and its handlers
            // stay silent.
            QSignalBlocker block(ui->Centerpanel1);
            ui->Centerpanel1->setChecked(true);
            ui->pnlCenterLevel->setVisible(true);
        } else {
            ui->pnlCenterLevel->hide();
        }
        break;
    case 6:
        UpdatePTTLabels();
        UpdateMicButtonDisplay();
        // No real width is -1, so the remembered value cannot match the present one when
        // AutoSizeTrackPanels runs next.
        FLastAutoPanelSizeWidth = -1;
        AutoSizeTrackPanels();
        UpdateInterfaceFromProfile(false);
        break;
    case 15:
        ApplyTabHeight();
        break;
    case 19:
        ui->pnLoading->hide();
        break;
    default:
        break;
    }
}

void TForm1::FitLeftPanelMsg() {
    FitLeftPanel();
    // Keeps space below the control panel: with a left height of 400 and a panel of 350 only 50
    // remain, so the panel shrinks to 324. That leaves 76, which passes the test next time, so the
    // adjustment does not repeat.
    if (ui->pnLeft->height() - ControlPanelHeight() < 75 && !isMinimized())
        SetControlPanelHeight(ui->pnLeft->height() - 76);
}

void TForm1::BringToFront() {
    raise();
    activateWindow();
}

// The idle timer is not stopped here; DetachIdleHandler does that separately.
void TForm1::StopWindowTimers() {
    FSlidersOn = false;
    FSliders->setEnabled(false);
    FOnAir->StopTimers();
}

void TForm1::DetachIdleHandler() { FIdleTimer->setEnabled(false); }

void TForm1::ClearWindowProcedures() {}
