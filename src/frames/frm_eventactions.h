// The action lines of an event ("Event Actions"): files, playlists, commands, comments and
// wizard results, one per line, added, edited, deleted and reordered by dragging inside
// the list. The caller fills the lines and reads them back after OK.
#pragma once
#include <QDialog>
#include <QListWidget>
#include <QStringList>

class QMenu;
class QAction;
class QPushButton;
class THvPosSave;
class TEventActionsFrm;

// The list: drags only within itself, drops handled by the dialog.
class TEventActionsList : public QListWidget {
    Q_OBJECT
public:
    explicit TEventActionsList(TEventActionsFrm* AForm);

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    TEventActionsFrm* FForm;
};

class TEventActionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEventActionsFrm(QWidget* AOwner = nullptr);
    ~TEventActionsFrm() override;

    QString MediaFilter; // the filter of the file dialog
    void SetLines(const QStringList& ALines);
    QStringList Lines() const;

    void FormCreate();
    void FormShow();
    void FormClose();
    void BitBtn3MouseUp();
    void BitBtn2Click();
    void Command1Click();
    void Comment1Click();
    void BitBtn1Click();
    void BitBtn4Click();
    void BitBtn9Click();
    // The Delete key without Shift, Ctrl or Alt deletes; true when the key was handled.
    bool lActions2KeyDown(int AKey, Qt::KeyboardModifiers AShift);
    // A drop is taken only from the list itself.
    bool lActions2DragOver(QObject* ASource) const;
    // Moves the current item to the item under APoint (the end below the last item).
    void lActions2DragDrop(const QPoint& APoint);

    TEventActionsList* lActions2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Trackorplaylist1 = nullptr;
    QAction* Command1 = nullptr;
    QAction* Comment1 = nullptr;
    QAction* Wizard1 = nullptr;
    THvPosSave* PosSave = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void AddLine(const QString& ALine);
    bool FShown = false;
};
