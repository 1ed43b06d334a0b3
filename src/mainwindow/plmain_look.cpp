// The main window's look from the current profile: the window style (applied before the
// window is shown), the window colour over the tab strip and the status bar, fonts, clock
// colours, option buttons and volume control, the toolbar's sizes and groups, the tab-strip
// height, and the caption.
#include "plmain.h"
#include "fr_search.h"

#include "fr_playlist.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvControlTypes.h"
#include "HvLevelGraph.h"
#include "HvTrack.h"
#include "rkSmartTabs.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "dm_player.h"
#include "cv_init.h"
#include "cv_listcolors.h"
#include "fr_playbackqueue.h"
#include "cv_zones.h"
#include "fr_scheduler.h"
#include "frm_zone.h"
#include "plmain_onair.h"
#include "plmain_zones.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_service.h"
#include "zebStatusBar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>

namespace plmain {

namespace {

// Filled by the settings dialog's theme routines (cv_styles); empty, the desktop's look stays.
TStyleSeam g_styles;

} // namespace

TStyleSeam& StyleSeam() { return g_styles; }

QString FormCaption(const TFormCaptionData& AData) {
    const bool playlist = !AData.Playlist.isEmpty();
    QString s = QStringLiteral("%1%2%3 %4%5%6%7")
                    .arg(AData.Nowplaying, AData.Nowplaying.isEmpty() ? QString() : QStringLiteral(" - "), AData.Base,
                         playlist ? QStringLiteral("- ") : QString(), QFileInfo(AData.Playlist).fileName(),
                         playlist ? QStringLiteral(" ") : QString(), AData.Event);
    s.replace(QStringLiteral("   "), QStringLiteral(" "));
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    return s;
}

} // namespace plmain

// ---- Window style -----------------------------------------------------------------------------

void TForm1::LoadWindowStyle() {
    QString style;
    {
        TProfileStd p;
        if (QFileInfo(com_settings::CurrentProfileFN()).isFile()) p.Read(com_settings::CurrentProfileFN());
        style = p.WindowStyle;
        WindowPos = QRect(QPoint(p.FormLeft, p.FormTop), QPoint(p.FormLeft + p.FormWidth, p.FormTop + p.FormHeight));
    }
    const plmain::TStyleSeam& s = plmain::StyleSeam();
    if (s.ApplyStyleName && !s.ApplyStyleName(style))
        (void)hv_utils::MyMessageBox(QStringLiteral("Unable to load style."), QStringLiteral("Error"),
                                     ui::MB_OK | ui::MB_ICONWARNING);
    cv_init::SetActiveStyleName(s.ActiveStyleName ? s.ActiveStyleName() : QStringLiteral("Windows"));
}

void TForm1::SetFormBackColor(TColor AValue) {
    const TProfile* p = Profile();
    if (!p) return;
    // 1.
    hv_controls::SetBackgroundColor(this, AValue);
    ui->pnMain->setAutoFillBackground(true);
    for (TrkSmartTabs* t : TabStrips()) t->SetBackColor(AValue);
    // 2.
    ApplyFileInfoColors();
    // 3.
    if (hv_utils::GetColorLuminance(p->WindowColor) < 100)
        hv_controls::SetTextColor(ui->lbThisHour, TColor(hv_utils::ScaleColor(0x808000, 0.5)));
    // 4.
    const TColor border = TColor(hv_utils::ScaleColor(qint32(AValue), 0.5));
    for (int i = 0; i < ui->StatusBar1->Panels().Count(); ++i) {
        TzebPanelColors& colors = ui->StatusBar1->Panels().GetItem(i)->Colors();
        colors.SetBackColor(AValue);
        colors.SetFlatBorderColor(border);
    }
    // 5.
    UpdateZonesBackColor(AValue);
    // 6.
    if (TSearchFr* f = MainSearchFrame()) f->UpdateColors();
}

// ---- Interface from profile -------------------------------------------------------------------

