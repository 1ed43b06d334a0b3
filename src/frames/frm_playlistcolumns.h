// The column chooser of a playlist list ("Select playlist columns"): one ticked row per
// column, in index order, captioned as the column is; OK shows the ticked columns and hides
// the others, then the first visible column becomes the main one. Cancel changes nothing.
#pragma once
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TPlaylistColumnsFrm;
}
class QListWidget;
class QPushButton;
class QTreeView;

class TPlaylistColumnsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPlaylistColumnsFrm(QWidget* AParent = nullptr);
    ~TPlaylistColumnsFrm() override;

    // Shows the dialog modally for AListView's columns; the modal result.
    static int ShowForm(QTreeView* AListView);

    // Translation, the auxiliary font and the rows (done when the dialog shows).
    void FormShow();
    // OK: the ticks applied to List.
    void Button1Click();
    void ApplyColumns();

    QTreeView* List = nullptr; // the tree whose columns are edited
    QListWidget* ListView1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

    // The language section of the captions.
    QString Section = QStringLiteral("PlaylistColumnEditor.Captions");

private:
    std::unique_ptr<Ui::TPlaylistColumnsFrm> FUi;
};

// The column chooser of the other lists ("Select columns"): the same dialog and behaviour.
class TColumnsFrm : public TPlaylistColumnsFrm {
    Q_OBJECT
public:
    explicit TColumnsFrm(QWidget* AParent = nullptr);
    static int ShowForm(QTreeView* AListView);
};
