// The converter dialog's form (its commands and the preset table: frm_converter_presets.cpp).
#include "frm_converter.h"

#include "hv_utils_dpi.h"
#include "ui_frm_converter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The generated form creates and owns the widgets, and the public pointers are only shortcuts to
// them, so they hold nothing before setupUi. The handlers are connected last, so index changes
// during setupUi do not reach cbcodecChange.
TConverterFrm::TConverterFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TConverterFrm>()) {
    FUi->setupUi(this);
    Label11 = FUi->Label11;
    edto = FUi->edto;
    Button5 = FUi->Button5;
    Label12 = FUi->Label12;
    cbcodec = FUi->cbcodec;
    gbEncoder = FUi->gbEncoder;
    prsname = FUi->prsname;
    prscomm = FUi->prscomm;
    Label13 = FUi->Label13;
    prsext = FUi->prsext;
    Button8 = FUi->Button8;
    Button6 = FUi->Button6;
    Button7 = FUi->Button7;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    setFixedSize(hv_utils::ScaleDPI(396), hv_utils::ScaleDPI(332));
    connect(cbcodec, &QComboBox::currentIndexChanged, this, [this] { cbcodecChange(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Defined here because destroying FUi needs the complete Ui class, which the header only declares.
TConverterFrm::~TConverterFrm() = default;

// Loading comes before the base call and runs again at each show event, so the preset table and
// the profile's choice are then read anew.
void TConverterFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}
