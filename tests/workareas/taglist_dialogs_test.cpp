// The tag dialogs: definitions added, edited, refused, deleted and moved and what the file then
// holds; ticks, "Check all" and the double click; the tag list control's buttons through the
// installed dialogs.
#include "frm_tagdelete.h"
#include "frm_taglist.h"
#include "frm_taglist_edit.h"
#include "widget_kit.h"

#include "HvTagsList.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "hv_inifile.h"
#include "test_util.h"
#include "tool_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

class TagDialogsTest : public testkit::WidgetTest {
protected:
    TagDialogsTest() {
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        tool_dialogs::InstallToolDialogs();
        fn = dir.filePath("tagslist.lst");
    }
    ~TagDialogsTest() override { com_settings::SetCurrentProfile(nullptr); }

    void WriteTags(const QStringList& ANames) {
        QByteArray text;
        for (const QString& n : ANames) text += "[" + n.toUtf8() + "]\r\nColor=255\r\n";
        ASSERT_TRUE(testutil::writeFile(fn, text));
    }
    QStringList FileNames() const {
        QStringList names;
        for (const TCVTrackTag& t : TCVTags::LoadCVTrackTags(fn)) names << t.Name;
        return names;
    }
    static QStringList Shown(const TTagListEditFrm& d) {
        QStringList rows;
        for (int i = 0; i < d.LV->count(); ++i) rows << d.LV->item(i)->text();
        return rows;
    }
    static QStringList Ticked(const TTagListEditFrm& d) {
        QStringList rows;
        for (int i = 0; i < d.LV->count(); ++i)
            if (d.LV->RowChecked(i)) rows << d.LV->item(i)->text();
        return rows;
    }

    QTemporaryDir dir;
    TProfileStd profile;
    QString fn;
};

// Names are checked and stored without square brackets; the file is UTF-8 INI in list order
// with decimal colours; a new tag starts blue, a colour outside the list is the custom entry.
TEST_F(TagDialogsTest, NamesAreCheckedAndStoredWithoutBrackets) {
    WriteTags({"Jazz"});
    TTagListEditFrm d;
    d.FTagsFN = fn;
    d.FormShow();

    struct Case {
        QString Name;
        QString Message; // empty: accepted
    };
    const Case cases[] = {
        {"[]", "Tag name can not be empty."},
        {" [ ] ", "Tag name can not be empty."},
        {"JAZZ", "A tag with this name already exists."},
        {"Rock [live]", ""},
        {"rock live", "A tag with this name already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Service.clearRecords();
        bool shownBlue = false;
        testkit::AnswerModal("EditTagFrm", {{"edName", c.Name}}, "OK", [&](QWidget* w) {
            shownBlue = static_cast<TEditTagFrm*>(w)->SelectedColor() == clBlue;
        });
        if (!c.Message.isEmpty()) testkit::AnswerModal("EditTagFrm", {}, "Cancel");
        d.AddEditTag(0);
        EXPECT_TRUE(shownBlue);
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(Service.messages().empty());
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, c.Message);
            EXPECT_EQ(Service.messages()[0].caption, "Add tag");
            EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONWARNING);
        }
    }
    EXPECT_EQ(Shown(d), (QStringList{"Jazz", "Rock live"}));

    // Editing keeps its own name in another case and takes a custom colour.
    d.LV->setCurrentRow(1);
    Service.answerColor(0x123456);
    testkit::AnswerModal("EditTagFrm", {{"edName", "Rock Live"}}, "OK", [](QWidget* w) {
        auto* e = static_cast<TEditTagFrm*>(w);
        EXPECT_EQ(e->SelectedColor(), clBlue);
        e->cbColor->setCurrentIndex(0);
        emit e->cbColor->activated(0);
    });
    d.AddEditTag(1);
    ASSERT_EQ(d.FTags.size(), 2);
    EXPECT_EQ(d.FTags[1].Name, "Rock Live");
    EXPECT_EQ(d.FTags[1].Color, TColor(0x123456));
    d.reject();

    const QString text = QString::fromUtf8(testutil::readFile(fn));
    EXPECT_EQ(text, "[Jazz]\r\nColor=255\r\n\r\n[Rock Live]\r\nColor=1193046\r\n");
    EXPECT_EQ(FileNames(), (QStringList{"Jazz", "Rock Live"}));

    TEditTagFrm e;
    e.SetSelectedColor(TColor(0x010203));
    EXPECT_EQ(e.cbColor->currentIndex(), 0);
    EXPECT_EQ(e.SelectedColor(), TColor(0x010203));
    e.SetSelectedColor(clMoneyGreen);
    EXPECT_EQ(e.cbColor->currentText(), "Money Green");
}

