/*
 * Keeps one picture file and its preview in step: picking a file runs ReplaceArtwork and then
 * redraws from disk, so the preview shows what was stored and not what was picked. ReplaceArtwork
 * builds the whole PNG in memory before it touches the target. CoverFN is the only state the
 * handlers share, and it has to be set before ShowPreview or either button handler runs.
 */
#include "frm_defaultartwork.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_picture.h"
#include "hv_utils_persist.h"
#include "hv_utils_ui.h"
#include "ui_frm_defaultartwork.h"
#include "ui_service.h"

#include <QFile>
#include <algorithm>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TDefaultArtworkFrm::TDefaultArtworkFrm(QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TDefaultArtworkFrm>()) {
    FUi->setupUi(this);
    imgPreview = FUi->imgPreview;
    connect(FUi->btChange, &QPushButton::clicked, this, [this] { btChangeClick(); });
    connect(FUi->btClear, &QPushButton::clicked, this, [this] { btClearClick(); });
    com_settings::TranslateForm(this, QStringLiteral("DefaultArtwork.Captions"), false);
    com_settings::ApplyAuxFont(this);
}

TDefaultArtworkFrm::~TDefaultArtworkFrm() = default;

void TDefaultArtworkFrm::ShowPreview() {
    QImage img;
    if (!CoverFN.isEmpty() && img.load(CoverFN) && !img.isNull()) {
        // A label not laid out yet can report a width of zero or less, and scaling to that gives a
        // null image; 16 pixels is the floor.
        const int w = std::max(16, imgPreview->contentsRect().width());
        imgPreview->setPixmap(QPixmap::fromImage(img.scaledToWidth(w, Qt::SmoothTransformation)));
    } else {
        imgPreview->clear();
    }
}

void TDefaultArtworkFrm::btChangeClick() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = QStringLiteral("Pictures|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files|*.*");
    QStringList files;
    if (!ui::service().fileDialog(req, files) || files.isEmpty()) return;
    const QString error = frm_defaultartwork::ReplaceArtwork(CoverFN, files.first());
    // "-" means the file held no picture: no box appears and the old artwork stays. Real error
    // texts are shown.
    if (!error.isEmpty() && error != QLatin1String("-")) hv_utils::MyMessageBox(error, QStringLiteral("Error"), ui::MB_ICONERROR);
    ShowPreview();
}

void TDefaultArtworkFrm::btClearClick() {
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Delete"), ui::MB_YESNO) != ui::IDYES) return;
    QFile::remove(CoverFN);
    imgPreview->clear();
}

namespace frm_defaultartwork {

QString ReplaceArtwork(const QString& ACoverFN, const QString& AFileName) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    const QByteArray png = hv_picture::ResizeImageStream(&f, hv_picture::ifPNG, 1024);
    if (png.isEmpty()) return QStringLiteral("-");
    // Written beside and renamed over the old picture: a failed write keeps it.
    return hv_utils::WriteFileAtomic(ACoverFN, png);
}

void ShowDefaultArtwork(QWidget* AOwner, const QString& ACaption, const QString& AFileName) {
    TDefaultArtworkFrm dlg(AOwner);
    // An empty caption leaves the form's own title in place.
    if (!ACaption.isEmpty()) dlg.setWindowTitle(ACaption);
    dlg.CoverFN = AFileName;
    dlg.ShowPreview();
    dlg.exec();
}

} // namespace frm_defaultartwork
