/*
 * Edits the auxiliary-output options of one playlist tab: the output, whether the main playlist is
 * attenuated, and to what level. The constructor builds the widgets, LoadFrom fills them from a
 * tab and StoreTo copies them back. OK and Cancel only end the dialog with accept or reject, so a
 * tab stays unchanged until the caller runs StoreTo.
 */
#include "frm_AuxSettings.h"

#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "hv_utils_dpi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using hv_utils::ScaleDPI;

// Every widget has the dialog as parent and is deleted with it.
TAuxSettingsFrm::TAuxSettingsFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("AuxSettingsFrm"));
    setWindowTitle(QStringLiteral("Settings"));
    Label1 = new QLabel(QStringLiteral("Output:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    lbOutput = new QListWidget(this);
    lbOutput->setObjectName(QStringLiteral("lbOutput"));
    // The row number is the value kept in AuxOutput (None = 0, AUX2 = 3), so reordering the rows
    // would change what stored tabs mean.
    lbOutput->addItems({QStringLiteral("None"), QStringLiteral("Main soundcard"), QStringLiteral("AUX1"), QStringLiteral("AUX2")});
    lbOutput->setAccessibleName(QStringLiteral("Output"));
    lbOutput->setFixedHeight(ScaleDPI(76));
    Label1->setBuddy(lbOutput);
    chAttMainPlaylist = new QCheckBox(QStringLiteral("Attenuate main playlist when playing"), this);
    chAttMainPlaylist->setObjectName(QStringLiteral("chAttMainPlaylist"));
    Label2 = new QLabel(QStringLiteral("Set playlist level to"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    tbLevel = new QSlider(Qt::Horizontal, this);
    tbLevel->setObjectName(QStringLiteral("tbLevel"));
    tbLevel->setRange(0, 100);
    tbLevel->setAccessibleName(QStringLiteral("Set playlist level to"));
    Label2->setBuddy(tbLevel);
    lbLevel = new QLabel(this);
    lbLevel->setObjectName(QStringLiteral("lbLevel"));
    lbLevel->setMinimumWidth(ScaleDPI(24));
    connect(tbLevel, &QSlider::valueChanged, this, [this](int v) { lbLevel->setText(QString::asprintf("%d", v)); });
    // A new slider already stands at 0 and has sent no valueChanged, so the first text is set by
    // hand.
    lbLevel->setText(QStringLiteral("0"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* level = new QHBoxLayout;
    level->setSpacing(ScaleDPI(6));
    level->addWidget(Label2);
    level->addWidget(tbLevel, 1);
    level->addWidget(lbLevel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addWidget(lbOutput);
    main->addWidget(chAttMainPlaylist);
    main->addLayout(level);
    main->addLayout(buttons);
    setTabOrder(lbOutput, chAttMainPlaylist);
    setTabOrder(chAttMainPlaylist, tbLevel);
    setTabOrder(tbLevel, Button1);
    setTabOrder(Button1, Button2);
    // The height comes from the filled layout, so this must follow the adding of the widgets.
    resize(ScaleDPI(320), sizeHint().height());
    com_settings::TranslateForm(this, QStringLiteral("Aux.Settings.Captions"), false);
}

void TAuxSettingsFrm::LoadFrom(const TPlaylistTab& ATab) {
    // With four rows, 0 to 3 select a row; a value such as 4 or -1 selects none.
    lbOutput->setCurrentRow(ATab.AuxOutput >= 0 && ATab.AuxOutput < lbOutput->count() ? ATab.AuxOutput : -1);
    if (lbOutput->currentRow() < 0) lbOutput->clearSelection();
    chAttMainPlaylist->setChecked(ATab.AuxAttMainPlaylist);
    tbLevel->setValue(ATab.AuxAttMainPlaylistLevel);
    // setValue sends no signal when the value is unchanged. Reading the slider back also shows the
    // clamped level: a stored 150 appears as 100.
    lbLevel->setText(QString::asprintf("%d", tbLevel->value()));
}

void TAuxSettingsFrm::StoreTo(TPlaylistTab& ATab) const {
    // Nothing selected (an output outside the list was loaded): the output stays.
    if (lbOutput->currentRow() >= 0) ATab.AuxOutput = lbOutput->currentRow();
    ATab.AuxAttMainPlaylist = chAttMainPlaylist->isChecked();
    // Unlike the output, a level outside 0 to 100 is not preserved: the clamped slider value
    // replaces it.
    ATab.AuxAttMainPlaylistLevel = tbLevel->value();
}
