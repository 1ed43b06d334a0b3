// The segue editor as the tests see it. It appends its argument list (a JSON array, one line)
// to the file CV_FAKE_LOG names, opens an endpoint of its own on the bus, reads the frame's
// endpoint from "-handle=" and runs the steps of CV_FAKE_SCRIPT (separated by ';'), writing
// what it got to CV_FAKE_LOG + ".out" (one line a step) and each reply record to
// CV_FAKE_LOG + ".reply<n>":
//   step <low> <high>          posts WM_SEGUE_STEP (wParam low | high << 16, lParam its own
//                              endpoint) and waits for the reply: "reply <n> <bytes> <sender>"
//   stephung <low> <high> <ms> posts the step and sleeps without serving its endpoint: "woke"
//   copydata <dwData> <file>   sends the file's bytes as WM_COPYDATA: "copydata <result>"
//   prelisten <state>          sends WM_PRELISTEN_MUTE: "prelisten <result>"
#include "messagebus.h"
#include "mainwindowhandle.h"
#include "messagewindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

QString g_log;

void Out(const QString& ALine) {
    QFile f(g_log + QStringLiteral(".out"));
    if (f.open(QIODevice::Append)) f.write(ALine.toUtf8() + '\n');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_log = qEnvironmentVariable("CV_FAKE_LOG");
    QFile log(g_log);
    if (!log.open(QIODevice::Append)) return 3;
    log.write(QJsonDocument(QJsonArray::fromStringList(app.arguments().mid(1))).toJson(QJsonDocument::Compact) + '\n');
    log.close();
    quint32 frame = 0;
    for (const QString& a : app.arguments())
        if (a.startsWith(QLatin1String("-handle="))) frame = a.mid(8).toUInt();

    int replies = 0;
    bool gotReply = false;
    platform::MessageWindow mailbox([&](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
        if (AMsg != platform::msg::WM_COPYDATA || !ALParam) return 0;
        const auto* d = reinterpret_cast<const platform::bus::CopyData*>(ALParam);
        QFile r(g_log + QStringLiteral(".reply%1").arg(replies));
        if (r.open(QIODevice::WriteOnly)) r.write(d->data);
        Out(QStringLiteral("reply %1 %2 %3").arg(replies).arg(d->data.size()).arg(AWParam));
        ++replies;
        gotReply = true;
        return 1;
    });
    platform::bus::Endpoint ep(mailbox, {platform::msg::WM_COPYDATA});
    if (!ep.openAny()) return 4;

    for (const QString& step : qEnvironmentVariable("CV_FAKE_SCRIPT").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        if ((cmd == QLatin1String("step") || cmd == QLatin1String("stephung")) && w.size() >= 3) {
            const quintptr wParam = w[1].toUInt() | (w[2].toUInt() << 16);
            gotReply = false;
            if (!platform::bus::post(frame, platform::msg::WM_SEGUE_STEP, wParam, qintptr(ep.id()))) Out(QStringLiteral("unreachable"));
            if (cmd == QLatin1String("stephung")) {
                QThread::msleep(w.value(3).toUInt());
                Out(QStringLiteral("woke"));
                continue;
            }
            QDeadlineTimer deadline(20000);
            while (!gotReply && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(2);
            }
            if (!gotReply) Out(QStringLiteral("noreply"));
        } else if (cmd == QLatin1String("copydata") && w.size() >= 3) {
            QFile f(w[2]);
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            platform::bus::Client c;
            std::optional<qintptr> r;
            if (c.connect(frame)) {
                c.setSenderId(ep.id());
                r = c.sendCopyData(quintptr(w[1].toULongLong()), bytes, 20000);
            }
            Out(QStringLiteral("copydata %1").arg(r ? QString::number(*r) : QStringLiteral("none")));
        } else if (cmd == QLatin1String("prelisten") && w.size() >= 2) {
            const auto r = platform::bus::send(frame, platform::msg::WM_PRELISTEN_MUTE, w[1].toUInt(), 0, 20000);
            Out(QStringLiteral("prelisten %1").arg(r ? QString::number(*r) : QStringLiteral("none")));
        }
    }
    return 0;
}
