// The main form's profiles: the load (two profile objects read from the same file, the one
// the handlers write into while the profile is applied is dropped at the end), the save with
// its companion files (the tabs' playlists "<name>_<tab>.m3u" with their ".state", the events
// file Presets/Schedule/<name>.sdl), the profile menu and the delayed auto-save.
#include "plmain_core.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_uac.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_persist.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "timer.h"
#include "ui_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

namespace plmain {

namespace {

TMainFormCore* g_mainForm = nullptr;

// The tabs' playlists are written with their ".state" companion and in UTF-8 also as ".m3u".
constexpr qint32 kProfilePlaylistFlags = m3u_playlist::spSaveState | m3u_playlist::spForceUTF8;

QString ScheduleFileOf(const QString& AProfileFile) {
    return com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") + QFileInfo(AProfileFile).completeBaseName() +
           QStringLiteral(".sdl");
}

// "<folder>/<name>_<i>.m3u" beside the profile.
QString PlaylistFileOf(const QString& AProfileFile, qint32 AIndex) {
    const QFileInfo fi(AProfileFile);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("_%1.m3u").arg(AIndex);
}

// Writes the lists side by side and returns once all are written. Each file waits for its
// own flush to the disk; one after the other, a profile of many tabs spent most of its save
// in those waits, and side by side they overlap.
void WriteLists(const std::vector<m3u_playlist::TPlaylistSave>& ALists) {
    constexpr size_t kWriters = 4;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < ALists.size(); i = next++) (void)ALists[i].Write(); // errors reported by the writer
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < std::min(kWriters, ALists.size()); ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
}

bool HasPlaylistTab(TPlaylistTabs* ATabs) {
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == 0) return true;
    return false;
}

void AddPlaylist0(TProfile& AProfile) {
    if (HasPlaylistTab(AProfile.PlaylistTabs())) return;
    TPlaylistTab* t = AProfile.PlaylistTabs()->Add();
    t->Caption = QStringLiteral("Playlist 0");
    t->TabType = 0;
}

// The two objects of a load, read from AFileName. A profile that cannot be read whole (or a
// path that is no file: a folder, a link to nothing) is kept aside as
// "<file>.damaged-yyyyMMdd-HHmmss", restored from its ".bak" and read again; when the backup does
// not read either, it is kept aside too ("<file>.bak.damaged-..."), so that the first save does
// not write over it, and both objects keep the defaults. Warning gets the one text to show
// (empty after a good read and for a profile that is not there at all).
struct TReadProfiles {
    std::unique_ptr<TProfile> A, B;
    QString Warning;
};

// Why a path that is there is no profile file to read; empty for a regular file.
QString NotAFile(const QFileInfo& AInfo) {
    if (AInfo.isFile()) return QString();
    if (AInfo.isDir()) return QStringLiteral("it is a folder");
    if (AInfo.isSymLink() && !AInfo.exists()) return QStringLiteral("it is a link to nothing");
    return QStringLiteral("it is not a file");
}

