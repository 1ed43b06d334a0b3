// "Multiple Artists": whether artist names are split into individual artists for repeat
// protection, and the separators (one per line).
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TMultipleArtistsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMultipleArtistsFrm(QWidget* AOwner = nullptr);

    QCheckBox* CheckBox1; // "Extract individual artists for repeat protection"
    QLabel* Label1;       // "Artist separators (one per line)"
    QPlainTextEdit* Memo1;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_artists {

// OK stores both settings and drops the track lists' cached separators. True on OK.
bool ShowMultipleArtistsDialog(QWidget* AOwner = nullptr);

} // namespace frm_artists
