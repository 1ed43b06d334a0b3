// The crossfades window: one window however often it is asked for, file-type values written at
// once by their tags, the level in dB over a limited factor, the enabling rules of both groups,
// the music group written on close with the delayed profile save, the settings buttons, and
// values typed beyond a box's range.
#include "settings_fixture.h"

#include "frm_crossfades.h"
#include "settings_binding.h"

#include "HvAccessibleControls.h"
#include "com_settings_types.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace settingstest;

namespace {

class CrossfadesTest : public SettingsTest {
protected:
    ~CrossfadesTest() override {
        if (TCrossfadeFrm* w = frm_crossfades::CrossfadesWindow()) delete w;
    }
    TFileTypesArray* Types() { return Profile.FileTypes(); }
    TCrossfadeFrm* Show() {
        frm_crossfades::ShowCrossfadesWindow(Host);
        return frm_crossfades::CrossfadesWindow();
    }
    template <class T>
    static T* Control(QWidget* W, const char* AName) {
        T* c = W->findChild<T*>(QLatin1String(AName));
        EXPECT_NE(c, nullptr) << AName;
        return c;
    }
    static void Close(TCrossfadeFrm* W) {
        Control<QPushButton>(W, "btOK")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(CrossfadesTest, OneWindowWhoseFileTypeValuesAreWrittenAtOnce) {
    TPlFileType* t = Types()->GetItem(2);
    t->MixPointThreshold = 0;
    t->IsMix = true;
    t->MixPointDetect = true;
    TCrossfadeFrm* w = Show();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Show(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->lbFileTypes->count(), Types()->Count() - 2);
    EXPECT_EQ(w->lbFileTypes->item(0)->text(), t->Name);
    // The stored 0 shows as -80 dB and is written back limited.
    auto* level = Control<THvNumberBox>(w, "edFTMixPoint");
    EXPECT_DOUBLE_EQ(level->value(), -80.0);
    EXPECT_DOUBLE_EQ(t->MixPointThreshold, settings_binding::kMinRatio);
    EXPECT_EQ(level->AccessibleName, QStringLiteral("Trigger mix at"));

    level->setValue(-6.0);
    EXPECT_NEAR(t->MixPointThreshold, std::pow(10.0, -6.0 / 20.0), 1e-9);
    Control<THvNumberBox>(w, "edFTMix")->setValue(2.5);
    EXPECT_FLOAT_EQ(t->Mix, 2.5f);
    Control<QCheckBox>(w, "chFTDoNotMix")->click();
    EXPECT_TRUE(t->DoNotMix);
    Control<THvNumberBox>(w, "edFTOverrideMix")->setValue(1.2);
    EXPECT_FLOAT_EQ(t->OverrideMix, 1.2f);
    // Another type loads without writing into either.
    TPlFileType* other = Types()->GetItem(3);
    const float otherMix = other->Mix;
    w->lbFileTypes->setCurrentRow(1);
    EXPECT_FLOAT_EQ(other->Mix, otherMix);
    EXPECT_FLOAT_EQ(t->Mix, 2.5f);
    Close(w);
    EXPECT_EQ(frm_crossfades::CrossfadesWindow(), nullptr);
    EXPECT_NEAR(t->MixPointThreshold, std::pow(10.0, -6.0 / 20.0), 1e-9);
}

TEST_F(CrossfadesTest, EnablingRulesHoldInBothGroups) {
    struct {
        bool mix, mixPoint, fadeOut, fadeIn;
        bool mixBox, mixPointBox, levelBox, startFadeout, fadeInBox;
    } cases[] = {
        {false, false, false, false, false, false, false, false, false},
        {true, false, false, true, true, true, false, false, true},
        {true, true, true, false, true, true, true, true, false},
        {false, true, true, false, false, false, false, true, false},
    };
    TCrossfadeFrm* w = Show();
    for (const char* p : {"", "FT"}) {
        const auto name = [p](const char* A) { return QByteArray(A).replace("%", p); };
        for (const auto& c : cases) {
            Control<QCheckBox>(w, name("ch%Mix"))->setChecked(c.mix);
            Control<QCheckBox>(w, name("ch%MixPoint"))->setChecked(c.mixPoint);
            Control<QCheckBox>(w, name("ch%FadeOut"))->setChecked(c.fadeOut);
            Control<QCheckBox>(w, name("ch%FadeIn"))->setChecked(c.fadeIn);
            SCOPED_TRACE(QStringLiteral("group '%1' mix %2 point %3 out %4").arg(QLatin1String(p)).arg(c.mix).arg(c.mixPoint).arg(c.fadeOut).toStdString());
            EXPECT_EQ(Control<QWidget>(w, name("ed%Mix"))->isEnabled(), c.mixBox);
            EXPECT_EQ(Control<QWidget>(w, name("lb%MixSec"))->isEnabled(), c.mixBox);
            EXPECT_EQ(Control<QWidget>(w, name("ch%MixPoint"))->isEnabled(), c.mixPointBox);
            EXPECT_EQ(Control<QWidget>(w, name("ed%MixPoint"))->isEnabled(), c.levelBox);
            EXPECT_EQ(Control<QWidget>(w, name("lb%MixPointDb"))->isEnabled(), c.levelBox);
            EXPECT_EQ(Control<QWidget>(w, name("ch%StartFadeoutOnMix"))->isEnabled(), c.startFadeout);
            EXPECT_EQ(Control<QWidget>(w, name("ed%FadeOut"))->isEnabled(), c.fadeOut);
            EXPECT_EQ(Control<QWidget>(w, name("ed%FadeIn"))->isEnabled(), c.fadeInBox);
        }
    }
    Control<QCheckBox>(w, "chFTDoNotMix")->setChecked(false);
    EXPECT_FALSE(Control<QWidget>(w, "edFTOverrideMix")->isEnabled());
    Control<QCheckBox>(w, "chFTDoNotMix")->setChecked(true);
    EXPECT_TRUE(Control<QWidget>(w, "edFTOverrideMix")->isEnabled());
}

TEST_F(CrossfadesTest, ClosingWritesTheMusicGroupAndAsksForTheDelayedSave) {
    TPlFileType* music = Types()->GetItem(1);
    music->IsMix = false;
    TCrossfadeFrm* w = Show();
    Control<QPushButton>(w, "btFadingSettings")->click();
    Control<QPushButton>(w, "btEditFileTypes")->click();
    EXPECT_EQ(Host.Log, (QStringList{QStringLiteral("OpenSettings 2 1"), QStringLiteral("OpenSettings 1 0")}));
    Control<QCheckBox>(w, "chMix")->setChecked(true);
    Control<THvNumberBox>(w, "edMix")->setValue(3.4);
    Control<QCheckBox>(w, "chFadeIn")->setChecked(true);
    Control<THvNumberBox>(w, "edMixPoint")->setValue(-20);
    // Not before the window closes.
    EXPECT_FALSE(music->IsMix);
    // Esc closes it as OK does.
    w->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frm_crossfades::CrossfadesWindow(), nullptr);
    EXPECT_TRUE(music->IsMix);
    EXPECT_FLOAT_EQ(music->Mix, 3.4f);
    EXPECT_TRUE(music->IsFadeIn);
    EXPECT_NEAR(music->MixPointThreshold, 0.1, 1e-9);
    EXPECT_EQ(Host.Log.last(), QStringLiteral("RequestProfileSave"));
    EXPECT_EQ(Host.Log.count(QStringLiteral("RequestProfileSave")), 1);
}

// Values finer than the boxes show them (tenths of a second, tenths of a decibel), left
// untouched in both groups: closing the window keeps them as they were.
TEST_F(CrossfadesTest, UntouchedValuesKeepTheirPrecision) {
    for (int i : {1, 2}) {
        TPlFileType* t = Types()->GetItem(i);
        t->IsMix = t->IsFadeIn = t->IsFadeOut = t->MixPointDetect = true;
        t->Mix = 2.25f;
        t->FadeIn = 0.333f;
        t->FadeOut = 1.06f;
        t->MixPointThreshold = 0.333;
    }
    TCrossfadeFrm* w = Show();
    EXPECT_NEAR(Control<THvNumberBox>(w, "edMix")->value(), 2.3, 1e-9) << "shown in tenths";
    Close(w);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const TPlFileType* t = Types()->GetItem(i);
        EXPECT_EQ(t->Mix, 2.25f);
        EXPECT_EQ(t->FadeIn, 0.333f);
        EXPECT_EQ(t->FadeOut, 1.06f);
        EXPECT_EQ(t->MixPointThreshold, 0.333);
    }
}

// Typed into a box, then the focus moved on (Tab): a time above 60 s ends as 60.0 instead of the
// digits typed before the key that passed 60, and a trigger level is stored limited to
// 0.0001..1000, so the next opening shows what was stored. File-type values are stored at once,
// the music group's when the window closes. Letters and a minus sign in a time box are refused
// as before.
TEST_F(CrossfadesTest, TypedValuesAreStoredAsTheNextOpeningShowsThem) {
    for (int i : {1, 2}) {
        TPlFileType* t = Types()->GetItem(i);
        t->IsMix = t->IsFadeIn = t->MixPointDetect = true;
        t->FadeIn = 2.5f;
    }
    ASSERT_EQ(Types()->GetItem(2)->Name, QStringLiteral("Commercial"));
    struct Row {
        const char* box;
        const char* typed;
        int type;
        double stored; // the field the box edits
        double shown;
    } rows[] = {
        {"edFTFadeIn", "100000", 2, 60.0, 60.0},
        {"edMix", "75", 1, 60.0, 60.0},
        {"edFTMixPoint", "-90", 2, 0.0001, -80.0},
        {"edFTMixPoint", "100", 2, 1000.0, 60.0},
        {"edFTMixPoint", "-6", 2, std::pow(10.0, -6.0 / 20.0), -6.0},
        {"edMixPoint", "100", 1, 1000.0, 60.0},
        {"edFTFadeIn", "abc", 2, 2.5, 2.5},
        {"edFTFadeIn", "-5", 2, 2.5, 2.5},
    };
    const auto field = [](const Row& R, const TPlFileType& T) {
        const QByteArray box(R.box);
        return box.endsWith("MixPoint") ? T.MixPointThreshold : box.endsWith("FadeIn") ? double(T.FadeIn) : double(T.Mix);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(r.box), QLatin1String(r.typed)).toStdString());
        Types()->GetItem(2)->FadeIn = 2.5f;
        TCrossfadeFrm* w = Show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto* box = Control<THvNumberBox>(w, r.box);
        ASSERT_TRUE(box->isEnabled());
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(r.typed));
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        if (r.type == 2) EXPECT_NEAR(field(r, *Types()->GetItem(2)), r.stored, 1e-6);
        Close(w);
        EXPECT_NEAR(field(r, *Types()->GetItem(r.type)), r.stored, 1e-6);
        w = Show();
        EXPECT_NEAR(Control<THvNumberBox>(w, r.box)->value(), r.shown, 1e-9);
        EXPECT_NEAR(field(r, *Types()->GetItem(r.type)), r.stored, 1e-6);
        Close(w);
    }
}

} // namespace