// With a filter, dragging the second shown row onto the first moves exactly those two
// definitions; a drop below the rows goes to the last shown one's place; ticks survive
// every rebuild and OK returns all ticked definitions in list order, hidden ones included.
TEST_F(TagDialogsTest, FilterMoveAndTicks) {
    WriteTags({"Rock", "Jazz", "Prog", "Blues", "Retro"});
    TTagListEditFrm d;
    d.FTagsFN = fn;
    d.FSelectedTags = " jazz \tRETRO\tUnknown\tjazz";
    d.FormShow();
    EXPECT_EQ(Ticked(d), (QStringList{"Jazz", "Retro"}));

    d.edFilter->setText("RO");
    EXPECT_EQ(Shown(d), (QStringList{"Rock", "Prog", "Retro"}));
    EXPECT_EQ(Ticked(d), (QStringList{"Retro"}));
    d.MoveTag(1, 0);
    EXPECT_EQ(Shown(d), (QStringList{"Prog", "Rock", "Retro"}));
    EXPECT_EQ(d.LV->currentRow(), 0);
    d.MoveTag(0, -1);
    EXPECT_EQ(Shown(d), (QStringList{"Rock", "Retro", "Prog"}));
    EXPECT_EQ(d.LV->currentRow(), 2);
    d.MoveTag(1, 1); // onto itself
    QStringList order;
    for (const TCVTrackTag& t : d.FTags) order << t.Name;
    EXPECT_EQ(order, (QStringList{"Rock", "Jazz", "Blues", "Retro", "Prog"}));

    // "Check all" with some ticked ticks all shown rows; again, unticks them.
    d.CheckAll();
    EXPECT_EQ(Ticked(d), Shown(d));
    d.CheckAll();
    EXPECT_TRUE(Ticked(d).isEmpty());
    d.LV->SetRowChecked(2, true); // Prog
    d.edFilter->clear();
    EXPECT_EQ(Ticked(d), (QStringList{"Jazz", "Prog"}));
    d.edFilter->setText("b");
    d.Button1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.FSelectedTags, "Jazz\tProg");
    EXPECT_EQ(FileNames(), order);
}

// A double click closes with OK and ticks the selected row, but not within 200 ms of a check
// box change; without check boxes OK returns the selected rows.
TEST_F(TagDialogsTest, DoubleClickAndSelectionWithoutBoxes) {
    platform::SimulatedClock clock;
    clock.install();
    WriteTags({"Rock", "Jazz"});
    TTagListEditFrm d;
    d.FTagsFN = fn;
    d.FormShow();
    d.LV->setCurrentRow(1);
    d.LV->SetRowChecked(0, true);
    d.LVDblClick();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.LV->RowChecked(1));
    clock.advance(201);
    d.LVDblClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.FSelectedTags, "Rock\tJazz");

    TTagListEditFrm plain;
    plain.FTagsFN = fn;
    plain.SetCheckboxes(false);
    plain.FormShow();
    EXPECT_FALSE(plain.GetCheckboxes());
    plain.LV->setCurrentRow(1);
    plain.CollectSelection();
    EXPECT_EQ(plain.FSelectedTags, "Jazz");
}

// Delete asks first; the file follows on close; a file that cannot be written is reported.
TEST_F(TagDialogsTest, DeleteAndUnwritableFile) {
    WriteTags({"Rock", "Jazz"});
    TTagListEditFrm d;
    d.FTagsFN = fn;
    d.FormShow();
    d.DeleteTag(); // nothing selected
    EXPECT_TRUE(Service.messages().empty());
    d.LV->setCurrentRow(0);
    Service.answerMessage(ui::IDNO);
    d.DeleteTag();
    Service.answerMessage(ui::IDYES);
    d.DeleteTag();
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[0].text, "Are you sure?");
    EXPECT_EQ(Service.messages()[0].caption, "Delete tag");
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONWARNING);
    EXPECT_EQ(Shown(d), (QStringList{"Jazz"}));
    d.reject();
    EXPECT_EQ(FileNames(), (QStringList{"Jazz"}));

    Service.clearRecords();
    TTagListEditFrm bad;
    bad.FTagsFN = dir.filePath("missing/tagslist.lst");
    bad.FormShow();
    EXPECT_EQ(bad.LV->count(), 0);
    bad.reject();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith("Cannot create file \"" + bad.FTagsFN + "\". "));

    TTagListEditFrm none;
    EXPECT_THROW(none.FormShow(), ETagsListError);
}

