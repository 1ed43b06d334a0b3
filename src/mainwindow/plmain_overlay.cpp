// The main window's overlay area (the overlay players' pages in place of the event log, chosen
// on the log and overlay strip) and the transport buttons' style.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvPageControl.h"
#include "cv_buttonstyle.h"
#include "cv_overlay.h"
#include "fr_AuxPlayer.h"
#include "fr_overlay.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "lang_1.h"
#include "timer.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

#include <algorithm>

namespace {

using hv_utils::ScaleDPI;

// The log and overlay strip as the overlay manager sees it: its tabs follow the overlay pages.
class TWindowOverlayTabs : public IOverlayTabs {
public:
    explicit TWindowOverlayTabs(TrkSmartTabs* AStrip) : FStrip(AStrip) {}
    void AddTab(const QString& AName) override { FStrip->addTab(AName); }
    void DeleteTab(qint32 AIndex) override {
        if (AIndex >= FStrip->FixedTabs() && AIndex < FStrip->count()) FStrip->removeTab(AIndex);
    }
    qint32 TabCount() const override { return FStrip->count(); }
    void SetActiveTab(qint32 AIndex) override { FStrip->SetActiveTab(AIndex); }
    void Repaint() override { FStrip->update(); }

private:
    TrkSmartTabs* FStrip;
};

// Resizing the button row re-aligns its buttons once, 100 ms after the last resize.
class TRowResizeWatch : public QObject {
public:
    TRowResizeWatch(QObject* AParent, platform::Timer* ATimer) : QObject(AParent), FTimer(ATimer) {}
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Resize) {
            FTimer->setEnabled(false);
            FTimer->setEnabled(true);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    platform::Timer* FTimer;
};

} // namespace

IOverlayPages* TForm1::OverlayPages() {
    if (!FOverlayPages) {
        FrkSmartTabs5 = new TrkSmartTabs(ui->pnLog);
        FrkSmartTabs5->setObjectName(QStringLiteral("rkSmartTabs5"));
        FrkSmartTabs5->setAccessibleName(QStringLiteral("Log and overlays"));
        FrkSmartTabs5->addTab(QStringLiteral("Log"));
        FrkSmartTabs5->SetFixedTabs(1);
        FrkSmartTabs5->SetShowCloseButtons(true);
        FrkSmartTabs5->SetAllowTabMove(false);
        FrkSmartTabs5->OnCloseTab = [this](int AIndex, bool& AClose) { rkSmartTabs5CloseTab(AIndex, AClose); };
        connect(FrkSmartTabs5, &TrkSmartTabs::TabChange, this, [this] { rkSmartTabs5TabChange(); });
        ui->pnLogLayout->insertWidget(0, FrkSmartTabs5);
        FpcOverlay = new THvPageControl2(ui->pnLog);
        FpcOverlay->setObjectName(QStringLiteral("pcOverlay"));
        FpcOverlay->setMinimumHeight(ScaleDPI(90));
        ui->pnLogLayout->addWidget(FpcOverlay);
        FpcOverlay->AddTab(); // the area's own page 0
        FpcOverlay->SetPageIndex(0);
        FpcOverlay->hide();
        FOverlayPages = std::make_unique<TOverlayPages>(FpcOverlay);
        FOverlayTabs = std::make_unique<TWindowOverlayTabs>(FrkSmartTabs5);
    }
    return FOverlayPages.get();
}

IOverlayTabs* TForm1::OverlayTabs() {
    OverlayPages();
    return FOverlayTabs.get();
}

// The strip's "Log" is no component's caption: a language file translates it as a whole text
// in its "TranslationStrings" table. A file without that text gives the built-in caption back.
void TForm1::TranslateLogTab(const QString& ALangFile) {
    if (!FrkSmartTabs5) return;
    const QString builtIn = QStringLiteral("Log");
    QString text;
    if (!ALangFile.isEmpty()) {
        const THvMemIniFile ini(ALangFile);
        if (!ini.ReadError())
            text = lang_1::DequoteValue(ini.ReadString(QStringLiteral("TranslationStrings"), builtIn, QString()));
    }
    FrkSmartTabs5->setTabText(0, text.isEmpty() ? builtIn : text);
}

void TForm1::rkSmartTabs5TabChange() {
    if (!FrkSmartTabs5 || !FpcOverlay) return;
    const int i = FrkSmartTabs5->ActiveTab();
    const bool overlay = i >= 1 && i < FpcOverlay->PageCount();
    if (overlay) FpcOverlay->SetPageIndex(i);
    FpcOverlay->setVisible(overlay);
    ui->lvReport->setVisible(!overlay);
}

