/*
 * Makes the controls readable and operable for screen readers through Qt's accessibility
 * interfaces. Constructing a control installs one factory. When Qt asks for a widget's accessible
 * object, the factory picks the wrapper that fits the control's class or the interfaces it
 * implements. Wrappers keep no copy of the control's data: each query finds the live control
 * again, asks it for name, value or state, and adds what Qt knows of the widget. Line edits and
 * memos share one text splitter for queries by character, word, sentence or line. The controls'
 * own small methods, which supply some of those answers, come last.
 */
#include "HvAccessibleControls.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>

QString THvAccessibleProps::AccName() const {
    // An associated label wins even when its text is empty; AccessibleName is not tried then. The
    // empty name goes back to THvAccessibleBase::text, which falls back to the widget's
    // accessibleName.
    if (AssociateLabel) return AssociateLabel->text();
    return AccessibleName;
}

namespace {

// ---------------------------------------------------------------------------- base

// The accessible object of one control: name, value, description and role from the control
// (IHvAccessible; a control without a name of its own answers the widget's accessibleName),
// the state Qt gives the widget with the control's additions, the location of the control's
// outer rectangle. The control is looked up at each query, so an answer given while the
// control is being destroyed (its own part already gone) is an empty one.
class THvAccessibleBase : public QAccessibleWidget {
public:
    THvAccessibleBase(QWidget* AWidget, QAccessible::Role ARole) : QAccessibleWidget(AWidget, ARole) {}

