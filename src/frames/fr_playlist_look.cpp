// Playlist look: the profile's settings applied to the list, the row background and text of
// each state, the stars of "Rating", the tag chips, and the duplicate and missing-file marks.
#include "fr_playlist.h"

#include "HSLUtils.h"
#include "HvControlTypes.h"
#include "HvVirtualTrees.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_taglist.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_items.h"
#include "fr_playlist_delegate.h"
#include "fr_playlist_icons.h"
#include "fr_playlist_marks.h"
#include "fr_playlist_model.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

using hv_controls::ToQColor;

namespace {

// Design colours of the list ($BBGGRR).
constexpr TColor kGridColor{0xF3F3F3};
constexpr TColor kStarGrey{0xB4B4B4};
// The low byte is red, so 0x0000FF is pure red, and 0x00FFFF below, with green and red full, is
// yellow.
constexpr TColor kDuplicateFrame{0x0000FF};
constexpr TColor kMissingFrame{0xD313D9};
constexpr TColor kSearchMatch{0x00FFFF};

// Falls back to one shared default profile when none is current, so callers need no null check.
// The profile is looked up anew at each call.
const TProfile& Prof() {
    if (const TProfile* p = com_settings::CurrentProfile()) return *p;
    static const TProfile defaults;
    return defaults;
}

// Without player settings, marking counts as switched on.
bool MarkPlayedFiles() {
    const TPlayerIni* player = com_settings::PlayerIni();
    return !player || player->MarkPlayedFiles;
}

// A profile font (height scaled from the profile's resolution to the current one).
QFont ScaledFont(const TFontDesc& ADesc, int ASavedDPI) {
    TFontDesc d = ADesc;
    // A height of 12 saved at 96 DPI becomes 18 at 144. A saved resolution of 0 or less means
    // there is nothing to scale from, and the height stays as it is.
    if (ASavedDPI > 0) d.Height = hv_utils::MulDiv(d.Height, hv_utils::GetCurrentPPI(), ASavedDPI);
    return hv_utils::FontFromDesc(d);
}

} // namespace

// ---- The look of the list ---------------------------------------------------------------

struct TPlaylistFr::TRowLook {
    // Null when the row has no item. The other fields then keep their defaults, and PaintCell
    // draws neither content nor mark frame.
    const TPlaylistItem* Item = nullptr;
    TColor Background = clNone; // clNone: the list's own background stays
    bool Typed = false;         // a user file type
    TColor TypeColor = clNone;
    bool Voice = false;
    bool Current = false;
    bool Played = false;
    bool Match = false;
};

