/*
 * Draws a list of tags as coloured chips and lets the user change it through two dialogs that
 * other code supplies. Definitions read from a file fill a map of colours keyed by lower-case
 * name, and painting looks each tag up there. A left click reveals the buttons, and each button
 * passes the current state to a dialog and takes the result back. Both dialog paths end in
 * SetTagsString, which keeps the tag list, window text, tool tips and picture in step. Button
 * visibility must be set before LayoutButtons runs, since the layout reads it.
 */
#include "HvTagsList.h"

#include "cv_taglist.h"
#include "hv_utils_files.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

using hv_controls::ToQColor;

namespace {

// A static inside a function is built on first use, so a factory can be registered from another
// unit's static initialisation without depending on the order of units.
TTagListEditFactory& GlobalEditFactory() {
    static TTagListEditFactory f;
    return f;
}

TTagDeleteFactory& GlobalDeleteFactory() {
    static TTagDeleteFactory f;
    return f;
}

const QString kSourceNotSet = QStringLiteral("Tags list source is not set");

// The chip area: it carries the hint (all tags) and passes clicks to the control.
class TTagsHintArea : public QWidget {
public:
    explicit TTagsHintArea(TTagsList* AOwner) : QWidget(AOwner), FOwner(AOwner) {
        setObjectName(QStringLiteral("FHint"));
        // The area paints nothing itself, so the chips drawn by the control underneath stay
        // visible.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // The base handler is not called, so the event stays accepted and does not travel on to the
    // control, where it would run Click a second time.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) FOwner->Click();
    }

private:
    TTagsList* FOwner;
};

} // namespace

void TTagsList::SetDialogFactories(TTagListEditFactory AEdit, TTagDeleteFactory ADelete) {
    GlobalEditFactory() = std::move(AEdit);
    GlobalDeleteFactory() = std::move(ADelete);
}

TTagsList::TTagsList(QWidget* AParent) : QWidget(AParent) {
    FHint = new TTagsHintArea(this);
    FAddBtn = new QPushButton(QStringLiteral("+"), this);
    FAddBtn->setObjectName(QStringLiteral("FAddBtn"));
    FDelBtn = new QPushButton(QString(QChar(0x2013)), this);
    FDelBtn->setObjectName(QStringLiteral("FDelBtn"));
    for (QPushButton* b : {FAddBtn, FDelBtn}) {
        // Reachable with the Tab key, but a mouse click on a button does not take the focus from
        // where it was.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAttribute(Qt::WA_AlwaysShowToolTips, false);
    }
    setTabOrder(FAddBtn, FDelBtn);
    connect(FAddBtn, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(FDelBtn, &QPushButton::clicked, this, [this] { DelButtonClick(); });
    resize(200, 21);
    ApplyButtonFont();
    LayoutButtons();
}

TTagsList::~TTagsList() = default;

// Packs the visible buttons against the right edge and gives the rest to the hint area. With a
// width of 200 and both buttons shown, the delete button starts at 178, the add button at 156, and
// the hint is 156 wide. isVisibleTo is used because it also answers correctly while the control
// itself is not shown yet.
void TTagsList::LayoutButtons() {
    const int w = 22;
    int right = width();
    if (FDelBtn->isVisibleTo(this)) {
        FDelBtn->setGeometry(right - w, 0, w, height());
        right -= w;
    }
    if (FAddBtn->isVisibleTo(this)) {
        FAddBtn->setGeometry(right - w, 0, w, height());
        right -= w;
    }
    // A control narrower than its buttons would give a negative width, hence the lower bound of 0.
    FHint->setGeometry(0, 0, std::max(0, right), height());
}

void TTagsList::ApplyButtonFont() {
    QFont f(QStringLiteral("Tahoma"));
    // setPixelSize needs a value above zero, so a control 0 or 1 pixel high still gets size 1. A
    // height of 21 gives 10.
    f.setPixelSize(std::max(1, height() / 2));
    FAddBtn->setFont(f);
    FDelBtn->setFont(f);
}

void TTagsList::resizeEvent(QResizeEvent*) { LayoutButtons(); }

void TTagsList::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The buttons have a font of their own, set here again after the control's font changes.
    // Setting it sends the event to the buttons and not to this widget, so this does not recurse.
    if (e->type() == QEvent::FontChange) ApplyButtonFont();
}

void TTagsList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Click();
}