TReadProfiles ReadProfiles(const QString& AFileName) {
    TReadProfiles r;
    r.A = std::make_unique<TProfileStd>();
    r.B = std::make_unique<TProfileStd>();
    if (AFileName.isEmpty()) {
        for (TProfile* p : {r.A.get(), r.B.get()}) {
            p->ApplyStyle(QStringLiteral("Flat"));
            p->CurrentStyleName = QStringLiteral("Flat");
        }
        return r;
    }
    const QFileInfo info(AFileName);
    const QString bak = AFileName + QStringLiteral(".bak");
    const bool there = info.exists() || info.isSymLink();
    QString error = there ? NotAFile(info) : QString();
    if (error.isEmpty()) {
        if (!there && !QFileInfo::exists(bak)) return r; // no profile yet: the defaults
        // A missing or empty file is restored from its ".bak" by the read.
        r.A->Read(AFileName);
        if (r.A->ReadErrorText.isEmpty()) {
            r.B->Read(AFileName);
            return r;
        }
        error = r.A->ReadErrorText;
    }
    const QString stamp = QStringLiteral(".damaged-") +
                          platform::Clock::instance().localNow().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept;
    if (there) {
        kept = AFileName + stamp;
        if (!QDir().rename(AFileName, kept)) {
            // Not moved: both keep what the first read gave, and the first save keeps the file
            // as "<file>.damaged" before writing over it.
            if (QFileInfo(AFileName).isFile()) r.B->Read(AFileName);
            r.Warning = ProfileReadWarning(AFileName, error, AFileName, false, QString());
            return r;
        }
    } else {
        (void)QFile::remove(AFileName); // the copy of a backup that does not read
    }
    bool restored = false;
    QString keptBackup;
    if (QFileInfo(bak).isFile()) {
        try {
            hv_utils::RestoreFromBackup(AFileName, true);
        } catch (const std::exception&) {
        }
        if (QFileInfo(AFileName).isFile()) {
            auto a = std::make_unique<TProfileStd>();
            a->Read(AFileName);
            if (a->ReadErrorText.isEmpty()) {
                r.A = std::move(a);
                r.B = std::make_unique<TProfileStd>();
                r.B->Read(AFileName);
                restored = true;
            } else {
                (void)QFile::remove(AFileName);
            }
        }
        // The backup is no better: it goes aside with its bytes before a save writes a new one.
        if (!restored && QDir().rename(bak, bak + stamp)) keptBackup = bak + stamp;
    }
    if (!restored) {
        r.A = std::make_unique<TProfileStd>();
        r.B = std::make_unique<TProfileStd>();
    }
    r.Warning = ProfileReadWarning(AFileName, error, kept, restored, keptBackup);
    return r;
}

} // namespace

QString ProfileReadWarning(const QString& AFileName, const QString& AError, const QString& AKept, bool ARestored,
                           const QString& AKeptBackup) {
    QString text = QStringLiteral("Unable to read profile %1: %2. ").arg(AFileName, AError);
    if (!AKept.isEmpty()) text += QStringLiteral("The file was kept as %1; ").arg(AKept);
    if (!AKeptBackup.isEmpty()) text += QStringLiteral("its backup could not be read either and was kept as %1; ").arg(AKeptBackup);
    return text + (ARestored ? QStringLiteral("the profile was restored from its backup.") : QStringLiteral("defaults are used."));
}

void RequestProfileSave() {
    if (g_mainForm) g_mainForm->RequestProfileSave();
}

bool SaveMainFormProfile(const QString& AFileName, TScheduleSaveOptions AOptions, bool ASkipMenuUpdate) {
    if (!g_mainForm) return false;
    g_mainForm->SaveProfile(AFileName, AOptions, ASkipMenuUpdate);
    return true;
}

void TMainFormCore::InitProfileSaver() {
    FProfileSaver = std::make_unique<platform::Timer>(2000, [this] { tmrProfileSaverTimer(); });
    FProfileSaver->setSingleShot(true);
    g_mainForm = this;
}

void TMainFormCore::DoneProfileSaver() {
    if (g_mainForm == this) g_mainForm = nullptr;
    FProfileSaver->stop();
}

void TMainFormCore::SetAutoSaveProfile(bool AValue) {
    FAutoSavePrf = AValue;
    if (FProfile) FProfile->AutoSavePrf = AValue;
}

// ---- Load ----------------------------------------------------------------------------------------

