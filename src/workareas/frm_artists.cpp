/*
 * Modal editor for two player settings: whether artist names are split, and at which separators.
 * ShowMultipleArtistsDialog copies the settings into the controls, runs the dialog and, after OK,
 * writes them back, clears the cached separators and saves the player ini. The form itself just
 * builds, names and translates its controls.
 */
#include "frm_artists.h"

#include "TrackList.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TMultipleArtistsFrm::TMultipleArtistsFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("MultipleArtistsFrm"));
    setWindowTitle(QStringLiteral("Multiple Artists"));
    CheckBox1 = new QCheckBox(QStringLiteral("Extract individual artists for repeat protection"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label1 = new QLabel(QStringLiteral("Artist separators (one per line)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);
    Memo1->setMinimumSize(300, 140);
    Label1->setBuddy(Memo1);
    kit::NameAfterLabel(Memo1, Label1);
    connect(CheckBox1, &QCheckBox::toggled, Memo1, &QWidget::setEnabled);
    auto* main = new QVBoxLayout(this);
    main->addWidget(CheckBox1);
    main->addWidget(Label1);
    main->addWidget(Memo1);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/settings2.htm#multiple_artists"), &btHelp));
    setTabOrder(CheckBox1, Memo1);
    setTabOrder(Memo1, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);
}

void TMultipleArtistsFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("MultipleArtists"), false);
    hv_utils::SetDefaultFormFont(this);
    // Repeated after the translation, because the constructor named the memo after the
    // untranslated label.
    kit::NameAfterLabel(Memo1, Label1);
    QDialog::showEvent(AEvent);
}

namespace frm_artists {

bool ShowMultipleArtistsDialog(QWidget* AOwner) {
    TMultipleArtistsFrm dlg(AOwner ? AOwner : kit::DialogOwner());
    TPlayerIni* p = com_settings::PlayerIni();
    if (p) {
        dlg.CheckBox1->setChecked(p->SeparateArtists);
        dlg.Memo1->setPlainText(p->ArtistSeparator.join(QLatin1Char('\n')));
    }
    // toggled fires on a change of state alone, so a box that starts and stays unchecked would
    // leave the memo enabled.
    dlg.Memo1->setEnabled(dlg.CheckBox1->isChecked());
    if (dlg.exec() != QDialog::Accepted) return false;
    if (p) {
        p->SeparateArtists = dlg.CheckBox1->isChecked();
        // The split keeps empty lines and the loop drops the trailing ones: "feat", ";", "", "" is
        // stored as "feat", ";". An empty line in the middle stays; an empty memo ends as an empty
        // list.
        p->ArtistSeparator = dlg.Memo1->toPlainText().split(QLatin1Char('\n'));
        while (!p->ArtistSeparator.isEmpty() && p->ArtistSeparator.last().isEmpty()) p->ArtistSeparator.removeLast();
    }
    // Cleared after the new list is stored, so that a cache filled from here on takes the new
    // separators.
    TrackList::ClearArtistSeparatorCache();
    kit::SavePlayerIni();
    return true;
}

} // namespace frm_artists
