// The main window with the settings dialog installed as the program installs it: a data folder
// of its own with the profile "Profile/Default.prf", the user's configuration folder in it.
#pragma once
#include "window_fixture.h"

#include "frm_settings.h"

#include <QDir>

namespace settingstest {

class SettingsWindowTest : public windowtest::WindowTest {
protected:
    void SetUp() override {
        windowtest::WindowTest::SetUp();
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());
        com_settings::SetCurrentProfileFN(path(QStringLiteral("Profile/Default.prf")));
        QDir().mkpath(path(QStringLiteral("Profile")));
        frm_settings::InstallSettingsDialog();
    }
    void TearDown() override {
        frm_settings::UninstallSettingsDialog();
        windowtest::WindowTest::TearDown();
        if (FOldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", FOldConfig);
    }

private:
    QByteArray FOldConfig;
};

} // namespace settingstest