void TMainFormCore::LoadProfile(const QString& AFileName) {
    // 1.
    ++FProfileLoadCount;
    TPlayback* player = dm_player::MainPlayback();
    FPlayingBeforeLoad = player ? player->GetCurrentPlaylistP() : nullptr;
    if (player) player->ResetPlaylists();
    // 2, 3. The old profile stays alive until B replaces it: the player and the pages still
    // point to it while the new one is applied.
    // Something in the profile's place (also a folder that the read sets aside) or a backup
    // that took its place.
    const QFileInfo before(AFileName);
    const bool wasThere = !AFileName.isEmpty() && (before.exists() || before.isSymLink());
    TReadProfiles read = ReadProfiles(AFileName);
    const bool existed = wasThere || (!AFileName.isEmpty() && QFileInfo(AFileName).isFile());
    std::unique_ptr<TProfile> old = std::move(FProfile);
    FProfile = std::move(read.A);
    std::unique_ptr<TProfile> b = std::move(read.B);
    FLoadingB = b.get();
    struct TClearB {
        const TProfile*& Ref;
        ~TClearB() { Ref = nullptr; }
    } clearB{FLoadingB}; // also when the load ends early
    com_settings::SetCurrentProfile(FProfile.get());
    if (player) {
        player->FileTypes = FProfile->FileTypes();
        player->ProfileSettings = FProfile.get();
    }
    if (!read.Warning.isEmpty()) {
        cv_report::StartupLog(read.Warning);
        cv_report::AddReport(read.Warning, rtError);
    }
    // 4.
    AddPlaylist0(*FProfile);
    AddPlaylist0(*b);
    // 5.
    RebuildPlaylistTabs();
    FPlayingBeforeLoad = nullptr;
    if (const auto& build = ZoneSeams().BuildZone)
        for (TZone z : {zone2, zone3, zoneAdditional, zoneLeft}) build(z, Initialized);
    // 7. A file that existed stays the current profile file, also when it could not be read
    // (it was kept aside): the settings go on being saved under the profile that was chosen.
    if (existed) {
        com_settings::SetCurrentProfileFN(AFileName);
        UpdateStatusInfo();
    }
    // 8.
    if (auto* plain = dynamic_cast<cv_scheduler::TPlainSchedulerState*>(&cv_scheduler::SchedulerState()))
        plain->SetSkipNextRun(b->SkipNextRunChecked);
    // 9.
    LoadNotesView(*b, AFileName);
    // 10.
    LoadProfileView(10);
    // 11. Exactly 68 one-byte characters, else the record is reset.
    com_settings::FXParams().FromText(b->AdditionalFX);
    // 12.
    LoadProfileView(12);
    // 13 (the window's view items; the option items follow B at step 23).
    LoadProfileView(13);
    // 15.
    LoadSchedulerView(*FProfile, *b);
    // 17.
    FAutoSavePrf = b->AutoSavePrf;
    // 20.
    dm_services::SetSchedulerOn(b->ScheduleState ? dm_services::cbChecked : dm_services::cbUnchecked);
    if (b->SchedulerSuspended) dm_services::SetSchedulerOn(dm_services::cbGrayed);
    dm_services::SetSchedulerManual(FProfile->SchedulerManual);
    // 21.
    if (const QString events = ScheduleFileOf(com_settings::CurrentProfileFN()); QFileInfo::exists(events))
        cv_scheduler::LoadEvents(events, false);
    // 22. B takes A's place: what the handlers wrote into A is dropped.
    FLoadingB = nullptr;
    FProfile = std::move(b);
    com_settings::SetCurrentProfile(FProfile.get());
    if (player) {
        player->FileTypes = FProfile->FileTypes();
        player->ProfileSettings = FProfile.get();
    }
    old.reset();
    // 23 (volume, option buttons and the main player's options).
    ApplyProfileToView();
    // 24.
    if (FProfile->SyncManualWithBreak) dm_services::SetSchedulerManual(FProfile->btBreak);
    // 25.
    for (TDSPManager* m : cv_dspmanager::Managers()) m->StartAllDSPs();
    // 26 - 31.
    LoadProfileView(26);
    LoadProfileView(27);
    LoadProfileView(28);
    LoadProfileView(29);
    FProfile->Sz_Width = qMax(FProfile->Sz_Width, 246);
    FProfile->Sz_Height = qMax(FProfile->Sz_Height, 305);
    MaximizedCPHeight = FProfile->Sz_HeightM;
    LoadProfileView(30);
    LoadProfileView(31);
    // 32.
    FMailbox->post(platform::msg::WM_PROFILE_LOADED);
    // 33 - 35.
    LoadProfilePlaylists(AFileName);
    // 36, 37.
    LoadProfileView(36);
    LoadProfileView(37);
    // 38.
    if (existed) com_settings::SaveLastProfileName();
    FProfileSaver->stop();
    // 39.
    ApplyProfileToPlayer();
    if (!read.Warning.isEmpty()) {
        // During start-up the box waits for the end of the deferred stage, so that the start
        // goes on.
        if (Initialized) ShowProfileWarning(read.Warning);
        else FProfileWarnings << read.Warning;
    }
}

