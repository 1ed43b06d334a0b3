/*
 * Provides the tag list view, the dialog for choosing and editing tags, and the adapters through
 * which the tag list control opens its dialogs. The edit dialog keeps its state in FTags (the
 * definitions) and FTicked (normalised names of ticked tags); the rows are only a filtered picture
 * of these and are rebuilt after each change. Each row carries the index of its definition,
 * because with a filter the row number differs from it. Execute loads the definitions from
 * FTagsFN, and closing the dialog writes them back. InstallTagDialogs has to run before the
 * control can get its dialogs from here.
 */
#include "frm_taglist.h"

#include "HvControlTypes.h"
#include "HvTagsList.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "frm_tagdelete.h"
#include "frm_taglist_edit.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_frm_taglist.h"
#include "ui_service.h"

#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

using hv_utils::ScaleDPI;

namespace {

const QString kTagSourceNotSet = QStringLiteral("Tag list source not set");

// The check-box pictures of a tag list: checked, unchecked; a light and a dark set.
const QList<QImage>& CheckImages(bool ADark) {
    static const auto make = [](bool dark) {
        QList<QImage> list;
        // The order fixes the indexes: picture 0 is checked and 1 is unchecked, as paint states in
        // IdxChecked and IdxUnchecked.
        for (const bool checked : {true, false}) {
            QImage img(36, 36, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor frame = dark ? QColor(0xC8, 0xC8, 0xC8) : QColor(0x33, 0x33, 0x33);
            p.setPen(QPen(frame, 3));
            p.setBrush(dark ? QColor(0x20, 0x20, 0x20) : Qt::white);
            p.drawRect(QRectF(3, 3, 30, 30));
            if (checked) {
                p.setPen(QPen(frame, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(QPolygonF({QPointF(9, 18), QPointF(15, 25), QPointF(27, 10)}));
            }
            list << img;
        }
        return list;
    };
    // Drawn once, on the first call, and kept until the program ends, so paint can hand out a
    // pointer to the list.
    static const QList<QImage> light = make(false), dark = make(true);
    return ADark ? dark : light;
}

// Paints the rows through TCVTags::LVCustomDrawItemProc and ticks them by the check box
// (mouse) or Space.
class TTagRowDelegate : public QStyledItemDelegate {
public:
    explicit TTagRowDelegate(TTagListView* AView) : QStyledItemDelegate(AView), FView(AView) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TTagsListItem item;
        item.Caption = index.data(Qt::DisplayRole).toString();
        item.ItemRect = option.rect;
        item.LabelRect = option.rect.adjusted(LabelOffset(), 0, 0, 0);
        item.Focused = option.state & QStyle::State_Selected;
        item.Hot = option.state & QStyle::State_MouseOver;
        item.Checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        item.Data = TColor(index.data(TTagListView::ColorRole).toInt());
        TTagsImageParams params;
        params.BgColor = hv_controls::FromQColor(FView->palette().color(QPalette::Base));
        // The picture set follows the view's own background colour, so the frame and tick stand
        // out on dark and light lists alike.
        params.ImageList = &CheckImages(hv_utils::GetColorLuminance(params.BgColor) < 100);
        params.IdxChecked = 0;
        params.IdxUnchecked = 1;
        bool defaultDraw = true;
        TCVTags::LVCustomDrawItemProc(*p, FView->font(), FView->Checkboxes(), item, defaultDraw, params, clNone);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {FView->ColumnWidth(), FView->RowHeight()};
    }

    // Changes the tick through the model and not on the item, and returns false for events it does
    // not use. Rows without ItemIsUserCheckable, or a view without check boxes, are left alone.
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (!FView->Checkboxes() || !(index.flags() & Qt::ItemIsUserCheckable)) return false;
        bool toggle = false;
        switch (e->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* m = static_cast<QMouseEvent*>(e);
            // The active area runs from the row's left edge to the start of the label over the
            // full row height, so a click just beside the picture counts too.
            const QRect box(option.rect.left(), option.rect.top(), LabelOffset(), option.rect.height());
            if (m->button() != Qt::LeftButton || !box.contains(m->position().toPoint())) return false;
            if (e->type() == QEvent::MouseButtonDblClick) return true; // the release after it toggles
            toggle = true;
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(e)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
            break;
        }
        default: break;
        }
        if (!toggle) return false;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // setData makes the list emit itemChanged, which is how the edit dialog learns of the tick
        // and updates FTicked.
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    // Shared by paint and editorEvent, so the drawn box and the clickable area cannot drift apart.
    // With a row height of 18 and no scaling the label starts at 20 with check boxes and at 2
    // without.
    int LabelOffset() const { return FView->Checkboxes() ? FView->RowHeight() + ScaleDPI(2) : ScaleDPI(2); }
    TTagListView* FView;
};

// Caption-less tool buttons: a painted sign on a transparent picture.
QIcon SignIcon(int AKind) {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (AKind) {
    case 0: // add
        p.drawLine(16, 5, 16, 27);
        p.drawLine(5, 16, 27, 16);
        break;
    case 1: // edit: a pencil
        p.drawLine(7, 25, 24, 8);
        p.drawLine(5, 27, 9, 26);
        break;
    default: // delete
        p.drawLine(7, 7, 25, 25);
        p.drawLine(25, 7, 7, 25);
        break;
    }
    return QIcon(QPixmap::fromImage(img));
}

} // namespace

// ---- TTagListView ----

TTagListView::TTagListView(QWidget* AParent) : QListWidget(AParent) {
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    // With the top-to-bottom flow, rows that do not fit in the height continue in a new column to
    // the right.
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setItemDelegate(new TTagRowDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // With a move as the default, Qt could remove the dragged rows from the list after the drop.
    setDefaultDropAction(Qt::CopyAction);
    setAutoScroll(true);
    UpdateGrid();
}

void TTagListView::SetCheckboxes(bool AValue) {
    FCheckboxes = AValue;
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        // Updates the rows already present; AddRow gives the flag to later ones from FCheckboxes.
        it->setFlags(AValue ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
    }
    viewport()->update();
}

// Never lower than the text needs: without scaling, a font height of 14 gives 18 and one of 20
// gives 22.
int TTagListView::RowHeight() const { return std::max(ScaleDPI(18), fontMetrics().height() + ScaleDPI(2)); }

void TTagListView::FitColumnWidth() {
    int widest = 0;
    const QFontMetrics fm(font());
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(item(i)->text()));
    // The text width is limited first and the extra added after. Without scaling, a widest text of
    // 80 gives 132 and one of 350 gives 332.
    FColumnWidth = std::clamp(widest, ScaleDPI(100), ScaleDPI(300)) + ScaleDPI(32);
    UpdateGrid();
}

void TTagListView::UpdateGrid() {
    setGridSize(QSize(FColumnWidth, RowHeight()));
    doItemsLayout();
}

QListWidgetItem* TTagListView::AddRow(const QString& ACaption, TColor AColor, int AIndex) {
    auto* it = new QListWidgetItem(ACaption);
    // Data, flags and check state are set before addItem: an item that is in no list yet emits no
    // itemChanged. The rows lack ItemIsDropEnabled, so a drop cannot nest on one; dropEvent finds
    // the target itself.
    it->setData(IndexRole, AIndex);
    it->setData(ColorRole, qint32(AColor));
    it->setToolTip(ACaption);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (FCheckboxes) flags |= Qt::ItemIsUserCheckable;
    it->setFlags(flags);
    it->setCheckState(Qt::Unchecked);
    addItem(it);
    return it;
}

bool TTagListView::RowChecked(int ARow) const {
    const QListWidgetItem* it = item(ARow);
    // item() returns null for a row out of range, which counts as unchecked.
    return it && it->checkState() == Qt::Checked;
}

void TTagListView::SetRowChecked(int ARow, bool AValue) {
    if (QListWidgetItem* it = item(ARow)) it->setCheckState(AValue ? Qt::Checked : Qt::Unchecked);
}

void TTagListView::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags begun in this list are taken; its rows stand for definitions that another list's
    // indexes would not match.
    if (e->source() != this) {
        e->ignore();
        return;
    }
    QListWidget::dragEnterEvent(e);
}

