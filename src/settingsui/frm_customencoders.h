// The custom encoders ("Custom encoders"): the user's command-line encoders of the broadcast
// settings, edited live. Add appends "ENC<n>"; editing a field writes the selected encoder at
// once; Delete (after the question) removes it and, in the same outputs-lock section, moves
// the outputs' formats: an output on the deleted encoder falls back to MP3, one on a later
// encoder follows it down.
#pragma once
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TCustomEncodersFrm;
}
class QLineEdit;
class QListWidget;
class QPushButton;
class TBroadcastSettings;

class TCustomEncodersFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCustomEncodersFrm(QWidget* AParent = nullptr);
    ~TCustomEncodersFrm() override;

    TBroadcastSettings* BroadcastSettings = nullptr;
    QString FStrConfirm = QStringLiteral("Are you sure?");
    bool InUpdate = false;

    // The list from the settings, and the fields of the selected entry.
    void FillList();
    void SelectionChanged();
    void btAddClick();
    void btDeleteClick();

    QListWidget* lbEncoders = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edCommandLine = nullptr;
    QLineEdit* edMimeType = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btDelete = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FieldsEdited();
    std::unique_ptr<Ui::TCustomEncodersFrm> FUi;
};

namespace frm_customencoders {
// Shows the dialog over the settings' custom encoders (message 31 as the question); the
// caller refreshes what shows the encoders' names afterwards.
void ShowCustomEncoders(QWidget* AOwner);
// Deletes custom encoder AIndex and renumbers the outputs' formats, inside the outputs lock.
void DeleteCustomEncoder(TBroadcastSettings& ASettings, int AIndex);
} // namespace frm_customencoders