// Copies the profile into the fields that painting reads, then applies them to the list if it
// exists. Without a list the fields are still set, so the order matters inside the method: icon
// set and size before the icons are drawn, and the selection colour before the two shades derived
// from it.
void TPlaylistFr::UpdateProfileSettings() {
    const TProfile& P = Prof();
    // 1. Fonts.
    FListFont = hv_utils::FontFromDesc(P.MainFont);
    FTextColor = P.MainFont.Color;
    // 2. Grid colour: the visual style's panel colour while one is in force.
    FGridColor = fr_playlist::VisualStyleActive() ? hv_controls::FromQColor(palette().color(QPalette::Window)) : kGridColor;
    // 3. Grid lines.
    FGridVert = P.PlaylistGrid && !P.PlaylistGridHorz;
    // PlaylistGrid is the main switch. PlaylistGridHorz takes away the vertical lines and does
    // nothing while the grid is off.
    FGridHorz = P.PlaylistGrid;
    // 4. Background.
    FListBg = P.PlaylistBg;
    // 6. Row icons: set 0 draws the second design set, 1 the first; other values keep them.
    if (P.PlaylistIconSet == 0 || P.PlaylistIconSet == 1) FIconSet = P.PlaylistIconSet == 0 ? 0 : 1;
    // The percentage is applied in whole pixels before the DPI scaling: 150 gives 24, and 110
    // gives 17 because 17.6 is cut.
    FIconSize = hv_utils::ScaleDPI(16 * P.PlaylistIconScalePercent / 100);
    UpdateIcons();
    // 7. Selection style.
    TColor sel;
    if (P.SelectionSystem) {
        // The list is repolished just when the mode really changes, and the flag already holds its
        // new value when StyleChanged runs.
        const bool changed = !FCurrentStyleSystem;
        FCurrentStyleSystem = true;
        if (changed) StyleChanged();
        sel = clHighlight;
    } else {
        const bool changed = FCurrentStyleSystem;
        FCurrentStyleSystem = false;
        if (changed) StyleChanged();
        sel = P.SelectionColor;
    }
    // 8, 9. Focused selection, and the unfocused one lighter by 0.2.
    FFocusedSelectionColor = sel;
    double h = 0, s = 0, l = 0;
    HSLUtils::RGBToHSL(sel, h, s, l);
    // Only the lightness moves, with hue and saturation kept: 0.5 becomes 0.7, while 0.9 stops at
    // the upper limit of 1.0.
    FUnfocusedSelectionColor = HSLUtils::HSLToRGB(h, s, std::min(l + 0.2, 1.0));
    if (FLV) {
        FLV->setFont(FListFont);
        FLV->header()->setFont(hv_utils::FontFromDesc(P.WindowFont));
        // 5. Header height.
        FLV->header()->setMinimumHeight(hv_utils::ScaleDPI(27));
        FLV->header()->setMaximumHeight(hv_utils::ScaleDPI(27));
        // Starts from the viewport's own palette so that just the base colour differs from what it
        // had.
        QPalette pal = FLV->viewport()->palette();
        pal.setColor(QPalette::Base, ToQColor(FListBg));
        FLV->viewport()->setPalette(pal);
        FLV->setIconSize(QSize(FIconSize, FIconSize));
        FLV->viewport()->update();
    }
}

void TPlaylistFr::StyleChanged() {
    if (!FLV) return;
    // The style's own look (selection, hover, focus) comes and goes with it.
    FLV->style()->unpolish(FLV);
    FLV->style()->polish(FLV);
    FLV->viewport()->update();
}

// Draws the icons once for each change of set or size, so painting a cell merely copies a finished
// pixmap. FIconSet and FIconSize must be set before the call.
void TPlaylistFr::UpdateIcons() {
    for (int i = 0; i < kRowIconCount; ++i) FIcons[size_t(i)] = fr_playlist::DrawRowIcon(FIconSet, i, FIconSize);
}

// An index outside the icon range gives a null pixmap instead of reading past the array.
QPixmap TPlaylistFr::RowIcon(qint32 AIcon) const {
    return AIcon >= 0 && AIcon < kRowIconCount ? FIcons[size_t(AIcon)] : QPixmap();
}

// Passes the height on through ProcessAllFrames instead of setting it on this frame alone. Heights
// below 1 are raised to 1, so a row keeps at least one pixel.
void TPlaylistFr::SetItemHeight(int AHeight) {
    ProcessAllFrames([AHeight](TPlaylistFr* AFrame) {
        AFrame->FItemHeight = std::max(1, AHeight);
        AFrame->UpdateTree(true);
    });
}

// ---- Painting ----------------------------------------------------------------------------

