// The work zones: four strips over page controls registered with the zone handler, the tabs
// in a real profile written and read back by TProfile; real cart walls, scheduler frames (on
// the scheduler engine), notepads, song-request lists and auxiliary players (on mixers of the
// sound layer); the frames whose units are elsewhere (search, explorers, statistics, web) are
// small stand-ins that keep what they are given. The additional-zone window with its menus.
#include "widget_kit.h"

#include "HvCartPanel.h"
#include "HvPageControl.h"
#include "HvVirtualTrees.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_overlay.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_AuxPlayer.h"
#include "fr_cartmachine.h"
#include "fr_notepad.h"
#include "fr_scheduler.h"
#include "fr_songrequest.h"
#include "frames_services.h"
#include "frm_zone.h"
#include "hv_inifile.h"
#include "playlist_services.h"
#include "rkSmartTabs.h"
#include "sound.h"
#include "workareas_host.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <deque>
#include <optional>

namespace snd = platform::sound;
using namespace testkit;

namespace {

// ---- Stand-ins of the frames whose units are elsewhere ---------------------------------------

class FakeSearch : public QWidget, public IZoneSearchFrame {
public:
    // The tree is a child of this widget, so Qt frees it. The model is a plain member, and its
    // four columns must be set before the header is sized, because an empty header has no section
    // 0. The start width of 50 differs from the 80 to 83 that the desk test stores, so a width
    // that was not restored would show.
    explicit FakeSearch(QWidget* P) : QWidget(P), List(new QTreeView(this)) {
        Model.setColumnCount(4);
        List->setModel(&Model);
        List->header()->resizeSection(0, 50);
    }
    int SearchFieldIndex() const override { return Field; }
    void SetSearchFieldIndex(int V) override { Field = V; }
    int SearchSortDir() const override { return Dir; }
    void SetSearchSortDir(int V) override { Dir = V; }
    int LibraryId() const override { return Library; }
    void SetLibraryId(int V) override { Library = V; }
    QString FolderModeFolder() const override { return Folder; }
    void SetFolderModeFolder(const QString& F) override { Folder = F; }
    QTreeView* ResultList() const override { return List; }
    // The start values differ from what the desk test stores (Dir 0, libraries 10 to 13), except
    // for Field in zone 0, where the stored value is also 0.
    int Field = 0, Dir = 1, Library = 7; // 7: the frame's default library
    QString Folder;
    QStandardItemModel Model;
    QTreeView* List;
};

// One class serves both explorer kinds. The flag given at construction is what IsTreeExplorer
// answers, so the two creators in the fixture differ in that argument alone.
class FakeExplorer : public QWidget, public IZoneExplorerFrame {
public:
    FakeExplorer(QWidget* P, bool ATree) : QWidget(P), Tree(ATree) {}
    bool IsTreeExplorer() const override { return Tree; }
    QString Folder() const override { return Dir; }
    void SetFolder(const QString& F) override { Dir = F; }
    bool ShowQuickAccessFolders() const override { return Quick; }
    void SetShowQuickAccessFolders(bool V) override { Quick = V; }
    QStringList QuickAccessFolders() const override { return QuickList; }
    void SetQuickAccessFolders(const QStringList& L) override { QuickList = L; }
    void Refresh() override { ++Refreshes; }
    bool Tree, Quick = false;
    QString Dir;
    QStringList QuickList;
    int Refreshes = 0;
};

// The period can be read back through the interface, while the series flag can only be set through
// it. A test that wants the flag has to look at the field itself.
class FakeStats : public QWidget, public IZoneStatsFrame {
public:
    using QWidget::QWidget;
    int PeriodIndex() const override { return Period; }
    void SetPeriodIndex(int V) override { Period = V; }
    void SetSeriesForEachServer(bool V) override { Series = V; }
    int Period = 0;
    bool Series = false;
};

class FakeWeb : public QWidget, public IZoneWebFrame {
public:
    using QWidget::QWidget;
    QString LastNavAddress() const override { return Address; }
    void SetLastAddress(const QString& A) override { Address = A; }
    QString Address;
};

// Calls that change something are counted or listed instead of carried out. The tests compare
// these records with exact numbers, so one extra or one missing call from the zone code fails
// them, even when the desk itself looks right.
class Host : public IWorkAreasHost {
public:
    bool FinishInitDone() const override { return Finished; }
    void UpdateInterfaceFromProfile(bool) override { ++InterfaceUpdates; }
    void LoadButtonStyles(bool AAlignOnly) override { StyleLoads << AAlignOnly; }
    void RequestProfileSave() override { ++SaveRequests; }
    void ShareKeys(QWidget* W) override { KeyWindows << W; }
    QAction* AdditionalZoneItem() const override { return Item; }
    void UpdateAdditionalWZState() override { ++AdditionalUpdates; }
    QWidget* MainWindow() const override { return nullptr; }
    void NewSchedulerEvent(const QString& A) override { NewEvents << A; }
    bool Finished = true;
    QStringList NewEvents;
    int InterfaceUpdates = 0, SaveRequests = 0, AdditionalUpdates = 0;
    QList<bool> StyleLoads;
    QList<QWidget*> KeyWindows;
    // Not owned. It stays null until a test points it at an action of its own, and that action has
    // to outlive the calls that ask for it.
    QAction* Item = nullptr;
};

// ---- The desk -------------------------------------------------------------------------------------

class Zones : public WidgetTest {
protected:
    // The simulated clock is installed before the profile, the scheduler and the player exist, so
    // none of them starts on real time. The desk comes last, because by then the profile, the
    // hosts, the frame creators and the work-areas host it relies on are in place.
    Zones() {
        qputenv("TZ", "UTC");
        clock.install();
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        profile = std::make_unique<TProfile>();
        UseProfile(profile.get());
        UAC::Users()->Clear();
        // This user has index 0, which is the one Deny takes rights from. Clearing the list first
        // keeps users and reduced rights of an earlier test out of this one.
        UAC::Users()->Add();
        // The scheduler engine with the frames' view state.
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        // Both hook tables are replaced by empty ones before their install call, so no callback of
        // an earlier test is left in them.
        cv_scheduler::InstallScheduleViews();
        fr_scheduler::Hooks() = TSchedulerFrHooks{};
        fr_scheduler::InstallSchedulerState();
        // Mixers for the cart walls and the auxiliary players.
        mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        // The time function asks for the clock instance at every call instead of holding a time,
        // so the player follows the simulated clock when a test moves it.
        main = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        main->PlayerSettings = com_settings::PlayerIni();
        overlays = std::make_unique<TOverlayManager>(nullptr, nullptr);
        // These callbacks capture the fixture and hand out its mixer, player and overlays without
        // giving away ownership. They must be reset before the fixture is gone, or a later test
        // would call into a dead object.
        HvCartPanel::Host().InitCartMixer = [this](quint32& m) { m = mix; };
        HvCartPanel::Host().MainPlayer = [this] { return main.get(); };
        HvCartPanel::Host().Overlays = [this] { return overlays.get(); };
        fr_cartmachine::Host().RequestProfileSave = [] {};
        TAuxPlayerFr::Host().MainPlayer = [this] { return main.get(); };
        TAuxPlayerFr::Host().Overlays = [this] { return overlays.get(); };
        TAuxPlayerFr::Host().MusicMixer = [this] { return mix; };
        // Plays the input box from a script. The question is recorded as caption, prompt and
        // preset text joined by bars, before any answer is taken, so cancelled boxes are recorded
        // too. An empty queue or a nullopt entry means cancel and leaves V alone, while an empty
        // string is a confirmed empty text. With {nullopt, "", "Jingles"} the first box is
        // cancelled, the second confirms "" and the third gives "Jingles".
        frames_services::Services().MyInputQuery = [this](const QString& C, const QString& P, QString& V) {
            Queries << C + "|" + P + "|" + V;
            if (Answers.empty()) return false;
            const std::optional<QString> a = Answers.front();
            Answers.pop_front();
            if (!a) return false;
            V = *a;
            return true;
        };
        // Each creator receives the page as P and makes the frame its child, so a page that is
        // deleted takes its frame along. The creators are global and are reset in the destructor.
        auto& c = cv_zones::Creators();
        c.Search = [](QWidget* P) { return new FakeSearch(P); };
        c.FileExplorer = [](QWidget* P) { return new FakeExplorer(P, false); };
        c.FileExplorerTree = [](QWidget* P) { return new FakeExplorer(P, true); };
        c.Stats = [](QWidget* P) { return new FakeStats(P); };
        c.WebBrowser = [](QWidget* P) { return new FakeWeb(P); };
        c.PlaybackQueue = [](QWidget* P) { return new QWidget(P); };
        workareas::SetWorkAreasHost(&host);
        BuildDesk();
    }
    // The order runs from users to what they use. The handler drops its strip and page pointers
    // before the desk is deleted. The desk goes while hosts, overlays and player still exist,
    // because its frames reach them through the callbacks. The mixer is freed only after the
    // player that was built on it.
    ~Zones() override {
        for (int z = 0; z < cv_zones::kZoneCount; ++z) ZoneHandler().RegisterZone(z, nullptr, nullptr);
        desk.reset();
        workareas::SetWorkAreasHost(nullptr);
        cv_zones::ResetCreators();
        frames_services::ResetServices();
        fr_cartmachine::ResetHost();
        TAuxPlayerFr::ResetHost();
        HvCartPanel::ResetHost();
        overlays.reset();
        main.reset();
        playlist_services::ResetServices();
        snd::freeChannel(mix);
        fr_scheduler::Hooks() = TSchedulerFrHooks{};
        cv_scheduler::Finalize();
        cv_scheduler::SetSchedulerState(nullptr);
        // The profile object outlives this body, since members are destroyed afterwards. The
        // global references to it are therefore cleared here, while it is still valid.
        ZoneHandler().Profile = {};
        com_settings::SetCurrentProfile(nullptr);
        com_settings::SetCurrentProfileFN(QString());
        UAC::Users()->Clear();
        // Work that is still posted is delivered while the simulated clock is the current
        // instance. Taking the clock away first would leave that work to run without it.
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }

