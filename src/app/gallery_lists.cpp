// Gallery pages of the list controls: the virtual list view, the virtual tree with inside
// dragging, the status bar and the tags list.
#include "HvListView.h"
#include "HvTagsList.h"
#include "HvVirtualTrees.h"
#include "funcs_bass.h"
#include "gallery_pages.h"
#include "hv_utils_paths.h"
#include "zebStatusBar.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>

namespace gallery {
namespace {

// Builds four independent demonstration pages, each returned as a new widget without a parent, so
// the caller takes ownership. Models, timers and controls are children of their page and go with
// it. The list and status pages draw on the player hooks, testing each one before the call, so a
// page also works with hooks left unset. Caption and Ms are the shared helpers for headings and
// times.
QLabel* Caption(QWidget* AParent, const QString& AText, int X, int Y) {
    auto* l = new QLabel(AText, AParent);
    l->setGeometry(X, Y, 680, 18);
    return l;
}

QString Ms(qint64 AMs) {
    // Negative times show as zero. The parts are cut, not rounded: 125,678 ms gives "2:05.6".
    // Minutes do not roll into hours, so one hour reads "60:00.0".
    AMs = std::max<qint64>(AMs, 0);
    return QStringLiteral("%1:%2.%3")
        .arg(AMs / 60000)
        .arg((AMs / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg((AMs / 100) % 10);
}

} // namespace

QWidget* ListsPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    auto* list = new THvListView(page);
    list->setObjectName(QStringLiteral("lvGallery"));
    list->setGeometry(20, 30, 680, 330);
    list->SetColumns({{QStringLiteral("Title"), 300}, {QStringLiteral("Length"), 80}, {QStringLiteral("Folder"), 260}});
    list->SetMultiSelect(true);
    list->DragInsideList = true;
    list->ShowGroups = true;
    list->CustomGridLines = true;
    list->CustomGridHorizontalOnly = true;
    // The played file's folder first, its audio files with their lengths from the sound layer.
    const QString played = H.FileName ? H.FileName() : QString();
    // Runs on through both loops, so no two rows share an ID: with 12 files from the folder they
    // take 0 to 11 and the first generated row gets 12.
    int id = 0;
    if (!played.isEmpty()) {
        const QFileInfo info(played);
        // The group name carries its colour mark in square brackets at the end; the generated
        // blocks below use the same form.
        const QString group = QStringLiteral("%1[#Red]").arg(info.absolutePath());
        const QStringList& exts = hv_utils::AudioExtensions();
        QStringList filters;
        for (const QString& e : exts) filters << QStringLiteral("*.") + e;
        const QFileInfoList files = QDir(info.absolutePath()).entryInfoList(filters, QDir::Files, QDir::Name);
        // At most 200 files, because the length of each is read here, while the page is being
        // built.
        for (const QFileInfo& f : files.mid(0, 200)) {
            TVirtualItem v;
            v.Caption = f.fileName();
            v.SubItems[0] = Ms(funcs_bass::GetTrackDuration(f.absoluteFilePath(), -1));
            v.SubItems[1] = f.absolutePath();
            v.GroupName = group;
            v.ItemID = id++;
            // The list keeps pointers, so it gets a heap copy; v itself ends with this pass.
            list->_items.Add(new TVirtualItem(v));
        }
    }
    // 100,000 generated rows in ten blocks with colour marks.
    static const char* const marks[] = {"#Green", "#Navy", "##0080FF", "#Purple", "#Teal", "", "#Maroon", "#Olive", "#32768", "#Gray"};
    for (int i = 0; i < 100000; ++i) {
        TVirtualItem v;
        v.Caption = QStringLiteral("Generated track %1").arg(i + 1, 6, 10, QLatin1Char('0'));
        // Spreads the lengths from 2:00.0 to just under 6:00.0 in a repeatable way: i = 1 gives
        // 127,919 ms, shown as "2:07.9". The product fits a 32-bit int up to about 271,000 rows.
        v.SubItems[0] = Ms(120000 + (i * 7919) % 240000);
        v.SubItems[1] = QStringLiteral("generated");
        // Row 12,345 falls in block 1 and gets the group "Block 2[#Navy]". The block also indexes
        // marks, whose ten entries cover exactly 100,000 rows, so more rows need more marks.
        const int block = i / 10000;
        v.GroupName = QStringLiteral("Block %1").arg(block + 1) +
                      (marks[block][0] ? QStringLiteral("[%1]").arg(QLatin1String(marks[block])) : QString());
        v.ItemID = id++;
        list->_items.Add(new TVirtualItem(v));
    }
    // The rows went straight into _items, so the groups are worked out here, once for the whole
    // list instead of after each row.
    list->ReinitGroups();
    list->SetSelected(1, true);
    list->SetSelected(2, true);
    Caption(page, QStringLiteral("THvListView: %1 rows, grouped with colour marks; drag selected rows inside the list")
                      .arg(list->ItemCount()),
            20, 6);
    return page;
}

QWidget* TreePage() {
    auto* page = new QWidget;
    auto* model = new QStandardItemModel(0, 2, page);
    model->setHorizontalHeaderLabels({QStringLiteral("Track"), QStringLiteral("Artist")});
    // The artist letter wraps after 26, so track 27 is by Artist A again. The cast to char makes
    // arg insert a letter, not its code.
    for (int i = 0; i < 60; ++i)
        model->appendRow({new QStandardItem(QStringLiteral("Track %1").arg(i + 1)),
                          new QStandardItem(QStringLiteral("Artist %1").arg(char('A' + i % 26)))});
    auto* tree = new TVirtualTreePlaylist(page);
    tree->setObjectName(QStringLiteral("vtPlaylist"));
    tree->setModel(model);
    tree->setGeometry(20, 30, 400, 320);
    tree->header()->resizeSection(0, 220);
    tree->InternalDrag = true;
    auto* log = new QLabel(page);
    log->setGeometry(440, 30, 260, 320);
    log->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    log->setWordWrap(true);
    tree->OnIntDragAllow = [](THvVirtualTree*, bool& Allow) {
        // The playlist frame's rule: no drag with Shift or Ctrl held.
        Allow = !(QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    };
    tree->OnIntDragging = [model, tree, log](THvVirtualTree*, const QPersistentModelIndex& S, const QPersistentModelIndex& T) {
        // Both rows are read as numbers first, since taking the row out invalidates the persistent
        // index S and can shift T.
        const int from = S.row(), to = T.row();
        const QList<QStandardItem*> row = model->takeRow(from);
        // The number is used as it was before the removal. Dragging index 3 onto 5 leaves the row
        // at 5, just after its target, which moved up to 4; dragging 5 onto 3 puts it just before
        // the target. takeRow releases the items without deleting them and insertRow gives them
        // back to the model.
        model->insertRow(to, row);
        // Removing the row also dropped it from the selection, so it is selected again at its new
        // place.
        tree->selectionModel()->select(model->index(to, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        log->setText(QStringLiteral("moved row %1 to %2").arg(from + 1).arg(to + 1));
    };
    tree->OnIntDragDone = [](THvVirtualTree*) {};
    // Appends to the label, so the last move stays readable above the note.
    tree->OnIntDragEnd = [log](QObject*) { log->setText(log->text() + QStringLiteral("\ndrag ended")); };
    tree->selectionModel()->select(model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Caption(page, QStringLiteral("TVirtualTreePlaylist: press a row and move the mouse to reorder (no Qt drag-and-drop)"), 20, 6);
    return page;
}

QWidget* StatusPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    auto* bar = new TzebStatusBar(page);
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setGeometry(20, 60, 680, 22);
    bar->SetSizeGrip(false);
    TzebStatusPanel* pos = bar->Panels().Add();
    pos->SetWidth(170);
    pos->SetHint(QStringLiteral("Play position"));
    TzebStatusPanel* out = bar->Panels().Add();
    out->SetWidth(180);
    out->SetSpring(true);
    out->SetText(H.OutputName ? H.OutputName() : QStringLiteral("Default output"));
    out->SetHint(QStringLiteral("Output device"));
    TzebStatusPanel* level = bar->Panels().Add();
    level->SetWidth(160);
    level->SetStyle(pdsOwnerDraw);
    level->SetHint(QStringLiteral("Output level"));
    TzebStatusPanel* state = bar->Panels().Add();
    state->SetWidth(90);
    state->SetBevel(pbsFlatBorder);
    state->SetAlignment(taCenter);
    state->Colors().SetBackColor(TColor(0x2020C0));
    state->SetText(QStringLiteral("ON AIR"));
    // Shared by the draw callback and the timer below, both of which go on running after this
    // function has returned.
    auto peak = std::make_shared<double>(0.0);
    bar->OnDrawPanel = [peak](TzebStatusBar*, QPainter* C, TzebStatusPanel*, const QRect& R) {
        const QRect in = R.adjusted(2, 3, -2, -3);
        C->fillRect(in, QColor(24, 24, 24));
        // The level is clamped, so the meter never leaves its frame: 0.5 in a 156-pixel area fills
        // 78 pixels. The colour turns red above 0.9.
        const int w = int(std::clamp(*peak, 0.0, 1.0) * in.width());
        C->fillRect(QRect(in.left(), in.top(), w, in.height()), *peak > 0.9 ? QColor(220, 40, 40) : QColor(40, 200, 60));
    };
    auto* simple = new TzebStatusBar(page);
    simple->setGeometry(20, 120, 680, 22);
    simple->SetSimplePanel(true);
    simple->SetSimpleText(QStringLiteral("Simple mode: one text across the bar"));
    auto* timer = new QTimer(page);
    // The hooks are captured by value, because the caller's reference need not last as long as the
    // timer. With the page as context, the connection ends when the page is destroyed.
    QObject::connect(timer, &QTimer::timeout, page, [H, pos, level, peak] {
        pos->SetText(QStringLiteral("%1 / %2").arg(Ms(H.Position ? H.Position() : 0), Ms(H.Length ? H.Length() : 0)));
        *peak = H.Level ? H.Level() : 0.0;
        // The text is the level in thousandths, 0.5 giving "500", so a change too small to alter
        // that number leaves the text as it was.
        level->SetText(QString::number(int(*peak * 1000))); // a change repaints the owner-drawn meter
    });
    timer->start(100);
    Caption(page, QStringLiteral("TzebStatusBar: play position, output device (spring), output level (owner-drawn), a flat panel"), 20, 30);
    return page;
}

QWidget* TagsPage() {
    auto* page = new QWidget;
    const QString defs = QString::fromUtf8(TagsFile());
    // One row of the page: tags separated by tabs, whether the buttons show, and the frame colour.
    struct Line {
        const char* text;
        bool buttons;
        TColor frame;
    };
    const Line lines[] = {{"rock\tpop\tjazz", true, clNone},
                          {"Classic Hits\tno colour\tundefined", true, clGray},
                          {"rock\tpop\tjazz\tClassic Hits\trock\tpop\tjazz\tClassic Hits", false, clNone}};
    int y = 40;
    for (const Line& l : lines) {
        auto* tags = new TTagsList(page);
        // The row without buttons is narrower, 300 pixels against 420, and holds eight tags, which
        // is what makes it overflow.
        tags->setGeometry(20, y, l.buttons ? 420 : 300, 21);
        tags->SetTagsFN(defs);
        tags->SetTagsString(QString::fromUtf8(l.text));
        tags->SetFrameColor(l.frame);
        tags->ShowButtons(l.buttons);
        y += 40;
    }
    Caption(page, QStringLiteral("TTagsList over the test fixture definitions; the last one does not fit and ends with \" ... \""), 20, 10);
    return page;
}

} // namespace gallery
