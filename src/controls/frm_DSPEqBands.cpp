/*
 * Edits the system-wide equaliser layout in spin boxes that hold a working copy of the settings.
 * Showing the dialog copies the settings into the boxes, and OK copies them back before accept
 * tells the caller to read them again. Cancel therefore has no edits to undo, although merely
 * showing the dialog may already have added entries to a short band collection. Without system
 * settings the boxes keep their initial values and OK just closes the dialog.
 */
#include "frm_DSPEqBands.h"

#include "com_settings.h"
#include "cv_plugins.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The band of the system settings (made when the collection holds fewer).
TEQBandsBand* Band(TSystemIniBase* S, int i) {
    while (S->EQBands()->Count() <= i) S->EQBands()->Add();
    // The index is valid by now: with 8 bands held and i = 11, the loop has added four.
    return S->EQBands()->Items(i);
}

QSpinBox* UpDown(QWidget* parent, const QString& editName, const QString& name, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    // The range also limits what FormShow loads: a stored band count of 40 shows as 12, and a
    // centre frequency of 0 shows as 1.
    s->setRange(lo, hi);
    // The edit the up-down sits on keeps its component name for the language files.
    s->findChild<QLineEdit*>()->setObjectName(editName);
    return s;
}

} // namespace

TDSPEqBandsFrm::TDSPEqBandsFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("DSPEqBandsFrm"));
    setWindowTitle(QStringLiteral("EQ Bands"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);

    uBandsNum = UpDown(this, QStringLiteral("Edit3"), QStringLiteral("uBandsNum"), 0, kBands);
    uRange = UpDown(this, QStringLiteral("Edit1"), QStringLiteral("uRange"), 0, 20);
    uBandwidth = new QDoubleSpinBox(this);
    uBandwidth->setObjectName(QStringLiteral("uBandwidth"));
    uBandwidth->setRange(0.1, 6.0);
    uBandwidth->setSingleStep(0.1);
    uBandwidth->setDecimals(1);
    auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    grid->addWidget(label(QStringLiteral("Label1"), QStringLiteral("Bands (0-12):")), 0, 0);
    grid->addWidget(uBandsNum, 0, 1);
    grid->addWidget(label(QStringLiteral("Label2"), QStringLiteral("Range (dB)")), 1, 0);
    grid->addWidget(uRange, 1, 1);
    grid->addWidget(label(QStringLiteral("Label3"), QStringLiteral("Bandwidth (0.1-6):")), 2, 0);
    grid->addWidget(uBandwidth, 2, 1);
    grid->addWidget(label(QStringLiteral("Label4"), QStringLiteral("octaves")), 2, 2);

    auto* box = new QGroupBox(QStringLiteral("Center frequency (1-25000Hz)"), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    auto* bands = new QGridLayout(box);
    for (int i = 0; i < kBands; ++i) {
        uBand[i] = UpDown(box, QStringLiteral("Edit%1").arg(4 + i), QStringLiteral("uBand%1").arg(i), 1, 25000);
        auto* l = new QLabel(QStringLiteral("Band %1:").arg(i + 1), box);
        l->setObjectName(QStringLiteral("lBand%1").arg(i));
        // Six bands to a column pair, label then box: i = 7 lands in row 1, columns 2 and 3.
        bands->addWidget(l, i % 6, (i / 6) * 2);
        bands->addWidget(uBand[i], i % 6, (i / 6) * 2 + 1);
    }
    top->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    top->addLayout(buttons);

    connect(uBandsNum, &QSpinBox::valueChanged, this, [this] { uBandsNumClick(); });
    connect(uRange, &QSpinBox::valueChanged, this, [this] { uBandsNumClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TDSPEqBandsFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Runs at each show, so a dialog that is shown again drops unconfirmed edits and starts from
    // the current settings.
    FormShow();
}

void TDSPEqBandsFrm::FormShow() {
    // The settings the running equaliser reads.
    TSystemIniBase* S = cv_plugins::GetSystemIni();
    if (!S) return;
    uBandsNum->setValue(S->BandsNum);
    // setValue signals only a real change. A stored count of 0 equals the box's initial value, so
    // without this call the frequency boxes would stay enabled.
    uBandsNumClick();
    uBandwidth->setValue(S->Bandwidth);
    // The disabled bands are filled too, since OK writes back all twelve; as a side effect the
    // collection grows to at least twelve entries.
    for (int i = 0; i < kBands; ++i) uBand[i]->setValue(Band(S, i)->CenterFreq);
    uRange->setValue(S->EQRange);
}

void TDSPEqBandsFrm::uBandsNumClick() {
    for (int i = 0; i < kBands; ++i) uBand[i]->setEnabled(i < uBandsNum->value());
}

void TDSPEqBandsFrm::Button1Click() {
    if (TSystemIniBase* S = cv_plugins::GetSystemIni()) {
        S->BandsNum = uBandsNum->value();
        S->Bandwidth = float(uBandwidth->value());
        // Bands beyond the chosen count are stored as well, so their frequencies are still there
        // when the count is raised again.
        for (int i = 0; i < kBands; ++i) Band(S, i)->CenterFreq = uBand[i]->value();
        S->EQRange = uRange->value();
    }
    // Comes after the writing, because the equaliser window rereads the settings as soon as exec
    // returns Accepted.
    accept();
}
