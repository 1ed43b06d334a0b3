// The auto-intro windows: the rule list ("Auto Intro": the profile's AutoJingles in order with
// their ticks, and the master switch; the profile is saved with a backup when it closes) and
// one rule ("Rule": which jingle source goes over the start or end of which tracks).
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TAutoIntroFrm;
class TAutoIntroRuleFrm;
} // namespace Ui
class QListWidget;
class TAutoJingle;

class TAutoIntroFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAutoIntroFrm(QWidget* AParent = nullptr);
    ~TAutoIntroFrm() override;

    // One row per rule (its name, ticked by Enabled).
    void FillList();
    void btAddClick();
    // The selected rule in the rule dialog.
    void btEditClick();
    void btDeleteClick();
    // The selected rule moved by ADelta rows (-1 up, +1 down).
    void MoveRule(int ADelta);
    // The rule of row AFrom moved to row ATo (the list's drop).
    void DropRule(int AFrom, int ATo);

    QListWidget* lvRules = nullptr;
    bool FUpdatingList = false;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Closing (any way): the master switch stored and the profile saved with a backup.
    void done(int AResult) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void SelectRow(int ARow);
    std::unique_ptr<Ui::TAutoIntroFrm> FUi;
    bool FShown = false;
};

class TAutoIntroRuleFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAutoIntroRuleFrm(QWidget* AParent = nullptr);
    ~TAutoIntroRuleFrm() override;

    // The edited rule (nullptr: a new one), set before showing.
    TAutoJingle* InAJ = nullptr;

    void ApplyEnablingRules();
    void SelectFolderClick();
    void SelectPlaylistClick();
    void SelectFileClick();
    // The checks, then the rule stored (a new one appended); stays open on a failed check.
    void btOKClick();

    // A position text in milliseconds: the user's decimal separator, else a point, else 0.
    static int PositionMs(const QString& AText);

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void Translate();
    void LoadRule();
    // A ticked condition's checks (message 50 or 64); false when refused.
    bool CheckCondition(bool ATicked, int ARule, const QString& AText);
    std::unique_ptr<Ui::TAutoIntroRuleFrm> FUi;
    bool FShown = false;
};

namespace frm_autointro {
// The rule list, modal, without an owner.
void ShowAutoIntroDialog();
} // namespace frm_autointro

namespace frm_autointrorule {
// Rule AIndex (-1: a new one) in the rule dialog owned by AOwner; true on OK.
bool ShowRuleDialog(QWidget* AOwner, int AIndex);
} // namespace frm_autointrorule
