// The advanced settings table: its rows resolve to settings, Boolean rows are picked, a good
// table is written with the restart note, a bad value refuses the whole OK.
#include "settings_fixture.h"

#include "frm_advancedsettings.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>

using namespace settingstest;

namespace {

// The helpers find a row by its label in column 0 and work on its value in column 1, so the tests
// do not depend on the order of the rows.
class AdvancedTest : public SettingsTest {
protected:
    // The default locale belongs to the whole process, so a test that changes it would otherwise
    // pass it on to the next ones.
    ~AdvancedTest() override { QLocale::setDefault(QLocale::c()); }
    static int Row(TAdvancedSettingsFrm& F, const QString& AText) {
        for (int i = 0; i < F.VL->rowCount(); ++i)
            if (F.VL->item(i, 0)->text() == AText) return i;
        return -1;
    }
    // A missing row is a fatal failure here, but ASSERT only leaves this helper: the calling test
    // goes on.
    static void Set(TAdvancedSettingsFrm& F, const QString& AText, const QString& AValue) {
        const int r = Row(F, AText);
        ASSERT_GE(r, 0) << AText.toStdString();
        F.VL->item(r, 1)->setText(AValue);
    }
    // A missing row gives a marker text, so the comparison in the test fails with a readable
    // value.
    static QString Value(TAdvancedSettingsFrm& F, const QString& AText) {
        const int r = Row(F, AText);
        return r >= 0 ? F.VL->item(r, 1)->text() : QStringLiteral("<no row>");
    }
};

} // namespace

TEST_F(AdvancedTest, EveryRowNamesAProperty) {
    const auto& rows = frm_advancedsettings::Rows();
    EXPECT_EQ(rows.size(), 81);
    for (const frm_advancedsettings::TRowDef& r : rows) {
        // ObjectOf returns the settings object and fills in prop with the name of the property on
        // it. indexOfProperty gives -1 for an unknown name, so a misspelt row definition is caught
        // here.
        QByteArray prop;
        QObject* o = frm_advancedsettings::ObjectOf(QLatin1String(r.InternalName), prop);
        ASSERT_TRUE(o) << r.InternalName;
        EXPECT_GE(o->metaObject()->indexOfProperty(prop.constData()), 0) << r.InternalName;
    }
    TAdvancedSettingsFrm f;
    EXPECT_EQ(f.VL->rowCount(), 81);
    EXPECT_EQ(f.VL->item(1, 0)->text(),
              QStringLiteral("Events - Legacy behavior for \"Do not action event when playlist is stopped\" option"));
}

TEST_F(AdvancedTest, BooleanRowsArePickedNotTyped) {
    TAdvancedSettingsFrm f;
    f.show();
    QAbstractItemDelegate* del = f.VL->itemDelegateForColumn(1);
    QStyleOptionViewItem opt;
    // Asks the delegate directly for the editor of a value cell, without opening it in the table.
    // The test deletes each editor itself.
    const auto editorOf = [&](const QString& AText) {
        return del->createEditor(f.VL->viewport(), opt, f.VL->model()->index(Row(f, AText), 1));
    };
    QWidget* e = editorOf(QStringLiteral("Smooth level meter"));
    auto* c = qobject_cast<QComboBox*>(e);
    ASSERT_TRUE(c);
    // A fixed list of two entries leaves no way to type anything but True or False.
    EXPECT_FALSE(c->isEditable());
    EXPECT_EQ(c->count(), 2);
    EXPECT_EQ(c->itemText(0), QStringLiteral("True"));
    EXPECT_EQ(c->itemText(1), QStringLiteral("False"));
    delete e;
    e = editorOf(QStringLiteral("Search - Search delay (ms)"));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(e));
    delete e;
    // Clicking a row shows its whole text above the grid.
    f.VL->setCurrentCell(Row(f, QStringLiteral("Smooth level meter")), 1);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Smooth level meter"));
}