    // Fixes the font, its height and the saved DPI, so tab widths and grid sizes do not depend on
    // the machine's settings. A profile read from a file has to pass through here as well before a
    // desk is built on it.
    void UseProfile(TProfile* P) {
        P->WindowFont.Name = P->MainFont.Name = P->CartWallFont.Name = QStringLiteral("DejaVu Sans");
        P->WindowFont.Height = P->MainFont.Height = P->CartWallFont.Height = -12;
        P->SavedDPI = 96;
        com_settings::SetCurrentProfile(P);
    }

    // The four zones side by side: 0 and 1 stacked on the right, 2 its own column here, 3 on the
    // left with its four fixed picture tabs.
    void BuildDesk() {
        // May be called again once the old desk is deleted, as the save-and-read test does. The
        // arrays are indexed by zone number, so the order 3, 0, 1, 2 in the loop only decides the
        // columns from left to right.
        desk = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(desk.get());
        for (int z : {3, 0, 1, 2}) {
            auto* col = new QWidget(desk.get());
            auto* l = new QVBoxLayout(col);
            l->setContentsMargins(2, 2, 2, 2);
            strips[z] = new TrkSmartTabs(col);
            strips[z]->setObjectName(QStringLiteral("zone%1").arg(z));
            pages[z] = new THvPageControl2(col);
            l->addWidget(strips[z]);
            l->addWidget(pages[z], 1);
            row->addWidget(col, 1);
            if (z == 3) {
                // Four picture-only fixed tabs.
                QList<QPixmap> pictures;
                for (QColor c : {QColor(Qt::darkBlue), QColor(Qt::darkGreen), QColor(Qt::darkRed), QColor(Qt::darkYellow)}) {
                    QPixmap p(16, 16);
                    p.fill(c);
                    pictures << p;
                }
                strips[z]->SetImages(pictures);
                // Entries 0 to 3 take the picture with their own number. Later entries are the
                // tabs of the profile and get -1, which names none of the four pictures.
                strips[z]->OnGetImageIndex = [](int AIdx, int& AImage) { AImage = AIdx < 4 ? AIdx : -1; };
                for (int i = 0; i < 4; ++i) strips[z]->addTab(QString());
                // From here on strip positions and item positions differ in zone 3: item 0 is
                // strip entry 4, item 1 is entry 5. Code that goes from one to the other must add
                // or subtract FixedTabs().
                strips[z]->SetFixedTabs(4);
            }
            ZoneHandler().RegisterZone(z, strips[z], pages[z]);
            strips[z]->SetShowAddButton(true);
            // The collection is looked up at each call rather than stored, so colours come from
            // whichever profile the fixture holds at that moment. z is captured by value because
            // the loop variable changes.
            cv_zones::HookTabColors(strips[z], [this, z] { return Tabs(z); });
        }
        desk->resize(1200, 500);
    }

    // Goes by the fixture's own profile member, not by the current profile of com_settings. The
    // two have to be switched together, as the save-and-read test does.
    TPlaylistTabs* Tabs(int z) { return cv_zones::ZoneTabs(profile.get(), z); }
    // Adds to the profile's collection only. The strip entry and the page appear with the next
    // Build, so a test that skips it has an item without a tab.
    TPlaylistTab* AddItem(int z, int kind, const QString& caption) {
        TPlaylistTab* t = Tabs(z)->Add();
        t->TabType = kind;
        t->Caption = caption;
        return t;
    }
    void Build(int z, bool web = true) { cv_zones::BuildZone(Tabs(z), strips[z], pages[z], web); }
    // Leaves out the fixed picture tabs. The placeholder of an empty zone is an ordinary strip
    // entry with an empty text, so such a zone gives one empty string rather than an empty list.
    QStringList StripTexts(int z) const {
        QStringList r;
        for (int i = strips[z]->FixedTabs(); i < strips[z]->count(); ++i) r << strips[z]->tabText(i);
        return r;
    }
    QStringList ItemCaptions(int z) {
        QStringList r;
        for (int i = 0; i < Tabs(z)->Count(); ++i) r << Tabs(z)->GetItem(i)->Caption;
        return r;
    }
    // A right press on strip entry AIdx of zone z, and the zone selected.
    void RightClick(int z, int AIdx) {
        // The desk must be visible so that the layout has given the strip real tab rectangles to
        // press on. AIdx counts the fixed tabs too. The press tells the strip which tab is meant,
        // and UpdateTabVars then makes this zone the one the commands work on.
        if (!desk->isVisible()) desk->show();
        const QPoint p = strips[z]->tabRect(AIdx).center();
        Press(strips[z], p, Qt::RightButton);
        Release(strips[z], p, Qt::RightButton);
        ZoneHandler().UpdateTabVars(z);
    }
    template <class T>
    T* Frame(int z, int page) {
        // The index is a page number, without the fixed tabs of the strip. Asking for a type the
        // page does not hold is meant to give null, which the tests use to check the kind of
        // frame.
        return cv_zones::PageFrameAs<T>(pages[z]->GetPage(page));
    }
    // Clears the given right and ucAdmin in one mask and keeps the other bits. Calls add up: after
    // denying ucCartWall and then ucMoveUI, both are gone.
    void Deny(TUACPerm APerm) { UAC::Users()->GetItem(0)->Permissions &= ~(TUACPerms(APerm) | ucAdmin); }

