// The main window's quick jingles: the buttons' hints and visibility, the menu items, and the
// play rule on the real overlay manager with tones played from the memory device.
#include "window_fixture.h"

#include "HvButton.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_overlay.h"
#include "fixtures.h"
#include "fr_overlay.h"
#include "plmain.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFrame>
#include <QTest>

namespace {

namespace snd = platform::sound;

TEST(JingleHint, Durations) {
    const struct {
        qint64 Ms;
        const char* Text;
    } cases[] = {{185000, "03:05"}, {3723000, "1:02:03"}, {59999, "00:59"}, {3600000, "1:00:00"}, {0, "\u2013\u2013:\u2013\u2013"},
                 {-1, "\u2013\u2013:\u2013\u2013"}};
    for (const auto& c : cases) EXPECT_EQ(plmain::JingleDurationText(c.Ms), QString::fromUtf8(c.Text)) << c.Ms;
}

class WindowJingles : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Start();
        mem = snd::findDevice(snd::DeviceKind::Memory);
        jingles = static_cast<TProfileStd*>(form->Profile())->Jingles();
        jingles->Clear();
        for (int i = 0; i < 10; ++i) jingles->Add();
    }
    THvSpeedButton* Button(int ASlot) const { return form->findChild<THvSpeedButton*>(QStringLiteral("tbj%1").arg(ASlot + 1)); }
    QAction* Item(int ASlot) const { return form->Action(QStringLiteral("jin%1").arg(ASlot + 1).toLatin1().constData()); }
    // The running overlays' files by name.
    static QStringList Playing() {
        QStringList out;
        TOverlayManager* om = cv_overlay::OverlayManager();
        for (int i = 0; om && i < om->Count(); ++i)
            if (om->Items(i)->Frame) out << QFileInfo(om->Items(i)->Frame->FileName()).completeBaseName();
        return out;
    }
    // Renders until the overlays' list is AList (at most 10 s of sound).
    bool RenderUntil(const QStringList& AList) {
        std::vector<float> buf(4800 * 2);
        for (int i = 0; i < 100 && Playing() != AList; ++i) {
            EXPECT_TRUE(snd::renderDevice(mem, 4800, buf.data()));
            clock.advance(100);
        }
        return Playing() == AList;
    }
    void Render(int AMs) {
        std::vector<float> buf(4800 * 2);
        for (int t = 0; t < AMs; t += 100) {
            EXPECT_TRUE(snd::renderDevice(mem, 4800, buf.data()));
            clock.advance(100);
        }
    }
    TOverlayPlaybackFr* Frame(int AIndex) const {
        return dynamic_cast<TOverlayPlaybackFr*>(cv_overlay::OverlayManager()->Items(AIndex)->Frame);
    }

    soundtest::Fixtures fx;
    int mem = -1;
    TStringArr* jingles = nullptr;
};

