// The profile's colours of the browse lists (search results, file explorers, playback queue,
// event log): the background is the profile's lists colour (or, under a visual style, the
// style's list colour), the text the colour of the font the list is drawn with, unless that
// colour would not read on the background (then black or white). Frames apply them when they
// are built and again each time the main window applies the profile's look.
// Main thread only.
#pragma once
#include "BaseType.h"

#include <QColor>
#include <QString>

class QWidget;
class TProfile;

namespace cv_listcolors {

struct TListColors {
    QColor Back;
    QColor Text;
};

// AFont unless its luminance lies within 80 of ABack's, then white on a dark and black on a
// light background.
QColor ReadableText(const QColor& ABack, const QColor& AFont);

// The profile's ListsColor with text in AFontColor (clNone: the application's text colour);
// no profile: the application's list colours.
TListColors ProfileListColors(const TProfile* AProfile, TColor AFontColor);
// As ProfileListColors under the desktop look; under a visual style that style's list colours.
TListColors ListColors(const TProfile* AProfile, TColor AFontColor);

// Base and text colour of AList in every colour group (disabled text half-way to the base).
void Apply(QWidget* AList, const TListColors& AColors);

// One named part of AWidget's style sheet (an empty ARule removes it); the parts are joined,
// so a border and a row height set apart keep each other.
void SetSheetPart(QWidget* AWidget, const char* APart, const QString& ARule);
// AWidget's border in AColor (1 pixel; clNone removes it). The widget needs an object name.
void SetFrameColor(QWidget* AWidget, TColor AColor);

} // namespace cv_listcolors
