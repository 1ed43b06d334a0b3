// The process priority set on OK: every thread on the process's nice value takes the new one,
// a thread with a value of its own keeps it (checked in a child process, whose nice value
// cannot be taken back).
#include "settings_fixture.h"
#include "test_util.h"

#include <QProcess>

TEST(Priority, IdleGivesEveryThreadOfTheProcessNice19) {
    QProcess p;
    p.start(testutil::builtPath(CV_NICE_CHILD), {QStringLiteral("0")});
    ASSERT_TRUE(p.waitForFinished(60000)) << p.errorString().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    int own = 0, idle = 0;
    for (const QString& l : lines) {
        const int nice = l.section(QLatin1Char(' '), 1).toInt();
        if (nice == 5) ++own;
        else if (nice == 19) ++idle;
        else ADD_FAILURE() << l.toStdString();
    }
    EXPECT_EQ(own, 1);
    EXPECT_EQ(idle, lines.size() - 1);
}
