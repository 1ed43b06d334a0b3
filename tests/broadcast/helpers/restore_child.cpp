// Child program of the restore tests: restores <archive> into <data folder> with the real
// guard start (the fake guard), answering every message box with OK and printing it as
// "BOX <caption>|<text>". Ends through the restart (code 0); 3 when the restore returned.
// With "--backup <data folder> <zip>" it makes a silent backup instead (code 0), for the tests
// that kill a backup on its way.
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_settingsbackup.h"
#include "ui_service.h"

#include <QApplication>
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
    if (std::strcmp(argv[1], "--backup") == 0) {
        com_settings::SetUserDir(QString::fromLocal8Bit(argv[2]));
        com_settings::CreateGlobalSettings();
        cv_settingsbackup::SettingsBackupCreate(QString::fromLocal8Bit(argv[3]), true);
        while (cv_settingsbackup::Busy()) QApplication::processEvents(QEventLoop::AllEvents, 20);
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
    } catch (const std::exception& e) {
        std::printf("ERROR %s\n", e.what());
        return 4;
    }
    return 3;
}
