/*
 * Maps theme names to Qt styles and applies them to the whole application. The style in use at the
 * start is remembered by name before the first change, because "Windows" later recreates it from
 * that name. Names are matched without regard to letter case, and unknown ones fall back to
 * "Windows".
 */
#include "cv_styles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace cv_styles {

namespace {

const QString kDesktop = QStringLiteral("Windows");
QString g_desktopStyle; // Qt's name of the style the program started with
QString g_active = kDesktop;

} // namespace

void RememberDesktopStyle() {
    if (g_desktopStyle.isEmpty() && qApp && QApplication::style()) g_desktopStyle = QApplication::style()->name();
}

QStringList ThemeNames() {
    QStringList out{kDesktop};
    for (const QString& k : QStyleFactory::keys())
        if (k.compare(kDesktop, Qt::CaseInsensitive) != 0) out << k;
    return out;
}

QString CheckStyleName(const QString& AName) {
    if (AName.isEmpty()) return kDesktop;
    for (const QString& n : ThemeNames())
        if (n.compare(AName, Qt::CaseInsensitive) == 0) return AName;
    return kDesktop;
}

bool ApplyStyleName(QString& AName) {
    RememberDesktopStyle();
    AName = CheckStyleName(AName);
    if (AName.compare(kDesktop, Qt::CaseInsensitive) != 0) {
        QStyle* s = QStyleFactory::create(AName);
        // The theme in force stays as it was, while AName already holds the checked name.
        if (!s) return false;
        QApplication::setStyle(s);
        g_active = AName;
        return true;
    }
    AName = kDesktop;
    if (QStyle* s = g_desktopStyle.isEmpty() ? nullptr : QStyleFactory::create(g_desktopStyle)) QApplication::setStyle(s);
    g_active = kDesktop;
    return true;
}

QString ActiveStyleName() { return g_active; }

} // namespace cv_styles
