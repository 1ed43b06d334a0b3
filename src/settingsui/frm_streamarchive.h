// The stream archive's two windows: the settings dialog (source, codec, file-name template,
// segments) and the record panel (Rec, Stop, the recording indicator and time, the
// keep-state option, "Settings..."). Changes take effect at the next recording or segment.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TStreamArchiveFrm;
class TStreamarchiveUIFrm;
} // namespace Ui
namespace platform {
class Timer;
}

class TStreamArchiveFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStreamArchiveFrm(QWidget* AParent = nullptr);
    ~TStreamArchiveFrm() override;

    // The settings into the controls (done on construction).
    void LoadSettings();
    void FormatChange();
    void UpdateExample();
    void Button17Click();
    // Stores the settings; false when the operator keeps the dialog open (the file exists and
    // the overwrite was not confirmed).
    bool Button1Click();
    // The example's full text (the label shows it shortened).
    QString Example() const { return FExample; }
    Ui::TStreamArchiveFrm* Form() const { return FUi.get(); }

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TStreamArchiveFrm> FUi;
    QString FExample;
};

class TStreamarchiveUIFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStreamarchiveUIFrm(QWidget* AParent = nullptr);
    ~TStreamarchiveUIFrm() override;

    void UpdateState(bool AShowTime);
    void btRecClick();
    void btStopClick();
    void btSASettingsClick();
    // The indicator's state: the main archive records.
    bool IndicatorOn() const { return FIndicator; }
    Ui::TStreamarchiveUIFrm* Form() const { return FUi.get(); }

protected:
    void done(int AResult) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void TimerTick();
    std::unique_ptr<Ui::TStreamarchiveUIFrm> FUi;
    std::unique_ptr<platform::Timer> FTimer;
    int FTimerPassCnt = 0;
    bool FIndicator = false;
};

namespace frm_streamarchive_ui {
// Creates the panel (owned by AOwner) when none exists, then shows it, modeless.
void ShowStreamArchiveWindow(QWidget* AOwner);
// The open panel, or null.
TStreamarchiveUIFrm* StreamArchiveWindow();
} // namespace frm_streamarchive_ui
