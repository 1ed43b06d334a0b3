// The encoder editor ("Encoder"): every stored field of one streaming output on four pages
// (Connection, Station Info, Metadata, Statistics). Nothing is written before OK, which
// stores the output inside the outputs lock (appending it when new) and, when a field the
// connection depends on changed on an enabled, running output with broadcasting on, asks
// whether to reconnect it now.
//
// Format numbers: list positions 0-5 are MP3 .. OPUS (0-5), the custom encoders follow from
// position 6 (number 7 + k), and a "WMA" item (number 6) is appended while the server string
// names a Windows Media server.
#pragma once
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class TEncoderEditFrm;
}
class QCheckBox;
class QRadioButton;
class QComboBox;
class QLabel;
class QLineEdit;
class TBroadcastSettings;
class TBroadcastOutput;

namespace settingsui {
class ISettingsHost;
}

class TEncoderEditFrm : public QDialog {
    Q_OBJECT
public:
    TEncoderEditFrm(QWidget* AOwner, settingsui::ISettingsHost& AHost);
    ~TEncoderEditFrm() override;

    using TEncoderFrmInit = std::function<void(QWidget*)>;

    // Set by the opener before showing.
    int Idx = -1;
    TBroadcastSettings* BroadcastSettings = nullptr;
    QString HelpFilePath;
    QString LangFilePath;
    QString LangFileSect = QStringLiteral("Settings.Captions");
    TEncoderFrmInit InitFunction;
    // The reconnect question (its caption is set by the opener).
    QLabel* sConfirm = nullptr;

    // Translation, the custom encoders' names and the fields of output Idx.
    void FormShow();
    // Stores the output; false leaves the dialog open (never: the editor checks nothing).
    void OkClick();
    // The connection wizard over this editor's server and password.
    void lbEncoderWizardClick();

    // The Windows Media rule on a changed server text.
    void ServerChanged();
    void FormatChanged();
    bool EncoderChanged() const { return FEncoderChanged; }

    // List position <-> stored format number (-1: no position stands for it).
    int FormatOfPosition(int APosition) const;
    int PositionOfFormat(int AFormat) const;

    // Controls the wizard reads and writes.
    QLineEdit* edServer = nullptr;
    QLineEdit* edPassword = nullptr;
    QComboBox* cbFormat = nullptr;
    QComboBox* cbBitrate = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QComboBox* cbChannels = nullptr;
    QComboBox* cbEncoding = nullptr;
    QRadioButton* rbStatsOther = nullptr;
    QLineEdit* edStatsAddress = nullptr;
    QLineEdit* edStatsPort = nullptr;
    QComboBox* cbStatsType = nullptr;
    QLineEdit* edStatsMount = nullptr;
    QLineEdit* edStatsPassword = nullptr;
    Ui::TEncoderEditFrm& Form() const { return *FUi; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void LoadOutput(const TBroadcastOutput& AOutput);
    void StoreOutput(TBroadcastOutput& AOutput) const;
    void StatsChoiceChanged();
    void StatsTypeChanged();
    void Changed();
    std::unique_ptr<Ui::TEncoderEditFrm> FUi;
    settingsui::ISettingsHost& FHost;
    bool FEncoderChanged = false;
    bool FShown = false;
    int FStoredFormat = -1;
    // The reconnect box as LoadOutput left it (whole seconds; -1: nothing loaded): a box still
    // showing that keeps the output's milliseconds.
    double FLoadedReconnect = -1;
};

namespace frm_encoderedit {
// The editor over output AIdx (-1: a new one) of ASettings, modal over AOwner, as the
// settings dialog opens it (message 47 as the reconnect question); true when confirmed.
bool ShowEncoderEditor(QWidget* AOwner, TBroadcastSettings& ASettings, int AIdx, settingsui::ISettingsHost& AHost);
} // namespace frm_encoderedit
