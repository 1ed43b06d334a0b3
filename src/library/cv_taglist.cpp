/*
 * Loads and saves tag colour definitions as INI sections, tests a track's TAB-separated tag text
 * against search lists, and paints tags as coloured chips. Loading turns each section into a name
 * and colour pair, and the painting of a cell looks its colours up in a list of such pairs. Both
 * painting methods draw into an image, copy it to the canvas in one step, and take the text colour
 * from GetTrackTagFontColor. No state is kept here: dialog sizes live in an INI file and the form
 * callback in cv_taglist_hooks.
 */
#include "cv_taglist.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "com_settings_datafolder.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

namespace {

QColor ToQColor(TColor c)
{
    // Red is the lowest byte of the result: 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 gives
    // blue.
    const qint32 rgb = hv_utils::ColorToRGB(c);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QStringList SplitTabs(const QString& s)
{
    // Empty pieces are kept: two TABs in a row give an empty piece between them, and an empty text
    // gives one empty piece.
    return s.split(QLatin1Char('\t'));
}

// Blanks and control characters trimmed from both ends.
bool IsBlank(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 32)
            return false;
    return true;
}

// The file of the dialog sizes; empty while no data folder is set.
QString FormPosFileName()
{
    return com_settings::UserDir().isEmpty() ? QString() : com_settings::GetWindowPosFileName();
}

} // namespace

TCVTrackTags TCVTags::LoadCVTrackTags(const QString& FN)
{
    TCVTrackTags result;
    const QFileInfo info(FN);
    // A missing file or a folder returns here without a message; only an existing file that fails
    // to open or read is reported.
    if (FN.isEmpty() || !info.exists() || info.isDir())
        return result;
    QFile file(FN);
    QByteArray bytes;
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        bytes = file.readAll();
        // readAll returns the bytes it got even when it fails, so only error() keeps a cut-off
        // list from passing for the whole one.
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to load list of tags: ") + error, QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
        return result;
    }
    TIniFile ini;
    ini.SetBytes(bytes);
    for (const QString& section : ini.ReadSections()) {
        bool ok = false;
        // Only a whole decimal number is accepted: "255" gives red, while a missing key or a text
        // such as "$0000FF" fails and gives white.
        const int color = ini.ReadString(section, QStringLiteral("Color"), QString()).trimmed().toInt(&ok);
        result.append(TCVTrackTag{section, ok ? TColor(color) : clWhite});
    }
    return result;
}

// Trimming comes last, so blanks made from control characters at the ends vanish too: "[Live]", a
// TAB and "set" become "Live set". Different names can end up equal, as "[A]" and "A" do, and then
// share one section. A name made only of brackets becomes empty.
QString TCVTags::TagSectionName(const QString& AName)
{
    QString name;
    name.reserve(AName.size());
    for (QChar c : AName) {
        if (c == QLatin1Char('[') || c == QLatin1Char(']'))
            continue;
        name += c.unicode() < 32 ? QLatin1Char(' ') : c;
    }
    return name.trimmed();
}

QString TCVTags::SaveCVTrackTags(const QString& FN, const TCVTrackTags& ATags)
{
    TIniFile ini(FN);
    // Cleared before the writes, so that a tag no longer in ATags does not survive from the old
    // file.
    ini.Clear();
    ini.SetEncoding(hv_inifile::TTextEncoding::Utf8);
    for (const TCVTrackTag& tag : ATags) {
        const QString section = TagSectionName(tag.Name);
        // A name that is empty after cleaning is left out without an error. The colour is written
        // as a signed number because loading parses it with toInt, where anything above 2147483647
        // would fail and come back white.
        if (!section.isEmpty())
            ini.WriteInteger(section, QStringLiteral("Color"), qint32(tag.Color));
    }
    return ini.UpdateFile() ? QString() : ini.ErrorString();
}

QHash<QString, TColor> TCVTags::GetTagColors(const QString& FN)
{
    // Each call reads the file again and may show the message of LoadCVTrackTags. If a name came
    // twice, the later colour would replace the earlier one here, while PaintTagsCell takes the
    // first match in its list.
    QHash<QString, TColor> colors;
    for (const TCVTrackTag& tag : LoadCVTrackTags(FN))
        colors.insert(tag.Name, tag.Color);
    return colors;
}