TPlaylistFr::TRowLook TPlaylistFr::RowLook(qint32 ARow, bool ASelected, bool AHot) const {
    TRowLook look;
    const TPlaylistItem* item = ItemAt(ARow);
    look.Item = item;
    if (!item) return look;
    const TProfile& P = Prof();
    const TFileTypesArray* types = P.FileTypes();
    const qint32 typeIdx = hv_utils::IsContainerEntry(item->FN) ? -1 : item->GetFileTypeIdx();
    // Indexes 0 and 1 do not count as user types, nor does an index beyond the profile's list:
    // with a count of 4, only 2 and 3 give a type. A container entry comes in as -1 and so has
    // none.
    const TPlFileType* type = typeIdx >= 2 && typeIdx < types->Count() ? types->GetItem(typeIdx) : nullptr;
    look.Typed = type != nullptr;
    look.TypeColor = type ? type->Color : clNone;
    look.Voice = cv_utils::IsVoiceTrack(item->T.Filename, &item->T, item->TrackTitle);
    look.Current = FPlaylist->CurrentTrack() == item;
    // The current track is left out here, so Current and Played exclude each other and the current
    // row keeps its own look even if it was played before.
    look.Played = !look.Current && MarkPlayedFiles() && item->Played;
    look.Match = ItemMatchesSearch(item, false);

    // The row background: a candidate equal to the frame's own background counts as none.
    const qint32 marker = hv_controls::FromQColor(palette().color(QPalette::Window));
    // The order below is the priority. The hover colour comes first and a file type's background
    // replaces it; the playing or played colour is used if neither was chosen. A hovered current
    // row of a type with a background therefore shows the type's colour.
    TColor chosen = clNone;
    auto choose = [&](TColor AColor) {
        if (AColor != clNone && hv_utils::ColorToRGB(AColor) != marker) chosen = AColor;
    };
    if (!FCurrentStyleSystem && AHot && !ASelected) choose(FUnfocusedSelectionColor);
    if (type && type->BackColor != clNone) choose(type->BackColor);
    if (look.Current) {
        if (chosen == clNone && P.PlayingBg != clNone) choose(P.PlayingBg);
    } else if (look.Played) {
        if (chosen == clNone && P.PlayedBg != clNone && hv_utils::ColorToRGB(P.PlayedBg) != hv_utils::ColorToRGB(P.PlaylistBg))
            choose(P.PlayedBg);
    }
    // Set directly, without the comparison in choose, so a search match overrides every other row
    // colour.
    if (look.Match) chosen = kSearchMatch;
    look.Background = chosen;
    return look;
}