void TMainFormCore::RebuildPlaylistTabs() {
    // Playlist pages whose tab is still a playlist tab stay with their lists (a profile load
    // does not cut the playing list); from the first other tab on, every page is built anew.
    TPlaylistTabs* tabs = FProfile->PlaylistTabs();
    TPlayback* player = dm_player::MainPlayback();
    TPlaylist* playing = FPlayingBeforeLoad ? FPlayingBeforeLoad : player ? player->GetCurrentPlaylistP() : nullptr;
    qint32 keep = 0;
    while (keep < PageCount() && keep < tabs->Count() && PageFrame(keep) && tabs->GetItem(keep)->TabType == 0) ++keep;
    if (keep < PageCount() && player) {
        // A list about to go with its page must not be playing.
        for (qint32 i = keep; i < PageCount(); ++i)
            if (IPlaylistFrame* f = PageFrame(i); f && playing && f->Playlist() == playing && player->GetPlaybackState() != psNone)
                player->Stop(0);
    }
    ClearPlaylistPages(keep);
    for (qint32 i = 0; i < keep; ++i) SetPageCaption(i, tabs->GetItem(i)->Caption);
    qint32 firstList = -1;
    for (qint32 i = 0; i < tabs->Count(); ++i) {
        if (i >= keep) CreatePlaylistTabPage(i);
        if (firstList < 0 && tabs->GetItem(i)->TabType == 0) firstList = i;
    }
    // The tab shown: the playing one of the profile when it is a playlist tab, else the first
    // playlist tab, else the first tab.
    const qint32 last = FProfile->LastPlaylistTabIndex;
    if (last >= 0 && last < PageCount() && last < tabs->Count() && tabs->GetItem(last)->TabType == 0)
        SetActivePageIndex(last);
    else
        SetActivePageIndex(firstList >= 0 ? firstList : 0);
}

void TMainFormCore::CreatePlaylistTabPage(qint32 AIndex) {
    TPlaylistTabs* tabs = FProfile ? FProfile->PlaylistTabs() : nullptr;
    if (!tabs || AIndex < 0 || AIndex >= tabs->Count()) return;
    const TPlaylistTab* tab = tabs->GetItem(AIndex);
    IPlaylistFrame* frame = AddPlaylistPage(tab->Caption, tab->TabType);
    if (!frame) return;
    if (TPlayback* player = dm_player::MainPlayback(); frame->Playlist() && player) frame->Playlist()->SetPlayback(player);
    if (TPlaybackControl* control = dm_player::PlaybackControl()) control->InitPage(frame);
}

void TMainFormCore::LoadProfilePlaylists(const QString& AFileName) {
    cv_report::StartupLog(QStringLiteral("Loading playlists"));
    // Lists without a byte-order mark are read as UTF-8 while the profile's lists load.
    struct TUtf8Scope {
        TUtf8Scope() { m3u_playlist::SetDefaultUTF8(); }
        ~TUtf8Scope() { m3u_playlist::SetDefaultANSI(); }
    } utf8;
    TPlaylistTabs* tabs = FProfile->PlaylistTabs();
    for (qint32 i = 0; i < tabs->Count(); ++i) {
        TPlaylistTab* tab = tabs->GetItem(i);
        if (tab->TabType != 0) continue;
        cv_report::StartupLog(QStringLiteral("Loading playlist %1").arg(i));
        IPlaylistFrame* frame = i < PageCount() ? PageFrame(i) : nullptr;
        const QString list = PlaylistFileOf(AFileName, i);
        if (frame && !AFileName.isEmpty() && QFileInfo::exists(list) && frame->LoadFromPlaylist(list, false) < 0)
            cv_utils::ReportPlaybackError(QStringLiteral("Failed loading profile playlist #%1").arg(i));
        if (!FProfile->RememberPlaylistFilenames) tab->FileName.clear();
    }
    cv_report::StartupLog(QStringLiteral("Done loading playlists"));
    cv_report::StartupLog(QStringLiteral("Loading notepad contents"));
    cv_report::StartupLog(QStringLiteral("Done loading notepad contents"));
}