void TForm1::rkSmartTabs5CloseTab(int AIndex, bool& AClose) {
    AClose = false;
    if (!FpcOverlay || !FOverlayPages || AIndex < 1 || AIndex >= FpcOverlay->PageCount()) return;
    if (auto* f = dynamic_cast<TOverlayPlaybackFr*>(FOverlayPages->PageFrame(AIndex))) f->Button1->click();
}

void TForm1::CloseOverlayArea() {
    // The overlay players stop (and give the main playlist back) while the window stands.
    TOverlayManager* m = cv_overlay::OverlayManager();
    if (m && FpcOverlay) m->CloseAll();
    if (FpcOverlay)
        while (FpcOverlay->PageCount() > 1) FpcOverlay->DeleteTab(FpcOverlay->PageCount() - 1);
    if (FrkSmartTabs5) {
        while (FrkSmartTabs5->count() > 1) FrkSmartTabs5->removeTab(FrkSmartTabs5->count() - 1);
        FrkSmartTabs5->SetActiveTab(0);
        rkSmartTabs5TabChange();
    }
}

void TForm1::LoadButtonStyles(bool AAlignOnly) {
    QWidget* row = ui->pnPlayback;
    const QList<THvButton*> all{Button("btBreak"),     Button("btShuffle"),    Button("btPrevTrack"),
                                Button("SpeedButton3"), Button("SpeedButton2"), Button("SpeedButton4"),
                                Button("SpeedButton8"), Button("btRepeat"),     Button("btRepeatList")};
    if (!FButtonsFree) {
        // The style places the buttons itself: they leave the row's layout.
        FButtonsFree = true;
        for (THvButton* b : all) {
            ui->pnPlaybackLayout->removeWidget(b);
            b->setMinimumSize(0, 0);
            b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        FtmrPlaybackAlign = std::make_unique<platform::Timer>(100, [this] {
            FtmrPlaybackAlign->setEnabled(false);
            LoadButtonStyles(true);
        });
        FtmrPlaybackAlign->setEnabled(false);
        row->installEventFilter(new TRowResizeWatch(row, FtmrPlaybackAlign.get()));
    }
    TButtonStyleLoader L;
    L.Init(this);
    Button("btBreak")->ShiftCaption = L.FShiftCaption;
    Button("btPrevTrack")->setVisible(L.FCenterAlign);
    if (L.FCenterAlign) {
        const QStringList names{QStringLiteral("break"), QStringLiteral("shuffle"), QStringLiteral("prev"),
                                QStringLiteral("pause"), QStringLiteral("play"),    QStringLiteral("stop"),
                                QStringLiteral("next"),  QStringLiteral("repeat"),  QStringLiteral("repeatlist")};
        if (!AAlignOnly) L.LoadImages(all, names);
        // The microphone button keeps the row's right end.
        const QWidget* mic = row->findChild<QWidget*>(QStringLiteral("MicBtn"));
        const int right = (mic && !mic->isHidden() ? mic->x() : row->width()) - ScaleDPI(9);
        L.AlignCenter(QRect(QPoint(ScaleDPI(9), 0), QPoint(right, row->height() - 1)), all,
                      names, AAlignOnly, false);
    } else {
        const QList<THvButton*> first{Button("SpeedButton2"), Button("SpeedButton8"), Button("SpeedButton3"),
                                      Button("SpeedButton4")};
        const QStringList firstNames{QStringLiteral("play"), QStringLiteral("next"), QStringLiteral("pause"),
                                     QStringLiteral("stop")};
        const QList<THvButton*> second{Button("btRepeat"), Button("btBreak"), Button("btShuffle"),
                                       Button("btRepeatList")};
        const QStringList secondNames{QStringLiteral("repeat"), QStringLiteral("break"), QStringLiteral("shuffle"),
                                      QStringLiteral("repeatlist")};
        const int yc = row->height() / 2;
        if (!AAlignOnly) L.LoadImages(first, firstNames);
        const int x = L.AlignLeft(ScaleDPI(9), yc, first, firstNames);
        if (!AAlignOnly) L.LoadImages(second, secondNames);
        L.AlignLeft(x + ScaleDPI(18), yc, second, secondNames);
    }
    // The style's pictures replace the built-in glyphs; a button without one keeps its glyph.
    if (!AAlignOnly)
        for (THvButton* b : all)
            if (!b->Img_Normal.isNull()) b->Image = QImage();
    // The row is as high as its highest button.
    int h = 0;
    for (THvButton* b : all) h = std::max(h, b->height());
    const int rowHeight = h + ScaleDPI(4);
    if (row->minimumHeight() != rowHeight) row->setMinimumHeight(rowHeight); // its resize aligns again
    for (THvButton* b : all) b->update();
    // The auxiliary players take the same style.
    if (!AAlignOnly)
        for (TAuxPlayerFr* aux : fr_AuxPlayer::GetAuxPlayers()) aux->LoadButtonStyles(L, false);
}
