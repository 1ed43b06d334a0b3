// Child program of the restore tests: restores <archive> into <data folder> with the real
// guard start (the fake guard), answering every message box with OK and printing it as
// "BOX <caption>|<text>". Ends through the restart (code 0); 3 when the restore returned.
// With "--backup <data folder> <zip>" it makes a silent backup instead (code 0), for the tests
// that kill a backup on its way. With "--backup-closing <data folder> <zip>" it starts a backup
// with its windows and, once the new zip takes room, closes as the program does, printing
// "SHUTDOWN idle=<0|1> ms=<time the close took>" (code 0).
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_settingsbackup.h"
#include "ui_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {
class ChildService : public ui::ScriptedService {
public:
    int messageBox(const QString& text, const QString& caption, int flags, const QString& = QString()) override {
        std::printf("BOX %s|%s\n", qUtf8Printable(caption), qUtf8Printable(QString(text).replace("\r\n", "\\n")));
        std::fflush(stdout);
        return ui::IDOK;
    }
    QString startProcess(const ui::ProcessRequest& request, qint64* processId) override {
        return FReal.startProcess(request, processId);
    }

private:
    ui::WidgetService FReal;
};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    if (std::strcmp(argv[1], "--backup-closing") == 0) {
        com_settings::SetUserDir(QString::fromLocal8Bit(argv[2]));
        com_settings::CreateGlobalSettings();
        ChildService service;
        ui::setService(&service);
        const QString zip = QString::fromLocal8Bit(argv[3]);
        const QString work = QFileInfo(zip).absolutePath() + QStringLiteral("/.") + QFileInfo(zip).fileName() + QStringLiteral(".backup-part");
        cv_settingsbackup::SettingsBackupCreate(zip, false);
        QElapsedTimer t;
        t.start();
        bool writing = false;
        while (!writing && cv_settingsbackup::Busy() && t.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
            for (const QFileInfo& f : QDir(work).entryInfoList(QDir::Files | QDir::Hidden))
                writing = writing || f.size() > 0;
        }
        if (!writing) {
            std::printf("NOT WRITING\n");
            return 5;
        }
        t.restart();
        const bool idle = cv_settingsbackup::Shutdown(3000);
        std::printf("SHUTDOWN idle=%d ms=%lld\n", idle ? 1 : 0, static_cast<long long>(t.elapsed()));
        // What the worker handed over is dropped at the close.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--backup") == 0) {
        com_settings::SetUserDir(QString::fromLocal8Bit(argv[2]));
        com_settings::CreateGlobalSettings();
        cv_settingsbackup::SettingsBackupCreate(QString::fromLocal8Bit(argv[3]), true);
        // The result's delivery wakes the wait.
        while (cv_settingsbackup::Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return 0;
    }
    com_settings::SetUserDir(QString::fromLocal8Bit(argv[1]));
    com_settings::CreateGlobalSettings();
    ChildService service;
    ui::setService(&service);
    const QString guard = QString::fromLocal8Bit(argv[3]);
    cv_settingsbackup::SetGuardProgramPathFunc([guard] { return guard; });
    try {
        cv_settingsbackup::SettingsBackupRestore(QString::fromLocal8Bit(argv[2]));
        // The restore unpacks on its worker; its end restarts through the guard from here.
        while (cv_settingsbackup::Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } catch (const std::exception& e) {
        std::printf("ERROR %s\n", e.what());
        return 4;
    }
    return 3;
}
