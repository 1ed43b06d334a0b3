// The tag removal dialog ("Delete tags"): the caller's tags, each row in its colour (white
// when it has none), several selectable; OK (or a double click) returns the selected ones.
#pragma once
#include "HvTagsList.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QPushButton;
class TTagListView;
namespace Ui {
class TTagDeleteFrm;
}

class TTagDeleteFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTagDeleteFrm(QWidget* AOwner = nullptr);
    ~TTagDeleteFrm() override;

    QStringList FTags;       // the tags offered (filled by the caller)
    TTagColorMap FTagColors; // tag name (exact or lower case) -> colour

    // Translates, fills the list and restores the dialog's size.
    void FormShow();
    // Captions of the selected rows, in list order.
    QStringList SelectedTags() const;
    void done(int r) override;

    TTagListView* LV = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    std::unique_ptr<Ui::TTagDeleteFrm> FUi;
};