void TTagListView::dragMoveEvent(QDragMoveEvent* e) {
    if (e->source() != this) {
        e->ignore();
        return;
    }
    QListWidget::dragMoveEvent(e); // scrolls near the edges
    // The base handler may refuse the position, as the rows are not drop targets, so the event is
    // accepted after it.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void TTagListView::dropEvent(QDropEvent* e) {
    if (e->source() != this) {
        e->ignore();
        return;
    }
    // The definitions are taken now: the rows may change before the owner moves them.
    const QListWidgetItem* source = currentItem();
    const QListWidgetItem* target = itemAt(e->position().toPoint());
    // A drop on empty space counts as a drop on the last row.
    if (!target && count() > 0) target = item(count() - 1);
    // Copy, never move: the list itself stays as it is until the owner rebuilds it, after the
    // drag has ended.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (!source || !target || !OnRowDropped) return;
    // Reports definition indexes and not rows: if a filter shows definitions 2, 5 and 9, dragging
    // the first row onto the third gives 2 and 9.
    const int from = source->data(IndexRole).toInt(), to = target->data(IndexRole).toInt();
    // Runs once control is back in the event loop. With the list as context the call is dropped if
    // the list is destroyed first, and the handler is tested again because it may have been
    // cleared meanwhile.
    QTimer::singleShot(0, this, [this, from, to] {
        if (OnRowDropped) OnRowDropped(from, to);
    });
}

