// "Rename": the one-line input box behind MyInputBox and MyInputQuery (comments, tab and
// group names, style names, the cast title...). The prompt is the edit's accessible name.
#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

class TRenameFrm : public QDialog {
    Q_OBJECT
public:
    explicit TRenameFrm(QWidget* AParent = nullptr);

    QLineEdit* edString;
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel
    // The caller's caption: it stays over the translated one.
    QString Caption;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_myinputquery {

// The edited text on OK, ADefault on Cancel.
QString MyInputBox(const QString& ACaption, const QString& APrompt, const QString& ADefault);
// On OK AValue takes the edited text and the result is true; on Cancel AValue stays.
bool MyInputQuery(const QString& ACaption, const QString& APrompt, QString& AValue);

} // namespace frm_myinputquery
