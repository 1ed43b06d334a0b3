// The binding kit's converters: what a stored value shows, what a shown value stores, and the
// values a converter refuses or corrects.
#include "settings_fixture.h"

#include "settings_binding.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace settingstest;
using namespace settings_binding;

namespace {

// Runs binding tables against a few plain widgets, without the settings window. A row ties a
// control, found by object name under Root, to a property of the player settings; Load carries the
// setting to the control through a converter and Store carries it back. The tests write the
// setting before Load and change the control before Store, checking both sides. PlayerIni() is
// shared, so each case sets its own key first.
class BindingTest : public SettingsTest {
protected:
    BindingTest() {
        Root.setObjectName(QStringLiteral("root"));
        Number = new QDoubleSpinBox(&Root);
        Number->setObjectName(QStringLiteral("number"));
        // A spin box defaults to 0..99.99 with two decimals, which would cut -20 to 0 and 1.2349
        // to 1.23. The wide range and six decimals make sure the converter is tested and not the
        // box.
        Number->setRange(-1e6, 1e6);
        Number->setDecimals(6);
        Combo = new QComboBox(&Root);
        Combo->setObjectName(QStringLiteral("combo"));
        // Order and text both matter: the enumeration cases use the indexes 0 to 3, the percent
        // and item text cases use the words.
        Combo->addItems({QStringLiteral("50%"), QStringLiteral("100%"), QStringLiteral("Default"), QStringLiteral("Other")});
        Memo = new QPlainTextEdit(&Root);
        Memo->setObjectName(QStringLiteral("memo"));
        Check = new QCheckBox(&Root);
        Check->setObjectName(QStringLiteral("check"));
        auto* group = new QWidget(&Root);
        group->setObjectName(QStringLiteral("group"));
        // The shared parent makes the buttons exclude one another, and their order here matches
        // the values the radio group test expects.
        for (const char* n : {"rbA", "rbB", "rbC"}) {
            auto* r = new QRadioButton(group);
            r->setObjectName(QLatin1String(n));
            Radios << r;
        }
        Colour = new QWidget(&Root);
        Colour->setObjectName(QStringLiteral("colour"));
        // A dynamic property gives a plain QWidget a colour to load and store; the invalid QColor
        // means no colour.
        Colour->setProperty("color", QColor());
    }
    // Owns the widgets below through Qt's parent links, so the raw pointers must not be deleted.
    QWidget Root;
    QDoubleSpinBox* Number;
    QComboBox* Combo;
    QPlainTextEdit* Memo;
    QCheckBox* Check;
    QList<QRadioButton*> Radios;
    QWidget* Colour;
};

} // namespace

