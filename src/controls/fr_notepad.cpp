/*
 * Builds a rich-text editor frame with a wrapping toolbar, a context menu and a modeless
 * find-and-replace dialog. Text comes in from the tab's stored RTF, from a file or from a plain
 * string, passes through hv_rtf or the plain-text loader into the editor's document, and goes back
 * to the tab as RTF only when SaveSettings is called. Toolbar handlers merge small formats into
 * the current selection. The dialog only emits signals; the frame searches and edits. A
 * process-wide register links frames to scheduler zones, so each frame must leave it before it
 * dies.
 */
#include "fr_notepad.h"

#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_scheduler_cmds.h"
#include "hv_inifile.h"
#include "hv_rtf.h"
#include "hv_utils_checked.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// A layout that fills rows left to right and wraps, like a flow panel.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* AParent) : QLayout(AParent) { setContentsMargins(2, 2, 2, 2); }
    // Deletes the layout items, not the widgets they wrap, which belong to their parent. The loop
    // ends because takeAt returns nullptr once index 0 is out of range.
    ~TFlowLayout() override {
        while (QLayoutItem* i = takeAt(0)) delete i;
    }
    void addItem(QLayoutItem* AItem) override { FItems.append(AItem); }
    int count() const override { return int(FItems.size()); }
    // QList::value gives nullptr for an index out of range, which is how Qt's layout code notices
    // the end of the items.
    QLayoutItem* itemAt(int I) const override { return FItems.value(I); }
    QLayoutItem* takeAt(int I) override { return I >= 0 && I < FItems.size() ? FItems.takeAt(I) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placement code, so the height reported and the rows really laid out
    // can't disagree. The zero height of the rectangle doesn't matter, as DoLayout never reads its
    // bottom.
    int heightForWidth(int W) const override { return DoLayout(QRect(0, 0, W, 0), true); }
    void setGeometry(const QRect& R) override {
        QLayout::setGeometry(R);
        DoLayout(R, false);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Wide enough for the largest single item plus margins, since the others can wrap below it.
    // The height needed for several rows comes from heightForWidth instead.
    QSize minimumSize() const override {
        QSize s;
        for (QLayoutItem* i : FItems) s = s.expandedTo(i->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Places the items, or only measures them when ATestOnly is set, and returns the total height
    // including margins. Example: width 100, margins 2 and four items of 24 by 24 start at x = 2,
    // 28, 54 and 80; the fourth would end at 104, past 98, so it moves to y = 28, and the result
    // is 28 + 24 + 2 = 54.
    int DoLayout(const QRect& R, bool ATestOnly) const {
        const QMargins m = contentsMargins();
        const QRect area = R.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x(), y = area.y(), line = 0;
        const int gap = 2;
        for (QLayoutItem* i : FItems) {
            const QSize h = i->sizeHint();
            // QRect::right() is the last column inside the rectangle, hence the + 1. Testing line
            // > 0 keeps the first item of a row where it is, so an item wider than the panel
            // doesn't leave an empty row above it.
            if (x + h.width() > area.right() + 1 && line > 0) {
                x = area.x();
                y += line + gap;
                line = 0;
            }
            if (!ATestOnly) i->setGeometry(QRect(QPoint(x, y), h));
            x += h.width() + gap;
            // The row is as high as its tallest item; the next row starts below that.
            line = std::max(line, h.height());
        }
        return y + line - R.y() + m.bottom();
    }
    QList<QLayoutItem*> FItems;
};

// Pairs of frame and zone, created on first use. The pointers are not owned: they stay valid
// because the frame's destructor removes its own entry.
std::vector<std::pair<TNotepadFr*, qint32>>& Register() {
    static std::vector<std::pair<TNotepadFr*, qint32>> r;
    return r;
}

} // namespace

// ---- TReplaceDialog -----------------------------------------------------------------------

TReplaceDialog::TReplaceDialog(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("ReplaceDialog1"));
    setWindowTitle(QStringLiteral("Replace"));
    // Not modal, so the user can go on editing and selecting in the notepad while the dialog is
    // open.
    setModal(false);
    auto* g = new QGridLayout(this);
    auto* l1 = new QLabel(QStringLiteral("Find what:"), this);
    auto* l2 = new QLabel(QStringLiteral("Replace with:"), this);
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edReplace = new QLineEdit(this);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    l1->setBuddy(edFind);
    l2->setBuddy(edReplace);
    cbMatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    cbMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
    cbWholeWord = new QCheckBox(QStringLiteral("Match whole word only"), this);
    cbWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
    btFindNext = new QPushButton(QStringLiteral("Find Next"), this);
    btFindNext->setObjectName(QStringLiteral("btFindNext"));
    // Enter in either text field starts a search, not a replacement.
    btFindNext->setDefault(true);
    btReplace = new QPushButton(QStringLiteral("Replace"), this);
    btReplace->setObjectName(QStringLiteral("btReplace"));
    btReplaceAll = new QPushButton(QStringLiteral("Replace All"), this);
    btReplaceAll->setObjectName(QStringLiteral("btReplaceAll"));
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    g->addWidget(l1, 0, 0);
    g->addWidget(edFind, 0, 1);
    g->addWidget(btFindNext, 0, 2);
    g->addWidget(l2, 1, 0);
    g->addWidget(edReplace, 1, 1);
    g->addWidget(btReplace, 1, 2);
    g->addWidget(cbWholeWord, 2, 0, 1, 2);
    g->addWidget(btReplaceAll, 2, 2);
    g->addWidget(cbMatchCase, 3, 0, 1, 2);
    g->addWidget(btCancel, 3, 2);
    connect(btFindNext, &QPushButton::clicked, this, [this] { emit OnFind(); });
    connect(btReplace, &QPushButton::clicked, this, [this] {
        // Set before the signal: the connected slot runs during the emit and reads ReplaceAll to
        // choose between one replacement and all of them.
        ReplaceAll = false;
        emit OnReplace();
    });
    connect(btReplaceAll, &QPushButton::clicked, this, [this] {
        ReplaceAll = true;
        emit OnReplace();
    });
    // Only hides the dialog, so the texts and options are still there the next time Execute shows
    // it.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString TReplaceDialog::FindText() const { return edFind->text(); }
void TReplaceDialog::SetFindText(const QString& S) { edFind->setText(S); }
QString TReplaceDialog::ReplaceText() const { return edReplace->text(); }
void TReplaceDialog::SetReplaceText(const QString& S) { edReplace->setText(S); }
bool TReplaceDialog::MatchCase() const { return cbMatchCase->isChecked(); }
void TReplaceDialog::SetMatchCase(bool B) { cbMatchCase->setChecked(B); }
bool TReplaceDialog::WholeWord() const { return cbWholeWord->isChecked(); }
void TReplaceDialog::SetWholeWord(bool B) { cbWholeWord->setChecked(B); }

void TReplaceDialog::Execute() {
    // show() changes nothing when the dialog is already visible; raise and activateWindow then
    // bring it forward, and the cursor goes to the search field in both cases.
    show();
    raise();
    activateWindow();
    edFind->setFocus();
}

// ---- TNotepadFr ---------------------------------------------------------------------------

const QString TNotepadFr::OpenFilter = QStringLiteral("Rich Text (RTF), TXT|*.rtf;*.txt|Any file|*.*");
// The order matters: SpeedButton4Click counts these filters from 1, so 1 means RTF and 2 means
// TXT.
const QString TNotepadFr::SaveFilter = QStringLiteral("RTF|*.rtf|TXT|*.txt");

TNotepadFr::TNotepadFr(QWidget* AParent) : QFrame(AParent) {
    setObjectName(QStringLiteral("NotepadFr"));
    setProperty(hv_utils::kFrameProperty, true);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* flow = new TFlowLayout(Panel1);
    // Makes one toolbar button with its icon taken from the program's resources. NoFocus keeps the
    // keyboard focus in the editor, so the user can click Bold and go on typing.
    auto button = [&](const char* AName, const char* AImage, const QString& AHint, bool ACheckable) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QLatin1String(AName));
        b->setIcon(QIcon(QStringLiteral(":/controls/notepad/%1.png").arg(QLatin1String(AImage))));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        b->setToolTip(AHint);
        b->setCheckable(ACheckable);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    SpeedButton5 = button("SpeedButton5", "open", QStringLiteral("Open"), false);
    SpeedButton4 = button("SpeedButton4", "save", QStringLiteral("Save"), false);
    SpeedButton2 = button("SpeedButton2", "bold", QStringLiteral("Bold"), false);
    SpeedButton1 = button("SpeedButton1", "italic", QStringLiteral("Italic"), false);
    SpeedButton3 = button("SpeedButton3", "underline", QStringLiteral("Underline"), false);
    SpeedButton6 = button("SpeedButton6", "list", QStringLiteral("Bullets"), false);
    cbFont = new QComboBox(Panel1);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFont->setMaxVisibleItems(16);
    cbFont->setMinimumContentsLength(14);
    cbFont->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbFontSize = new QComboBox(Panel1);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    for (int s : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26}) cbFontSize->addItem(QString::number(s));
    SpeedButton8 = button("SpeedButton8", "aleft", QStringLiteral("Align left"), false);
    SpeedButton9 = button("SpeedButton9", "acenter", QStringLiteral("Center"), false);
    SpeedButton7 = button("SpeedButton7", "aright", QStringLiteral("Align right"), false);
    // This list sets the order on screen; the flow layout places the widgets in the order they are
    // added.
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton5, SpeedButton4, SpeedButton2, SpeedButton1,
                                                     SpeedButton3, SpeedButton6, cbFont, cbFontSize, SpeedButton8,
                                                     SpeedButton9, SpeedButton7})
        flow->addWidget(w);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setTabChangesFocus(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(12);
    // The document's default font is what Init reads to preselect the two combo boxes, so it has
    // to be set before Init runs.
    RichEdit1->document()->setDefaultFont(f);
    RichEdit1->setFont(f);
    // Turns off QTextEdit's own context menu; the request arrives as a signal instead and opens
    // PopupMenu1.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the editor's keys, which go to RichEdit1 and not to this frame.
    RichEdit1->installEventFilter(this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(Panel1);
    v->addWidget(RichEdit1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [&](const char* AName, const QString& ACaption) {
        QAction* a = PopupMenu1->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        return a;
    };
    Undo1 = item("Undo1", QStringLiteral("Undo"));
    PopupMenu1->addSeparator();
    Cut1 = item("Cut1", QStringLiteral("Cut"));
    Copy1 = item("Copy1", QStringLiteral("Copy"));
    Paste1 = item("Paste1", QStringLiteral("Paste"));
    Delete1 = item("Delete1", QStringLiteral("Delete"));
    PopupMenu1->addSeparator();
    SelectAll1 = item("SelectAll1", QStringLiteral("Select All"));
    // The enabled states are worked out each time the menu is about to show, so they needn't be
    // kept up to date while the user edits.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TNotepadFr::PopupMenu1Popup);
    connect(Undo1, &QAction::triggered, RichEdit1, &QTextEdit::undo);
    connect(Cut1, &QAction::triggered, RichEdit1, &QTextEdit::cut);
    connect(Copy1, &QAction::triggered, RichEdit1, &QTextEdit::copy);
    connect(Paste1, &QAction::triggered, RichEdit1, &QTextEdit::paste);
    // textCursor() returns a copy, but a cursor edits the shared document, so the text is really
    // removed. Without a selection nothing happens.
    connect(Delete1, &QAction::triggered, this, [this] { RichEdit1->textCursor().removeSelectedText(); });
    connect(SelectAll1, &QAction::triggered, RichEdit1, &QTextEdit::selectAll);
    // For a scroll area such as QTextEdit the position is in viewport coordinates, so it must be
    // mapped through the viewport and not through the editor itself.
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(P)); });

    ReplaceDialog1 = new TReplaceDialog(this);
    connect(ReplaceDialog1, &TReplaceDialog::OnFind, this, &TNotepadFr::ReplaceDialog1Find);
    connect(ReplaceDialog1, &TReplaceDialog::OnReplace, this, &TNotepadFr::ReplaceDialog1Replace);

    connect(SpeedButton2, &QToolButton::clicked, this, &TNotepadFr::ToggleBold);
    connect(SpeedButton1, &QToolButton::clicked, this, &TNotepadFr::ToggleItalic);
    connect(SpeedButton3, &QToolButton::clicked, this, &TNotepadFr::ToggleUnderline);
    connect(SpeedButton6, &QToolButton::clicked, this, &TNotepadFr::ToggleBullets);
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignLeft); });
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignHCenter); });
    connect(SpeedButton7, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignRight); });
    connect(SpeedButton4, &QToolButton::clicked, this, &TNotepadFr::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TNotepadFr::SpeedButton5Click);
    // activated fires only when the user picks an entry. The setCurrentIndex calls in Init
    // therefore don't change the format of the text.
    connect(cbFont, &QComboBox::activated, this, [this](int) { cbFontChange(); });
    connect(cbFontSize, &QComboBox::activated, this, [this](int) { cbFontSizeChange(); });
}

