// The generic settings reader and writer: text form, binary stream and collections.
#include "hv_persist.h"
#include "persist_classes.h"

#include <gtest/gtest.h>

namespace {

// Tests the settings reader and writer in text and binary form, the float conversion to ten bytes
// and the owned collection. FillNonDefault gives an object values that differ from its initial
// ones, so a property lost on the way shows up as a default; ExpectEqual then compares source and
// copy field by field. Always and Transient are in neither helper, and DefaultsAreNotWritten
// covers them instead. The damage tests start from the same filled object, whose three items show
// whether old contents survived.
void FillNonDefault(TTestSettings& s)
{
    s.setObjectName(QStringLiteral("Settings"));
    s.SetVolume(55);
    s.SetEnabled(false);
    // Packs the hard cases of the text form into one value: an apostrophe that needs escaping, a
    // tab, one character inside Latin-1 and one outside it, and a long line.
    s.SetTitle(QStringLiteral("It's a \"test\"\twith tab, \u00e9 and \u20ac and a long line that goes on past sixty-four characters"));
    s.SetLevel(-6.25e-3);
    // 1099511627776 does not fit into 32 bits, so a reader or writer that narrows to int is
    // caught. The LL suffix is needed because shifting an int by 40 is undefined.
    s.SetBig(1LL << 40);
    s.SetMode(TTestSettings::mdManual);
    s.SetOptions(TTestSettings::opShuffle | TTestSettings::opFade);
    s.SetBack(clNone);
    s.SetFore(TColor(0x123456));
    TFontDesc f;
    f.Name = QStringLiteral("Segoe UI");
    f.Height = -14;
    f.Color = clRed;
    f.Style = TFontDesc::fsBold | TFontDesc::fsItalic;
    s.SetFont(f);
    // The empty middle entry must survive as an entry, keeping the count at three.
    s.SetLines({QStringLiteral("first"), QString(), QStringLiteral("third 'quoted'")});
    // BinaryReaderRejectsMalformedStreamsUntouched searches the stream for the length of these six
    // bytes, so a change in size has to be made there too.
    s.SetBlob(QByteArray::fromHex("00FF10203040"));
    s.SetStamp(45000.5);
    for (int i = 0; i < 3; ++i) {
        auto* it = s.Items()->Add();
        it->SetCaption(QStringLiteral("Item %1").arg(i));
        // Gives 0, -1 and 2000. The middle item thus has the default Number beside a Caption that
        // is not default.
        it->SetNumber(i == 1 ? -1 : i * 1000);
    }
    s.Sub()->SetDepth(9);
}

void ExpectEqual(const TTestSettings& a, const TTestSettings& b)
{
    EXPECT_EQ(a.Volume(), b.Volume());
    EXPECT_EQ(a.Enabled(), b.Enabled());
    EXPECT_EQ(a.Title(), b.Title());
    // EXPECT_EQ on doubles allows no rounding, so the text must carry enough digits to restore the
    // exact value.
    EXPECT_EQ(a.Level(), b.Level());
    EXPECT_EQ(a.Big(), b.Big());
    EXPECT_EQ(a.Mode(), b.Mode());
    EXPECT_EQ(a.Options(), b.Options());
    EXPECT_EQ(a.Back().Value, b.Back().Value);
    EXPECT_EQ(a.Fore().Value, b.Fore().Value);
    EXPECT_EQ(a.Font(), b.Font());
    EXPECT_EQ(a.Lines(), b.Lines());
    EXPECT_EQ(a.Blob(), b.Blob());
    EXPECT_EQ(a.Stamp(), b.Stamp());
    // Guards the loop below against reading past the shorter collection. ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_EQ(a.Items()->Count(), b.Items()->Count());
    for (int i = 0; i < a.Items()->Count(); ++i) {
        EXPECT_EQ(a.Items()->Items(i)->Caption(), b.Items()->Items(i)->Caption());
        EXPECT_EQ(a.Items()->Items(i)->Number(), b.Items()->Items(i)->Number());
    }
    EXPECT_EQ(a.Sub()->Depth(), b.Sub()->Depth());
}

TEST(Persist, RoundTripTextAndBinary)
{
    TTestSettings src;
    FillNonDefault(src);
    {
        // A fresh target for each form, so nothing left by the first load can hide a loss in the
        // second.
        TTestSettings dst;
        hv_persist::TextToComponent(&dst, hv_persist::ComponentToText(&src));
        ExpectEqual(src, dst);
    }
    {
        TTestSettings dst;
        hv_persist::BinaryToComponent(&dst, hv_persist::ComponentToBinary(&src));
        ExpectEqual(src, dst);
    }
    // The two forms convert into each other without loss.
    const QByteArray text = hv_persist::ComponentToText(&src);
    // Neither conversion is given an object, so the stream alone must hold all that is needed to
    // rebuild the text byte for byte.
    EXPECT_EQ(hv_persist::BinaryToText(hv_persist::TextToBinary(text)), text);
}

TEST(Persist, DefaultsAreNotWritten)
{
    TTestSettings s;
    s.Items()->Add();
    s.SetTransient(7);
    const QByteArray text = hv_persist::ComponentToText(&s);
    // The item holds only defaults, yet its empty item/end pair is needed to keep the count.
    // Transient is 7 instead of 0 and still absent because of STORED false, while Always equals
    // its default and is written because of the nodefault entry.
    EXPECT_EQ(text, QByteArray("object TTestSettings\r\n"
                               "  Items = <\r\n"
                               "    item\r\n"
                               "    end>\r\n"
                               "  Always = 1\r\n"
                               "end\r\n"));
}

TEST(Persist, HandWrittenSampleLoadsEveryKnownProperty)
{
    // Mixes line endings, upper and lower case hex digits and names that no property has:
    // NoLongerThere at the top, Colour inside an item and Sub.Missing in the nested object. The
    // reader must step over each of them without losing what follows.
    const QByteArray sample =
        "object Settings: TTestSettings\n"
        "  Volume = 12\r\n"
        "  NoLongerThere = 'ignored'\n"
        "  Enabled = false\n"
        "  Title = 'Line one'#13#10'It''s line two' +\n"
        "    ' continued'\n"
        "  Level = -1.5E2\n"
        "  Mode = mdOff\n"
        "  Options = [opLoop, opFade, opUnknown]\n"
        "  Back = clWindowText\n"
        "  Fore = $00FF8000\n"
        "  Font.Charset = DEFAULT_CHARSET\n"
        "  Font.Color = clBlue\n"
        "  Font.Height = -13\n"
        "  Font.Name = 'Arial'\n"
        "  Font.Style = [fsUnderline]\n"
        "  Lines.Strings = (\n"
        "    'alpha'\n"
        "    'beta')\n"
        "  Blob = {\n"
        "    0A0B\n"
        "    0c}\n"
        "  Stamp = 43831.25\n"
        "  Items = <\n"
        "    item\n"
        "      Caption = 'one'\n"
        "      Colour = clRed\n"
        "    end\n"
        "    item\n"
        "      Number = 2\n"
        "    end>\n"
        "  Sub.Depth = 5\n"
        "  Sub.Missing = 5\n"
        "  Always = 4\n"
        "end\n";
    TTestSettings s;
    hv_persist::TextToComponent(&s, sample);
    EXPECT_EQ(s.Volume(), 12);
    EXPECT_FALSE(s.Enabled());
    // Quoted pieces and # codes that touch are joined: #13#10 adds CR and LF, the doubled quote
    // becomes one apostrophe, and the plus sign carries the string on to the next line.
    EXPECT_EQ(s.Title(), QStringLiteral("Line one\r\nIt's line two continued"));
    EXPECT_EQ(s.Level(), -150.0);
    EXPECT_EQ(s.Mode(), TTestSettings::mdOff);
    // opUnknown is dropped and the rest of the set is kept: 1 | 4 = 5.
    EXPECT_EQ(s.Options(), TTestSettings::opLoop | TTestSettings::opFade);
    EXPECT_EQ(s.Back().Value, clWindowText.Value);
    EXPECT_EQ(s.Fore().Value, 0x00FF8000);
    EXPECT_EQ(s.Font().Color.Value, clBlue.Value);
    EXPECT_EQ(s.Font().Height, -13);
    EXPECT_EQ(s.Font().Name, QStringLiteral("Arial"));
    EXPECT_EQ(s.Font().Style, TFontDesc::TFontStyles(TFontDesc::fsUnderline));
    EXPECT_EQ(s.Lines(), QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));
    // White space between hex digits is ignored, so 0A0B and 0c on two lines make three bytes.
    EXPECT_EQ(s.Blob(), QByteArray::fromHex("0A0B0C"));
    EXPECT_EQ(s.Stamp(), 43831.25);
    ASSERT_EQ(s.Items()->Count(), 2);
    EXPECT_EQ(s.Items()->Items(0)->Caption(), QStringLiteral("one"));
    // The second item follows the one with the unknown Colour, so this also shows that skipping
    // stopped at the right place.
    EXPECT_EQ(s.Items()->Items(1)->Number(), 2);
    EXPECT_EQ(s.Sub()->Depth(), 5);
    EXPECT_EQ(s.Always(), 4);
}

