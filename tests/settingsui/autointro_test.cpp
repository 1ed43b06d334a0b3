// The auto-intro windows: the rule dialog's name, condition checks, position reading and new
// names; the list's ticks, moves, delete question, master switch and the profile saved with its
// backup when it closes.
#include "settings_fixture.h"

#include "frm_autointro.h"

#include "com_settings_types.h"
#include "hv_inifile.h"
#include "test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QPushButton>

using namespace settingstest;

namespace {

// Works on the rules of the fixture's Profile, which the dialogs change directly, so a test can
// compare the list with what a window did.
class AutoIntroTest : public SettingsTest {
protected:
    // Names the file the rule list saves to when it closes. It does not create the file; a test
    // that needs an older copy on disk has to save one first.
    AutoIntroTest() { com_settings::SetCurrentProfileFN(DataFile(QStringLiteral("station.prf"))); }
    ~AutoIntroTest() override {
        QLocale::setDefault(FOldLocale);
        com_settings::SetCurrentProfileFN(QString());
    }
    TAutoJingles* Rules() { return Profile.AutoJingles(); }
    // The returned pointer still belongs to the rule list, so it must not be used once that rule
    // is deleted.
    TAutoJingle* AddRule(const QString& AName, bool AEnabled = true) {
        TAutoJingle* r = Rules()->Add();
        r->Name = AName;
        r->Enabled = AEnabled;
        return r;
    }
    // The names in list order, which is how the move and delete checks see the order of the rules.
    QStringList Names() {
        QStringList out;
        for (int i = 0; i < Rules()->Count(); ++i) out << Rules()->GetItem(i)->Name;
        return out;
    }
    // The rule dialog for rule AIndex answered with the fields, then OK.
    bool EditRule(int AIndex, const testkit::ModalFields& AFields, std::function<void(QWidget*)> AAction = {}) {
        // The answer has to be set up first: ShowRuleDialog returns only once the dialog is
        // closed.
        testkit::AnswerModal(QStringLiteral("AutoIntroRuleFrm"), AFields, QStringLiteral("btOK"), std::move(AAction));
        return frm_autointrorule::ShowRuleDialog(nullptr, AIndex);
    }
    // A default-constructed QLocale takes the default in force when the fixture is made, before a
    // test changes it; the destructor puts it back.
    QLocale FOldLocale;
};

TEST_F(AutoIntroTest, RuleDialogStoresWhatItShowsAndRefusesBadConditions) {
    // A new rule: named by the count, probability 100, "End at" "Fade in".
    ASSERT_TRUE(EditRule(-1, {{QStringLiteral("edPath"), QStringLiteral("/jingles")}}));
    AddRule(QStringLiteral("x"));
    // The comma is dropped from the name when the rule is stored: "a, b" becomes "a b".
    ASSERT_TRUE(EditRule(-1, {{QStringLiteral("edName"), QStringLiteral("a, b")}}));
    ASSERT_EQ(Rules()->Count(), 3);
    const TAutoJingle* first = Rules()->GetItem(0);
    EXPECT_EQ(first->Name, QStringLiteral("AutoJingle1"));
    EXPECT_EQ(first->Path, QStringLiteral("/jingles"));
    EXPECT_EQ(first->Probability, 100);
    EXPECT_EQ(first->PosType, TAutoJingle::ptEndAt);
    EXPECT_EQ(first->PosSpecial, TAutoJingle::psFadeIn);
    EXPECT_EQ(first->TagsType, 1);
    EXPECT_EQ(Rules()->GetItem(2)->Name, QStringLiteral("a b"));
    // A third rule (counted before it is added) would be "AutoJingle4" now; with two it is 3.
    Rules()->Delete(2);
    QString shownName;
    // The suggested name is read while the dialog is open. Cancel then returns false and leaves
    // the list at two rules.
    testkit::AnswerModal(QStringLiteral("AutoIntroRuleFrm"), {}, QStringLiteral("btCancel"), [&](QWidget* W) {
        shownName = W->findChild<QLineEdit*>(QStringLiteral("edName"))->text();
    });
    EXPECT_FALSE(frm_autointrorule::ShowRuleDialog(nullptr, -1));
    EXPECT_EQ(shownName, QStringLiteral("AutoJingle3"));
    EXPECT_EQ(Rules()->Count(), 2);

    // Conditions: each ticked one is checked; the dialog stays open until it passes.
    struct {
        // The object names of the tick box and the rule list, the rule to pick, and the text to
        // enter. "In range" needs two bounds, so "5" is refused and "5-10" passes; a blank alone
        // counts as no text, just like an empty field.
        const char* check;
        const char* field;
        const char* rule;
        const char* text;
        int message; // -1: accepted
    } cases[] = {
        {"chCondition", "cbCondRule", "In range", "5", 64},   {"chCondition2", "cbCondRule2", "In range", "5", 64},
        {"chCondition", "cbCondRule", "In range", "5-10", -1}, {"chCondition", "cbCondRule", "Equals", " ", 50},
        {"chCondition2", "cbCondRule2", "Contains", "", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a rule of its own at the end of the list, so nothing stored by an earlier
        // case can affect it.
        TAutoJingle* r = AddRule(QStringLiteral("cond"));
        const int index = Rules()->Count() - 1;
        Service.clearRecords();
        // The reply is queued before the dialog opens, and only where a message is expected.
        if (c.message >= 0) Service.answerMessage(ui::IDOK);
        bool stayed = false;
        // No closing button is named, because the action presses OK itself and then has to see
        // whether the dialog is still open.
        testkit::AnswerModal(QStringLiteral("AutoIntroRuleFrm"),
                             {{QLatin1String(c.check), true}}, QString(),
                             [&](QWidget* W) {
                                 W->findChild<QComboBox*>(QLatin1String(c.field))->setCurrentText(QLatin1String(c.rule));
                                 // The text field's name comes from the list's name by swapping
                                 // the stem and keeping the suffix: "cbCondRule2" gives
                                 // "edCondText2".
                                 W->findChild<QLineEdit*>(QString::fromLatin1(c.field).replace(QStringLiteral("cbCondRule"), QStringLiteral("edCondText")))
                                     ->setText(QLatin1String(c.text));
                                 W->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
                                 stayed = W->isVisible();
                                 // A refused dialog stays open, and ShowRuleDialog would not
                                 // return unless it is closed here.
                                 if (stayed) static_cast<QDialog*>(W)->reject();
                             });
        frm_autointrorule::ShowRuleDialog(nullptr, index);
        // The one accepted case uses the first condition, so only the first condition's fields are
        // compared.
        if (c.message < 0) {
            EXPECT_FALSE(stayed);
            EXPECT_TRUE(Service.messages().empty());
            EXPECT_EQ(r->CondText, QLatin1String(c.text));
            EXPECT_EQ(r->CondRule, TAutoJingle::crRange);
        } else {
            EXPECT_TRUE(stayed);
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, com_settings::BuiltInLangString(c.message));
            // The tick set in the refused dialog must not have reached the rule.
            EXPECT_FALSE(r->Condition || r->Condition2);
        }
    }
}

TEST_F(AutoIntroTest, PositionTextsAreReadWithTheUsersSeparatorThenAPoint) {
    // Positions are typed in seconds and read as milliseconds. Under German "1,5" fits the locale
    // and "1.5" is accepted with the point, both giving 1500; a text that is no number, or an
    // empty one, gives 0.
    struct {
        QLocale::Language locale;
        const char* text;
        int ms;
    } cases[] = {
        {QLocale::German, "1,5", 1500}, {QLocale::German, "1.5", 1500}, {QLocale::English, "1.5", 1500},
        {QLocale::English, "abc", 0},   {QLocale::English, "", 0},      {QLocale::English, "2", 2000},
    };
    for (const auto& c : cases) {
        // PositionMs is given no locale, so the default is changed before each call.
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_EQ(TAutoIntroRuleFrm::PositionMs(QLatin1String(c.text)), c.ms) << c.text;
    }
    QLocale::setDefault(QLocale(QLocale::English));
    TAutoJingle* r = AddRule(QStringLiteral("pos"));
    // "abc" is neither one of the named positions nor a number, so it is stored as no special
    // position with the value 0.
    ASSERT_TRUE(EditRule(0, {{QStringLiteral("cbPosType"), 0}, {QStringLiteral("cbPosValue"), QStringLiteral("abc")}}));
    EXPECT_EQ(r->PosSpecial, TAutoJingle::psNone);
    EXPECT_EQ(r->PosValue, 0);
    EXPECT_EQ(r->PosType, TAutoJingle::ptStartAt);
    // A full round trip: 2500 ms is shown as "2.5", and OK with nothing changed must store 2500
    // again.
    r->PosValue = 2500;
    QString shown;
    testkit::AnswerModal(QStringLiteral("AutoIntroRuleFrm"), {}, QStringLiteral("btOK"), [&](QWidget* W) {
        shown = W->findChild<QComboBox*>(QStringLiteral("cbPosValue"))->currentText();
    });
    frm_autointrorule::ShowRuleDialog(nullptr, 0);
    EXPECT_EQ(shown, QStringLiteral("2.5"));
    EXPECT_EQ(r->PosValue, 2500);
    // A text that equals a named entry selects that position instead of being read as a number.
    ASSERT_TRUE(EditRule(0, {{QStringLiteral("cbPosValue"), QStringLiteral("Intro")}}));
    EXPECT_EQ(r->PosSpecial, TAutoJingle::psIntro);
}

// The rule dialog's list items come from the language file's "AutoIntroRule.Captions" keys
// (CF, CR, PR, PV, TagType), the second condition copying the first; the shipped English file
// names every key with the built-in text.
TEST_F(AutoIntroTest, RuleListItemsFollowTheLanguageFile) {
    const char* boxes[] = {"cbCondField", "cbCondRule", "cbPosType", "cbPosValue", "cbTagsType", "cbCondField2", "cbCondRule2"};
    // Opens a new rule dialog on each call, so its lists are built from the language file as it is
    // at that moment, and cancels it so that no rule is added. A box that is not found simply has
    // no entry in the result.
    const auto shownItems = [&] {
        QMap<QString, QStringList> out;
        testkit::AnswerModal(QStringLiteral("AutoIntroRuleFrm"), {}, QStringLiteral("btCancel"), [&](QWidget* W) {
            for (const char* b : boxes) {
                auto* c = W->findChild<QComboBox*>(QLatin1String(b));
                for (int i = 0; c && i < c->count(); ++i) out[QLatin1String(b)] << c->itemText(i);
            }
        });
        frm_autointrorule::ShowRuleDialog(nullptr, -1);
        return out;
    };
    const QString langFile = Program.filePath(QStringLiteral("Lang/En/lang.ini"));
    const QMap<QString, QStringList> builtIn = shownItems();
    // Guards the comparisons below, which would also pass if both maps were empty.
    ASSERT_EQ(builtIn.value(QStringLiteral("cbCondField")).size(), 10);

    // QFile::copy does not overwrite, so its success also shows that no language file was there
    // when the built-in texts were read.
    ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Lang/En/lang.ini"), langFile));
    EXPECT_EQ(shownItems(), builtIn);
    const TIniFile shipped(langFile);
    // Counts one key for each list entry, numbered from 0, such as CF0 to CF9 for the ten fields.
    // The section size must equal this count, so a key that belongs to no entry fails as well.
    int keys = 0;
    for (const auto& [box, key] : {std::pair{"cbCondField", "CF%1"}, {"cbCondRule", "CR%1"}, {"cbPosType", "PR%1"},
                                   {"cbPosValue", "PV%1"}, {"cbTagsType", "TagType%1"}})
        for (int i = 0; i < builtIn.value(QLatin1String(box)).size(); ++i, ++keys)
            EXPECT_TRUE(shipped.ValueExists(QStringLiteral("AutoIntroRule.Captions"), QString::fromLatin1(key).arg(i))) << key << i;
    EXPECT_EQ(shipped.ReadSection(QStringLiteral("AutoIntroRule.Captions")).size(), keys);

    QFile::remove(langFile);
    // Only three keys are given: one plain, one in quotes that must not be shown, and one for the
    // position list. Every other entry has to fall back to its built-in text, as "Artist" does
    // below.
    ASSERT_TRUE(testutil::writeFile(langFile, "[AutoIntroRule.Captions]\r\nCF3=Dateiname\r\nCR6='Im Bereich'\r\nPV1=Einblenden\r\n"));
    const QMap<QString, QStringList> translated = shownItems();
    // QStringList::value gives an empty string for an index out of range, so a short list fails
    // the comparison instead of stopping the program.
    for (const char* b : {"cbCondField", "cbCondField2"}) EXPECT_EQ(translated.value(QLatin1String(b)).value(3), QStringLiteral("Dateiname")) << b;
    for (const char* b : {"cbCondRule", "cbCondRule2"}) EXPECT_EQ(translated.value(QLatin1String(b)).value(6), QStringLiteral("Im Bereich")) << b;
    EXPECT_EQ(translated.value(QStringLiteral("cbPosValue")).value(1), QStringLiteral("Einblenden"));
    EXPECT_EQ(translated.value(QStringLiteral("cbCondField")).value(0), QStringLiteral("Artist"));
}

TEST_F(AutoIntroTest, ListTicksMovesDeletesAndSavesTheProfileOnClose) {
    AddRule(QStringLiteral("A"));
    // Starts switched off, so that both the empty tick box and the effect of ticking it can be
    // seen.
    AddRule(QStringLiteral("B"), false);
    AddRule(QStringLiteral("C"));
    Profile.AutoJinglesEnabled = true;
    // Puts a first version on disk, so that the save on closing has a file to keep as the backup
    // checked at the end.
    Profile.Save(DataFile(QStringLiteral("station.prf")), false);
    testkit::AnswerModal(QStringLiteral("AutoIntroFrm"), {{QStringLiteral("chEnableAutoIntro"), false}}, QStringLiteral("btOK"),
                         [this](QWidget* W) {
                             auto* d = static_cast<TAutoIntroFrm*>(W);
                             auto* list = d->lvRules;
                             ASSERT_EQ(list->count(), 3);
                             EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
                             // The tick goes straight to the rule, without waiting for OK.
                             list->item(1)->setCheckState(Qt::Checked);
                             EXPECT_TRUE(Rules()->GetItem(1)->Enabled);
                             // Up on the first row does nothing; down swaps.
                             list->setCurrentRow(0);
                             d->MoveRule(-1);
                             EXPECT_EQ(Names(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
                             // The selection moves along with the rule: A goes from row 0 to row 1
                             // and stays selected.
                             d->findChild<QPushButton*>(QStringLiteral("btDown"))->click();
                             EXPECT_EQ(Names(), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
                             EXPECT_EQ(list->currentRow(), 1);
                             // The dropped rule is taken out and put in at its new place while the
                             // others move down: B, A, C becomes C, B, A. A plain swap would give
                             // C, A, B.
                             d->DropRule(2, 0);
                             EXPECT_EQ(Names(), (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
                             // Delete with nothing selected asks and does nothing.
                             list->clearSelection();
                             // The current row is kept apart from the selection, so both are
                             // cleared to leave the button without a rule.
                             list->setCurrentRow(-1);
                             Service.answerMessage(ui::IDYES);
                             d->btDeleteClick();
                             EXPECT_EQ(Rules()->Count(), 3);
                             EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Clear"));
                             // Row 2 is A after the moves, so this delete leaves C and B.
                             list->setCurrentRow(2);
                             Service.answerMessage(ui::IDYES);
                             d->btDeleteClick();
                             EXPECT_EQ(Names(), (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
                         });
    // The actions set up above run inside this call, so the checks after it see the state once the
    // window has closed.
    frm_autointro::ShowAutoIntroDialog();
    EXPECT_FALSE(Profile.AutoJinglesEnabled);
    // Reading the file into a second profile shows that the switch, the order and the deletion
    // were written, not just changed in memory.
    TProfile saved;
    saved.Read(DataFile(QStringLiteral("station.prf")));
    EXPECT_FALSE(saved.AutoJinglesEnabled);
    ASSERT_EQ(saved.AutoJingles()->Count(), 2);
    EXPECT_EQ(saved.AutoJingles()->GetItem(0)->Name, QStringLiteral("C"));
    EXPECT_TRUE(QFile::exists(DataFile(QStringLiteral("station.prf.bak"))));
}

} // namespace
