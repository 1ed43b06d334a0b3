// The auxiliary player's settings dialog: its output ("None", "Main soundcard", "AUX1",
// "AUX2"), whether it lowers the main playlist while it plays, and to which level.
// Main thread only.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class TPlaylistTab;

class TAuxSettingsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAuxSettingsFrm(QWidget* AParent = nullptr);

    // The tab's three settings into the controls; an output outside the list selects nothing.
    void LoadFrom(const TPlaylistTab& ATab);
    void StoreTo(TPlaylistTab& ATab) const;

    QLabel* Label1;
    QListWidget* lbOutput;
    QCheckBox* chAttMainPlaylist;
    QLabel* Label2;
    QSlider* tbLevel;
    QLabel* lbLevel;
    QPushButton* Button1;
    QPushButton* Button2;
};