TEST(Persist, BadValuesAreSkippedAndSyntaxErrorsKeepWhatWasRead)
{
    TTestSettings s;
    hv_persist::TextToComponent(&s, "object TTestSettings\n"
                                    "  Volume = 'text'\n"
                                    "  Mode = mdNoSuchMode\n"
                                    "  Enabled = 3\n"
                                    "  Level = 2\n"
                                    "  Back = clNoSuchColour\n"
                                    "  Title = 'kept'\n"
                                    "end\n");
    // A value of the wrong kind or with an unknown name costs only its own property: Volume, Mode,
    // Enabled and Back keep their defaults, and Title after them is still read.
    EXPECT_EQ(s.Volume(), 80);
    EXPECT_EQ(s.Mode(), TTestSettings::mdAuto);
    EXPECT_TRUE(s.Enabled());
    // An integer literal is accepted for a double property.
    EXPECT_EQ(s.Level(), 2.0);
    EXPECT_EQ(s.Back().Value, clWindow.Value);
    EXPECT_EQ(s.Title(), QStringLiteral("kept"));

    TTestSettings t;
    // The quote is still open at the end of the line. This is a syntax error, so reading stops
    // with an exception, but Volume was already assigned.
    EXPECT_THROW(hv_persist::TextToComponent(&t, "object TTestSettings\n  Volume = 5\n  Title = 'open\n"),
                 EParserError);
    EXPECT_EQ(t.Volume(), 5);
    EXPECT_EQ(t.Title(), QStringLiteral("Main"));
    // In order: no text, no object header, a header without a class, a missing equals sign, an
    // item list without its closing bracket, an odd number of hex digits and a string list left
    // open.
    for (const char* bad : {"", "garbage", "object", "object X\n Volume 5\nend", "object X\n Items = < item end\nend",
                            "object X\n Blob = {0A0}\nend", "object X\n Lines.Strings = ('a'\nend"}) {
        TTestSettings u;
        EXPECT_THROW(hv_persist::TextToComponent(&u, bad), EParserError) << bad;
    }
}

