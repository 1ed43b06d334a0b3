// Crash reports of a program that installs the reporter and crashes (instance_probe), and of
// an exception that reaches the event loop of the application object.
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString CrashProbePath() { return testutil::builtPath(CV_INSTANCE_PROBE); }

QStringList Reports(const QString& AFolder) {
    return QDir(AFolder).entryList({QStringLiteral("bugreport_*")}, QDir::Files, QDir::Name);
}

const QString kStyleLine = QStringLiteral("style name         : Obsidian Night");

} // namespace

// A crash by signal or by an exception reaching std::terminate leaves one report named by the
// local time (here of Berlin), with program, cause, the style line and a backtrace.
TEST(CrashReport, EveryFatalEndLeavesOneReport) {
    struct Case {
        const char* kind;
        const char* cause; // line 2 starts with
    } cases[] = {
        {"segv", "Signal SIGSEGV (11) at address 0x10"},
        {"ill", "Signal SIGILL (4) at address 0x"},
        {"abort", "Signal SIGABRT (6) sent by process "},
        {"terminate", "Unhandled exception std::runtime_error: probe failure"},
        {"stack", "Signal SIGSEGV (11) at address 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        p.setProcessEnvironment(env);
        // Berlin's wall-clock time now, as a plain date and time.
        const QDateTime berlin = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Europe/Berlin"));
        const QDateTime wall(berlin.date(), berlin.time(), Qt::UTC);
        p.start(CrashProbePath(), {QStringLiteral("crash"), dir.path(), dir.filePath(QStringLiteral("out.txt")), QString::fromLatin1(c.kind)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        const QStringList reports = Reports(dir.path());
        ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^bugreport_(\\d{8}-\\d{6})\\.txt$")).match(reports[0]);
        ASSERT_TRUE(m.hasMatch()) << reports[0].toStdString();
        QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        stamp.setTimeSpec(Qt::UTC);
        EXPECT_LE(std::abs(wall.secsTo(stamp)), 120) << m.captured(1).toStdString();
        const QStringList lines =
            QString::fromUtf8(testutil::readFile(dir.filePath(reports[0]))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 7) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Corvanta %1 (process ").arg(QStringLiteral(CV_VERSION_TEXT))))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith(QString::fromLatin1(c.cause))) << lines[1].toStdString();
        EXPECT_EQ(lines[2], kStyleLine);
        EXPECT_EQ(lines[3], QStringLiteral("Backtrace:"));
    }
}

// With the watchdog option the data module's fatal handler follows the report: the restart
// line in Log/fatal.txt and the exit through _exit with code 3. A data folder the process
// cannot write lets it end all the same.
TEST(CrashReport, WatchdogHandlerFollowsAndReadOnlyFolderStillEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\nend\r\n"));
    QProcess p;
    p.start(CrashProbePath(), {QStringLiteral("crash"), dir.path(), dir.filePath(QStringLiteral("out.txt")), QStringLiteral("segv"),
                          QStringLiteral("watchdog")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_EQ(testutil::readFile(dir.filePath(QStringLiteral("Log/fatal.txt"))),
              QByteArray("Program will be restarted because of fatal error.\n"));
    ASSERT_EQ(Reports(dir.path()).size(), 1);
    EXPECT_TRUE(QString::fromUtf8(testutil::readFile(dir.filePath(Reports(dir.path())[0]))).contains(kStyleLine));

    ASSERT_EQ(geteuid(), 0u) << "needs root to run the probe as nobody";
    ASSERT_TRUE(testutil::haveTool(QStringLiteral("setpriv"))) << "setpriv (util-linux) is not installed";
    QTemporaryDir ro;
    ::chmod(QFile::encodeName(ro.path()).constData(), 0755); // nobody may read, not write
    ASSERT_TRUE(testutil::writeFile(ro.filePath(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\nend\r\n"));
    for (const bool watchdog : {true, false}) {
        SCOPED_TRACE(watchdog);
        QStringList args = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                            CrashProbePath(), QStringLiteral("crash"), ro.path(), QStringLiteral("/dev/null"), QStringLiteral("segv")};
        if (watchdog) args << QStringLiteral("watchdog");
        QProcess n;
        n.start(QStringLiteral("setpriv"), args);
        ASSERT_TRUE(n.waitForFinished(60000));
        if (watchdog) {
            EXPECT_EQ(n.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(n.exitCode(), 3);
        } else {
            EXPECT_EQ(n.exitStatus(), QProcess::CrashExit);
        }
        EXPECT_TRUE(Reports(ro.path()).isEmpty());
    }
}

// An exception out of an event handler: a report and an error line, and the loop goes on.
TEST(CrashReport, ExceptionInAnEventHandlerIsReportedAndTheLoopGoesOn) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QProcess p;
    p.start(CrashProbePath(), {QStringLiteral("throw"), dir.path(), out});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(testutil::readFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList reports = Reports(dir.path());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(lines, QStringList({QStringLiteral("report Unhandled exception in an event handler: std::runtime_error: handler "
                                                 "failure (report %1)")
                                      .arg(dir.filePath(reports[0])),
                                  QStringLiteral("after"), QStringLiteral("exit")}));
    const QStringList report =
        QString::fromUtf8(testutil::readFile(dir.filePath(reports[0]))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(report.size(), 4);
    EXPECT_EQ(report[1], QStringLiteral("Exception std::runtime_error: handler failure"));
    EXPECT_EQ(report[3], QStringLiteral("Backtrace:"));
}
