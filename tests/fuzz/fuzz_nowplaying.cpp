// What the now-playing export and the stream archive read from outside: the station's
// now-playing template and character conversion table (files in the data folder), and the
// archive's encoder command line and file-name template (settings). The first byte picks the
// export form and encoding; the rest is the template, the table and the settings texts, cut
// at the first two zero bytes.
// fuzz-cap: 262144
#include "fuzz_common.h"

#include "BaseType.h"
#include "com_settings.h"
#include "cv_export.h"
#include "streamarchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool created = (com_settings::CreateGlobalSettings(), true);
    (void)created;
    if (size < 1 || size > 262144) return 0;
    const uint8_t mode = data[0];
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);
    const QList<QByteArray> parts = rest.split('\0');
    const QByteArray tmpl = parts.value(0), table = parts.value(1), line = parts.value(2);
    const QString dir = com_settings::UserDir();
    fuzz::WriteFile(dir + QStringLiteral("Templates/nowplaying.txt"), reinterpret_cast<const uint8_t*>(tmpl.constData()),
                    size_t(tmpl.size()));
    fuzz::WriteFile(dir + QStringLiteral("textconversion.txt"), reinterpret_cast<const uint8_t*>(table.constData()),
                    size_t(table.size()));
    TPlayerIni* p = com_settings::PlayerIni();
    p->ExportFormat = mode % 3;
    p->ExportEncoding = (mode / 3) % 3;
    p->IncludeNextTrack = (mode & 0x40) != 0;
    TPlaylistEntry cur, next;
    cur.Title = QString::fromUtf8(line);
    cur.Artist = QString::fromUtf8(tmpl.left(64));
    next.Identifier = QString::fromUtf8(table.left(64));
    next.Priority = 1;
    const cv_export::TExportDocuments d = cv_export::BuildExportDocuments(cur, &next, (mode & 0x80) ? &cur : nullptr, false);
    (void)cv_export::EncodeDocument(d.Document, p->ExportEncoding, true);
    const QString text = QString::fromUtf8(line);
    const streamarchive::TCodecParams c = streamarchive::ParseEncoderCmdLine(text);
    if (c.FormatIdx < 0 || c.FormatIdx > 4 || c.Channels < 1 || c.Channels > 2) __builtin_trap();
    (void)streamarchive::ExpandFileNameTemplate(text, c.Ext);
    (void)cv_export::GetArtworkFormat(text);
    return 0;
}
