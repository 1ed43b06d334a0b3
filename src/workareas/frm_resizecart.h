// "Resize Cart Wall": a new column and row count (1..20 each) for a cart wall.
#pragma once
#include <QDialog>

class QSpinBox;
class TCartPanel;

class TResizeCartFrm : public QDialog {
    Q_OBJECT
public:
    explicit TResizeCartFrm(QWidget* AParent = nullptr);

    QSpinBox* UpDown1; // columns
    QSpinBox* UpDown2; // rows
};

namespace frm_resizecart {

// Asks for the panel's new grid, starting at its current counts; OK resizes it keeping every
// cart in its row and column. True on OK.
bool ChangeCartGrid(TCartPanel* Panel);

} // namespace frm_resizecart
