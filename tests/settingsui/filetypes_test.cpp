// The File Types card: adding with its names and identifiers, the colour and title rules of the
// write-back, "Reset", deleting and the defaults behind their questions, re-ordering, the
// sub-dialogs, and edits that stay in the profile when the dialog is cancelled.
#include "settings_fixture.h"

#include "fr_settings_filetypes.h"
#include "frm_subdialogs.h"

#include "HvControlTypes.h"
#include "TBar.h"
#include "com_settings_types.h"
#include "hv_colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

using namespace settingstest;

namespace {

// Each test shapes the profile's type list first and then opens the dialog on it. Positions 0 and
// 1 of that list hold fixed types that the card does not show, so row r of ListView1 stands for
// GetItem(r + 2). The index arithmetic in all the tests rests on this offset of two.
class FileTypesTest : public SettingsTest {
protected:
    TFileTypesArray* Types() { return Profile.FileTypes(); }
    // Deletes at index 2 over and over because the later entries move down into that place. A list
    // of two or fewer is left as it is.
    void OnlyFixedTypes() {
        while (Types()->Count() > 2) Types()->Delete(2);
    }
    // Numbering starts at 0 on every call. After OnlyFixedTypes(), "User 0" with ":U0" is at index
    // 2 and in row 0, "User 1" at index 3 and in row 1.
    void AddUserTypes(int ACount) {
        for (int i = 0; i < ACount; ++i) {
            TPlFileType* t = Types()->Add();
            t->Name = QStringLiteral("User %1").arg(i);
            t->Id = QStringLiteral(":U%1").arg(i);
        }
    }
    // The cast is unchecked, so page 1 has to be the File Types card; it is the same index the
    // tests pass to Open().
    static settingsui::TFileTypesCard* Card(TfrmSettings& D) { return static_cast<settingsui::TFileTypesCard*>(D.Card(1)); }
    // Looks a control up by its object name and type. EXPECT is used because the ASSERT macros
    // cannot stand in a function that returns a value; the name is streamed so that a failure
    // tells which control was not found.
    template <class T>
    static T* Control(TfrmSettings& D, const char* AName) {
        T* w = D.findChild<T*>(QLatin1String(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    static QStringList Rows(TfrmSettings& D) {
        QStringList out;
        for (int i = 0; i < Card(D)->ListView1->topLevelItemCount(); ++i) out << Card(D)->ListView1->topLevelItem(i)->text(0);
        return out;
    }
    // Reads the names from the profile, while Rows() reads the list's text, so a test can check
    // the stored order apart from the displayed one. Starting at 2 makes an index in the result
    // equal to the row number.
    QStringList Names() {
        QStringList out;
        for (int i = 2; i < Types()->Count(); ++i) out << Types()->GetItem(i)->Name;
        return out;
    }
    // Puts the keyboard focus on a group control (the write-back ignores edits while the list
    // has it).
    static void FocusGroup(TfrmSettings& D) { Control<QLineEdit>(D, "ed_Name")->setFocus(); }
    // The profile as its saved file gives it back.
    std::unique_ptr<TProfile> SavedProfile() {
        // Writing to disk and reading into a fresh TProfile proves that a value reaches the file
        // and does not merely sit in the Profile object in memory.
        const QString fn = DataFile(QStringLiteral("test.prf"));
        Profile.Save(fn, false);
        auto p = std::make_unique<TProfile>();
        p->Read(fn);
        return p;
    }
};

// The number is the collection count including the fixed types and the new one: 2 + 0 + 1 gives
// "Type 3", 2 + 10 + 1 gives "Type 13". The identifier pads it to two digits, hence ":FType03" but
// ":FType13".
TEST_F(FileTypesTest, AddNamesTheTypeByTheCollectionCount) {
    struct {
        int userTypes;
        const char* name;
        const char* id;
    } cases[] = {{0, "Type 3", ":FType03"}, {10, "Type 13", ":FType13"}};
    for (const auto& c : cases) {
        OnlyFixedTypes();
        AddUserTypes(c.userTypes);
        auto d = Open(1);
        auto* card = Card(*d);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->ListView1->topLevelItemCount(), c.userTypes);
        // Empty list: the group's controls are disabled.
        if (c.userTypes == 0) {
            EXPECT_FALSE(Control<QLineEdit>(*d, "ed_Name")->isEnabled());
        }
        Control<QPushButton>(*d, "BitBtn8")->click();
        TPlFileType* t = Types()->GetItem(Types()->Count() - 1);
        EXPECT_EQ(t->Name, QString::fromLatin1(c.name));
        EXPECT_EQ(t->Id, QString::fromLatin1(c.id));
        // Rows count from 0, so the earlier types fill rows 0 to userTypes - 1 and the added one
        // is at row userTypes, selected and loaded into the group.
        EXPECT_EQ(card->ListView1->currentItem(), card->ListView1->topLevelItem(c.userTypes));
        EXPECT_TRUE(Control<QLineEdit>(*d, "ed_Name")->isEnabled());
        EXPECT_EQ(Control<QLineEdit>(*d, "ed_ID")->text(), QString::fromLatin1(c.id));
    }
}

TEST_F(FileTypesTest, ColoursEqualToTheProfileDefaultsAreStoredAsNone) {
    OnlyFixedTypes();
    AddUserTypes(1);
    // These two are the defaults a type's font and background colours are compared with. The type
    // starts with colours that differ from both, so a later clNone can only come from the card.
    Profile.MainFont.Color = 0x102030;
    Profile.PlaylistBg = 0xE0E0E0;
    TPlFileType* t = Types()->GetItem(2);
    t->Color = 0x0000FF;
    t->BackColor = 0x00FF00;
    auto d = Open(1);
    auto* card = Card(*d);
    EXPECT_EQ(card->SampleFont(), TColor(0x0000FF));
    FocusGroup(*d);
    // A font colour equal to the main font's is none; another background is kept.
    Service.answerColor(0x102030, QStringList{QStringLiteral("ColorA=123456")});
    // True changes the font colour, false the background. 0x102030 equals MainFont.Color and
    // becomes clNone; 0x404040 differs from PlaylistBg and is stored as it is.
    card->ChangeSampleColor(true);
    Service.answerColor(0x404040);
    card->ChangeSampleColor(false);
    EXPECT_EQ(t->Color, clNone);
    EXPECT_EQ(t->BackColor, TColor(0x404040));
    // The second answer carried no custom colours, and the list from the first one is still there.
    EXPECT_EQ(Profile.CustomColors, QStringList{QStringLiteral("ColorA=123456")});
    // A cancelled dialog keeps the colours.
    Service.answerColor(std::nullopt);
    card->ChangeSampleColor(false);
    EXPECT_EQ(t->BackColor, TColor(0x404040));
    Control<QPushButton>(*d, "Button8")->click();
    EXPECT_EQ(t->Color, clNone);
    EXPECT_EQ(t->BackColor, clNone);
    // With no colour of its own the type is shown in the profile's background, so the sample falls
    // back to PlaylistBg.
    EXPECT_EQ(card->SampleBack(), TColor(0xE0E0E0));
}

TEST_F(FileTypesTest, TitleItemsAndCheckBoxesWriteTheirProperties) {
    OnlyFixedTypes();
    AddUserTypes(1);
    TPlFileType* t = Types()->GetItem(2);
    auto d = Open(1);
    FocusGroup(*d);
    auto* title = Control<QComboBox>(*d, "cbFTTitle");
    auto* format = Control<QLineEdit>(*d, "edFTTitleFormat");
    EXPECT_FALSE(format->isEnabled());
    // Item 2 sets DoNotSendTitle and item 1 sets CustomTitleFormat. Going from 2 to 1 also checks
    // that the earlier flag is cleared, and the format field is enabled for item 1 but not for
    // item 2.
    title->setCurrentIndex(2);
    EXPECT_TRUE(t->DoNotSendTitle);
    EXPECT_FALSE(t->CustomTitleFormat);
    EXPECT_FALSE(format->isEnabled());
    title->setCurrentIndex(1);
    EXPECT_FALSE(t->DoNotSendTitle);
    EXPECT_TRUE(t->CustomTitleFormat);
    EXPECT_TRUE(format->isEnabled());

    Control<QLineEdit>(*d, "ed_Name")->setText(QStringLiteral("Ads"));
    EXPECT_EQ(t->Name, QStringLiteral("Ads"));
    EXPECT_EQ(Rows(*d), QStringList{QStringLiteral("Ads")});
    Control<TLBar>(*d, "tb_adamp")->SetValue(-6);
    EXPECT_EQ(t->Amp, -6);
    auto* skip = Control<QCheckBox>(*d, "chSkipAfterFT");
    EXPECT_FALSE(Control<QPushButton>(*d, "btSelectFT")->isEnabled());
    skip->click();
    EXPECT_TRUE(t->SkipAfterFileTypes);
    EXPECT_TRUE(Control<QPushButton>(*d, "btSelectFT")->isEnabled());
    Control<QCheckBox>(*d, "chFTNoDSP")->click();
    EXPECT_TRUE(t->NoDSP);
    // Edits while the list has the focus are not written.
    d->activateWindow();
    // A widget gets the keyboard focus only in an active window. Without this wait and the
    // hasFocus() check, the last expectation could be testing an edit made with the focus
    // elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    Card(*d)->ListView1->setFocus();
    ASSERT_TRUE(Card(*d)->ListView1->hasFocus());
    Control<QLineEdit>(*d, "ed_ID")->setText(QStringLiteral(":X"));
    EXPECT_EQ(t->Id, QStringLiteral(":U0"));
}

TEST_F(FileTypesTest, DeleteDefaultsAndMovesFollowTheirQuestionsAndRows) {
    OnlyFixedTypes();
    AddUserTypes(3);
    auto d = Open(1);
    auto* card = Card(*d);
    // No to the defaults question adds nothing; Yes adds the missing special types.
    Service.answerMessage(ui::IDNO);
    Control<QPushButton>(*d, "btAddDefault")->click();
    // Two fixed types plus the three user types.
    EXPECT_EQ(Types()->Count(), 5);
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Add default file types to the list?"));
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Default file types"));
    Service.answerMessage(ui::IDYES);
    Control<QPushButton>(*d, "btAddDefault")->click();
    const int withDefaults = Types()->Count();
    EXPECT_GT(withDefaults, 5);
    EXPECT_EQ(card->ListView1->topLevelItemCount(), withDefaults - 2);

    // Onto itself: unchanged; row 0 onto row 2: moved there and selected.
    const QStringList before = Names();
    card->MoveFileType(1, 1);
    EXPECT_EQ(Names(), before);
    // "User 0" ends up at row 2 itself and the two rows after it move up by one. Only the first
    // three names are compared because the added defaults follow them.
    card->MoveFileType(0, 2);
    EXPECT_EQ(Names().mid(0, 3), (QStringList{QStringLiteral("User 1"), QStringLiteral("User 2"), QStringLiteral("User 0")}));
    EXPECT_EQ(card->ListView1->currentItem()->text(0), QStringLiteral("User 0"));
    // A target row beyond the end of the list leaves the order unchanged.
    card->MoveFileType(0, 99);
    EXPECT_EQ(Names().mid(0, 3), (QStringList{QStringLiteral("User 1"), QStringLiteral("User 2"), QStringLiteral("User 0")}));

    // Delete asks; No keeps, Yes deletes the selected type.
    Service.answerMessage(ui::IDNO);
    // The selection is still on "User 0" from the move above, which makes it the type to be
    // deleted.
    Control<QPushButton>(*d, "BitBtn9")->click();
    EXPECT_EQ(Types()->Count(), withDefaults);
    Service.answerMessage(ui::IDYES);
    Control<QPushButton>(*d, "BitBtn9")->click();
    EXPECT_EQ(Types()->Count(), withDefaults - 1);
    EXPECT_FALSE(Names().contains(QStringLiteral("User 0")));
    EXPECT_EQ(Service.messages().back().text, QStringLiteral("Are you sure?"));
}

TEST_F(FileTypesTest, SubDialogsEditTheSelectedType) {
    OnlyFixedTypes();
    AddUserTypes(2);
    TPlFileType* t = Types()->GetItem(2);
    // The bed's file is set beforehand so that the test can show that changing only the level
    // leaves it alone.
    t->BedFilename = QStringLiteral("/beds/a.mp3");
    t->BedLevel = -4;
    auto d = Open(1);
    FocusGroup(*d);
    Service.answerFolder(QStringLiteral("/srv/jingles"));
    Control<QPushButton>(*d, "btSelectFTFolder")->click();
    EXPECT_EQ(t->FileTypeFolders, QStringLiteral("/srv/jingles"));
    EXPECT_EQ(Control<QLineEdit>(*d, "edFileTypeFolder")->text(), QStringLiteral("/srv/jingles"));

    QString levelCaption;
    // The answer has to be set up before the click, since the click opens the modal dialog. The
    // caption is copied out in the callback and checked after the dialog is done.
    testkit::AnswerModal(QStringLiteral("FileTypeBedFrm"), {}, QStringLiteral("btOK"), [&](QWidget* W) {
        auto* bed = static_cast<TFileTypeBedFrm*>(W);
        levelCaption = bed->lbLevel->Caption();
        bed->lbLevel->SetValue(3.6f);
    });
    Control<QPushButton>(*d, "btSelectFTBed")->click();
    EXPECT_EQ(levelCaption, QStringLiteral("Bed level:"));
    // The level is rounded to the nearest whole number: 3.6 gives 4, where cutting off the
    // fraction would give 3.
    EXPECT_EQ(t->BedLevel, 4);
    EXPECT_EQ(t->BedFilename, QStringLiteral("/beds/a.mp3"));

    Control<QCheckBox>(*d, "chSkipBeforeFT")->click();
    testkit::AnswerModal(QStringLiteral("SelectFTFrm"), {}, QStringLiteral("btOK"), [](QWidget* W) {
        auto* sel = static_cast<TSelectFTFrm*>(W);
        sel->lvFileTypes->topLevelItem(1)->setCheckState(0, Qt::Checked);
    });
    Control<QPushButton>(*d, "btSelectFT2")->click();
    // The list keeps the names of the ticked types, not their identifiers: row 1 yields "User 1"
    // and not ":U1".
    EXPECT_EQ(t->SkipBeforeFTList, QStringList{QStringLiteral("User 1")});
}

TEST_F(FileTypesTest, EditsStayInTheSavedProfileAfterCancel) {
    OnlyFixedTypes();
    AddUserTypes(2);
    {
        // The inner scope ends the dialog's life before the profile is saved, so nothing it does
        // on closing is missed.
        auto d = Open(1);
        FocusGroup(*d);
        Control<QLineEdit>(*d, "ed_Name")->setText(QStringLiteral("Station IDs"));
        Control<QPushButton>(*d, "BitBtn8")->click();
        Control<QPushButton>(*d, "Button3")->click();
    }
    auto saved = SavedProfile();
    // Two fixed, two user types and the one added by BitBtn8 make 5. The added one is last, at
    // index 4, and its identifier takes the count: ":FType05".
    ASSERT_EQ(saved->FileTypes()->Count(), 5);
    EXPECT_EQ(saved->FileTypes()->GetItem(2)->Name, QStringLiteral("Station IDs"));
    EXPECT_EQ(saved->FileTypes()->GetItem(4)->Id, QStringLiteral(":FType05"));
}

TEST_F(FileTypesTest, AnEmptyIdentifierKeepsTheDialogOpenAtItsRow) {
    OnlyFixedTypes();
    AddUserTypes(3);
    // Index 3 is "User 1", in row 1. An entry that is neither first nor last shows that the dialog
    // really goes to the offending row.
    Types()->GetItem(3)->Id = QString();
    // Opens on another page than the File Types card, so the row has to be selected by the check
    // behind Button1Click() and not by the user.
    auto d = Open(0);
    Service.answerMessage(ui::IDOK);
    d->Button1Click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Card(*d)->ListView1->currentItem()->text(0), QStringLiteral("User 1"));
    EXPECT_EQ(Control<QLineEdit>(*d, "ed_Name")->text(), QStringLiteral("User 1"));
}

} // namespace