    QString text(QAccessible::Text t) const override {
        const IHvAccessible* c = Control();
        if (!c) return QString();
        // Only name, value and description are answered. Other kinds of text, such as help or
        // accelerator, come back empty rather than from Qt's own widget answer.
        switch (t) {
        case QAccessible::Name: {
            const QString name = c->AccName();
            return name.isEmpty() ? widget()->accessibleName() : name;
        }
        case QAccessible::Value: return c->AccValue();
        case QAccessible::Description: return c->AccDescription();
        default: return QString();
        }
    }
    QAccessible::Role role() const override {
        const IHvAccessible* c = Control();
        // The control is asked each time, so a role that changes at run time is reported at once.
        // The role given to the constructor is kept by Qt's base class and not read here.
        return c ? c->AccRole() : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        if (!isValid()) return QAccessible::State();
        QAccessible::State s = QAccessibleWidget::state();
        if (const IHvAccessible* c = Control()) {
            // The control can only switch these three flags on. A flag Qt has already set stays
            // set when the control answers false, and other flags in the control's answer are
            // dropped. Wrappers that need more flags set them in their own state(), after calling
            // this one.
            const QAccessible::State add = c->AccState();
            s.focused = s.focused || add.focused;
            s.checkable = s.checkable || add.checkable;
            s.checked = s.checked || add.checked;
        }
        return s;
    }
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QWidget* w = widget();
        // Accessible rectangles are in screen coordinates, so the widget's own origin is mapped to
        // the screen and the size is taken unchanged.
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    // Qt's own answers, none once the control is being destroyed.
    int childCount() const override { return isValid() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int AIndex) const override {
        return isValid() ? QAccessibleWidget::child(AIndex) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override {
        return isValid() ? QAccessibleWidget::indexOfChild(AChild) : -1;
    }
    QAccessibleInterface* parent() const override { return isValid() ? QAccessibleWidget::parent() : nullptr; }
    QAccessibleInterface* focusChild() const override { return isValid() ? QAccessibleWidget::focusChild() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation AMatch) const override {
        if (!isValid()) return {};
        return QAccessibleWidget::relations(AMatch);
    }
    QWindow* window() const override { return isValid() ? QAccessibleWidget::window() : nullptr; }
    QColor foregroundColor() const override { return isValid() ? QAccessibleWidget::foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return isValid() ? QAccessibleWidget::backgroundColor() : QColor(); }
    QStringList actionNames() const override { return isValid() ? QAccessibleWidget::actionNames() : QStringList(); }
    void doAction(const QString& AName) override {
        if (isValid()) QAccessibleWidget::doAction(AName);
    }
    QStringList keyBindingsForAction(const QString& AName) const override {
        return isValid() ? QAccessibleWidget::keyBindingsForAction(AName) : QStringList();
    }

protected:
    // IHvAccessible is an interface beside the widget class, so it is reached by a dynamic_cast
    // across from the QObject. Once destruction has got down to the plain widget the cast fails,
    // and callers must take null as "no control".
    const IHvAccessible* Control() const { return isValid() ? dynamic_cast<const IHvAccessible*>(object()) : nullptr; }
    // The counterpart of Control() for a concrete control class, with the same rule: the result
    // may be null and must be checked at each use.
    template <class T> T* As() const { return isValid() ? qobject_cast<T*>(object()) : nullptr; }
};

// Text offsets to a cursor over a document the way Qt's own text widgets do it: an offset
// outside the document leaves the cursor where it was.
QString CursorText(QTextCursor ACursor, int AStart, int AEnd) {
    // A document counts one paragraph separator more than its visible text, so the last valid
    // position is one less than the count: "ab" counts 3 and its positions run from 0 to 2. The
    // cursor is a copy, so moving it here leaves the control's caret alone.
    const int last = ACursor.document()->characterCount() - 1;
    if (AStart >= 0 && AStart <= last) ACursor.setPosition(AStart, QTextCursor::MoveAnchor);
    // KeepAnchor turns the move into a selection from the anchor to AEnd. With AStart out of range
    // the anchor stays where the cursor had it: a caret at 5 with no selection, AStart -1 and AEnd
    // 3 gives the text from 3 to 5.
    if (AEnd >= 0 && AEnd <= last) ACursor.setPosition(AEnd, QTextCursor::KeepAnchor);
    // Qt marks paragraph breaks in selected text with U+2029; callers get line feeds instead, one
    // character for one, so offsets still fit.
    return ACursor.selectedText().replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------- text pieces

// The piece of a text at, before or after an offset, the way screen readers ask for it
// (ADirection -1 before, 0 at, 1 after): characters, words and sentences as Unicode segments
// them, lines and paragraphs ending after their line feed, no boundary the whole text. An
// offset outside the text, or no such piece, gives nothing with the range -1, -1. Every
// search ends: Qt's own answer loops for ever at the end of a line edit's text.
QString TextAround(const QString& AText, int AOffset, QAccessible::TextBoundaryType ABoundary, int ADirection,
                   int* AStart, int* AEnd) {
    *AStart = *AEnd = -1;
    const int len = int(AText.size());
    // The offset just past the last character is allowed, since a caret can stand there. Only a
    // search backwards finds a piece from it; the other two directions answer nothing.
    if (AOffset < 0 || AOffset > len) return QString();
    if (ABoundary == QAccessible::NoBoundary) {
        if (ADirection != 0) return QString();
        *AStart = 0;
        *AEnd = len;
        return AText;
    }
    // The piece holding position APos (0 <= APos < len).
    std::function<void(int, int&, int&)> pieceAt;
    // The finder is declared out here because pieceAt refers to it and is called after the branch
    // that creates it has ended. The lambdas capture by reference, so neither may outlive this
    // call.
    std::unique_ptr<QTextBoundaryFinder> finder;
    if (ABoundary == QAccessible::LineBoundary || ABoundary == QAccessible::ParagraphBoundary) {
        pieceAt = [&](int APos, int& S, int& E) {
            // Position 0 is handled apart because lastIndexOf takes a start of -1 as the end of
            // the text, not as "nothing before". In "ab\ncd", position 1 gives the piece 0 to 3,
            // line feed included, and position 3 gives 3 to 5. A line feed belongs to the line it
            // ends, hence the search from APos - 1.
            S = APos == 0 ? 0 : int(AText.lastIndexOf(QLatin1Char('\n'), APos - 1)) + 1;
            const int nl = int(AText.indexOf(QLatin1Char('\n'), APos));
            E = nl < 0 ? len : nl + 1;
        };
    } else {
        // Whatever is not a line, paragraph, word or sentence is split by grapheme, so a surrogate
        // pair or a letter with its combining mark stays one piece, although its range is longer
        // than 1.
        const QTextBoundaryFinder::BoundaryType type = ABoundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                     : ABoundary == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                                                                 : QTextBoundaryFinder::Grapheme;
        finder = std::make_unique<QTextBoundaryFinder>(type, AText);
        // Spaces between words are pieces too. "one two" splits into 0 to 3, 3 to 4 and 4 to 7, so
        // the piece after offset 0 is the single space.
        pieceAt = [&](int APos, int& S, int& E) {
            QTextBoundaryFinder& f = *finder;
            f.setPosition(APos);
            S = f.isAtBoundary() ? APos : int(f.toPreviousBoundary());
            // toPreviousBoundary moves the finder, so it is put back on APos before the search
            // forward. Without this the end could be found from the wrong place.
            f.setPosition(APos);
            E = int(f.toNextBoundary());
            if (S < 0) S = 0;
            // When the finder has no usable next boundary (it answers -1), the piece is cut to one
            // character. E is thus greater than APos in every case, which a step to the following
            // piece relies on.
            if (E <= APos || E > len) E = std::min(len, APos + 1);
        };
    }
    int s = 0, e = 0;
    if (ADirection == 0) {
        if (AOffset >= len) return QString();
        pieceAt(AOffset, s, e);
    } else if (ADirection < 0) {
        // Starting from len covers the offset at the end of the text: nothing holds that position,
        // so the piece before it is the last one. For an empty text s0 stays 0 and nothing is
        // found.
        int s0 = len;
        if (AOffset < len) pieceAt(AOffset, s0, e);
        if (s0 <= 0) {
            // Nothing before the first piece: as Qt answers it, the range ends at 0.
            if (AOffset > 0) *AEnd = 0;
            return QString();
        }
        // The position just before the current piece lies in the previous one. With "ab\ncd" by
        // lines and offset 4, the current piece starts at 3, and position 2 yields 0 to 3.
        pieceAt(s0 - 1, s, e);
    } else {
        if (AOffset >= len) return QString();
        int e0 = 0;
        pieceAt(AOffset, s, e0);
        // The current piece is the last, so none follows. This also keeps the next call within
        // pieceAt's precondition that the position is below len.
        if (e0 >= len) return QString();
        pieceAt(e0, s, e);
    }
    *AStart = s;
    *AEnd = e;
    return AText.mid(s, e - s);
}

// ---------------------------------------------------------------------------- line texts

// The text of a QLineEdit (THvEdit itself, or the edit field of THvNumberBox); a hidden text
// (echo mode not Normal) is never given out.
class TLineTextAccessible : public THvAccessibleBase,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    using THvAccessibleBase::THvAccessibleBase;

    // Each interface is a base class with its own place in the object. The static_cast moves the
    // pointer there before it becomes a void*; returning plain this would hand out the wrong part
    // of the object.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return THvAccessibleBase::interface_cast(t);
    }

