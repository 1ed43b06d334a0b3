// "Container": edits the entries of a container item in a private playlist view (its own
// player without output, a playlist frame with three columns); OK gives the container text.
#pragma once
#include <QDialog>
#include <memory>

class QMenu;
class QPushButton;
class QWidget;
class TPlayback;
class TPlaylistFr;

class TContainerFrm : public QDialog {
    Q_OBJECT
public:
    explicit TContainerFrm(QWidget* AOwner = nullptr);
    ~TContainerFrm() override;

    QWidget* pnFrame; // the framed panel holding the list
    TPlaylistFr* Frame;
    QPushButton* btAdd;
    QMenu* pmAdd;
    QAction* N25;        // "Add track..."
    QAction* Addfolder1; // "Add folder..."
    QAction* AddURL1;    // "Add network stream..."
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

    // The entries of a container item appended.
    void Load(const QString& AItem);
    // The container text of the list.
    QString ItemText() const;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void AddTrackClick();
    void AddFolderClick();
    void AddUrlClick();
    std::unique_ptr<TPlayback> FPlayer;
};

namespace frm_container {

bool ShowContainerDialog(QString& ItemText, const QString& Item);

} // namespace frm_container
