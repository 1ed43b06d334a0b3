/*
 * Shows a small modeless dialog that is driven by messages sent to the handle ShowProgressWindow
 * returns. OnMessage turns them into bar changes, and only its closing message sets B, without
 * which closeEvent and reject keep the window open. Closing also deletes the dialog.
 */
#include "frm_backupprogress.h"

#include "timer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TBackupProgressFrm::TBackupProgressFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BackupProgressFrm"));
    setWindowTitle(QStringLiteral("Settings backup and restore"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(393, 56);
    auto* lay = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Please wait..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 0); // marquee
    ProgressBar1->setTextVisible(false);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setVisible(false);
    lay->addWidget(Label1);
    lay->addWidget(ProgressBar1);
    lay->addWidget(Button1);
    Timer1 = new platform::Timer(100, [this] { Timer1Timer(); }, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    FWin = new platform::MessageWindow([this](quint32 m, quintptr w, qintptr l) { return OnMessage(m, w, l); }, this);
}

TBackupProgressFrm::~TBackupProgressFrm() = default;

void TBackupProgressFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (NormalProgress) ProgressBar1->setRange(0, 100);
    // Otherwise the bar runs as Qt's busy indicator; Timer1 is kept for styles without one.
}

void TBackupProgressFrm::Timer1Timer() {
    // Has to come first: with the busy range 0 to 0 the maximum is 0 and the remainder below would
    // divide by zero.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue((ProgressBar1->value() + 1) % ProgressBar1->maximum());
}

void TBackupProgressFrm::closeEvent(QCloseEvent* e) {
    if (B) e->accept();
    else e->ignore();
}

// Esc arrives here and not in closeEvent, so it needs the same check.
void TBackupProgressFrm::reject() {
    if (B) QDialog::reject();
}

qintptr TBackupProgressFrm::OnMessage(quint32 msg, quintptr wParam, qintptr lParam) {
    if (msg != platform::msg::WM_APP) return 0;
    switch (wParam) {
    case 0:
        // close() runs closeEvent at once, so B must be set before it. The deletion waits for the
        // event loop, so the object still exists when this handler returns.
        B = true;
        close();
        break;
    case 1:
        // Stopped first, since another tick would turn the full bar into (100 + 1) % 100 = 1.
        Timer1->setEnabled(false);
        ProgressBar1->setRange(0, 100);
        ProgressBar1->setValue(100);
        break;
    case 2:
        ProgressBar1->setRange(0, 100);
        // Clamped before narrowing to int, so 150 shows as 100 and a huge value cannot wrap.
        ProgressBar1->setValue(int(std::clamp<qintptr>(lParam, 0, 100)));
        break;
    default: break;
    }
    return 0;
}

namespace frm_backupprogress {

platform::MessageWindow::Handle ShowProgressWindow(bool NormalProgress) {
    auto* f = new TBackupProgressFrm(QApplication::activeWindow());
    // Must be set before show(), because showEvent reads it to choose between percent and busy
    // display.
    f->NormalProgress = NormalProgress;
    f->show();
    return f->Handle();
}

} // namespace frm_backupprogress
