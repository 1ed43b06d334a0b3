// Track tags: coloured labels that the operator defines in tagslist.lst (one section per tag,
// key "Color") and attaches to tracks as one TAB-separated text. Reading the definitions,
// testing a track's tags against a search list, the readable text colour on a tag colour,
// painting tags as chips in list cells and rows, and the size memory and preparation hook
// of the tag dialogs. Class-level only.
#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include "hv_colors.h"
#include "service_hooks.h"

class QFont;
class QPainter;
class QWidget;

struct TCVTrackTag {
    QString Name;
    TColor Color = clWhite; // $BBGGRR
};
using TCVTrackTags = QList<TCVTrackTag>;

// The check-box pictures and the background of a tag list.
struct TTagsImageParams {
    const QList<QImage>* ImageList = nullptr; // pictures of the check boxes; none = no boxes drawn
    qint32 IdxChecked = 0;
    qint32 IdxUnchecked = 0;
    TColor BgColor = clWindow; // background of the list
    // ImageList := none; the other fields keep their values.
    void Init() { ImageList = nullptr; }
};

// One row of a tag list as its delegate sees it.
struct TTagsListItem {
    QString Caption;
    QRect ItemRect;  // the whole row, in the list's coordinates
    QRect LabelRect; // the label part of the row, in the list's coordinates
    bool Focused = false;
    bool Hot = false; // under the mouse
    bool Checked = false;
    TColor Data = clWhite; // the tag colour the row holds
};

using TInitTagFormCallback = cv_taglist_hooks::TInitTagFormCallback;

class TCVTags {
public:
    // The definitions of tagslist.lst in file order; none for a missing file. A file that
    // cannot be read shows "Unable to load list of tags: ..." and gives none.
    static TCVTrackTags LoadCVTrackTags(const QString& FN);
    // Writes the definitions as a new tagslist.lst (UTF-8 INI, one section per tag in list
    // order, key "Color" as a decimal number), through a temporary file renamed into place.
    // Sections are named by TagSectionName. Empty on success, else the error text; the old
    // file is then untouched.
    static QString SaveCVTrackTags(const QString& FN, const TCVTrackTags& ATags);
    // The name a tag is stored under: square brackets removed, TAB and line breaks (which
    // would split a track's tag text or the file's lines) as blanks, trimmed.
    static QString TagSectionName(const QString& AName);
    // Tag name (exact) to colour.
    static QHash<QString, TColor> GetTagColors(const QString& FN);

    // Tests of a track's tag text (names separated by TAB) against a search list; names
    // compare exactly. An empty search list passes every test.
    static bool ContainsAllTags(const QStringList& ASearch, const QString& ATrack);
    static bool ContainsAnyTags(const QStringList& ASearch, const QString& ATrack);
    // Also true for a blank track text.
    static bool ContainsNoneOfTags(const QStringList& ASearch, const QString& ATrack);

    // White on dark backgrounds (luminance below 150), else black.
    static TColor GetTrackTagFontColor(TColor ABackColor);

    // Paints a track's tags as chips into a cell: each in its colour from ATagsList (white
    // when the name is not there), "..." where the next chip does not fit; the rest of the
    // cell is left as it was. AFontColor is the colour of "...".
    static void PaintTagsCell(QPainter& ACanvas, const QRect& ARect, const QFont& AFont, const QString& ATags,
                              const TCVTrackTags& ATagsList, TColor AFontColor = clBlack);
    // Paints one row of a tag list (the delegate of the tag dialogs): highlight, the tag chip
    // in ABgColor (the row's own colour when ABgColor is clNone), the focus outline and the
    // check box. DefaultDraw := false.
    static void LVCustomDrawItemProc(QPainter& ACanvas, const QFont& AFont, bool ACheckBoxes, const TTagsListItem& Item,
                                     bool& DefaultDraw, const TTagsImageParams& AParams, TColor ABgColor);

    // Tags keep the order of the file.
    static void SortTagsList(TCVTrackTags& ATags);

    // Width and height of a tag dialog (keys W and H of Section in windowpos.ini of the data
    // folder); nothing while no data folder is set.
    static void ReadFormPos(QWidget* F, const QString& Section);
    static void WriteFormPos(QWidget* F, const QString& Section);

    // The preparation hook of the tag dialogs (the one that the settings start-up sets).
    static void SetInitFormCallback(TInitTagFormCallback ACallback);
    static void CallInitFormCallback(QObject* AForm);
};
