// What a screen reader gets from the accessible inputs and the owner-drawn buttons: the
// Part's name, value, description and role, "focused" only on the control that has the
// keyboard focus, and beside them everything Qt answers for the plain control each one
// extends (checked against that control with the same content).
#include "HvAccessibleControls.h"
#include "HvButton.h"
#include "HvTrack.h"
#include "TBar.h"
#include "widget_kit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

namespace {

// Checks the accessible side of the controls by building them on a parentless form, asking Qt for
// their interfaces and comparing the answers with literals or with a plain Qt control given the
// same content. Iface() is how the tests reach an interface, and it is asked after the control has
// been set up. InBothStates() drives the comparisons: it enables or disables the pair, lets
// ExpectSameShape() compare structure, then runs the caller's own check on the content. It leaves
// both controls disabled, so tests that edit or press afterwards enable them again. The 96 DPI
// scale, the font and the scripted service come from WidgetTest.
class Accessible : public testkit::WidgetTest {};

// Qt creates the interface on the first request, keeps it in its cache and returns the same one
// later. The cache owns it, so callers never delete it, and a pointer stays usable until the
// widget is destroyed. The result can be null, which is why tests assert on it before the first
// use.
QAccessibleInterface* Iface(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

TEST_F(Accessible, NameComesFromTheLabelThenTheProperty) {
    QWidget form;
    auto* label = new QLabel(QStringLiteral("Host name"), &form);
    auto* edit = new THvEdit(&form);
    // The property is filled in before the label is attached, so the first name check has two
    // candidates, "Server" and "Host name", and proves that the label wins.
    edit->AccessibleName = QStringLiteral("Server");
    edit->AccessibleDescription = QStringLiteral("Where to connect");
    edit->setText(QStringLiteral("example.org"));
    edit->AssociateLabel = label;
    QAccessibleInterface* a = Iface(edit);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Host name"));
    // The interface is not fetched again after the label changes, so the name has to be read from
    // the label at each request and not stored when the interface is made.
    label->setText(QStringLiteral("Server address"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Server address"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("example.org"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Where to connect"));
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    // Without a label the name falls back to AccessibleName, which has been set all along.
    edit->AssociateLabel = nullptr;
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Server"));
    // The widget's accessibleName property comes last.
    edit->setAccessibleName(QStringLiteral("Host"));
    // Both names are set here, "Server" and "Host". The widget's own Qt property counts once
    // AccessibleName is empty, as the next two lines show.
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Server"));
    edit->AccessibleName.clear();
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Host"));

    auto* bare = new THvEdit(&form);
    // With no label and no property the answer is an empty name, not a class name or the content.
    EXPECT_EQ(Iface(bare)->text(QAccessible::Name), QString());
    // A slider named through the property only (as the main window's gain slider is).
    auto* gain = new TTBar(&form);
    gain->setAccessibleName(QStringLiteral("Gain"));
    EXPECT_EQ(Iface(gain)->text(QAccessible::Name), QStringLiteral("Gain"));

    // A deleted label leaves the property's name.
    auto* memo = new THvMemo(&form);
    auto* gone = new QLabel(QStringLiteral("Notes"), &form);
    memo->AssociateLabel = gone;
    memo->AccessibleName = QStringLiteral("Memo");
    EXPECT_EQ(Iface(memo)->text(QAccessible::Name), QStringLiteral("Notes"));
    // The memo outlives its label while AssociateLabel was never reset. The association has to
    // notice the deletion, or the next query would read a destroyed label.
    delete gone;
    EXPECT_EQ(Iface(memo)->text(QAccessible::Name), QStringLiteral("Memo"));
}

TEST_F(Accessible, RolesValuesAndLocationOfTheFamily) {
    QWidget form;
    // The form is moved away from the screen origin so that form coordinates and screen
    // coordinates differ. A rectangle given relative to the form, starting at (10, 20), would then
    // fail the location check below.
    form.move(30, 40);
    form.resize(300, 200);
    auto* combo = new THvComboBox(&form);
    combo->addItems({QStringLiteral("MP3"), QStringLiteral("Ogg")});
    combo->setCurrentIndex(1);
    auto* number = new THvNumberBox(&form);
    number->setDecimals(1);
    number->setValue(2.5);
    auto* memo = new THvMemo(&form);
    memo->setPlainText(QStringLiteral("a\nb"));
    auto* bar = new THvTrackBar(&form);
    bar->setGeometry(10, 20, 120, 24);
    bar->SetPosition(7);
    form.show();

    struct Case {
        QWidget* w;
        QAccessible::Role role;
        QString value;
    };
    // The number box writes its value with the locale's decimal separator, so the expected text is
    // built the same way: "2.5" in one locale, "2,5" in another.
    const QString decimal = QLocale().toString(2.5, 'f', 1);
    for (const Case& c : {Case{combo, QAccessible::ComboBox, QStringLiteral("Ogg")},
                          Case{number, QAccessible::EditableText, decimal},
                          Case{memo, QAccessible::EditableText, QStringLiteral("a\nb")},
                          Case{bar, QAccessible::Slider, QStringLiteral("7")}}) {
        QAccessibleInterface* a = Iface(c.w);
        ASSERT_NE(a, nullptr);
        // The class name is streamed into the message because the loop runs over different
        // controls and a bare role mismatch would not tell which one failed.
        EXPECT_EQ(a->role(), c.role) << c.w->metaObject()->className();
        EXPECT_EQ(a->text(QAccessible::Value), c.value) << c.w->metaObject()->className();
    }
    // The expected corner comes from mapToGlobal() rather than from adding 30 + 10 and 40 + 20,
    // since a window frame may shift the form's content.
    EXPECT_EQ(Iface(bar)->rect(), QRect(bar->mapToGlobal(QPoint(0, 0)), QSize(120, 24)));

    // The handler receives the text already filled with the position and may edit it in place: "7"
    // comes in, " dB" is appended, "7 dB" goes out.
    bar->OnGetAccessibleValue = [](QObject*, QString& v) { v += QStringLiteral(" dB"); };
    EXPECT_EQ(Iface(bar)->text(QAccessible::Value), QStringLiteral("7 dB"));
}

TEST_F(Accessible, ButtonsAnswerCaptionOrHintAndTheirCheckedState) {
    QWidget form;
    auto* play = new THvButton(&form);
    // No caption is set yet, so the hint serves as the name. Once SetCaption() gives a text, the
    // caption takes precedence although the hint is still there.
    play->SetHint(QStringLiteral("Play"));
    QAccessibleInterface* a = Iface(play);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Play"));
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_FALSE(a->state().checked);
    play->SetCaption(QStringLiteral("PLAY"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("PLAY"));
    // The caption is reported as the name alone. Repeating it as the value would make a reader say
    // it twice.
    EXPECT_EQ(a->text(QAccessible::Value), QString());

    auto* loop = new THvButton(&form);
    // CheckButton turns the role from Button into CheckBox, and the checked flag then follows
    // Down.
    loop->CheckButton = true;
    loop->SetDown(true);
    EXPECT_EQ(Iface(loop)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(Iface(loop)->state().checked);

    auto* mic = new THvButton2(&form);
    mic->Caption = QStringLiteral("MIC");
    // THvButton2 answers as a check box without any switch being set, unlike THvButton above.
    EXPECT_EQ(Iface(mic)->role(), QAccessible::CheckBox);
    EXPECT_FALSE(Iface(mic)->state().checked);
    mic->SetDown(true);
    EXPECT_TRUE(Iface(mic)->state().checked);
    EXPECT_EQ(Iface(mic)->text(QAccessible::Name), QStringLiteral("MIC"));

    // TLBar's caption is its accessible name.
    auto* gain = new TLBar(&form);
    gain->SetCaption(QStringLiteral("Gain"));
    EXPECT_EQ(Iface(gain)->text(QAccessible::Name), QStringLiteral("Gain"));
}

// The interfaces, state flags, actions and children ours shares with the plain control.
void ExpectSameShape(QWidget* AOurs, QWidget* APlain, bool ASameActions = true) {
    QAccessibleInterface* o = Iface(AOurs);
    QAccessibleInterface* p = Iface(APlain);
    // A failed ASSERT leaves this helper and not the calling test, so InBothStates() still runs
    // its check afterwards. That check needs its own null tests.
    ASSERT_NE(o, nullptr);
    ASSERT_NE(p, nullptr);
    const std::string what = std::string(AOurs->metaObject()->className()) + (AOurs->isEnabled() ? "" : " disabled");
    SCOPED_TRACE(what);
    // What is compared is whether an interface exists on both sides. The pointers themselves
    // always belong to different objects.
    EXPECT_EQ(o->textInterface() != nullptr, p->textInterface() != nullptr);
    EXPECT_EQ(o->editableTextInterface() != nullptr, p->editableTextInterface() != nullptr);
    EXPECT_EQ(o->valueInterface() != nullptr, p->valueInterface() != nullptr);
    EXPECT_EQ(o->actionInterface() != nullptr, p->actionInterface() != nullptr);
    EXPECT_EQ(o->state().disabled, p->state().disabled);
    EXPECT_EQ(o->state().focusable, p->state().focusable);
    EXPECT_EQ(o->state().readOnly, p->state().readOnly);
    EXPECT_EQ(o->state().editable, p->state().editable);
    EXPECT_EQ(o->state().focused, p->state().focused);
    // A missing action interface on one side has already been reported above, so this guard just
    // prevents a null access. The lists are compared with their order.
    if (ASameActions && o->actionInterface() && p->actionInterface())
        EXPECT_EQ(o->actionInterface()->actionNames(), p->actionInterface()->actionNames());
    // This has to be an ASSERT: the loop uses our child count to index the plain control's
    // children, and a larger count on our side would ask that control for a child it does not
    // have.
    ASSERT_EQ(o->childCount(), p->childCount());
    for (int i = 0; i < o->childCount(); ++i) {
        ASSERT_NE(o->child(i), nullptr);
        EXPECT_EQ(o->child(i)->role(), p->child(i)->role()) << i;
        // Going from index to child and back must return the same index, so a parent has to
        // recognise the child interfaces it hands out.
        EXPECT_EQ(o->indexOfChild(o->child(i)), i);
    }
}

// Both enabled, then both disabled.
template <class F> void InBothStates(QWidget* AOurs, QWidget* APlain, F ACheck) {
    // The disabled pass comes last and nothing restores the state. Callers that go on to edit,
    // press or set values must call setEnabled(true) on both controls first.
    for (bool enabled : {true, false}) {
        AOurs->setEnabled(enabled);
        APlain->setEnabled(enabled);
        ExpectSameShape(AOurs, APlain);
        ACheck();
    }
}

TEST_F(Accessible, EachControlAnswersWhatItsPlainCounterpartAnswers) {
    QWidget form;
    form.show();
    // THvEdit: text, caret and selection; editing through the interface.
    {
        auto* ours = new THvEdit(&form);
        auto* plain = new QLineEdit(&form);
        // The name is set on our control alone. ExpectSameShape() does not compare names, so the
        // difference is harmless there, and the name is checked against a literal further down.
        ours->AccessibleName = QStringLiteral("Title");
        // The cast gives both list entries one type, which the braced list needs. Both controls
        // then go through identical calls, so a difference in the answers comes from the
        // interface.
        for (QLineEdit* e : {static_cast<QLineEdit*>(ours), plain}) {
            e->setText(QStringLiteral("abc"));
            e->setCursorPosition(2);
            // Start 1 and length 1 select the "b" of "abc" and leave the caret behind it at 2. The
            // interface reports the selection as start and end, hence the pair (1, 2) expected
            // below.
            e->setSelection(1, 1);
        }
        InBothStates(ours, plain, [&] {
            QAccessibleTextInterface* o = Iface(ours)->textInterface();
            QAccessibleTextInterface* p = Iface(plain)->textInterface();
            ASSERT_TRUE(o && p);
            EXPECT_EQ(o->text(0, o->characterCount()), QStringLiteral("abc"));
            EXPECT_EQ(o->text(0, o->characterCount()), p->text(0, p->characterCount()));
            EXPECT_EQ(o->cursorPosition(), p->cursorPosition());
            int os = 0, oe = 0, ps = 0, pe = 0;
            o->selection(0, &os, &oe);
            p->selection(0, &ps, &pe);
            EXPECT_EQ(o->selectionCount(), 1);
            EXPECT_EQ(std::make_pair(os, oe), std::make_pair(ps, pe));
            // The literal pair is checked besides the comparison, so two controls agreeing on a
            // wrong selection would still fail.
            EXPECT_EQ(std::make_pair(os, oe), std::make_pair(1, 2));
            // Offsets before the start and past the end answer as the plain control's.
            for (auto [s, e] : {std::pair{-1, 2}, std::pair{1, 99}, std::pair{5, 1}})
                EXPECT_EQ(o->text(s, e), p->text(s, e)) << s << "," << e;
            for (int at : {0, 1, 2})
                for (QAccessible::TextBoundaryType bt : {QAccessible::CharBoundary, QAccessible::WordBoundary}) {
                    // The offsets a and b belong to our control, c and d to the plain one. Text
                    // and offsets are compared separately because the right piece could still come
                    // with the wrong position.
                    int a = 0, b = 0, c = 0, d = 0;
                    EXPECT_EQ(o->textAtOffset(at, bt, &a, &b), p->textAtOffset(at, bt, &c, &d)) << at;
                    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d)) << at;
                    EXPECT_EQ(o->textBeforeOffset(at, bt, &a, &b), p->textBeforeOffset(at, bt, &c, &d)) << at;
                    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d)) << at;
                    EXPECT_EQ(o->textAfterOffset(at, bt, &a, &b), p->textAfterOffset(at, bt, &c, &d)) << at;
                    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d)) << at;
                }
            // At the end and outside the text ours answers every boundary (Qt's own line edit
            // loops for ever on words and sentences there): nothing outside, the last word
            // before the end.
            for (int at : {-1, 3, 99})
                for (int bt = QAccessible::CharBoundary; bt <= QAccessible::NoBoundary; ++bt) {
                    int a = 0, b = 0;
                    const QString piece = o->textAtOffset(at, QAccessible::TextBoundaryType(bt), &a, &b);
                    // Offset 3 is the end of "abc", where a piece may still be answered, so the
                    // -1, -1 rule applies to -1 and 99. Both variables start at 0, which means the
                    // call itself has to write the -1.
                    if (at != 3) EXPECT_EQ(std::make_pair(a, b), std::make_pair(-1, -1)) << at << " " << bt;
                    // The results of these two calls are not compared. What counts is that they
                    // return at all for these offsets.
                    o->textBeforeOffset(at, QAccessible::TextBoundaryType(bt), &a, &b);
                    o->textAfterOffset(at, QAccessible::TextBoundaryType(bt), &a, &b);
                    (void)piece;
                }
            int a = 0, b = 0;
            EXPECT_EQ(o->textBeforeOffset(3, QAccessible::WordBoundary, &a, &b), QStringLiteral("abc"));
            EXPECT_EQ(Iface(ours)->text(QAccessible::Name), QStringLiteral("Title"));
            EXPECT_EQ(Iface(ours)->text(QAccessible::Value), QStringLiteral("abc"));
            EXPECT_EQ(Iface(ours)->role(), QAccessible::EditableText);
        });
        // The helper has left both controls disabled, and inserting text is meant to be tested on
        // enabled ones.
        ours->setEnabled(true);
        plain->setEnabled(true);
        // Inserting before index 1 of "abc" gives "aXbc". The result is read from the widgets,
        // which shows that the edit reached the control and not just the interface.
        Iface(ours)->editableTextInterface()->insertText(1, QStringLiteral("X"));
        Iface(plain)->editableTextInterface()->insertText(1, QStringLiteral("X"));
        EXPECT_EQ(ours->text(), QStringLiteral("aXbc"));
        EXPECT_EQ(plain->text(), QStringLiteral("aXbc"));
        ours->setReadOnly(true);
        plain->setReadOnly(true);
        ExpectSameShape(ours, plain);
    }
    // THvEdit hiding a password: what the plain control answers, never the text.
    for (QLineEdit::EchoMode mode : {QLineEdit::Password, QLineEdit::NoEcho, QLineEdit::PasswordEchoOnEdit}) {
        // A new pair is made for each echo mode, so no text or state carries over from the mode
        // before.
        auto* ours = new THvEdit(&form);
        auto* plain = new QLineEdit(&form);
        for (QLineEdit* e : {static_cast<QLineEdit*>(ours), plain}) {
            e->setEchoMode(mode);
            e->setText(QStringLiteral("s3cret"));
        }
        InBothStates(ours, plain, [&] {
            SCOPED_TRACE(int(mode));
            QAccessibleInterface* o = Iface(ours);
            QAccessibleInterface* p = Iface(plain);
            EXPECT_EQ(o->text(QAccessible::Value), p->text(QAccessible::Value));
            EXPECT_TRUE(o->state().passwordEdit);
            // Everything the interface says about the field is collected here and searched at the
            // end. Name and description are included although none was set, so a fallback to the
            // content would be noticed.
            QStringList said{o->text(QAccessible::Value), o->text(QAccessible::Name), o->text(QAccessible::Description)};
            QAccessibleTextInterface* ot = o->textInterface();
            QAccessibleTextInterface* pt = p->textInterface();
            EXPECT_EQ(ot->characterCount(), pt->characterCount());
            // Six is the length of "s3cret", so this asks for the whole text. The request from -1
            // to 99 below covers a range that has to be cut to size first.
            EXPECT_EQ(ot->text(0, 6), pt->text(0, 6));
            said << ot->text(0, 6) << ot->text(-1, 99);
            for (QAccessible::TextBoundaryType b : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary,
                                                   QAccessible::NoBoundary}) {
                int a = 0, e = 0, c = 0, d = 0;
                const QString at = ot->textAtOffset(0, b, &a, &e);
                EXPECT_EQ(at, pt->textAtOffset(0, b, &c, &d));
                EXPECT_EQ(std::make_pair(a, e), std::make_pair(c, d));
                // The pieces before and after an offset are added to the search for the secret but
                // not compared with the plain control. The piece at offset 0 gets both checks.
                said << at << ot->textBeforeOffset(3, b, &a, &e) << ot->textAfterOffset(0, b, &a, &e);
            }
            // The strings are searched rather than matched against one expected text, because a
            // proper answer depends on the mode: mask characters in one, nothing in another.
            for (const QString& x : said) EXPECT_FALSE(x.contains(QStringLiteral("s3cret"))) << x.toStdString();
        });
    }
    // THvComboBox: the list (and the edit field once editable) as children.
    {
        auto* ours = new THvComboBox(&form);
        auto* plain = new QComboBox(&form);
        for (QComboBox* b : {static_cast<QComboBox*>(ours), plain}) {
            b->addItems({QStringLiteral("MP3"), QStringLiteral("Ogg")});
            b->setCurrentIndex(1);
        }
        InBothStates(ours, plain, [&] { EXPECT_EQ(Iface(ours)->text(QAccessible::Value), QStringLiteral("Ogg")); });
        // The interface has already been created while the box was not editable. The children
        // therefore have to follow the box's current state and not what it was on the first
        // request.
        ours->setEditable(true);
        plain->setEditable(true);
        InBothStates(ours, plain, [&] {
            // The literal 2 stands for the list and the edit field. Equal counts alone would also
            // pass if both boxes lacked the edit field.
            EXPECT_EQ(Iface(ours)->childCount(), 2);
            EXPECT_EQ(Iface(ours)->text(QAccessible::Value), QStringLiteral("Ogg"));
        });
    }
    // THvNumberBox: the value with its range and step, and the text.
    {
        auto* ours = new THvNumberBox(&form);
        auto* plain = new QDoubleSpinBox(&form);
        // Neither box gets a range or step, so the comparisons below also require our defaults to
        // equal those of QDoubleSpinBox.
        ours->setValue(2.5);
        plain->setValue(2.5);
        InBothStates(ours, plain, [&] {
            QAccessibleValueInterface* o = Iface(ours)->valueInterface();
            QAccessibleValueInterface* p = Iface(plain)->valueInterface();
            ASSERT_TRUE(o && p);
            EXPECT_DOUBLE_EQ(o->currentValue().toDouble(), 2.5);
            EXPECT_EQ(o->minimumValue(), p->minimumValue());
            EXPECT_EQ(o->maximumValue(), p->maximumValue());
            EXPECT_EQ(o->minimumStepSize(), p->minimumStepSize());
            EXPECT_EQ(Iface(ours)->role(), QAccessible::EditableText);
            QAccessibleTextInterface* ot = Iface(ours)->textInterface();
            QAccessibleTextInterface* pt = Iface(plain)->textInterface();
            EXPECT_EQ(ot->text(0, ot->characterCount()), pt->text(0, pt->characterCount()));
            EXPECT_EQ(ot->cursorPosition(), pt->cursorPosition());
        });
        ours->setEnabled(true);
        plain->setEnabled(true);
        Iface(ours)->valueInterface()->setCurrentValue(1000.0); // beyond the range: as the plain box
        Iface(plain)->valueInterface()->setCurrentValue(1000.0);
        // The plain box's default range ends at 99.99, so a request for 1000 stops there, and ours
        // has to stop at the same value.
        EXPECT_DOUBLE_EQ(ours->value(), plain->value());
    }
    // THvMemo: text and caret, lines included.
    {
        auto* ours = new THvMemo(&form);
        auto* plain = new QPlainTextEdit(&form);
        ours->setPlainText(QStringLiteral("a\nb"));
        plain->setPlainText(QStringLiteral("a\nb"));
        InBothStates(ours, plain, [&] {
            QAccessibleTextInterface* o = Iface(ours)->textInterface();
            QAccessibleTextInterface* p = Iface(plain)->textInterface();
            ASSERT_TRUE(o && p);
            // The line break counts as one character and must come back as a newline, not as the
            // paragraph separator that Qt's text documents use inside.
            EXPECT_EQ(o->text(0, o->characterCount()), QStringLiteral("a\nb"));
            EXPECT_EQ(o->characterCount(), p->characterCount());
            EXPECT_EQ(o->cursorPosition(), p->cursorPosition());
            for (auto [s, e] : {std::pair{-1, 2}, std::pair{1, 99}, std::pair{0, 3}})
                EXPECT_EQ(o->text(s, e), p->text(s, e)) << s << "," << e;
            int a = 0, b = 0, c = 0, d = 0;
            // Offset 1 is the line break itself: "a" is 0, the break is 1 and "b" is 2. It is the
            // place where a control handling lines one by one could go wrong.
            EXPECT_EQ(o->textAtOffset(1, QAccessible::CharBoundary, &a, &b), p->textAtOffset(1, QAccessible::CharBoundary, &c, &d));
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d));
            // Outside the text our answer is checked against fixed results, an empty piece with
            // offsets -1 and -1, without asking the plain control.
            for (int at : {-1, 99}) {
                EXPECT_EQ(o->textAtOffset(at, QAccessible::WordBoundary, &a, &b), QString());
                EXPECT_EQ(std::make_pair(a, b), std::make_pair(-1, -1));
            }
        });
        ours->setEnabled(true);
        plain->setEnabled(true);
        ours->setReadOnly(true);
        plain->setReadOnly(true);
        ExpectSameShape(ours, plain);
        // Read-only mode is switched off again because the steps below change the text through the
        // interface.
        ours->setReadOnly(false);
        Iface(ours)->textInterface()->setSelection(0, 0, 1);
        EXPECT_EQ(ours->textCursor().selectedText(), QStringLiteral("a"));
        // The end offset is not part of the range: replacing 0 to 1 exchanges the "a" and leaves
        // the line break, giving "Z" and "b" on two lines.
        Iface(ours)->editableTextInterface()->replaceText(0, 1, QStringLiteral("Z"));
        EXPECT_EQ(ours->toPlainText(), QStringLiteral("Z\nb"));
    }
    // THvTrackBar: the position as a value; setting it moves the bar as it moves the slider.
    {
        auto* ours = new THvTrackBar(&form);
        auto* plain = new QSlider(Qt::Horizontal, &form);
        // A QSlider starts with the range 0 to 99, so it is set to 0 to 10, the range the track
        // bar has without any setup.
        plain->setRange(0, 10);
        ours->SetPosition(7);
        plain->setValue(7);
        int changes = 0;
        // The handler is attached after SetPosition(7), so the counter sees nothing of the setup
        // and the single change expected below comes from the accessible call.
        ours->OnChange = [&](QObject*) { ++changes; };
        InBothStates(ours, plain, [&] {
            QAccessibleValueInterface* o = Iface(ours)->valueInterface();
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->currentValue().toInt(), 7);
            EXPECT_EQ(o->minimumValue(), Iface(plain)->valueInterface()->minimumValue());
            EXPECT_EQ(o->maximumValue(), Iface(plain)->valueInterface()->maximumValue());
            EXPECT_EQ(o->minimumStepSize(), Iface(plain)->valueInterface()->minimumStepSize());
        });
        ours->setEnabled(true);
        plain->setEnabled(true);
        Iface(ours)->valueInterface()->setCurrentValue(3);
        Iface(plain)->valueInterface()->setCurrentValue(3);
        EXPECT_EQ(ours->Position(), 3);
        EXPECT_EQ(plain->value(), 3);
        EXPECT_EQ(changes, 1);
        // Both directions are tried: 30 ends at 10 and -5 at 0, as the plain slider limits them.
        for (int beyond : {30, -5}) {
            Iface(ours)->valueInterface()->setCurrentValue(beyond);
            Iface(plain)->valueInterface()->setCurrentValue(beyond);
            EXPECT_EQ(ours->Position(), plain->value()) << beyond;
        }
    }
}