void TForm1::UpdateInterfaceFromProfile(bool AUpdateZoneFont) {
    TProfile* p = Profile();
    if (!p) return;
    // 1.
    ApplyIconSet();
    // 2.
    if (QWidget* cue = findChild<QWidget*>(QStringLiteral("Label10"))) cue->setVisible(p->CutSilence);
    // 3 (the strips' bottom line and widest tab), 8 (their colours).
    UpdateTabStripColors();
    // 4.
    UpdateLevelMeterColors();
    // 5 (the character set has no meaning here).
    TPlaylistFr::ProcessAllFrames([](TPlaylistFr* AFrame) { AFrame->UpdateProfileSettings(); });
    // 6.
    UpdateTimeBoxes();
    // 9.
    UpdateFrameColors(LeftFixedPage(0));
    // 10. The event log (drawn in the window font) and the playback queues.
    cv_listcolors::Apply(ui->lvReport, cv_listcolors::ListColors(p, p->WindowFont.Color));
    fr_playbackqueue::UpdateAllQueueColors();
    // 11.
    ChangeMainWindowFont(AUpdateZoneFont);
    // 12.
    Button("btShuffle")->setEnabled(p->btnShuffle);
    Button("btRepeat")->setEnabled(p->btnRepeat);
    Button("btRepeatList")->setEnabled(p->btnRepeatList);
    Button("btBreak")->setEnabled(p->btnBreak);
    fr_scheduler::SchedulerState().SetManualVisible(p->btnManual);
    fr_scheduler::SchedulerState().SetAllowOnSwitch(p->btnSchedulerOn);
    // 13.
    ui->tbVol->setVisible(p->ctrVolume);
    // 15.
    UpdateSplitters();
    // 17. A colour of 0 is the default one: for the clock the window font's colour, which every
    // style pairs with its window colour.
    hv_controls::SetTextColor(ui->lbTimeDisplay, p->ClockFontColor ? p->ClockFontColor : p->WindowFont.Color);
    hv_controls::SetTextColor(ui->lbThisHour, p->HourFontColor ? p->HourFontColor : TColor(0x808000));
    // 18 (the scheduler frames' rows, measured with the window font) and 20.
    plmain::ApplySchedulerLook(*p, QFontMetrics(hv_utils::FontFromDesc(p->WindowFont)).height());
    TSearchFr::SetItemHeight(QFontMetrics(hv_utils::FontFromDesc(p->WindowFont)).height() + hv_utils::ScaleDPI(p->SearchItemSpacing));
    ApplyFileInfoLook(QFontMetrics(hv_utils::FontFromDesc(p->WindowFont)).height());
    // 21.
    for (TSearchFr* f : TSearchFr::Frames()) f->UpdateColors();
    // 19.
    UpdateTrackDisplays();
    // 22.
    UpdateToolbarImages();
    UpdateToolbarButtonGroups();
}

QList<TrkSmartTabs*> TForm1::TabStrips() const {
    // The playlist strip and, where they exist, the left, zone and log/overlay strips.
    QList<TrkSmartTabs*> strips{ui->rkSmartTabs1};
    for (const char* n : {"rkSmartTabs2", "rkSmartTabs3", "rkSmartTabs4", "rkSmartTabs5"})
        if (auto* t = findChild<TrkSmartTabs*>(QLatin1String(n))) strips << t;
    // The additional-zone window's strip (a window of its own).
    for (int z = 0; z < cv_zones::kZoneCount; ++z)
        if (TrkSmartTabs* t = ZoneHandler().ZoneStrip(z); t && !strips.contains(t)) strips << t;
    return strips;
}

void TForm1::UpdateTabStripColors() {
    const TProfile* p = Profile();
    if (!p) return;
    for (TrkSmartTabs* t : TabStrips()) {
        t->SetBottomLineColor(p->FrameColor);
        // The playlist and zone strips; the left and log strips keep their own width.
        if (t->objectName() != QLatin1String("rkSmartTabs2") && t->objectName() != QLatin1String("rkSmartTabs5"))
            t->SetMaxTabWidth(120);
        t->SetTabColor(p->TabsColor);
        t->SetActiveColor(p->TabsActivePlaylistColor);
    }
}

bool TForm1::DarkWindow() const {
    const TProfile* p = Profile();
    return p && hv_utils::GetColorLuminance(p->WindowColor) <= 100;
}

QIcon TForm1::ToolbarPicture(const QIcon& AIcon) const {
    return DarkWindow() ? TImageCollection::OnDarkGround(AIcon) : AIcon;
}

void TForm1::UpdateLevelMeterColors() {
    const TProfile* p = Profile();
    if (!p) return;
    const TColor window = p->WindowColor;
    // Luminance exactly 100: the background intensity of a dark colour, the level frame of a
    // light one.
    const double luminance = hv_utils::GetColorLuminance(window);
    const bool dark = DarkWindow();
    // The style's text colour (the desktop look's window text).
    const TColor text = hv_controls::FromQColor(palette().color(QPalette::WindowText));
    const TColor levelFrame = TColor(hv_utils::ScaleColor(qint32(window), luminance < 100 ? -0.2 : -0.75));
    const TPlayerIni* ini = com_settings::PlayerIni();
    for (const char* n : {"HvLevelGraph21", "HvLevelGraph22", "HvLevelGraph23"}) {
        auto* m = findChild<THvLevelGraph2*>(QLatin1String(n));
        if (!m) continue;
        // The middle meter is framed in the window colour, the others like the panels.
        m->FrameColor = qstrcmp(n, "HvLevelGraph22") == 0 ? window : p->FrameColor;
        m->BackColor = window;
        m->LevelFrameColor = levelFrame;
        hv_controls::SetTextColor(m, text);
        m->BackgroundLevelIntensity = dark ? 90 : 140;
        m->SetSmoothLevel(ini && ini->SmoothLevelGraph);
        m->update();
    }
}

