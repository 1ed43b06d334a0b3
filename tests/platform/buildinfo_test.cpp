/*
 * Splits the version text at its dots and expects exactly three parts.
 */
#include "buildinfo.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(BuildInfo, VersionHasThreeNumbers) {
    EXPECT_EQ(platform::versionText().split(QLatin1Char('.')).size(), 3);
}
