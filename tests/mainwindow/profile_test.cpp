// Profiles of the main window, on real files: the save with its companion files, "Save
// profile", the load (two profile objects, limits, the tabs' playlists), profiles that cannot
// be read, the delayed auto-save and the profile menu.
#include "HvButton.h"
#include "HvTrack.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "dm_services.h"
#include "fixtures.h"
#include "HvVirtualTrees.h"
#include "fr_scheduler.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "plmain_core.h"
#include "timer.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>

namespace {

using windowtest::WindowTest;

class ProfileTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Profile")));
        dm_services::Services().Library.SavePlaylistFrame =
            [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) -> std::optional<m3u_playlist::TPlaylistSave> {
            if (!AFrame || !AFrame->Playlist()) return std::nullopt;
            return m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags);
        };
        plmain::ZoneSeams().SaveZones = [this](TProfile&) { ++saves; };
    }
    void TearDown() override {
        plmain::ZoneSeams() = {};
        dm_services::Services().Library.SavePlaylistFrame = nullptr;
        WindowTest::TearDown();
    }
    // Writes Profile/<name>.prf from a profile the test prepared.
    QString write(const QString& AName, const std::function<void(TProfile&)>& APrepare) {
        TProfileStd p;
        APrepare(p);
        const QString fn = path(QStringLiteral("Profile/") + AName + QStringLiteral(".prf"));
        p.Save(fn, false);
        return fn;
    }
    QStringList menuItems(QMenu* AMenu) const {
        QStringList out;
        for (QAction* a : AMenu->actions()) out << a->text();
        return out;
    }

    soundtest::Fixtures fx;
    int saves = 0; // profile saves (the zones' save step)
};

// Saving "Evening" with two playlist tabs and a web tab between them: the profile with its
// backup, one playlist per playlist tab named by its index over all tabs (with ".state"), the
// events file, the last-profile name; the menu is rebuilt unless skipped.
TEST_F(ProfileTest, SaveWritesTheCompanionFiles) {
    write(QStringLiteral("Default"), [](TProfile& p) {
        p.PlaylistTabs()->Clear();
        for (int kind : {0, 1, 0}) {
            TPlaylistTab* t = p.PlaylistTabs()->Add();
            t->TabType = kind;
            t->Caption = kind ? QStringLiteral("Web") : QStringLiteral("Music");
        }
    });
    Start();
    ASSERT_EQ(form->PageCount(), 3);
    ASSERT_EQ(form->PageFrame(1), nullptr);
    TPlaylistAddParams params;
    form->PageFrame(2)->Playlist()->AddTrack(fx.tone(QStringLiteral("two.wav"), 440, 1), params);
    EXPECT_EQ(menuItems(form->mLoadProfile()), QStringList{QStringLiteral("Default")});

    form->SaveProfile(path(QStringLiteral("Profile/Evening")), TScheduleSaveOptions(), false);
    for (const char* f : {"Profile/Evening.prf", "Profile/Evening.prf.bak", "Profile/Evening_0.m3u", "Profile/Evening_2.m3u",
                          "Profile/Evening_2.m3u.state", "Presets/Schedule/Evening.sdl"})
        EXPECT_TRUE(exists(QLatin1String(f))) << f;
    EXPECT_FALSE(exists(QStringLiteral("Profile/Evening_1.m3u")));
    EXPECT_TRUE(testutil::readFile(path(QStringLiteral("Profile/Evening_2.m3u"))).contains("two.wav"));
    EXPECT_EQ(com_settings::CurrentProfileFN(), path(QStringLiteral("Profile/Evening.prf")));
    EXPECT_TRUE(testutil::readFile(com_settings::GetLastProfileFileName()).contains("Evening.prf"));
    clock.advance(1);
    EXPECT_EQ(menuItems(form->mLoadProfile()).size(), 2);
    // Skipped: the menu stays as it is.
    form->SaveProfile(path(QStringLiteral("Profile/Late.prf")), TScheduleSaveOptions(), true);
    clock.advance(1);
    EXPECT_EQ(menuItems(form->mLoadProfile()).size(), 2);
    EXPECT_TRUE(exists(QStringLiteral("Profile/Late.prf")));
}