// Paints in layers: row colour, selection, icon, text, grid, focus rectangle, mark frame. Later
// layers cover earlier ones, so moving a step changes what stays visible. The frame's fields and
// the profile must be up to date, since nothing is refreshed here.
void TPlaylistFr::PaintCell(QPainter& APainter, const QRect& ACell, qint32 ARow, qint32 AColumn, bool ASelected,
                            bool AHot) const {
    // A row's cells are painted one after another in one paint: its look is computed once.
    struct TCache {
        // The cache is shared by all frames, so the frame is part of the key. The paint count
        // makes a new paint compute the look afresh, and the item pointer catches a row that now
        // holds another item.
        const TPlaylistFr* Frame = nullptr;
        quint64 Paint = 0;
        qint32 Row = -1;
        const TPlaylistItem* Item = nullptr;
        bool Selected = false, Hot = false;
        TRowLook Look;
    };
    static TCache cache;
    const TPlaylistItem* rowItem = ItemAt(ARow);
    if (cache.Frame != this || cache.Paint != fr_playlist::PaintCount() || cache.Row != ARow || cache.Item != rowItem ||
        cache.Selected != ASelected || cache.Hot != AHot)
        cache = TCache{this, fr_playlist::PaintCount(), ARow, rowItem, ASelected, AHot, RowLook(ARow, ASelected, AHot)};
    const TRowLook& look = cache.Look;
    const TProfile& P = Prof();
    const int margin = hv_utils::ScaleDPI(4);
    const int offset = FLV ? FLV->header()->offset() : 0;
    const int width = FLV ? FLV->header()->length() : ACell.width();
    // The whole row in viewport coordinates: scrolled by 120 with columns 900 wide in total, it
    // runs from -120 to 780. Each cell draws the same row-wide frame and its clip keeps its own
    // slice, so the slices join into one rectangle.
    const QRect rowRect(-offset, ACell.top(), width, ACell.height());
    const bool focused = FLV && FLV->hasFocus();
    // Nothing of a cell reaches into its neighbours.
    APainter.save();
    APainter.setClipRect(ACell, Qt::IntersectClip);

    // Background: the selection over the row colour.
    APainter.fillRect(ACell, ToQColor(look.Background != clNone ? look.Background : FListBg));
    // In the list's own style a plain fill replaces the row colour, even the yellow of a search
    // match. In the system style the widget style draws selection and hover over it.
    if (ASelected && !FCurrentStyleSystem) {
        APainter.fillRect(ACell, ToQColor(focused ? FFocusedSelectionColor : FUnfocusedSelectionColor));
    } else if (FCurrentStyleSystem && FLV && (ASelected || AHot)) {
        QStyleOptionViewItem opt;
        opt.initFrom(FLV);
        opt.rect = ACell;
        // initFrom describes the whole list, so rectangle and state are replaced by those of this
        // cell. The active state is set just while the list has focus, which lets the style tell
        // the two selections apart.
        opt.state = QStyle::State_Enabled | (focused ? QStyle::State_Active : QStyle::State_None);
        if (ASelected) opt.state |= QStyle::State_Selected;
        if (AHot) opt.state |= QStyle::State_MouseOver;
        opt.showDecorationSelected = true;
        opt.viewItemPosition = QStyleOptionViewItem::Middle;
        FLV->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &APainter, FLV);
    }

    if (look.Item) {
        QRect content = ACell.adjusted(margin, 0, -margin, 0);
        // The icon.
        const qint32 icon = FLVGetImageIndex(ARow, AColumn);
        if (icon >= 0) {
            // Only the sign is tested here, so FLVGetImageIndex must return a negative number for
            // no icon, or an index below kRowIconCount.
            const QPixmap& pix = FIcons[size_t(icon)];
            const int y = ACell.top() + (ACell.height() - FIconSize) / 2;
            APainter.drawPixmap(QRect(content.left(), y, FIconSize, FIconSize), pix);
            content.setLeft(content.left() + FIconSize + margin);
        }

        // Text colour and font.
        QFont font = FListFont;
        // A font colour of clNone is the list's own text colour.
        TColor color = FTextColor;
        if (color == clNone) color = FLV ? hv_controls::FromQColor(FLV->palette().color(QPalette::Text)) : clWindowText;
        // Light text over a dark selection. The focused colour decides for hovered and unfocused
        // rows too, although those are filled with the lighter shade.
        if (!FCurrentStyleSystem && (ASelected || AHot) && hv_utils::GetColorLuminance(FFocusedSelectionColor) < 100)
            color = clWhite;
        // Tags take the colour found so far and the plain list font. The type, voice, playing and
        // played styles below do not reach this column.
        if (AColumn == colTags) {
            if (!look.Item->T.TagsList.isEmpty())
                TCVTags::PaintTagsCell(APainter, content, font, look.Item->T.TagsList, fr_playlist::TrackTagList(),
                                       color);
        } else {
            bool italic = false;
            if (look.Typed && look.TypeColor != clNone) color = look.TypeColor;
            if (look.Voice) {
                font.setItalic(true);
                italic = true;
            }
            // Takes over family and size alone, so the bold, italic, underline and strike-out
            // flags set before stay in place.
            auto takeFont = [&](const TFontDesc& ADesc) {
                const QFont f = ScaledFont(ADesc, P.SavedDPI);
                font.setFamily(f.family());
                font.setPixelSize(f.pixelSize());
            };
            // The playing font's styles are added to those present: a bold playing font on an
            // italic voice track gives bold italic. Its colour yields to that of a user file type.
            if (look.Current) {
                if (!look.Typed && P.PlayingFont.Color != clNone) color = P.PlayingFont.Color;
                const QFont f = hv_utils::FontFromDesc(P.PlayingFont);
                font.setBold(font.bold() || f.bold());
                font.setItalic(font.italic() || f.italic());
                font.setUnderline(font.underline() || f.underline());
                font.setStrikeOut(font.strikeOut() || f.strikeOut());
                takeFont(P.PlayingFont);
            } else if (look.Played) {
                // Here the played colour does replace a file type's colour, provided it differs
                // from the main font's. The played styles replace the present ones instead of
                // adding to them, and a voice track keeps its italics.
                if (P.PlayedFont.Color != clNone && P.PlayedFont.Color != P.MainFont.Color) color = P.PlayedFont.Color;
                if (!italic && P.PlayedFont.Style != P.MainFont.Style) {
                    const QFont f = hv_utils::FontFromDesc(P.PlayedFont);
                    font.setBold(f.bold());
                    font.setItalic(f.italic());
                    font.setUnderline(f.underline());
                    font.setStrikeOut(f.strikeOut());
                }
                takeFont(P.PlayedFont);
            }
            if (AColumn == colRating) {
                DrawRating(APainter, content, font, look.Item->T.Rating, ToQColor(color));
            } else {
                // Comes last so that no other rule can put a light colour on the yellow match
                // background. Ratings are drawn before this and keep their colour.
                if (look.Match) color = clBlack;
                const QString text = FLVGetText(ARow, AColumn);
                if (!text.isEmpty() && content.width() > 0) {
                    const QFontMetrics fm(font);
                    const QString shown =
                        fm.horizontalAdvance(text) > content.width() ? fm.elidedText(text, Qt::ElideRight, content.width()) : text;
                    APainter.setFont(font);
                    APainter.setPen(ToQColor(color));
                    APainter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
                }
            }
        }
    }

    // Grid lines.
    if (FGridVert || FGridHorz) {
        // Width 0 is a cosmetic pen, one pixel at any scale. Each cell draws its right and lower
        // edge alone, so neighbours do not double a line.
        APainter.setPen(QPen(ToQColor(FGridColor), 0));
        if (FGridVert) APainter.drawLine(ACell.topRight(), ACell.bottomRight());
        if (FGridHorz) APainter.drawLine(ACell.bottomLeft(), ACell.bottomRight());
    }

    // The focus rectangle of the system style, around the focused row.
    if (FCurrentStyleSystem && focused && FSelection->currentIndex().row() == ARow) {
        QStyleOptionFocusRect opt;
        opt.initFrom(FLV);
        opt.rect = rowRect;
        opt.backgroundColor = ToQColor(FListBg);
        FLV->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &APainter, FLV);
    }

    // The mark frame, 2 pixels inside the row: duplicates red, missing files violet.
    if (look.Item) {
        const TPlaylistItemFlags flags = look.Item->ItemFlags;
        // A row that is both duplicate and missing gets the duplicate colour.
        const TColor frame = flags.contains(ifDuplicate) ? kDuplicateFrame : flags.contains(ifNonExistent) ? kMissingFrame : clNone;
        if (frame != clNone) {
            APainter.setRenderHint(QPainter::Antialiasing, false);
            APainter.setPen(QPen(ToQColor(frame), 1));
            APainter.setBrush(Qt::NoBrush);
            // A rectangle drawn with a one-pixel pen covers one pixel more than its size, hence 3
            // on the far sides: in a row 20 high it covers pixels 2 to 17 and leaves 2 free at
            // each edge.
            APainter.drawRect(rowRect.adjusted(2, 2, -3, -3));
        }
    }
    APainter.restore();
}