void TTagsList::SetHideDelButton(bool AValue) {
    FHideDelButton = AValue;
    FDelBtn->setVisible(!AValue);
    LayoutButtons();
}

void TTagsList::SetAddButtonCaption(const QString& AValue) {
    FAddButtonCaption = AValue;
    FAddBtn->setText(AValue);
}

void TTagsList::SetDelButtonCaption(const QString& AValue) {
    FDelButtonCaption = AValue;
    FDelBtn->setText(AValue);
}

void TTagsList::SetFrameColor(TColor AValue) {
    FFrameColor = AValue;
    update();
}

void TTagsList::SetColor(TColor AValue) {
    FColor = AValue;
    update();
}

void TTagsList::SetTagsFN(const QString& AValue) {
    FTagsFN = AValue;
    LoadTagDefinitions();
}

// Raises before anything is changed when no file is named, so the colours loaded earlier remain.
void TTagsList::LoadTagDefinitions() {
    if (FTagsFN.isEmpty()) throw ETagsListError(kSourceNotSet.toStdString());
    // The time is taken before the file is read. If the file is written in between, the stored
    // time is the older one and the next SetTagsString reads it again.
    FTagsFileChanged = hv_utils::GetFileModifiedTime(FTagsFN);
    const TCVTrackTags defs = TCVTags::LoadCVTrackTags(FTagsFN);
    FTagColors.clear();
    // Keys are stored in lower case, so every lookup in this map has to lower the name as well.
    for (const TCVTrackTag& t : defs) FTagColors.insert(t.Name.toLower(), t.Color); // the last one wins
    update();
}

// Trimming only decides whether a tag counts as blank; the tags returned keep their surrounding
// blanks.
QString TTagsList::GetTagsString() const {
    QStringList out;
    for (const QString& t : FTags)
        if (!t.trimmed().isEmpty()) out << t;
    return out.join(QLatin1Char('\t'));
}

void TTagsList::SetTagsString(const QString& AValue) {
    // A definition file that changed on disk is read again (never with no file named).
    if (!FTagsFN.isEmpty() && hv_utils::GetFileModifiedTime(FTagsFN) != FTagsFileChanged) LoadTagDefinitions();
    FTags = AValue.split(QLatin1Char('\t'));
    // Splitting an empty text yields one empty entry, which would be painted as an empty chip.
    if (AValue.isEmpty()) FTags.clear();
    QString text;
    for (const QString& t : FTags) text += t + QLatin1Char(' ');
    FWindowText = text;
    setWindowTitle(text);
    setAccessibleName(text);
    setToolTip(text);
    FHint->setToolTip(text);
    update();
}

void TTagsList::ShowButtons(bool AShow) {
    FAddBtn->setVisible(AShow);
    // HideDelButton wins over AShow, so revealing the buttons can't bring back a hidden delete
    // button.
    FDelBtn->setVisible(AShow && !FHideDelButton);
    LayoutButtons();
    update();
}

void TTagsList::SetEnabled(bool AValue) {
    setEnabled(AValue);
    FAddBtn->setEnabled(AValue);
    FDelBtn->setEnabled(AValue);
}

void TTagsList::Click() { ShowButtons(true); }

// Runs the selection dialog and merges its result into the tags. The control's own factory is
// preferred to the shared one, and an empty factory or a null dialog just skips this part.
// OnAddButtonClick fires at the end in those cases too, and also after a cancel or the error
// message.
void TTagsList::AddButtonClick() {
    TTagListEditFactory& factory = FEditFactory ? FEditFactory : GlobalEditFactory();
    if (factory) {
        std::unique_ptr<TTagListEditDialog> dlg = factory(this);
        if (dlg) {
            dlg->Font = font();
            dlg->TagsFN = FTagsFN;
            dlg->SelectedTags = GetTagsString();
            dlg->ShowIncludeExclude = ShowIncludeExclude;
            if (FExclude) dlg->TypeIndex = 1;
            if (dlg->ShowModal()) {
                try {
                    // Sorted, letter case ignored, each tag once.
                    QStringList list;
                    // The first spelling added wins. With "Rock" and "jazz" from the dialog and
                    // "rock" and "Live" in the control, the list becomes Rock, jazz, Live and is
                    // then sorted to jazz, Live, Rock.
                    auto add = [&list](const QString& ATag) {
                        if (!list.contains(ATag, Qt::CaseInsensitive)) list << ATag;
                    };
                    for (const QString& t : dlg->SelectedTags.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) add(t);
                    if (!ReplaceOnSelect)
                        for (const QString& t : FTags) add(t);
                    list.sort(Qt::CaseInsensitive);
                    // Must come before SetTagsString: with no file named it raises here, while the
                    // tags and FExclude are still untouched and OnTagsChanged has not fired.
                    LoadTagDefinitions();
                    SetTagsString(list.join(QLatin1Char('\t')));
                    // Set before the event, so a handler sees the new tags together with the new
                    // exclude state.
                    FExclude = dlg->TypeIndex == 1;
                    if (OnTagsChanged) OnTagsChanged(this);
                } catch (const ETagsListError& e) {
                    hv_utils::MyMessageBox(QString::fromStdString(e.what()), QStringLiteral("Error"),
                                           ui::MB_OK | ui::MB_ICONERROR);
                }
            }
        }
    }
    if (OnAddButtonClick) OnAddButtonClick(this);
}