bool TCVTags::ContainsAllTags(const QStringList& ASearch, const QString& ATrack)
{
    if (ASearch.isEmpty())
        return true;
    // Whole pieces are compared, so a search for "Live" does not match the tag "Live set". A track
    // with the tags A and B passes for B and A in any order, but not for A and C.
    const QStringList pieces = SplitTabs(ATrack);
    for (const QString& s : ASearch)
        if (!pieces.contains(s))
            return false;
    return true;
}

bool TCVTags::ContainsAnyTags(const QStringList& ASearch, const QString& ATrack)
{
    if (ASearch.isEmpty())
        return true;
    const QStringList pieces = SplitTabs(ATrack);
    for (const QString& s : ASearch)
        if (pieces.contains(s))
            return true;
    return false;
}

bool TCVTags::ContainsNoneOfTags(const QStringList& ASearch, const QString& ATrack)
{
    // The blank test comes before the split because an empty text still gives one empty piece,
    // which a search for an empty name would match.
    if (ASearch.isEmpty() || IsBlank(ATrack))
        return true;
    const QStringList pieces = SplitTabs(ATrack);
    for (const QString& s : ASearch)
        if (pieces.contains(s))
            return false;
    return true;
}

TColor TCVTags::GetTrackTagFontColor(TColor ABackColor)
{
    return hv_utils::GetColorLuminance(ABackColor) < 150 ? clWhite : clBlack;
}

void TCVTags::PaintTagsCell(QPainter& ACanvas, const QRect& ARect, const QFont& AFont, const QString& ATags,
                            const TCVTrackTags& ATagsList, TColor AFontColor)
{
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    // Painted off-screen on a transparent background, so that the cell keeps what lies
    // around the chips.
    QImage image(ARect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is drawn to the canvas.
        QPainter p(&image);
        p.setFont(AFont);
        const QFontMetrics fm(AFont);
        const int gap = hv_utils::ScaleDPI(4);
        int x = gap;
        const int textHeight = fm.height();
        // Negative when the font is taller than the cell; the image then clips the chip at top and
        // bottom.
        const int y = (ARect.height() - textHeight) / 2;
        for (const QString& tag : SplitTabs(ATags)) {
            const QString text = QStringLiteral(" %1 ").arg(tag);
            const int w = fm.horizontalAdvance(text);
            // With a gap of 4, a cell of 100 and chips 40 wide, the first two start at 4 and 48.
            // The third would end at 92 + 40 = 132, so the dots go to 92 - 4 + 1 = 89, just behind
            // the second chip. Later tags are not tried, even if a shorter one would fit.
            if (x + w > ARect.width()) {
                p.setPen(ToQColor(AFontColor));
                p.drawText(x - gap + hv_utils::ScaleDPI(1), y + fm.ascent(), QStringLiteral("..."));
                break;
            }
            TColor color = clWhite;
            for (const TCVTrackTag& known : ATagsList)
                if (known.Name == tag) {
                    color = known.Color;
                    break;
                }
            p.fillRect(QRect(x, y, w, textHeight), ToQColor(color));
            p.setPen(ToQColor(GetTrackTagFontColor(color)));
            p.drawText(x, y + fm.ascent(), text);
            x += w + gap;
        }
    }
    ACanvas.drawImage(ARect.topLeft(), image);
}