    // Text.
    void selection(int AIndex, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = 0;
        const QLineEdit* e = Line();
        // A line edit has at most one selection, so only index 0 is known. With nothing selected
        // selectionStart() is -1 and the selected text is empty, which makes the range -1, -1.
        if (!e || AIndex != 0) return;
        *AStart = e->selectionStart();
        *AEnd = *AStart + int(e->selectedText().size());
    }
    int selectionCount() const override {
        const QLineEdit* e = Line();
        return e && e->hasSelectedText() ? 1 : 0;
    }
    // With a single selection possible, adding one replaces the present one.
    void addSelection(int AStart, int AEnd) override { setSelection(0, AStart, AEnd); }
    void removeSelection(int AIndex) override {
        if (QLineEdit* e = Line(); e && AIndex == 0) e->deselect();
    }
    void setSelection(int AIndex, int AStart, int AEnd) override {
        // QLineEdit wants a start and a length, not two offsets: 2 and 5 become start 2, length 3.
        // An end before the start gives a negative length, which selects backwards.
        if (QLineEdit* e = Line(); e && AIndex == 0) e->setSelection(AStart, AEnd - AStart);
    }
    int cursorPosition() const override {
        const QLineEdit* e = Line();
        return e ? e->cursorPosition() : 0;
    }
    void setCursorPosition(int APosition) override {
        if (QLineEdit* e = Line()) e->setCursorPosition(APosition);
    }
    QString text(int AStart, int AEnd) const override {
        const QLineEdit* e = Line();
        // The order check is needed because mid() reads a negative length as "to the end of the
        // text", so a reversed range would return far more than was asked for.
        if (!e || AStart > AEnd || e->echoMode() != QLineEdit::Normal) return QString();
        return e->text().mid(AStart, AEnd - AStart);
    }
    QString textBeforeOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, -1, S, E);
    }
    QString textAfterOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, 1, S, E);
    }
    QString textAtOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, 0, S, E);
    }
    int characterCount() const override {
        const QLineEdit* e = Line();
        return e ? int(e->text().size()) : 0;
    }
    int offsetAtPoint(const QPoint& APoint) const override {
        QLineEdit* e = Line();
        return e ? e->cursorPositionAt(e->mapFromGlobal(APoint)) : -1;
    }
    void scrollToSubstring(int AStart, int AEnd) override {
        if (QLineEdit* e = Line()) {
            // The order matters: the first move scrolls the end into view, the second the start.
            // If the range is wider than the field, the start is what stays visible. The caret is
            // left at AStart.
            e->setCursorPosition(AEnd);
            e->setCursorPosition(AStart);
        }
    }
    QString attributes(int AOffset, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = AOffset;
        return QString();
    }

    // Editable text.
    void deleteText(int AStart, int AEnd) override {
        // The edit is made on a copy of the text, and setText then replaces the whole content. The
        // caret therefore goes to the end and the undo history is cleared, here as in the insert
        // and replace methods.
        if (QLineEdit* e = Line()) e->setText(e->text().remove(AStart, AEnd - AStart));
    }
    void insertText(int AOffset, const QString& AText) override {
        if (QLineEdit* e = Line()) e->setText(e->text().insert(AOffset, AText));
    }
    void replaceText(int AStart, int AEnd, const QString& AText) override {
        if (QLineEdit* e = Line()) e->setText(e->text().replace(AStart, AEnd - AStart, AText));
    }

