// UI themes by name: "Windows" is the desktop's own look (the style the program started with),
// followed by the other styles Qt offers (Qt's own "Windows" style left out, as the name is
// taken). The main window applies the profile's theme through these routines (its style seam).
#pragma once
#include <QString>
#include <QStringList>

namespace cv_styles {

// The theme names in the order the View card lists them, "Windows" first.
QStringList ThemeNames();
// AName when a theme of that name exists (letter case ignored), else "Windows" (also for "").
QString CheckStyleName(const QString& AName);
// AName := CheckStyleName(AName), then that theme applied without an error box; false when it
// could not be. "Windows" (the desktop's look) always applies.
bool ApplyStyleName(QString& AName);
// The theme in force.
QString ActiveStyleName();
// Takes the style the application runs with now as the desktop's look ("Windows"); only the
// first call counts (ApplyStyleName makes one as well).
void RememberDesktopStyle();

} // namespace cv_styles
