// The set-up the scheduler frame tests share: the simulated clock on a Tuesday morning with
// TZ=UTC and an English locale, fresh settings and a profile, one user account, a temporary
// program and data folder (with "Presets/Schedule"), the real scheduler engine with its view
// hooks and the frames' view state installed, and frames whose models are watched by
// QAbstractItemModelTester. Events come from real events files written here.
#pragma once
#include "widget_kit.h"

#include "HvVirtualTrees.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "fr_scheduler.h"
#include "frames_services.h"
#include "hv_utils_text.h"
#include "service_hooks.h"
#include "test_util.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace schedframetest {

// The base class here gives each scheduler test a complete, repeatable environment: its
// constructor resets the program's global state and installs the engine, the clock and recording
// hooks, and its destructor undoes this. A test writes events with Load, makes a frame with
// NewFrame, and then works on the engine's list and the tree through the static helpers. Model
// faults found by Qt's tester arrive as log messages, are gathered in one shared list under this
// lock, and fail the test in the destructor.
inline std::mutex& ComplaintLock() {
    static std::mutex m;
    return m;
}
// Shared by all tests of the program, since a Qt message handler is a plain function with no
// object to store into. Use it only while holding ComplaintLock.
inline QStringList& Complaints() {
    static QStringList list;
    return list;
}

// The time parts default to midnight.
inline platform::TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return hv_utils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The main window as far as the frames call it.
struct TFormRecorder : IPlayerForm {
    int StateChanges = 0;
    QStringList SavedProfiles;
    std::vector<TScheduleSaveOptions> SaveOptions;
    bool GetMicButtonState() override { return false; }
    void SetMicButtonState(bool) override {}
    void AfterExecCmd(const QString&, qint32, QString&) override {}
    void SchedulerStateChanged() override { ++StateChanges; }
    // The name and the options are appended together, so equal indexes in the two lists belong to
    // the same save.
    void DoSaveProfile(const QString& FN, TScheduleSaveOptions O, bool) override {
        SavedProfiles << FN;
        SaveOptions.push_back(O);
    }
    void UpdateRelayTitle(const QString&) override {}
    double GetGain() override { return 0; }
    void SetGain(double) override {}
};

// One event of an events file: its keys as written (TaskName first).
struct TEv {
    QString Task;
    QStringList Keys; // "Key=Value"
};

