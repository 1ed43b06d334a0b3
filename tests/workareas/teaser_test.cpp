// The teaser dialog and the global teaser settings: the string the controls make and read,
// the enabling rules, presets on disk, the arrow keys between the two sources, and the
// settings stored only by OK.
#include "cv_preset.h"
#include "HvAccessibleControls.h"
#include "HvTagsList.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_editor.h"
#include "disk_faults.h"
#include "frm_DSPEq.h"
#include "frm_teaser.h"
#include "frm_teasersettings.h"
#include "frames_services.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>

using namespace testkit;

namespace {

const QString kDefault = QStringLiteral("TEASER=|||P|10||4|R|5000|R|0");

class Teaser : public WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        FOldUserDir = com_settings::UserDir();
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&Profile);
    }
    void TearDown() override {
        frames_services::ResetServices();
        cv_preset::SetNamePrompt({});
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(FOldUserDir);
    }

    // Runs EditTeaser; AWhileOpen gets the dialog once it is shown and decides (accept/reject).
    bool RunEdit(QString& AOut, const QString& AInitial, int AFlags, std::function<void(TTeaserFrm*)> AWhileOpen) {
        return WhileOpen(AWhileOpen, [&] { return frm_teaser::EditTeaser(AOut, AInitial, AFlags); });
    }
    // Runs ARun, which opens the dialog; AWhileOpen gets it once it is shown.
    bool WhileOpen(std::function<void(TTeaserFrm*)> AWhileOpen, const std::function<bool()>& ARun) {
        bool seen = false;
        std::function<void()> poll;
        poll = [&] {
            auto* dlg = qobject_cast<TTeaserFrm*>(QApplication::activeModalWidget());
            if (!dlg) {
                QTimer::singleShot(10, poll);
                return;
            }
            seen = true;
            AWhileOpen(dlg);
        };
        QTimer::singleShot(0, poll);
        const bool ok = ARun();
        EXPECT_TRUE(seen);
        return ok;
    }

    QString PresetDir() const { return Data.path() + QStringLiteral("/Presets/Teasers/"); }

    QTemporaryDir Data;
    TProfile Profile;

private:
    QString FOldUserDir;
};

TEST_F(Teaser, OkAtOnceGivesTheDefaultsAndRemembersThem) {
    QString out;
    EXPECT_TRUE(RunEdit(out, QString(), 0, [](TTeaserFrm* d) {
        EXPECT_TRUE(d->btSettings->isVisible());
        d->btOK->click();
    }));
    EXPECT_EQ(out, kDefault);
    EXPECT_EQ(Profile.TeaserLast, kDefault);

    // The remembered string is offered next time; flag bit 0 hides "Settings..."; Cancel gives
    // nothing and keeps what was remembered.
    Profile.TeaserLast = QStringLiteral("TEASER=a|b|c|F|3|/m|2|S|-7000|S|0");
    EXPECT_FALSE(RunEdit(out, QString(), frm_teaser::kNoSettings, [](TTeaserFrm* d) {
        EXPECT_FALSE(d->btSettings->isVisible());
        EXPECT_EQ(d->TeaserString(), QStringLiteral("TEASER=a|b|c|F|3|/m|2|S|-7000|S|0"));
        d->btCancel->click();
    }));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(Profile.TeaserLast, QStringLiteral("TEASER=a|b|c|F|3|/m|2|S|-7000|S|0"));
}