TEST_F(Accessible, ButtonsPressAsTheSpaceBarDoes) {
    QWidget form;
    form.show();
    auto* plain = new QPushButton(QStringLiteral("Go"), &form);
    auto* play = new THvButton(&form);
    play->SetHint(QStringLiteral("Play"));
    int clicks = 0;
    play->OnClick = [&](QObject*) { ++clicks; };
    // The empty check means that the shape comparison is all that is wanted here. It includes the
    // action names, which must match the push button's both enabled and disabled.
    InBothStates(play, plain, [] {});
    play->setEnabled(true);
    plain->setEnabled(true);
    QAccessibleActionInterface* a = Iface(play)->actionInterface();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    // The action has to be a whole click. A button left pressed would have raised OnClick but
    // would still be drawn as held down.
    EXPECT_FALSE(play->Pressed());
    // Disabled, or not to be clicked by the user: no Press, and asking for one does nothing.
    play->setEnabled(false);
    EXPECT_FALSE(a->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->doAction(QAccessibleActionInterface::pressAction());
    // The button is enabled again before AllowUserClick is cleared, so the second refusal can come
    // from that flag alone.
    play->setEnabled(true);
    play->AllowUserClick = false;
    EXPECT_FALSE(a->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->doAction(QAccessibleActionInterface::pressAction());
    // The count is still the 1 from the first press, which covers both refused requests at once.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Iface(play)->text(QAccessible::Name), QStringLiteral("Play"));
    EXPECT_EQ(Iface(play)->role(), QAccessible::Button);

    // Check buttons toggle: THvButton as the space bar (Down first, then OnClick), THvButton2
    // raises OnClick and leaves Down to its owner.
    auto* box = new QCheckBox(QStringLiteral("Loop"), &form);
    auto* loop = new THvButton(&form);
    loop->CheckButton = true;
    QStringList events;
    // Both handlers record Down at the moment they run. The expected list "down 1", "click 1"
    // therefore proves the order and also that OnClick already sees the new state.
    loop->OnDownChange = [&](QObject*) { events << QStringLiteral("down %1").arg(loop->Down()); };
    loop->OnClick = [&](QObject*) { events << QStringLiteral("click %1").arg(loop->Down()); };
    InBothStates(loop, box, [] {});
    loop->setEnabled(true);
    Iface(loop)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(events, (QStringList{"down 1", "click 1"}));
    EXPECT_TRUE(Iface(loop)->state().checked);
    EXPECT_EQ(Iface(loop)->role(), QAccessible::CheckBox);

    auto* mic = new THvButton2(&form);
    mic->Caption = QStringLiteral("MIC");
    int micClicks = 0;
    mic->OnClick = [&](QObject*) { ++micClicks; };
    InBothStates(mic, box, [] {});
    mic->setEnabled(true);
    Iface(mic)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(micClicks, 1);
    EXPECT_FALSE(mic->Down());
}

TEST_F(Accessible, LBarAnswersItsValueInDisplayUnits) {
    QWidget form;
    auto* gain = new TLBar(&form);
    gain->Set_unit(QStringLiteral("dB"));
    // One decimal gives the value text its form, "-3.0 dB", and sets the step to 0.1. It also
    // scales the position, which counts tenths: 2.5 is position 25.
    gain->SetPrec(1);
    gain->SetMinValue(-20);
    gain->SetMaxValue(20);
    gain->Loaded();
    gain->SetValue(-3);
    QAccessibleInterface* a = Iface(gain);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("-3.0 dB"));
    QAccessibleValueInterface* v = a->valueInterface();
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->currentValue().toDouble(), -3.0);
    EXPECT_DOUBLE_EQ(v->minimumValue().toDouble(), -20.0);
    EXPECT_DOUBLE_EQ(v->maximumValue().toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(v->minimumStepSize().toDouble(), 0.1);
    // A value set through the interface is SetValue.
    int changes = 0;
    gain->OnValueChange = [&](QObject*) { ++changes; };
    v->setCurrentValue(2.5);
    EXPECT_FLOAT_EQ(gain->Value(), 2.5f);
    EXPECT_EQ(gain->Position(), 25);
    // At least one notification is required. The exact number is left open, since setting one
    // value may report more than once.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("2.5 dB"));
    // With a handler the track bar's rule holds: it gets the position.
    gain->SetValue(-3);
    QString got;
    // This handler records the text without changing it, so the answer stays what was passed in:
    // -3.0 in tenths is "-30", with neither decimals nor unit.
    gain->OnGetAccessibleValue = [&](QObject*, QString& T) { got = T; };
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("-30"));
    EXPECT_EQ(got, QStringLiteral("-30"));
    // An empty text from the handler is taken as the answer and does not bring the default text
    // back.
    gain->OnGetAccessibleValue = [](QObject*, QString& T) { T.clear(); };
    EXPECT_EQ(a->text(QAccessible::Value), QString());
}