// The rating counts half stars, so 10 fills all five. Zero or less draws nothing, and if five
// stars do not fit, the number is written in the cell's own font.
void TPlaylistFr::DrawRating(QPainter& ACanvas, const QRect& ARect, const QFont& AFont, qint32 ARating,
                             const QColor& AColor) {
    if (ARating <= 0) return;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    QFont starFont(AFont);
    starFont.setBold(false);
    starFont.setItalic(false);
    starFont.setUnderline(false);
    starFont.setStrikeOut(false);
    // Qt reports a point size of -1 for a font set in pixels. The same two points are then added
    // as pixels, which is 4 at 144 DPI.
    if (starFont.pointSizeF() > 0)
        starFont.setPointSizeF(starFont.pointSizeF() + 2);
    else
        starFont.setPixelSize(starFont.pixelSize() + hv_utils::MulDiv(2, hv_utils::GetCurrentPPI(), 72));
    const QString stars(5, QChar(0x2605));
    const QFontMetrics fm(starFont);
    ACanvas.save();
    if (fm.horizontalAdvance(stars) > ARect.width()) {
        ACanvas.setFont(AFont);
        ACanvas.setPen(AColor);
        ACanvas.drawText(ARect, flags, QString::number(ARating));
        ACanvas.restore();
        return;
    }
    // The coloured stars fill the rectangle narrowed to (one star's width x rating / 2 + 1);
    // the grey ones show to the right of it. Both halves are drawn clipped, so they meet
    // without a seam.
    ACanvas.setFont(starFont);
    // With stars 14 wide, a rating of 5 gives 36 pixels, two and a half stars and one pixel. The
    // 64-bit product cannot overflow, and the cap keeps the right part from getting a negative
    // width.
    const int coloured = int(std::min<qint64>(qint64(fm.horizontalAdvance(QChar(0x2605))) * ARating / 2 + 1, ARect.width()));
    const QRect left(ARect.left(), ARect.top(), coloured, ARect.height());
    const QRect right(ARect.left() + coloured, ARect.top(), ARect.width() - coloured, ARect.height());
    for (const auto& [part, color] : {std::pair{right, ToQColor(kStarGrey)}, std::pair{left, AColor}}) {
        if (part.isEmpty()) continue;
        ACanvas.save();
        ACanvas.setClipRect(part, Qt::IntersectClip);
        ACanvas.setPen(color);
        ACanvas.drawText(ARect, flags, stars);
        ACanvas.restore();
    }
    ACanvas.restore();
}

