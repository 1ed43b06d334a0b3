// The default artwork ("Default Artwork"): the picture shown for tracks without artwork,
// nocover.png of the data folder, kept as a 1024 x 1024 PNG (scaled to fit, centred on
// black). Changes are immediate; a picture that cannot be read or written keeps the old file.
#pragma once
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TDefaultArtworkFrm;
}
class QLabel;

class TDefaultArtworkFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultArtworkFrm(QWidget* AParent = nullptr);
    ~TDefaultArtworkFrm() override;

    QString CoverFN;
    // The preview from the file (empty when it is missing or no picture).
    void ShowPreview();
    void btChangeClick();
    void btClearClick();

    QLabel* imgPreview = nullptr;

private:
    std::unique_ptr<Ui::TDefaultArtworkFrm> FUi;
};

namespace frm_defaultartwork {
// The dialog over AOwner, captioned ACaption, on the picture file AFileName.
void ShowDefaultArtwork(QWidget* AOwner, const QString& ACaption, const QString& AFileName);
// The picture AFileName as a 1024 x 1024 PNG written over ACoverFN. "" when done; the error
// text when a file could not be read or written; "-" when AFileName holds no picture (then
// nothing changes either).
QString ReplaceArtwork(const QString& ACoverFN, const QString& AFileName);
} // namespace frm_defaultartwork
