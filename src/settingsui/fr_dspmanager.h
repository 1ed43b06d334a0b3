// The effect chain frame: the items of one chain (TDSPManager) with their on/off boxes, and
// the buttons that add, remove, move and configure them. The frame never owns the chain.
// Also the dialog an effect is picked from (TDSPListFrm) and the plug-in folders dialog.
#pragma once
#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TDSPManagerFr;
class TDSPListFrm;
class TPluginFoldersFrm;
} // namespace Ui
class QListWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDSPItemC;
class TDSPItemsC;
class TDSPManager;

class TDSPManagerFr : public QWidget {
    Q_OBJECT
public:
    // Whether the user may use ASender of AFrame; none: always.
    using TUACCallback = std::function<bool(QObject* AFrame, QObject* ASender)>;

    explicit TDSPManagerFr(QWidget* AParent = nullptr);
    ~TDSPManagerFr() override;

    TDSPManager* DSPManager() const { return FDSPManager; }
    // Binds the frame to a chain (it becomes the chain's change listener) and lists it.
    void SetDSPManager(TDSPManager* AManager);
    bool VSTUseTextUI = false;
    TUACCallback UACCallback;

    void UpdateDSPListView();
    void btDSPAddClick();
    void btDSPRemoveClick();
    // ADelta -1 up, 1 down.
    void MoveSelected(int ADelta);
    void btDSPConfigClick();

    QTreeWidget* lDSP = nullptr;
    QToolButton* btDSPAdd = nullptr;
    QToolButton* btDSPRemove = nullptr;
    QToolButton* btDSPUp = nullptr;
    QToolButton* btDSPDown = nullptr;
    QToolButton* btDSPConfig = nullptr;

private:
    bool Allowed(QObject* ASender);
    void ItemChecked(QTreeWidgetItem* AItem);
    TDSPItemC* SelectedItem() const;

    std::unique_ptr<Ui::TDSPManagerFr> FUi;
    TDSPManager* FDSPManager = nullptr;
    bool FDisableCheckUpdate = false;
};

class TDSPListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDSPListFrm(QWidget* AParent = nullptr);
    ~TDSPListFrm() override;

    // The available effects (owned) and the one chosen at OK (in L, or nullptr).
    std::unique_ptr<TDSPItemsC> L;
    TDSPItemC* SelectedDSP = nullptr;
    bool Init = false;

    void Refresh();
    void Button1Click();
    void Button3Click();

    QListWidget* ListView1 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TDSPListFrm> FUi;
};

class TPluginFoldersFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPluginFoldersFrm(QWidget* AParent = nullptr);
    ~TPluginFoldersFrm() override;

    void btOKClick();
    void Button2Click();
    // "open folder" of the VST folder: a missing one is made after asking, then opened.
    void Label2Click();

private:
    std::unique_ptr<Ui::TPluginFoldersFrm> FUi;
};
