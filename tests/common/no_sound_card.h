// The environment a player program under test runs in when it must find no sound card, no JACK
// server and no sound server (so it plays on the no-sound device).
#pragma once
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace testutil {

// Writes the ALSA configuration of a missing card into `AFolder` and returns this process's
// environment pointed at it; empty when the file could not be written.
inline QProcessEnvironment noSoundCardEnvironment(const QString& AFolder,
                                                  const QByteArray& AAlsaConf = "pcm.!default { type hw card 99 }\n")
{
    const QString conf = AFolder + QStringLiteral("/nocard.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(AAlsaConf) != AAlsaConf.size()) return {};
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("corvanta-test-no-server"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + AFolder + QStringLiteral("/no-pulse"));
    return env;
}

} // namespace testutil
