/*
 * Converts RTF to a QTextDocument and back. Reading takes two steps: TReader::Read walks through
 * the text, keeping one character state per open group and collecting paragraphs of runs, and
 * Build then fills the document, so rejected text leaves the document untouched. Bytes of a code
 * page wait in a buffer until something arrives that ends their stretch of text or changes their
 * meaning, and FlushBytes then decodes them with the font and format still in force. Writing goes
 * through the blocks first and puts the font and colour tables in front afterwards, as their
 * entries are found on the way.
 */
#include "hv_rtf.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QVector>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace hv_rtf {

namespace {

// ---- Code pages -------------------------------------------------------------------------

bool IsDoubleByte(int ACP) { return ACP == 932 || ACP == 936 || ACP == 949 || ACP == 950; }

QString IconvDecode(int ACP, const QByteArray& ABytes) {
    const QByteArray from = "CP" + QByteArray::number(ACP);
    iconv_t cd = iconv_open("UTF-16LE", from.constData());
    // An unknown code page gives an empty string, which is how ByteTable recognises one.
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString();
    // Room for two UTF-16 units per input byte, plus a little reserve for short input.
    QByteArray out(ABytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(ABytes.constData());
    size_t inLeft = size_t(ABytes.size());
    char* o = out.data();
    size_t oLeft = size_t(out.size());
    while (inLeft > 0) {
        // On failure iconv has moved the pointers up to the byte it could not convert, so the loop
        // can carry on from there.
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != size_t(-1)) break;
        if (oLeft < 2) break;
        // An unconvertible or incomplete byte becomes U+FFFD.
        *o++ = char(0xFD);
        *o++ = char(0xFF);
        oLeft -= 2;
        // Just one byte is passed over, so the byte after a bad lead byte gets its own chance to
        // be decoded.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // What iconv left unused is subtracted to get the bytes written; two of them make one QChar.
    const qsizetype len = qsizetype(out.size() - qsizetype(oLeft));
    return QString(reinterpret_cast<const QChar*>(out.constData()), len / 2);
}

// The 256 characters of a single-byte code page (cached; an unknown page is Windows-1252).
const std::array<char16_t, 256>& ByteTable(int ACP) {
    // The lock covers lookup and insertion. The returned reference stays valid after it is
    // released, because std::map does not move its entries and none is removed.
    static std::mutex lock;
    static std::map<int, std::array<char16_t, 256>> tables;
    std::lock_guard<std::mutex> g(lock);
    auto it = tables.find(ACP);
    if (it != tables.end()) return it->second;
    std::array<char16_t, 256> t{};
    // The lower half is taken as ASCII; iconv is asked only about the bytes from 0x80.
    for (int b = 0; b < 256; ++b) t[size_t(b)] = char16_t(b);
    bool ok = false;
    for (int b = 0x80; b < 256; ++b) {
        const QString s = IconvDecode(ACP, QByteArray(1, char(b)));
        // A byte the page leaves undefined still comes back as one character, U+FFFD. A page that
        // cannot be opened gives empty strings, and ok stays false.
        if (s.size() == 1) {
            t[size_t(b)] = s[0].unicode();
            ok = true;
        } else {
            t[size_t(b)] = 0xFFFD;
        }
    }
    if (!ok) {
        // An unknown code page reads as Windows-1252.
        static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                          0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
        // From 0xA0 upwards Windows-1252 agrees with Unicode, so just 32 entries need a table.
        for (int b = 0x80; b < 256; ++b) t[size_t(b)] = b < 0xA0 ? high[b - 0x80] : char16_t(b);
    }
    return tables.emplace(ACP, t).first->second;
}

// Code page of a font's \fcharset.
int CharsetCodePage(int ACharset) {
    // A charset not listed, such as the 2 that WriteRtf gives its Symbol font, ends in 0, and
    // CodePage then takes the document's page.
    switch (ACharset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0; // the document's code page
    }
}

// Windows-1252 bytes of the characters 0x80..0x9F hold other characters.
int Cp1252Byte(char16_t C) {
    if (C < 0x80) return C;
    if (C >= 0xA0 && C <= 0xFF) return C;
    // The index plus 0x80 is the byte: U+2122 stands at index 25 and gives 0x99. Zeros mark bytes
    // without a character.
    static const char16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (high[i] == C && C != 0) return 0x80 + i;
    return -1;
}

// ---- Reader -----------------------------------------------------------------------------

enum class TDest { Text, Skip, FontTable, ColorTable, Bullet };

// What '{' saves and '}' restores. The destination is part of it, so leaving a font table or a
// skipped group returns to the surrounding text without further code.
struct TCharState {
    bool Bold = false, Italic = false, Underline = false;
    // -1 means that no \f applies: EmitText then takes the name of DefFont and CodePage the
    // document's page.
    int Font = -1;
    // RTF counts font sizes in half points, so 24 is 12 pt.
    int HalfPoints = 24;
    int Color = 0;
    int UC = 1;
    TDest Dest = TDest::Text;
};

// A stretch of text in one format. Font and colour are already looked up, so Build needs no
// tables; an empty name or an invalid colour leaves the document's default.
struct TRun {
    QString Text;
    bool Bold = false, Italic = false, Underline = false;
    QString Font;
    int HalfPoints = 24;
    QColor Color;
};

struct TPara {
    Qt::Alignment Align = Qt::AlignLeft;
    bool Bullet = false;
    QVector<TRun> Runs;
};

// Good for one text: Read moves P forward and does not rewind it, and Build is meant for a reader
// whose Read returned true.
class TReader {
public:
    TReader(const QString& AText, bool ARawIsBytes) : S(AText), RawIsBytes(ARawIsBytes) {}

    bool Read();
    void Build(QTextDocument* ADoc) const;

private:
    // Tokens.
    void ControlWord(const QString& AWord, bool AHasParam, qint64 AParam);
    void ControlSymbol(QChar C);
    void Char(QChar C);       // a Unicode character of the text
    void Byte(uchar B);       // a byte of the code page
    void FlushBytes();
    void EmitText(const QString& T);
    void EndPara();
    int CodePage() const;

    const QString S;
    // True when each character of S stands for one input byte, so that values from 0x80 must go
    // through the code page; false when S is already Unicode.
    const bool RawIsBytes;
    qsizetype P = 0;

    QVector<TCharState> Stack;
    TCharState St;
    bool PendingStar = false;  // "\*" seen: the next control word opens an ignorable destination
    bool GroupStart = false;   // the current group has just opened
    int SkipChars = 0;         // characters still to skip after \uN
    int DocCP = 1252;
    int DefFont = 0;
    // Collected rather than decoded singly, because the two halves of a double-byte character may
    // come from two separate \'xx.
    QByteArray Bytes;

    // Tables.
    struct TFontDef {
        QString Name;
        int CP = 0;
    };
    QHash<int, TFontDef> Fonts;
    // The font-table entry being read; FontNum is -1 until the first \f of the table.
    int FontNum = -1, FontCharset = -1;
    QString FontName;
    QVector<QColor> Colors;
    // The colour-table entry being read, where -1 marks a component not given.
    int R = -1, G = -1, B = -1;

    // Paragraph state.
    Qt::Alignment Align = Qt::AlignLeft;
    // Kept outside the group state: it is set inside the {\*\pn group and has to outlast that
    // group's closing brace.
    bool Bullet = false;
    QVector<TPara> Paras;
    TPara Cur;
};

int TReader::CodePage() const {
    if (St.Font >= 0) {
        // A font's own code page goes before the document's, so a Cyrillic font with charset 204
        // reads its bytes as 1251 in a 1252 document.
        auto it = Fonts.constFind(St.Font);
        if (it != Fonts.constEnd() && it->CP > 0) return it->CP;
    }
    return DocCP;
}

// Has to run before the font, the format, the destination or the code page changes, since both the
// decoding here and EmitText use the current state.
void TReader::FlushBytes() {
    if (Bytes.isEmpty()) return;
    const QByteArray b = Bytes;
    Bytes.clear();
    const int cp = CodePage();
    QString text;
    if (IsDoubleByte(cp)) {
        text = IconvDecode(cp, b);
    } else {
        const auto& t = ByteTable(cp);
        text.reserve(b.size());
        for (char c : b) text.append(QChar(t[uchar(c)]));
    }
    EmitText(text);
}

void TReader::EmitText(const QString& T) {
    if (T.isEmpty()) return;
    switch (St.Dest) {
    case TDest::FontTable:
        FontName += T;
        return;
    case TDest::Text:
        break;
    default:
        return;
    }
    QColor color;
    // Index 0 is the automatic colour. It and an index past the table leave the colour invalid,
    // which Build takes as the default.
    if (St.Color > 0 && St.Color < Colors.size()) color = Colors[St.Color];
    QString font;
    {
        auto it = Fonts.constFind(St.Font >= 0 ? St.Font : DefFont);
        if (it != Fonts.constEnd()) font = it->Name;
    }
    // Char delivers text one character at a time; joining equal formats here keeps a sentence in
    // one run instead of one run per letter.
    if (!Cur.Runs.isEmpty()) {
        TRun& last = Cur.Runs.last();
        if (last.Bold == St.Bold && last.Italic == St.Italic && last.Underline == St.Underline &&
            last.HalfPoints == St.HalfPoints && last.Color == color && last.Font == font) {
            last.Text += T;
            return;
        }
    }
    TRun r;
    r.Text = T;
    r.Bold = St.Bold;
    r.Italic = St.Italic;
    r.Underline = St.Underline;
    r.HalfPoints = St.HalfPoints;
    r.Color = color;
    r.Font = font;
    Cur.Runs.append(r);
}

void TReader::Char(QChar C) {
    if (SkipChars > 0) {
        --SkipChars;
        return;
    }
    // Earlier bytes must reach the text before this character, or the order would be wrong.
    FlushBytes();
    // The semicolon ends a font-table entry; the name gathered by EmitText is now stored under
    // FontNum.
    if (St.Dest == TDest::FontTable && C == QLatin1Char(';')) {
        if (FontNum >= 0) {
            TFontDef d;
            d.Name = FontName.trimmed();
            d.CP = FontCharset >= 0 ? CharsetCodePage(FontCharset) : 0;
            Fonts.insert(FontNum, d);
        }
        FontName.clear();
        FontCharset = -1;
        return;
    }
    if (St.Dest == TDest::ColorTable) {
        if (C == QLatin1Char(';')) {
            // An entry without components is the automatic colour. A partial one takes 0 for the
            // rest: "\red255;" gives 255, 0, 0.
            if (R < 0 && G < 0 && B < 0)
                Colors.append(QColor());
            else
                Colors.append(QColor(std::max(R, 0), std::max(G, 0), std::max(B, 0)));
            R = G = B = -1;
        }
        return;
    }
    EmitText(QString(C));
}

void TReader::Byte(uchar Bt) {
    if (SkipChars > 0) {
        --SkipChars;
        return;
    }
    // In the other destinations bytes carry nothing that is kept, so they are dropped before
    // decoding.
    if (St.Dest == TDest::Text || St.Dest == TDest::FontTable) Bytes.append(char(Bt));
}

void TReader::EndPara() {
    FlushBytes();
    // Alignment and bullet are taken at the end, so the last setting before \par counts for the
    // whole paragraph. Both carry over to the next one until \pard or another setting.
    Cur.Align = Align;
    Cur.Bullet = Bullet;
    Paras.append(Cur);
    Cur = TPara();
}

void TReader::ControlSymbol(QChar C) {
    switch (C.unicode()) {
    case '\\':
    case '{':
    case '}':
        Char(C);
        break;
    case '~':
        Char(QChar(0x00A0));
        break;
    case '_':
        Char(QChar(0x2011));
        break;
    case '-':
        break; // optional hyphen
    case '*':
        // Returns early because the star must survive until the next control word; the other
        // symbols clear it below.
        PendingStar = true;
        return;
    case '\n':
    case '\r':
        // A backslash before a line break means the same as \par.
        if (St.Dest == TDest::Text) EndPara();
        break;
    default:
        break;
    }
    PendingStar = false;
}

void TReader::ControlWord(const QString& W, bool AHasParam, qint64 AParam) {
    // Both flags hold for the very next control word, so they are read and cleared together.
    const bool star = PendingStar;
    const bool atGroupStart = GroupStart;
    PendingStar = false;
    GroupStart = false;
    const int param = int(std::clamp<qint64>(AParam, -2147483647LL, 2147483647LL));

    // \uN counts for the skip of the following characters itself, so it is handled first.
    if (W == QLatin1String("u") && AHasParam) {
        FlushBytes();
        int v = param;
        if (v < 0) v += 65536;
        const bool valid = v >= 0 && v <= 0xFFFF && v != 0xFFFF && v != 0xFFFE;
        const int skip = St.UC;
        SkipChars = 0;
        Char(valid ? QChar(char16_t(v)) : QChar(0xFFFD));
        SkipChars = skip;
        return;
    }
    // Another control word ends the skip, even if fewer replacement characters have come than
    // announced.
    SkipChars = 0;

    // Destinations.
    if (St.Dest == TDest::Skip) return;
    // A starred group is optional for readers that do not know it, so it is passed over; \pn alone
    // is looked into, for its bullet.
    if (star && atGroupStart) {
        FlushBytes();
        St.Dest = W == QLatin1String("pn") ? TDest::Bullet : TDest::Skip;
        return;
    }
    if (St.Dest == TDest::Bullet) {
        if (W == QLatin1String("pnlvlblt")) Bullet = true;
        else if (W == QLatin1String("pntxtb") || W == QLatin1String("pntxta")) St.Dest = TDest::Skip;
        return;
    }
    if (W == QLatin1String("fonttbl")) {
        FlushBytes();
        St.Dest = TDest::FontTable;
        return;
    }
    if (W == QLatin1String("colortbl")) {
        FlushBytes();
        St.Dest = TDest::ColorTable;
        return;
    }
    // Groups whose content is not body text. For a bullet paragraph, pntext and listtext hold a
    // written-out marker, which would appear next to the one drawn by the list.
    static const QStringList skipped = {
        QStringLiteral("pntext"), QStringLiteral("listtext"), QStringLiteral("stylesheet"), QStringLiteral("info"),
        QStringLiteral("pict"), QStringLiteral("object"), QStringLiteral("header"), QStringLiteral("headerl"),
        QStringLiteral("headerr"), QStringLiteral("headerf"), QStringLiteral("footer"), QStringLiteral("footerl"),
        QStringLiteral("footerr"), QStringLiteral("footerf"), QStringLiteral("footnote"), QStringLiteral("filetbl"),
        QStringLiteral("revtbl"), QStringLiteral("listtable"), QStringLiteral("listoverridetable"),
        QStringLiteral("rsidtbl"), QStringLiteral("generator"), QStringLiteral("xmlnstbl"), QStringLiteral("fldinst"),
        QStringLiteral("themedata"), QStringLiteral("colorschememapping"), QStringLiteral("latentstyles"),
        QStringLiteral("datastore"), QStringLiteral("bkmkstart"), QStringLiteral("bkmkend"), QStringLiteral("comment"),
        QStringLiteral("annotation"), QStringLiteral("atnid"), QStringLiteral("atnauthor")};
    if (skipped.contains(W)) {
        FlushBytes();
        St.Dest = TDest::Skip;
        return;
    }

    if (St.Dest == TDest::FontTable) {
        if (W == QLatin1String("f")) {
            // Each \f opens a new entry, so the name and charset of the previous one must not leak
            // into it.
            FlushBytes();
            FontNum = std::max(param, 0);
            FontName.clear();
            FontCharset = -1;
        } else if (W == QLatin1String("fcharset")) {
            FontCharset = param;
        }
        return;
    }
    if (St.Dest == TDest::ColorTable) {
        const int v = std::clamp(param, 0, 255);
        if (W == QLatin1String("red")) R = v;
        else if (W == QLatin1String("green")) G = v;
        else if (W == QLatin1String("blue")) B = v;
        return;
    }

    // Document settings.
    if (W == QLatin1String("ansicpg")) {
        // Bytes already collected belong to the old code page.
        FlushBytes();
        DocCP = param > 0 && param < 100000 ? param : 1252;
        return;
    }
    if (W == QLatin1String("deff")) {
        DefFont = std::max(param, 0);
        return;
    }
    if (W == QLatin1String("uc")) {
        St.UC = std::clamp(param, 0, 10);
        return;
    }

    // Text.
    if (W == QLatin1String("par")) {
        EndPara();
        return;
    }
    if (W == QLatin1String("line")) {
        // U+2028 breaks the line inside a paragraph in QTextDocument and is written back as \line.
        Char(QChar(0x2028));
        return;
    }
    if (W == QLatin1String("tab")) {
        Char(QLatin1Char('\t'));
        return;
    }
    struct TSym {
        const char* Word;
        char16_t C;
    };
    static const TSym syms[] = {{"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018},
                                {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
                                {"emspace", 0x2003}, {"enspace", 0x2002}};
    for (const auto& s : syms)
        if (W == QLatin1String(s.Word)) {
            Char(QChar(s.C));
            return;
        }

    // Character formatting (the pending bytes belong to the old format).
    FlushBytes();
    // A switch without a number is on: \b and \b1 turn bold on, \b0 turns it off.
    const bool on = !AHasParam || param != 0;
    if (W == QLatin1String("b")) St.Bold = on;
    else if (W == QLatin1String("i")) St.Italic = on;
    else if (W == QLatin1String("ul")) St.Underline = on;
    else if (W == QLatin1String("ulnone")) St.Underline = false;
    else if (W == QLatin1String("f")) St.Font = std::max(param, 0);
    else if (W == QLatin1String("fs")) St.HalfPoints = AHasParam && param > 0 ? std::clamp(param, 2, 3276) : 24;
    else if (W == QLatin1String("cf")) St.Color = std::max(param, 0);
    else if (W == QLatin1String("plain")) {
        St.Bold = St.Italic = St.Underline = false;
        St.Font = -1;
        St.HalfPoints = 24;
        St.Color = 0;
    }
    // Paragraph formatting.
    else if (W == QLatin1String("pard")) {
        // Resets the paragraph settings alone; the character format stays, and WriteRtf counts on
        // that.
        Align = Qt::AlignLeft;
        Bullet = false;
    } else if (W == QLatin1String("ql")) Align = Qt::AlignLeft;
    else if (W == QLatin1String("qc")) Align = Qt::AlignHCenter;
    else if (W == QLatin1String("qr")) Align = Qt::AlignRight;
    else if (W == QLatin1String("qj")) Align = Qt::AlignJustify;
}

// Gives false for a wrong start or groups nested too deeply. Text that breaks off early still
// counts, with whatever was read up to there.
bool TReader::Read() {
    const qsizetype n = S.size();
    // Skip to the opening brace of "{\rtf".
    while (P < n && S[P].isSpace()) ++P;
    if (!S.mid(P, 5).startsWith(QLatin1String("{\\rtf"))) return false;
    bool started = false;
    while (P < n) {
        const QChar c = S[P];
        if (c == QLatin1Char('{')) {
            FlushBytes();
            // Bounds the memory used for saved states; text nested deeper is rejected as a whole.
            if (Stack.size() >= kMaxDepth) return false;
            // St itself stays as it is, so the new group inherits the format and destination
            // around it.
            Stack.append(St);
            GroupStart = true;
            PendingStar = false;
            SkipChars = 0;
            started = true;
            ++P;
            continue;
        }
        if (c == QLatin1Char('}')) {
            // Must come before the state is restored, since these bytes belong to the inner
            // group's font and format.
            FlushBytes();
            if (Stack.isEmpty()) break; // unbalanced: the document ends here
            // A font-table entry without its ';' still counts.
            if (St.Dest == TDest::FontTable && FontNum >= 0 && !FontName.trimmed().isEmpty()) Char(QLatin1Char(';'));
            St = Stack.takeLast();
            GroupStart = false;
            PendingStar = false;
            SkipChars = 0;
            ++P;
            if (Stack.isEmpty()) break; // end of the document
            continue;
        }
        if (c == QLatin1Char('\\')) {
            ++P;
            if (P >= n) break;
            const QChar d = S[P];
            if (d.isLetter() && d.unicode() < 128) {
                const qsizetype start = P;
                while (P < n && P - start < 32 && S[P].unicode() < 128 && S[P].isLetter()) ++P;
                const QString word = S.mid(start, P - start);
                bool hasParam = false;
                bool neg = false;
                qint64 v = 0;
                // The minus belongs to the number only if a digit follows; in "\b-x" it is text.
                if (P < n && S[P] == QLatin1Char('-') && P + 1 < n && S[P + 1].isDigit()) {
                    neg = true;
                    ++P;
                }
                while (P < n && S[P].unicode() < 128 && S[P].isDigit()) {
                    hasParam = true;
                    // Stops growing past ten thousand million, which rules out an overflow, while
                    // the remaining digits are still consumed. ControlWord then clamps the value
                    // to int.
                    if (v < 10000000000LL) v = v * 10 + S[P].digitValue();
                    ++P;
                }
                if (neg) v = -v;
                // One space ends the control word and is not text; a second one would be.
                if (P < n && S[P] == QLatin1Char(' ')) ++P;
                ControlWord(word, hasParam, v);
                continue;
            }
            if (d == QLatin1Char('\'')) {
                GroupStart = false;
                PendingStar = false;
                bool ok = false;
                const uint b = S.mid(P + 1, 2).toUInt(&ok, 16);
                // Steps over the quote and up to two digits, fewer at the end of the text. Digits
                // that are not hexadecimal are passed over without producing a byte.
                P += 1 + std::min<qsizetype>(2, n - P - 1);
                if (ok) Byte(uchar(b));
                continue;
            }
            // After "{\*" the next control word must still count as the first of its group.
            if (d != QLatin1Char('*')) GroupStart = false;
            ControlSymbol(d);
            ++P;
            continue;
        }
        ++P;
        // Line breaks in the source are mere layout. They leave the flags alone, so one may stand
        // between a brace and its destination word.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) continue;
        GroupStart = false;
        PendingStar = false;
        if (c.unicode() >= 0x80 && RawIsBytes) {
            Byte(uchar(c.unicode()));
            continue;
        }
        if (c == QChar(0)) continue;
        Char(c);
    }
    (void)started;
    FlushBytes();
    // Keeps a last paragraph that has no \par, adds no empty one after a final \par, and gives an
    // empty document its single paragraph.
    if (!Cur.Runs.isEmpty() || Paras.isEmpty()) EndPara();
    return true;
}

QTextCharFormat RunFormat(const TRun& R) {
    QTextCharFormat f;
    f.setFontWeight(R.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(R.Italic);
    f.setFontUnderline(R.Underline);
    // Odd values make half sizes: 21 is 10.5 pt.
    f.setFontPointSize(R.HalfPoints / 2.0);
    if (!R.Font.isEmpty()) f.setFontFamilies({R.Font});
    if (R.Color.isValid()) f.setForeground(R.Color);
    return f;
}

void TReader::Build(QTextDocument* ADoc) const {
    ADoc->clear();
    QTextCursor cur(ADoc);
    // Groups the insertions into one edit, so the layout is not updated after each of them.
    cur.beginEditBlock();
    QTextList* list = nullptr;
    bool first = true;
    for (const TPara& p : Paras) {
        QTextBlockFormat bf;
        bf.setAlignment(p.Align);
        // A cleared document already has one block. The first paragraph takes it over, as
        // inserting another would leave an empty line on top.
        if (first) {
            cur.setBlockFormat(bf);
            first = false;
        } else {
            cur.insertBlock(bf, p.Runs.isEmpty() ? QTextCharFormat() : RunFormat(p.Runs.first()));
        }
        // Neighbouring bullet paragraphs share one list; a paragraph without a bullet ends it, and
        // the next bullet starts a new one.
        if (p.Bullet) {
            if (list)
                list->add(cur.block());
            else
                list = cur.createList(QTextListFormat::ListDisc);
        } else {
            list = nullptr;
        }
        if (p.Runs.isEmpty()) continue;
        cur.setBlockCharFormat(RunFormat(p.Runs.first()));
        for (const TRun& r : p.Runs) cur.insertText(r.Text, RunFormat(r));
    }
    cur.endEditBlock();
}

bool ReadWith(const QString& AText, bool ARawIsBytes, QTextDocument* ADoc) {
    if (!ADoc) return false;
    TReader r(AText, ARawIsBytes);
    // The document is first touched by Build, so a failed read leaves its content alone.
    if (!r.Read()) return false;
    r.Build(ADoc);
    return true;
}

// ---- Writer -----------------------------------------------------------------------------

void AppendEscaped(QByteArray& O, const QString& T) {
    for (qsizetype i = 0; i < T.size(); ++i) {
        const char16_t c = T[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            O.append('\\').append(char(c));
        } else if (c == '\t') {
            // The space ends the control word; without it, following letters would become part of
            // its name.
            O.append("\\tab ");
        } else if (c == 0x2028 || c == '\n' || c == '\r' || c == 0x2029) {
            O.append("\\line ");
        } else if (c == 0x00A0) {
            O.append("\\~");
        } else if (c >= 0x20 && c < 0x80) {
            O.append(char(c));
        } else if (c < 0x20) {
            // other control characters are dropped
        } else {
            const int b = Cp1252Byte(c);
            if (b >= 0x80) {
                // U+00E9, for example, is written as \'e9.
                O.append("\\'").append(QByteArray::number(b, 16).rightJustified(2, '0'));
            } else {
                O.append("\\u").append(QByteArray::number(int(qint16(c)))).append('?');
            }
        }
    }
}

QByteArray FontNameBytes(const QString& AName) {
    QByteArray o;
    AppendEscaped(o, AName);
    // A semicolon in the name would end the font-table entry too early.
    o.replace(';', "");
    return o;
}

} // namespace

bool IsRtf(const QByteArray& AData) {
    qsizetype i = 0;
    while (i < AData.size() && (AData[i] == ' ' || AData[i] == '\t' || AData[i] == '\r' || AData[i] == '\n')) ++i;
    return AData.mid(i, 5) == "{\\rtf";
}

bool IsRtf(const QString& AText) {
    qsizetype i = 0;
    while (i < AText.size() && AText[i].isSpace()) ++i;
    return AText.mid(i, 5) == QLatin1String("{\\rtf");
}

bool ReadRtf(const QByteArray& AData, QTextDocument* ADoc) {
    if (!IsRtf(AData)) return false;
    // Latin-1 gives each byte the character of the same value, so the reader can take the bytes
    // back and decode them by code page.
    return ReadWith(QString::fromLatin1(AData), true, ADoc);
}

bool ReadRtf(const QString& AText, QTextDocument* ADoc) {
    if (!IsRtf(AText)) return false;
    return ReadWith(AText, false, ADoc);
}

QByteArray WriteRtf(const QTextDocument* ADoc) {
    QByteArray body;
    QStringList fonts;
    QVector<QColor> colors;
    const QString defFamily = ADoc->defaultFont().family();
    // The default font must be entry 0, because the header says \deff0 and the body starts with
    // \f0.
    fonts << defFamily;
    auto fontIdx = [&](const QString& F) {
        const QString f = F.isEmpty() ? defFamily : F;
        qsizetype i = fonts.indexOf(f);
        if (i < 0) {
            fonts << f;
            i = fonts.size() - 1;
        }
        return int(i);
    };
    auto colorIdx = [&](const QColor& C) {
        // The number returned is one more than the position, as entry 0 of the colour table is the
        // automatic colour. Alpha is not compared, since RTF has no place for it.
        for (int i = 0; i < colors.size(); ++i)
            if (colors[i].rgb() == C.rgb()) return i + 1;
        colors << C;
        return int(colors.size());
    };
    // A font sized in pixels reports a point size of -1; 12 pt is used then.
    const double defSize = ADoc->defaultFont().pointSizeF() > 0 ? ADoc->defaultFont().pointSizeF() : 12;
    int symbolFont = -1;

    // Current character state of the output.
    bool b = false, it = false, ul = false;
    // These mirror what a reader has in force at this point. They carry over from block to block,
    // because \pard does not reset the character format.
    int f = 0, fs = qRound(defSize * 2), cf = 0;
    body += "\\f0\\fs" + QByteArray::number(fs) + ' ';

    for (QTextBlock blk = ADoc->begin(); blk.isValid(); blk = blk.next()) {
        body += "\\pard";
        const Qt::Alignment a = blk.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter) body += "\\qc";
        else if (a & Qt::AlignRight) body += "\\qr";
        else if (a & Qt::AlignJustify) body += "\\qj";
        if (blk.textList()) {
            if (symbolFont < 0) symbolFont = fontIdx(QStringLiteral("Symbol"));
            const QByteArray sf = QByteArray::number(symbolFont);
            // The bullet is written twice: \pntext for readers that do not know \pn, and the \pn
            // group for those that do. TReader skips the first and sets its bullet flag from
            // \pnlvlblt.
            body += "{\\pntext\\f" + sf + "\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + sf +
                    "\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720";
        }
        body += ' ';
        for (auto fi = blk.begin(); !fi.atEnd(); ++fi) {
            const QTextFragment frag = fi.fragment();
            if (!frag.isValid()) continue;
            const QTextCharFormat cfmt = frag.charFormat();
            const QStringList fam = cfmt.fontFamilies().toStringList();
            const int nf = fontIdx(fam.isEmpty() ? QString() : fam.first());
            const double pt = cfmt.fontPointSize() > 0 ? cfmt.fontPointSize() : defSize;
            const int nfs = std::clamp(qRound(pt * 2), 2, 3276);
            // RTF knows just bold or not, so weights from DemiBold upwards count as bold.
            const bool nb = cfmt.fontWeight() >= QFont::DemiBold;
            const bool ni = cfmt.fontItalic();
            const bool nul = cfmt.fontUnderline();
            const int ncf = cfmt.foreground().style() != Qt::NoBrush ? colorIdx(cfmt.foreground().color()) : 0;
            QByteArray ctl;
            // Each control is written only when its value differs from the one in force, which
            // keeps plain text free of repeated codes.
            if (nf != f) ctl += "\\f" + QByteArray::number(nf);
            if (nfs != fs) ctl += "\\fs" + QByteArray::number(nfs);
            if (ncf != cf) ctl += "\\cf" + QByteArray::number(ncf);
            if (nb != b) ctl += nb ? "\\b" : "\\b0";
            if (ni != it) ctl += ni ? "\\i" : "\\i0";
            if (nul != ul) ctl += nul ? "\\ul" : "\\ulnone";
            // The one space ends the last control word and is not part of the text.
            if (!ctl.isEmpty()) body += ctl + ' ';
            f = nf, fs = nfs, cf = ncf, b = nb, it = ni, ul = nul;
            AppendEscaped(body, frag.text());
        }
        // The last block gets its \par as well; Read adds no empty paragraph for it.
        body += "\\par\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i) {
        // The bullet's byte B7 has its meaning in the Symbol font's own character set, so that
        // entry gets charset 2.
        const bool sym = i == symbolFont;
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset" + (sym ? "2 " : "0 ") + FontNameBytes(fonts[i]) + ";}";
    }
    out += "}\n";
    if (!colors.isEmpty()) {
        // The semicolon before the first colour is the automatic entry 0, which matches the
        // numbers colorIdx hands out from 1.
        out += "{\\colortbl ;";
        for (const QColor& c : colors)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
                   QByteArray::number(c.blue()) + ';';
        out += "}\n";
    }
    out += "\\viewkind4\\uc1 ";
    out += body;
    out += "}\n";
    return out;
}

} // namespace hv_rtf
