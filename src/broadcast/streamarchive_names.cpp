// The stream archive's file-name templates and encoder command lines (shared with the
// mixdown and the settings dialog).
#include "streamarchive.h"

#include <QDateTime>

#include "clock.h"
#include "com_settings.h"

namespace streamarchive {

namespace {

// Turns a recording format, bitrate and channel count into an encoder command line and reads such
// a line back, and fills date and time into file-name templates. The format index 0 to 4 is what
// ties it together: the builder's cases, the extension list, the parser's branches and this name
// table must keep the same order. The parser finds options by fixed text and offsets, so a change
// to how a line is built needs a matching change there. Nothing here keeps state between calls.
const char* const kFormatNames[] = {"MP3", "OGG", "AAC+", "FLAC", "OPUS"};

// The number in the Len characters at Pos (trimmed), or Def.
int NumberAt(const QString& s, qsizetype pos, int len, int def) {
    // Callers pass -1 when the option was not found, which ends here as Def. Text that is not
    // wholly a number after trimming also gives Def; with Len 3, "64 " gives 64.
    if (pos < 0 || pos >= s.size()) return def;
    bool ok = false;
    const int v = s.mid(pos, len).trimmed().toInt(&ok);
    return ok ? v : def;
}

} // namespace

QString ExpandFileNameTemplate(const QString& Template, const QString& Ext) {
    // The clock is read once, so all fields of a name belong to the same instant even when a
    // second or a day turns over meanwhile.
    const QDateTime t = platform::fromTDateTime(com_settings::NowTZ());
    const QDate d = t.date();
    const QTime tm = t.time();
    auto two = [](int v) { return QString::asprintf("%.2d", v); };
    // The data folder in front (as the default template has it) is a name, not a template:
    // a folder called "100%dance" stays what it is.
    const QString data = com_settings::UserDir();
    const qsizetype kept = !data.isEmpty() && Template.startsWith(data) ? data.size() : 0;
    QString r = Template.mid(kept);
    r.replace(QLatin1String("%y"), QString::number(d.year()), Qt::CaseInsensitive);
    r.replace(QLatin1String("%m"), two(d.month()), Qt::CaseInsensitive);
    r.replace(QLatin1String("%d"), two(d.day()), Qt::CaseInsensitive);
    r.replace(QLatin1String("%hh"), two(tm.hour()), Qt::CaseInsensitive);
    r.replace(QLatin1String("%nn"), two(tm.minute()), Qt::CaseInsensitive);
    r.replace(QLatin1String("%ss"), two(tm.second()), Qt::CaseInsensitive);
    // Hyphens part the fields because Windows forbids colons in file names: 9:05:07 becomes
    // 09-05-07.
    r.replace(QLatin1String("%t"), QString::asprintf("%.2d-%.2d-%.2d", tm.hour(), tm.minute(), tm.second()),
              Qt::CaseInsensitive);
    if (!Ext.isEmpty()) r += u'.' + Ext;
    return Template.left(kept) + r;
}

QString BuildEncoderCmdLine(int Format, int Bitrate, int Channels) {
    switch (Format) {
    case 0:
        // arg() fills only % followed by a digit, so %SR and ::s survive for the later step.
        // Bitrate 128 with 2 channels gives "-b 128 -a -m s - ::s" at the end.
        return QStringLiteral("lame.exe -r -s %SR -b %1 -a -m %2 - ::s")
            .arg(Bitrate)
            .arg(Channels == 1 ? QStringLiteral("m") : QStringLiteral("s"));
    case 1:
        // The raw input is declared as two channels even for a mono file; --downmix makes the
        // mono.
        return QStringLiteral("oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=%1 --raw-bits=16 %2-b %3 - -o ::s")
            .arg(2)
            .arg(Channels == 1 ? QStringLiteral("--downmix ") : QString())
            .arg(Bitrate);
    case 2:
        // Placed before -i, -ac describes the incoming PCM, so the audio piped in must already
        // have this many channels.
        return QStringLiteral("ffmpeg.exe -loglevel -8 -f s16le -ac %1 -ar %SRh -i - -f adts -b:a %2k ::s")
            .arg(Channels)
            .arg(Bitrate);
    case 3:
        return QStringLiteral("flac.exe -s --channels=%1 --bps=16 --sample-rate=%SRh --force-raw-format "
                              "--sign=signed --endian=little -o ::s -")
            .arg(Channels);
    case 4:
        return QStringLiteral("opusenc.exe %1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%SRh --raw-chan=2 "
                              "--ignorelength --raw-endianness 0 - ::s")
            .arg(Channels == 1 ? QStringLiteral("--downmix-mono") : QString())
            .arg(Bitrate);
    default: return {};
    }
}

QString FormatExtension(int Format) {
    static const char* const ext[] = {"mp3", "ogg", "aac", "flac", "opus"};
    return QString::fromLatin1(ext[Format >= 0 && Format <= 4 ? Format : 0]);
}

TCodecParams ParseEncoderCmdLine(const QString& CmdLine) {
    const QString s = CmdLine.toLower();
    TCodecParams r;
    // -1 and 0 channels mark a line not recognised; the checks at the end turn them into MP3 and
    // mono, while Ext stays empty and Bitrate 0.
    r.FormatIdx = -1;
    r.Channels = 0;
    if (s.startsWith(QLatin1String("lame"))) {
        r.FormatIdx = 0;
        r.Ext = QStringLiteral("mp3");
        r.Bitrate = NumberAt(s, s.indexOf(QLatin1String("-b")) < 0 ? -1 : s.indexOf(QLatin1String("-b")) + 3, 3, 0);
        const qsizetype m = s.indexOf(QLatin1String("-m"));
        r.Channels = (m >= 0 && m + 3 < s.size() && s.at(m + 3) == u's') ? 2 : 1;
    } else if (s.startsWith(QLatin1String("oggenc"))) {
        r.FormatIdx = 1;
        r.Ext = QStringLiteral("ogg");
        // The trailing blank matters: a bare "-b" would first match inside "--raw-bits".
        const qsizetype b = s.indexOf(QLatin1String("-b "));
        r.Bitrate = NumberAt(s, b < 0 ? -1 : b + 3, 3, 60);
        r.Channels = s.contains(QLatin1String("--downmix")) ? 1 : 2;
    } else if (s.startsWith(QLatin1String("ffmpeg"))) {
        r.FormatIdx = 2;
        r.Ext = QStringLiteral("aac");
        const qsizetype b = s.indexOf(QLatin1String("-b:a"));
        if (b >= 0) {
            // Skips "-b:a" and one blank; the number runs up to the next k, so "-b:a 64k" gives
            // 64.
            const qsizetype from = b + 5;
            const qsizetype k = s.indexOf(u'k', from);
            bool ok = false;
            const int v = from < s.size() ? s.mid(from, k < 0 ? -1 : k - from).trimmed().toInt(&ok) : 0;
            r.Bitrate = ok ? v : 0;
        }
        const qsizetype ac = s.indexOf(QLatin1String("-ac"));
        r.Channels = ac < 0 ? 2 : NumberAt(s, ac + 4, 1, 2);
    } else if (s.startsWith(QLatin1String("flac"))) {
        r.FormatIdx = 3;
        r.Ext = QStringLiteral("flac");
        // The FLAC line carries no bitrate, so this is a fixed figure, and the friendly name
        // leaves it out.
        r.Bitrate = 128;
        r.Channels = s.contains(QLatin1String("--channels=1")) ? 1 : 2;
    } else if (s.startsWith(QLatin1String("opusenc"))) {
        r.FormatIdx = 4;
        r.Ext = QStringLiteral("opus");
        const qsizetype b = s.indexOf(QLatin1String("--bitrate"));
        r.Bitrate = NumberAt(s, b < 0 ? -1 : b + 10, 3, 0);
        r.Channels = s.contains(QLatin1String("--downmix-mono")) ? 1 : 2;
    }
    // Any other count becomes mono, so "-ac 6" ends as 1.
    if (r.Channels != 1 && r.Channels != 2) r.Channels = 1;
    if (r.FormatIdx < 0 || r.FormatIdx > 4) r.FormatIdx = 0;
    const QString ch = r.Channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo");
    const QString name = QLatin1String(kFormatNames[r.FormatIdx]);
    r.FriendlyName = r.FormatIdx == 3 ? QStringLiteral("%1 %2").arg(name, ch)
                                      : QStringLiteral("%1 %2 kbps %3").arg(name).arg(r.Bitrate).arg(ch);
    return r;
}

} // namespace streamarchive