// ---- The delegate ------------------------------------------------------------------------

TPlaylistDelegate::TPlaylistDelegate(TPlaylistFr* AFrame) : QStyledItemDelegate(nullptr), FFrame(AFrame) {}

// The base class is not called, so everything seen in a cell comes from PaintCell.
void TPlaylistDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const {
    FFrame->PaintCell(*APainter, AOption.rect, AIndex.row(), AIndex.column(), AOption.state & QStyle::State_Selected,
                      AOption.state & QStyle::State_MouseOver);
}

// The height is the same for all rows. The width is a fixed hint that does not depend on the
// cell's text.
QSize TPlaylistDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& AIndex) const {
    return QSize(hv_utils::ScaleDPI(50), FFrame->ItemHeight());
}

// Without a hint the old tip is hidden, and the result is still true so that the event counts as
// dealt with. Other events and invalid indexes return false.
bool TPlaylistDelegate::helpEvent(QHelpEvent* AEvent, QAbstractItemView* AView, const QStyleOptionViewItem& AOption,
                                  const QModelIndex& AIndex) {
    if (!AEvent || AEvent->type() != QEvent::ToolTip || !AIndex.isValid()) return false;
    const QString hint = FFrame->FLVGetHint(AIndex.row(), AIndex.column(), AOption.rect.width());
    if (hint.isEmpty()) {
        QToolTip::hideText();
        AEvent->ignore();
        return true;
    }
    QToolTip::showText(AEvent->globalPos(), hint, AView, AOption.rect);
    return true;
}

// ---- Marks ---------------------------------------------------------------------------------

