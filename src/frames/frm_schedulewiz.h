// The schedule wizard ("Scheduler Wizard"): builds one action line for an event or a command
// item from the operator's answers on successive cards (play a file, stream, folder or line
// input, generate a playlist, an announcement, an action, a program, a download, a relay).
// Its only result is the text in Res; the caller puts it where it needs it. The dialogs of
// other units (streams, line input, announcements, track lists, programs) come through
// frames_services.
#pragma once
#include "frames_services.h"

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TScheduleWizFrm;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class THvURLLabel;

class TScheduleWizFrm : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleWizFrm(QWidget* AOwner = nullptr);
    ~TScheduleWizFrm() override;

    // The built action line; valid after OK.
    QString Res;

    // What "Next >" does on the card shown.
    void Button2Click();
    // "< Prev": card 0.
    void Button1Click();
    // The card shown (0 .. 6).
    int Card() const;
    // Offers the wizard in a caller's mode (GenOnly: "save the generated playlist" ticked and
    // locked; NoGenerate: the "Generate a playlist" choice and its labels disabled).
    void SetMode(frames_services::TWizardMode AMode);

    // Card 0 choices that open a dialog: true with Res set.
    bool SelectTrackOrPlaylist();
    bool SelectProgram();
    // The preset list; on OK the panel shows the chosen name.
    void SelectPreset();
    // Starts the playlist generator (with the right to use it).
    void Label5Click();

    QStackedWidget* PageControl1;
    QPushButton* Button1; // "< Prev"
    QPushButton* Button2; // "Next >"
    QPushButton* Button3; // "Cancel"
    // Card 0
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton10, *RadioButton4, *RadioButton11,
        *RadioButton9, *RadioButton13, *RadioButton5, *RadioButton12, *RadioButton16, *rbWizRelay;
    // Card 1
    QRadioButton *RadioButton6, *RadioButton7, *RadioButton8, *rbSettingsBackup, *rbChangeEncoderSrc, *rbStopAllOverlays,
        *rbEventGroup;
    QSpinBox *UpDown1, *UpDown2;
    QLineEdit* edBackupFN;
    QPushButton* Button5;
    QComboBox *cbEncSrc, *cbEvGroupAction, *cbEvGroup;
    THvURLLabel* Label2;
    // Card 2
    QRadioButton *rbTeaser, *RadioButton14, *RadioButton15, *RadioButton17;
    // Card 3
    QRadioButton *rbTrackList, *rbGetFile;
    QLabel *Label10, *Label11; // "Folder", "Select track:"
    QLineEdit* edGetFileFolder;
    QPushButton* Button4;
    QComboBox* cbGetFileMethod;
    QCheckBox* chGetFileDelete;
    // Card 4
    QLabel *Label12, *Label13; // "Generate a playlist", "Select template:"
    QLabel* Preset;
    QPushButton* btSelectPreset;
    THvURLLabel* Label5;
    QCheckBox* chGenOnly;
    QLabel* Label14; // "File name"
    QLineEdit* edGenFilename;
    QPushButton* Button6;
    // Card 5
    QLineEdit *edDownloadUrl, *edDownloadSave;
    QCheckBox* chDownloadPodcast;
    QPushButton* Button7;
    // Card 6
    QRadioButton *rbRelayStart, *rbRelayStop;
    QLabel* Label18; // "URL"
    QLineEdit* edRelayURL;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    enum class TStep { Finished, Stay, Show };
    struct TNext {
        TStep Step;
        int Card = 0;
    };
    TNext Card0Next();
    TNext Card1Next();
    TNext Card2Next();
    TNext Card3Next();
    TNext Card4Next();
    void ShowCard(int ACard);
    // The dialog of a special item kind on empty values: true with its item.
    bool SpecialItem(frames_services::TSpecialKind AKind, QString& AItem, bool AEventRes = false);
    bool SaveDialog(const QString& AFilter, const QString& ADefaultExt, QLineEdit* AEdit);
    void UpdateGetFileControls();
    void UpdateGenOnlyControls();
    void UpdateRelayControls();

    std::unique_ptr<Ui::TScheduleWizFrm> FUi;
    QString FMediaFilter;
};

namespace frm_schedulewiz {

// The distinct group names of the scheduler's events without colour tags, sorted, one a line.
QString GetEventGroupNames();
// Fills frames_services' ScheduleWizard hook with this wizard.
void InstallScheduleWizard();
// The wizard owned by AOwner in AMode: true with its action line on OK.
bool ShowScheduleWizard(QWidget* AOwner, frames_services::TWizardMode AMode, QString& ARes);

} // namespace frm_schedulewiz