void TMainFormCore::ApplyProfileToPlayer() {
    if (TdmPlayer* dm = dm_player::Module()) dm->SyncPlaylistOptions();
    TPlaybackControl* control = dm_player::PlaybackControl();
    TPlaylistTabs* tabs = FProfile->PlaylistTabs();
    const auto playable = [&](qint32 i) {
        return i >= 0 && i < tabs->Count() && i < PageCount() && !tabs->GetItem(i)->NonPlayable && PageFrame(i);
    };
    qint32 idx = FProfile->LastPlaylistTabIndex;
    for (qint32 i = 0; i < tabs->Count() && !playable(idx); ++i) idx = i;
    if (!playable(idx)) return;
    if (control && control->MainPlayback()) control->SetCurPlaylistIdx(idx);
    SetActivePageIndex(idx);
}

// ---- Save ----------------------------------------------------------------------------------------

void TMainFormCore::SaveProfile(const QString& AFileName, TScheduleSaveOptions AOptions, bool ASkipMenuUpdate) {
    if (!FProfile) return;
    TProfile* p = FProfile.get();
    // 1.
    const QString previous = com_settings::CurrentProfileFN();
    QString fn = AFileName;
    if (!fn.toLower().endsWith(QLatin1String(".prf"))) fn += QStringLiteral(".prf");
    com_settings::SetCurrentProfileFN(fn);
    UpdateStatusInfo();
    // 3.
    SaveNotesView(*p);
    // 5.
    p->AdditionalFX = com_settings::FXParams().ToText();
    // 6, 7, 9, 15 (what the window holds); 6 and 14 of the main scheduler frame.
    SaveProfileView(*p);
    SaveSchedulerView(*p);
    // 8.
    p->AutoSavePrf = FAutoSavePrf;
    // 12.
    const dm_services::TSchedulerSwitch on = dm_services::SchedulerOn();
    p->ScheduleState = on == dm_services::cbChecked;
    p->SchedulerSuspended = on == dm_services::cbGrayed;
    p->SchedulerManual = dm_services::SchedulerManual();
    // 13. A data folder not seeded at installation has neither folder yet.
    const QFileInfo fi(fn);
    QDir().mkpath(fi.absolutePath());
    QDir().mkpath(com_settings::DataFolder() + QStringLiteral("Presets/Schedule"));
    cv_scheduler::SaveEvents(ScheduleFileOf(fn), AOptions);
    // 17. The playlists of the tabs beside the profile, with their ".state" companions; the
    // index counts all tabs.
    if (const auto& save = dm_services::Services().Library.SavePlaylistFrame) {
        std::vector<m3u_playlist::TPlaylistSave> lists;
        for (qint32 i = 0; i < p->PlaylistTabs()->Count() && i < PageCount(); ++i)
            if (IPlaylistFrame* f = PageFrame(i))
                if (auto prepared = save(f, PlaylistFileOf(fn, i), kProfilePlaylistFlags)) lists.push_back(std::move(*prepared));
        WriteLists(lists);
    }
    // 18.
    if (const auto& zones = ZoneSeams().SaveZones) zones(*p);
    // 19.
    p->Save(fn, true);
    if (!QFileInfo(fn).isFile()) {
        // Not written (its error was shown): the saves go on to the profile file in use, and
        // the next start does not look for a file that is not there.
        com_settings::SetCurrentProfileFN(previous);
        UpdateStatusInfo();
        return;
    }
    // 20.
    if (!ASkipMenuUpdate) FMailbox->post(platform::msg::WM_PROFILES_CHANGED);
    // 21.
    com_settings::SaveLastProfileName();
}

