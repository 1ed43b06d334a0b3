// "TrackList Repeat Protection": the repeat-protection rules of track lists (player settings);
// the base of the sweepers' rules dialog. Each time row is a check box, a minutes box
// (0..20160) with a drop-down of intervals and a label showing the time in days and hours.
#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

class TRepeatRulesFrm : public QDialog {
    Q_OBJECT
public:
    struct TRow {
        QCheckBox* Check;
        QSpinBox* UpDown;
        QToolButton* Drop;
        QLabel* Label;
    };
    QList<TRow> Rows;
    QMenu* pmInterval;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp = nullptr;

    // Sets the row's minutes and refreshes its label.
    void SetMinutes(int ARow, int AMinutes);

protected:
    TRepeatRulesFrm(QWidget* AOwner, const char* AName, const QString& ACaption);
    TRow AddRow(const char* ACheckName, const QString& ACaption, const char* ABoxName, const char* ALabelName);
    void FinishLayout(const QString& AHelpTopic);
    void showEvent(QShowEvent* AEvent) override;
    QVBoxLayout* FRowsLayout;
    QVBoxLayout* FExtraLayout;

private:
    int FMenuRow = -1;
};

class TfrmRepeat : public TRepeatRulesFrm {
    Q_OBJECT
public:
    explicit TfrmRepeat(QWidget* AOwner = nullptr);
    QCheckBox* chCheckLastPlayed;
    QPushButton* btArtists; // "Multiple Artists"

    void Load();
    void Store();

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_repeat {

// The modal dialog; OK stores the nine values in the player settings. True on OK.
bool ShowTrackListRepeatDialog(QWidget* AOwner = nullptr);

} // namespace frm_repeat