TEST_F(BindingTest, ConvertersLoadAndStore) {
    TPlayerIni* p = com_settings::PlayerIni();
    struct Case {
        const char* name;
        const char* control;
        const char* key;
        TConverter conv;
        QVariant stored;
        QVariant shown;      // control value after loading (invalid: not checked)
        QVariant storedBack; // setting after loading (a corrected value), invalid: unchanged
        QVariant input;      // control value the user gives
        QVariant saved;      // setting afterwards
    };
    const double minus6 = std::pow(10.0, -6.0 / 20.0);
    // Truncating turns 1.2349 s into 1234 ms, while rounding turns 1.2346 s into 1235. Ratios are
    // held to 0.0001..1000, which is -80..60 dB, so an input of -200 saves 0.0001. An offset of 1
    // shows a stored 3 as index 2 and saves index 1 as 2; the stored 0 and 9 have no item and show
    // index 0. Stored colours keep red in the low byte, so 0xFF0000 shows as blue.
    const Case cases[] = {
        {"ms truncated keeps 0.3 s", "number", "PreloadTime", MsAsSeconds(false), 1500, 1.5, {}, 0.3, 300},
        {"ms truncated cuts", "number", "PreloadTime", MsAsSeconds(false), 0, 0.0, {}, 1.2349, 1234},
        {"ms rounded", "number", "PreloadTime", MsAsSeconds(true), 0, 0.0, {}, 1.2346, 1235},
        {"whole seconds", "number", "PreloadTime", MsAsWholeSeconds(), 2999, 2.0, {}, 3.0, 3000},
        {"dB of a ratio", "number", "Threshold", DecibelsAsRatio(), 0.1, -20.0, {}, -6.0, minus6},
        {"ratio too small", "number", "Threshold", DecibelsAsRatio(), 0.0, -80.0, 0.0001, -200.0, 0.0001},
        {"ratio too large", "number", "Threshold", DecibelsAsRatio(), 5000.0, 60.0, 1000.0, 90.0, 1000.0},
        {"percent", "combo", "PauseFadeOut", Percent(), 50, QStringLiteral("50%"), {}, QStringLiteral("100%"), 100},
        {"unreadable percent", "combo", "PauseFadeOut", Percent(), 50, QStringLiteral("50%"), {}, QStringLiteral("Other"), 100},
        {"offset enumeration", "combo", "PauseFadeOut", EnumWithOffset(1), 3, 2, {}, 1, 2},
        {"offset below", "combo", "PauseFadeOut", EnumWithOffset(1), 0, 0, {}, 0, 1},
        {"offset beyond", "combo", "PauseFadeOut", EnumWithOffset(1), 9, 0, {}, 3, 4},
        {"fallback", "combo", "PauseFadeOut", EnumWithFallback(2), 7, 2, {}, 1, 1},
        {"item text default", "combo", "StrPlaylist", ItemText(QStringLiteral("Default")), QStringLiteral("Gone"),
         QStringLiteral("Default"), {}, QStringLiteral("Other"), QStringLiteral("Other")},
        {"Boolean as 1/0", "check", "PauseFadeOut", BooleanAsInt(), 5, true, {}, false, 0},
        {"line list", "memo", "AutostartCommands", Lines(), QStringList{"a", "b"}, QStringLiteral("a\nb"), {},
         QStringLiteral("x\ny\n"), QStringList{"x", "y"}},
        {"lines of a text", "memo", "StrPlaylist", Lines(), QStringLiteral("a\r\nb"), QStringLiteral("a\nb"), {},
         QStringLiteral("c\nd"), QStringLiteral("c\r\nd")},
        {"none colour", "colour", "PauseFadeOut", NoneColor(), kNoneColor, QColor(), {}, QColor(0xFF, 0, 0), 0x0000FF},
        {"a colour", "colour", "PauseFadeOut", NoneColor(), 0xFF0000, QColor(0, 0, 0xFF), {}, QColor(), kNoneColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBindingTable t;
        t.Add(QLatin1String(c.control), p, c.key, c.conv);
        ASSERT_TRUE(WriteSetting(p, c.key, c.stored));
        t.Load(&Root);
        QWidget* w = Root.findChild<QWidget*>(QLatin1String(c.control));
        // The converter names the property it works on, so the same code reads a number, an index,
        // a text or a colour.
        const QVariant shown = w->property(c.conv.ControlProperty.constData());
        if (c.shown.typeId() == QMetaType::Double) EXPECT_NEAR(shown.toDouble(), c.shown.toDouble(), 1e-6);
        else EXPECT_EQ(shown, c.shown);
        const QVariant afterLoad = ReadSetting(p, c.key);
        // Load itself may correct the setting: a stored ratio of 0.0 is already 0.0001 here,
        // before Store has run.
        if (c.storedBack.isValid()) EXPECT_NEAR(afterLoad.toDouble(), c.storedBack.toDouble(), 1e-9);
        w->setProperty(c.conv.ControlProperty.constData(), c.input);
        // Selects the item by its text. A box that is not editable ignores text it does not hold,
        // so a row's text input must be one of the four items.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && c.input.typeId() == QMetaType::QString)
            combo->setCurrentText(c.input.toString());
        t.Store(&Root);
        const QVariant saved = ReadSetting(p, c.key);
        if (c.saved.typeId() == QMetaType::Double) EXPECT_NEAR(saved.toDouble(), c.saved.toDouble(), 1e-9);
        else if (c.saved.typeId() == QMetaType::QStringList) EXPECT_EQ(saved.toStringList(), c.saved.toStringList());
        else EXPECT_EQ(saved.toString(), c.saved.toString());
    }
}

TEST_F(BindingTest, RadioGroupWithNoneCheckedLeavesTheValue) {
    TPlayerIni* p = com_settings::PlayerIni();
    TBindingTable t;
    t.Add(QStringLiteral("group"), p, "PauseFadeOut", RadioGroup({"rbA", "rbB", "rbC"}));
    p->PauseFadeOut = 2;
    t.Load(&Root);
    EXPECT_TRUE(Radios[2]->isChecked());
    Radios[1]->setChecked(true);
    t.Store(&Root);
    EXPECT_EQ(p->PauseFadeOut, 1);
    for (QRadioButton* r : Radios) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity goes
        // first to reach the state with none checked.
        r->setAutoExclusive(false);
        r->setChecked(false);
    }
    // 77 belongs to no button, so finding it after Store proves that nothing was written.
    p->PauseFadeOut = 77;
    t.Store(&Root);
    EXPECT_EQ(p->PauseFadeOut, 77);
}

TEST_F(BindingTest, UnresolvedRowsAreNamedAndReloadTakesOneSetting) {
    TPlayerIni* p = com_settings::PlayerIni();
    TBindingTable t;
    t.Add(QStringLiteral("number"), p, "PreloadTime", Integer());
    t.Add(QStringLiteral("check"), p, "Preload", Boolean());
    // The two ways a row can fail: here no control has the name, in the next row the control
    // exists but the setting does not. Unresolved lists them in the order they were added, and the
    // Load below runs with both still in the table.
    t.Add(QStringLiteral("missing"), p, "Preload", Boolean());
    t.Add(QStringLiteral("check"), p, "NoSuchKey", Boolean());
    EXPECT_EQ(t.Unresolved(&Root), (QStringList{"missing -> Preload", "check -> NoSuchKey"}));
    p->PreloadTime = 100;
    p->Preload = false;
    t.Load(&Root);
    // Both settings change but Reload names one: the number follows to 200, while the check box
    // keeps the false it was loaded with.
    p->PreloadTime = 200;
    p->Preload = true;
    t.Reload(&Root, p, "PreloadTime");
    EXPECT_EQ(Number->value(), 200.0);
    EXPECT_FALSE(Check->isChecked());
}
