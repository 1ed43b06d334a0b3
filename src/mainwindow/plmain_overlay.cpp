// The main window's overlay area (the overlay players' pages below the event log) and the
// transport buttons' style.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "HvPageControl.h"
#include "cv_buttonstyle.h"
#include "cv_overlay.h"
#include "fr_AuxPlayer.h"
#include "fr_overlay.h"
#include "hv_utils_dpi.h"
#include "timer.h"

#include <QBoxLayout>
#include <QEvent>

#include <algorithm>

namespace {

using hv_utils::ScaleDPI;

// The overlay pages of the window: until the log and overlay strip chooses among them, the
// area shows while it holds an overlay page, with the newest page in front.
class TWindowOverlayPages : public TOverlayPages {
public:
    explicit TWindowOverlayPages(THvPageControl2* APages) : TOverlayPages(APages), FArea(APages) {}
    IOverlayFrame* AddFramePage() override {
        IOverlayFrame* f = TOverlayPages::AddFramePage();
        ShowNewest();
        return f;
    }
    void DeletePage(qint32 AIndex) override {
        TOverlayPages::DeletePage(AIndex);
        ShowNewest();
    }

private:
    void ShowNewest() {
        const int n = FArea->PageCount();
        FArea->setVisible(n > 1);
        FArea->SetPageIndex(n - 1);
    }
    THvPageControl2* FArea;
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
        FpcOverlay = new THvPageControl2(ui->pnLog);
        FpcOverlay->setObjectName(QStringLiteral("pcOverlay"));
        FpcOverlay->setMinimumHeight(ScaleDPI(90));
        ui->pnLogLayout->addWidget(FpcOverlay);
        FpcOverlay->AddTab(); // the area's own page 0
        FpcOverlay->SetPageIndex(0);
        FpcOverlay->hide();
        FOverlayPages = std::make_unique<TWindowOverlayPages>(FpcOverlay);
    }
    return FOverlayPages.get();
}

void TForm1::CloseOverlayArea() {
    // The overlay players stop (and give the main playlist back) while the window stands.
    TOverlayManager* m = cv_overlay::OverlayManager();
    if (m && FpcOverlay) m->CloseAll();
    if (FpcOverlay)
        while (FpcOverlay->PageCount() > 1) FpcOverlay->DeleteTab(FpcOverlay->PageCount() - 1);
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