// A handler in OnDelButtonClick replaces the dialog entirely, whereas OnAddButtonClick fires in
// addition to its dialog.
void TTagsList::DelButtonClick() {
    if (OnDelButtonClick) {
        OnDelButtonClick(this);
        return;
    }
    TTagDeleteFactory& factory = FDeleteFactory ? FDeleteFactory : GlobalDeleteFactory();
    if (!factory) return;
    std::unique_ptr<TTagDeleteDialog> dlg = factory(this);
    if (!dlg) return;
    dlg->Font = font();
    dlg->Tags = FTags;
    dlg->TagColors = FTagColors;
    if (!dlg->ShowModal()) return;
    for (const QString& sel : dlg->SelectedTags) {
        // Each selected caption removes one entry, the first that matches. If the tags are "rock"
        // and "Rock" and only "rock" is selected, the second entry stays.
        for (int i = 0; i < FTags.size(); ++i) {
            if (FTags[i].compare(sel, Qt::CaseInsensitive) == 0) {
                FTags.removeAt(i);
                break;
            }
        }
    }
    // Joining and setting the list again refreshes the window text and tool tips, which removeAt
    // alone leaves old.
    SetTagsString(FTags.join(QLatin1Char('\t')));
    if (OnTagsChanged) OnTagsChanged(this);
    update();
}

void TTagsList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // Chips and frame end where the add button begins, so they are not laid out beneath the
    // buttons.
    const int W = FAddBtn->isVisibleTo(this) ? FAddBtn->x() : width();
    const int H = height();
    const QColor back = ToQColor(FColor);
    p.fillRect(rect(), back);
    if (FFrameColor != clNone) {
        p.setPen(ToQColor(FFrameColor));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges at x + width and y + height, so 1 is
        // subtracted to keep them inside.
        p.drawRect(0, 0, W - 1, H - 1);
    }
    const QFontMetrics fm(font());
    // The width of "..." is held back on the right so the overflow mark has room. For a height of
    // 21 the text band runs from 2 to 19, and a 13-pixel font starts at y = 2 + (17 - 13) / 2 = 4.
    const int aLeft = 3, aTop = 2, aRight = W - 3 - fm.horizontalAdvance(QStringLiteral("...")), aBottom = H - 2;
    const int textH = fm.height();
    const int y = aTop + (aBottom - aTop - textH) / 2;
    int x = aLeft;
    const QColor fontColor = palette().color(QPalette::WindowText);
    for (const QString& tag : FTags) {
        const QString name = tag.trimmed();
        const QString chip = QStringLiteral(" %1 ").arg(name);
        const int w = fm.horizontalAdvance(chip);
        // The first chip that does not fit ends the line; narrower tags after it are not tried, so
        // the order shown is that of the list.
        if (x + w > aRight) {
            p.setPen(fontColor);
            p.drawText(QRect(x, y, width(), textH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       QStringLiteral(" ... "));
            return;
        }
        const TColor color = FTagColors.value(name.toLower(), FColor);
        p.fillRect(QRect(x, 3, w, aBottom - 2 - 3), ToQColor(color));
        // The text colour is derived from the chip's own colour, including when that is the
        // control's colour for an undefined tag.
        p.setPen(ToQColor(TCVTags::GetTrackTagFontColor(color)));
        p.drawText(QRect(x, y, w, textH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, chip);
        x += w + 5;
    }
}