    // Declared first and therefore destroyed last, after the members below it that may still ask
    // for the time while they go.
    platform::SimulatedClock clock;
    QTemporaryDir dir;
    std::unique_ptr<TProfile> profile;
    snd::Handle mix = 0;
    std::unique_ptr<TPlayback> main;
    std::unique_ptr<TOverlayManager> overlays;
    Host host;
    std::unique_ptr<QWidget> desk;
    TrkSmartTabs* strips[4] = {};
    THvPageControl2* pages[4] = {};
    // Used from the front, one entry per input box. An entry no box asked for stays and would
    // answer a later one, so a test that expects no box empties the queue itself.
    std::deque<std::optional<QString>> Answers;
    QStringList Queries;
};

TEST_F(Zones, ZoneIndexOutsideZeroToThreeIsRefused) {
    // The values -1 and 4 lie directly beside the valid range 0 to 3, so a bound that is off by
    // one is caught on either side.
    for (int bad : {-1, 4, 5}) {
        try {
            ZoneHandler().UpdateTabVars(bad);
            ADD_FAILURE() << bad;
        } catch (const EZoneError& e) {
            EXPECT_STREQ(e.what(), "Invalid zone index.");
        }
    }
    // A valid index sets the strip, the page control and the collection together. The commands
    // read all three, so they must belong to the same zone.
    ZoneHandler().UpdateTabVars(3);
    EXPECT_EQ(ZoneHandler().TabCtrl, strips[3]);
    EXPECT_EQ(ZoneHandler().PageCtrl, pages[3]);
    EXPECT_EQ(ZoneHandler().Tabs, profile->ZoneLTabs());
}

// Adding, deleting and the placeholder of an empty zone; the strip, pages and items in step.
TEST_F(Zones, AddAndDeleteKeepStripPagesAndItemsInStep) {
    desk->show();
    Build(0);
    EXPECT_EQ(strips[0]->count(), 1); // the placeholder
    EXPECT_EQ(pages[0]->PageCount(), 0);

    // The default caption counts the tabs before the new one; the kind's frame is made.
    ZoneHandler().UpdateTabVars(0);
    // Four answers for four add commands. The cancelled first one adds no item, so the PL tab is
    // still offered PL0. Its confirmed empty name does make a tab, which is why the next two are
    // offered CART1 and NOTE2.
    Answers = {std::nullopt, QString(), QStringLiteral("Jingles"), QStringLiteral("Notes")};
    ZoneHandler().CmdAddTab(ttCART); // cancelled
    EXPECT_EQ(Tabs(0)->Count(), 0);
    EXPECT_EQ(host.StyleLoads, QList<bool>{false}); // styles reloaded after a cancel too
    ZoneHandler().CmdAddTab(ttPL);
    ZoneHandler().CmdAddTab(ttCART);
    ZoneHandler().CmdAddTab(ttNOTE);
    EXPECT_EQ(Queries, (QStringList{"New tab|Enter name|CART0", "New tab|Enter name|PL0", "New tab|Enter name|CART1",
                                    "New tab|Enter name|NOTE2"}));
    EXPECT_EQ(StripTexts(0), (QStringList{"", "Jingles", "Notes"}));
    EXPECT_EQ(ItemCaptions(0), StripTexts(0));
    EXPECT_EQ(pages[0]->PageCount(), 3);
    EXPECT_NE(Frame<TCartMachineFr>(0, 1), nullptr);
    EXPECT_NE(Frame<TNotepadFr>(0, 2), nullptr);
    EXPECT_EQ(pages[0]->ActivePageIndex(), 2); // the new tab is shown
    EXPECT_EQ(strips[0]->ActiveTab(), 2);
    // Four commands ran but one was cancelled, so only the three tabs really added refresh the
    // interface.
    EXPECT_EQ(host.InterfaceUpdates, 3);

    // A fourth: NOTE3.
    Answers = {std::nullopt};
    ZoneHandler().CmdAddTab(ttNOTE);
    EXPECT_EQ(Queries.last(), "New tab|Enter name|NOTE3");

    // Deleting shows the first remaining playlist tab, else page 0; "No" keeps everything.
    struct Case {
        // Tab is the strip entry that is pressed, Answer the button of the question, Left the
        // captions afterwards, and Shown the page then active, with -1 for a zone without pages.
        int Tab;
        int Answer;
        QStringList Left;
        int Shown;
    };
    // The rows run one after another on the same zone, and each starts from what the row before
    // left. Deleting entry 1 of "", "Jingles", "Notes" leaves "", "Notes"; deleting entry 0 then
    // leaves "Notes", and the last row empties the zone. A changed or moved row changes the start
    // of those after it.
    const Case cases[] = {
        {2, ui::IDNO, {"", "Jingles", "Notes"}, 2},
        {1, ui::IDYES, {"", "Notes"}, 0},  // the PL tab 0 is shown
        {0, ui::IDYES, {"Notes"}, 0},      // no PL left: page 0
        {0, ui::IDYES, {}, -1},            // the last one: the placeholder, no page
    };
    for (const Case& c : cases) {
        RightClick(0, c.Tab);
        // The answer is queued before the command, because the question is asked and answered
        // inside CmdDelete.
        Service.answerMessage(c.Answer);
        ZoneHandler().CmdDelete();
        EXPECT_EQ(ItemCaptions(0), c.Left) << c.Tab;
        EXPECT_EQ(pages[0]->PageCount(), c.Left.size());
        // An empty zone is left out here. Its strip still has the placeholder, so StripTexts would
        // give one empty string against no captions at all.
        if (c.Shown >= 0) {
            EXPECT_EQ(StripTexts(0), c.Left);
            EXPECT_EQ(pages[0]->ActivePageIndex(), c.Shown) << c.Tab;
            EXPECT_TRUE(pages[0]->GetPage(c.Shown)->isVisible());
        }
    }
    EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Delete tab"));
    EXPECT_EQ(Service.messages().back().text, com_settings::LangStrings[31]);
    // The placeholder has the same empty text as the unnamed PL tab had. Only the page count of 0,
    // checked in the loop, tells the two apart.
    EXPECT_EQ(strips[0]->count(), 1);
    EXPECT_EQ(strips[0]->tabText(0), QString());
    // The next add removes the placeholder.
    Answers = {QStringLiteral("Again")};
    ZoneHandler().CmdAddTab(ttNOTE);
    EXPECT_EQ(StripTexts(0), QStringList{"Again"});
    EXPECT_EQ(pages[0]->PageCount(), 1);
}

TEST_F(Zones, DeletingTheLastLeftZoneTabActivatesTheLastFixedTab) {
    desk->show();
    AddItem(3, ttNOTE, "A");
    AddItem(3, ttNOTE, "B");
    Build(3);
    EXPECT_EQ(strips[3]->count(), 6);
    for (int left : {1, 0}) {
        // Entry 4 is the first tab behind the four fixed ones, so its page index is 4 - 4 = 0.
        // After "A" is deleted, "B" moves up to entry 4, and the same press works for the second
        // round.
        RightClick(3, 4);
        EXPECT_EQ(ZoneHandler().GetPageIdx(), 0);
        Service.answerMessage(ui::IDYES);
        ZoneHandler().CmdDelete();
        EXPECT_EQ(Tabs(3)->Count(), left);
        EXPECT_EQ(pages[3]->PageCount(), left);
        EXPECT_EQ(strips[3]->count(), 4 + left);
    }
    // With both tabs gone the strip has exactly its four fixed entries. No placeholder is added
    // here, and the last of them, index 3, becomes active.
    EXPECT_EQ(strips[3]->ActiveTab(), 3);
    // A press on a fixed tab is no zone tab.
    RightClick(3, 1);
    EXPECT_FALSE(ZoneHandler().ValidTab());
}

// MoveTab 0 -> 2 in one step: strip (moved by the strip itself), items and pages all 1, 2, 0.
TEST_F(Zones, MovingATabMovesItemAndPage) {
    // The window brings a strip and a page control of its own, and zone 2 is built on those
    // instead of the fixture's column.
    TZoneFrm frm;
    for (const char* c : {"T0", "T1", "T2"}) AddItem(2, ttNOTE, QString::fromLatin1(c));
    cv_zones::BuildZone(Tabs(2), frm.rkSmartTabs3, frm.pcZone2, true);
    // The page pointers are copied before the move. Comparing them afterwards proves that the same
    // pages changed places, and that no new ones were made with equal content.
    QList<TMyTabSheet2*> before = frm.pcZone2->Pages;
    frm.rkSmartTabs3->moveTab(0, 2);
    // Called directly with the indexes the strip has just used. Taking T0 out leaves T1, T2, and
    // putting it back at 2 gives T1, T2, T0. Swapping the two ends would give T2, T1, T0 and fail.
    frm.rkSmartTabs3TabMove(0, 2);
    QStringList strip;
    for (int i = 0; i < 3; ++i) strip << frm.rkSmartTabs3->tabText(i);
    EXPECT_EQ(strip, (QStringList{"T1", "T2", "T0"}));
    EXPECT_EQ(ItemCaptions(2), strip);
    EXPECT_EQ(frm.pcZone2->Pages, (QList<TMyTabSheet2*>{before[1], before[2], before[0]}));
    EXPECT_EQ(frm.pcZone2->ActivePageIndex(), 2);
    EXPECT_EQ(host.SaveRequests, 1);
    // Each notepad still belongs to its own item.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cv_zones::PageFrameAs<TNotepadFr>(frm.pcZone2->GetPage(i))->T, Tabs(2)->GetItem(i));
    // Indexes outside the collection change nothing.
    for (auto [from, to] : {std::pair{-1, 0}, {0, 3}, {3, 0}}) ZoneHandler().MoveTab(frm.pcZone2, Tabs(2), from, to);
    // Three items allow indexes 0 to 2. The pairs tried have -1 or 3 on one side and a valid index
    // on the other, so both the source and the target must be checked before anything moves.
    EXPECT_EQ(ItemCaptions(2), strip);
}

// Rights, cancelled dialogs and right presses beside the tabs change nothing.
TEST_F(Zones, RefusedRightsCancelledDialogsAndBadIndexesChangeNothing) {
    desk->show();
    AddItem(1, ttCART, "C");
    AddItem(1, ttNOTE, "N");
    Build(1);
    // Looks at the items, the strip and the pages separately, since a command that failed halfway
    // could change one and leave the others.
    const auto unchanged = [&] {
        EXPECT_EQ(ItemCaptions(1), (QStringList{"C", "N"}));
        EXPECT_EQ(StripTexts(1), ItemCaptions(1));
        EXPECT_EQ(pages[1]->PageCount(), 2);
        EXPECT_EQ(Tabs(1)->GetItem(0)->Color, clNone);
        EXPECT_EQ(Tabs(1)->GetItem(0)->FontColor, clNone);
    };
    // No press yet (index -1), then an entry past the collection.
    for (int idx : {-1, 5}) {
        ZoneHandler().UpdateTabVars(1);
        EXPECT_EQ(ZoneHandler().GetTabIdx(), -1);
        if (idx == 5) {
            // The strip's index of the last press can only name a tab; past the collection is
            // a strip entry without an item.
            strips[1]->addTab(QStringLiteral("extra"));
            // The zone has two items, so entry 2 exists on the strip but names no item. This is
            // the index 5 round of the loop: the number only selects the round and is not the
            // index pressed.
            RightClick(1, 2);
        }
        // An unanswered box would confirm, an unanswered input box would give "X".
        Answers = {QStringLiteral("X")};
        ZoneHandler().CmdRename();
        ZoneHandler().CmdDelete();
        ZoneHandler().CmdSetBgColor();
        ZoneHandler().CmdHotKeyModifier(1);
        ZoneHandler().CmdGridResize();
        // The extra entry must go before the check, because StripTexts would list it and differ
        // from the captions even if the commands had changed nothing.
        if (idx == 5) strips[1]->removeTab(2);
        unchanged();
        EXPECT_TRUE(Queries.isEmpty());
        EXPECT_TRUE(Service.messages().empty());
        EXPECT_TRUE(Service.colorRequests().empty());
        Answers.clear();
    }
    // A cart command on a notepad tab.
    RightClick(1, 1);
    // The selected tab is the notepad, yet the check is made on the cart wall at page 0. A command
    // that looked for any cart wall in the zone, instead of the selected tab's, would change it.
    ZoneHandler().CmdHotKeyModifier(3);
    ZoneHandler().CmdOneCartAtTime(true);
    EXPECT_EQ(Frame<TCartMachineFr>(1, 0)->CP()->HotKeyBase(), 0);
    EXPECT_FALSE(Frame<TCartMachineFr>(1, 0)->CP()->OneAtATime);
    // Cancelled input and colour dialogs.
    RightClick(1, 0);
    Answers = {std::nullopt};
    ZoneHandler().CmdRename();
    Service.answerColor(std::nullopt);
    ZoneHandler().CmdSetFontColor();
    unchanged();
    // Without ucAddDelTabs: the refusal, nothing else.
    Deny(ucAddDelTabs);
    // Empties the records of the dialog service, including the colour request made just before.
    // Queries belongs to the fixture and is not touched, so the cancelled rename stays in it as
    // its one entry.
    Service.clearRecords();
    Answers = {QStringLiteral("X"), QStringLiteral("Y")};
    ZoneHandler().CmdAddTab(ttNOTE);
    ZoneHandler().CmdRename();
    ZoneHandler().CmdDelete();
    ZoneHandler().CmdSetBgColor();
    ZoneHandler().CmdResetFontColor();
    unchanged();
    EXPECT_EQ(Queries.size(), 1); // only the cancelled rename asked
    // Five commands were given, and each one refuses with a single message. The answers queued
    // above stay unused because the right is checked before any box opens.
    EXPECT_EQ(Service.messages().size(), 5u);
    EXPECT_TRUE(Service.colorRequests().empty());
}

TEST_F(Zones, TabColoursGoToTheItemAndTheCustomColoursToTheProfile) {
    desk->show();
    AddItem(0, ttNOTE, "N");
    Build(0);
    profile->CustomColors = QStringList{"ColorA=102030"};
    RightClick(0, 0);
    Answers = {QStringLiteral("Renamed")};
    ZoneHandler().CmdRename();
    EXPECT_EQ(strips[0]->tabText(0), QStringLiteral("Renamed"));
    EXPECT_EQ(Tabs(0)->GetItem(0)->Caption, QStringLiteral("Renamed"));
    EXPECT_EQ(Queries.last(), "Rename tab|Enter name|N");

    // This answer carries a colour and a changed list of custom colours, while the next one gives
    // a colour alone. Both custom lines must still be in the profile after the second dialog.
    Service.answerColor(0x00FF00, QStringList{"ColorA=102030", "ColorB=405060"});
    ZoneHandler().CmdSetBgColor();
    Service.answerColor(0x0000FF);
    ZoneHandler().CmdSetFontColor();
    EXPECT_EQ(Tabs(0)->GetItem(0)->Color, TColor(0x00FF00));
    EXPECT_EQ(Tabs(0)->GetItem(0)->FontColor, TColor(0x0000FF));
    EXPECT_EQ(profile->CustomColors, (QStringList{"ColorA=102030", "ColorB=405060"}));
    ASSERT_EQ(Service.colorRequests().size(), 2u);
    // The dialog must be opened with the list the profile held before the answer, so ColorB is not
    // in this first request.
    EXPECT_EQ(Service.colorRequests()[0].second, QStringList{"ColorA=102030"});
    // On the strip's pixels (the inactive tab 1 beside it keeps the strip's colour).
    AddItem(0, ttNOTE, "Other");
    Build(0);
    ProcessPaints();
    QImage img = Render(strips[0]);
    const QRect tab0 = strips[0]->tabRect(0).adjusted(2, 2, -2, -2);
    // The rectangle is drawn in by 2 px on each side to leave out the border. A third of the area
    // is enough, since the caption and the drawing of the tab cover part of the background.
    EXPECT_GT(CountColor(img, TColor(0x00FF00), tab0), tab0.width() * tab0.height() / 3);
    EXPECT_EQ(CountColor(img, TColor(0x00FF00), strips[0]->tabRect(1)), 0);
    // A TColor holds red in its lowest byte, so 0x0000FF is red and becomes QColor(255, 0, 0).
    // Reading it in the usual RGB order would give blue.
    EXPECT_EQ(strips[0]->TabFontColor(0), QColor(255, 0, 0));
    RightClick(0, 0); // the rebuild forgot the pressed tab
    ZoneHandler().CmdResetBgColor();
    ZoneHandler().CmdResetFontColor();
    EXPECT_EQ(Tabs(0)->GetItem(0)->Color, clNone);
    EXPECT_EQ(Tabs(0)->GetItem(0)->FontColor, clNone);
    img = Render(strips[0]);
    EXPECT_EQ(CountColor(img, TColor(0x00FF00), tab0), 0);

    // A hint only for a caption wider than the tab less 2 x 20 px.
    strips[0]->setTabText(1, QStringLiteral("A caption far too long for any tab of a strip"));
    // A width of 120 px leaves 120 - 2 x 20 = 80 px for the caption. The long text needs more, so
    // the hint repeats it in full.
    strips[0]->SetMaxTabWidth(120);
    EXPECT_EQ(cv_zones::TabHint(strips[0], 1), strips[0]->tabText(1));
    strips[0]->SetMaxTabWidth(0);
    strips[0]->setExpanding(true);
    strips[0]->setTabText(1, QStringLiteral("B"));
    strips[0]->resize(600, strips[0]->height());
    // Makes sure the second half tests what it should: a tab over 100 px wide leaves more than 60
    // px, and "B" fits into that, so no hint may come.
    ASSERT_GT(strips[0]->tabRect(1).width(), 100);
    EXPECT_EQ(cv_zones::TabHint(strips[0], 1), QString());
}

// Cart-wall files: the typed name takes ".cart"; the folder is remembered; a damaged file shows
// its error and leaves the panel.
TEST_F(Zones, CartWallFilesTakeTheCartExtension) {
    desk->show();
    AddItem(2, ttCART, "Carts");
    AddItem(2, ttNOTE, "N");
    Build(2);
    TCartPanel* cp = Frame<TCartMachineFr>(2, 0)->CP();
    cp->Items()->Items(3)->SetTitle(QStringLiteral("Bed"));
    cp->Items()->Items(3)->SetFN(QStringLiteral("/audio/bed.wav"));
    const QString folder = dir.filePath(QStringLiteral("walls"));
    QDir().mkpath(folder);
    RightClick(2, 0);
    // The chosen name ends in .txt, and the file must be written as wall.cart. The ending is
    // replaced rather than added to, and nothing is left under the typed name.
    Service.answerFiles(QStringList{folder + "/wall.txt"});
    ZoneHandler().CmdSave();
    EXPECT_TRUE(QFileInfo::exists(folder + "/wall.cart"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/wall.txt"));
    EXPECT_EQ(profile->CartWallSaveDir, folder);
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("Cart wall (*.cart)|*.cart"));
    // No folder has been remembered yet, so the dialog opens in Presets/Cart below the user
    // folder. The later load opens in the folder this save leaves behind.
    EXPECT_EQ(Service.fileRequests()[0].folder, dir.path() + QStringLiteral("/Presets/Cart"));
    // The title is emptied so that only a real load can bring "Bed" back. The name answered next,
    // wall.m3u, does not exist: the load succeeds because its ending is changed to .cart as well.
    cp->Items()->Items(3)->SetTitle(QString());
    Service.answerFiles(QStringList{folder + "/wall.m3u"});
    ZoneHandler().CmdLoad();
    EXPECT_EQ(cp->Items()->Items(3)->Title(), QStringLiteral("Bed"));
    EXPECT_EQ(Service.fileRequests()[1].folder, folder);

    // Damaged: the error text, the panel as it was.
    QFile bad(folder + "/bad.cart");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Text that is no cart set. The load has to notice this before it changes the panel, so the
    // title loaded earlier must still be there.
    bad.write("no cart set here\n");
    bad.close();
    Service.clearRecords();
    Service.answerFiles(QStringList{folder + "/bad.cart"});
    ZoneHandler().CmdLoad();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_FALSE(Service.messages()[0].text.isEmpty());
    EXPECT_EQ(cp->Items()->Items(3)->Title(), QStringLiteral("Bed"));
    // A confirmed load on a notepad tab loads nothing but keeps the folder.
    RightClick(2, 1);
    const QString other = dir.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    Service.answerFiles(QStringList{other + "/x.cart"});
    ZoneHandler().CmdLoad();
    // The folder is stored once the dialog is confirmed, before it matters whether the tab can
    // take a cart wall. The file x.cart was never written, and nothing tries to read it on a
    // notepad tab.
    EXPECT_EQ(profile->CartWallSaveDir, other);
}

// The stored active index: page 0 when it lies beyond the strip.
TEST_F(Zones, StoredActiveIndexBeyondTheStripSelectsPageZero) {
    for (int i = 0; i < 3; ++i) AddItem(0, ttNOTE, QStringLiteral("N%1").arg(i));
    struct Case {
        int Stored, Page;
    };
    // Three tabs give valid indexes 0 to 2. The value 2 is the last one taken, 3 the first one
    // beyond, and -1 must not be used as an index either.
    for (const Case c : {Case{2, 2}, Case{3, 0}, Case{99, 0}, Case{-1, 0}}) {
        // The stored index of zone 0 is the profile field Zone2TabIndex. The number in the field's
        // name is not the zone number used here.
        profile->Zone2TabIndex = c.Stored;
        cv_zones::BuildProfileZone(*profile, 0, true);
        EXPECT_EQ(pages[0]->ActivePageIndex(), c.Page) << c.Stored;
        EXPECT_EQ(strips[0]->ActiveTab(), c.Page) << c.Stored;
    }
}

// The state routines' rules for values from a profile.
TEST_F(Zones, StoredStatesAreTakenByTheirRules) {
    AddItem(0, ttSCHEDULER, "S");
    AddItem(0, ttSEARCH, "Q");
    Build(0);
    auto* sched = Frame<TSchedulerFr>(0, 0);
    auto* search = Frame<FakeSearch>(0, 1);
    ASSERT_TRUE(sched && search);
    TPlaylistTab* st = Tabs(0)->GetItem(0);
    TPlaylistTab* qt = Tabs(0)->GetItem(1);
    struct Case {
        QString Days;
        int Dir;
        QString Boxes;
        bool Descending;
    };
    // The order of the rows matters. A days text is taken only with seven characters: "101010" has
    // six and "" has none, so both leave the boxes of the first row. For the direction, a value
    // above 0 means descending, so 5 and 1 do and 0 and -3 do not.
    for (const Case& c : {Case{"0101010", 0, "0101010", false}, Case{"101010", 5, "0101010", true},
                          Case{"", -3, "0101010", false}, Case{"1111111", 1, "1111111", true}}) {
        st->ScheduleFilterDays = c.Days;
        st->ScheduleSortDirection = c.Dir;
        st->ScheduleSortColumn = 1;
        cv_zones::LoadSchedulerState(Tabs(0), pages[0]);
        EXPECT_EQ(sched->ViewOptions().Days, c.Boxes) << c.Days.toStdString();
        EXPECT_EQ(sched->ViewOptions().SortDescending, c.Descending) << c.Dir;
        cv_zones::SaveSchedulerState(Tabs(0), pages[0]);
        // Saving writes the direction back in its plain form: 5 becomes 1 and -3 becomes 0.
        EXPECT_EQ(st->ScheduleSortDirection, c.Descending ? 1 : 0);
    }
    struct SCase {
        int Library;
        QString Folder;
        int WantLibrary;
        QString WantFolder;
    };
    // A library of -1 and an empty folder mean nothing stored and leave the frame as it is. The
    // first row therefore keeps the default 7, the second sets 3 and "/music", and the third, with
    // the same input as the first, keeps those.
    for (const SCase& c : {SCase{-1, "", 7, ""}, SCase{3, "/music", 3, "/music"}, SCase{-1, "", 3, "/music"}}) {
        qt->LibraryId = c.Library;
        qt->Folder = c.Folder;
        qt->SearchIdx = 2;
        cv_zones::LoadSearchState(Tabs(0), pages[0]);
        EXPECT_EQ(search->Library, c.WantLibrary);
        EXPECT_EQ(search->Folder, c.WantFolder);
        EXPECT_EQ(search->Field, 2);
    }
}

// The whole desk: tabs of every kind in all four zones, each frame's state changed, saved,
// the profile file written and read back, built again: the same desk.
TEST_F(Zones, ADeskSurvivesSaveAndRead) {
    com_settings::PlayerIni()->UseExplorerTree = false;
    // The position in this list is the page number in the Frame calls below: 0 is the cart wall, 1
    // the search, up to 9 for the web page. A kind put in the middle would shift the numbers after
    // it.
    const int kinds[] = {ttCART, ttSEARCH, ttSCHEDULER, ttFILE, ttAUX, ttNOTE, ttSTATS, ttREQ, ttQUEUE, ttWEB};
    for (int z = 0; z < 4; ++z)
        for (int k : kinds) AddItem(z, k, QStringLiteral("%1-%2").arg(cv_zones::TabTypeCode(k)).arg(z));
    for (int z = 0; z < 4; ++z) cv_zones::BuildProfileZone(*profile, z, true);
    // Runs after the four zones are built, because the stored state goes into frames that must
    // already exist on their pages.
    cv_zones::RestoreZones(*profile, nullptr, nullptr);

    // Change every state; zone z gets values of its own.
    for (int z = 0; z < 4; ++z) {
        TCartPanel* cp = Frame<TCartMachineFr>(z, 0)->CP();
        // The grid is set first, because it decides how many items the wall has: 4 x 3 gives 12,
        // so item 5 exists. Its values differ by zone, so a wall that ended up in the wrong zone
        // would be noticed.
        cp->ResizeGrid(4, 3);
        cp->Items()->Items(5)->SetFN(QStringLiteral("/carts/%1.wav").arg(z));
        cp->Items()->Items(5)->SetTitle(QStringLiteral("Cart %1").arg(z));
        cp->Items()->Items(5)->SetLoop(true);
        cp->SetHotKeyBase(z == 3 ? 3 : z == 1 ? 1 : 0);
        cp->OneAtATime = z % 2 == 0;
        auto* s = Frame<FakeSearch>(z, 1);
        s->Field = z;
        s->Dir = 0;
        s->Library = 10 + z;
        s->Folder = QStringLiteral("/music/%1").arg(z);
        s->List->header()->resizeSection(0, 80 + z);
        auto* sc = Frame<TSchedulerFr>(z, 2);
        TSchedulerViewOptions o;
        o.SortColumn = 2;
        o.SortDescending = true;
        o.ShowGroups = false;
        o.ShowFilters = true;
        o.FilterEnabled = true;
        o.Days = QStringLiteral("1010101");
        o.MinimizedGroups = QStringList{QStringLiteral("News %1").arg(z)};
        sc->ReplayViewOptions(o);
        sc->EventList()->header()->resizeSection(1, 90 + z);
        auto* e = Frame<FakeExplorer>(z, 3);
        e->Dir = QStringLiteral("/home/%1").arg(z);
        e->Quick = true;
        e->QuickList = QStringList{"/a", QStringLiteral("/b%1").arg(z)};
        auto* aux = Frame<TAuxPlayerFr>(z, 4);
        ASSERT_TRUE(aux);
        Frame<TNotepadFr>(z, 5)->RichEdit1->setPlainText(QStringLiteral("note of zone %1").arg(z));
        Frame<FakeStats>(z, 6)->Period = 2 + z;
        Frame<FakeWeb>(z, 9)->Address = QStringLiteral("https://example.org/%1").arg(z);
        // Each zone selects a different tab, past its fixed ones. Zone 0 takes strip entry 0 + 0 +
        // 1 = 1, and zone 3 takes 4 + 3 + 1 = 8, which is page 4.
        cv_zones::SelectStoredTab(strips[z], pages[z], strips[z]->FixedTabs() + z + 1);
    }
    Tabs(1)->GetItem(1)->Color = TColor(0x112233);
    Tabs(1)->GetItem(1)->FontColor = TColor(0x445566);
    // Moves the state from the frames into the profile. Saving the file without this step would
    // write the values from before the changes.
    cv_zones::SaveZones(*profile, nullptr, nullptr);
    const QString fn = dir.filePath(QStringLiteral("desk.prf"));
    profile->Save(fn, false);

    // Read back into a new profile and build the desk again.
    for (int z = 0; z < 4; ++z) ZoneHandler().RegisterZone(z, nullptr, nullptr);
    // The desk goes while the old profile still exists, because its frames point to tab items of
    // that profile. The zones are unregistered first, so the handler keeps no pointer to a deleted
    // strip.
    desk.reset();
    auto read = std::make_unique<TProfile>();
    read->Read(fn);
    EXPECT_TRUE(read->ReadErrorText.isEmpty()) << read->ReadErrorText.toStdString();
    // The old profile is held until UseProfile has made the new one current. Freeing it earlier
    // would leave the global pointer on a deleted object for a moment.
    std::unique_ptr<TProfile> old = std::move(profile);
    profile = std::move(read);
    UseProfile(profile.get());
    old.reset();
    BuildDesk();
    // The last argument was true for the first desk and is false here, so the web pages start
    // without a frame and get it later, together with their address.
    for (int z = 0; z < 4; ++z) cv_zones::BuildProfileZone(*profile, z, false);
    cv_zones::RestoreZones(*profile, nullptr, nullptr);

    for (int z = 0; z < 4; ++z) {
        SCOPED_TRACE(z);
        ASSERT_EQ(Tabs(z)->Count(), int(std::size(kinds)));
        for (int i = 0; i < Tabs(z)->Count(); ++i) EXPECT_EQ(Tabs(z)->GetItem(i)->TabType, kinds[i]);
        EXPECT_EQ(StripTexts(z), ItemCaptions(z));
        EXPECT_EQ(pages[z]->PageCount(), Tabs(z)->Count());
        // The strip counts the fixed tabs and the page control does not, so the same selection is
        // read as 8 on the strip of zone 3 and as page 4 below.
        EXPECT_EQ(strips[z]->ActiveTab(), strips[z]->FixedTabs() + z + 1);
        EXPECT_EQ(pages[z]->ActivePageIndex(), z + 1);
        TCartPanel* cp = Frame<TCartMachineFr>(z, 0)->CP();
        EXPECT_EQ(cp->ColCount(), 4);
        EXPECT_EQ(cp->RowCount(), 3);
        EXPECT_EQ(cp->Items()->Items(5)->FN(), QStringLiteral("/carts/%1.wav").arg(z));
        EXPECT_EQ(cp->Items()->Items(5)->Title(), QStringLiteral("Cart %1").arg(z));
        EXPECT_TRUE(cp->Items()->Items(5)->Loop());
        EXPECT_EQ(cp->HotKeyBase(), z == 3 ? 3 : z == 1 ? 1 : 0);
        EXPECT_EQ(cp->OneAtATime, z % 2 == 0);
        auto* s = Frame<FakeSearch>(z, 1);
        EXPECT_EQ(s->Field, z);
        EXPECT_EQ(s->Dir, 0);
        EXPECT_EQ(s->Library, 10 + z);
        EXPECT_EQ(s->Folder, QStringLiteral("/music/%1").arg(z));
        EXPECT_EQ(s->List->header()->sectionSize(0), 80 + z);
        const TSchedulerViewOptions o = Frame<TSchedulerFr>(z, 2)->ViewOptions();
        EXPECT_EQ(o.SortColumn, 2);
        EXPECT_TRUE(o.SortDescending);
        EXPECT_FALSE(o.ShowGroups);
        EXPECT_TRUE(o.ShowFilters);
        EXPECT_TRUE(o.FilterEnabled);
        EXPECT_EQ(o.Days, QStringLiteral("1010101"));
        EXPECT_EQ(o.MinimizedGroups, QStringList{QStringLiteral("News %1").arg(z)});
        EXPECT_EQ(Frame<TSchedulerFr>(z, 2)->EventList()->header()->sectionSize(1), 90 + z);
        auto* e = Frame<FakeExplorer>(z, 3);
        EXPECT_EQ(e->Dir, QStringLiteral("/home/%1").arg(z));
        EXPECT_TRUE(e->Quick);
        EXPECT_EQ(e->QuickList, (QStringList{"/a", QStringLiteral("/b%1").arg(z)}));
        // Compares pointers: the rebuilt player must hold the tab item of the profile just read,
        // not one of the profile that was freed.
        EXPECT_EQ(Frame<TAuxPlayerFr>(z, 4)->Tab, Tabs(z)->GetItem(4));
        EXPECT_EQ(Frame<TNotepadFr>(z, 5)->RichEdit1->toPlainText(), QStringLiteral("note of zone %1").arg(z));
        EXPECT_EQ(Frame<FakeStats>(z, 6)->Period, 2 + z);
        EXPECT_NE(Frame<TSongRequestFr>(z, 7), nullptr);
        EXPECT_NE(cv_zones::PageFrame(pages[z]->GetPage(8)), nullptr);
        // Built before the start-up ended: the web frame comes with LoadWebPages.
        EXPECT_EQ(Frame<FakeWeb>(z, 9)->Address, QStringLiteral("https://example.org/%1").arg(z));
    }
    EXPECT_EQ(Tabs(1)->GetItem(1)->Color, TColor(0x112233));
    EXPECT_EQ(Tabs(1)->GetItem(1)->FontColor, TColor(0x445566));
    // One web frame per page, also after a second restore.
    cv_zones::LoadWebPages(Tabs(0), pages[0]);
    // The page already has its web frame. Another call must find it and leave it alone, or each
    // restore would put one more browser on the page.
    EXPECT_EQ(pages[0]->GetPage(9)->findChildren<FakeWeb*>().size(), 1);
}

// A cart-wall tab whose index has no item in the saved set keeps its wall; other kinds' set
// items are empty.
TEST_F(Zones, CartSetsHoldOneItemPerTab) {
    AddItem(1, ttNOTE, "N");
    AddItem(1, ttCART, "C1");
    AddItem(1, ttCART, "C2");
    Build(1);
    // Only the first wall is resized before the set is written, so the set shows both a changed
    // grid and an untouched one.
    Frame<TCartMachineFr>(1, 1)->CP()->ResizeGrid(2, 2);
    TCartPanelSet set;
    cv_zones::SaveCartWalls(Tabs(1), pages[1], &set);
    // The set counts the notepad too, so an item's index in the set equals its tab's index.
    // Without that empty item the walls would be off by one when loaded.
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(set.GetItem(0)->Cols, 0);
    EXPECT_EQ(set.GetItem(0)->CartItems()->Count(), 0);
    // 2 x 2 gives 4 items. The other wall was not resized and has the 25 it starts with.
    EXPECT_EQ(set.GetItem(1)->CartItems()->Count(), 4);
    EXPECT_EQ(set.GetItem(2)->CartItems()->Count(), 25);
    // Leaves two set items for three tabs. Item 1 then gets a 3 x 1 grid that its wall does not
    // have yet, so a wall that was really loaded can be told from one that was skipped.
    set.Delete(2);
    set.GetItem(1)->Cols = 3;
    set.GetItem(1)->Rows = 1;
    // Changed after the set was written, so the 6 columns exist nowhere but on this wall. They
    // survive the load only if a tab without a set item is passed over.
    Frame<TCartMachineFr>(1, 2)->CP()->ResizeGrid(6, 2);
    cv_zones::LoadCartWalls(Tabs(1), pages[1], &set);
    EXPECT_EQ(Frame<TCartMachineFr>(1, 1)->CP()->ColCount(), 3);
    EXPECT_EQ(Frame<TCartMachineFr>(1, 1)->CP()->RowCount(), 1);
    EXPECT_EQ(Frame<TCartMachineFr>(1, 2)->CP()->ColCount(), 6);
}

// The additional-zone window: position, rights, close rule, menus.
TEST_F(Zones, AdditionalZoneWindow) {
    const QString prf = dir.filePath(QStringLiteral("p.prf"));
    com_settings::SetCurrentProfileFN(prf);
    {
        TIniFile ini(com_settings::GetNotesPosFileName(prf));
        ini.WriteInteger(QStringLiteral("CV.ZoneD"), QStringLiteral("X"), 30);
        ini.WriteInteger(QStringLiteral("CV.ZoneD"), QStringLiteral("Y"), 40);
        ini.WriteInteger(QStringLiteral("CV.ZoneD"), QStringLiteral("W"), 0);
        ini.WriteInteger(QStringLiteral("CV.ZoneD"), QStringLiteral("H"), 350);
        // Writes the values to disk, and the block ends before the window is made, so the window
        // reads finished data from the file.
        ini.UpdateFile();
    }
    QAction additional;
    additional.setCheckable(true);
    additional.setChecked(true);
    // The action lives on the test's stack and is declared before the window. The window is
    // therefore destroyed first and can still reach it while closing.
    host.Item = &additional;
    TZoneFrm frm;
    EXPECT_EQ(host.KeyWindows, QList<QWidget*>{&frm});
    AddItem(2, ttCART, "C");
    AddItem(2, ttNOTE, "N");
    cv_zones::BuildZone(Tabs(2), frm.rkSmartTabs3, frm.pcZone2, true);
    frm.ZoneShow(true);
    // The stored width 0 is not used and the window comes out 200 px wide, while the stored height
    // 350 is taken as it is.
    EXPECT_EQ(frm.width(), 200);
    EXPECT_EQ(frm.height(), 350);
    EXPECT_TRUE(frm.MoveLocked());

    // A tab switched by the user shows its page; a page switched from code marks its tab
    // without a second tab change.
    int changes = 0;
    QObject::connect(frm.rkSmartTabs3, &TrkSmartTabs::TabChange, [&] { ++changes; });
    Click(frm.rkSmartTabs3, frm.rkSmartTabs3->tabRect(1).center());
    EXPECT_EQ(frm.pcZone2->ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    // Changing the page from code has to mark the tab as well. If that mark were reported as a tab
    // change, strip and pages would keep setting each other, so the counter must stay at 1.
    frm.pcZone2->SetPageIndex(0);
    EXPECT_EQ(frm.rkSmartTabs3->ActiveTab(), 0);
    EXPECT_EQ(changes, 1);
    // A selection dragged over tab 1 opens it.
    {
        QMimeData data;
        data.setText(QStringLiteral("rows"));
        const QPoint at = frm.rkSmartTabs3->tabRect(1).center();
        // A widget gets an enter event before the moves of a drag, so the test sends both in that
        // order. The strip answers the move by opening the tab below the pointer.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frm.rkSmartTabs3, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frm.rkSmartTabs3, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(frm.rkSmartTabs3->ActiveTab(), 1);
        EXPECT_EQ(frm.pcZone2->ActivePageIndex(), 1);
    }
    // The menu key opens the tab menu on the selected tab.
    {
        // Selects tab 0 first, because a key press has no tab below the pointer. The command
        // target must then be the selected tab, a cart wall here.
        frm.rkSmartTabs3->SetActiveTab(0);
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(2, 2));
        QCoreApplication::sendEvent(frm.rkSmartTabs3, &key);
        EXPECT_TRUE(frm.pmZone2Control->isVisible());
        frm.pmZone2Control->hide();
        EXPECT_EQ(ZoneHandler().GetTabIdx(), 0);
        EXPECT_TRUE(ZoneHandler().ValidCartTab());
    }

    // The tab menu: cart items only on a cart tab, enabled by ucCartWall, radio of the modifier.
    const auto popupAt = [&](int idx) {
        // Only the press is sent, since that already tells the strip which tab is meant. The popup
        // routine is then called directly to set up the items without opening a menu.
        Press(frm.rkSmartTabs3, frm.rkSmartTabs3->tabRect(idx).center(), Qt::RightButton);
        frm.pmZone2ControlPopup();
    };
    // Points the handler at another zone on purpose. The 2 expected after the popup shows that the
    // window's menu selects its own zone and does not rely on the one used last.
    ZoneHandler().UpdateTabVars(0);
    TCartPanel* cp = cv_zones::PageFrameAs<TCartMachineFr>(frm.pcZone2->GetPage(0))->CP();
    cp->SetHotKeyBase(3);
    popupAt(0);
    EXPECT_EQ(ZoneHandler().Zone(), 2);
    EXPECT_TRUE(frm.Load3->isVisible() && frm.Load3->isEnabled());
    EXPECT_TRUE(frm.Shift2->isChecked());
    frm.Ctrl2->trigger();
    EXPECT_EQ(cp->HotKeyBase(), 1);
    frm.Playonlyonecartatatime1->trigger();
    EXPECT_TRUE(cp->OneAtATime);
    cp->SetHotKeyBase(2); // Alt: the radios stay
    popupAt(0);
    // Ctrl was marked by the popup's own choice of base 1. A base of 2 has no radio item here, so
    // the mark stays and does not show the wall's real modifier.
    EXPECT_TRUE(frm.Ctrl2->isChecked());
    popupAt(1);
    EXPECT_FALSE(frm.Changegridsize1->isVisible());
    Deny(ucCartWall);
    popupAt(0);
    EXPECT_TRUE(frm.Load3->isVisible());
    EXPECT_FALSE(frm.Load3->isEnabled());

    // Rename, delete and the grid ask for a profile save.
    popupAt(1);
    Answers = {QStringLiteral("Notes")};
    frm.MenuItem1->trigger();
    EXPECT_EQ(Tabs(2)->GetItem(1)->Caption, QStringLiteral("Notes"));
    Service.answerMessage(ui::IDYES);
    frm.MenuItem2->trigger();
    EXPECT_EQ(Tabs(2)->Count(), 1);
    // Counted from the start of the test: one request for the rename and one for the deletion. The
    // modifier and play-one commands triggered earlier asked for none.
    EXPECT_EQ(host.SaveRequests, 2);

    // The add menu's tags.
    QList<int> tags;
    for (QAction* a : frm.pmAddPlaylist2->actions())
        if (!a->isSeparator() && a->isVisible()) tags << a->data().toInt();
    EXPECT_EQ(tags, (QList<int>{6, 2, 3, 4, 5, 7, 8, 9, 10, 1}));
    Answers = {QStringLiteral("Queue")};
    // The position counts all actions of the menu, with separators and hidden items, unlike the
    // list of tags above. An item put in before it shifts this number.
    frm.pmAddPlaylist2->actions().at(9)->trigger(); // "Playback Queue"
    EXPECT_EQ(Tabs(2)->GetItem(1)->TabType, ttQUEUE);

    // Without ucMoveUI: fixed, not movable, not closable; tag 1 closes.
    Deny(ucMoveUI);
    // Taking the right away does not change an open window by itself. This call applies it, and
    // equal minimum and maximum sizes then keep the window from being resized.
    frm.ChangeUIUserRights();
    EXPECT_EQ(frm.minimumSize(), frm.maximumSize());
    const QPoint at = frm.pos();
    frm.move(at + QPoint(50, 50));
    EXPECT_EQ(frm.pos(), at);
    Service.clearRecords();
    EXPECT_FALSE(frm.close());
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(Service.messages().size(), 1u);
    // With Tag at 1 the same close is accepted although the right is still missing, and only now
    // is the menu item unchecked and the host told.
    frm.Tag = 1;
    EXPECT_TRUE(frm.close());
    EXPECT_FALSE(additional.isChecked());
    EXPECT_EQ(host.AdditionalUpdates, 1);
    // Reads the file again after the close. The width is now the real 200 instead of the stored 0,
    // and the default -1 would show that nothing was written.
    TIniFile ini(com_settings::GetNotesPosFileName(prf));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CV.ZoneD"), QStringLiteral("W"), -1), 200);
}

} // namespace

namespace {

// The four zones with tabs of several kinds, for review.
TEST_F(Zones, RendersAFourZoneDeskForReview) {
    ASSERT_TRUE(QDir().mkpath(GalleryDir()));
    const int kinds[][3] = {{ttCART, ttNOTE, ttSCHEDULER}, {ttNOTE, ttREQ, ttCART}, {ttSCHEDULER, ttCART, ttAUX},
                            {ttNOTE, ttCART, ttREQ}};
    for (int z = 0; z < 4; ++z)
        for (int k : kinds[z]) AddItem(z, k, QStringLiteral("%1 %2").arg(cv_zones::TabTypeCode(k)).arg(z));
    Tabs(0)->GetItem(1)->Color = TColor(0x99CCFF);
    Tabs(1)->GetItem(0)->FontColor = TColor(0x0000C0);
    for (int ppi : {96, 192}) {
        // The scope must be set before the zones are built, because frames take their sizes when
        // they are made. It is also why the zones are built anew for each resolution.
        DpiScope dpi(ppi);
        for (int z = 0; z < 4; ++z) cv_zones::BuildProfileZone(*profile, z, true);
        for (int z = 0; z < 4; ++z)
            if (auto* f = Frame<TCartMachineFr>(z, z == 0 ? 0 : z == 1 ? 2 : 1)) {
                // Fills the first cart of the wall in each zone, so the picture shows a used cart
                // beside empty ones. The carts are set again in each round, after the rebuild.
                f->CP()->Items()->Items(0)->SetTitle(QStringLiteral("Jingle"));
                f->CP()->Items()->Items(0)->SetFN(QStringLiteral("/jingles/a.wav"));
            }
        // The size doubles with the resolution, 1200 x 500 at 96 and 2400 x 1000 at 192, so both
        // pictures show the same layout and can be compared.
        desk->resize(ppi == 96 ? 1200 : 2400, ppi == 96 ? 500 : 1000);
        desk->show();
        const QImage img = Render(desk.get(), TColor(0xF0F0F0));
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(GalleryDir() + QStringLiteral("/zones_desk_%1dpi.png").arg(ppi)));
    }
}

} // namespace
