// The track editor as the tests see it: appends its argument list (a JSON array, one line) to
// the file named by CV_FAKE_LOG and exits with the code CV_FAKE_EXIT gives (0 when unset).
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile log(qEnvironmentVariable("CV_FAKE_LOG"));
    if (!log.open(QIODevice::Append)) return 3;
    const QJsonArray args = QJsonArray::fromStringList(app.arguments().mid(1));
    log.write(QJsonDocument(args).toJson(QJsonDocument::Compact) + '\n');
    log.close();
    return qEnvironmentVariableIntValue("CV_FAKE_EXIT");
}
