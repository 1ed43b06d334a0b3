// The settings dialog's tests: fresh settings and profile, a program folder with the help
// pages, a data folder, XDG_CONFIG_HOME at a folder of the test (the autostart entries), the
// fixed messages' built-in texts, and a host that records what OK asks of the program.
#pragma once
#include "widget_kit.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "frames_services.h"
#include "frm_settings.h"
#include "settings_autostart.h"
#include "settings_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <memory>
#include <set>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

// Readable texts in test failures.
inline void PrintTo(const QString& AText, std::ostream* AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace settingstest {

// Records each call by name; output slots listed in FailReinit throw as the sound layer does;
// the autostart entries are the real ones of the test's folder.
class TRecordingHost : public settingsui::ISettingsHost {
public:
    QStringList Log;
    std::set<int> FailReinit;
    QString GuardError;
    QString AutostartFolder;
    QString UID;
    QString Program = QStringLiteral("/opt/Corvanta Player/corvanta");

    void SetTaskbarButton(bool AShown) override { Log << QStringLiteral("Taskbar %1").arg(AShown); }
    QString StoreAutostart(bool AEnabled, int ADelay) override {
        Log << QStringLiteral("Autostart %1 %2").arg(AEnabled).arg(ADelay);
        return settings_autostart::Store(AutostartFolder, UID, Program, AEnabled, ADelay);
    }
    bool AutostartEnabled() override { return settings_autostart::IsEnabled(AutostartFolder, UID); }
    void SetPriority(int APriority) override { Log << QStringLiteral("Priority %1").arg(APriority); }
    void SetVolumeCurve(bool ALogarithmic) override { Log << QStringLiteral("VolumeCurve %1").arg(ALogarithmic); }
    void ReinitOutput(int AIndex) override {
        Log << QStringLiteral("Reinit %1").arg(AIndex);
        if (FailReinit.count(AIndex)) throw std::runtime_error("device lost");
    }
    void ApplyVolume() override { Log << QStringLiteral("ApplyVolume"); }
    void ReportDeviceInitErrors() override { Log << QStringLiteral("ReportDeviceInitErrors"); }
    void UpdateMixerFlags() override { Log << QStringLiteral("UpdateMixerFlags"); }
    void TerminateHelperProcess() override { Log << QStringLiteral("TerminateHelperProcess"); }
    void SaveProfile() override { Log << QStringLiteral("SaveProfile"); }
    QString StartGuard() override {
        Log << QStringLiteral("StartGuard");
        return GuardError;
    }
    void CloseMainWindow() override { Log << QStringLiteral("CloseMainWindow"); }

    void SetDTMFWindow(qint64 AMs) override { Log << QStringLiteral("DTMFWindow %1").arg(AMs); }
    // Outputs in Running answer that their encoder runs.
    std::set<int> Running;
    void StartOutput(int AIndex) override { Log << QStringLiteral("StartOutput %1").arg(AIndex); }
    void StopOutput(int AIndex) override { Log << QStringLiteral("StopOutput %1").arg(AIndex); }
    bool OutputRunning(int AIndex) override { return Running.count(AIndex) > 0; }
    std::function<void(const QString&)> OnDeleteStats;
    void DeleteEncoderStats(const QString& AEncoderID) override {
        Log << QStringLiteral("DeleteStats ") + AEncoderID;
        if (OnDeleteStats) OnDeleteStats(AEncoderID);
    }
    void OpenSettingsAt(int ACat, int ASub) override { Log << QStringLiteral("OpenSettings %1 %2").arg(ACat).arg(ASub); }
    void RequestProfileSave() override { Log << QStringLiteral("RequestProfileSave"); }
};

// The names of the files that appear in a folder (made, or renamed into place), in the order
// it happened.
class TWriteOrder {
public:
    explicit TWriteOrder(const QString& AFolder) {
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0) inotify_add_watch(FFd, QFile::encodeName(AFolder).constData(), IN_MOVED_TO | IN_CREATE);
    }
    ~TWriteOrder() {
        if (FFd >= 0) close(FFd);
    }
    bool Valid() const { return FFd >= 0; }
    QStringList Names() {
        QStringList out;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = read(FFd, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0) {
                    const QString name = QFile::decodeName(e->name);
                    if (out.isEmpty() || out.last() != name) out << name;
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

private:
    int FFd = -1;
};

class SettingsTest : public testkit::WidgetTest {
protected:
    SettingsTest() {
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
        com_settings::ResetLangStrings();
        Profile.SavedDPI = 96;
        com_settings::SetCurrentProfile(&Profile);
        com_settings::SetProgramDir(Program.path() + QLatin1Char('/'));
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        QDir(Program.path()).mkpath(QStringLiteral("Lang/En/help"));
        Host.AutostartFolder = Config.path() + QStringLiteral("/autostart");
        frames_services::ResetServices();
    }
    ~SettingsTest() override {
        frames_services::ResetServices();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::SetUserDir(QString());
        com_settings::SetProgramDir(QString());
        com_settings::FreeGlobalSettings();
        if (FOldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", FOldConfig);
    }

    // The dialog shown (not modal) on entry (ASel, ASub).
    std::unique_ptr<TfrmSettings> Open(int ASel = 0, int ASub = 0) {
        auto d = std::make_unique<TfrmSettings>(nullptr, Host);
        d->ItemSel = ASel;
        d->ItemSelSub = ASub;
        d->show();
        return d;
    }
    QString DataFile(const QString& AName) const { return Data.filePath(AName); }
    // Every file of the data and autostart folders with its bytes.
    QMap<QString, QByteArray> Files() const {
        QMap<QString, QByteArray> out;
        for (const QString& folder : {Data.path(), Host.AutostartFolder})
            for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                QFile f(fi.filePath());
                out[fi.filePath()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            }
        return out;
    }

    QTemporaryDir Program;
    QTemporaryDir Data;
    QTemporaryDir Config;
    TProfile Profile;
    TRecordingHost Host;
    const TColor Face{0xF0F0F0};

private:
    QByteArray FOldConfig;
};

} // namespace settingstest