protected:
    // The line edit holding the text (none once the control is gone).
    virtual QLineEdit* Line() const = 0;

private:
    // The common path of the three offset queries; ADirection alone tells them apart. Hidden text
    // is stopped here, before it can be split.
    QString Around(int AOffset, QAccessible::TextBoundaryType B, int ADirection, int* S, int* E) const {
        const QLineEdit* e = Line();
        if (!e || e->echoMode() != QLineEdit::Normal) {
            *S = *E = -1;
            return QString();
        }
        // An offset of -2 is replaced by the caret position. Other negative offsets go on to
        // TextAround, which answers them with nothing.
        return TextAround(e->text(), AOffset == -2 ? e->cursorPosition() : AOffset, B, ADirection, S, E);
    }
};

// ---------------------------------------------------------------------------- THvEdit

class TEditAccessible : public TLineTextAccessible {
public:
    explicit TEditAccessible(THvEdit* AEdit) : TLineTextAccessible(AEdit, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = TLineTextAccessible::state();
        if (const QLineEdit* e = Line()) {
            // As Qt answers for a line edit: editable, and read-only when it is.
            s.editable = true;
            s.readOnly = e->isReadOnly();
            // Any echo mode but Normal counts as a password field, in step with the checks that
            // keep the text back.
            s.passwordEdit = e->echoMode() != QLineEdit::Normal;
            s.selectableText = true;
        }
        return s;
    }
    QRect characterRect(int AOffset) const override {
        THvEdit* e = As<THvEdit>();
        if (!e) return QRect();
        // Measured from the caret, which QLineEdit places with its scrolling and margins.
        const QString shown = e->displayText();
        const QFontMetrics fm(e->font());
        const int o = qBound(0, AOffset, int(shown.size()));
        const QRect caret = e->CaretRect();
        // The caret's place is known, so the character is found by the difference of two text
        // widths. With the caret at x 50 after 16 pixels of text, and 24 pixels of text before the
        // wanted character, x is 50 + 24 - 16 = 58. The displayed text is measured, so masked
        // fields fit what is on screen.
        const int x = caret.center().x() + fm.horizontalAdvance(shown.left(o)) -
                      fm.horizontalAdvance(shown.left(qBound(0, e->cursorPosition(), int(shown.size()))));
        // Past the last character there is nothing to measure, so the rectangle has width 0 at the
        // end of the text.
        const int w = o < shown.size() ? fm.horizontalAdvance(shown.at(o)) : 0;
        return QRect(e->mapToGlobal(QPoint(x, caret.top())), QSize(w, caret.height()));
    }

protected:
    QLineEdit* Line() const override { return As<THvEdit>(); }
};