TEST_F(AdvancedTest, OkWritesEveryRowAndShowsTheNote) {
    TPlayerIni* p = com_settings::PlayerIni();
    TSystemIni* s = com_settings::SystemIni();
    // Has to be set before the form is built, since the table takes its values from the settings
    // at that point.
    p->SmoothLevelGraph = false;
    TAdvancedSettingsFrm f;
    EXPECT_EQ(Value(f, QStringLiteral("Smooth level meter")), QStringLiteral("False"));
    // The four changes cover a number, a Boolean, a text that is emptied and an unsigned number,
    // spread over both settings objects.
    Set(f, QStringLiteral("Search - Search delay (ms)"), QStringLiteral("300"));
    Set(f, QStringLiteral("Smooth level meter"), QStringLiteral("True"));
    Set(f, QStringLiteral("Stream playback - User Agent"), QString());
    Set(f, QStringLiteral("Audio - Code page for non-unicode tags (0 - use system default)"), QStringLiteral("1251"));
    EXPECT_TRUE(f.Button1Click());
    EXPECT_EQ(p->SearchDelay, 300);
    EXPECT_TRUE(p->SmoothLevelGraph);
    EXPECT_EQ(s->StreamUserAgent, QString());
    EXPECT_EQ(s->AnsiCodePage, 1251u);
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text,
              QStringLiteral("Some configuration changes will only take effect after Corvanta is restarted"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Information"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONINFORMATION);
    // Written lists every row, not only the four that were changed.
    EXPECT_EQ(f.Written.size(), 81);
    EXPECT_TRUE(f.Written.contains(qMakePair(static_cast<QObject*>(p), QByteArray("SearchDelay"))));
    // Nothing reaches the disk here.
    EXPECT_FALSE(QFileInfo::exists(DataFile(QStringLiteral("player.ini"))));
}

TEST_F(AdvancedTest, AValueItsOptionCannotTakeRefusesTheWholeTable) {
    struct Case {
        const char* row;
        const char* value;
    };
    // The values fail in different ways: no number at all, a number too large for 32 bits (the
    // limit is 2147483647), a negative one for an unsigned setting, and a word where a decimal
    // number is needed.
    const Case cases[] = {
        {"Playlist - Preload next track buffer (ms)", "abc"},
        {"Playlist - Preload next track buffer (ms)", "99999999999"},
        {"Audio - Code page for non-unicode tags (0 - use system default)", "-1"},
        {"Mic - DirectSound Prebuffer (sec)", "fast"},
    };
    TPlayerIni* p = com_settings::PlayerIni();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Service.clearRecords();
        const int delay = p->SearchDelay;
        const int preload = p->PreloadTime;
        TAdvancedSettingsFrm f;
        // A good change goes in beside the bad one. If rows were stored one by one as they were
        // read, delay + 1 could get through; the checks below want the old value and an empty
        // Written.
        Set(f, QStringLiteral("Search - Search delay (ms)"), QString::number(delay + 1));
        Set(f, QLatin1String(c.row), QLatin1String(c.value));
        EXPECT_FALSE(f.Button1Click());
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text,
                  QStringLiteral("Invalid value \"%1\" for \"%2\".").arg(QLatin1String(c.value), QLatin1String(c.row)));
        EXPECT_EQ(p->SearchDelay, delay);
        EXPECT_EQ(p->PreloadTime, preload);
        EXPECT_TRUE(f.Written.isEmpty());
    }
}

TEST_F(AdvancedTest, DecimalNumberFollowsTheLocale) {
    // The locale must be in place before the form is built, because the value is turned into text
    // there: 0.25 is shown as "0,25", and "0,75" is read back with the same comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TPlayerIni* p = com_settings::PlayerIni();
    p->MicPrebuffer = 0.25;
    TAdvancedSettingsFrm f;
    EXPECT_EQ(Value(f, QStringLiteral("Mic - DirectSound Prebuffer (sec)")), QStringLiteral("0,25"));
    Set(f, QStringLiteral("Mic - DirectSound Prebuffer (sec)"), QStringLiteral("0,75"));
    EXPECT_TRUE(f.Button1Click());
    EXPECT_DOUBLE_EQ(p->MicPrebuffer, 0.75);
}