void TForm1::ChangeMainWindowFont(bool AUpdateZones) {
    const TProfile* p = Profile();
    if (!p) return;
    const QFont window = hv_utils::FontFromDesc(p->WindowFont);
    const TColor text = p->WindowFont.Color;
    // 1. The window's font, and its colour as the window's text colour: every control without
    // a font or text colour of its own takes them (a dark window colour needs a light text). The
    // menu bar, on the window's colour, draws its items in the button-text colour.
    setFont(window);
    hv_controls::SetTextColor(this, text);
    {
        QPalette pal = menuBar()->palette();
        pal.setColor(QPalette::ButtonText, hv_controls::ToQColor(text));
        pal.setColor(QPalette::WindowText, hv_controls::ToQColor(text));
        menuBar()->setPalette(pal);
    }
    // 2. Name and colour of the window font for the labels with their own size (the track
    // captions, the date, the profile name), the status bar and the additional-zone window.
    QList<QWidget*> named;
    for (QLabel* l : FTrackCaptions) named << l;
    named << ui->Label17 << ui->Label29 << ui->lbTracks << ui->StatusBar1;
    if (FOnAir) named << FOnAir->lbTodayDate;
    if (TZoneFrm* zone = plmain::ZoneWindow()) named << zone;
    for (QWidget* w : named) {
        if (!w) continue;
        QFont f = w->font();
        f.setFamily(window.family());
        w->setFont(f);
        hv_controls::SetTextColor(w, text);
    }
    // 3. The relay strip: name and size, and a height for one line.
    if (FOnAir && FOnAir->lbRelayStatus) {
        QLabel* relay = FOnAir->lbRelayStatus;
        QFont f = relay->font();
        f.setFamily(window.family());
        if (window.pixelSize() > 0) f.setPixelSize(window.pixelSize());
        else f.setPointSizeF(window.pointSizeF());
        relay->setFont(f);
        relay->setFixedHeight(QFontMetrics(f).boundingRect(QStringLiteral("Wy")).height() + hv_utils::ScaleDPI(2));
    }
    // 4, 5.
    for (QLabel* l : {ui->lbTracks, ui->Label29}) l->setFont(window);
    ui->StatusBar1->setFont(window);
    // 6. The tabs: the window font, one point larger when it has 8 points or less (the font's
    // size is in pixels at the screen's resolution).
    QFont tabs = window;
    const int ppi = hv_utils::GetCurrentPPI();
    if (tabs.pixelSize() > 0 && ppi > 0) {
        const int points = qRound(tabs.pixelSize() * 72.0 / ppi);
        if (points <= 8) tabs.setPixelSize(qRound((points + 1) * ppi / 72.0));
    }
    for (TrkSmartTabs* t : TabStrips()) t->setFont(tabs);
    // 7.
    ChangeTrackFonts();
    // 8.
    if (AUpdateZones) ChangeZonesFont();
}

void TForm1::ChangeZonesFont() {
    const TProfile* p = Profile();
    if (!p) return;
    cv_zones::UpdateCartWallFonts(ui->pcPlaylist);
    for (int z = 0; z < cv_zones::kZoneCount; ++z) cv_zones::UpdateCartWallFonts(ZoneHandler().ZonePages(z));
    if (TZoneFrm* zone = plmain::ZoneWindow()) zone->setFont(hv_utils::FontFromDesc(p->WindowFont));
}

namespace {
// The toolbar's scale: a value outside 25..400 % would give no toolbar or one larger than the
// window.
int IconScale(const TProfile& P) { return std::clamp(P.IconScalePercent, 25, 400); }
} // namespace

