/*
 * Builds controls with the object names, defaults and accessible names that dialogs have in
 * common, and reads or updates the recent titles and player settings. The functions keep no state
 * of their own. The profile and the player settings are looked up at each call, and where there
 * are none the function does nothing.
 */
#include "tool_dialog_kit.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_utils_state.h"
#include "hv_utils_ui.h"
#include "workareas_host.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

namespace tool_dialog_kit {

// Push buttons in a QDialog are auto-default, so Enter would press the one with the focus. Turning
// that off leaves Enter to the button OkCancelRow makes the default.
QPushButton* Button(QWidget* AParent, const char* AName, const QString& ACaption) {
    auto* b = new QPushButton(ACaption, AParent);
    b->setObjectName(QLatin1String(AName));
    b->setAutoDefault(false);
    return b;
}

QBoxLayout* OkCancelRow(QDialog* ADialog, QPushButton** AOk, QPushButton** ACancel, const QString& AHelpTopic,
                        QPushButton** AHelp) {
    // Created without a parent: the caller has to add the row to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    QPushButton* help = nullptr;
    if (!AHelpTopic.isEmpty()) {
        help = Button(ADialog, "btHelp", QStringLiteral("Help"));
        // The topic is captured by value, since the caller's string may be gone by the time of the
        // click.
        QObject::connect(help, &QPushButton::clicked, ADialog, [AHelpTopic] { OpenHelp(AHelpTopic); });
        row->addWidget(help);
    }
    // The stretch pushes OK and Cancel to the right end, while Help, if there is one, stays at the
    // left.
    row->addStretch();
    QPushButton* ok = Button(ADialog, "btOK", QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = Button(ADialog, "btCancel", QStringLiteral("Cancel"));
    QObject::connect(ok, &QPushButton::clicked, ADialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, ADialog, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    if (AOk) *AOk = ok;
    if (ACancel) *ACancel = cancel;
    // Receives null when no help topic was given.
    if (AHelp) *AHelp = help;
    return row;
}

void OpenHelp(const QString& ATopic) { hv_utils::ShowHelpTopic(com_settings::HelpFileName() + ATopic); }

QWidget* DialogOwner() {
    if (QWidget* w = workareas::Host().MainWindow()) return w;
    return QApplication::activeWindow();
}

QSpinBox* NumberBox(QWidget* AParent, const char* AName, int ALow, int AHigh, QLabel* ALabel) {
    auto* box = new QSpinBox(AParent);
    box->setObjectName(QLatin1String(AName));
    box->setRange(ALow, AHigh);
    if (ALabel) {
        ALabel->setBuddy(box);
        NameAfterLabel(box, ALabel);
    }
    return box;
}

// Turns "&Length:" into "Length". Only a colon at the very end is cut, and trimming comes last, so
// "Length :" gives "Length" too.
void NameAfterLabel(QWidget* ABox, const QLabel* ALabel) {
    QString text = ALabel->text();
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    ABox->setAccessibleName(text.trimmed());
}

void FillTitleHistory(QComboBox* ABox) {
    const TProfile* p = com_settings::CurrentProfile();
    if (!p) return;
    // Clearing and refilling the box would replace what the user has typed, so the text is kept
    // and put back at the end.
    const QString current = ABox->currentText();
    ABox->clear();
    ABox->addItems(p->TitleHistory.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts));
    ABox->setEditText(current);
}

// Changes the profile in memory only.
void RememberTitle(const QString& ATitle) {
    if (TProfile* p = com_settings::CurrentProfile()) p->TitleHistory = cv_utils::AddToRecentList(ATitle, p->TitleHistory);
}

void SavePlayerIni() {
    if (TPlayerIni* p = com_settings::PlayerIni()) {
        // Declared before Save and released at the end of the block, so the lock covers the whole
        // write.
        TBroadcastLock lock;
        p->Save(com_settings::UserDir() + QStringLiteral("player.ini"));
    }
}

} // namespace tool_dialog_kit
