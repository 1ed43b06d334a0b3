// The conversion program as the tests see it: appends its argument list (a JSON array, one
// line) to the file CV_FAKE_LOG names and reports to the endpoint in its first argument: the
// length (kind 0, 5), the progress (kind 1, 1 to 5, stopping early when the answer is 1) and
// the end of the file (kind 2). What it sends and is answered goes to CV_FAKE_LOG + ".out":
// "len <answer>", "progress <value> <answer>", "done <answer>" ("none" when nobody answered).
// For the file CV_FAKE_HOLD_FILE it waits after its first progress while the file
// CV_FAKE_HOLD exists ("held" once). With CV_FAKE_NO_END it never sends kind 2.
#include "messagebus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

QString g_log;

void Out(const QString& ALine) {
    QFile f(g_log + QStringLiteral(".out"));
    if (f.open(QIODevice::Append)) f.write(ALine.toUtf8() + '\n');
}

QString Answer(const std::optional<qintptr>& AResult) { return AResult ? QString::number(*AResult) : QStringLiteral("none"); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_log = qEnvironmentVariable("CV_FAKE_LOG");
    const QStringList args = app.arguments().mid(1);
    QFile log(g_log);
    if (!log.open(QIODevice::Append)) return 3;
    log.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
    log.close();
    if (args.size() < 5) return 2;
    constexpr quint32 kProgress = 0x806C;
    const quint32 window = args[0].toUInt();
    Out(QStringLiteral("len ") + Answer(platform::bus::send(window, kProgress, 0, 5)));
    for (int v = 1; v <= 5; ++v) {
        const auto r = platform::bus::send(window, kProgress, 1, v);
        Out(QStringLiteral("progress %1 %2").arg(v).arg(Answer(r)));
        if (r && *r == 1) break;
        if (v == 1 && args[1] == qEnvironmentVariable("CV_FAKE_HOLD_FILE")) {
            Out(QStringLiteral("held"));
            while (QFileInfo::exists(qEnvironmentVariable("CV_FAKE_HOLD"))) QThread::msleep(5);
        }
    }
    if (qEnvironmentVariableIsSet("CV_FAKE_NO_END")) return 0;
    Out(QStringLiteral("done ") + Answer(platform::bus::send(window, kProgress, 2, 0)));
    return 0;
}