// Without this the register would keep a dangling pointer that LoadNotepadTab would follow. A
// frame that was never registered is simply not found.
TNotepadFr::~TNotepadFr() { UnregisterNotepad(this); }

void TNotepadFr::Init() {
    com_settings::TranslateForm(this, QStringLiteral("Notepad.Captions"), false);
    // Cleared first, so calling Init again doesn't list the fonts twice.
    cbFont->clear();
    cbFont->addItems(QFontDatabase::families());
    const QFont f = RichEdit1->document()->defaultFont();
    // The family the editor really uses (a requested font the system lacks is replaced);
    // nothing is selected when that family is not listed.
    cbFont->setCurrentIndex(cbFont->findText(QFontInfo(f).family()));
    // The point size is matched as whole-number text: 12.0 gives "12", which is listed. A size
    // missing from the list, such as 13, leaves the selection as it is.
    const int si = cbFontSize->findText(QString::number(qRound(f.pointSizeF())));
    if (si >= 0) cbFontSize->setCurrentIndex(si);
}

void TNotepadFr::LoadSettings() {
    // Without a tab nothing is loaded and the editor keeps its content. The stored text may be RTF
    // or plain, as SetRichText tells them apart.
    if (T) SetRichText(T->NotepadContents);
}

void TNotepadFr::SaveSettings() {
    if (T) T->NotepadContents = GetRichText();
}

