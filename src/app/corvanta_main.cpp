// The player program.
#include "hv_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CV_VERSION_TEXT));
    // Until the data folder exists, the logs live in the per-user application data folder.
    const QString logDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Log");
    TLog startupLog(QDir(logDir).filePath(QStringLiteral("startuplog.txt")), 2);
    startupLog.Log(QStringLiteral("Starting up"));
    return 0;
}
