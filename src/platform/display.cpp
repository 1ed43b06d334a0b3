/*
 * Decides from three environment variables alone; no display is opened or contacted.
 */
#include "display.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

bool displayAvailable() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").trimmed();
    const bool x11 = !qEnvironmentVariable("DISPLAY").isEmpty();
    const bool wayland = !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
    // With no platform named, either display variable is enough; one set to nothing counts as
    // unset.
    if (platform.isEmpty()) return x11 || wayland;
    static const QStringList kNoServer = {QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                          QStringLiteral("minimalegl"), QStringLiteral("vnc"),
                                          QStringLiteral("linuxfb"), QStringLiteral("eglfs"),
                                          QStringLiteral("vkkhrdisplay")};
    // A list of platforms to try, each with its options after a colon.
    for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Options, spaces and case are cut away before comparing: " XCB:a=b" gives "xcb".
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        if (kNoServer.contains(name)) return true;
        if (name == QLatin1String("xcb") && x11) return true;
        // The prefix also takes variants such as wayland-egl.
        if (name.startsWith(QLatin1String("wayland")) && wayland) return true;
    }
    // Reached when a platform is named but no entry fits the display variables that are set.
    return false;
}

} // namespace platform