// The text is read as UTF-8 when all of it is valid UTF-8 (a byte-order mark anywhere is
// a blank), else as Latin-1.
TEST(Persist, TextIsUtf8OrElseLatin1)
{
    // The second row has a byte-order mark at the start and another after the first line, and
    // writes its last letter as #233. In the third row the byte E9 is followed by a space, which
    // is not valid UTF-8, so the whole text falls back to Latin-1 and B0 becomes the degree sign.
    const struct {
        QByteArray text;
        QString title;
    } rows[] = {
        {"object TTestSettings\n  Title = 'caf\xC3\xA9 \xE2\x82\xAC'\nend\n", QStringLiteral("caf\u00e9 \u20ac")},
        {"\xEF\xBB\xBFobject TTestSettings\n\xEF\xBB\xBF  Title = 'x'#233\nend\n", QStringLiteral("x\u00e9")},
        {"object TTestSettings\n  Title = 'caf\xE9 ''\xB0'''\nend\n", QStringLiteral("caf\u00e9 '\u00b0'")},
    };
    for (const auto& r : rows) {
        TTestSettings s;
        hv_persist::TextToComponent(&s, r.text);
        EXPECT_EQ(s.Title(), r.title) << r.text.toStdString();
    }
}

// A collection damaged inside keeps the items completed before the damage; damage before
// the first item leaves the collection as it was.
TEST(Persist, DamagedCollectionKeepsCompletedItems)
{
    // A count of 3 means the items from FillNonDefault are untouched. The first two rows complete
    // an item with Number 7 before the damage, so the old three give way to that one. The next two
    // break before any item is complete. The empty list in the last row is valid and clears the
    // collection.
    const struct {
        const char* text;
        int count;
    } rows[] = {
        {"object TTestSettings\n Items = <\n item\n Number = 7\n end\n item\n Number = \nend\n", 1},
        {"object TTestSettings\n Items = <\n item\n Number = 7\n end\n", 1},
        {"object TTestSettings\n Items = <\n item\n Number = ", 3},
        {"object TTestSettings\n Items = < bad\nend\n", 3},
        {"object TTestSettings\n Items = <>\nend\n", 0},
    };
    for (const auto& r : rows) {
        TTestSettings s;
        FillNonDefault(s);
        try {
            hv_persist::TextToComponent(&s, r.text);
        } catch (const EParserError&) {
        }
        ASSERT_EQ(s.Items()->Count(), r.count) << r.text;
        if (r.count == 1) {
            EXPECT_EQ(s.Items()->Items(0)->Number(), 7);
        }
    }
}