class SchedulerFrameTest : public testkit::WidgetTest {
protected:
    SchedulerFrameTest() {
        qputenv("TZ", "UTC");
        // The C library takes over a changed TZ when this is called.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        com_settings::GetFirstDayOfWeek();
        Clock.install();
        platform::Clock::setStationOffset(0);
        Clock.setLocalNow(QDateTime(QDate(2025, 6, 3), QTime(10, 0))); // a Tuesday
        com_settings::CreateGlobalSettings();
        // Font, height and DPI are fixed so that row heights and column widths do not depend on
        // the machine's settings.
        Profile.WindowFont.Name = QStringLiteral("DejaVu Sans");
        Profile.WindowFont.Height = -12;
        Profile.SavedDPI = 96;
        // The settings hold a pointer to a member of this object, which is why the destructor sets
        // it back to null.
        com_settings::SetCurrentProfile(&Profile);
        // Emptied first, so that exactly one account exists whatever an earlier test left.
        UAC::Users()->Clear();
        UAC::Users()->Add();
        Program = Dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        Data = Dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
        QDir().mkpath(Program);
        QDir().mkpath(Data + QStringLiteral("Presets/Schedule"));
        // Has to be read before the next line replaces it; the destructor puts it back.
        PreviousProgram = com_settings::ProgramDir();
        com_settings::SetProgramDir(Program);
        com_settings::SetUserDir(Data);
        // The handler captures this object, so it must be removed before the object goes; tests
        // read what it gathers through CountReports.
        cv_report::SetReportHandler([this](const QString& Text, TReportType Kind, const QString&, const TPlaylistEntry*,
                                           qint32) { Reports.push_back({Text, Kind}); });
        // Clears what an earlier test installed. It has to come before the views and the test
        // hooks are installed, since it would wipe them as well.
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        cv_scheduler::SetDurationThreadManual(true);
        cv_scheduler::InstallScheduleViews();
        cv_scheduler::CreateSchedulerTimer();
        // Records the start instead of playing anything. The task name is copied at that moment,
        // so a later change of the list does not alter the record.
        cv_scheduler::Hooks().StartEvent = [this](int Index, bool Manual) {
            Starts.push_back({cv_scheduler::Events()[Index]->TaskName, Manual});
            return 0;
        };
        cv_scheduler::Hooks().MainPlayerExists = [] { return true; };
        fr_scheduler::Hooks() = TSchedulerFrHooks{};
        frames_services::ResetServices();
        fr_scheduler::InstallSchedulerState();
        fr_scheduler::SetSchedulerFlashColor(0);
        TSchedulerState& st = fr_scheduler::SchedulerState();
        // The state object is global, so each value is set here instead of being taken over from
        // the previous test.
        st.SetCbUpdateStatus({});
        st.SetAllowOnSwitch(true);
        st.SetUACAllowed(true);
        st.SetManual(false);
        st.SetManualVisible(false);
        st.SetSkipNextRun(false);
        st.SetSchedulerOn(cv_scheduler::cbChecked);
        // From here until the destructor, Qt's log messages go to Handler.
        Previous = qInstallMessageHandler(&SchedulerFrameTest::Handler);
    }
    ~SchedulerFrameTest() override {
        // Order matters: the testers watch the frames' models and go first, then the frames, and
        // the engine they show is finalized after them.
        Testers.clear();
        Frames.clear();
        dm_player::SetMainForm(nullptr);
        cv_scheduler::Finalize();
        cv_scheduler::Hooks() = cv_scheduler::TSchedulerHooks{};
        fr_scheduler::Hooks() = TSchedulerFrHooks{};
        frames_services::ResetServices();
        cv_scheduler::SetSchedulerState(nullptr);
        // Put back before the list is checked, so that nothing can be added to it afterwards.
        qInstallMessageHandler(Previous);
        {
            std::lock_guard<std::mutex> lock(ComplaintLock());
            EXPECT_TRUE(Complaints().isEmpty()) << Complaints().join(QLatin1Char('\n')).toStdString();
            // Emptied even after a failure, so that one test's complaints are not charged to the
            // next.
            Complaints().clear();
        }
        cv_report::SetReportHandler({});
        com_settings::SetProgramDir(PreviousProgram);
        com_settings::SetUserDir(QString());
        com_settings::SetCurrentProfile(nullptr);
        com_settings::ResetLangStrings();
        com_settings::FreeGlobalSettings();
        UAC::Users()->Clear();
        // The simulated clock is a member and is about to be destroyed, so the global pointer to
        // it is cleared here.
        platform::Clock::setInstance(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    static void Handler(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage) {
        // The category may be null and is tested first. Messages that do not match are dropped,
        // not passed to the previous handler.
        if (AContext.category && QLatin1String(AContext.category) == QLatin1String("qt.modeltest") && AType >= QtWarningMsg) {
            std::lock_guard<std::mutex> lock(ComplaintLock());
            Complaints() << AMessage;
        }
    }

    // A new frame as the main window makes one: created, sized, Init, the state pushed, rebuilt.
    TSchedulerFr* NewFrame() {
        // The frame belongs to Frames and lives until the destructor, so tests do not delete the
        // returned pointer.
        Frames.push_back(std::make_unique<TSchedulerFr>());
        TSchedulerFr* f = Frames.back().get();
        // Attached before Init, so that the first rebuild is watched too. In warning mode a fault
        // is logged for Handler to collect and does not end the program.
        Testers.push_back(
            std::make_unique<QAbstractItemModelTester>(f->Model(), QAbstractItemModelTester::FailureReportingMode::Warning));
        f->resize(700, 400);
        f->Init();
        fr_scheduler::SchedulerState().StatusUpdate();
        f->RebuildThis();
        return f;
    }

    // Writes the events as an events file and loads it (the list is replaced).
    QString Load(const std::vector<TEv>& AEvents, const QString& AName = QStringLiteral("events.sdl")) {
        QString text;
        for (size_t i = 0; i < AEvents.size(); ++i) {
            // For a first event A this gives [event0], TaskName=A and FileName=C:\Audio\A.mp3.
            // Sections are numbered in the order of AEvents, which is what lets tests address
            // events by index.
            text += QStringLiteral("[event%1]\r\nTaskName=%2\r\nFileName=C:\\Audio\\%2.mp3\r\n").arg(i).arg(AEvents[i].Task);
            for (const QString& k : AEvents[i].Keys) text += k + QStringLiteral("\r\n");
            text += QStringLiteral("\r\n");
        }
        // A second Load under the same name overwrites the file.
        const QString fn = Data + QStringLiteral("Presets/Schedule/") + AName;
        EXPECT_TRUE(testutil::writeFile(fn, text.toUtf8()));
        cv_scheduler::LoadEvents(fn, false);
        return fn;
    }
    static TSchedule* Event(int AIndex) { return cv_scheduler::Events()[AIndex]; }
    // Takes the first match in list order, and gives null when no event has this name.
    static TSchedule* EventNamed(const QString& ATask) {
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i)
            if (Event(i)->TaskName == ATask) return Event(i);
        return nullptr;
    }
    static QStringList ListOrder() {
        QStringList r;
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) r << Event(i)->TaskName;
        return r;
    }
    // The rows of a frame in tree order: "Name" for events, "[Group]" for group rows, children
    // indented by two blanks.
    static QStringList Rows(const TSchedulerFr* F) {
        QStringList r;
        for (const auto* n : F->Model()->AllNodes()) {
            // The tree's hidden root is a parent without an event too, but it has no valid index;
            // that test keeps top-level rows from being indented.
            const QString indent = n->Parent && n->Parent->Data.Event == nullptr && F->Model()->IndexOf(n->Parent).isValid()
                                       ? QStringLiteral("  ")
                                       : QString();
            r << indent + (n->Data.Event ? n->Data.Event->TaskName : QLatin1Char('[') + n->Data.GroupName + QLatin1Char(']'));
        }
        return r;
    }
    // Gives the first match in tree order, or null. A group is found by its full name with the
    // colour ending, as in "News[#Green]".
    static TSchedulerTreeModel::TNode* NodeOf(const TSchedulerFr* F, const QString& ANameOrGroup) {
        for (auto* n : F->Model()->AllNodes())
            if ((n->Data.Event && n->Data.Event->TaskName == ANameOrGroup) || (!n->Data.Event && n->Data.GroupName == ANameOrGroup))
                return n;
        return nullptr;
    }
    // Selects exactly these rows (events by task name, groups by name).
    static void Select(TSchedulerFr* F, const QStringList& ARows) {
        // Cleared once and then added to row by row. A name that is not found fails the test, but
        // the remaining rows are still selected.
        F->Selection()->clearSelection();
        for (const QString& r : ARows) {
            auto* n = NodeOf(F, r);
            EXPECT_NE(n, nullptr) << r.toStdString();
            if (n) F->Selection()->select(F->Model()->IndexOf(n), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Counts exact matches of the text; the kind of report is not looked at.
    int CountReports(const QString& AText) const {
        int n = 0;
        for (const auto& r : Reports)
            if (r.first == AText) ++n;
        return n;
    }

    // Members are destroyed from the last to the first, so the clock and the profile outlive the
    // frames and testers declared below.
    platform::SimulatedClock Clock;
    TProfile Profile;
    QTemporaryDir Dir;
    QString Program, Data, PreviousProgram;
    std::vector<std::pair<QString, TReportType>> Reports;
    struct TStart {
        QString Task;
        bool Manual;
    };
    std::vector<TStart> Starts;
    std::vector<std::unique_ptr<TSchedulerFr>> Frames;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> Testers;
    QtMessageHandler Previous = nullptr;
};

} // namespace schedframetest