// Decides whether F names a file or is itself the text. An RTF file is parsed from its raw bytes;
// other content is decoded and handed to SetRichText, as is F when it names no existing file. A
// folder's path counts as text because of the isFile test.
void TNotepadFr::LoadTextOrFile(const QString& F) {
    QString text = F;
    const QFileInfo fi(F);
    if (!F.isEmpty() && fi.exists() && fi.isFile()) {
        // From here on F is known to be a file, so a failed open or read must end in an empty
        // editor and not show the path as its content.
        text.clear();
        QFile file(F);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            if (file.error() == QFileDevice::NoError) {
                // RTF files hold code-page bytes; anything else is text by its byte-order mark.
                if (hv_rtf::IsRtf(data)) {
                    // Stops repainting while the document is replaced. Each way out of this branch
                    // has to turn updates on again, or the editor would stay frozen on screen.
                    RichEdit1->setUpdatesEnabled(false);
                    if (hv_rtf::ReadRtf(data, RichEdit1->document())) {
                        FinishLoad();
                        RichEdit1->setUpdatesEnabled(true);
                        return;
                    }
                    RichEdit1->setUpdatesEnabled(true);
                }
                // Also reached when the data looked like RTF but ReadRtf failed; SetRichText then
                // makes its own attempt and falls back to plain text.
                text = hv_inifile::DecodeText(data);
            }
        }
    }
    SetRichText(text);
}

