// Track tags: reading tagslist.lst in its encodings, the tag tests, the text colour, painting
// checked by pixels on a QImage, the dialog sizes and the preparation hook.
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "cv_taglist.h"
#include "test_util.h"
#include "ui_service.h"

namespace {

QStringList Names(const TCVTrackTags& tags)
{
    QStringList out;
    for (const TCVTrackTag& t : tags)
        out << t.Name;
    return out;
}

QList<qint32> Colors(const TCVTrackTags& tags)
{
    QList<qint32> out;
    for (const TCVTrackTag& t : tags)
        out << t.Color.Value;
    return out;
}

class TagListTest : public ::testing::Test {
protected:
    // The file is closed, and so flushed, when f goes out of scope at the return, so a loader that
    // opens the returned path sees the whole content. Writing the same name twice replaces the
    // first content.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString fn = FDir.filePath(name);
        QFile f(fn);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return fn;
    }
    QTemporaryDir FDir;
};

TEST_F(TagListTest, ReadingTheDefinitions)
{
    // Colours are decimal numbers with red in the lowest byte: 255 is 0x0000FF, red, and 65280 is
    // 0x00FF00, green. The third section has no Color on purpose.
    const QString text = QStringLiteral("[Rock]\r\nColor=255\r\n[Mellow]\r\nColor=65280\r\n[Café Crème]\r\n\r\n");
    // toUtf8 writes no byte order mark, so the three bytes are put in front by hand; the UTF-16
    // encoder below adds its own because of the WriteBom flag.
    const QString utf8 = Write(QStringLiteral("utf8.lst"), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QString utf16 = Write(QStringLiteral("utf16.lst"), QByteArray(enc(text)));
    // E9 and E8 are single-byte accented letters and no valid UTF-8 at these places. With no byte
    // order mark either, the loader has to fall back to a single-byte code page to get the same
    // name.
    const QString ansi = Write(QStringLiteral("ansi.lst"), "[Rock]\r\nColor=255\r\n[Mellow]\r\nColor=65280\r\n[Caf\xE9 Cr\xE8me]\r\n");
    for (const QString& fn : {utf8, utf16, ansi}) {
        SCOPED_TRACE(fn.toStdString());
        const TCVTrackTags tags = TCVTags::LoadCVTrackTags(fn);
        EXPECT_EQ(Names(tags), QStringList({"Rock", "Mellow", "Café Crème"})) << "file order";
        EXPECT_EQ(Colors(tags), QList<qint32>({0x0000FF, 0x00FF00, 0xFFFFFF})) << "no Color: white";
    }
    TCVTrackTags sorted = TCVTags::LoadCVTrackTags(utf8);
    // The expected order is that of the file; an alphabetical sort would put Café Crème first.
    TCVTags::SortTagsList(sorted);
    EXPECT_EQ(Names(sorted), QStringList({"Rock", "Mellow", "Café Crème"}));
    // The lookup by name is exact: Mellow is found with its green, while mellow in lower case is
    // no key.
    const auto colors = TCVTags::GetTagColors(utf8);
    EXPECT_EQ(colors.value(QStringLiteral("Mellow")).Value, 0x00FF00);
    EXPECT_FALSE(colors.contains(QStringLiteral("mellow")));

    // Empty, a Color that is no number, sections differing only in case, a missing file.
    EXPECT_TRUE(TCVTags::LoadCVTrackTags(Write(QStringLiteral("empty.lst"), QByteArray())).isEmpty());
    // [A] and [a] become one section under the first spelling. Its first Color, blue, is no number
    // and gives white; the later 5 is not tried. B has no Color and is white as well.
    const TCVTrackTags odd = TCVTags::LoadCVTrackTags(Write(QStringLiteral("odd.lst"), "[A]\nColor=blue\n[a]\nColor=5\n[B]\n"));
    EXPECT_EQ(Names(odd), QStringList({"A", "B"}));
    EXPECT_EQ(Colors(odd), QList<qint32>({0xFFFFFF, 0xFFFFFF})) << "the first Color of the merged section counts";

    // From here to the end of the test messages go to the scripted service, where they can be
    // counted. The missing file must leave it empty, so the one message found later can come only
    // from the unreadable file.
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    EXPECT_TRUE(TCVTags::LoadCVTrackTags(FDir.filePath(QStringLiteral("missing.lst"))).isEmpty());
    EXPECT_TRUE(service.messages().empty()) << "a missing file is silent";
    // A file that exists but cannot be read.
    EXPECT_TRUE(TCVTags::LoadCVTrackTags(QStringLiteral("/proc/self/mem")).isEmpty());
    // On Linux this file opens, but nothing is mapped at address 0, so reading from its start
    // fails. That reaches the error path without depending on file permissions, which root would
    // pass.
    const auto messages = service.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to load list of tags: "))) << messages[0].text.toStdString();
    // The fixed prefix is 29 characters long, so a longer text proves that a reason follows it.
    EXPECT_GT(messages[0].text.size(), 29);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
}

TEST(TagTests, ContainsAndFontColor)
{
    const QString track = QStringLiteral("Rock\tMellow\tUp");
    struct Case {
        QStringList search;
        QString track;
        bool all, any, none;
    };
    // An empty search passes all three tests, even on a track without tags; in the other rows none
    // is the opposite of any. A track of blanks and tabs counts as untagged. Tags are compared
    // whole and with case, so neither Roc nor rock finds Rock.
    const std::vector<Case> cases = {
        {{}, track, true, true, true},
        {{}, QString(), true, true, true},
        {{"Rock"}, QString(), false, false, true},
        {{"Rock"}, QStringLiteral(" \t "), false, false, true},
        {{"Rock", "Up"}, track, true, true, false},
        {{"Rock", "Jazz"}, track, false, true, false},
        {{"Roc"}, track, false, false, true},
        {{"rock"}, track, false, false, true},
        {{"Jazz"}, track, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.search.join(QLatin1Char(',')) + QLatin1Char('/') + c.track).toStdString());
        EXPECT_EQ(TCVTags::ContainsAllTags(c.search, c.track), c.all);
        EXPECT_EQ(TCVTags::ContainsAnyTags(c.search, c.track), c.any);
        EXPECT_EQ(TCVTags::ContainsNoneOfTags(c.search, c.track), c.none);
    }
    // The text is black on light colours and white on dark ones; middle grey, 0x808080, still
    // counts as dark.
    EXPECT_EQ(TCVTags::GetTrackTagFontColor(clYellow), clBlack);
    EXPECT_EQ(TCVTags::GetTrackTagFontColor(clBlue), clWhite);
    EXPECT_EQ(TCVTags::GetTrackTagFontColor(TColor(0x808080)), clWhite);
    EXPECT_EQ(TCVTags::GetTrackTagFontColor(clWhite), clBlack);
}

