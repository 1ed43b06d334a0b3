/*
 * Lets the user enter or edit a network-stream item and builds its text from an address, an
 * optional podcast mark and a duration in seconds. ShowAddURLDialog fills the boxes from the
 * recent addresses and the item being edited, runs the dialog modally and reads the result only
 * after OK. Loading takes an item apart and ItemText puts it together again, so both must keep to
 * the same word order: address, podcast mark, duration.
 */
#include "frm_addURL.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

namespace {

// The text without its last blank-separated word (unchanged without a blank).
QString WithoutLastWord(const QString& S) {
    // Trimming first keeps a trailing blank from being taken for the separator: "addr 30 " gives
    // "addr", not "addr 30".
    const QString t = S.trimmed();
    const qsizetype sp = t.lastIndexOf(QLatin1Char(' '));
    return sp < 0 ? t : t.left(sp).trimmed();
}

} // namespace

TStringQryFrm::TStringQryFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("StringQryFrm"));
    setWindowTitle(QStringLiteral("Enter URL"));
    Label1 = new QLabel(QStringLiteral("URL:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumWidth(360);
    Label1->setBuddy(ComboBox1);
    kit::NameAfterLabel(ComboBox1, Label1);
    chPodcast = new QCheckBox(QStringLiteral("Podcast"), this);
    chPodcast->setObjectName(QStringLiteral("chPodcast"));
    Label2 = new QLabel(QStringLiteral("Duration limit (0 = unlimited):"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto* lh = new QLabel(QStringLiteral("h"), this);
    lh->setObjectName(QStringLiteral("Label3"));
    auto* lm = new QLabel(QStringLiteral("min"), this);
    lm->setObjectName(QStringLiteral("Label4"));
    auto* ls = new QLabel(QStringLiteral("sec"), this);
    ls->setObjectName(QStringLiteral("Label6"));
    edHours = kit::NumberBox(this, "edHours", 0, 6000, lh);
    Edit1 = kit::NumberBox(this, "Edit1", 0, 6000, lm);
    edSeconds = kit::NumberBox(this, "edSeconds", 0, 6000, ls);
    Label5 = new QLabel(QStringLiteral("Title:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Edit3 = new QComboBox(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEditable(true);
    Edit3->setInsertPolicy(QComboBox::NoInsert);
    Label5->setBuddy(Edit3);
    kit::NameAfterLabel(Edit3, Label5);

    auto* duration = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(edHours), static_cast<QWidget*>(lh), static_cast<QWidget*>(Edit1),
                       static_cast<QWidget*>(lm), static_cast<QWidget*>(edSeconds), static_cast<QWidget*>(ls)})
        duration->addWidget(w);
    duration->addStretch();
    auto* form = new QFormLayout;
    form->addRow(Label1, ComboBox1);
    form->addRow(QString(), chPodcast);
    form->addRow(Label2, duration);
    form->addRow(Label5, Edit3);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(ComboBox1, chPodcast);
    setTabOrder(chPodcast, edHours);
    setTabOrder(edHours, Edit1);
    setTabOrder(Edit1, edSeconds);
    setTabOrder(edSeconds, Edit3);
    setTabOrder(Edit3, btOK);
    setTabOrder(btOK, btCancel);

    // A number typed as the address's last word is taken as minutes.
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& T) { Edit1->setValue(int(hv_utils::GetPauseDuration(T.trimmed()) / 60000)); });
}

void TStringQryFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddURL.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // The names are taken again because the translation above may have changed the label texts
    // since the constructor ran.
    kit::NameAfterLabel(ComboBox1, Label1);
    kit::NameAfterLabel(Edit3, Label5);
    QDialog::showEvent(AEvent);
}

QString TStringQryFrm::ItemText() const {
    // A last word typed after the address, such as the 30 in "addr 30", has already gone into the
    // minutes box, so it is dropped here. An address without a blank stays whole.
    QString s = WithoutLastWord(ComboBox1->currentText());
    if (chPodcast->isChecked()) s += QStringLiteral(" podcast");
    // The three boxes are simply summed, so 0 h 90 min 0 sec is valid and gives " #5400".
    return s + QStringLiteral(" #%1").arg(edHours->value() * 3600 + Edit1->value() * 60 + edSeconds->value());
}

// Returning without QDialog::accept() keeps the dialog open, so an address of blanks alone never
// reaches ItemText.
void TStringQryFrm::accept() {
    if (ComboBox1->currentText().trimmed().isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("URL required."), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        ComboBox1->setFocus();
        return;
    }
    QDialog::accept();
}

namespace frm_addURL {

bool ShowAddURLDialog(QString& ItemText, QString& Title, const QString& URLHistory, bool HideTitle,
                      const QString& Item, const QString& ItemTitle) {
    // Cleared before anything else, so a cancelled dialog leaves both results empty. Item and
    // ItemTitle are references and must not be the same strings as the results, or they would be
    // emptied here too.
    ItemText.clear();
    Title.clear();
    TStringQryFrm dlg(kit::DialogOwner());
    if (HideTitle) {
        dlg.Label5->hide();
        dlg.Edit3->hide();
    }
    for (const QString& line : URLHistory.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts)) {
        const QString address = hv_utils::CleanStreamURL(line, false);
        // MatchFixedString alone ignores case; with the second flag, addresses that differ only in
        // case stay separate entries.
        if (!address.isEmpty() && dlg.ComboBox1->findText(address, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            dlg.ComboBox1->addItem(address);
    }
    // A combo box selects the first entry added to it while empty, so the selection is taken back
    // here.
    dlg.ComboBox1->setCurrentIndex(-1);
    kit::FillTitleHistory(dlg.Edit3);
    if (!Item.isEmpty()) {
        dlg.chPodcast->setChecked(hv_utils::IsPodcastEntry(Item));
        // The duration is handled as milliseconds. 3725000 gives 3725 seconds, shown as 1 h, 2 min
        // (62 % 60) and 5 sec, which ItemText adds up to 3725 again.
        const qint64 seconds = hv_utils::GetPauseDuration(Item) / 1000;
        dlg.edHours->setValue(int(seconds / 3600));
        dlg.Edit1->setValue(int(seconds / 60 % 60));
        dlg.edSeconds->setValue(int(seconds % 60));
        // Setting the text from code does not emit textEdited, so the minutes set above survive.
        // With a podcast item the mark is still the last word in the box; ItemText cuts it off and
        // adds it back only if the check box is ticked.
        dlg.ComboBox1->setEditText(WithoutLastWord(Item));
        dlg.Edit3->setEditText(ItemTitle);
    } else {
        dlg.ComboBox1->setEditText(QString());
        dlg.Edit3->setEditText(QString());
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    Title = dlg.Edit3->currentText();
    kit::RememberTitle(Title);
    ItemText = dlg.ItemText();
    return true;
}

} // namespace frm_addURL