// The control's buttons open the installed dialogs: Cancel after an add keeps the new
// definition but selects nothing; OK adds the ticked tags and the exclude choice; the removal
// dialog offers the tags in their colours (white when undefined) and removes the selected
// ones; no definition file is reported.
TEST_F(TagDialogsTest, TagsListButtonsOpenTheDialogs) {
    WriteTags({"Rock", "Jazz"});
    TTagsList tags;
    tags.SetTagsFN(fn);
    tags.ShowIncludeExclude = true;
    tags.SetTagsString("Rock\tOther");

    testkit::AnswerModal("TagListEditFrm", {}, "Cancel", [](QWidget* w) {
        auto* d = static_cast<TTagListEditFrm*>(w);
        EXPECT_TRUE(d->pnTop->isVisible());
        EXPECT_EQ(d->cbType->itemText(1), "Exclude");
        testkit::AnswerModal("EditTagFrm", {{"edName", "Pop"}}, "OK");
        d->btAdd->click();
        d->LV->SetRowChecked(2, true);
    });
    tags.AddButtonClick();
    EXPECT_EQ(tags.GetTagsString(), "Rock\tOther");
    EXPECT_EQ(FileNames(), (QStringList{"Rock", "Jazz", "Pop"}));

    testkit::AnswerModal("TagListEditFrm", {{"cbType", 1}}, "OK", [](QWidget* w) {
        auto* d = static_cast<TTagListEditFrm*>(w);
        EXPECT_EQ(Ticked(*d), (QStringList{"Rock"}));
        d->LV->SetRowChecked(2, true);
    });
    tags.AddButtonClick();
    EXPECT_EQ(tags.GetTagsString(), "Other\tPop\tRock");
    EXPECT_TRUE(tags.Exclude());

    testkit::AnswerModal("TagDeleteFrm", {}, "OK", [](QWidget* w) {
        auto* d = static_cast<TTagDeleteFrm*>(w);
        ASSERT_EQ(d->LV->count(), 3);
        EXPECT_EQ(d->LV->item(0)->data(TTagListView::ColorRole).toInt(), qint32(clWhite));
        EXPECT_EQ(d->LV->item(1)->data(TTagListView::ColorRole).toInt(), qint32(clBlue));
        EXPECT_EQ(d->LV->item(2)->data(TTagListView::ColorRole).toInt(), 255);
        d->LV->item(0)->setSelected(true);
        d->LV->item(2)->setSelected(true);
    });
    tags.DelButtonClick();
    EXPECT_EQ(tags.GetTagsString(), "Pop");

    // No definition file: the control keeps its tags and says why.
    TTagsList unset;
    unset.SetTagsString("Rock");
    Service.clearRecords();
    unset.AddButtonClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "Tag list source not set");
    EXPECT_EQ(unset.GetTagsString(), "Rock");
}

// Pictures for review, with sizes that follow the DPI.
TEST_F(TagDialogsTest, Gallery) {
    WriteTags({"Rock", "Jazz", "Soul and Rhythm", "Blues"});
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TTagListEditFrm d;
        d.FTagsFN = fn;
        d.FSelectedTags = "Jazz";
        d.SetShowIncludeExclude(true);
        d.FormShow();
        d.show();
        EXPECT_EQ(d.LV->RowHeight(), std::max(18 * dpi / 96, d.LV->fontMetrics().height() + 2 * dpi / 96));
        EXPECT_GE(d.LV->ColumnWidth(), 132 * dpi / 96);
        EXPECT_TRUE(testkit::Render(&d, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/taglist_%1dpi.png").arg(dpi)));
        TEditTagFrm e;
        EXPECT_EQ(e.cbColor->currentText(), "White");
        e.edName->setText("Rock");
        e.show();
        EXPECT_TRUE(testkit::Render(&e, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/taglist_edit_%1dpi.png").arg(dpi)));
        TTagDeleteFrm del;
        del.FTags = QStringList{"Rock", "Jazz"};
        del.FTagColors = {{"rock", clRed}};
        del.FormShow();
        del.show();
        EXPECT_TRUE(testkit::Render(&del, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/tagdelete_%1dpi.png").arg(dpi)));
        d.reject();
    }
}

} // namespace
