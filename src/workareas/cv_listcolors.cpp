/*
 * Picks list colours and puts them on widgets through both the style sheet and the palette. Apply
 * stores the colour pair on the widget and passes a rule to SetSheetPart, which joins the named
 * parts into one sheet and then sets the palette. The parts and colours live in dynamic properties
 * of the widget, so separate calls for colours and frames build on each other.
 */
#include "cv_listcolors.h"

#include "HvControlTypes.h"
#include "com_settings_profile.h"
#include "fr_playlist.h"
#include "hv_utils_ui.h"

#include <QApplication>
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace cv_listcolors {

namespace {

constexpr double kMinContrast = 80;

double Luminance(const QColor& AColor) { return hv_utils::GetColorLuminance(hv_controls::FromQColor(AColor)); }

const char* const kSheetParts = "cvSheetParts";
const char* const kListColors = "cvListColors";

} // namespace

QColor ReadableText(const QColor& ABack, const QColor& AFont) {
    const double back = Luminance(ABack);
    if (std::abs(back - Luminance(AFont)) >= kMinContrast) return AFont;
    // With luminances of 200 behind and 150 in front the difference is 50, so the text turns
    // black.
    return back < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

TListColors ProfileListColors(const TProfile* AProfile, TColor AFontColor) {
    const QPalette app = QApplication::palette();
    TListColors c{app.color(QPalette::Base), app.color(QPalette::Text)};
    // Without a profile AFontColor is not used either.
    if (!AProfile) return c;
    if (AProfile->ListsColor != clNone) c.Back = hv_controls::ToQColor(AProfile->ListsColor);
    const QColor font = AFontColor != clNone ? hv_controls::ToQColor(AFontColor) : c.Text;
    // Comes last because the contrast is measured against the final background.
    c.Text = ReadableText(c.Back, font);
    return c;
}

TListColors ListColors(const TProfile* AProfile, TColor AFontColor) {
    if (!fr_playlist::VisualStyleActive()) return ProfileListColors(AProfile, AFontColor);
    const QPalette style = QApplication::style()->standardPalette();
    return {style.color(QPalette::Base), style.color(QPalette::Text)};
}

void Apply(QWidget* AList, const TListColors& AColors) {
    if (!AList) return;
    // Stored before SetSheetPart runs, since that reads the pair back for the palette.
    AList->setProperty(kListColors, QVariantList{AColors.Back, AColors.Text});
    // A list with a style sheet of its own takes its colours from there (the sheet fixes the
    // palette when it is applied).
    SetSheetPart(AList, "colors",
                 AList->objectName().isEmpty()
                     ? QString()
                     : QStringLiteral("#%1 { background-color: %2; color: %3; }").arg(AList->objectName(), AColors.Back.name(), AColors.Text.name()));
}

void SetSheetPart(QWidget* AWidget, const char* APart, const QString& ARule) {
    if (!AWidget) return;
    // The map iterates in key order, so the order of the calls does not affect the joined sheet.
    QVariantMap parts = AWidget->property(kSheetParts).toMap();
    if (ARule.isEmpty()) parts.remove(QLatin1String(APart));
    else parts.insert(QLatin1String(APart), ARule);
    AWidget->setProperty(kSheetParts, parts);
    // The colours alone go through the palette.
    QStringList rules;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        if (it.key() != QLatin1String("colors")) rules << it.value().toString();
    // The colour rule joins only when another part makes a sheet necessary; alone it leaves the
    // sheet empty.
    if (!rules.isEmpty() && parts.contains(QStringLiteral("colors"))) rules << parts.value(QStringLiteral("colors")).toString();
    const QString sheet = rules.join(QLatin1Char('\n'));
    // An unchanged sheet is not set again, which spares the widget a restyling.
    if (AWidget->styleSheet() != sheet) AWidget->setStyleSheet(sheet);
    // The palette after the sheet: applying a sheet puts back the palette the widget had.
    const QVariantList colors = AWidget->property(kListColors).toList();
    // A widget that never went through Apply, such as one with just a frame, keeps its palette.
    if (colors.size() != 2) return;
    QPalette pal = AWidget->palette();
    const QColor back = colors[0].value<QColor>(), text = colors[1].value<QColor>();
    // Black text (0) on white (255) gives 127 in each channel.
    const QColor disabled((text.red() + back.red()) / 2, (text.green() + back.green()) / 2, (text.blue() + back.blue()) / 2);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, back);
        pal.setColor(g, QPalette::Text, g == QPalette::Disabled ? disabled : text);
    }
    AWidget->setPalette(pal);
}

void SetFrameColor(QWidget* AWidget, TColor AColor) {
    if (!AWidget) return;
    // The rule selects by object name, so a widget without one gets no frame.
    SetSheetPart(AWidget, "frame",
                 AColor == clNone || AWidget->objectName().isEmpty()
                     ? QString()
                     : QStringLiteral("#%1 { border: 1px solid %2; }").arg(AWidget->objectName(), hv_controls::ToQColor(AColor).name()));
}

} // namespace cv_listcolors
