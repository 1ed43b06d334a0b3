// The progress window ("Encoding files...") of the file converter: it starts the outside
// conversion program once per file and follows it through the progress message on a bus
// endpoint of its own, which takes only that message.
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TProgFrm;
}
namespace platform {
class MessageWindow;
}
namespace platform::bus {
class Endpoint;
}
class QLabel;
class QProgressBar;

namespace frm_encprogress {

// The message of the progress window: wParam 0 the current file's length (lParam), 1 the
// progress (lParam; the answer is 1 when the operator asked to stop), 2 the file finished (or
// the run starts).
inline constexpr quint32 WM_ENCODER_PROGRESS = 0x806C;

} // namespace frm_encprogress

// The progress window. The caller fills FilesList, sets curfile 0 and maxfile, shows it and
// sends it WM_ENCODER_PROGRESS kind 2. Closed during a run it hides and asks the conversion
// program to stop at its next progress message; once the run is over, a close frees it. A
// conversion program that cannot start ends the run at once: an "Error" box says why and the
// window is freed.
class TProgFrm : public QWidget {
    Q_OBJECT
public:
    explicit TProgFrm(QWidget* AOwner = nullptr);
    ~TProgFrm() override;

    // The progress message (kinds 0, 1, 2); its result goes back to the sender.
    qintptr WMProgress(quintptr AKind, qintptr AValue);
    // Starts the conversion program for FN (nothing when the run is over).
    void StartEncoding();
    void UpdateCaption();
    // The close: stop asked, freed when the run is over, else hidden.
    void CloseWindow();
    // The endpoint the conversion program reports to (0 when it could not open).
    quint32 EndpointId() const;
    // The in-process sender (the starter's kind 2).
    qintptr Send(quintptr AKind, qintptr AValue);

    QString FN, cmd, outdir, ext, preset;
    bool EncStopFlag = false;
    bool Interrupted = false;
    qint32 curfile = 0;
    qint32 maxfile = 0;
    QStringList FilesList;

    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    // Escape closes the window as its close button does.
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void OpenEndpoint();
    bool FPlaced = false;
    std::unique_ptr<Ui::TProgFrm> FUi;
    std::unique_ptr<platform::MessageWindow> FWindow;
    std::unique_ptr<platform::bus::Endpoint> FEndpoint;
};