// The focus moves over a row of controls as Tab moves it: at each step exactly the control
// that has the keyboard focus reports "focused" (a screen reader looking for the focused
// object finds the one the keys go to), the transport buttons and the microphone button
// included.
TEST_F(Accessible, OnlyTheControlWithTheKeyboardFocusReportsFocused) {
    QWidget form;
    auto* play = new THvButton(&form);
    play->SetHint(QStringLiteral("Play"));
    auto* loop = new THvButton(&form);
    loop->CheckButton = true;
    loop->SetHint(QStringLiteral("Repeat"));
    auto* mic = new THvButton2(&form);
    mic->Caption = QStringLiteral("MIC");
    auto* edit = new THvEdit(&form);
    auto* number = new THvNumberBox(&form);
    auto* bar = new THvTrackBar(&form);
    auto* volume = new THvTrack(&form);
    auto* plain = new QPushButton(QStringLiteral("Plain"), &form);
    const std::vector<QWidget*> row{play, loop, mic, edit, number, bar, volume, plain};
    // The policy is set on all of them so that Tab and click can reach each control whatever its
    // own default is.
    for (QWidget* w : row) w->setFocusPolicy(Qt::StrongFocus);
    form.show();
    form.activateWindow();
    // Activation arrives through the event loop, and a widget reports hasFocus() only inside the
    // active window. Without this wait the focus checks below could fail for reasons of timing.
    ASSERT_TRUE(testkit::WaitUntil([&] { return form.isActiveWindow(); })) << "the form did not become active";
    // The whole row is queried and the claimants are collected. Comparing that list with a single
    // widget catches a missing "focused" as well as a second control claiming it.
    const auto focusedOnes = [&] {
        std::vector<QWidget*> r;
        for (QWidget* w : row)
            if (Iface(w)->state().focused) r.push_back(w);
        return r;
    };
    // Focus starts on the last control of the row, so the first step of the loop, to the play
    // button, is a real change of focus.
    plain->setFocus();
    ASSERT_TRUE(testkit::WaitUntil([&] { return plain->hasFocus(); }));
    EXPECT_EQ(focusedOnes(), std::vector<QWidget*>{plain});
    for (QWidget* w : row) {
        SCOPED_TRACE(w->metaObject()->className());
        w->setFocus();
        ASSERT_TRUE(testkit::WaitUntil([&] { return w->hasFocus(); }));
        EXPECT_EQ(focusedOnes(), std::vector<QWidget*>{w});
    }
}

