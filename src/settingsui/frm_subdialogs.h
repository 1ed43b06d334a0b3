// The small sub-dialogs of the settings cards:
// - "Select": the file types (2 .. last) a file type's skip list names;
// - "Mic Bed": the microphone bed file, its condition and level;
// - "File type bed": a file type's bed files and level;
// - "Nowplaying Colors": the now-playing bar's four colours and two switches, kept whichever
//   way the window closes.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TSelectFTFrm;
class TMicBedFrm;
class TFileTypeBedFrm;
class TNpColorsFrm;
} // namespace Ui
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class TColorPickBox;
class TLBar;
class THvNumberBox;
class TPlFileType;

class TSelectFTFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectFTFrm(QWidget* AParent = nullptr);
    ~TSelectFTFrm() override;

    // The list edited (set by the opener before showing).
    QStringList* FTList = nullptr;
    void FillList();
    void btOKClick();

    QTreeWidget* lvFileTypes = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TSelectFTFrm> FUi;
};

class TMicBedFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMicBedFrm(QWidget* AParent = nullptr);
    ~TMicBedFrm() override;

    void btBedClick();
    void btOKClick();

    QLineEdit* edBed = nullptr;
    QCheckBox* chWhenNoMusic = nullptr;
    THvNumberBox* edLevel = nullptr;

private:
    std::unique_ptr<Ui::TMicBedFrm> FUi;
};

class TFileTypeBedFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFileTypeBedFrm(QWidget* AParent = nullptr);
    ~TFileTypeBedFrm() override;

    // The bed files (one per line) and level, with the caption of the opener's level label.
    void SetBed(const QString& AFileNames, int ALevel, const QString& ALevelCaption);
    QString BedFileNames() const;
    int BedLevel() const;
    void btAddClick();
    void btRemoveClick();

    QListWidget* lbFiles = nullptr;
    TLBar* lbLevel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TFileTypeBedFrm> FUi;
};

// The now-playing bar's look as the View card holds it: colours $BBGGRR (0x1FFFFFFF = not set)
// and switches -1 not set, 0, 1.
struct TNpColors {
    qint32 Waveform = 0x1FFFFFFF;
    qint32 Spectrum = 0x1FFFFFFF;
    qint32 PlayedFill = 0x1FFFFFFF;
    qint32 PlayedPos = 0x1FFFFFFF;
    int HidePlayedFill = -1;
    int TitleOnTop = -1;
};

class TNpColorsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TNpColorsFrm(QWidget* AParent = nullptr);
    ~TNpColorsFrm() override;

    void SetColors(const TNpColors& AColors);
    TNpColors Colors() const;

    TColorPickBox* cbWaveformColor = nullptr;
    TColorPickBox* cbSpectrumColor = nullptr;
    TColorPickBox* cbPlayedFillColor = nullptr;
    TColorPickBox* cbPlayedPosColor = nullptr;
    QCheckBox* chHidePlayedFill = nullptr;
    QCheckBox* chTitleOnTop = nullptr;

private:
    std::unique_ptr<Ui::TNpColorsFrm> FUi;
};

namespace frm_subdialogs {

// Audio files chosen in the file picker (several with AMultiple); empty when cancelled.
QStringList PickAudioFiles(bool AMultiple);

// The file types of a skip list; true (the list changed) on OK.
bool SelectFileTypes(QWidget* AOwner, QStringList& AList);
// The microphone bed; true on OK (the settings stored).
bool ShowMicBed(QWidget* AOwner);
// A file type's bed (the caller refuses file types 0 and 1); true on OK (stored).
bool ShowFileTypeBed(QWidget* AOwner, TPlFileType& AFileType, const QString& ALevelCaption);
// The now-playing colours, taken back however the window closes.
void ShowNowPlayingColors(QWidget* AOwner, TNpColors& AColors);

} // namespace frm_subdialogs