TEST(Persist, BinaryReaderRejectsMalformedStreamsUntouched)
{
    TTestSettings src;
    FillNonDefault(src);
    const QByteArray good = hv_persist::ComponentToBinary(&src);
    // Every truncation is a clean error and leaves the object at its defaults.
    for (qsizetype n = 0; n < good.size(); ++n) {
        TTestSettings dst;
        EXPECT_THROW(hv_persist::BinaryToComponent(&dst, good.left(n)), EParserError) << n;
        // The source has Volume 55, so 80 proves that nothing was applied. The text reader differs
        // here: it keeps what it read before an error.
        EXPECT_EQ(dst.Volume(), 80);
    }
    // A length that runs past the end.
    QByteArray bad = good;
    // Looks for the little-endian length 6, the size of the blob in FillNonDefault, behind its
    // leading byte.
    const qsizetype at = bad.indexOf(QByteArray("\x0A", 1) + QByteArray("\x06\0\0\0", 4));
    ASSERT_GT(at, 0);
    // Changing the lowest and highest length bytes turns 6 into 0x7F00007F, about two billion:
    // still positive as a signed 32-bit number, but far beyond the data.
    bad[at + 1] = char(0x7F);
    bad[at + 4] = char(0x7F);
    TTestSettings dst;
    EXPECT_THROW(hv_persist::BinaryToComponent(&dst, bad), EParserError);
    // Deep nesting is refused, not followed.
    QByteArray deep = "TPF0\x01X\x00\x01L";
    deep += QByteArray(100000, '\x01');
    EXPECT_THROW(hv_persist::BinaryToComponent(&dst, deep), EParserError);
}

TEST(Persist, ExtendedFloatConversion)
{
    // The ten bytes are stored lowest first. For 1.0 the last two read 3FFF, the exponent bias,
    // and the byte before them is 80, the explicit leading one of the mantissa. For -2.5, which is
    // -1.25 * 2, the exponent is 4000, and the sign bit makes it C000.
    const struct {
        double value;
        const char* hex;
    } cases[] = {
        {0.0, "00000000000000000000"},
        {1.0, "0000000000000080FF3F"},
        {-2.5, "00000000000000A000C0"},
        {0.1, "00D0CCCCCCCCCCCCFB3F"},
    };
    for (const auto& c : cases) {
        unsigned char ext[10];
        hv_persist::DoubleToExtended(c.value, ext);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ext), 10).toHex().toUpper(), QByteArray(c.hex)) << c.value;
        EXPECT_EQ(hv_persist::ExtendedToDouble(ext), c.value);
    }
    // Covers the ends of the double range: 1e-310 is subnormal as a double but normal in the wider
    // format, and the second value is the largest finite double. Both must come back exactly.
    for (double v : {1e-310, 1.7976931348623157e308, -3.0e-5, 12345.678}) {
        unsigned char ext[10];
        hv_persist::DoubleToExtended(v, ext);
        EXPECT_EQ(hv_persist::ExtendedToDouble(ext), v);
    }
}

TEST(Persist, CollectionOperations)
{
    TOwnedCollection<TTestItem> col;
    for (int i = 0; i < 4; ++i)
        col.Add()->SetNumber(i);
    auto numbers = [&] {
        QList<int> out;
        for (int i = 0; i < col.Count(); ++i)
            out << col.Items(i)->Number();
        return out;
    };
    // Move takes the item out and puts it in at the target, shifting those between: 0,1,2,3
    // becomes 1,2,3,0. Exchange below swaps two items and leaves the others in place.
    col.Move(0, 3);
    EXPECT_EQ(numbers(), QList<int>({1, 2, 3, 0}));
    col.Exchange(0, 1);
    EXPECT_EQ(numbers(), QList<int>({2, 1, 3, 0}));
    col.Delete(1);
    // Deleting an index that does not exist is ignored, unlike GetItem, which throws.
    col.Delete(17);
    EXPECT_EQ(numbers(), QList<int>({2, 3, 0}));
    // Indexes follow the current order: this item was third in line only after the deletion.
    EXPECT_EQ(col.Items(2)->Index(), 2);
    EXPECT_EQ(col.Items(2)->Collection(), &col);
    // Setting the index moves the item, so 2,3,0 becomes 0,2,3.
    col.Items(2)->SetIndex(0);
    EXPECT_EQ(numbers(), QList<int>({0, 2, 3}));
    col.Insert(1)->SetNumber(9);
    EXPECT_EQ(numbers(), QList<int>({0, 9, 2, 3}));
    // With four items, 4 is the first index out of range.
    EXPECT_THROW(col.GetItem(4), std::out_of_range);
    TTestItem src;
    src.SetCaption(QStringLiteral("copied"));
    col.SetItem(0, &src);
    EXPECT_EQ(col.Items(0)->Caption(), QStringLiteral("copied"));
    // SetItem copies default values too: the -1 of the source replaces the 0 that was there.
    EXPECT_EQ(col.Items(0)->Number(), -1);
    TOwnedCollection<TTestItem> other;
    other.Assign(col);
    EXPECT_EQ(other.Count(), 4);
    EXPECT_EQ(other.Items(1)->Number(), 9);
    col.Clear();
    EXPECT_EQ(col.Count(), 0);
}

} // namespace

#include "moc_persist_classes.cpp"