// The picture slider of the volume controls: a slider with the position as its value; a value
// set through it moves the knob as a drag does (OnPosChange), clamped to 0..999, and is
// refused while the position is locked (no playback rights) or the control is disabled.
TEST_F(Accessible, PictureSliderIsReadAndSetAsAValue) {
    QWidget form;
    auto* volume = new THvTrack(&form);
    volume->setAccessibleName(QStringLiteral("Volume"));
    volume->SetPosition(750);
    int changes = 0;
    // Attached after SetPosition(750), so the setup is not counted.
    volume->OnPosChange = [&](QObject*) { ++changes; };
    QAccessibleInterface* a = Iface(volume);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Volume"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("750"));
    QAccessibleValueInterface* v = a->valueInterface();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->currentValue().toInt(), 750);
    EXPECT_EQ(v->minimumValue().toInt(), 0);
    EXPECT_EQ(v->maximumValue().toInt(), 999);
    EXPECT_EQ(v->minimumStepSize().toInt(), 10);

    // The rows run in order on one control and build on each other. "Below the range" leaves the
    // position at 0, and the locked and disabled rows expect that 0 to survive a request for 300.
    // The fraction row shows rounding to the nearest position: 512.6 becomes 513.
    struct Case {
        const char* what;
        double set;
        bool locked, enabled;
        int position;
    } cases[] = {{"a value", 400, false, true, 400},      {"a fraction", 512.6, false, true, 513},
                 {"above the range", 5000, false, true, 999}, {"below the range", -3, false, true, 0},
                 {"locked", 300, true, true, 0},          {"disabled", 300, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lock and enabled state are both written for each row, so the "disabled" row runs
        // unlocked and its refusal comes from the disabled state alone.
        volume->LockPos = c.locked;
        volume->setEnabled(c.enabled);
        const int before = volume->Position(), changesBefore = changes;
        v->setCurrentValue(c.set);
        EXPECT_EQ(volume->Position(), c.position);
        // One notification is expected when the position really moves, as from 750 to 400, and
        // none when the request is refused.
        EXPECT_EQ(changes - changesBefore, c.position != before ? 1 : 0);
        EXPECT_EQ(v->currentValue().toInt(), c.position);
    }
}

TEST_F(Accessible, InterfacesHeldPastTheirControlAreGone) {
    // A screen reader holds an interface by its id; once the control is destroyed the id
    // leads nowhere (Qt drops the interface with the widget), for every kind of control.
    std::vector<QWidget*> controls{new THvEdit, new THvComboBox, new THvNumberBox, new THvMemo, new THvTrackBar,
                                   new TLBar, new THvButton, new THvButton2, new THvTrack};
    std::vector<QAccessible::Id> ids;
    // These controls have no parent, so the test deletes them itself. The ids are kept instead of
    // the pointers because the interfaces go away with their widgets and the pointers must not be
    // used after that.
    for (QWidget* w : controls) {
        QAccessibleInterface* a = Iface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isValid());
        ids.push_back(QAccessible::uniqueId(a));
    }
    for (QWidget* w : controls) delete w;
    // The lookup by id searches the existing interfaces and does not create one, so null means
    // that the entry was really removed.
    for (QAccessible::Id id : ids) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

} // namespace