// A teaser item opened in the special-item editor (a list row's "Rename file...", an event's
// action): this dialog with its Settings button, started on the item; OK gives the new string
// and an empty title; Cancel leaves the item; other kinds still reach the hook set before.
TEST_F(Teaser, SpecialItemEditorOpensTeaserItems) {
    QStringList otherKinds;
    frames_services::Services().SpecialItemDialog = [&](frames_services::TSpecialKind,
                                                        frames_services::TSpecialItemEdit& e) {
        otherKinds << e.Item;
        return false;
    };
    frm_teaser::InstallTeaserItemDialog();
    const QString item = QStringLiteral("TEASER=a|b|c|F|3|/m|2|S|-7000|S|0");
    QString newItem, newTitle;
    EXPECT_EQ(WhileOpen(
                  [&](TTeaserFrm* d) {
                      EXPECT_TRUE(d->btSettings->isVisible());
                      EXPECT_EQ(d->TeaserString(), item);
                      d->uTrackCnt->setValue(5);
                      d->btOK->click();
                  },
                  [&] { return cv_editor::EditSpecialItem(item, QStringLiteral("Teaser"), newItem, newTitle, false, false) == 2; }),
              true);
    EXPECT_EQ(newItem, QStringLiteral("TEASER=a|b|c|F|3|/m|5|S|-7000|S|0"));
    EXPECT_TRUE(newTitle.isEmpty());
    EXPECT_EQ(Profile.TeaserLast, newItem);
    EXPECT_TRUE(WhileOpen([](TTeaserFrm* d) { d->btCancel->click(); },
                          [&] { return cv_editor::EditSpecialItem(item, QString(), newItem, newTitle, false, false) == 1; }));
    EXPECT_TRUE(otherKinds.isEmpty());
    EXPECT_EQ(cv_editor::EditSpecialItem(QStringLiteral("pause 5000"), QString(), newItem, newTitle, false, false), 1);
    EXPECT_EQ(otherKinds, QStringList{QStringLiteral("pause 5000")});
}

TEST_F(Teaser, StringsReadBackUnchangedOrClamped) {
    const QString tags = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Rock Classic\tÉté d'or\tnew")));
    struct Case {
        QString In, Out; // Out empty: the same as In
    };
    const Case cases[] = {
        {QStringLiteral("TEASER=/j/start.mp3|/j/trans.mp3|/j/end.mp3|F|5|/music/rock|3|S|-7000|S|1") + tags, {}},
        {QStringLiteral("TEASER=a b|é|c|P|50|/m/x*|10|R|20000|R|0") + tags, {}},
        {QStringLiteral("TEASER=|||P|1||1|S|1000|S|1Jazz"), {}},
        {QStringLiteral("TEASER=|||F|1|*|1|R|-20000|R|0"), {}},
        // Outside the up-downs' ranges.
        {QStringLiteral("TEASER=|||P|99||0|R|25000|R|0"), QStringLiteral("TEASER=|||P|50||1|R|20000|R|0")},
        {QStringLiteral("TEASER=|||P|0||11|R|0|R|0"), QStringLiteral("TEASER=|||P|1||10|R|-1000|R|0")},
        // Not a teaser string: the defaults stay.
        {QStringLiteral("TEASER=a|b|c"), kDefault},
        {QStringLiteral("TEASER=|||P|x||4|R|5000|R|0"), kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        TTeaserFrm d;
        d.SetTeaserString(QString()); // as the dialog starts without a string
        d.SetTeaserString(c.In);
        EXPECT_EQ(d.TeaserString(), c.Out.isEmpty() ? c.In : c.Out);
    }
}

TEST_F(Teaser, AutoHookSubfoldersAndTheEnablingRules) {
    TTeaserFrm d;
    d.SetTeaserString(QString());
    // Coming up next: look-ahead on, source off.
    EXPECT_TRUE(d.uTracksAhead->isEnabled());
    EXPECT_FALSE(d.edTrackFolder->isEnabled() || d.btFSrc->isEnabled() || d.chSubfolders->isEnabled());
    d.uAutoHookLen->setValue(7);
    d.chAutoHook->setChecked(false);
    EXPECT_FALSE(d.uAutoHookLen->isEnabled() || d.lbDuration->isEnabled() || d.lbSec->isEnabled());
    d.rbFolder->setChecked(true);
    d.edTrackFolder->setText(QStringLiteral("/music/pop"));
    d.chSubfolders->setChecked(true);
    d.chTagsFilter->setChecked(true);
    EXPECT_TRUE(d.TagsList1->isEnabled());
    const QString s = d.TeaserString();
    EXPECT_EQ(s, QStringLiteral("TEASER=|||F|10|/music/pop*|4|R|-7000|R|1"));

    TTeaserFrm again;
    again.SetTeaserString(s);
    EXPECT_FALSE(again.chAutoHook->isChecked());
    EXPECT_EQ(again.uAutoHookLen->value(), 7);
    EXPECT_FALSE(again.uAutoHookLen->isEnabled());
    EXPECT_TRUE(again.rbFolder->isChecked());
    EXPECT_EQ(again.edTrackFolder->text(), QStringLiteral("/music/pop"));
    EXPECT_TRUE(again.chSubfolders->isChecked());
    EXPECT_TRUE(again.edTrackFolder->isEnabled() && again.btFSrc->isEnabled() && again.chSubfolders->isEnabled());
    EXPECT_FALSE(again.uTracksAhead->isEnabled());
    EXPECT_TRUE(again.TagsList1->isEnabled());

    // The "..." menus: the file entry only for the jingles; a confirmed choice replaces the text.
    again.btFSrc->click();
    EXPECT_EQ(again.CurEdit, again.edTrackFolder);
    EXPECT_FALSE(again.acSelectFile->isVisible());
    Service.answerFiles(QStringList{QStringLiteral("/lists/morning.m3u8")});
    again.acSelectPlaylist->trigger();
    EXPECT_EQ(again.edTrackFolder->text(), QStringLiteral("/lists/morning.m3u8"));
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("Playlist|*.m3u;*.m3u8"));
    EXPECT_EQ(Service.fileRequests()[0].folder, QStringLiteral("/music"));
    again.PathMenu->hide();
    again.btFEnd->click();
    EXPECT_TRUE(again.acSelectFile->isVisible());
    Service.answerFiles(std::nullopt);
    again.edEnd->setText(QStringLiteral("/j/end.mp3"));
    again.acSelectFile->trigger();
    EXPECT_EQ(again.edEnd->text(), QStringLiteral("/j/end.mp3"));
    EXPECT_EQ(Service.fileRequests()[1].fileName, QStringLiteral("end.mp3"));
    again.PathMenu->hide();
}

