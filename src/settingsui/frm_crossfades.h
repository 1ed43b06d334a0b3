// The crossfades window ("Crossfades"): the mix, fade-in and fade-out times of general music
// (file type 1, written when the window closes) and of each user file type (written at once,
// one value per change). One modeless window at most; closing it starts the main window's
// delayed profile save.
#pragma once
#include "HvAccessibleControls.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TCrossfadeFrm;
}
class QCheckBox;
class QListWidget;
class TPlFileType;

namespace settingsui {
class ISettingsHost;
}

// A time box of the window (0-60 s): a number typed above the maximum is kept while it is
// typed and becomes the maximum when the typing ends (focus moved, Enter), instead of losing
// the key that passed the maximum.
class TCrossfadeTimeBox : public THvNumberBox {
    Q_OBJECT
public:
    using THvNumberBox::THvNumberBox;
    QValidator::State validate(QString& AText, int& APos) const override;
    void fixup(QString& AText) const override;

private:
    // The typed number when it lies above the maximum.
    bool AboveMaximum(const QString& AText) const;
};

class TCrossfadeFrm : public QDialog {
    Q_OBJECT
public:
    TCrossfadeFrm(settingsui::ISettingsHost& AHost, QWidget* AParent = nullptr);
    ~TCrossfadeFrm() override;

    // The file-type list (names of types 2 .. last in their colours), its first entry chosen.
    void FillFileTypes();
    // The chosen type into the file-type controls.
    void lbFileTypesClick();
    // A file-type control changed: the enabling rules, then that one value into the chosen
    // type (by the control's tag 1 .. 11).
    void FileTypeControlChanged(QObject* AControl);
    void ApplyEnablingRules();
    // The music group from and into file type 1.
    void LoadMusic();
    void StoreMusic();
    void btFadingSettingsClick();
    void btEditFileTypesClick();

    QListWidget* lbFileTypes = nullptr;
    bool SkipFTUpdate = false;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Closing (any way): the music group into file type 1, the delayed profile save, the
    // window freed.
    void done(int AResult) override;

private:
    TPlFileType* ChosenType() const;
    std::unique_ptr<Ui::TCrossfadeFrm> FUi;
    settingsui::ISettingsHost& FHost;
    bool FShown = false;
    bool FClosed = false;
    // The music group's number boxes as LoadMusic left them (mix, fade out, fade in, mix-point
    // level): a box still showing that leaves its value alone, whatever the box's precision.
    double FMusicLoaded[4] = {};
};

namespace frm_crossfades {

// Creates the window on first use (no owner) and shows it; later calls show the same window.
void ShowCrossfadesWindow(settingsui::ISettingsHost& AHost);
// The open window, or nullptr.
TCrossfadeFrm* CrossfadesWindow();

} // namespace frm_crossfades