// ---------------------------------------------------------------------------- THvComboBox

// Children: the drop-down list and, when the box is editable, its edit field. Actions: show
// (or hide) the list.
class TComboAccessible : public THvAccessibleBase {
public:
    explicit TComboAccessible(THvComboBox* ABox) : THvAccessibleBase(ABox, QAccessible::ComboBox) {}

    int childCount() const override {
        const QComboBox* b = Box();
        if (!b) return 0;
        // The list is child 0 and the edit field child 1. childCount, child and indexOfChild must
        // keep to this same order, or a screen reader moving from child to parent and back lands
        // on the wrong element.
        return b->lineEdit() ? 2 : 1;
    }
    QAccessibleInterface* child(int AIndex) const override {
        const QComboBox* b = Box();
        if (!b) return nullptr;
        if (AIndex == 0) return QAccessible::queryAccessibleInterface(b->view());
        if (AIndex == 1 && b->lineEdit()) return QAccessible::queryAccessibleInterface(b->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override {
        const QComboBox* b = Box();
        if (!b || !AChild) return -1;
        if (AChild->object() == b->view()) return 0;
        if (b->lineEdit() && AChild->object() == b->lineEdit()) return 1;
        return -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = THvAccessibleBase::state();
        if (const QComboBox* b = Box()) {
            s.expandable = true;
            // Whether the list is open is read from its view rather than stored, and doAction
            // decides between showing and hiding by the same test, so state and action agree.
            s.expanded = b->view()->isVisible();
        }
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& AName) override {
        QComboBox* b = Box();
        if (!b) return;
        // Both names do the same thing, a toggle of the list. Any other name goes on to the
        // widget's own actions, such as setting the focus, even though actionNames does not list
        // them.
        if (AName == showMenuAction() || AName == pressAction()) {
            if (b->view()->isVisible()) b->hidePopup();
            else b->showPopup();
        } else {
            THvAccessibleBase::doAction(AName);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    THvComboBox* Box() const { return As<THvComboBox>(); }
};

// ---------------------------------------------------------------------------- THvNumberBox

// The value (value, minimum, maximum, step as the plain box answers them) and the text of its
// edit field.
class TNumberAccessible : public TLineTextAccessible, public QAccessibleValueInterface {
public:
    explicit TNumberAccessible(THvNumberBox* ABox) : TLineTextAccessible(ABox, QAccessible::EditableText) {}

    // Adds the value interface and passes other requests up the chain, so the number box offers
    // value, text and editable text in one object.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return TLineTextAccessible::interface_cast(t);
    }
    // The edit field is part of the box, not a child of its own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Value.
    QVariant currentValue() const override { return Property("value"); }
    void setCurrentValue(const QVariant& AValue) override {
        // Setting goes through the property's setter, so the spin box applies its own limits to
        // the value, as for any other caller.
        if (THvNumberBox* b = As<THvNumberBox>()) b->setProperty("value", AValue);
    }
    QVariant maximumValue() const override { return Property("maximum"); }
    QVariant minimumValue() const override { return Property("minimum"); }
    QVariant minimumStepSize() const override { return Property("stepSize"); }

    QRect characterRect(int AOffset) const override {
        QLineEdit* e = Line();
        QAccessibleInterface* field = e ? QAccessible::queryAccessibleInterface(e) : nullptr;
        // The field's own accessible object does the measuring, because it knows the field's
        // scrolling and margins. Without a field, or without a text interface on it, the rectangle
        // is empty.
        return field && field->textInterface() ? field->textInterface()->characterRect(AOffset) : QRect();
    }

protected:
    // This is what connects the inherited text methods to the number box: they work on its inner
    // editor, while the object itself still stands for the whole box.
    QLineEdit* Line() const override {
        const THvNumberBox* b = As<THvNumberBox>();
        return b ? b->Editor() : nullptr;
    }

private:
    QVariant Property(const char* AName) const {
        const THvNumberBox* b = As<THvNumberBox>();
        return b ? b->property(AName) : QVariant();
    }
};

// ---------------------------------------------------------------------------- THvMemo

// The text of a QPlainTextEdit's document, offsets counted as its cursor counts them.
class TMemoAccessible : public THvAccessibleBase,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(THvMemo* AMemo) : THvAccessibleBase(AMemo, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return THvAccessibleBase::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = THvAccessibleBase::state();
        if (const THvMemo* m = Memo()) {
            s.readOnly = m->isReadOnly();
            // Here editable is the opposite of read-only, whereas TEditAccessible sets editable in
            // both cases.
            s.editable = !m->isReadOnly();
            s.multiLine = true;
            s.selectableText = true;
        }
        return s;
    }

    void selection(int AIndex, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = 0;
        const THvMemo* m = Memo();
        if (!m || AIndex != 0) return;
        const QTextCursor c = m->textCursor();
        if (!c.hasSelection()) return;
        *AStart = c.selectionStart();
        *AEnd = c.selectionEnd();
    }
    int selectionCount() const override {
        const THvMemo* m = Memo();
        return m && m->textCursor().hasSelection() ? 1 : 0;
    }
    void addSelection(int AStart, int AEnd) override { setSelection(0, AStart, AEnd); }
    void removeSelection(int AIndex) override {
        THvMemo* m = Memo();
        if (!m || AIndex != 0) return;
        QTextCursor c = m->textCursor();
        c.clearSelection();
        // textCursor() returns a copy, so a change has no effect on the memo until it is set back.
        // The same holds for the other methods here that move the caret or the selection.
        m->setTextCursor(c);
    }
    void setSelection(int AIndex, int AStart, int AEnd) override {
        THvMemo* m = Memo();
        if (!m || AIndex != 0) return;
        QTextCursor c = m->textCursor();
        // Both ends are checked before anything is moved; one bad offset leaves the present
        // selection as it is. text() is more lenient and skips only the bad end.
        if (!Inside(AStart) || !Inside(AEnd)) return;
        c.setPosition(AStart);
        c.setPosition(AEnd, QTextCursor::KeepAnchor);
        m->setTextCursor(c);
    }
    int cursorPosition() const override {
        const THvMemo* m = Memo();
        return m ? m->textCursor().position() : 0;
    }
    void setCursorPosition(int APosition) override {
        THvMemo* m = Memo();
        if (!m || !Inside(APosition)) return;
        QTextCursor c = m->textCursor();
        c.setPosition(APosition);
        m->setTextCursor(c);
    }
    QString text(int AStart, int AEnd) const override {
        const THvMemo* m = Memo();
        return m ? CursorText(m->textCursor(), AStart, AEnd) : QString();
    }
    QString textBeforeOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, -1, S, E);
    }
    QString textAfterOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, 1, S, E);
    }
    QString textAtOffset(int AOffset, QAccessible::TextBoundaryType B, int* S, int* E) const override {
        return Around(AOffset, B, 0, S, E);
    }
    int characterCount() const override {
        const THvMemo* m = Memo();
        // The document's count includes its final paragraph separator, which is not part of the
        // text: "ab" counts 3 and is reported as 2, an empty memo as 0.
        return m ? m->document()->characterCount() - 1 : 0;
    }
    QRect characterRect(int AOffset) const override {
        const THvMemo* m = Memo();
        if (!m || !Inside(AOffset)) return QRect();
        QTextCursor c(m->document());
        c.setPosition(AOffset);
        QRect r = m->cursorRect(c);
        // cursorRect gives the place and height of a caret, not of a character, so the width is
        // taken from the font. At the end of the text no character follows, and the caret's own
        // width is kept.
        if (AOffset < characterCount()) {
            const QChar ch = m->document()->characterAt(AOffset);
            r.setWidth(QFontMetrics(m->font()).horizontalAdvance(ch));
        }
        // cursorRect answers in viewport coordinates. Mapping from the memo itself would be off by
        // its frame; offsetAtPoint goes the opposite way through the same viewport.
        return QRect(m->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& APoint) const override {
        const THvMemo* m = Memo();
        return m ? m->cursorForPosition(m->viewport()->mapFromGlobal(APoint)).position() : -1;
    }
    void scrollToSubstring(int AStart, int AEnd) override {
        THvMemo* m = Memo();
        if (!m || !Inside(AStart) || !Inside(AEnd)) return;
        QTextCursor c = m->textCursor();
        // As in the line edit, the end is shown first and the start last, so the start wins when
        // both do not fit. The caret ends at AStart.
        c.setPosition(AEnd);
        m->setTextCursor(c);
        m->ensureCursorVisible();
        c.setPosition(AStart);
        m->setTextCursor(c);
        m->ensureCursorVisible();
    }
    QString attributes(int AOffset, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = AOffset;
        return QString();
    }

    void deleteText(int AStart, int AEnd) override { replaceText(AStart, AEnd, QString()); }
    void insertText(int AOffset, const QString& AText) override { replaceText(AOffset, AOffset, AText); }
    void replaceText(int AStart, int AEnd, const QString& AText) override {
        THvMemo* m = Memo();
        if (!m || !Inside(AStart) || !Inside(AEnd)) return;
        // A separate cursor on the document does the work, so the caret is not used for the edit.
        // insertText removes the selected range first; an empty AText therefore deletes, and an
        // empty range just inserts, which is how the two methods above use this one.
        QTextCursor c(m->document());
        c.setPosition(AStart);
        c.setPosition(AEnd, QTextCursor::KeepAnchor);
        c.insertText(AText);
    }

private:
    THvMemo* Memo() const { return As<THvMemo>(); }
    // The position after the last character counts as inside, because a caret may stand there and
    // text may be inserted there.
    bool Inside(int AOffset) const { return AOffset >= 0 && AOffset <= characterCount(); }
    QString Around(int AOffset, QAccessible::TextBoundaryType B, int ADirection, int* S, int* E) const {
        const THvMemo* m = Memo();
        if (!m) {
            *S = *E = -1;
            return QString();
        }
        // The plain text has one line feed for each paragraph break, so its offsets match the
        // document's cursor positions: with lines "ab" and "cd", the c is at 3 in both.
        return TextAround(m->toPlainText(), AOffset == -2 ? cursorPosition() : AOffset, B, ADirection, S, E);
    }
};