// Pixels of one colour in a rectangle of an image.
int Count(const QImage& img, const QRect& r, QRgb color)
{
    int n = 0;
    // The bottom and right of a QRect belong to it, hence <= in both loops. The mask drops the
    // alpha byte, so a colour can be given as plain RRGGBB.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
}

TEST(TagPainting, CellChips)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    // TColor keeps red in the lowest byte and QImage pixels keep it in the highest, so 0x0000FF
    // here is the red chip that the checks below look for as 0xFF0000.
    const TCVTrackTags known = {{QStringLiteral("Rock"), TColor(0x0000FF)}, {QStringLiteral("Calm"), TColor(0xFF0000)}};
    // A chip is as wide as its name with a blank on either side. The positions below are computed
    // from these widths, so a change of the padding in the painter has to be made here too.
    const int wRock = fm.horizontalAdvance(QStringLiteral(" Rock "));
    const int wCalm = fm.horizontalAdvance(QStringLiteral(" Calm "));
    const int gap = 4; // at 96 DPI

    // Wide enough for both chips, in a cell placed inside a larger canvas.
    QImage canvas(300, 40, QImage::Format_RGB32);
    canvas.fill(QColor(0, 128, 0));
    const QRect cell(10, 5, 200, 24);
    {
        // The painter ends with this block, before the pixels are read.
        QPainter p(&canvas);
        TCVTags::PaintTagsCell(p, cell, font, QStringLiteral("Rock\tCalm"), known);
    }
    // Chips are as high as the font and centred in the cell: with a font height of 14, the top row
    // would be 5 + (24 - 14) / 2 = 10.
    const int y = cell.top() + (cell.height() - fm.height()) / 2;
    EXPECT_EQ(canvas.pixel(cell.left() + gap, y) & 0xFFFFFF, 0xFF0000u) << "red chip first";
    EXPECT_EQ(canvas.pixel(cell.left() + gap + wRock + gap, y) & 0xFFFFFF, 0x0000FFu) << "blue chip second";
    EXPECT_EQ(canvas.pixel(cell.left() + 1, y) & 0xFFFFFF, 0x008000u) << "the gap stays transparent";
    EXPECT_EQ(canvas.pixel(5, 2) & 0xFFFFFF, 0x008000u) << "outside the cell untouched";
    // Light text on the dark blue chip.
    int light = 0;
    // The blue chip and the green canvas both have a red part of 0, so a pixel with more than 160
    // can only belong to the light text.
    for (int yy = y; yy < y + fm.height(); ++yy)
        for (int xx = cell.left() + gap + wRock + gap; xx < cell.left() + gap + wRock + gap + wCalm; ++xx)
            light += qRed(canvas.pixel(xx, yy)) > 160;
    EXPECT_GT(light, 5);

    // Too narrow for the second chip: the first and "..." in the font colour.
    QImage narrow(200, 30, QImage::Format_RGB32);
    narrow.fill(QColor(0, 128, 0));
    // The width holds the first chip with its gaps and half of the second, so the second has to be
    // left out as a whole, not cut off.
    const QRect small(0, 0, gap + wRock + gap + wCalm / 2, 24);
    {
        QPainter p(&narrow);
        TCVTags::PaintTagsCell(p, small, font, QStringLiteral("Rock\tCalm"), known, clBlack);
    }
    EXPECT_EQ(Count(narrow, small, 0x0000FF), 0) << "no second chip";
    EXPECT_GT(Count(narrow, small, 0xFF0000), 10);
    // Right of the first chip the canvas is green, so black pixels there come from the dots.
    EXPECT_GT(Count(narrow, QRect(gap + wRock, 0, small.width() - gap - wRock, 24), 0x000000), 0) << "\"...\"";

    // A tag missing from the list: a white chip with black text.
    QImage unknown(200, 30, QImage::Format_RGB32);
    unknown.fill(QColor(0, 128, 0));
    {
        QPainter p(&unknown);
        TCVTags::PaintTagsCell(p, QRect(0, 0, 200, 24), font, QStringLiteral("Jazz"), known);
    }
    const QRect chip(gap, (24 - fm.height()) / 2, fm.horizontalAdvance(QStringLiteral(" Jazz ")), fm.height());
    EXPECT_EQ(unknown.pixel(chip.left(), chip.top()) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(Count(unknown, chip, 0x000000), 5);
}

