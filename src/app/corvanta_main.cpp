// The player program.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CV_VERSION_TEXT));
    std::printf("Corvanta %s: Starting up\n", CV_VERSION_TEXT);
    return 0;
}
