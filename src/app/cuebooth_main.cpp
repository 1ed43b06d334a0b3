// cuebooth, the voice-track recorder: one window that records a take from the station's
// first input, lets the operator trim, normalise and amplify it, saves it as a WAV file in
// the voice-track folder and asks the running player (whose bus endpoint id is the one
// argument) to insert it after the selected row. It shares the data folder, player.ini and
// system.ini with the player and keeps no settings of its own. Without a display it says so
// and ends with code 1.
#include "cbomain.h"
#include "com_settings.h"
#include "display.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (!platform::displayAvailable()) {
        std::fprintf(stderr, "cuebooth: no display\n");
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cuebooth"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("cuebooth"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CV_VERSION_TEXT));
    // The data folder, player.ini, system.ini and the language file "lang.ini" of the player.
    com_settings::UnitInit();
    int code = 0;
    {
        TForm6 form;
        form.show();
        code = app.exec();
    }
    com_settings::UnitFinal();
    return code;
}
