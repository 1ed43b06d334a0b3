// The progress window's run: the conversion program started once per file, its progress
// messages, the stop asked by closing the window (the form: frm_encprogress.cpp).
#include "frm_encprogress.h"

#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "service_hooks.h"
#include "ui_service.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

void TProgFrm::OpenEndpoint() {
    FWindow = std::make_unique<platform::MessageWindow>([this](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
        return AMsg == frm_encprogress::WM_ENCODER_PROGRESS ? WMProgress(AWParam, ALParam) : 0;
    });
    // Only the progress message comes in from outside.
    FEndpoint = std::make_unique<platform::bus::Endpoint>(*FWindow, QSet<quint32>{frm_encprogress::WM_ENCODER_PROGRESS});
    QString why;
    if (!FEndpoint->openAny(&why)) {
        cv_report::AddReport(QStringLiteral("The conversion program cannot report its progress: ") + why, rtError);
        FEndpoint.reset();
    }
}

quint32 TProgFrm::EndpointId() const { return FEndpoint && FEndpoint->isOpen() ? FEndpoint->id() : 0; }

qintptr TProgFrm::Send(quintptr AKind, qintptr AValue) { return FWindow->send(frm_encprogress::WM_ENCODER_PROGRESS, AKind, AValue); }

qintptr TProgFrm::WMProgress(quintptr AKind, qintptr AValue) {
    switch (AKind) {
    case 0:
        ProgressBar1->setMaximum(int(std::clamp<qintptr>(AValue, 0, INT_MAX)));
        return 0;
    case 1:
        ProgressBar1->setValue(int(std::clamp<qintptr>(AValue, ProgressBar1->minimum(), ProgressBar1->maximum())));
        if (EncStopFlag) {
            Interrupted = true;
            return 1;
        }
        return 0;
    case 2:
        break;
    default:
        return 0;
    }
    if (Interrupted) {
        CloseWindow();
        return 0;
    }
    ProgressBar1->setMaximum(10);
    ProgressBar1->setValue(0);
    ++curfile;
    if (curfile > FilesList.size()) {
        Interrupted = true;
        CloseWindow();
        return 0;
    }
    const TProfile* profile = com_settings::CurrentProfile();
    cmd = QStringLiteral("plugins/") + (profile ? profile->enc_command : QString());
    outdir = profile ? profile->enc_outdir : QString();
    preset = profile ? profile->enc_prsname : QString();
    ext = profile ? profile->enc_ext : QString();
    if (EncStopFlag) Interrupted = true;
    FN = FilesList.at(curfile - 1);
    StartEncoding();
    if (EncStopFlag) CloseWindow();
    return 0;
}

void TProgFrm::StartEncoding() {
    if (Interrupted) {
        CloseWindow();
        return;
    }
    UpdateCaption();
    Label2->setText(preset);
    // An argument list, never a shell: the window's endpoint, the file, the output folder, the
    // extension and the command line.
    const QStringList args{QString::number(EndpointId()), FN, outdir, ext, cmd};
    const QString error =
        ui::service().startProcess(ui::ProcessRequest{dm_player::ConverterPath(), args, QDir::currentPath()}, nullptr);
    if (error.isEmpty()) return;
    // Nothing will report progress: the run ends here, the operator is told why, and the
    // window goes with its endpoint.
    const QString text = QStringLiteral("Unable to start Converter. Error: ") + error;
    cv_report::AddReport(text, rtError);
    Interrupted = true;
    EncStopFlag = true;
    hide();
    hv_utils::MyMessageBox(text, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
    CloseWindow();
}

void TProgFrm::UpdateCaption() {
    setWindowTitle(QStringLiteral("Encoding file %1 of %2...").arg(curfile).arg(maxfile) +
                   (EncStopFlag ? QStringLiteral(" [terminating]") : QString()));
}

void TProgFrm::CloseWindow() {
    EncStopFlag = true;
    UpdateCaption();
    hide();
    // Freed once the run is over; until then a conversion may still report.
    if (Interrupted) deleteLater();
}

void TProgFrm::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        CloseWindow();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TProgFrm::closeEvent(QCloseEvent* AEvent) {
    AEvent->ignore();
    CloseWindow();
}