// ---------------------------------------------------------------------------- values

// A slider's value: the control's own (THvTrackBar's position, TLBar's Value, THvTrack's
// position).
class TValueAccessible : public THvAccessibleBase, public QAccessibleValueInterface {
public:
    TValueAccessible(QWidget* AControl, QAccessible::Role ARole) : THvAccessibleBase(AControl, ARole) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return THvAccessibleBase::interface_cast(t);
    }
    QVariant currentValue() const override { return Value() ? Value()->AccCurrentValue() : QVariant(); }
    void setCurrentValue(const QVariant& AValue) override {
        // The new value is handed over as it came; the control behind the interface decides how to
        // convert and apply it.
        if (IHvAccessibleValue* v = Value()) v->AccSetValue(AValue);
    }
    QVariant maximumValue() const override { return Value() ? Value()->AccMaximumValue() : QVariant(); }
    QVariant minimumValue() const override { return Value() ? Value()->AccMinimumValue() : QVariant(); }
    QVariant minimumStepSize() const override { return Value() ? Value()->AccStepSize() : QVariant(); }

private:
    // A control may implement this interface beside IHvAccessible, so it is looked up on its own.
    // As with Control(), null means the control is gone, and the callers then answer an invalid
    // QVariant or do nothing.
    IHvAccessibleValue* Value() const { return isValid() ? dynamic_cast<IHvAccessibleValue*>(object()) : nullptr; }
};

