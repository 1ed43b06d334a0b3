// What a screen reader gets from the accessible inputs and the owner-drawn buttons.
#include "HvAccessibleControls.h"
#include "HvButton.h"
#include "TBar.h"
#include "widget_kit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

namespace {

class Accessible : public testkit::WidgetTest {};

QAccessibleInterface* Iface(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

TEST_F(Accessible, NameComesFromTheLabelThenTheProperty) {
    QWidget form;
    auto* label = new QLabel(QStringLiteral("Host name"), &form);
    auto* edit = new THvEdit(&form);
    edit->AccessibleName = QStringLiteral("Server");
    edit->AccessibleDescription = QStringLiteral("Where to connect");
    edit->setText(QStringLiteral("example.org"));
    edit->AssociateLabel = label;
    QAccessibleInterface* a = Iface(edit);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Host name"));
    label->setText(QStringLiteral("Server address"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Server address"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("example.org"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Where to connect"));
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_TRUE(a->state().focused); // always, focus or not
    edit->AssociateLabel = nullptr;
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Server"));

    auto* bare = new THvEdit(&form);
    EXPECT_EQ(Iface(bare)->text(QAccessible::Name), QString());

    // A deleted label leaves the property's name.
    auto* memo = new THvMemo(&form);
    auto* gone = new QLabel(QStringLiteral("Notes"), &form);
    memo->AssociateLabel = gone;
    memo->AccessibleName = QStringLiteral("Memo");
    EXPECT_EQ(Iface(memo)->text(QAccessible::Name), QStringLiteral("Notes"));
    delete gone;
    EXPECT_EQ(Iface(memo)->text(QAccessible::Name), QStringLiteral("Memo"));
}

TEST_F(Accessible, RolesValuesAndLocationOfTheFamily) {
    QWidget form;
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
    const QString decimal = QLocale().toString(2.5, 'f', 1);
    for (const Case& c : {Case{combo, QAccessible::ComboBox, QStringLiteral("Ogg")},
                          Case{number, QAccessible::EditableText, decimal},
                          Case{memo, QAccessible::EditableText, QStringLiteral("a\nb")},
                          Case{bar, QAccessible::Slider, QStringLiteral("7")}}) {
        QAccessibleInterface* a = Iface(c.w);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role) << c.w->metaObject()->className();
        EXPECT_EQ(a->text(QAccessible::Value), c.value) << c.w->metaObject()->className();
        EXPECT_EQ(a->childCount(), 0);
    }
    EXPECT_EQ(Iface(bar)->rect(), QRect(bar->mapToGlobal(QPoint(0, 0)), QSize(120, 24)));

    bar->OnGetAccessibleValue = [](QObject*, QString& v) { v += QStringLiteral(" dB"); };
    EXPECT_EQ(Iface(bar)->text(QAccessible::Value), QStringLiteral("7 dB"));
}

TEST_F(Accessible, ButtonsAnswerCaptionOrHintAndTheirCheckedState) {
    QWidget form;
    auto* play = new THvButton(&form);
    play->SetHint(QStringLiteral("Play"));
    QAccessibleInterface* a = Iface(play);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Play"));
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_FALSE(a->state().checked);
    play->SetCaption(QStringLiteral("PLAY"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("PLAY"));
    EXPECT_EQ(a->text(QAccessible::Value), QString());

    auto* loop = new THvButton(&form);
    loop->CheckButton = true;
    loop->SetDown(true);
    EXPECT_EQ(Iface(loop)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(Iface(loop)->state().checked);
    EXPECT_TRUE(Iface(loop)->state().focused);

    auto* mic = new THvButton2(&form);
    mic->Caption = QStringLiteral("MIC");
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

} // namespace
