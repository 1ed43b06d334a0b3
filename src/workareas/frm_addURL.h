// "Enter URL": a network-stream item (address, podcast mark, duration limit) with its
// broadcast title.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TStringQryFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStringQryFrm(QWidget* AParent = nullptr);

    QLabel* Label1;     // "URL:"
    QComboBox* ComboBox1; // address, with the recent addresses
    QCheckBox* chPodcast;
    QLabel* Label2; // "Duration limit"
    QSpinBox* edHours;
    QSpinBox* Edit1; // minutes
    QSpinBox* edSeconds;
    QLabel* Label5; // "Title:"
    QComboBox* Edit3;
    QPushButton* btOK;
    QPushButton* btCancel;

    // The item text of the dialog's values.
    QString ItemText() const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void accept() override;
};

namespace frm_addURL {

// URLHistory: the profile's recent addresses (lines). Item empty: a new item. The caller adds
// the result to the recent addresses itself.
bool ShowAddURLDialog(QString& ItemText, QString& Title, const QString& URLHistory, bool HideTitle,
                      const QString& Item, const QString& ItemTitle);

} // namespace frm_addURL