// fromLatin1 turns each byte into the character of the same number, so the RTF bytes pass into the
// string one for one.
QString TNotepadFr::GetRichText() const { return QString::fromLatin1(hv_rtf::WriteRtf(RichEdit1->document())); }

// Replaces the whole document with unformatted text. It doesn't set the palette colour or the
// caret; SetRichText calls FinishLoad for that.
void TNotepadFr::LoadPlain(const QString& AText) {
    QTextDocument* doc = RichEdit1->document();
    doc->clear();
    QTextCursor c(doc);
    c.insertText(AText);
}

void TNotepadFr::SetRichText(const QString& AText) {
    RichEdit1->setUpdatesEnabled(false);
    QTextDocument* doc = RichEdit1->document();
    // The parser runs only when the text looks like RTF. If it fails, LoadPlain clears the
    // document first, so nothing a failed parse may have left stays in front of the raw text.
    if (!hv_rtf::IsRtf(AText) || !hv_rtf::ReadRtf(AText, doc)) LoadPlain(AText);
    FinishLoad();
    RichEdit1->setUpdatesEnabled(true);
}

void TNotepadFr::FinishLoad() {
    QTextDocument* doc = RichEdit1->document();
    // All text in the text colour of the palette.
    QTextCursor all(doc);
    // Only the foreground is set in the merged format, so bold, fonts and sizes of the loaded text
    // survive. The colour is stored in the text, so a later palette change doesn't recolour it.
    all.select(QTextCursor::Document);
    QTextCharFormat cf;
    cf.setForeground(RichEdit1->palette().color(QPalette::Text));
    all.mergeCharFormat(cf);
    QTextCursor start(doc);
    start.movePosition(QTextCursor::Start);
    RichEdit1->setTextCursor(start);
    // Must come last: the colour merge above is itself an undoable edit, and Undo could otherwise
    // step back into the loading.
    doc->clearUndoRedoStacks();
}

