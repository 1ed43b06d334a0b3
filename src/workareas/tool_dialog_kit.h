// Small building blocks the tool dialogs share: named buttons, the OK / Cancel (/ Help) row with
// Enter and Escape on OK and Cancel, help topics of the current language's help file, the owner
// of a modal dialog, number boxes with a label's text as accessible name, and the title box
// filled from the profile's recent titles.
#pragma once
#include <QString>
#include <QStringList>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tool_dialog_kit {

QPushButton* Button(QWidget* AParent, const char* AName, const QString& ACaption);
// The buttons at the bottom right: OK (default, Enter) and Cancel (Escape) accept and reject;
// Help (when ATopic is given) opens the topic. AOk / ACancel / AHelp receive them.
QBoxLayout* OkCancelRow(QDialog* ADialog, QPushButton** AOk, QPushButton** ACancel, const QString& AHelpTopic = {},
                        QPushButton** AHelp = nullptr);
// Opens "::/topic.htm" of the current language's help file.
void OpenHelp(const QString& ATopic);
// The main window when there is one, else the active window.
QWidget* DialogOwner();
// A number box ALow..AHigh; its accessible name is ALabel's text (set again after translation
// by NameAfterLabel).
QSpinBox* NumberBox(QWidget* AParent, const char* AName, int ALow, int AHigh, QLabel* ALabel = nullptr);
void NameAfterLabel(QWidget* ABox, const QLabel* ALabel);
// The profile's recent titles (newest first) as the box's list; nothing without a profile.
void FillTitleHistory(QComboBox* ABox);
// Puts ATitle at the top of the profile's recent titles (at most 20).
void RememberTitle(const QString& ATitle);

// Writes player.ini of the data folder (under the outputs lock, as every player-settings save).
void SavePlayerIni();

} // namespace tool_dialog_kit
