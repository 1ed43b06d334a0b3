// The progress window's form (its run: frm_encprogress_run.cpp).
#include "frm_encprogress.h"

#include "com_settings_current.h"
#include "hv_utils_dpi.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "ui_frm_encprogress.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>

// Qt::Window makes this a top-level window even with an owner. The endpoint opens last, because
// its messages end in WMProgress, which uses the label and the progress bar.
TProgFrm::TProgFrm(QWidget* AOwner)
    : QWidget(AOwner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TProgFrm>()) {
    FUi->setupUi(this);
    Label2 = FUi->Label2;
    ProgressBar1 = FUi->ProgressBar1;
    setFixedSize(hv_utils::ScaleDPI(391), hv_utils::ScaleDPI(43));
    const int h = hv_utils::ScaleDPI(6), v = hv_utils::ScaleDPI(4);
    layout()->setContentsMargins(h, v, h, v);
    OpenEndpoint();
}

TProgFrm::~TProgFrm() {
    // The endpoint was built on a reference to FWindow, so it is closed and destroyed before the
    // message window goes.
    if (FEndpoint) FEndpoint->close();
    FEndpoint.reset();
    FWindow.reset();
}

void TProgFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    // Centred on the window that opened it, at the first show.
    if (!FPlaced) {
        // Set once, so a window that the operator has moved is not centred again when it is shown
        // later. Without an owner or active window, no position is set.
        FPlaced = true;
        QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (owner && owner != this)
            move(owner->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    QWidget::showEvent(AEvent);
}
