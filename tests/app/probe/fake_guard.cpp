// A stand-in for the guard program: writes its arguments and working folder to
// "fake_guard.txt" in that folder with its own process id, asks the player (the process of argument 1) for its health
// over the bus until it answers, as the guard does (on the window's id), writes "health <answer>", then stays until it is killed.
#include "messagebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile out(QDir::current().filePath(QStringLiteral("fake_guard.txt")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    for (const QString& a : app.arguments().mid(1)) out.write(("arg " + a + "\n").toUtf8());
    out.write(("cwd " + QDir::currentPath() + "\n").toUtf8());
    out.write("pid " + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    out.flush();
    const qint64 player = app.arguments().value(1).toLongLong();
    // The player's window answers on the id of its data folder (the program folder here, which
    // is the working folder it gives the guard); its frames serve endpoints of their own that
    // know nothing of the health query.
    const quint32 id = platform::bus::idFromKey(QDir::current().canonicalPath());
    for (;;) {
        platform::bus::Client c;
        if (c.connect(id) && c.peer().pid == player) {
            if (const auto health = c.send(0x8259, 0, 0, 5000)) {
                out.write(("health " + QByteArray::number(qint64(*health)) + "\n"));
                out.flush();
                break;
            }
        }
        QThread::msleep(50);
    }
    for (;;) QThread::sleep(60);
}