TEST_F(Teaser, PresetsSaveLoadAndTheirErrors) {
    QStringList answers{QStringLiteral("Morning"), QStringLiteral("../../Escape"), QStringLiteral("?*"),
                        QStringLiteral("Blocked")};
    QStringList asked;
    cv_preset::SetNamePrompt([&](const QString& ACaption, const QString& APrompt, QString& AValue) {
        asked << ACaption + QLatin1Char('/') + APrompt;
        AValue = answers.takeFirst();
        return true;
    });
    const QString morning = QStringLiteral("TEASER=/j/ä.mp3|||F|10|/Müsik/Été|6|S|-3000|R|1") +
                            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Früh\tnews")));
    TTeaserFrm d;
    d.SetTeaserString(morning);
    d.SavePreset();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save preset/Name:")});
    EXPECT_EQ(testutil::readFile(PresetDir() + QStringLiteral("Morning.prs")), morning.toUtf8());
    // The name never leaves the preset folder (nor hides from the menu); an empty result saves
    // nothing.
    d.SavePreset();
    d.SavePreset();
    EXPECT_EQ(QDir(PresetDir()).entryList(QDir::Files), QStringList({QStringLiteral("Escape.prs"),
                                                                     QStringLiteral("Morning.prs")}));
    EXPECT_FALSE(QFile::exists(Data.path() + QStringLiteral("/Escape.prs")));
    // A failing save: the name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(PresetDir() + QStringLiteral("Blocked.prs")));
    d.SavePreset();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Unable to save preset: ")));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));

    // Loading through the menu into a new dialog gives the same controls.
    TTeaserFrm other;
    other.SetTeaserString(QString());
    QAction* load = nullptr;
    for (QAction* a : other.LoadMenu->actions())
        if (a->text() == QLatin1String("Morning")) load = a;
    ASSERT_NE(load, nullptr);
    load->trigger();
    EXPECT_EQ(other.TeaserString(), morning);
    EXPECT_EQ(other.TagsList1->Tags(), QStringList({QStringLiteral("Früh"), QStringLiteral("news")}));

    // An unreadable preset: the box, then an empty text applied (the shuffle boxes ticked).
    other.chShuffle->setChecked(false);
    other.LoadPreset(PresetDir() + QStringLiteral("Blocked.prs"));
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_TRUE(Service.messages()[1].text.startsWith(QStringLiteral("Unable to load preset: ")));
    EXPECT_EQ(Service.messages()[1].caption, QStringLiteral("Error"));
    EXPECT_TRUE(other.chShuffle->isChecked());
    EXPECT_EQ(other.edStart->text(), QStringLiteral("/j/ä.mp3"));
}