void TCVTags::LVCustomDrawItemProc(QPainter& ACanvas, const QFont& AFont, bool ACheckBoxes, const TTagsListItem& Item,
                                   bool& DefaultDraw, const TTagsImageParams& AParams, TColor ABgColor)
{
    // Set before the size test, so that a row without area is not left to default drawing either.
    DefaultDraw = false;
    const QRect itemRect = Item.ItemRect;
    if (itemRect.width() <= 0 || itemRect.height() <= 0)
        return;
    QImage image(itemRect.size(), QImage::Format_RGB32);
    image.fill(ToQColor(AParams.BgColor));
    {
        QPainter p(&image);
        p.setFont(AFont);
        const QFontMetrics fm(AFont);
        const QString text = QStringLiteral(" %1 ").arg(Item.Caption);
        // The image starts at the row's corner, so list coordinates are shifted: a label at (24,
        // 60) in a row at (0, 60) lies at (24, 0).
        const QPoint label = Item.LabelRect.topLeft() - itemRect.topLeft();
        const int s1 = hv_utils::ScaleDPI(1), s2 = hv_utils::ScaleDPI(2);
        // A QRect made from two points includes both, hence the - 1: a row 200 wide with s1 = 1
        // and s2 = 2 covers x from 1 to 197.
        const QRect row(QPoint(s1, 0), QPoint(itemRect.width() - s2 - 1, fm.height() + s2 - 1));

        const bool dark = hv_utils::GetColorLuminance(AParams.BgColor) < 100;
        if (Item.Focused)
            p.fillRect(row, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xF0, 0xF0, 0xF0));
        else if (Item.Hot)
            p.fillRect(row, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xF5, 0xF5, 0xF5));

        const TColor chip = ABgColor == clNone ? Item.Data : ABgColor;
        p.fillRect(QRect(label.x(), label.y(), fm.horizontalAdvance(text), row.height()), ToQColor(chip));
        p.setPen(ToQColor(GetTrackTagFontColor(chip)));
        p.drawText(label.x(), label.y() + s1 + fm.ascent(), text);

        if (Item.Focused) {
            p.setPen(QPen(QColor(0x64, 0x64, 0x64), 1));
            p.setBrush(Qt::NoBrush);
            // Drawn after the chip, which would otherwise cover it. A one-pixel pen draws the
            // right and bottom edges one pixel outside the given rectangle, so it is shrunk by one
            // to stay within the row.
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }

        if (ACheckBoxes && AParams.ImageList) {
            QRect box(0, 0, label.x(), row.height());
            box.adjust(s2, s2, -s2, -s2);
            // The box is the largest square left of the label, centred. With the label at 24, a
            // row height of 18 and s2 = 2, the space is 20 by 14, so a square of 14 lands at (5,
            // 2). A label at the left edge gives a negative side and no picture.
            const int side = std::min(box.width(), box.height());
            if (side > 0) {
                const QRect square(box.left() + (box.width() - side) / 2, (row.height() - side) / 2, side, side);
                const int idx = Item.Checked ? AParams.IdxChecked : AParams.IdxUnchecked;
                if (idx >= 0 && idx < AParams.ImageList->size())
                    p.drawImage(square, AParams.ImageList->at(idx));
            }
        }
    }
    ACanvas.drawImage(itemRect.topLeft(), image);
}

void TCVTags::SortTagsList(TCVTrackTags& ATags)
{
    Q_UNUSED(ATags);
}

void TCVTags::ReadFormPos(QWidget* F, const QString& Section)
{
    const QString fn = FormPosFileName();
    if (!F || fn.isEmpty())
        return;
    const TIniFile ini(fn);
    // The current size is the default, so a missing key leaves that dimension as it is.
    const int w = ini.ReadInteger(Section, QStringLiteral("W"), F->width());
    const int h = ini.ReadInteger(Section, QStringLiteral("H"), F->height());
    F->resize(w, h);
}

void TCVTags::WriteFormPos(QWidget* F, const QString& Section)
{
    const QString fn = FormPosFileName();
    if (!F || fn.isEmpty())
        return;
    // No Clear here, unlike in SaveCVTrackTags: the file also holds the sizes kept under other
    // sections.
    TIniFile ini(fn);
    ini.WriteInteger(Section, QStringLiteral("W"), F->width());
    ini.WriteInteger(Section, QStringLiteral("H"), F->height());
    ini.UpdateFile();
}

void TCVTags::SetInitFormCallback(TInitTagFormCallback ACallback)
{
    // Passed on to the shared hook, so a callback set there directly and one set through this
    // class are the same.
    cv_taglist_hooks::SetInitFormCallback(ACallback);
}

void TCVTags::CallInitFormCallback(QObject* AForm)
{
    cv_taglist_hooks::CallInitFormCallback(AForm);
}