// "Save profile": the answer without the characters a file name cannot hold; an answer of only
// such characters is refused with a box; a cancel or a missing right writes nothing.
TEST_F(ProfileTest, SaveProfileAsTable) {
    Start();
    struct Row {
        std::optional<QString> answer;
        bool right;
        const char* file;    // written, or nullptr
        const char* message; // box text, or nullptr
    } rows[] = {
        {QStringLiteral("Eve:ning?"), true, "Profile/Evening.prf", nullptr},
        {QStringLiteral(":?*"), true, nullptr, "Profile name contains incorrect characters or empty."},
        {std::nullopt, true, nullptr, nullptr},
        {QStringLiteral("Night"), false, nullptr, "You do not have permission to perform this action."},
        // Refused by the file system: the profile's own save error; the profile saved last
        // stays the current one.
        {QString(300, QLatin1Char('n')), true, nullptr, "Error saving profile: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer.value_or(QStringLiteral("<cancel>")).toStdString());
        const QStringList before = QDir(path(QStringLiteral("Profile"))).entryList(QDir::Files);
        for (int i = 0; i < UAC::Users()->Count(); ++i)
            UAC::Users()->GetItem(i)->Permissions = r.right ? cv_uac_types::AllUACPerms() : cv_uac_types::TUACPerms();
        Service.clearRecords();
        QString prefilled;
        form->ProfileNameQuery = [&](const QString& ACaption, const QString& APrompt, QString& AValue) {
            EXPECT_EQ(ACaption, QStringLiteral("Save profile"));
            EXPECT_EQ(APrompt, QStringLiteral("Profile name:"));
            prefilled = AValue;
            if (r.answer) AValue = *r.answer;
            return r.answer.has_value();
        };
        form->N33Click();
        const QStringList after = QDir(path(QStringLiteral("Profile"))).entryList(QDir::Files);
        if (r.file) {
            EXPECT_TRUE(exists(QLatin1String(r.file)));
            EXPECT_EQ(prefilled, QStringLiteral("Default"));
            EXPECT_EQ(com_settings::CurrentProfileFN(), path(QLatin1String(r.file)));
        } else {
            EXPECT_EQ(after, before);
            // The profile in use stays the one the saves go to.
            EXPECT_EQ(com_settings::CurrentProfileFN(), path(QStringLiteral("Profile/Evening.prf")));
            EXPECT_TRUE(testutil::readFile(com_settings::GetLastProfileFileName()).contains("Evening.prf"));
        }
        const auto messages = Service.messages();
        if (r.message) {
            ASSERT_FALSE(messages.empty());
            EXPECT_TRUE(messages.back().text.startsWith(QLatin1String(r.message))) << messages.back().text.toStdString();
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

// The load: a maximised window comes back maximised and restores to its stored size; the
// panel sizes have their lower limits; the effects record takes exactly 68 bytes; the volume
// is full when the volume control is off; what a handler writes into the profile during the
// load leaves no trace.
TEST_F(ProfileTest, LoadTable) {
    Start();
    QString fx68;
    // Values above 127 everywhere but in the preset name's length byte (a full 50-character name).
    for (int i = 0; i < 68; ++i) fx68 += QChar(i < 8 ? 0 : i == 17 ? 50 : 128 + i);
    struct Row {
        const char* name;
        std::function<void(TProfile&)> prepare;
        std::function<void(TForm1&, TProfile&)> check;
    } rows[] = {
        {"maximised",
         [](TProfile& p) {
             p.FormWidth = -799;
             p.FormHeight = 573;
         },
         [](TForm1& f, TProfile&) {
             EXPECT_TRUE(f.isMaximized());
             // 573 is below the window's minimum height.
             EXPECT_EQ(f.normalGeometry().size(), QSize(799, std::max(573, f.minimumHeight())));
             // Saved again, it is stored as a maximised window.
             f.SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions(), true);
             TProfileStd saved;
             saved.Read(com_settings::CurrentProfileFN());
             EXPECT_EQ(saved.FormWidth, -799);
             EXPECT_EQ(saved.FormHeight, 573);
         }},
        {"sizes",
         [](TProfile& p) {
             p.Sz_Width = 100;
             p.Sz_Height = 200;
         },
         [](TForm1&, TProfile& p) {
             EXPECT_EQ(p.Sz_Width, 246);
             EXPECT_EQ(p.Sz_Height, 305);
         }},
        {"fx 67", [](TProfile& p) { p.AdditionalFX = QString(67, QChar(200)); },
         [](TForm1&, TProfile&) { EXPECT_EQ(com_settings::FXParams().ToText(), TFXParams().ToText()); }},
        {"fx 69", [](TProfile& p) { p.AdditionalFX = QString(69, QChar(200)); },
         [](TForm1&, TProfile&) { EXPECT_EQ(com_settings::FXParams().ToText(), TFXParams().ToText()); }},
        {"fx 68", [&](TProfile& p) { p.AdditionalFX = fx68; },
         [&](TForm1&, TProfile&) { EXPECT_EQ(com_settings::FXParams().ToText(), fx68); }},
        {"volume off",
         [](TProfile& p) {
             p.ctrVolume = false;
             p.Volume = 300;
         },
         [](TForm1& f, TProfile&) { EXPECT_EQ(f.tbVol()->Position(), 999); }}, // full: 1000 is past the end
        {"volume on",
         [](TProfile& p) {
             p.ctrVolume = true;
             p.Volume = 300;
         },
         [](TForm1& f, TProfile&) { EXPECT_EQ(f.tbVol()->Position(), 300); }},
        {"view items",
         [](TProfile& p) {
             p.SelectionFollowsPlayback = true;
             p.ShowCurrentTrackInTI = false;
         },
         [](TForm1& f, TProfile&) {
             QAction* selection = f.Action("Selectionfollowsplayback1");
             QAction* info = f.Action("CurrentTrackInTI");
             EXPECT_TRUE(selection->isChecked());
             EXPECT_FALSE(info->isChecked());
             // Flipped, they are stored the other way round.
             selection->trigger();
             info->trigger();
             f.SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions(), true);
             TProfileStd saved;
             saved.Read(com_settings::CurrentProfileFN());
             EXPECT_FALSE(saved.SelectionFollowsPlayback);
             EXPECT_TRUE(saved.ShowCurrentTrackInTI);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        form->showNormal();
        const QString fn = write(QLatin1String(r.name), r.prepare);
        // A handler writing the current profile while the load applies it.
        plmain::ZoneSeams().BuildZone = [](plmain::TZone, bool) {
            com_settings::CurrentProfile()->Gain = 77;
            com_settings::CurrentProfile()->TitleHistory = QStringLiteral("written during the load");
        };
        form->LoadProfile(fn);
        plmain::ZoneSeams().BuildZone = nullptr;
        TProfile* p = com_settings::CurrentProfile();
        ASSERT_EQ(p, form->Profile());
        EXPECT_EQ(p->Gain, 0);
        EXPECT_TRUE(p->TitleHistory.isEmpty());
        r.check(*form, *p);
        clock.advance(1);
    }
    // After the load, lists without a byte-order mark are ANSI again.
    EXPECT_FALSE(m3u_playlist::DefaultIsUTF8());
}

// The gain slider takes the loaded profile's value, not what a handler wrote into the profile
// during the load, and its handler runs (the main player's gain, the label); a save stores
// the slider's position.
TEST_F(ProfileTest, GainSliderFromTheProfile) {
    Start();
    const QString fn = write(QStringLiteral("Gain"), [](TProfile& p) { p.Gain = -12; });
    plmain::ZoneSeams().BuildZone = [](plmain::TZone, bool) { com_settings::CurrentProfile()->Gain = 7; };
    form->LoadProfile(fn);
    plmain::ZoneSeams().BuildZone = nullptr;
    EXPECT_EQ(form->GetGain(), -12);
    EXPECT_EQ(int(dm_player::MainPlayback()->GetStreamGain()), -12);
    auto* label = form->findChild<QLabel*>(QStringLiteral("lbcmgain"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("-12 dB"));
    form->SetGain(5);
    form->SaveProfile(fn, TScheduleSaveOptions(), true);
    TProfileStd saved;
    saved.Read(fn);
    EXPECT_EQ(saved.Gain, 5);
}

// The notes window takes B's editor font and simple mode (what a handler wrote into A during
// the load is not taken) and the position file beside the profile; the default profile leaves
// it its file. A save stores what the window holds.
TEST_F(ProfileTest, NotesWindowFromTheProfile) {
    Start();
    struct Notes {
        TFontDesc font;
        bool simple = true;
        QString pos;
    } notes;
    plmain::TNotesWindowSeam& seam = plmain::NotesWindowSeam();
    seam.EditorFont = [&] { return notes.font; };
    seam.SetEditorFont = [&](const TFontDesc& F) { notes.font = F; };
    seam.SimpleMode = [&] { return notes.simple; };
    seam.SetSimpleMode = [&](bool M) { notes.simple = M; };
    seam.SetPosFileName = [&](const QString& F) { notes.pos = F; };
    struct ClearSeam {
        ~ClearSeam() { plmain::NotesWindowSeam() = {}; }
    } clearSeam;
    const QString fn = write(QStringLiteral("Notes"), [](TProfile& p) {
        p.NotesFont.Name = QStringLiteral("DejaVu Sans");
        p.NotesFont.Height = -17;
        p.NotesReadTag = false;
    });
    plmain::ZoneSeams().BuildZone = [](plmain::TZone, bool) {
        com_settings::CurrentProfile()->NotesFont.Height = -40;
        com_settings::CurrentProfile()->NotesReadTag = true;
    };
    form->LoadProfile(fn);
    plmain::ZoneSeams().BuildZone = nullptr;
    EXPECT_EQ(notes.font.Name, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(notes.font.Height, -17);
    EXPECT_FALSE(notes.simple);
    EXPECT_EQ(notes.pos, path(QStringLiteral("Profile/Notes.notespos")));
    notes.font.Height = -21;
    notes.simple = true;
    form->SaveProfile(fn, TScheduleSaveOptions(), true);
    TProfileStd saved;
    saved.Read(fn);
    EXPECT_EQ(saved.NotesFont.Height, -21);
    EXPECT_TRUE(saved.NotesReadTag);
    form->LoadProfile(QString());
    EXPECT_EQ(notes.pos, path(QStringLiteral("Profile/Notes.notespos")));
}

// The main scheduler frame's view state goes with the profile: the load replays groups,
// filters, the enabled-only box, the day boxes (a text of six characters leaves them) and the
// minimised groups; the look sorts by the profile's column (direction 5: descending) and sets
// the rows' height; a save stores what the frame shows.
TEST_F(ProfileTest, SchedulerFrameViewState) {
    Start();
    // The minimised group exists: a rebuild with groups shown forgets groups that do not.
    auto news = std::make_unique<TSchedule>();
    news->TaskName = QStringLiteral("Top of the hour");
    news->GroupName = QStringLiteral("News");
    news->EnabledEvent = true;
    cv_scheduler::Events().Add(std::move(news));
    struct ClearEvents {
        ~ClearEvents() { cv_scheduler::Events().Clear(); }
    } clearEvents;
    TSchedulerFr frame;
    frame.Init();
    plmain::SchedulerFrameSeam().Frame = [&] { return &frame; };
    struct Row {
        const char* name;
        const char* days;
        const char* boxes;
    } rows[] = {{"days", "0101010", "0101010"}, {"six days", "011011", "0101010"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString fn = write(QLatin1String(r.name), [&](TProfile& p) {
            p.ShowSchedulerGroups = false;
            p.ScheduleShowFilters = true;
            p.ScheduleFilterEnabledEvents = true;
            p.ScheduleFilterDays = QLatin1String(r.days);
            p.ScheduleMinGroups = QStringList{QStringLiteral("News")};
            p.ScheduleSortColumn = TSchedulerFr::colTime;
            p.ScheduleSortDirection = 5;
            p.SchedulerItemSpacing = 6;
        });
        form->LoadProfile(fn);
        form->UpdateInterfaceFromProfile(false);
        const TSchedulerViewOptions o = frame.ViewOptions();
        EXPECT_FALSE(o.ShowGroups);
        EXPECT_TRUE(o.ShowFilters);
        EXPECT_FALSE(frame.pnFilter->isHidden());
        EXPECT_TRUE(o.FilterEnabled);
        EXPECT_EQ(o.Days, QLatin1String(r.boxes));
        EXPECT_EQ(o.MinimizedGroups, QStringList{QStringLiteral("News")});
        EXPECT_EQ(o.SortColumn, int(TSchedulerFr::colTime));
        EXPECT_TRUE(o.SortDescending);
        EXPECT_EQ(fr_scheduler::RememberedItemHeight(),
                  QFontMetrics(hv_utils::FontFromDesc(form->Profile()->WindowFont)).height() + 6);
    }

    frame.SetSort(TSchedulerFr::colName, false);
    frame.Showgroups1->setChecked(true);
    frame.Showgroups1Click();
    frame.cb_day[0]->setChecked(true);
    frame.EventList()->header()->resizeSection(TSchedulerFr::colName, 211);
    const QString fn = com_settings::CurrentProfileFN();
    form->SaveProfile(fn, TScheduleSaveOptions(), true);
    plmain::SchedulerFrameSeam().Frame = nullptr;
    TProfileStd saved;
    saved.Read(fn);
    EXPECT_TRUE(saved.ShowSchedulerGroups);
    EXPECT_TRUE(saved.ScheduleShowFilters);
    EXPECT_TRUE(saved.ScheduleFilterEnabledEvents);
    EXPECT_EQ(saved.ScheduleFilterDays, QStringLiteral("1101010"));
    EXPECT_EQ(saved.ScheduleSortColumn, int(TSchedulerFr::colName));
    EXPECT_EQ(saved.ScheduleSortDirection, 0);
    EXPECT_EQ(saved.ScheduleMinGroups, QStringList{QStringLiteral("News")});
    bool width = false;
    for (int i = 0; i < saved.Col_Schedule()->Count(); ++i) width |= saved.Col_Schedule()->GetItem(i)->Width == 211;
    EXPECT_TRUE(width) << "the event list's columns";
}

// The four option switches are saved as the profile set them, also while a parent of their
// buttons is disabled (the hot keys B and R read them at the next start).
TEST_F(ProfileTest, OptionSwitchesSurviveADisabledParent) {
    Start();
    using TSwitch = bool TProfile::*;
    const std::pair<const char*, TSwitch> switches[] = {{"btnShuffle", &TProfile::btnShuffle},
                                                        {"btnRepeat", &TProfile::btnRepeat},
                                                        {"btnBreak", &TProfile::btnBreak},
                                                        {"btnRepeatList", &TProfile::btnRepeatList}};
    for (const auto& [name, off] : {std::pair<const char*, TSwitch>{"all on", nullptr}, std::pair{"break off", &TProfile::btnBreak}}) {
        SCOPED_TRACE(name);
        const QString fn = write(QStringLiteral("Switches"), [&](TProfile& p) {
            for (const auto& sw : switches) p.*(sw.second) = sw.second != off;
        });
        form->LoadProfile(fn);
        clock.advance(1);
        QWidget* parent = form->Button("btRepeat")->parentWidget();
        parent->setEnabled(false);
        form->SaveProfile(fn, TScheduleSaveOptions(), true);
        parent->setEnabled(true);
        TProfileStd back;
        back.Read(fn);
        for (const auto& [field, member] : switches) EXPECT_EQ(back.*member, member != off) << field;
    }
}

// A profile without a playlist tab gets "Playlist 0" (in both objects: it is there after the
// load); a tab's playlist that cannot be read is reported and the next tab's list loads; the
// tabs forget their list files unless the profile remembers them.
TEST_F(ProfileTest, LoadsTheTabsPlaylists) {
    Start();
    const QString fn = write(QStringLiteral("Evening"), [](TProfile& p) {
        p.PlaylistTabs()->Clear();
        for (const char* c : {"One", "Two", "Three"}) {
            TPlaylistTab* t = p.PlaylistTabs()->Add();
            t->Caption = QLatin1String(c);
            t->FileName = QStringLiteral("/lists/%1.m3u").arg(QLatin1String(c));
        }
        p.RememberPlaylistFilenames = false;
    });
    const QString tone = fx.tone(QStringLiteral("t.wav"), 440, 1);
    for (int i : {0, 2})
        ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Profile/Evening_%1.m3u").arg(i)), tone.toUtf8() + "\n"));
    QDir().mkpath(path(QStringLiteral("Profile/Evening_1.m3u"))); // a folder: cannot be read
    form->LoadProfile(fn);
    EXPECT_EQ(form->PageFrame(0)->Playlist()->Count(), 1);
    EXPECT_EQ(form->PageFrame(1)->Playlist()->Count(), 0);
    EXPECT_EQ(form->PageFrame(2)->Playlist()->Count(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(form->Profile()->PlaylistTabs()->GetItem(i)->FileName.isEmpty()) << i;
    // The caption names the file the shown tab is bound to: none (not the profile's own store).
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral(".m3u"))) << form->windowTitle().toStdString();
    EXPECT_TRUE(texts(rtPlayback).contains(QStringLiteral("Failed loading profile playlist #1")) ||
                texts(rtError).contains(QStringLiteral("Failed loading profile playlist #1")))
        << reports.join('\n').toStdString();

    const QString none = write(QStringLiteral("None"), [](TProfile& p) {
        p.PlaylistTabs()->Clear();
        TPlaylistTab* web = p.PlaylistTabs()->Add();
        web->TabType = 1;
    });
    form->LoadProfile(none);
    ASSERT_EQ(form->PageCount(), 2);
    EXPECT_EQ(form->Profile()->PlaylistTabs()->GetItem(1)->Caption, QStringLiteral("Playlist 0"));
    EXPECT_NE(form->PageFrame(1), nullptr);
}

// Profiles that cannot be read, or a path that is no file (a folder): kept aside, restored from
// their backup when it reads, else the defaults, with a backup that does not read kept aside
// too; exactly one warning (the event log and one box captioned "Profile"). A missing one is
// silent.
TEST_F(ProfileTest, UnreadableProfileTable) {
    Start();
    TProfileStd good;
    good.Volume = 444;
    good.ctrVolume = true;
    const QString goodBackup = path(QStringLiteral("good.prf"));
    good.Save(goodBackup, false);
    const QByteArray goodBytes = testutil::readFile(goodBackup);
    const QByteArray garbage("\x00\x01\xff\xfe object", 12);
    const QByteArray kFolder("<folder>");
    struct Row {
        const char* name;
        QByteArray content; // null: no file; kFolder: a folder
        QByteArray backup;  // null: no ".bak"
        bool message;
        int volume;
    } rows[] = {
        {"empty", QByteArray(""), QByteArray(), true, 999},
        {"binary", garbage, QByteArray(), true, 999},
        {"object", QByteArray("object"), QByteArray(), true, 999},
        {"restored", QByteArray("object Profile: TProfileStd\n  Volume = \n"), goodBytes, true, 444},
        {"missing", QByteArray(), QByteArray(), false, 999},
        {"folder", kFolder, QByteArray(), true, 999},
        {"folderbak", kFolder, goodBytes, true, 444},
        {"garbagebak", garbage, garbage + "bak", true, 999},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString fn = path(QStringLiteral("Profile/%1.prf").arg(QLatin1String(r.name)));
        const bool folder = r.content == kFolder;
        if (!r.backup.isNull()) ASSERT_TRUE(testutil::writeFile(fn + QStringLiteral(".bak"), r.backup));
        if (folder) ASSERT_TRUE(QDir().mkpath(fn + QStringLiteral("/inner")));
        else if (!r.content.isNull()) ASSERT_TRUE(testutil::writeFile(fn, r.content));
        Service.clearRecords();
        reports.clear();
        form->LoadProfile(fn);
        EXPECT_EQ(form->tbVol()->Position(), r.volume);
        const auto messages = Service.messages();
        const QDir dir(path(QStringLiteral("Profile")));
        const QStringList damaged = dir.entryList({QLatin1String(r.name) + QStringLiteral(".prf.damaged-*")});
        const QStringList damagedBackup = dir.entryList({QLatin1String(r.name) + QStringLiteral(".prf.bak.damaged-*")});
        if (!r.message) {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(damaged.isEmpty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Profile"));
        const QString text = messages[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to read profile ") + fn)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(r.volume == 444 ? QStringLiteral("the profile was restored from its backup.")
                                                  : QStringLiteral("defaults are used.")))
            << text.toStdString();
        EXPECT_EQ(texts(rtError).filter(QStringLiteral("Unable to read profile")), QStringList{text});
        // The damaged file (or folder) is kept as it was, and the profile stays the current one.
        ASSERT_EQ(damaged.size(), 1);
        const QString keptPath = path(QStringLiteral("Profile/") + damaged[0]);
        if (folder) EXPECT_TRUE(QFileInfo::exists(keptPath + QStringLiteral("/inner")));
        else EXPECT_EQ(testutil::readFile(keptPath), r.content);
        EXPECT_EQ(com_settings::CurrentProfileFN(), fn);
        // A backup that does not read either is kept aside with its bytes.
        const bool badBackup = !r.backup.isNull() && r.volume != 444;
        ASSERT_EQ(damagedBackup.size(), badBackup ? 1 : 0);
        if (badBackup) EXPECT_EQ(testutil::readFile(path(QStringLiteral("Profile/") + damagedBackup[0])), r.backup);
        // Its next save does not touch the kept files and writes a profile that reads.
        form->SaveProfile(fn, TScheduleSaveOptions(), true);
        if (folder) EXPECT_TRUE(QFileInfo::exists(keptPath + QStringLiteral("/inner")));
        else EXPECT_EQ(testutil::readFile(keptPath), r.content);
        if (badBackup) EXPECT_EQ(testutil::readFile(path(QStringLiteral("Profile/") + damagedBackup[0])), r.backup);
        TProfileStd back;
        back.Read(fn);
        EXPECT_TRUE(back.ReadErrorText.isEmpty()) << back.ReadErrorText.toStdString();
        EXPECT_TRUE(Service.messages().size() == 1u) << "the save asked nothing";
    }
}

// Auto-save: requests within 2 s give one save 2000 ms after the first (later requests of
// the burst join it, so a steady stream of them cannot put the save off); it keeps the
// current events file, "Save profile" changes it; a load drops a pending save; off: no save.
TEST_F(ProfileTest, AutoSaveOnceAfterTheFirstRequest) {
    Start();
    form->SetAutoSaveProfile(true);
    const QString events = cv_scheduler::CurrentEventsFile();
    saves = 0;
    for (int i = 0; i < 10; ++i) {
        plmain::RequestProfileSave();
        clock.advance(i < 9 ? 100 : 1099);
    }
    EXPECT_EQ(saves, 0);
    clock.advance(1);
    EXPECT_EQ(saves, 1);
    clock.advance(10000);
    EXPECT_EQ(saves, 1);
    // Requests every 500 ms for 5 s: a save every 2 s, not one at the end.
    saves = 0;
    for (int i = 0; i < 10; ++i) {
        plmain::RequestProfileSave();
        clock.advance(500);
    }
    EXPECT_EQ(saves, 2);
    clock.advance(2000);
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), events);
    // "Save profile" makes its events file the current one.
    form->ProfileNameQuery = [](const QString&, const QString&, QString& AValue) {
        AValue = QStringLiteral("Evening");
        return true;
    };
    form->N33Click();
    EXPECT_TRUE(cv_scheduler::CurrentEventsFile().endsWith(QStringLiteral("Presets/Schedule/Evening.sdl")))
        << cv_scheduler::CurrentEventsFile().toStdString();
    // A load drops a pending save.
    saves = 0;
    plmain::RequestProfileSave();
    form->LoadProfile(com_settings::CurrentProfileFN());
    EXPECT_FALSE(form->tmrProfileSaver()->enabled());
    clock.advance(3000);
    EXPECT_EQ(saves, 0);
    // "Profile auto-save" off: the timer saves nothing.
    form->SetAutoSaveProfile(false);
    plmain::RequestProfileSave();
    clock.advance(2000);
    EXPECT_EQ(saves, 0);
}

// Auto-saves that fail while the box of an earlier failure waits for its answer (the box's own
// loop runs the save's timer, and the operator's changes go on) open no box of their own: one
// at a time. Once it is answered, the next failure shows its box again.
TEST_F(ProfileTest, FailedAutoSavesShowOneBoxAtATime) {
    Start();
    form->SetAutoSaveProfile(true);
    // A folder took the profile file's place.
    ASSERT_TRUE(QDir().mkpath(com_settings::CurrentProfileFN() + QStringLiteral("/inner")));
    // A box whose loop runs while it waits: three more changes, each saved 2 s later.
    struct TWaitingBox : ui::ScriptedService {
        std::function<void()> WhileShown;
        int Depth = 0;
        int messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic) override {
            const int r = ScriptedService::messageBox(text, caption, flags, helpTopic);
            if (Depth++ == 0 && WhileShown) WhileShown();
            --Depth;
            return r;
        }
    } box;
    box.WhileShown = [&] {
        for (int i = 0; i < 3; ++i) {
            plmain::RequestProfileSave();
            clock.advance(2100);
        }
    };
    ui::ScopedService boxes(box);
    const auto errors = [&] {
        int n = 0;
        for (const auto& m : box.messages()) n += m.text.startsWith(QLatin1String("Error saving profile: "));
        return n;
    };
    saves = 0;
    plmain::RequestProfileSave();
    clock.advance(2100);
    EXPECT_EQ(saves, 4) << "the saves while the box was shown did not run";
    EXPECT_EQ(errors(), 1);
    box.WhileShown = nullptr;
    plmain::RequestProfileSave();
    clock.advance(2100);
    EXPECT_EQ(errors(), 2);
}

// The profile menu lists Profile/*.prf without the extension ("Load profile" disabled without
// items); the delete asks, removes the file and its backup, keeps the companions and logs.
TEST_F(ProfileTest, ProfileMenuAndDelete) {
    Start();
    QDir(path(QStringLiteral("Profile"))).removeRecursively();
    form->UpdateProfilesMenu();
    EXPECT_TRUE(form->mLoadProfile()->actions().isEmpty());
    EXPECT_FALSE(form->mLoadProfile()->isEnabled());
    QDir().mkpath(path(QStringLiteral("Profile")));
    form->SaveProfile(path(QStringLiteral("Profile/Evening.prf")), TScheduleSaveOptions(), false);
    clock.advance(1);
    ASSERT_EQ(menuItems(form->mLoadProfile()), QStringList{QStringLiteral("Evening")});
    EXPECT_TRUE(form->mLoadProfile()->isEnabled());
    ASSERT_EQ(menuItems(form->Deleteprofile1()), QStringList{QStringLiteral("Evening")});
    // No: nothing happens.
    Service.answerMessage(ui::IDNO);
    form->Deleteprofile1()->actions().first()->trigger();
    EXPECT_TRUE(exists(QStringLiteral("Profile/Evening.prf")));
    Service.answerMessage(ui::IDYES);
    form->Deleteprofile1()->actions().first()->trigger();
    const auto messages = Service.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(messages[1].caption, QStringLiteral("Delete profile"));
    EXPECT_FALSE(exists(QStringLiteral("Profile/Evening.prf")));
    EXPECT_FALSE(exists(QStringLiteral("Profile/Evening.prf.bak")));
    EXPECT_TRUE(exists(QStringLiteral("Profile/Evening_0.m3u")));
    EXPECT_TRUE(exists(QStringLiteral("Presets/Schedule/Evening.sdl")));
    EXPECT_TRUE(texts(rtSystem).contains(QStringLiteral("Delete profile: Evening")));
    clock.advance(1);
    EXPECT_TRUE(form->mLoadProfile()->actions().isEmpty());
}

// "playlist <caption>" with no such tab changes nothing; a found one asks for a delayed save.
TEST_F(ProfileTest, PlaylistByCaption) {
    write(QStringLiteral("Default"), [](TProfile& p) {
        p.PlaylistTabs()->Clear();
        for (const char* c : {"Talk", "Music", "Music"}) p.PlaylistTabs()->Add()->Caption = QLatin1String(c);
    });
    Start();
    form->SelectPlaylistTabByCaption(QStringLiteral("jazz"));
    EXPECT_FALSE(form->tmrProfileSaver()->enabled());
    form->SelectPlaylistTabByCaption(QStringLiteral("MUSIC"));
    EXPECT_EQ(dm_player::PlaybackControl()->GetCurPlaylistIdx(), 1);
    EXPECT_TRUE(form->tmrProfileSaver()->enabled());
}

} // namespace

namespace {

// The run without a window: the main form's save (as the remote control and the scheduler ask
// for it) writes the profile with its tabs' lists and the events file.
TEST_F(ProfileTest, HeadlessFormSavesWithItsCompanions) {
    dm = std::make_unique<TdmPlayer>();
    dm->Create();
    auto core = std::make_unique<plmain::TMainFormCore>();
    core->SetShutdownStep(QStringLiteral("Exit watchdog"), [] {});
    core->FormCreate();
    core->Show();
    clock.advance(1);
    ASSERT_GE(core->PageCount(), 1);
    TPlaylistAddParams params;
    core->PageFrame(0)->Playlist()->AddTrack(fx.tone(QStringLiteral("one.wav"), 440, 1), params);
    ASSERT_TRUE(plmain::SaveMainFormProfile(path(QStringLiteral("Profile/Night")), TScheduleSaveOptions(), true));
    for (const char* f : {"Profile/Night.prf", "Profile/Night_0.m3u", "Profile/Night_0.m3u.state", "Presets/Schedule/Night.sdl"})
        EXPECT_TRUE(exists(QLatin1String(f))) << f;
    EXPECT_TRUE(testutil::readFile(path(QStringLiteral("Profile/Night_0.m3u"))).contains("one.wav"));
    dm->Deinit();
    core.reset();
    EXPECT_FALSE(plmain::SaveMainFormProfile(path(QStringLiteral("Profile/Gone")), TScheduleSaveOptions(), true));
}

// A profile's layout reaches the window's own panels: the zone count (the zone column and its
// menu), the zones' sizes, the track row's shares, the left panel (shown by the Left panel
// item's handler, at its width); the save reads the panels back. Without the right to change
// the layout, the load leaves the left panel as it is and its item shows it.
TEST_F(ProfileTest, LayoutOnTheWindowsPanels) {
    Start();
    QWidget* left = form->findChild<QWidget*>(QStringLiteral("pnLeft"));
    auto* leftRow = form->findChild<QSplitter*>(QStringLiteral("Splitter2"));
    auto* zoneRow = form->findChild<QSplitter*>(QStringLiteral("splz12"));
    auto* zoneColumn = form->findChild<QSplitter*>(QStringLiteral("splz23"));
    auto* trackRow = form->findChild<QSplitter*>(QStringLiteral("Panel15"));
    QWidget* z2 = form->findChild<QWidget*>(QStringLiteral("pnlZ2"));
    QWidget* z3 = form->findChild<QWidget*>(QStringLiteral("pnlZ3"));
    ASSERT_TRUE(left && leftRow && zoneRow && zoneColumn && trackRow && z2 && z3);
    QAction* leftItem = form->Action("ShowLeftPanel");
    struct Row {
        int zones;
        double p0, p1;
        int leftWidth;
        bool showLeft;
    } rows[] = {{3, 0.25, 0.25, 320, true}, {2, 0.1, 0.4, 260, false}, {1, 0.5, 0.2, 400, true}, {3, 0.3, 0.2, 300, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zones);
        form->showNormal();
        const QString fn = write(QStringLiteral("Layout"), [&](TProfile& p) {
            p.FormLeft = p.FormTop = 0;
            p.FormWidth = 1500;
            p.FormHeight = 900;
            p.WorkZones = r.zones;
            p.WorkZone2Size = 280;
            p.WorkZone3Size = 150;
            p.NPPanelProp0 = r.p0;
            p.NPPanelProp1 = r.p1;
            p.Sz_Width = r.leftWidth;
            p.ShowLeftTab = r.showLeft;
        });
        form->LoadProfile(fn);
        clock.advance(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(z2->isVisible(), r.zones >= 2);
        EXPECT_EQ(z3->isVisible(), r.zones == 3);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(form->Action(QStringLiteral("miWz%1").arg(i).toLatin1().constData())->isChecked(), i == r.zones);
        if (r.zones >= 2) EXPECT_EQ(zoneRow->sizes().last(), 280);
        if (r.zones == 3) EXPECT_EQ(zoneColumn->sizes().last(), 150);
        const int w = trackRow->width() - 2 * trackRow->handleWidth();
        EXPECT_EQ(trackRow->sizes()[0], int(w * r.p0));
        EXPECT_EQ(trackRow->sizes()[2], int(w * r.p1));
        EXPECT_EQ(left->isVisible(), r.showLeft);
        EXPECT_EQ(leftItem->isChecked(), r.showLeft);
        if (r.showLeft) EXPECT_EQ(leftRow->sizes()[0], r.leftWidth);
        // The panels as the operator leaves them go back into the profile.
        if (r.showLeft) leftRow->setSizes({r.leftWidth + 20, leftRow->sizes()[1] - 20});
        if (r.zones >= 2) zoneRow->setSizes({zoneRow->sizes()[0] + 30, zoneRow->sizes()[1] - 30});
        if (r.zones == 3) zoneColumn->setSizes({zoneColumn->sizes()[0] + 10, zoneColumn->sizes()[1] - 10});
        const QString saved = path(QStringLiteral("Profile/Saved.prf"));
        form->SaveProfile(saved, TScheduleSaveOptions(), true);
        TProfileStd back;
        back.Read(saved);
        EXPECT_EQ(back.WorkZones, r.zones);
        EXPECT_EQ(back.ShowLeftTab, r.showLeft);
        EXPECT_DOUBLE_EQ(back.NPPanelProp0, r.p0);
        EXPECT_DOUBLE_EQ(back.NPPanelProp1, r.p1);
        // A hidden panel keeps the size it had.
        EXPECT_EQ(back.Sz_Width, r.showLeft ? r.leftWidth + 20 : r.leftWidth);
        EXPECT_EQ(back.WorkZone2Size, r.zones >= 2 ? 250 : 280);
        EXPECT_EQ(back.WorkZone3Size, r.zones == 3 ? 140 : 150);
    }
    // Without the right to move the layout the profile's own layout still applies, with no
    // box (the load runs before the start-up's login; the right is asked by the item's click).
    ASSERT_GT(UAC::Users()->Count(), 0);
    for (int i = 0; i < UAC::Users()->Count(); ++i)
        UAC::Users()->GetItem(i)->Permissions = cv_uac_types::AllUACPerms() & ~(ucMoveUI | ucAdmin);
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show);
        Service.clearRecords();
        form->LoadProfile(write(QStringLiteral("NoRight"), [&](TProfile& p) { p.ShowLeftTab = show; }));
        clock.advance(1);
        EXPECT_EQ(left->isVisible(), show);
        EXPECT_EQ(leftItem->isChecked(), show);
        EXPECT_TRUE(Service.messages().empty());
    }
    leftItem->trigger();
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(left->isVisible());
}

} // namespace