// ---------------------------------------------------------------------------- buttons

// A press (or toggle) action while the button is enabled and may be clicked, then the
// widget's own actions.
class TButtonAccessible : public THvAccessibleBase {
public:
    TButtonAccessible(QWidget* AButton, QAccessible::Role ARole) : THvAccessibleBase(AButton, ARole) {}

    QAccessible::State state() const override {
        QAccessible::State s = THvAccessibleBase::state();
        if (const IHvAccessibleButton* b = Button()) s.pressed = b->AccPressed();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        // The button offers toggle or press, not both, and neither while it is disabled or not
        // pressable. The list is built anew on each call, so it follows the button's present
        // condition.
        if (const IHvAccessibleButton* b = Button(); b && isValid() && widget()->isEnabled() && b->AccPressable())
            names << (b->AccToggles() ? toggleAction() : pressAction());
        names << THvAccessibleBase::actionNames();
        return names;
    }
    void doAction(const QString& AName) override {
        IHvAccessibleButton* b = Button();
        if (b && (AName == pressAction() || AName == toggleAction())) {
            // A press is carried out only if its name is listed at this moment: a disabled button
            // ignores it, and a toggling button does not answer to the plain press. The return
            // below keeps refused names from reaching the widget's own actions.
            if (actionNames().contains(AName)) b->AccPress();
            return;
        }
        THvAccessibleBase::doAction(AName);
    }
    QStringList keyBindingsForAction(const QString& AName) const override {
        if (AName == pressAction() || AName == toggleAction()) return {};
        return THvAccessibleBase::keyBindingsForAction(AName);
    }

private:
    IHvAccessibleButton* Button() const { return isValid() ? dynamic_cast<IHvAccessibleButton*>(object()) : nullptr; }
};