void TPlaylistFr::SetShowDuplicates(bool AValue) {
    FShowDuplicates = AValue;
    UpdateDuplicateDisplay();
}

// Rebuilds the marks from scratch for the rows as they are now, so it has to run again after names
// or rows change.
void TPlaylistFr::UpdateDuplicateDisplay() {
    if (!FPlaylist) return;
    const qint32 count = FPlaylist->Count();
    if (!FShowDuplicates) {
        for (qint32 i = 0; i < count; ++i) FPlaylist->Items(i)->ItemFlags.exclude(ifDuplicate);
        Repaint();
        return;
    }
    // One pass over the names, equal ignoring case; then, in each group of a name held twice or
    // more, the rows that are audio files (no stream, command or other item) are marked when two
    // or more of them remain. Only those rows are tested for their kind.
    std::vector<QStringView> names(static_cast<size_t>(count));
    for (qint32 i = 0; i < count; ++i) {
        // Asks the processor to load the item eight rows ahead, which affects speed alone. The
        // test keeps the index inside the list: with 10 rows, just rows 0 and 1 look ahead.
        if (i + 8 < count) {
            const TPlaylistItem* ahead = FPlaylist->Items(i + 8);
            __builtin_prefetch(&ahead->FN);
            __builtin_prefetch(&ahead->ItemFlags);
        }
        TPlaylistItem* item = FPlaylist->Items(i);
        item->ItemFlags.exclude(ifDuplicate);
        // The views point into the items' own strings, so no name may change before the search
        // below is done.
        names[size_t(i)] = item->FN;
    }
    std::vector<std::pair<qint32, qint32>> members; // group, row
    fr_playlist::FindCaseFoldedDuplicates(names, [&members](qint32 ARow, qint32 AGroup) { members.emplace_back(AGroup, ARow); });
    // Sorting by group, then row, puts the members of each group side by side, which the loop
    // below relies on.
    std::sort(members.begin(), members.end());
    std::vector<qint32> files;
    for (size_t k = 0; k < members.size();) {
        files.clear();
        const qint32 group = members[k].first;
        for (; k < members.size() && members[k].first == group; ++k)
            if (!cv_utils::IsNonFileItem(FPlaylist->Items(members[k].second)->FN)) files.push_back(members[k].second);
        // Two files and a stream of one name mark the two files; one file and a stream mark
        // nothing.
        if (files.size() >= 2)
            for (qint32 row : files) FPlaylist->Items(row)->ItemFlags.include(ifDuplicate);
    }
    Repaint();
}

void TPlaylistFr::SetShowNonExistent(bool AValue) {
    FShowNonExistent = AValue;
    if (!FPlaylist) return;
    const qint32 count = FPlaylist->Count();
    if (!AValue) {
        // Switching off removes the marks but does not bring back durations that were set to 0
        // below.
        for (qint32 i = 0; i < count; ++i) FPlaylist->Items(i)->ItemFlags.exclude(ifNonExistent);
        Repaint();
        return;
    }
    // The audio files, tested together (folder by folder); the test follows links, and a file
    // that cannot be tested counts as missing.
    std::vector<qint32> rows;
    std::vector<QStringView> paths;
    rows.reserve(size_t(count));
    paths.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        const TPlaylistItem* item = FPlaylist->Items(i);
        if (cv_utils::IsNonFileItem(item->FN)) continue;
        // Both lists grow together, so rows[k] is the row of paths[k], and exists[k] is read with
        // the same index.
        rows.push_back(i);
        paths.push_back(item->FN);
    }
    const std::vector<char> exists = fr_playlist::PathsExist(paths);
    for (size_t k = 0; k < rows.size(); ++k) {
        if (exists[k]) continue;
        TPlaylistItem* item = FPlaylist->Items(rows[k]);
        item->ItemFlags.include(ifNonExistent);
        // This changes the track's data and not just its look.
        item->T.Duration = 0;
    }
    Repaint();
}