void TForm1::UpdateToolbarImages() {
    const TProfile* p = Profile();
    if (!p) return;
    const int s = IconScale(*p);
    const int bar = hv_utils::ScaleDPI(s * 26 / 100);
    ui->Panel3->setFixedHeight(bar);
    const int image = hv_utils::ScaleDPI(s * 16 / 100);
    const QSize button(hv_utils::ScaleDPI(s * 26 / 100), hv_utils::ScaleDPI(s * 23 / 100));
    // The buttons draw on the window colour: on a dark one their captions (drawn in the
    // button-text colour, dark in the desktop's look) take the window font's colour, dimmed
    // when disabled, and a checked or hovered button's face a lighter shade of the window
    // colour; a light one keeps the desktop's colours.
    if (DarkWindow()) {
        const QColor ink = hv_controls::ToQColor(p->WindowFont.Color), ground = hv_controls::ToQColor(p->WindowColor);
        const QColor dimmed((ink.red() + ground.red()) / 2, (ink.green() + ground.green()) / 2, (ink.blue() + ground.blue()) / 2);
        QPalette pal = ui->Panel3->palette();
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::ButtonText, ink);
            pal.setColor(g, QPalette::WindowText, ink);
        }
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
        pal.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
        pal.setColor(QPalette::Button, hv_controls::ToQColor(TColor(hv_utils::ScaleColor(qint32(p->WindowColor), 0.5))));
        ui->Panel3->setPalette(pal);
    } else {
        ui->Panel3->setPalette(QPalette());
    }
    for (THvSpeedButton* b : ui->Panel3->findChildren<THvSpeedButton*>()) {
        if (b->BaseAction) {
            b->UpdateBaseActionValues();
            b->setIcon(ToolbarPicture(b->icon()));
        }
        b->setIconSize(QSize(image, image));
        if (b->icon().isNull()) {
            // Without a picture the button shows its caption: as wide as the caption needs (at
            // least a picture button's width), so neighbouring captions never overlap.
            b->setFixedHeight(button.height());
            b->setMinimumWidth(button.width());
            b->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            b->setFixedSize(button);
        }
    }
    // The hints that repeat other captions (the action values gave the actions' own).
    CopyButtonHints();
    UpdateVolumePicture();
}

void TForm1::UpdateToolbarButtonGroups() {
    const TProfile* p = Profile();
    if (!p) return;
    const auto group = [this](std::initializer_list<const char*> ANames, bool AVisible) {
        QList<QWidget*> controls;
        for (const char* n : ANames)
            if (QWidget* w = findChild<QWidget*>(QLatin1String(n))) controls << w;
        hv_utils::SetControlsVisible(controls, AVisible);
    };
    group({"tbPlGen", "tbLibrary", "tbAds", "tbReportGen", "tbModuleSep"}, p->ToolbarModuleButtons);
    group({"tbWz1", "tbWz2", "tbWz3", "tbWzAdd"}, p->ToolbarZoneButtons);
    group({"tbCut", "tbCopy", "tbPaste", "HvSeparator2"}, p->ToolbarClipboardButtons);
    group({"ToolButton6", "ToolButton15", "addplaylisttracks", "ToolButton16", "HvSeparator5"}, p->ToolbarTrackInsButtons);
}

void TForm1::ApplyTabHeight() {
    const TProfile* p = Profile();
    if (!p) return;
    // A size outside 10..200 (at 96 DPI) would hide the tabs or the lists below them.
    const int t = hv_utils::ScaleDPI(std::clamp(p->TabSize, 10, 200));
    // Measured on the left strip where it exists, as the strips share their height.
    const auto* left = findChild<TrkSmartTabs*>(QStringLiteral("rkSmartTabs2"));
    if (t == (left ? left->height() : ui->rkSmartTabs1->height())) return;
    // The pages below the strips follow through their layouts.
    for (TrkSmartTabs* s : TabStrips()) s->setFixedHeight(t);
}

// ---- Menu bar ---------------------------------------------------------------------------------

void TForm1::RightJustifyMenuItems() {
    // The user menu and the new-version notice sit at the menu bar's right end: a menu bar of
    // their own in its corner, in that order. Items already moved (or not made yet) stay.
    QMenuBar* bar = menuBar();
    if (!bar) return;
    auto* corner = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    for (const char* n : {"User1", "User2", "UpdateAvailable"}) {
        QAction* item = nullptr;
        for (QAction* a : bar->actions())
            if (a->objectName() == QLatin1String(n) || (a->menu() && a->menu()->objectName() == QLatin1String(n))) item = a;
        if (!item) continue;
        if (!corner) {
            corner = new QMenuBar(bar);
            corner->setObjectName(QStringLiteral("RightMenuBar"));
            bar->setCornerWidget(corner, Qt::TopRightCorner);
        }
        bar->removeAction(item);
        corner->addAction(item);
    }
    // Laid out again also when nothing moved: an item there may have been shown or hidden.
    if (!corner) return;
    corner->show();
    corner->adjustSize();
    bar->adjustSize();
    bar->update();
}

// ---- Caption ----------------------------------------------------------------------------------

void TForm1::UpdateFormCaption() {
    setWindowTitle(plmain::FormCaption(FormCaptionData));
    const QString name = QFileInfo(com_settings::CurrentProfileFN()).completeBaseName();
    if (QLabel* l = findChild<QLabel*>(QStringLiteral("Label17"))) l->setText(name);
}