// Chooses the wrapper for an object; the class name Qt passes is not used. Null, for anything that
// is not a widget with IHvAccessible, lets Qt look elsewhere. The order of the tests is a rule:
// the four concrete classes come first, then the value interface, then the button interface, so a
// control with both of these is treated as a value. A control with neither gets the plain base. Qt
// takes ownership of the returned object.
QAccessibleInterface* Factory(const QString&, QObject* AObject) {
    auto* w = qobject_cast<QWidget*>(AObject);
    if (!w) return nullptr;
    auto* c = dynamic_cast<IHvAccessible*>(w);
    if (!c) return nullptr;
    if (auto* e = qobject_cast<THvEdit*>(w)) return new TEditAccessible(e);
    if (auto* b = qobject_cast<THvComboBox*>(w)) return new TComboAccessible(b);
    if (auto* n = qobject_cast<THvNumberBox*>(w)) return new TNumberAccessible(n);
    if (auto* m = qobject_cast<THvMemo*>(w)) return new TMemoAccessible(m);
    if (dynamic_cast<IHvAccessibleValue*>(w)) return new TValueAccessible(w, c->AccRole());
    if (dynamic_cast<IHvAccessibleButton*>(w)) return new TButtonAccessible(w, c->AccRole());
    return new THvAccessibleBase(w, c->AccRole());
}

} // namespace

namespace hv_accessible {
void InstallFactory() {
    // The static's initialiser runs once, in the first call, so the factory is registered a single
    // time however many controls are built.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
} // namespace hv_accessible

// Installing from the constructors means no separate start-up call is needed: the factory is in
// place before Qt can ask about a finished control.
THvEdit::THvEdit(QWidget* AParent) : QLineEdit(AParent) { hv_accessible::InstallFactory(); }
THvComboBox::THvComboBox(QWidget* AParent) : QComboBox(AParent) { hv_accessible::InstallFactory(); }
THvNumberBox::THvNumberBox(QWidget* AParent) : QDoubleSpinBox(AParent) { hv_accessible::InstallFactory(); }
THvMemo::THvMemo(QWidget* AParent) : QPlainTextEdit(AParent) { hv_accessible::InstallFactory(); }

QString THvEdit::AccValue() const {
    switch (echoMode()) {
    case QLineEdit::Normal: return text();
    case QLineEdit::NoEcho: return QString();
    // A masked field answers one star for each character, so "abc" is read as "***". NoEcho shows
    // nothing on screen, and its value is empty as well.
    default: return QString(text().size(), QLatin1Char('*'));
    }
}

QRect THvEdit::CaretRect() const {
    // cursorRect() is protected in QLineEdit; this passes it on so that TEditAccessible can
    // measure character positions from the caret.
    return cursorRect();
}

THvTrackBar::THvTrackBar(QWidget* AParent) : QSlider(Qt::Horizontal, AParent) {
    hv_accessible::InstallFactory();
    setRange(0, 10);
    // The signal's number is dropped, since the handler receives the bar and can read the value
    // there. valueChanged comes for changes by the user and by code alike, but not when the same
    // value is set again.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int) { Changed(); });
}

void THvTrackBar::Changed() {
    // The handler is optional; without the test an unset one would be called.
    if (OnChange) OnChange(this);
}

QString THvTrackBar::AccValue() const {
    QString v = QString::number(value());
    // v starts as the plain number, which is the answer when no handler is set. The cast is needed
    // because this method is const while the handler is given a bar it may change.
    if (OnGetAccessibleValue) OnGetAccessibleValue(const_cast<THvTrackBar*>(this), v);
    return v;
}
