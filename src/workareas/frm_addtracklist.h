// "Add Track List": a track-list source (playlist file or folder) with its selection mode and
// option flags, the source's current position, and "Create event..." for a scheduler event
// that advances a series.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfrmAddTrackList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddTrackList(QWidget* AOwner = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1; // the source path
    QPushButton* btPlaylist; // "Select playlist..."
    QPushButton* btFolder;   // "Select folder..."
    QRadioButton* rbRandom;
    QRadioButton* rbInOrder;
    QRadioButton* rbSeries;
    QCheckBox* chRecurse;
    QCheckBox* chIgnoreRepeat;
    QLabel* lbPosition;
    QSpinBox* edPosition;
    QPushButton* btRepeat; // "Repeat protection..."
    QPushButton* btCreateEvent;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

    qint32 FPosition = 1;
    bool FPosChanged = false;
    QString _res;
    // Set by the schedule wizard: "Create event..." closes with the event's command line.
    bool EventRes = false;

    // The option flags of the controls (1 random, 4 recurse, 8 ignore repeat rules, 16 series).
    int Flags() const;
    // Fills the controls from an item.
    void PreFill(const QString& AItem);
    // Enables the controls by the mode; shows "Create event..." for a path in order or series.
    void ModeChanged();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void accept() override;

private:
    void CreateEventClick();
    QString Source() const;
};

namespace frm_addtracklist {

bool ShowAddTrackListDialog(QString& ItemText, const QString& Item, bool AEventRes = false, QWidget* AOwner = nullptr);

} // namespace frm_addtracklist
