// "Jingles list": the ten quick-jingle files (rows 1..9, 0), the playlist level while a jingle
// plays, the jingles' fade times and "Play only one jingle at a time"; loads and saves the ten
// assignments as a jingle list file (.lst: UTF-16 LE with a byte-order mark, ten CR LF lines).
#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;
class THvNumberBox;
class TProfileStd;

class TfrmJinList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJinList(QWidget* AOwner = nullptr);

    QTreeWidget* ListView1; // ten rows: caption, file name, full path (zero width)
    QPushButton* btSelect;
    QPushButton* btRemove;
    QPushButton* btListen;
    QPushButton* btLoad;
    QPushButton* btSave;
    QLabel* Label1; // "Playlist volume while a jingle plays:"
    QSlider* tbVol;
    QLabel* lbVol;
    QLabel* Label2; // "Fade in:"
    THvNumberBox* nbFadeIn;
    QLabel* Label3; // "Fade out:"
    THvNumberBox* nbFadeOut;
    QCheckBox* chOnlyOne;
    QPushButton* btOK;
    QPushButton* btCancel;
    QTimer* Timer1; // enables the row buttons while a row is selected
    QString LastDir;

    // The rows' paths, ten entries.
    QStringList Paths() const;
    void SetPaths(const QStringList& APaths);
    // Reads / writes a list file; false with the message shown on a stream error. A file
    // holding control characters other than TAB, CR and LF is not a list: the same message,
    // rows cleared.
    bool LoadList(const QString& AFileName);
    bool SaveList(const QString& AFileName);
    // Fills the dialog from the profile; Store writes it back.
    void Load(TProfileStd* AProfile);
    void Store(TProfileStd* AProfile);

    static QString DefaultFolder();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void SelectClick();
    void UpdateButtons();
    TProfileStd* FProfile = nullptr;
};

namespace frm_jinlist {

// What "Load list..." reads of a file: ten paths of the longest a system allows (4,095
// characters) as "Save list..." writes them, UTF-16 with CR LF, take 82 kB.
inline constexpr qint64 kMaxListBytes = 128 * 1024;

// The modal dialog on the current profile; OK stores it and calls AStored (the main window's
// jingle buttons). True on OK.
bool ShowJingleListDialog(QWidget* AOwner, const std::function<void()>& AStored);

} // namespace frm_jinlist