TEST(TagPainting, ListRows)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    TTagsListItem item;
    item.Caption = QStringLiteral("Mellow");
    item.ItemRect = QRect(0, 10, 160, fm.height() + 6);
    item.LabelRect = QRect(20, 10, 100, fm.height() + 6);
    item.Data = TColor(0x00FFFF); // yellow

    // Each call paints the shared item on a fresh magenta image, which makes untouched pixels easy
    // to tell. defaultDraw starts as true and has to come back false, meaning that the row was
    // drawn completely.
    auto paint = [&](bool focused, bool hot, TColor listBg, TColor chipColor) {
        QImage img(200, 60, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        item.Focused = focused;
        item.Hot = hot;
        TTagsImageParams params;
        params.Init();
        params.BgColor = listBg;
        bool defaultDraw = true;
        QPainter p(&img);
        TCVTags::LVCustomDrawItemProc(p, font, false, item, defaultDraw, params, chipColor);
        EXPECT_FALSE(defaultDraw);
        return img;
    };
    const int inside = item.ItemRect.top() + 3;   // a row of R below the outline
    // Column 154 lies inside the row, 160 wide, but beyond the label, which ends at 120; so it
    // shows the row's background and no chip.
    const int right = item.ItemRect.width() - 6;  // a column of R right of the chip
    QImage focused = paint(true, false, clWhite, clNone);
    EXPECT_EQ(focused.pixel(right, inside) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(focused.pixel(1, item.ItemRect.top()) & 0xFFFFFF, 0x646464u) << "the outline";
    // clNone as the chip colour means that the colour in item.Data is used; any other value, as in
    // the hot row below, takes its place.
    EXPECT_EQ(focused.pixel(item.LabelRect.left(), inside) & 0xFFFFFF, 0xFFFF00u) << "the row's own colour (yellow)";
    EXPECT_EQ(focused.pixel(right, item.ItemRect.bottom()) & 0xFFFFFF, 0xFFFFFFu) << "below R: the list background";

    QImage hot = paint(false, true, clWhite, TColor(0xFF0000));
    EXPECT_EQ(hot.pixel(right, inside) & 0xFFFFFF, 0xF5F5F5u);
    EXPECT_EQ(hot.pixel(item.LabelRect.left(), inside) & 0xFFFFFF, 0x0000FFu) << "the given chip colour (blue)";
    EXPECT_NE(hot.pixel(1, item.ItemRect.top()) & 0xFFFFFF, 0x646464u) << "no outline without focus";

    QImage dark = paint(true, false, TColor(0x202020), clNone);
    // On a dark list the focused row gets lighter than the background, 0x202020 to 0x2D2D2D, while
    // on white it gets darker.
    EXPECT_EQ(dark.pixel(right, inside) & 0xFFFFFF, 0x2D2D2Du);
    QImage plain = paint(false, false, clWhite, clNone);
    EXPECT_EQ(plain.pixel(right, inside) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(plain.pixel(199, 59) & 0xFFFFFF, 0xFF00FFu) << "outside the row untouched";
}

TEST(TagDialogs, SizesAndPreparationHook)
{
    QTemporaryDir prog;
    ASSERT_TRUE(prog.isValid());
    com_settings::SetProgramDir(prog.path());
    // The section is for the tags dialogs and the key is the button's object name. The quotes
    // around the value are not part of the caption.
    ASSERT_TRUE(testutil::writeFile(prog.filePath(QStringLiteral("Lang/En/lang.ini")), "[TagsList.Captions]\r\nbtnOk='Fine'\r\n"));
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    button->setObjectName(QStringLiteral("btnOk"));
    form.resize(300, 200);
    TCVTags::WriteFormPos(&form, QStringLiteral("Tags.Add")); // no data folder yet: nothing

    com_settings::UnitInit();
    TCVTags::CallInitFormCallback(&form);
    EXPECT_EQ(button->text(), QStringLiteral("Fine")) << "the hook UnitInit set";

    form.resize(420, 310);
    TCVTags::WriteFormPos(&form, QStringLiteral("Tags.Add"));
    form.resize(100, 100);
    TCVTags::WriteFormPos(&form, QStringLiteral("Tags.Delete"));
    // The size of 1 x 1 was never saved, so 420 x 310 can come only from the file, and from the
    // right one of its two sections.
    form.resize(1, 1);
    TCVTags::ReadFormPos(&form, QStringLiteral("Tags.Add"));
    EXPECT_EQ(form.size(), QSize(420, 310));
    const QString ini = testutil::readFile(com_settings::GetWindowPosFileName());
    EXPECT_TRUE(ini.contains(QStringLiteral("[Tags.Add]\r\nW=420\r\nH=310"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("[Tags.Delete]\r\nW=100\r\nH=100"))) << ini.toStdString();
    // A section without keys keeps the current size.
    form.resize(333, 222);
    TCVTags::ReadFormPos(&form, QStringLiteral("Tags.Other"));
    EXPECT_EQ(form.size(), QSize(333, 222));

    // UnitFinal takes the hook away again: the callback then leaves the caption alone.
    com_settings::UnitFinal();
    button->setText(QStringLiteral("OK"));
    TCVTags::CallInitFormCallback(&form);
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    // The program folder is global; without this reset later tests would look into a temporary
    // folder that is already deleted.
    com_settings::SetProgramDir(QString());
}

} // namespace