// The format at the cursor decides the direction for the whole selection, so mixed text becomes
// uniform. Weights from DemiBold (600) up count as bold and go to Normal; a Medium 500 becomes
// Bold. With no selection the change applies to what is typed next.
void TNotepadFr::ToggleBold() {
    QTextCharFormat f;
    f.setFontWeight(RichEdit1->currentCharFormat().fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::ToggleItalic() {
    QTextCharFormat f;
    f.setFontItalic(!RichEdit1->currentCharFormat().fontItalic());
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::ToggleUnderline() {
    QTextCharFormat f;
    f.setFontUnderline(!RichEdit1->currentCharFormat().fontUnderline());
    RichEdit1->mergeCurrentCharFormat(f);
}

// Adds or removes bullets depending on whether the paragraph at the cursor's position is in a
// list, even if other selected paragraphs differ. The edit block makes the whole change one undo
// step.
void TNotepadFr::ToggleBullets() {
    QTextCursor c = RichEdit1->textCursor();
    c.beginEditBlock();
    if (QTextList* l = c.currentList()) {
        // Every paragraph of the selection leaves its list.
        QTextCursor s(RichEdit1->document());
        s.setPosition(c.selectionStart());
        const int end = c.selectionEnd();
        // The test includes a paragraph that starts exactly at the selection's end: with
        // paragraphs at 0 and 6, a selection from 0 to 6 changes both. Selected paragraphs outside
        // any list also lose their indent.
        for (QTextBlock b = s.block(); b.isValid() && b.position() <= end; b = b.next()) {
            if (QTextList* bl = b.textList()) bl->remove(b);
            QTextCursor bc(b);
            // Read after the removal on purpose. A format fetched earlier would still refer to the
            // list and put the paragraph back into it. QTextList::remove adds the list's indent to
            // the paragraph, which is why the indent is reset here.
            QTextBlockFormat bf = bc.blockFormat();
            bf.setIndent(0);
            bc.setBlockFormat(bf);
        }
        (void)l;
    } else {
        // Every paragraph the selection touches joins the new list, or just the current one when
        // nothing is selected.
        c.createList(QTextListFormat::ListDisc);
    }
    c.endEditBlock();
}

void TNotepadFr::SetAlignment(Qt::Alignment A) { RichEdit1->setAlignment(A); }

void TNotepadFr::cbFontChange() {
    QTextCharFormat f;
    // Only the family is set, so merging leaves size, weight and slant of the selected text alone.
    f.setFontFamilies({cbFont->currentText()});
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::cbFontSizeChange() {
    bool ok = false;
    int size = cbFontSize->currentText().trimmed().toInt(&ok);
    // Text that is empty or not a positive whole number falls back to 10; the cap below limits
    // large values to 1638.
    if (!ok || size <= 0) size = 10;
    QTextCharFormat f;
    f.setFontPointSize(std::min(size, 1638));
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::PopupMenu1Popup() {
    const bool sel = RichEdit1->textCursor().hasSelection();
    Undo1->setEnabled(RichEdit1->document()->isUndoAvailable());
    Cut1->setEnabled(sel);
    Copy1->setEnabled(sel);
    Delete1->setEnabled(sel);
    // mimeData() can return nullptr, so it is tested before use. Paste is offered only when the
    // clipboard holds text.
    const QMimeData* md = QApplication::clipboard()->mimeData();
    Paste1->setEnabled(md && md->hasText());
}

// Asks for a file name, picks the format from its extension and writes the document. This doesn't
// touch the tab's NotepadContents.
void TNotepadFr::SpeedButton4Click() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Save;
    r.filter = SaveFilter;
    // The filter of the last save (the picker does not report the one chosen in it, so a
    // name ending in ".txt" or ".rtf" decides, else the last filter).
    const int last = property("SaveFilterIndex").isValid() ? property("SaveFilterIndex").toInt() : 1;
    // Kept as a dynamic property of this frame, so each notepad remembers its own last format; a
    // new one starts with 1, RTF.
    r.filterIndex = last;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    QString fn = files.first();
    const QString ext = QFileInfo(fn).suffix().toLower();
    // With last = 2, "notes" is saved as text and "notes.rtf" as RTF. Any other extension, such as
    // "notes.doc", follows the last format and keeps its name.
    const bool txt = ext == QLatin1String("txt") || (ext != QLatin1String("rtf") && last == 2);
    setProperty("SaveFilterIndex", txt ? 2 : 1);
    // Done after the format is chosen, so a bare "notes" becomes "notes.txt" or "notes.rtf" to
    // match what is written into it.
    if (QFileInfo(fn).suffix().isEmpty()) fn += txt ? QStringLiteral(".txt") : QStringLiteral(".rtf");
    // Plain text is written as UTF-8 with a byte-order mark, which the loader reads back.
    const QByteArray data = txt ? hv_inifile::EncodeText(RichEdit1->toPlainText(), hv_inifile::TTextEncoding::Utf8Bom)
                                : hv_rtf::WriteRtf(RichEdit1->document());
    // WriteFileAtomic returns an error text, and an empty one means success.
    if (const QString error = hv_utils::WriteFileAtomic(fn, data); !error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Unable to save file %1 (%2)").arg(fn, error), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
}

// Loads a file chosen by the user. The document is replaced only after the file has been read in
// full, so a cancelled dialog or a read error leaves the current text alone. The tab itself
// changes only with the next SaveSettings.
void TNotepadFr::SpeedButton5Click() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = OpenFilter;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    const QString fn = files.first();
    QFile f(fn);
    QByteArray data;
    if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    // isOpen catches a failed open, and error() catches a read that broke off part way.
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to open file %1 (%2)").arg(fn, f.errorString()),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    QTextDocument* doc = RichEdit1->document();
    if (!hv_rtf::IsRtf(data) || !hv_rtf::ReadRtf(data, doc)) LoadPlain(hv_inifile::DecodeText(data));
}

// Starts at the end of the selection, or at 0 when there is only a caret. Searching "abc" in
// "abcabc" selects 0 to 3, then 3 to 6, and then returns false. Since each match is left selected,
// repeated calls move forward through the text.
bool TNotepadFr::FindNext() {
    const QString what = ReplaceDialog1->FindText();
    QTextDocument::FindFlags fl;
    if (ReplaceDialog1->MatchCase()) fl |= QTextDocument::FindCaseSensitively;
    if (ReplaceDialog1->WholeWord()) fl |= QTextDocument::FindWholeWords;
    const QTextCursor c = RichEdit1->textCursor();
    const int from = c.hasSelection() ? c.selectionEnd() : 0;
    const QTextCursor found = RichEdit1->document()->find(what, from, fl);
    if (found.isNull()) return false;
    RichEdit1->setTextCursor(found);
    return true;
}

namespace {
// Doesn't search by itself. Yes drops the selection, which makes the next FindNext start at 0; No
// keeps it, so the next search goes on from the same place.
void AskRestart(QTextEdit* AEdit) {
    if (hv_utils::MyMessageBox(QStringLiteral("Restart search from the beginning?"), QStringLiteral("Search"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
        QTextCursor c = AEdit->textCursor();
        c.clearSelection();
        // The cursor above is a copy, so the cleared selection takes effect only once it is handed
        // back to the editor.
        AEdit->setTextCursor(c);
    }
}
} // namespace

void TNotepadFr::ReplaceDialog1Find() {
    if (ReplaceDialog1->FindText().isEmpty()) return;
    if (!FindNext()) AskRestart(RichEdit1);
}

void TNotepadFr::ReplaceDialog1Replace() {
    const QString what = ReplaceDialog1->FindText();
    if (what.isEmpty()) return;
    if (!ReplaceDialog1->ReplaceAll) {
        // A single Replace finds and replaces in one click: FindNext selects the match, and
        // inserting text over a selection replaces it.
        if (!FindNext()) {
            AskRestart(RichEdit1);
            return;
        }
        QTextCursor c = RichEdit1->textCursor();
        c.insertText(ReplaceDialog1->ReplaceText());
        // Moves the visible caret behind the inserted text with nothing selected.
        RichEdit1->setTextCursor(c);
        return;
    }
    QTextDocument::FindFlags fl;
    if (ReplaceDialog1->MatchCase()) fl |= QTextDocument::FindCaseSensitively;
    if (ReplaceDialog1->WholeWord()) fl |= QTextDocument::FindWholeWords;
    QTextDocument* doc = RichEdit1->document();
    QTextCursor edit(doc);
    // The edit block covers the whole document, so replacements made through the other cursors
    // below also count, and one Undo takes them all back.
    edit.beginEditBlock();
    int pos = 0;
    // Runs from the start of the document wherever the caret is. Replacing "a" with "aa" in "aba"
    // inserts at 0 and continues at 2, finds the next "a" at 3, continues at 5 and stops with
    // "aabaa".
    for (;;) {
        QTextCursor found = doc->find(what, pos, fl);
        if (found.isNull()) break;
        found.insertText(ReplaceDialog1->ReplaceText());
        // Continue right after the inserted text, so a replacement holding the text ends.
        pos = found.position();
    }
    edit.endEditBlock();
}

void TNotepadFr::FrameResize() {
    // The toolbar gets exactly the height its wrapped rows need at the current width. The frame's
    // layout has no margins, so the frame's width is also the panel's. max keeps the width at 1 or
    // more.
    if (Panel1->layout()) Panel1->setFixedHeight(Panel1->layout()->heightForWidth(std::max(width(), 1)));
}

void TNotepadFr::resizeEvent(QResizeEvent* AEvent) {
    QFrame::resizeEvent(AEvent);
    FrameResize();
}

bool TNotepadFr::eventFilter(QObject* AObj, QEvent* AEvent) {
    const QEvent::Type t = AEvent->type();
    // Key presses are passed to FEditKeys as well, because its answer at the release decides
    // whether that release may open the dialog.
    if (AObj == RichEdit1 && (t == QEvent::KeyPress || t == QEvent::ShortcutOverride)) FEditKeys.Track(static_cast<QKeyEvent*>(AEvent));
    if (AObj == RichEdit1 && t == QEvent::KeyRelease && FEditKeys.Track(static_cast<QKeyEvent*>(AEvent))) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // Masking leaves out flags such as the keypad one, so the comparison means Ctrl and no
        // other modifier. Ctrl must still be down when F or H is released.
        const Qt::KeyboardModifiers m = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (m == Qt::ControlModifier && (k->key() == Qt::Key_F || k->key() == Qt::Key_H)) ReplaceDialog1->Execute();
    }
    // The event is passed on in every case, so the editor still handles the keys itself.
    return QFrame::eventFilter(AObj, AEvent);
}

// ---- The scheduler's notepads ---------------------------------------------------------------

void RegisterNotepad(TNotepadFr* AFrame, qint32 AZone) {
    if (!AFrame) return;
    // Removes an earlier entry first, so a frame is listed once at most and registering it again
    // moves it to the new zone.
    UnregisterNotepad(AFrame);
    Register().emplace_back(AFrame, AZone);
    InstallNotepadCommand();
}

void UnregisterNotepad(TNotepadFr* AFrame) {
    auto& r = Register();
    // Compares pointers only and never follows them, so it can be called from the frame's
    // destructor and for frames that aren't listed.
    r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& e) { return e.first == AFrame; }), r.end());
}

bool LoadNotepadTab(qint32 AZone, const QString& ACaption, const QString& AContent) {
    // The first match in order of registration gets the content, and later frames with the same
    // zone and caption are left alone. Frames without a tab are skipped, as they have no caption
    // to compare.
    for (const auto& [frame, zone] : Register())
        if (zone == AZone && frame->T && frame->T->Caption.compare(ACaption, Qt::CaseInsensitive) == 0) {
            frame->LoadTextOrFile(AContent);
            return true;
        }
    return false;
}

// A plain assignment, so calling it for each registered frame does no harm.
void InstallNotepadCommand() { cv_scheduler::CommandServices().LoadNotepad = LoadNotepadTab; }
