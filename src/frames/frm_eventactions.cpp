/*
 * Builds and runs a modal editor for an ordered list of text lines. The caller passes the lines to
 * SetLines and reads Lines afterwards; in between the list widget is the only store, one row per
 * line. The menu actions fetch text from a file, command, comment or wizard dialog and append it
 * through AddLine, while edit, delete and drag work on the rows already there. The list class
 * forwards its drag, drop and key events to the dialog, which decides on them. The first show
 * translates and places the window, and done saves its position.
 */
#include "frm_eventactions.h"

#include "HvPosSave.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "cv_editor.h"
#include "frames_services.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using hv_utils::ScaleDPI;

TEventActionsList::TEventActionsList(TEventActionsFrm* AForm) : QListWidget(AForm), FForm(AForm) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // No in-place editor opens on a double click or a key, so a row's text changes only through
    // the dialog's own edit path.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Judges a drag by its source widget, so rows of another list, or files from outside the program,
// whose source is null, are refused as they enter.
void TEventActionsList::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (FForm->lActions2DragOver(AEvent->source()))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEventActionsList::dragMoveEvent(QDragMoveEvent* AEvent) {
    if (FForm->lActions2DragOver(AEvent->source()))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEventActionsList::dropEvent(QDropEvent* AEvent) {
    if (!FForm->lActions2DragOver(AEvent->source())) {
        AEvent->ignore();
        return;
    }
    // The position only picks the target row. The dragged data is not read, since the dialog moves
    // its own current row.
    FForm->lActions2DragDrop(AEvent->position().toPoint());
    // The dialog moved the item itself: the view must not remove the dragged rows.
    AEvent->setDropAction(Qt::IgnoreAction);
    AEvent->accept();
}

void TEventActionsList::keyPressEvent(QKeyEvent* AEvent) {
    // A key the dialog has handled must not reach the base class as well.
    if (FForm->lActions2KeyDown(AEvent->key(), AEvent->modifiers())) return;
    QListWidget::keyPressEvent(AEvent);
}

TEventActionsFrm::TEventActionsFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("EventActionsFrm"));
    setWindowTitle(QStringLiteral("Event Actions"));
    setModal(true);
    setSizeGripEnabled(true);
    lActions2 = new TEventActionsList(this);
    lActions2->setObjectName(QStringLiteral("lActions2"));
    lActions2->setAccessibleName(QStringLiteral("Event Actions"));
    const auto button = [this](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        // Otherwise Return would press whichever of these buttons has the focus; OK gets the
        // setting back below.
        b->setAutoDefault(false);
        return b;
    };
    BitBtn3 = button("BitBtn3", QStringLiteral("Add action"), QStringLiteral("Add action"));
    BitBtn4 = button("BitBtn4", QStringLiteral("Edit action"), QStringLiteral("Edit action"));
    BitBtn9 = button("BitBtn9", QStringLiteral("Delete action"), QStringLiteral("Delete action"));
    BitBtn1 = button("BitBtn1", QStringLiteral("Wizard..."), QStringLiteral("Wizard"));
    BitBtn2 = button("BitBtn2", QStringLiteral("Track or playlist..."), QStringLiteral("Track or playlist"));
    // Both buttons stay hidden; their handlers are reached through the menu of the add button.
    BitBtn1->hide();
    BitBtn2->hide();
    Button1 = button("Button1", QStringLiteral("OK"), QString());
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button2 = button("Button2", QStringLiteral("Cancel"), QString());

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Trackorplaylist1 = PopupMenu1->addAction(QStringLiteral("Track or playlist..."));
    Trackorplaylist1->setObjectName(QStringLiteral("Trackorplaylist1"));
    Command1 = PopupMenu1->addAction(QStringLiteral("Command..."));
    Command1->setObjectName(QStringLiteral("Command1"));
    PopupMenu1->addSeparator();
    Comment1 = PopupMenu1->addAction(QStringLiteral("Comment..."));
    Comment1->setObjectName(QStringLiteral("Comment1"));
    PopupMenu1->addSeparator();
    Wizard1 = PopupMenu1->addAction(QStringLiteral("Wizard..."));
    Wizard1->setObjectName(QStringLiteral("Wizard1"));

    auto* tools = new QHBoxLayout;
    tools->addWidget(BitBtn3);
    tools->addWidget(BitBtn4);
    tools->addWidget(BitBtn9);
    tools->addWidget(BitBtn1);
    tools->addWidget(BitBtn2);
    tools->addStretch();
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(Button1);
    closing->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addLayout(tools);
    main->addWidget(lActions2);
    main->addLayout(closing);
    resize(ScaleDPI(480), ScaleDPI(320));

    PosSave = new THvPosSave(this);
    PosSave->Key = QStringLiteral("CV.EventActions");

    // The add button has no clicked handler: eventFilter opens its menu on a mouse release or a
    // key press.
    BitBtn3->installEventFilter(this);
    connect(Trackorplaylist1, &QAction::triggered, this, [this] { BitBtn2Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(Command1, &QAction::triggered, this, [this] { Command1Click(); });
    connect(Comment1, &QAction::triggered, this, [this] { Comment1Click(); });
    connect(Wizard1, &QAction::triggered, this, [this] { BitBtn1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(lActions2, &QListWidget::itemDoubleClicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn9, &QPushButton::clicked, this, [this] { BitBtn9Click(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TEventActionsFrm::~TEventActionsFrm() = default;

void TEventActionsFrm::FormCreate() { lActions2->clear(); }

void TEventActionsFrm::SetLines(const QStringList& ALines) {
    lActions2->clear();
    lActions2->addItems(ALines);
}

// Reads the rows in display order, so moves, edits and deletions are all reflected in the result.
QStringList TEventActionsFrm::Lines() const {
    QStringList l;
    for (int i = 0; i < lActions2->count(); ++i) l << lActions2->item(i)->text();
    return l;
}

void TEventActionsFrm::showEvent(QShowEvent* AEvent) {
    // Limits the setup to the first show, so a dialog shown again keeps the place and size it has.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TEventActionsFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("EventActions"), false);
    com_settings::ApplyAuxFont(this);
    if (const TSystemIni* sys = com_settings::SystemIni(); sys && sys->ScreenReaderMode)
        hv_utils::SetButtonCaptionsFromHints(this);
    // The position file has to be known before RestorePos below.
    PosSave->IniFileName = com_settings::GetWindowPosFileName();
    // Centred on the window that opened it; a saved position then takes over.
    QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (owner && owner != this) move(owner->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    PosSave->RestorePos();
    // Runs after both moves, since the centred place as well as the saved one may lie outside the
    // present screens.
    hv_utils::EnsureFormOnScreen(this);
}

void TEventActionsFrm::FormClose() { PosSave->SavePos(); }

// Accepting, rejecting and closing the window all end here, so the position is saved for OK and
// Cancel alike, before the base class hides the window.
void TEventActionsFrm::done(int AResult) {
    FormClose();
    QDialog::done(AResult);
}

// Makes a mouse release and the Space, Return and Enter keys open the add menu. Returning true
// keeps the event from the button; everything else goes on to the base class.
bool TEventActionsFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == BitBtn3 && AEvent->type() == QEvent::MouseButtonRelease) {
        BitBtn3MouseUp();
        return true;
    }
    if (AWatched == BitBtn3 && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            hv_utils::PopupMenuUnderControl(BitBtn3, PopupMenu1);
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TEventActionsFrm::BitBtn3MouseUp() { PopupMenu1->popup(QCursor::pos()); }

void TEventActionsFrm::AddLine(const QString& ALine) { lActions2->addItem(ALine); }

// Each chosen file becomes a row of its own, in the order the file dialog returned them; a
// cancelled dialog adds nothing.
void TEventActionsFrm::BitBtn2Click() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::OpenMultiple;
    r.filter = MediaFilter;
    QStringList files;
    if (!ui::service().fileDialog(r, files)) return;
    for (const QString& f : files) AddLine(f);
}

void TEventActionsFrm::Command1Click() {
    QString fname;
    if (!frames_services::Services().CommandDialog(this, fname)) return;
    // The ending has 8 characters and is matched in any case, so "Stop.COMMAND" is added as
    // "Stop"; a name without it is added unchanged.
    if (fname.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) fname.chop(8);
    AddLine(fname);
}

void TEventActionsFrm::Comment1Click() {
    QString text;
    if (!frames_services::Services().MyInputQuery(QStringLiteral("Comment text"), QStringLiteral("Comment text"), text)) return;
    // The ending marks the line as a comment: "Back soon" is stored as "Back soon.comment".
    AddLine(text + QStringLiteral(".comment"));
}

void TEventActionsFrm::BitBtn1Click() {
    QString res;
    if (!frames_services::Services().ScheduleWizard(this, frames_services::TWizardMode::GenOnly, res)) return;
    AddLine(res);
}

void TEventActionsFrm::BitBtn4Click() {
    const QList<QListWidgetItem*> sel = lActions2->selectedItems();
    // Editing needs one definite row; with none or several selected nothing happens.
    if (sel.size() != 1) return;
    QListWidgetItem* item = sel.first();
    QString newItem, newTitle;
    // The result chooses the path: 2 puts newItem into the row, 0 falls back to a plain text
    // prompt that starts with the current text, and any other value leaves the row as it was.
    const int r = cv_editor::EditSpecialItem(item->text(), QString(), newItem, newTitle, false, false);
    if (r == 2) {
        item->setText(newItem);
    } else if (r == 0) {
        QString text = item->text();
        frames_services::Services().MyInputQuery(QStringLiteral("Edit"), QStringLiteral("Edit"), text);
        item->setText(text);
    }
}

void TEventActionsFrm::BitBtn9Click() {
    if (ui::service().messageBox(com_settings::LangStrings[31], QString(), ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    // The selection is returned as a separate list, so deleting does not disturb the loop;
    // deleting an item also takes it out of the widget.
    for (QListWidgetItem* item : lActions2->selectedItems()) delete item;
}

bool TEventActionsFrm::lActions2KeyDown(int AKey, Qt::KeyboardModifiers AShift) {
    if (AKey != Qt::Key_Delete) return false;
    // With a modifier held nothing is deleted, yet the key still counts as handled and goes no
    // further.
    if ((AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) BitBtn9Click();
    return true;
}

bool TEventActionsFrm::lActions2DragOver(QObject* ASource) const { return ASource == lActions2; }

// Moves the current row only, even when several are selected. The target index is taken before the
// row is removed, so a row dragged down lands after the item it was dropped on and one dragged up
// lands before it: in A B C D, dropping A on C gives B C A D, and dropping D on B gives A D B C.
void TEventActionsFrm::lActions2DragDrop(const QPoint& APoint) {
    const int from = lActions2->currentRow();
    if (from < 0) return;
    const QListWidgetItem* under = lActions2->itemAt(APoint);
    const int to = under ? lActions2->row(under) : lActions2->count() - 1;
    if (to == from) return;
    const QString caption = lActions2->item(from)->text();
    // takeItem hands the item over to the caller, so it has to be deleted here; only its text,
    // copied above, is put back.
    delete lActions2->takeItem(from);
    lActions2->insertItem(to, caption);
    lActions2->setCurrentRow(to);
}