void TMainFormCore::SelectPlaylistTabByCaption(const QString& ACaption) {
    if (!FProfile) return;
    TPlaylistTabs* tabs = FProfile->PlaylistTabs();
    for (qint32 i = 0; i < tabs->Count(); ++i) {
        const TPlaylistTab* t = tabs->GetItem(i);
        if (t->TabType != 0 || t->Caption.compare(ACaption, Qt::CaseInsensitive) != 0) continue;
        if (TPlaybackControl* c = dm_player::PlaybackControl()) c->SetCurPlaylistIdx(i);
        RequestProfileSave();
        return;
    }
}

// ---- Menu and auto-save --------------------------------------------------------------------------

void TMainFormCore::UpdateProfilesMenu() {
    FProfilePaths.clear();
    const QString dir = com_settings::DataFolder() + QStringLiteral("Profile/");
    QStringList names;
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.prf")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& f : files) {
        FProfilePaths << dir + f;
        names << f.left(f.size() - 4);
    }
    ProfilesMenuView(names);
}

void TMainFormCore::N33Click() {
    if (!UAC::HasPerm(ucProfile, true)) return;
    QString name = QFileInfo(com_settings::CurrentProfileFN()).completeBaseName();
    if (!ProfileNameQuery || !ProfileNameQuery(com_settings::LangStrings[56], com_settings::LangStrings[57], name)) return;
    name = hv_utils::RemoveInvalidFileNameChars(name);
    if (name.isEmpty()) {
        (void)hv_utils::MyMessageBox(QStringLiteral("Profile name contains incorrect characters or empty."),
                                     QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    const QString fn = QStringLiteral("%1Profile/%2.prf").arg(com_settings::DataFolder(), name);
    const QString previous = com_settings::CurrentProfileFN();
    com_settings::SetCurrentProfileFN(fn);
    SaveProfile(fn, TScheduleSaveOptions(), false);
    if (!QFileInfo(fn).isFile()) {
        com_settings::SetCurrentProfileFN(previous);
        UpdateStatusInfo();
    }
}

void TMainFormCore::OnLoadProfileClick(qint32 ATag) {
    if (!UAC::HasPerm(ucProfile, true)) return;
    if (ATag < 0 || ATag >= FProfilePaths.size()) return;
    const QString fn = FProfilePaths.at(ATag);
    cv_report::AddReport(QStringLiteral("Load profile: ") + QFileInfo(fn).completeBaseName(), rtSystem);
    LoadProfile(fn);
}

void TMainFormCore::OnDeleteProfileClick(qint32 ATag) {
    if (!UAC::HasPerm(ucProfileDelete, true)) return;
    if (ATag < 0 || ATag >= FProfilePaths.size()) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Delete profile"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    const QString fn = FProfilePaths.at(ATag);
    cv_report::AddReport(QStringLiteral("Delete profile: ") + QFileInfo(fn).completeBaseName(), rtSystem);
    (void)QFile::remove(fn);
    (void)QFile::remove(fn + QStringLiteral(".bak"));
    FMailbox->post(platform::msg::WM_PROFILES_CHANGED);
}

void TMainFormCore::RequestProfileSave() {
    // Requests while the timer runs join the pending save: a burst of changes is written once,
    // two seconds after its first change, and a steady stream of changes cannot put it off.
    if (!FProfileSaver->enabled()) FProfileSaver->start();
}

void TMainFormCore::tmrProfileSaverTimer() {
    FProfileSaver->stop();
    if (FProfile && FProfile->AutoSavePrf)
        SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions{soDoNotChangeCurrentFile}, true);
}

} // namespace plmain
