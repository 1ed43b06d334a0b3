/*
 * Builds small audio files by running external encoders and hands each test a private copy. Every
 * sample starts as a 440 Hz sine WAV from ffmpeg; makeOnce encodes it on first request and
 * remembers the path, and copyOf copies that source into a fresh folder, so a test may rewrite its
 * file without touching the next one's. The remaining helpers make picture data or check results
 * by hash, leading bytes or extended attribute. A failing tool marks the current test as failed
 * but does not stop it.
 */
#include "library_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QBuffer>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "test_util.h"

namespace libfix {

QString dir()
{
    // Created on the first call and deleted with its contents when the static is destroyed at
    // program exit.
    static QTemporaryDir tmp;
    return tmp.path();
}

QString newDir()
{
    const QString d = dir() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(d);
    return d;
}

bool tool(const QString& program, const QStringList& args, QString* output)
{
    QString out;
    const bool ok = testutil::runTool(program, args, &out, 120000);
    // EXPECT rather than ASSERT, because ASSERT needs a void function; callers carry on after a
    // failure.
    EXPECT_TRUE(ok) << program.toStdString() << " " << args.join(u' ').toStdString() << "\n" << out.toStdString();
    if (output)
        *output = out;
    return ok;
}

QString python(const QString& script, const QStringList& args)
{
    QString out;
    tool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args, &out);
    return out;
}

namespace {

QString makeOnce(const QString& kind)
{
    // Unlocked, so fixtures must be requested from one thread at a time.
    static QMap<QString, QString> made;
    if (made.contains(kind))
        return made[kind];
    const QString base = dir() + QStringLiteral("/src_");
    // An existing file is returned without checking its format, so each name must stand for one
    // pair of channels and length: "st" is 2 channels for 1 s, "st10" the same for 10 s.
    auto wav = [&](const QString& name, int channels, double secs) {
        const QString p = base + name + QStringLiteral(".wav");
        if (!QFileInfo::exists(p))
            tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(secs),
                            "-ac", QString::number(channels), "-c:a", "pcm_s16le", p});
        return p;
    };
    QString out;
    if (kind == "wav") {
        out = wav("st", 2, 1.0);
    } else if (kind == "wav6") {
        out = wav("six", 6, 1.0);
    } else if (kind == "mp3" || kind == "mp3mono") {
        // The kind is part of the name, which keeps the mono and stereo files apart. Ten seconds
        // at 128 kbit/s give about 160000 bytes of audio.
        out = base + kind + ".mp3";
        tool("lame", {"--quiet", "--cbr", "-b", "128", kind == "mp3mono" ? "-m" : "-m", kind == "mp3mono" ? "m" : "j",
                      wav(kind == "mp3mono" ? "mono" : "st10", kind == "mp3mono" ? 1 : 2, 10.0), out});
    } else if (kind == "flac") {
        out = base + "t.flac";
        tool("flac", {"--silent", "-f", "-o", out, wav("st", 2, 1.0)});
    } else if (kind == "ogg") {
        out = base + "t.ogg";
        tool("oggenc", {"-Q", "-o", out, wav("st", 2, 1.0)});
    } else if (kind == "opus") {
        out = base + "t.opus";
        tool("opusenc", {"--quiet", wav("st", 2, 1.0), out});
    } else if (kind == "m4a") {
        out = base + "t.m4a";
        tool("ffmpeg", {"-v", "error", "-y", "-i", wav("st", 2, 1.0), "-c:a", "aac", "-b:a", "96k", out});
    } else if (kind == "wma") {
        out = base + "t.wma";
        tool("ffmpeg", {"-v", "error", "-y", "-i", wav("st", 2, 1.0), "-c:a", "wmav2", "-b:a", "96k", out});
    } else if (kind == "tta") {
        out = base + "t.tta";
        tool("ffmpeg", {"-v", "error", "-y", "-i", wav("st", 2, 1.0), "-c:a", "tta", out});
    } else if (kind == "mpc") {
        out = base + "t.mpc";
        tool("mpcenc", {"--silent", "--overwrite", "--title", "Musepack Title", "--artist", "MPC Artist",
                        wav("st", 2, 1.0), out});
    } else {
        ADD_FAILURE() << "unknown fixture kind " << kind.toStdString();
    }
    // Stored after a failed run too, so the encoder is not started again for this kind.
    made[kind] = out;
    return out;
}

} // namespace

QString copyOf(const QString& kind, const QString& name)
{
    const QString src = makeOnce(kind);
    // The default extension comes from the source file, not the kind: "mp3mono" gives t.mp3.
    const QString target = newDir() + u'/' + (name.isEmpty() ? QStringLiteral("t.") + QFileInfo(src).suffix() : name);
    EXPECT_TRUE(QFile::copy(src, target)) << src.toStdString();
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    return target;
}

// The size is a minimum: an image already that long is returned whole. Each padding byte follows
// from its offset, e.g. 100 * 7 = 700, low byte 188.
QByteArray png(int bytes)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Pad with bytes after IEND; picture readers keep the bytes as they stand.
    while (data.size() < bytes)
        data.append(char(data.size() * 7));
    return data;
}

QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(); }

QByteArray audioMd5(const QString& path)
{
    QString out;
    // Mapping only the first audio stream keeps an embedded cover, which ffmpeg treats as video,
    // out of the hash.
    tool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "md5", "-"}, &out);
    // The md5 line only: a picture stream may add warnings of its decoder.
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(QLatin1String("MD5=")))
            return line.trimmed().toLatin1();
    return out.trimmed().toLatin1();
}

QByteArray head(const QString& path, qint64 len)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file shorter than len yields just the bytes it has.
    return f.read(len);
}

bool hasInfoAttr(const QString& file)
{
    // With size 0 the call returns the value's length, so an empty attribute still counts as
    // present; -1 means absent or unreadable.
    return ::getxattr(QFile::encodeName(file).constData(), "user.corvantainfo", nullptr, 0) >= 0;
}

} // namespace libfix
