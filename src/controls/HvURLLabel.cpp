/*
 * Shows underlined text that acts as a link and keeps its colour readable on the current palette.
 * A left press followed by a release inside the label leads to Click, which prefers the handler
 * and otherwise opens the address after checking its scheme. Palette and style changes lead back
 * to AdjustLinkColor, which itself sets the palette, so a flag breaks that loop.
 */
#include "HvURLLabel.h"

#include "ui_service.h"

#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

THvURLLabel::THvURLLabel(QWidget* AParent) : QLabel(AParent) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    AdjustLinkColor();
}

void THvURLLabel::SetFontColor(TColor AValue) {
    FFontColor = AValue;
    AdjustLinkColor();
}

bool THvURLLabel::IsOpenableURL(const QString& AURL) {
    const QUrl u(AURL.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    // A mail address has no host part, so the path is tested instead. For the web schemes an empty
    // host means there is nothing to open.
    if (scheme == QLatin1String("mailto")) return !u.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

void THvURLLabel::Click() {
    if (OnClick) {
        OnClick(this);
        return;
    }
    if (URL.isEmpty()) return;
    if (!IsOpenableURL(URL)) {
        qWarning("THvURLLabel: not opening \"%s\": only http, https and mailto addresses are opened",
                 qPrintable(URL));
        return;
    }
    ui::service().openUrl(URL.trimmed());
}

void THvURLLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) FPressed = true;
    QLabel::mousePressEvent(e);
}

void THvURLLabel::mouseReleaseEvent(QMouseEvent* e) {
    // Worked out before FPressed is cleared. A release counts only if the left press also began on
    // this label.
    const bool click = e->button() == Qt::LeftButton && FPressed && rect().contains(e->position().toPoint());
    FPressed = false;
    QLabel::mouseReleaseEvent(e);
    // Comes last, so this method touches nothing of the label after the handler has run.
    if (click) Click();
}

void THvURLLabel::AdjustLinkColor() {
    // setPalette below sends a PaletteChange, and changeEvent then calls this method again while
    // it is still running.
    if (FAdjusting) return;
    FAdjusting = true;
    const QColor b = palette().color(QPalette::Button);
    // A button colour of 240, 240, 240 weighs 240 and counts as light; 60, 60, 60 weighs 60 and
    // takes the fixed light link colour.
    const bool light = 0.299 * b.red() + 0.587 * b.green() + 0.114 * b.blue() >= 127;
    FLinkColor = light ? FFontColor : TColor(0xFFDD8E);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, hv_controls::ToQColor(FLinkColor));
    setPalette(pal);
    FAdjusting = false;
}

void THvURLLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) AdjustLinkColor();
}
