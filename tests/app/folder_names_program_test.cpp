// The station in a program folder whose name holds a blank, a double quote, an apostrophe or
// letters beyond ASCII (the folder is its data folder too): every output format streams to a
// private icecast2 and a listener hears the tone, and every program the station starts gets its
// whole path and its file names as single arguments.
#include "icecast_server.h"
#include "loopback_port.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "tone_level.h"


#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace folder_names {

// A word of a command line in double quotes, each double quote in it written as three.
QString Quoted(QString AWord) { return u'"' + AWord.replace(QStringLiteral("\""), QStringLiteral("\"\"\"")) + u'"'; }

// A text in the quoted form of player.ini: printable ASCII in quotes (the quote doubled), the
// rest as #nnn.
QString IniString(const QString& AText) {
    QString out;
    bool quoted = false;
    for (const QChar c : AText) {
        const bool plain = c.unicode() >= 32 && c.unicode() < 127;
        if (plain != quoted) {
            out += u'\'';
            quoted = plain;
        }
        if (plain) out += c == u'\'' ? QStringLiteral("''") : QString(c);
        else out += u'#' + QString::number(c.unicode());
    }
    return quoted ? out + u'\'' : out.isEmpty() ? QStringLiteral("''") : out;
}

// A stand-in program at `APath` that writes the path it was started by and its arguments, one a
// line and then "--", to "<APath>.args.<its process id>" (a file of its own: two starts at once
// would mix their lines in one), then runs `ARun` with its arguments (when given).
bool WriteRecorder(const QString& APath, const QString& ARun = QString()) {
    const QString script = QStringLiteral("#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; echo --; } > \"$0.args.$$\"\n") +
                           (ARun.isEmpty() ? QStringLiteral("exit 0\n") : QStringLiteral("exec %1 \"$@\"\n").arg(ARun));
    return testutil::writeFile(APath, script.toUtf8()) &&
           QFile::setPermissions(APath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The starts a stand-in recorded: each its path and arguments.
QList<QStringList> Starts(const QString& AProgram) {
    QList<QStringList> starts;
    const QFileInfo program(AProgram);
    const QDir folder = program.dir();
    for (const QString& file : folder.entryList({program.fileName() + QStringLiteral(".args.*")}, QDir::Files, QDir::Name)) {
        QStringList start;
        for (const QString& line : QString::fromUtf8(testutil::readFile(folder.filePath(file))).split(u'\n')) {
            if (line == QLatin1String("--")) {
                starts << start; // a record still being written has no "--" yet
                break;
            }
            if (!line.isEmpty()) start << line;
        }
    }
    return starts;
}

bool WaitFor(const std::function<bool()>& ADone, int AMs) {
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
        if (t.elapsed() > AMs) return false;
        QThread::msleep(100);
    }
    return true;
}

// The processes `APid` started that still run.
QList<qint64> Children(qint64 APid) {
    QList<qint64> pids;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(APid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& p : testutil::readFile(QStringLiteral("/proc/%1/task/%2/children").arg(APid).arg(task)).split(' '))
            if (!p.trimmed().isEmpty()) pids << p.trimmed().toLongLong();
    return pids;
}

TEST(ProgramFolderNames, EveryOutputStreamsAndEveryProgramStartsWhole) {
    ASSERT_TRUE(testutil::haveTool("sox") && testutil::haveTool("ffmpeg") && testutil::haveTool("lame") &&
                testutil::haveTool("oggenc") && testutil::haveTool("opusenc") && testutil::haveTool("flac"))
        << "sox, ffmpeg, lame, oggenc, opusenc or flac is not installed";
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    struct Case {
        const char* what;
        QString name;
    } const cases[] = {{"a blank", QStringLiteral("bad station")},
                       {"a double quote", QStringLiteral("say \"hi\"")},
                       {"an apostrophe", QStringLiteral("it's")},
                       {"letters beyond ASCII", QStringLiteral("Ñandú Радио 電台")}};
    struct Output {
        const char* mount;
        int format;
        int rate;
        const char* program; // the stand-in in Plugins/ that runs the encoder
    } const outputs[] = {{"mp3", 0, 44100, "lame"},  {"ogg", 1, 44100, "oggenc"},  {"aac", 2, 44100, "ffmpeg"},
                         {"flac", 4, 44100, "flac"}, {"opus", 5, 48000, "opusenc"}, {"custom", 7, 44100, "my enc"}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++run;
        ProgramFolder prog(c.name);
        ASSERT_TRUE(prog.ok());
        const QString plugins = prog.path(QStringLiteral("Plugins/"));
        ASSERT_TRUE(QDir().mkpath(plugins));
        for (const char* p : {"lame", "oggenc", "ffmpeg", "opusenc", "flac"})
            ASSERT_TRUE(WriteRecorder(plugins + QLatin1String(p), QLatin1String(p)));
        ASSERT_TRUE(WriteRecorder(plugins + QStringLiteral("my enc"), QStringLiteral("ffmpeg")));
        for (const char* p : {"Quorrin", "Spotwell", "my tool"}) ASSERT_TRUE(WriteRecorder(prog.path(QLatin1String(p))));
        ASSERT_TRUE(QFile::copy(testutil::builtPath(CV_TAGHELPER_PROGRAM), prog.path(QStringLiteral("corvanta-taghelper"))));
        ASSERT_TRUE(prog.tone(QStringLiteral("tone.wav"), 440, 120));
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\ntone.wav\n"));
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                        "object SystemIni: TSystemIni\r\n  TagReadHelper = True\r\nend\r\n"));
        // The custom line names its program in the folder by its quoted path, as a user writes it.
        const QString custom = Quoted(plugins + QStringLiteral("my enc")) +
                               QStringLiteral(" -loglevel -8 -f s16le -ar {SampleRate} -ac 2 -i - -f mp3 -b:a {Bitrate}k -");
        // No titles: at a title icecast begins a new logical Ogg stream, where a listener of
        // FLAC in Ogg stops.
        QString items;
        for (const Output& o : outputs)
            items += QStringLiteral("    item\r\n      bEnabled = True\r\n      sServer = '127.0.0.1:%1/%2-%3'\r\n"
                                    "      sPassword = '%4'\r\n      iFormat = %5\r\n      iBitrate = 128\r\n"
                                    "      iSampleRate = %6\r\n      bDoNotSendMetadata = True\r\n    end")
                         .arg(ice.port())
                         .arg(run)
                         .arg(QLatin1String(o.mount), QString::fromStdString(ice.sourcePassword()))
                         .arg(o.format)
                         .arg(o.rate);
        const int remote = testutil::freeLoopbackPort();
        ASSERT_TRUE(testutil::writeRemoteSettings(
            prog, remote,
            QStringLiteral("  RemoteAllowSystemCommands = True\r\n  bEnableBroadcast = True\r\n"
                           "  CustomEncoders = <\r\n    item\r\n      Name = 'own'\r\n      CommandLine = %1\r\n"
                           "      ContentType = 'audio/mpeg'\r\n    end>\r\n  BOutputs = <\r\n%2>\r\n")
                .arg(IniString(custom), items)));
        // (the sound environment in the plain folder around: a sound server's address is a list
        // split at blanks)
        const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.base());
        ASSERT_FALSE(env.isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
        ASSERT_TRUE(p.waitForStarted(30000));
        const auto mountOf = [&](const Output& o) { return QStringLiteral("/%1-%2").arg(run).arg(QLatin1String(o.mount)).toStdString(); };
        const auto allListed = [&] {
            const std::string xml = ice.adminGet("/admin/stats");
            for (const Output& o : outputs)
                if (xml.find("<source mount=\"" + mountOf(o) + "\"") == std::string::npos) return false;
            return true;
        };
        ASSERT_TRUE(WaitFor(allListed, 60000)) << prog.startupLog().toStdString() << prog.eventLog().join('\n').toStdString()
                                               << ice.errorLog();

        // A listener of each mount (ffmpeg, decoding) hears the tone in nearly every 100 ms
        // window of the 3 s from where the tone begins (taken by count: a joined Ogg stream's
        // time stamps start late). The stream may begin before the list plays, with silence: a
        // listener that joins at once gets it in the server's burst, so 5 s are read.
        constexpr qsizetype kBytes = 5 * 44100 * 2;
        constexpr size_t kToneWindows = 30;
        std::vector<std::unique_ptr<QProcess>> listeners;
        std::vector<QByteArray> pcm(std::size(outputs));
        for (const Output& o : outputs) {
            auto l = std::make_unique<QProcess>();
            l->start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", QString::fromStdString(ice.url(mountOf(o))), "-f", "s16le",
                                                "-ac", "1", "-ar", "44100", "-"});
            listeners.push_back(std::move(l));
        }
        WaitFor([&] {
            bool all = true;
            for (size_t k = 0; k < listeners.size(); ++k) {
                listeners[k]->waitForReadyRead(10);
                pcm[k] += listeners[k]->readAllStandardOutput();
                all = all && (pcm[k].size() >= kBytes || listeners[k]->state() == QProcess::NotRunning);
            }
            return all;
        }, 60000);
        for (auto& l : listeners) {
            l->kill();
            l->waitForFinished(10000);
        }
        for (size_t k = 0; k < listeners.size(); ++k) {
            SCOPED_TRACE(outputs[k].mount);
            EXPECT_GE(pcm[k].size(), kBytes) << listeners[k]->readAllStandardError().toStdString();
            if (pcm[k].size() < kBytes) continue;
            const auto* s = reinterpret_cast<const qint16*>(pcm[k].constData());
            const size_t win = 4410;
            std::vector<bool> tone;
            for (size_t at = 0; at + win <= size_t(kBytes / 2); at += win)
                tone.push_back(testutil::toneAmplitude(s + at, win, 440, 44100) > 0.1 * 32768);
            const size_t first = size_t(std::find(tone.begin(), tone.end(), true) - tone.begin());
            EXPECT_LE(first + kToneWindows, tone.size()) << "the tone begins at window " << first << " of " << tone.size();
            if (first + kToneWindows > tone.size()) continue;
            const auto heard = std::count(tone.begin() + qsizetype(first), tone.begin() + qsizetype(first + kToneWindows), true);
            EXPECT_GE(heard, qsizetype(kToneWindows * 9 / 10)) << heard << " of " << kToneWindows << " from window " << first;
            // The encoder ran from the folder's Plugins/ by its whole path.
            const auto started = Starts(plugins + QLatin1String(outputs[k].program));
            EXPECT_EQ(started.value(0).value(0), plugins + QLatin1String(outputs[k].program));
        }

        // The programs the station starts by command: by a quoted path, by the old names of its
        // siblings, the generator and the stream archive's encoder, each with its path and its
        // file names whole; and the tag reader (the folder's helper program).
        const auto command = [&](const QString& ALine) {
            return testutil::remoteGet(remote, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(ALine)));
        };
        const QString tool = prog.path(QStringLiteral("my tool"));
        const QString named = prog.path(QStringLiteral("it's \"named\" here.m3u8"));
        const QString archive = prog.path(QStringLiteral("archive ") + c.name + QStringLiteral(".mp3"));
        EXPECT_EQ(command(QStringLiteral("run ") + Quoted(tool) + QStringLiteral(" -x ") +
                          Quoted(named)),
                  "OK");
        EXPECT_EQ(command(QStringLiteral("run Quorrin.exe ") + Quoted(QStringLiteral("-preset=") + c.name) +
                          u' ' + Quoted(QStringLiteral("-out=") + named)),
                  "OK");
        EXPECT_EQ(command(QStringLiteral("generate Morning")), "OK");
        EXPECT_EQ(command(QStringLiteral("adsupdate -y")), "OK");
        EXPECT_EQ(command(QStringLiteral("streamarchive 30 ") + archive), "OK");
        const QString quorrin = prog.path(QStringLiteral("Quorrin")), spotwell = prog.path(QStringLiteral("Spotwell"));
        EXPECT_TRUE(WaitFor([&] { return Starts(tool).size() == 1 && Starts(quorrin).size() == 2 && Starts(spotwell).size() == 1; },
                            30000))
            << prog.eventLog().join('\n').toStdString();
        EXPECT_EQ(Starts(tool).value(0), (QStringList{tool, QStringLiteral("-x"), named}));
        EXPECT_EQ(Starts(spotwell).value(0).value(0), spotwell);
        QList<QStringList> gens = Starts(quorrin);
        std::sort(gens.begin(), gens.end(), [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
        EXPECT_EQ(gens.size(), 2);
        EXPECT_EQ(gens.value(0), (QStringList{quorrin, QStringLiteral("-preset=") + c.name, QStringLiteral("-out=") + named}));
        EXPECT_EQ(gens.value(1).value(0), quorrin);
        EXPECT_TRUE(gens.value(1).value(2).startsWith(QStringLiteral("-out=") + prog.path(QStringLiteral("Temp/GNTemp_"))))
            << gens.value(1).join(u'|').toStdString();
        EXPECT_TRUE(WaitFor([&] { return QFileInfo(archive).size() > 8000; }, 30000))
            << "the archive " << archive.toStdString() << " holds " << QFileInfo(archive).size() << " bytes\n"
            << prog.eventLog().join('\n').toStdString();
        const QList<QStringList> lames = Starts(plugins + QStringLiteral("lame"));
        EXPECT_TRUE(std::any_of(lames.begin(), lames.end(), [&](const QStringList& s) { return s.contains(archive); }));
        const QByteArray tag = testutil::remoteGet(
            remote, QStringLiteral("pass=pw&action=readtag&fn=") + QString::fromLatin1(QUrl::toPercentEncoding(prog.path("tone.wav"))));
        EXPECT_FALSE(tag.isEmpty());
        const QString helper = prog.path(QStringLiteral("corvanta-taghelper"));
        EXPECT_TRUE(WaitFor([&] {
            for (qint64 child : Children(p.processId()))
                if (testutil::commandLine(child).value(0) == helper) return true;
            return false;
        }, 30000)) << "no tag helper runs from " << helper.toStdString();

        ::kill(pid_t(p.processId()), SIGTERM);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_TRUE(prog.eventLog().filter(QStringLiteral("Cannot start encoder")).isEmpty())
            << prog.eventLog().join('\n').toStdString();
    }
}

} // namespace folder_names
