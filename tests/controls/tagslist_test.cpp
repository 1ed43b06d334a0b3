// Tags list: the TAB text, chips and their colours (pixels), " ... ", the dialogs through fakes,
// the buttons, reloading on a new modification time, bad input.
#include "HvTagsList.h"
#include "widget_kit.h"
#include "test_util.h"

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testkit;

namespace {

// The colour checks need this file to define rock as clRed and jazz as clBlue, and to have no
// entry for the tag named unknown.
const QString kFixture = testutil::dataDir() + QStringLiteral("/tagslist.lst");

// The tag selection dialog: records what it was given, answers with a choice.
class FakeEdit : public TTagListEditDialog {
public:
    // ALog is borrowed and must outlive the dialog; Choose passes the fixture's own list.
    FakeEdit(bool AOk, QString AChoice, int AType, QStringList* ALog) : FOk(AOk), FChoice(std::move(AChoice)), FType(AType), FLog(ALog) {}
    bool ShowModal() override {
        *FLog << QStringLiteral("edit given \"%1\" type %2 fn %3").arg(SelectedTags).arg(TypeIndex).arg(!TagsFN.isEmpty());
        // Both fields are overwritten even when FOk is false, so the cancelled case shows that the
        // control goes by the return value and not by what the dialog left behind.
        SelectedTags = FChoice;
        TypeIndex = FType;
        return FOk;
    }

private:
    bool FOk;
    QString FChoice;
    int FType;
    QStringList* FLog;
};

class FakeDelete : public TTagDeleteDialog {
public:
    explicit FakeDelete(QStringList AChoice) : FChoice(std::move(AChoice)) {}
    bool ShowModal() override {
        SelectedTags = FChoice;
        return true;
    }

private:
    QStringList FChoice;
};

// Puts fake dialogs behind the control: Choose installs a factory whose dialogs write what they
// were given to Log and then answer with a fixed choice, so a test can check both directions.
// ChipLeft recomputes the drawing positions for the pixel checks.
class TagsList : public WidgetTest {
protected:
    TagsList() { UseKitFont(); }
    void Choose(TTagsList& T, bool AOk, const QString& AChoice, int AType = 0) {
        // The capture copies AChoice, because the reference may point to a temporary that is gone
        // when the button is clicked. Each opening gets a new dialog.
        T.SetEditDialogFactory([=, this](TTagsList*) { return std::make_unique<FakeEdit>(AOk, AChoice, AType, &Log); });
    }
    // Left edge of the chip of tag AIndex (chips are " name " wide and 5 pixels apart).
    static int ChipLeft(const TTagsList& T, int AIndex) {
        const QFontMetrics fm(T.font());
        int x = 3;
        // With rock first, tag 1 starts at 3 + width of " rock " + 5. The name is trimmed before
        // its two blanks are added, so a tag's own blanks do not widen the chip.
        for (int i = 0; i < AIndex; ++i) x += fm.horizontalAdvance(QStringLiteral(" %1 ").arg(T.Tags()[i].trimmed())) + 5;
        return x;
    }
    QStringList Log;
};

TEST_F(TagsList, TabTextSplitsStrictlyAndReadsBackWithoutBlanks) {
    TTagsList tags;
    tags.SetTagsFN(kFixture);
    // Each TAB separates, so this gives three tags. The blank one stays in Tags() but is left out
    // when the text is read back.
    tags.SetTagsString(QStringLiteral("rock\t  \tpop"));
    EXPECT_EQ(tags.Tags(), (QStringList{"rock", "  ", "pop"}));
    EXPECT_EQ(tags.GetTagsString(), QStringLiteral("rock\tpop"));
    // Every tag is followed by one blank: "rock" and 1, the blank tag's own 2 and 1 more, then
    // "pop" and 1. That makes four blanks in the middle.
    EXPECT_EQ(tags.WindowText(), QStringLiteral("rock    pop "));
    EXPECT_EQ(tags.accessibleName(), tags.WindowText());
    EXPECT_EQ(tags.toolTip(), tags.WindowText());
    tags.SetTagsString(QStringLiteral(" soft rock \tClassic Hits"));
    EXPECT_EQ(tags.GetTagsString(), QStringLiteral(" soft rock \tClassic Hits")); // own blanks kept
    // An empty text must give no tags at all, not a single empty one.
    tags.SetTagsString(QString());
    EXPECT_TRUE(tags.Tags().isEmpty());
}

TEST_F(TagsList, ChipsTakeTheirColoursAndEndWithDotsWhenFull) {
    TTagsList tags;
    tags.SetTagsFN(kFixture);
    tags.SetColor(clYellow);
    tags.ShowButtons(false);
    tags.resize(400, 21);
    tags.SetTagsString(QStringLiteral("rock\tunknown\tJAZZ"));
    QImage img = Render(&tags);
    const QFontMetrics fm(tags.font());
    const int rockW = fm.horizontalAdvance(QStringLiteral(" rock "));
    // The height works out at 14 pixels, from row 3 to row 16 of the 21.
    EXPECT_EQ(BoundsOf(img, clRed), QRect(3, 3, rockW, 21 - 2 - 2 - 3)); // the defined colour, exactly the chip
    // One pixel inside the chip lies in the blank before the name, so the letters cannot disturb
    // the colour read here.
    EXPECT_EQ(ColorAt(img, ChipLeft(tags, 1) + 1, 4), clYellow);     // undefined: the control's colour
    EXPECT_EQ(ColorAt(img, ChipLeft(tags, 2) + 1, 4), clBlue);       // names ignore letter case

    // Only the first chip fits: the line ends with " ... " in the font colour.
    tags.resize(rockW + 3 + 5 + fm.horizontalAdvance(QStringLiteral("...")) + 3 + 10, 21);
    img = Render(&tags);
    EXPECT_GT(CountColor(img, clRed), 0);
    EXPECT_EQ(CountColor(img, clBlue), 0);
    // The area begins just right of the first chip, so the black letters of "rock" are not counted
    // as dots.
    EXPECT_GT(CountColor(img, clBlack, QRect(rockW + 3, 0, tags.width() - rockW - 3, 21)), 0);
}

TEST_F(TagsList, SelectionDialogAddsOrReplaces) {
    struct Case {
        const char* name;
        bool replace, ok;
        QString shown, chosen;
        int type;
        QString result;
        bool exclude;
        int changed;
    };
    // In the second row the chosen spelling replaces the shown "rock" by "ROCK", and "Jazz" wins
    // over "jazz" because it comes first. The last row has type 1 but expects no exclude, since a
    // cancel must drop the type too.
    const Case cases[] = {
        {"added, sorted", false, true, "rock", "jazz", 0, "jazz\trock", false, 1},
        {"chosen twice in different case: once", false, true, "rock", "Jazz\tjazz\tROCK", 1, "Jazz\tROCK", true, 1},
        {"replaced", true, true, "rock\tpop", "jazz", 0, "jazz", false, 1},
        {"cancelled: unchanged", false, false, "rock", "jazz", 1, "rock", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTagsList tags;
        tags.SetTagsFN(kFixture);
        tags.ReplaceOnSelect = c.replace;
        tags.SetTagsString(c.shown);
        int changed = 0, clicks = 0;
        tags.OnTagsChanged = [&changed](QObject*) { ++changed; };
        tags.OnAddButtonClick = [&clicks](QObject*) { ++clicks; };
        Choose(tags, c.ok, c.chosen, c.type);
        tags.AddButton()->click();
        EXPECT_EQ(tags.GetTagsString(), c.result);
        EXPECT_EQ(tags.Exclude(), c.exclude);
        // Tags and the exclude state may both change in one choice, yet the handler is told once.
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(clicks, 1); // also after a cancel
    }
    // The dialog starts at exclude when the last choice was exclude.
    TTagsList tags;
    tags.SetTagsFN(kFixture);
    Choose(tags, true, QStringLiteral("pop"), 1);
    tags.AddButtonClick();
    // Drops the line of the first opening, so that the check sees only what the second dialog was
    // given.
    Log.clear();
    tags.AddButtonClick();
    EXPECT_EQ(Log, QStringList{"edit given \"pop\" type 1 fn 1"});
}

TEST_F(TagsList, RemovalDialogAndOwnHandler) {
    TTagsList tags;
    tags.SetTagsFN(kFixture);
    tags.SetTagsString(QStringLiteral("rock\tpop\trock"));
    tags.SetDeleteDialogFactory([](TTagsList* Owner) {
        auto d = std::make_unique<FakeDelete>(QStringList{"ROCK"});
        // Checked inside the factory: the colours must already be loaded when the dialog is made.
        EXPECT_EQ(Owner->TagColors().value(QStringLiteral("rock")), clRed);
        return d;
    });
    int changed = 0;
    tags.OnTagsChanged = [&changed](QObject*) { ++changed; };
    tags.DelButton()->click();
    EXPECT_EQ(tags.GetTagsString(), QStringLiteral("pop\trock")); // the first match only
    EXPECT_EQ(changed, 1);
    int own = 0;
    tags.OnDelButtonClick = [&own](QObject*) { ++own; };
    // The dialog factory is still set. If it were used here, the remaining rock would go and only
    // "pop" would be left.
    tags.DelButtonClick();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(tags.GetTagsString(), QStringLiteral("pop\trock"));
}

TEST_F(TagsList, ButtonsShowAndHide) {
    TTagsList tags;
    tags.resize(200, 21);
    // A child of a hidden widget never counts as visible, so the control must be shown before
    // isVisible can be checked.
    tags.show();
    tags.SetHideDelButton(true);
    tags.ShowButtons(true);
    EXPECT_TRUE(tags.AddButton()->isVisible());
    EXPECT_FALSE(tags.DelButton()->isVisible());
    EXPECT_EQ(tags.AddButton()->geometry(), QRect(178, 0, 22, 21));
    tags.SetHideDelButton(false);
    tags.ShowButtons(true);
    EXPECT_TRUE(tags.DelButton()->isVisible());
    EXPECT_EQ(tags.DelButton()->geometry(), QRect(178, 0, 22, 21));
    // Buttons are 22 wide and placed from the right: 200 - 22 = 178 for the delete button, 178 -
    // 22 = 156 for the add button. With the delete button hidden, the add button takes 178.
    EXPECT_EQ(tags.AddButton()->geometry(), QRect(156, 0, 22, 21));
    tags.ShowButtons(false);
    EXPECT_FALSE(tags.AddButton()->isVisible());
    EXPECT_FALSE(tags.DelButton()->isVisible());
    Click(&tags, QPoint(20, 10)); // a click shows them
    EXPECT_TRUE(tags.AddButton()->isVisible());
    EXPECT_EQ(tags.AddButton()->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(tags.AddButton()->font().pixelSize(), 10);
    tags.SetEnabled(false);
    EXPECT_FALSE(tags.AddButton()->isEnabled());
}

TEST_F(TagsList, ANewModificationTimeRecoloursAtTheNextText) {
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("tagslist.lst"));
    ASSERT_TRUE(QFile::copy(kFixture, fn));
    // The copy can take over a read-only permission from the fixture, and then the rewriting below
    // could not open it.
    QFile(fn).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    TTagsList tags;
    tags.SetTagsFN(fn);
    tags.SetTagsString(QStringLiteral("rock"));
    EXPECT_EQ(tags.TagColors().value(QStringLiteral("rock")), clRed);
    {
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Two sections differ only in letter case. The first one counts, so rock turns blue.
        f.write("[rock]\r\nColor=16711680\r\n[Rock]\r\nColor=255\r\n");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A time one minute ahead differs from the old one even if copy and rewrite fall into the
        // same tick. It is set after the writing is closed, so that no late write replaces it.
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }
    EXPECT_EQ(tags.TagColors().value(QStringLiteral("rock")), clRed); // not before the next text
    // The text is the same as before, so setting an equal text must still look at the file time.
    tags.SetTagsString(QStringLiteral("rock"));
    EXPECT_EQ(tags.TagColors().value(QStringLiteral("rock")), clBlue);
    tags.resize(200, 21);
    EXPECT_GT(CountColor(Render(&tags), clBlue), 0);
}

TEST_F(TagsList, BadInput) {
    TTagsList tags;
    EXPECT_THROW(
        {
            try {
                tags.SetTagsFN(QString());
            } catch (const ETagsListError& e) {
                EXPECT_STREQ(e.what(), "Tags list source is not set");
                // Thrown again so that EXPECT_THROW, which checks only the type, still sees the
                // exception after the message was compared.
                throw;
            }
        },
        ETagsListError);

    // At a click: the message, the tags unchanged.
    tags.SetTagsString(QStringLiteral("rock"));
    // With a dialog available, the failing click can only come from the source that is not set.
    Choose(tags, true, QStringLiteral("jazz"));
    tags.AddButton()->click();
    EXPECT_EQ(tags.GetTagsString(), QStringLiteral("rock"));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Tags list source is not set"));

    // A missing definition file: no colours, no error, no message.
    tags.SetTagsFN(QStringLiteral("/nonexistent/tagslist.lst"));
    tags.SetTagsString(QStringLiteral("rock"));
    EXPECT_TRUE(tags.TagColors().isEmpty());
    // Still the one message from the click above.
    EXPECT_EQ(Service.messages().size(), 1u);

    // No dialog factory: the button fires OnAddButtonClick only.
    TTagsList plain;
    int clicks = 0;
    plain.OnAddButtonClick = [&clicks](QObject*) { ++clicks; };
    plain.AddButton()->click();
    EXPECT_EQ(clicks, 1);
}

} // namespace
