// The player program, early form: `corvanta file PATH` plays one file, `corvanta list PATH`
// loads a list file and plays it, on the main output of system.ini, until SIGINT or SIGTERM
// ends the program. Other command lines start up and wait for the signal.
#include "player_program.h"

#include "program_application.h"

int main(int argc, char** argv) {
    TProgramApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CV_VERSION_TEXT));
    const QStringList args = QCoreApplication::arguments();
    return player_program::Run(args.value(1), args.value(2));
}
