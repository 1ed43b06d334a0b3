/*
 * Edits where fillers come from and how much time they may fill. ShowFillersDialog copies the
 * caller's four values into the controls, runs the dialog modally and copies them back only on OK.
 * The source can be typed, or chosen as a folder or a playlist from the menu under the "..."
 * button. The repeat protection button opens a second dialog that works on the player settings and
 * not on these four values.
 */
#include "frm_sweepers.h"

#include "com_settings_lang.h"
#include "frm_sweeperrpt.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TFillersFrm::TFillersFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("FillersFrm"));
    setWindowTitle(QStringLiteral("Fillers"));
    Label1 = new QLabel(QStringLiteral("Sweepers source (folder or playlist):"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edFillers = new QLineEdit(this);
    edFillers->setObjectName(QStringLiteral("edFillers"));
    edFillers->setMinimumWidth(320);
    Label1->setBuddy(edFillers);
    kit::NameAfterLabel(edFillers, Label1);
    btSelect = kit::Button(this, "btSelect", QStringLiteral("..."));
    btSelect->setAccessibleName(QStringLiteral("Select source"));
    pmSelect = new QMenu(this);
    pmSelect->setObjectName(QStringLiteral("pmSelect"));
    QAction* folder = pmSelect->addAction(QStringLiteral("Select folder..."));
    folder->setObjectName(QStringLiteral("Selectfolder1"));
    QAction* playlist = pmSelect->addAction(QStringLiteral("Select playlist..."));
    playlist->setObjectName(QStringLiteral("Selectplaylist1"));
    connect(btSelect, &QPushButton::clicked, this, [this] { hv_utils::PopupMenuUnderControl(btSelect, pmSelect); });
    connect(folder, &QAction::triggered, this, [this] {
        // The picker starts with the text now in the box, and the box changes only if SelectFolder
        // reports success.
        QString f = edFillers->text();
        if (hv_utils::SelectFolder(f)) edFillers->setText(f);
    });
    connect(playlist, &QAction::triggered, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Open;
        r.filter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
        QStringList files;
        // A cancelled dialog or an empty result keeps the present source; otherwise the first file
        // replaces it.
        if (ui::service().fileDialog(r, files) && !files.isEmpty()) edFillers->setText(files.first());
    });
    Label2 = new QLabel(QStringLiteral("Maximum time to fill:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    uFillerAmt = kit::NumberBox(this, "uFillerAmt", 0, 1800, Label2);
    // Only a starting value: ShowFillersDialog overwrites it with the caller's amount before the
    // dialog is shown.
    uFillerAmt->setValue(90);
    Label3 = new QLabel(QStringLiteral("sec"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    chSubfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    chSubfolders->setObjectName(QStringLiteral("chSubfolders"));
    chAllowMax = new QCheckBox(QStringLiteral("Allow inserting a sweeper instead of two or more tracks"), this);
    chAllowMax->setObjectName(QStringLiteral("chAllowMax"));
    btRepeat = kit::Button(this, "btRepeat", QStringLiteral("Repeat protection..."));
    // That dialog saves its settings on its own OK, so a later Cancel here does not take them
    // back.
    connect(btRepeat, &QPushButton::clicked, this, [this] { frm_sweeperrpt::ShowSweeperRepeatDialog(this); });
    auto* source = new QHBoxLayout;
    source->addWidget(edFillers, 1);
    source->addWidget(btSelect);
    auto* amount = new QHBoxLayout;
    amount->addWidget(Label2);
    amount->addWidget(uFillerAmt);
    amount->addWidget(Label3);
    amount->addStretch();
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(source);
    main->addWidget(chSubfolders);
    main->addLayout(amount);
    main->addWidget(chAllowMax);
    main->addWidget(btRepeat, 0, Qt::AlignLeft);
    // Sets btOK, btCancel and btHelp through the pointers passed in; the tab order below needs all
    // three.
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/sweepers.htm"), &btHelp));
    setTabOrder(edFillers, btSelect);
    setTabOrder(btSelect, chSubfolders);
    setTabOrder(chSubfolders, uFillerAmt);
    setTabOrder(uFillerAmt, chAllowMax);
    setTabOrder(chAllowMax, btRepeat);
    setTabOrder(btRepeat, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);
}

void TFillersFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("SweeperFrm.Captions"), false);
    hv_utils::SetDefaultFormFont(this);
    // Both fields are named again because the translation above may have changed the captions of
    // their labels.
    kit::NameAfterLabel(edFillers, Label1);
    kit::NameAfterLabel(uFillerAmt, Label2);
    // The size hint of the edit box depends on its font, so this has to follow SetDefaultFormFont;
    // otherwise the button would get the height for the old font.
    btSelect->setFixedHeight(edFillers->sizeHint().height());
    QDialog::showEvent(AEvent);
}

namespace frm_sweepers {

bool ShowFillersDialog(QString& ASource, qint32& AMaxAmount, bool& ARecurse, bool& AAllowMax, QWidget* AOwner) {
    TFillersFrm dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.edFillers->setText(ASource);
    // A spin box clamps what it is given to its range. With the bounds 0 and 1800 from the
    // constructor, an amount of 2000 would show as 1800 and come back as 1800 on OK, even if the
    // user touched nothing.
    dlg.uFillerAmt->setValue(AMaxAmount);
    dlg.chSubfolders->setChecked(ARecurse);
    dlg.chAllowMax->setChecked(AAllowMax);
    // On Cancel the function leaves before the first assignment, so the caller's variables keep
    // their values.
    if (dlg.exec() != QDialog::Accepted) return false;
    ASource = dlg.edFillers->text();
    AMaxAmount = dlg.uFillerAmt->value();
    ARecurse = dlg.chSubfolders->isChecked();
    AAllowMax = dlg.chAllowMax->isChecked();
    return true;
}

} // namespace frm_sweepers