// Saving over a preset of the same name on a full disk, at the file size limit or in a folder
// turned read-only: the old preset stays byte for byte (it was written in place before), no
// temporary file is left, and a box says why.
TEST_F(Teaser, AFailedSaveKeepsTheOldPreset) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    com_settings::SetUserDir(disk.Path() + QLatin1Char('/'));
    cv_preset::SetNamePrompt([](const QString&, const QString&, QString& AValue) {
        AValue = QStringLiteral("Morning");
        return true;
    });
    TTeaserFrm d;
    d.SetTeaserString(QStringLiteral("TEASER=/j/a.mp3|||F|10|/Music/Morning|6|S|-3000|R|1"));
    const QString preset = disk.FilePath(QStringLiteral("Presets/Teasers/Morning.prs"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preset).path()));
    testutil::ExpectSaveKeepsTheOldFile(disk, preset, "TEASER=|||P|10||4|R|5000|R|0", 16, [&] {
        Service.clearRecords();
        d.SavePreset();
        return Service.messages().empty() ? QString() : Service.messages().back().text;
    });
}

TEST_F(Teaser, ArrowKeysMoveBetweenTheTwoSources) {
    TTeaserFrm d;
    d.show();
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    d.rbComingUp->setFocus();
    ASSERT_TRUE(d.rbComingUp->hasFocus());
    for (int key : {Qt::Key_Right, Qt::Key_Down}) {
        KeyTap(d.rbComingUp, key);
        EXPECT_TRUE(d.rbFolder->hasFocus()) << key;
        EXPECT_TRUE(d.rbComingUp->isChecked()); // focus only
        KeyTap(d.rbFolder, key == Qt::Key_Right ? Qt::Key_Left : Qt::Key_Up);
        EXPECT_TRUE(d.rbComingUp->hasFocus()) << key;
    }
}

TEST_F(Teaser, GlobalSettingsShowSecondsAndStoreOnlyOnOk) {
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->VOFadeIn = 2500;
    ini->VOExcludeLong = 86400000;
    ini->VOMinTrackRating = 3;
    for (bool ok : {false, true}) {
        TTeaserSettingsFrm d;
        d.show();
        EXPECT_DOUBLE_EQ(d.uFadeIn->value(), 2.5);
        EXPECT_EQ(d.uFadeIn->text(), QLocale().toString(2.5, 'f', 1));
        EXPECT_DOUBLE_EQ(d.uLong->value(), 86400);
        EXPECT_EQ(d.nbMinRating->value(), 3);
        EXPECT_EQ(d.uFadeIn->AccName(), QStringLiteral("Fade In"));
        d.uFadeIn->setValue(1.3);
        d.findChild<QPushButton*>(QLatin1String(ok ? "btOK" : "btCancel"))->click();
        EXPECT_EQ(ini->VOFadeIn, ok ? 1300 : 2500);
    }
}

TEST_F(Teaser, RendersForReview) {
    ASSERT_TRUE(QDir().mkpath(GalleryDir()));
    for (int ppi : {96, 192}) {
        DpiScope dpi(ppi);
        for (bool folder : {false, true}) {
            TTeaserFrm d;
            d.SetTeaserString(folder ? QStringLiteral("TEASER=/j/start.mp3|/j/trans.mp3|/j/end.mp3|F|10|/music/pop*|4|R|"
                                                      "5000|R|1Rock%09Jazz")
                                     : kDefault);
            d.adjustSize();
            const QImage img = Render(&d, TColor(0xF0F0F0));
            ASSERT_FALSE(img.isNull());
            EXPECT_TRUE(img.save(GalleryDir() + QStringLiteral("/teaser_%1_%2dpi.png")
                                                    .arg(folder ? QStringLiteral("folder") : QStringLiteral("next"))
                                                    .arg(ppi)));
        }
        TTeaserSettingsFrm s;
        s.show();
        s.adjustSize();
        EXPECT_TRUE(Render(&s, TColor(0xF0F0F0)).save(GalleryDir() + QStringLiteral("/teasersettings_%1dpi.png").arg(ppi)));
    }
}

} // namespace
