// The teaser dialog: builds or edits a "TEASER=" string (three jingles, where the tracks come
// from and how many, shuffling, automatic hooks, a tag filter), with named presets in
// "Presets/Teasers/" of the data folder. EditTeaser opens it for one modal use.
#pragma once
#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class THvEdit;
class THvNumberBox;
class TTagsList;
class TPresetManager;

class TTeaserFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTeaserFrm(QWidget* AParent = nullptr);
    ~TTeaserFrm() override;

    // Reading builds the string from the controls. Writing an empty text only ticks the two
    // shuffle boxes; an unparsable one changes nothing; a valid one sets every control.
    QString TeaserString() const;
    void SetTeaserString(const QString& AValue);

    // Preset actions (the "Preset" menu's entries).
    void LoadPreset(const QString& AFile);
    void SavePreset();

    THvEdit* edStart;
    QPushButton* btFStart;
    THvEdit* edTransition;
    QPushButton* btFTrans;
    THvEdit* edEnd;
    QPushButton* btFEnd;
    QRadioButton* rbComingUp;
    QRadioButton* rbFolder;
    QLabel* lbTracksAhead;
    THvNumberBox* uTracksAhead;
    THvEdit* edTrackFolder;
    QPushButton* btFSrc;
    QCheckBox* chSubfolders;
    QLabel* lbTrackCnt;
    THvNumberBox* uTrackCnt;
    QCheckBox* chShuffle;
    QCheckBox* chAutoHook;
    QLabel* lbDuration;
    THvNumberBox* uAutoHookLen;
    QLabel* lbSec;
    QCheckBox* chShuffleTransition;
    QCheckBox* chTagsFilter;
    TTagsList* TagsList1;
    QPushButton* btPreset;
    QPushButton* btSettings;
    QPushButton* btHelp;
    QPushButton* btOK;
    QPushButton* btCancel;

    QMenu* PresetMenu;
    QMenu* LoadMenu;
    QMenu* DeleteMenu;
    // The "..." menu (shown below the button pressed last); its file entry is hidden for the
    // track source.
    QMenu* PathMenu;
    QAction* acSelectFolder;
    QAction* acSelectPlaylist;
    QAction* acSelectFile;
    THvEdit* CurEdit = nullptr;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void UpdateEnabled();
    void ShowPathMenu(QPushButton* AButton, THvEdit* AEdit);
    void SelectFolder();
    void SelectPlaylist();
    void SelectFile();
    QString PresetFolder() const;

    std::unique_ptr<TPresetManager> FPresetManager;
};

namespace frm_teaser {

// Bit 0 of the flags: no "Settings..." button.
inline constexpr int kNoSettings = 1;

// Opens the dialog with Initial (the profile's last teaser string when empty); on OK puts the
// string into Teaser and remembers it in the profile, true. Otherwise false, Teaser empty.
bool EditTeaser(QString& Teaser, const QString& Initial, int Flags, QWidget* AParent = nullptr);
// Puts this dialog behind the frames' special-item dialog for teaser items (Settings shown when
// the editor asks for it; the title comes back empty); other kinds go on to the hook installed
// before.
void InstallTeaserItemDialog();

} // namespace frm_teaser
