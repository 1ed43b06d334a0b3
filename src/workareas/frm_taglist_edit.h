// The tag dialog ("Tag"): name and colour of one tag definition, opened by the tag selection
// dialog for a new definition (FEditIdx -1) or an existing one. OK refuses a name that is
// empty without its square brackets, or that another definition already has (letter case
// ignored), with the dialog left open.
#pragma once
#include "cv_taglist.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
namespace Ui {
class TEditTagFrm;
}

class TEditTagFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEditTagFrm(QWidget* AOwner = nullptr);
    ~TEditTagFrm() override;

    const TCVTrackTags* FTags = nullptr; // the definitions being edited (not owned)
    int FEditIdx = -1;                   // the definition being edited; -1 for a new one

    // The colour box: "Custom..." (the colour dialog), the sixteen standard colours, then the
    // extended ones, each with its name. A colour not in the list becomes the custom entry.
    TColor SelectedColor() const;
    void SetSelectedColor(TColor AColor);

    void btOKClick();

    QLineEdit* edName = nullptr;
    QComboBox* cbColor = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void cbColorActivated(int AIndex);
    void SetCustomColor(TColor AColor);

    int FLastColorIndex = 0;
    std::unique_ptr<Ui::TEditTagFrm> FUi;
};
