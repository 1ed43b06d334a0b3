/*
 * Sets up the print dialog and loads its page into the text browser. FN must be set before the
 * dialog is shown, because showing it reads the page from disk.
 */
#include "frm_print.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "ui_frm_print.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

TPrintFrm::TPrintFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TPrintFrm>()) {
    FUi->setupUi(this);
    WB = FUi->WB;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    Button3 = FUi->Button3;
    Button4 = FUi->Button4;
    resize(hv_utils::ScaleDPI(684), hv_utils::ScaleDPI(512));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

TPrintFrm::~TPrintFrm() = default;

void TPrintFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

QString TPrintFrm::PagePath() const {
    const QUrl url(FN);
    return url.isLocalFile() ? url.toLocalFile() : FN;
}

void TPrintFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("Print.Captions"), false);
    // Relative pictures and style sheets of the page are found beside it.
    WB->setSearchPaths({QFileInfo(PagePath()).absolutePath()});
    // Naming the resource type has the page read as HTML whatever its file extension is.
    WB->setSource(QUrl::fromLocalFile(PagePath()), QTextDocument::HtmlResource);
}