// Hints, visibility and menu items by slot; the toolbar option hides every button and the
// separator and leaves the items working.
TEST_F(WindowJingles, ButtonsAndItems) {
    jingles->Items(0)->Value = fx.tone(QStringLiteral("Station ID.wav"), 660, 3);
    jingles->Items(1)->Value = path(QStringLiteral("gone.mp3"));
    jingles->Items(9)->Value = fx.tone(QStringLiteral("ten.wav"), 660, 1);
    form->CheckJingles();
    EXPECT_TRUE(Button(0)->toolTip().endsWith(QStringLiteral(": Station ID (00:03)"))) << Button(0)->toolTip().toStdString();
    EXPECT_FALSE(Button(0)->isHidden());
    EXPECT_TRUE(Item(0)->isEnabled());
    EXPECT_EQ(Item(0)->text(), QStringLiteral("1 ") + jingles->Items(0)->Value);
    EXPECT_TRUE(Button(1)->toolTip().endsWith(QStringLiteral(": gone (\u2013\u2013:\u2013\u2013)"))) << Button(1)->toolTip().toStdString();
    EXPECT_TRUE(Button(1)->isHidden());
    EXPECT_FALSE(Item(1)->isEnabled());
    EXPECT_EQ(Button(2)->toolTip(), QString());
    EXPECT_TRUE(Button(2)->isHidden());
    EXPECT_TRUE(Item(9)->text().startsWith(QStringLiteral("0 ")));
    EXPECT_EQ(Item(9)->toolTip(), Button(9)->toolTip());
    auto* sep = form->findChild<QFrame*>(QStringLiteral("tbJinSep"));
    EXPECT_FALSE(sep->isHidden());
    // The file replaced by a longer one: its new length.
    fx.tone(QStringLiteral("Station ID.wav"), 660, 65);
    form->CheckJingles();
    EXPECT_TRUE(Button(0)->toolTip().endsWith(QStringLiteral(": Station ID (01:05)"))) << Button(0)->toolTip().toStdString();

    form->Action("Jinglebuttons1")->trigger();
    EXPECT_FALSE(form->Profile()->ToolbarJingleButtons);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Button(i)->isHidden()) << i;
    EXPECT_TRUE(sep->isHidden());
    Item(9)->trigger();
    EXPECT_EQ(Playing(), QStringList{QStringLiteral("ten")});

    // The missing file's digit still hands its path to the overlay manager, which reports it
    // and plays nothing.
    QWidget* focus = form->focusWidget();
    QTest::keyClick(focus ? focus : form.get(), Qt::Key_2);
    EXPECT_TRUE(texts(rtPlayback).contains(QStringLiteral("[A] Jingle gone"))) << reports.join('\n').toStdString();
    EXPECT_TRUE(RenderUntil({})) << Playing().join(QLatin1Char(',')).toStdString();
}

// The hint format is made from the buttons' untranslated hint, not from the last hint shown:
// translated twice, the hint reads the jingle once.
TEST_F(WindowJingles, HintAfterTranslations) {
    jingles->Items(0)->Value = fx.tone(QStringLiteral("Station ID.wav"), 660, 3);
    form->CheckJingles();
    for (int i = 0; i < 2; ++i) form->TranslateUI();
    EXPECT_EQ(Button(0)->toolTip(), QStringLiteral("Jingle: Station ID (00:03)"));
    EXPECT_EQ(Button(0)->accessibleName(), QStringLiteral("Jingle: Station ID (00:03)"));
    EXPECT_EQ(plmain::JingleHintFormat(), QStringLiteral("Jingle: %s"));
}

// A press plays the slot, a second press stops it without a copy (or restarts it with the
// option); with one-at-a-time another slot stops the first; jingles outside 0..9 and empty
// jingles do nothing.
TEST_F(WindowJingles, PlayRule) {
    jingles->Items(0)->Value = fx.tone(QStringLiteral("one.wav"), 660, 30);
    jingles->Items(1)->Value = fx.tone(QStringLiteral("two.wav"), 880, 30);
    form->CheckJingles();
    Button(0)->click();
    ASSERT_EQ(Playing(), QStringList{QStringLiteral("one")});
    ASSERT_TRUE(RenderUntil({QStringLiteral("one")}));
    Button(0)->click();
    EXPECT_TRUE(RenderUntil({})) << Playing().join(QLatin1Char(',')).toStdString();

    com_settings::PlayerIni()->RestartJingleOnButtonPress = true;
    form->PlayQuickJingle(0);
    TOverlayPlaybackFr* first = Frame(0);
    Render(500);
    form->PlayQuickJingle(0);
    EXPECT_EQ(Playing(), QStringList{QStringLiteral("one")});
    EXPECT_EQ(Frame(0), first) << "restarted, not a copy";
    com_settings::PlayerIni()->RestartJingleOnButtonPress = false;

    static_cast<TProfileStd*>(form->Profile())->JingleOnlyOne = true;
    form->PlayQuickJingle(1);
    EXPECT_TRUE(RenderUntil({QStringLiteral("two")})) << Playing().join(QLatin1Char(',')).toStdString();
    static_cast<TProfileStd*>(form->Profile())->JingleOnlyOne = false;
    form->PlayQuickJingle(1);
    EXPECT_TRUE(RenderUntil({}));

    for (int idx : {-1, 10, 5}) form->PlayQuickJingle(idx);
    EXPECT_TRUE(Playing().isEmpty());
}

} // namespace
