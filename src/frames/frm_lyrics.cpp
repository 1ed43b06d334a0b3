/*
 * Shows a text in a top-level window that lives on its own: ShowLyrics creates it, fills it and
 * returns without waiting.
 */
#include "frm_lyrics.h"

#include "com_settings_current.h"
#include "hv_utils_dpi.h"
#include "ui_frm_lyrics.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPlainTextEdit>

TLyricsFrm::TLyricsFrm(QWidget* AOwner) : QWidget(AOwner, Qt::Window), FUi(std::make_unique<Ui::TLyricsFrm>()) {
    FUi->setupUi(this);
    mLyrics = FUi->mLyrics;
    // Closing deletes the object, so the pointer ShowLyrics returns must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    const int m = hv_utils::ScaleDPI(6);
    layout()->setContentsMargins(m, m, m, m);
    resize(hv_utils::ScaleDPI(400), hv_utils::ScaleDPI(500));
}

TLyricsFrm::~TLyricsFrm() = default;

void TLyricsFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    QWidget::showEvent(AEvent);
}

void TLyricsFrm::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

namespace frm_lyrics {

TLyricsFrm* ShowLyrics(const QString& AText, QWidget* AOwner) {
    auto* f = new TLyricsFrm(AOwner);
    QString text = AText;
    // CR LF pairs are replaced first. If lone CRs went first, each pair would turn into two line
    // feeds and show an extra blank line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    f->mLyrics->setPlainText(text);
    f->show();
    return f;
}

} // namespace frm_lyrics