void TTagListView::changeEvent(QEvent* e) {
    QListWidget::changeEvent(e);
    // The row height comes from the font, so the grid has to be computed again.
    if (e->type() == QEvent::FontChange) UpdateGrid();
}

// ---- TTagListEditFrm ----

TTagListEditFrm::TTagListEditFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TTagListEditFrm>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("TagListEditFrm"));
    pnTop = FUi->pnTop;
    cbType = FUi->cbType;
    edFilter = FUi->edFilter;
    LV = FUi->LV;
    btCheckAll = FUi->btCheckAll;
    btAdd = FUi->btAdd;
    btEdit = FUi->btEdit;
    btDelete = FUi->btDelete;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    s0 = FUi->s0;
    s1 = FUi->s1;
    hv_utils::SetDefaultFormFont(this);
    resize(ScaleDPI(420), ScaleDPI(360));
    btAdd->setIcon(SignIcon(0));
    btEdit->setIcon(SignIcon(1));
    btDelete->setIcon(SignIcon(2));
    // Hidden until SetShowIncludeExclude(true) asks for the type choice.
    pnTop->setVisible(false);

    connect(edFilter, &QLineEdit::textChanged, this, [this] { RebuildList(); });
    connect(btCheckAll, &QPushButton::clicked, this, [this] { CheckAll(); });
    connect(btAdd, &QToolButton::clicked, this, [this] { AddEditTag(0); });
    connect(btEdit, &QToolButton::clicked, this, [this] { AddEditTag(1); });
    connect(btDelete, &QToolButton::clicked, this, [this] { DeleteTag(); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        // The selection must be gathered before accept, since the caller reads FSelectedTags once
        // Execute returns.
        CollectSelection();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(LV, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { LVItemChanged(it); });
    connect(LV, &QListWidget::itemDoubleClicked, this, [this] { LVDblClick(); });
    LV->OnRowDropped = [this](int AFrom, int ATo) { MoveDefinition(AFrom, ATo); };
}

TTagListEditFrm::~TTagListEditFrm() = default;

void TTagListEditFrm::SetShowIncludeExclude(bool AValue) {
    FShowIncludeExclude = AValue;
    pnTop->setVisible(AValue);
}

bool TTagListEditFrm::GetCheckboxes() const { return LV->Checkboxes(); }

void TTagListEditFrm::SetCheckboxes(bool AValue) { LV->SetCheckboxes(AValue); }

// The one form in which ticked names are stored and compared, so " Jazz" and "jazz" are the same
// tag.
QString TTagListEditFrm::TickKey(const QString& AName) { return AName.trimmed().toLower(); }

bool TTagListEditFrm::Execute() {
    // FormShow throws if no source is set. The dialog has then not run, so done is not reached and
    // nothing is written.
    FormShow();
    return exec() == QDialog::Accepted;
}

void TTagListEditFrm::FormShow() {
    // 1. Translation, with the type choice's texts from the two hidden labels.
    const int type = cbType->currentIndex();
    TCVTags::CallInitFormCallback(this);
    cbType->setItemText(0, s0->text());
    cbType->setItemText(1, s1->text());
    // Puts back the choice made before the translation, which may have refilled the box.
    cbType->setCurrentIndex(type);
    if (const TSystemIni* sys = com_settings::SystemIni(); sys && sys->ScreenReaderMode)
        hv_utils::SetButtonCaptionsFromHints(this);
    // 3. The definitions.
    if (FTagsFN.isEmpty()) throw ETagsListError(kTagSourceNotSet.toStdString());
    TCVTrackTags tags = TCVTags::LoadCVTrackTags(FTagsFN);
    TCVTags::SortTagsList(tags);
    FTags = tags;
    // FSelectedTags is separated by tabs, and empty pieces are skipped: "Rock", tab, tab, "Jazz "
    // gives the keys "rock" and "jazz". A key without a definition can stay in the set, but
    // CollectSelection does not return it in check box mode.
    FTicked.clear();
    for (const QString& t : FSelectedTags.split(QLatin1Char('\t'))) {
        const QString key = TickKey(t);
        if (!key.isEmpty()) FTicked.insert(key);
    }
    // 4. The list and the size.
    RebuildList();
    TCVTags::ReadFormPos(this, QStringLiteral("Tags.Add"));
}

void TTagListEditFrm::RebuildList() {
    // Setting the ticks below emits itemChanged; the flag makes LVItemChanged ignore it, so a
    // rebuild neither alters FTicked nor counts as a click for LVDblClick. Clearing the list also
    // drops the selection and the current row.
    FRebuilding = true;
    LV->setUpdatesEnabled(false);
    LV->clear();
    const QLocale locale;
    const QString filter = locale.toLower(edFilter->text());
    for (int i = 0; i < FTags.size(); ++i) {
        const QString& name = FTags[i].Name;
        // An empty filter shows everything; otherwise the name must contain the filter text,
        // whatever the case. Hidden tags keep their ticks in FTicked.
        if (!filter.isEmpty() && !locale.toLower(name).contains(filter)) continue;
        QListWidgetItem* it = LV->AddRow(name, FTags[i].Color, i);
        if (FTicked.contains(TickKey(name))) it->setCheckState(Qt::Checked);
    }
    LV->FitColumnWidth();
    LV->setUpdatesEnabled(true);
    FRebuilding = false;
}

void TTagListEditFrm::LVItemChanged(QListWidgetItem* AItem) {
    if (FRebuilding || !AItem) return;
    const QString key = TickKey(AItem->text());
    if (AItem->checkState() == Qt::Checked) FTicked.insert(key);
    else FTicked.remove(key);
    // LVDblClick compares this time with its own to tell a double click on the check box from one
    // on the name.
    FLastCheck = platform::Clock::instance().monotonicMs();
}

// ATag 1 edits the current row and 0 adds a tag. Both share one path, in which an idx of -1 means
// a new tag. Nothing in FTags changes unless the inner dialog is accepted.
void TTagListEditFrm::AddEditTag(int ATag) {
    int idx = -1;
    if (ATag == 1) {
        const QListWidgetItem* it = LV->currentItem();
        // A row can be current without being selected, for instance after Ctrl+click; it is then
        // not taken as the one to edit.
        if (!it || !it->isSelected()) return;
        idx = it->data(TTagListView::IndexRole).toInt();
        if (idx < 0 || idx >= FTags.size()) return;
    }
    TEditTagFrm dlg(this);
    dlg.FTags = &FTags;
    dlg.FEditIdx = idx;
    if (idx < 0) {
        dlg.edName->clear();
        dlg.SetSelectedColor(clBlue);
    } else {
        dlg.edName->setText(FTags[idx].Name);
        dlg.SetSelectedColor(FTags[idx].Color);
    }
    if (dlg.exec() != QDialog::Accepted) return;
    // The typed name goes through TagSectionName before it is stored, so the tick key below is
    // built from the stored name.
    const TCVTrackTag tag{TCVTags::TagSectionName(dlg.edName->text()), dlg.SelectedColor()};
    if (idx < 0) {
        FTags.append(tag);
    } else {
        // A renamed ticked tag stays ticked.
        if (FTicked.remove(TickKey(FTags[idx].Name))) FTicked.insert(TickKey(tag.Name));
        FTags[idx] = tag;
    }
    RebuildList();
}

void TTagListEditFrm::DeleteTag() {
    const QListWidgetItem* it = LV->currentItem();
    if (!it || !it->isSelected()) return;
    const int idx = it->data(TTagListView::IndexRole).toInt();
    if (idx < 0 || idx >= FTags.size()) return;
    if (hv_utils::MyMessageBox(QStringLiteral("Are you sure?"), QStringLiteral("Delete tag"), ui::MB_YESNO | ui::MB_ICONWARNING) !=
        ui::IDYES)
        return;
    // Every later definition moves down by one, so the indexes held by the rows are stale until
    // RebuildList renews them.
    FTags.removeAt(idx);
    RebuildList();
}

void TTagListEditFrm::CheckAll() {
    // Looks only at the rows the filter shows. If all are ticked they are all cleared, otherwise
    // all are ticked: with two of three ticked, the first click ticks the third and the next
    // clears all three. Each change reaches FTicked through itemChanged.
    bool all = true;
    for (int i = 0; i < LV->count() && all; ++i) all = LV->RowChecked(i);
    for (int i = 0; i < LV->count(); ++i) LV->SetRowChecked(i, !all);
}

// Takes visible rows and turns them into definition indexes. A target out of range means the last
// row: with definitions 1 and 4 shown, MoveTag(0, 7) moves definition 1 to place 4.
void TTagListEditFrm::MoveTag(int ASourceRow, int ATargetRow) {
    if (ASourceRow < 0 || ASourceRow >= LV->count() || ATargetRow == ASourceRow || LV->count() == 0) return;
    if (ATargetRow < 0 || ATargetRow >= LV->count()) ATargetRow = LV->count() - 1;
    if (ATargetRow == ASourceRow) return;
    MoveDefinition(LV->item(ASourceRow)->data(TTagListView::IndexRole).toInt(),
                   LV->item(ATargetRow)->data(TTagListView::IndexRole).toInt());
}

void TTagListEditFrm::MoveDefinition(int AFrom, int ATo) {
    if (AFrom == ATo || AFrom < 0 || AFrom >= FTags.size() || ATo < 0 || ATo >= FTags.size()) return;
    // ATo is the final place of the moved tag: moving 0 to 2 in A, B, C, D gives B, C, A, D. The
    // search below can therefore find it again by ATo after the rebuild.
    FTags.move(AFrom, ATo);
    RebuildList();
    for (int i = 0; i < LV->count(); ++i) {
        if (LV->item(i)->data(TTagListView::IndexRole).toInt() == ATo) {
            LV->setCurrentRow(i);
            break;
        }
    }
}

// Writes FSelectedTags in the tab-separated form that FormShow splits. With check boxes it reads
// FTicked and drops names that differ only in case; without them it takes the selected rows, so
// tags hidden by the filter are not included.
void TTagListEditFrm::CollectSelection() {
    QStringList out;
    if (LV->Checkboxes()) {
        // Ticked definitions in list order, those the filter hides included.
        for (const TCVTrackTag& t : FTags) {
            const QString name = t.Name.trimmed();
            if (FTicked.contains(TickKey(name)) && !out.contains(name, Qt::CaseInsensitive)) out << name;
        }
    } else {
        for (int i = 0; i < LV->count(); ++i)
            if (LV->item(i)->isSelected()) out << LV->item(i)->text().trimmed();
    }
    FSelectedTags = out.join(QLatin1Char('\t'));
}

void TTagListEditFrm::LVDblClick() {
    // Without check boxes, a double click confirms only in the two modes where several rows can be
    // selected.
    if (!LV->Checkboxes() && LV->selectionMode() != QAbstractItemView::MultiSelection &&
        LV->selectionMode() != QAbstractItemView::ExtendedSelection)
        return;
    // A double click on a check box ticks it twice; it must not close the dialog.
    if (platform::Clock::instance().monotonicMs() - FLastCheck <= 200) return;
    // Ticks the double-clicked row so that it is part of the result. itemChanged arrives during
    // this call, so FTicked is up to date when CollectSelection reads it.
    if (QListWidgetItem* it = LV->currentItem(); it && it->isSelected() && LV->Checkboxes()) it->setCheckState(Qt::Checked);
    CollectSelection();
    accept();
}

void TTagListEditFrm::done(int r) {
    // Runs for OK and for Cancel alike: added, edited, moved and deleted definitions are saved
    // either way, and Cancel only leaves FSelectedTags as it was.
    FormClose();
    QDialog::done(r);
}

void TTagListEditFrm::FormClose() {
    if (FTagsFN.isEmpty()) {
        hv_utils::MyMessageBox(kTagSourceNotSet, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    const QString error = TCVTags::SaveCVTrackTags(FTagsFN, FTags);
    // SaveCVTrackTags returns an empty text on success. A failure is shown, but the dialog still
    // closes and its position is still stored.
    if (!error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Cannot create file \"%1\". %2").arg(FTagsFN, error), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
    TCVTags::WriteFormPos(this, QStringLiteral("Tags.Add"));
}

// ---- the tag list control's dialogs ----

namespace frm_taglist {

namespace {

QWidget* OwnerWindow(QWidget* AOwner) { return AOwner ? AOwner->window() : tool_dialog_kit::DialogOwner(); }

// Adapter between the control's dialog interface and the form: ShowModal builds a new form for
// each call, copies the fields in and copies the results out only on OK.
class TTagListEditDialogImpl : public TTagListEditDialog {
public:
    explicit TTagListEditDialogImpl(QWidget* AOwner) : FOwner(AOwner) {}
    bool ShowModal() override {
        TTagListEditFrm f(OwnerWindow(FOwner));
        // Comes after the form's constructor, which sets the default font, so the control's font
        // wins.
        f.setFont(Font);
        f.FTagsFN = TagsFN;
        f.FSelectedTags = SelectedTags;
        f.SetShowIncludeExclude(ShowIncludeExclude);
        // Any value other than 1 is treated as the first choice, both here and when the result is
        // read.
        f.cbType->setCurrentIndex(TypeIndex == 1 ? 1 : 0);
        try {
            if (!f.Execute()) return false;
        } catch (const ETagsListError& e) {
            hv_utils::MyMessageBox(QString::fromStdString(e.what()), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
            return false;
        }
        SelectedTags = f.FSelectedTags;
        TypeIndex = f.cbType->currentIndex() == 1 ? 1 : 0;
        return true;
    }

private:
    QWidget* FOwner;
};

class TTagDeleteDialogImpl : public TTagDeleteDialog {
public:
    explicit TTagDeleteDialogImpl(QWidget* AOwner) : FOwner(AOwner) {}
    bool ShowModal() override {
        TTagDeleteFrm f(OwnerWindow(FOwner));
        f.setFont(Font);
        f.FTags = Tags;
        f.FTagColors = TagColors;
        // Builds the rows from FTags and FTagColors, so it has to follow both assignments and
        // precede exec.
        f.FormShow();
        if (f.exec() != QDialog::Accepted) return false;
        SelectedTags = f.SelectedTags();
        return true;
    }

private:
    QWidget* FOwner;
};

} // namespace

std::unique_ptr<TTagListEditDialog> NewTagListEditDialog(QWidget* AOwner) {
    return std::make_unique<TTagListEditDialogImpl>(AOwner);
}

std::unique_ptr<TTagDeleteDialog> NewTagDeleteDialog(QWidget* AOwner) { return std::make_unique<TTagDeleteDialogImpl>(AOwner); }

// Registers both factories and the translation callback that each form's FormShow invokes. The
// control receives its dialogs through these factories and need not know the form classes.
void InstallTagDialogs() {
    TTagsList::SetDialogFactories([](TTagsList* AOwner) { return NewTagListEditDialog(AOwner); },
                                  [](TTagsList* AOwner) { return NewTagDeleteDialog(AOwner); });
    TCVTags::SetInitFormCallback(&com_settings::TranslateTagsListForm);
}

} // namespace frm_taglist
