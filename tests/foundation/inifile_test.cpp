#include "hv_inifile.h"
#include "test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using hv_inifile::TTextEncoding;

TEST(IniFile, CaseInsensitiveLookupKeepsOrderAndFirstDuplicate) {
    TIniFile ini;
    ini.SetText(QStringLiteral("; comment\r\n[Main]\r\n  Zeta = 1 \r\nalpha=two=2\nZETA=3\n"
                               "noequals\n[Other]\nk=v\n[main]\nlate=x\n"));
    EXPECT_EQ(ini.ReadString("MAIN", "zeta", "-"), "1");
    EXPECT_EQ(ini.ReadString("main", "ALPHA", "-"), "two=2");
    EXPECT_EQ(ini.ReadString("main", "late", "-"), "x"); // a repeated section header adds to the first
    EXPECT_TRUE(ini.ValueExists("Main", "noequals"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("main"), QStringList({"Zeta", "alpha", "noequals", "late"}));
    EXPECT_EQ(ini.ReadString("missing", "k", "def"), "def");

    ini.WriteString("other", "K", "new");
    ini.WriteString("Third", "a", "b");
    ini.DeleteKey("main", "alpha");
    EXPECT_EQ(ini.GetText(), QStringLiteral("[Main]\r\nZeta=1\r\nnoequals=\r\nlate=x\r\n\r\n[Other]\r\nk=new\r\n\r\n"
                                            "[Third]\r\na=b\r\n"));
    ini.EraseSection("OTHER");
    EXPECT_FALSE(ini.SectionExists("Other"));
    EXPECT_EQ(ini.ReadString("third", "A", ""), "b");
}

TEST(IniFile, TypedValues) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[s]\ni=42\nhex=$1F\nbad=4x\nb0=0\nb1=-1\nbt=True\nf=2,5\nbig=9000000000\n"));
    EXPECT_EQ(ini.ReadInteger("s", "i", 0), 42);
    EXPECT_EQ(ini.ReadInteger("s", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("s", "bad", 7), 7);
    EXPECT_FALSE(ini.ReadBool("s", "b0", true));
    EXPECT_TRUE(ini.ReadBool("s", "b1", false));
    EXPECT_TRUE(ini.ReadBool("s", "bt", false));
    EXPECT_TRUE(ini.ReadBool("s", "bad", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f", 0), 2.5);
    EXPECT_EQ(ini.ReadInt64("s", "big", 0), 9000000000LL);
    ini.WriteBool("s", "w", true);
    ini.WriteFloat("s", "wf", 0.1);
    EXPECT_EQ(ini.ReadString("s", "w", ""), "1");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "wf", 0), 0.1);
    // A value cannot carry a line break into the file.
    ini.WriteString("s", "multi", "a\r\nb");
    EXPECT_EQ(ini.ReadString("s", "multi", ""), "a b");
}

TEST(IniFile, EncodingsAreDetectedAndKeptOnSave) {
    QTemporaryDir dir;
    const QString text = QStringLiteral("[Sekce]\r\nKlíč=Ошибка ü\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        TTextEncoding kept;
    };
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const Case cases[] = {
        {"utf8", text.toUtf8(), TTextEncoding::Utf8},
        {"utf8bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::Utf8Bom},
        {"utf16le", le, TTextEncoding::Utf16LE},
        {"utf16be", be, TTextEncoding::Utf16BE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fn = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        ASSERT_TRUE(testutil::writeFile(fn, c.bytes));
        TIniFile ini(fn);
        EXPECT_FALSE(ini.ReadError());
        EXPECT_EQ(ini.ReadString("sekce", "klíč", ""), QStringLiteral("Ошибка ü"));
        EXPECT_EQ(ini.Encoding(), c.kept);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(testutil::readFile(fn), c.bytes); // same bytes back: encoding, order and CR LF
    }
}

TEST(IniFile, InvalidUtf8FallsBackToAnsiCodePage) {
    TIniFile ini;
    // "Café" and the euro sign in windows-1252.
    ini.SetBytes(QByteArray("[s]\nk=Caf\xE9 \x80\n"));
    EXPECT_EQ(ini.ReadString("s", "k", ""), QStringLiteral("Café €"));
    EXPECT_EQ(ini.Encoding(), TTextEncoding::Utf8);

    hv_inifile::SetAnsiCodePage("1251");
    EXPECT_EQ(hv_inifile::AnsiToUnicode(QByteArray("\xCF\xF0\xE8")), QStringLiteral("При"));
    EXPECT_EQ(hv_inifile::UnicodeToAnsi(QStringLiteral("При€")), QByteArray("\xCF\xF0\xE8\x88"));
    hv_inifile::SetAnsiCodePage(QString());
    EXPECT_EQ(hv_inifile::AnsiCodePage(), "windows-1252");
    EXPECT_EQ(hv_inifile::UnicodeToAnsi(QStringLiteral("aЖb")), QByteArray("a?b"));
}

TEST(IniFile, SaveReplacesThroughRenameAndHonoursPrivateMode) {
    QTemporaryDir dir;
    const QString fn = dir.filePath("system.ini");
    {
        TIniFile ini(fn);
        EXPECT_FALSE(ini.ReadError()); // a missing file is an empty one
        ini.WriteString("Users", "Admin", "secret");
        ini.SetPrivate(true);
        ASSERT_TRUE(ini.UpdateFile());
    }
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(fn).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(TIniFile(fn).ReadString("users", "admin", ""), "secret");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"system.ini"})); // no temporary left

    TIniFile bad(dir.filePath("no/such/folder/x.ini"));
    bad.WriteString("a", "b", "c");
    EXPECT_FALSE(bad.UpdateFile());
    EXPECT_FALSE(bad.ErrorString().isEmpty());
}

TEST(IniFile, UnreadableFileIsAReadError) {
    QTemporaryDir dir;
    // A folder in place of the file cannot be read as one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("lang.ini"));
    TIniFile ini(dir.filePath("lang.ini"));
    EXPECT_TRUE(ini.ReadError());
    EXPECT_EQ(ini.ReadString("s", "k", "built-in"), "built-in");
}

TEST(IniFile, MemIniFileStripsOneQuoteAtEachEnd) {
    THvMemIniFile ini;
    ini.SetText(QStringLiteral("[s]\na=' spaced '\nb='left\nc=''x''\nd=plain\n"));
    EXPECT_EQ(ini.ReadString("s", "a", ""), " spaced ");
    EXPECT_EQ(ini.ReadString("s", "b", ""), "left");
    EXPECT_EQ(ini.ReadString("s", "c", ""), "'x'");
    EXPECT_EQ(ini.ReadString("s", "d", ""), "plain");
    EXPECT_EQ(ini.ReadString("s", "none", "'kept'"), "'kept'");
}
