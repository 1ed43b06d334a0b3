// INI files: the text decoding (byte-order marks, UTF-8, the ANSI code page) and the reader,
// with every kind of look-up a caller makes, from a file as the program reads them.
// fuzz-cap: none
#include "fuzz_common.h"

#include "hv_inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const TIniFile ini(fuzz::WriteInput(QStringLiteral("file.ini"), data, size));
    quint64 sum = 0; // unsigned: wraps without harm
    for (const QString& section : ini.ReadSections()) {
        for (const QString& key : ini.ReadSection(section)) {
            sum += ini.ReadString(section, key, QString()).size();
            sum += quint64(ini.ReadInteger(section, key, 0));
            sum += quint64(ini.ReadInt64(section, key, 0));
            sum += ini.ReadBool(section, key, false);
            sum += quint64(ini.ReadFloat(section, key, 0) != 0);
        }
        sum += ini.ReadSectionValues(section).size();
        sum += quint64(ini.ReadSectionPairs(section).size());
    }
    const THvMemIniFile lang(ini.FileName());
    sum += lang.ReadString(QStringLiteral("Strings"), QStringLiteral("s1"), QString()).size();
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
