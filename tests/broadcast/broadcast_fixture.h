// A fresh data folder, fresh settings and the simulated clock for the report tests.
#pragma once
#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "test_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Points the process-wide settings at an empty temporary folder and installs a clock that starts
// at a fixed moment before each test. TearDown undoes this in reverse order.
class BroadcastFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        data = dir.path() + "/";
        com_settings::SetUserDir(data);
        com_settings::CreateGlobalSettings();
        clock.install();
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the shared instance is cleared before that
        // member is destroyed.
        platform::Clock::setInstance(nullptr);
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
    TPlayerIni& ini() { return *com_settings::PlayerIni(); }

    QTemporaryDir dir;
    QString data;
    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(14, 3, 22))};
};
