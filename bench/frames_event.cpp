// The event editor's costs an operator feels: opening the editor (creation, translation from a
// language file, layout and loading an event) with 1,000 group names in its group box; filling
// the hours dialog's start-time list with 1,000 entries; and the special-item test the editor
// runs on every keystroke of the action.
// bench-main: widgets
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_editor.h"
#include "frm_event.h"
#include "frm_tthours.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Prepares what the editor forms need and times them through their own methods, without a user.
// The fixture is a function-local static, built on the first Setup() call and kept until the
// process ends, so the current profile stays valid for the benchmarks that follow. A form
// benchmark must call Setup() before it creates its form.
struct TSetup {
    QTemporaryDir Program;
    std::unique_ptr<TProfile> Profile;
    QStringList Groups;

    TSetup() {
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
        Profile = std::make_unique<TProfile>();
        com_settings::SetCurrentProfile(Profile.get());
        com_settings::SetProgramDir(Program.path() + QLatin1Char('/'));
        // Opening a file for writing does not create missing folders, so the path is made first.
        QDir(Program.path()).mkpath(QStringLiteral("Lang/En"));
        // Asked for only after the language and the program folder are set.
        QFile lang(com_settings::GetLangFileName());
        if (lang.open(QIODevice::WriteOnly))
            lang.write("[Schedule.Captions]\r\nLabel2=At:\r\nGroupBox1=Days of week:\r\ninspos0=Queue after the playing "
                       "track\r\nexp3=Expires\r\n[Schedule.Hints]\r\nButton4=Select file\r\n");
        for (int i = 0; i < 1000; ++i) Groups << QStringLiteral("Group %1").arg(i);
    }
};

TSetup& Setup() {
    static TSetup s;
    return s;
}

void BM_OpenEditor(benchmark::State& state) {
    TSetup& s = Setup();
    TSchedule event;
    event.FileName = QStringLiteral("/music/news.mp3");
    event.GroupName = QStringLiteral("Group 500[#Red]");
    event.bRepeat = true;
    event.RepeatLimit = true;
    for (auto _ : state) {
        // The form is built and destroyed in every iteration, so both ends of its life are timed.
        // The group names and the event must be in place before FormShow loads them.
        TEventFrm f;
        f.edGroupName->addItems(s.Groups);
        f.EditItem = &event;
        f.FormShow();
        benchmark::DoNotOptimize(f.edGroupName->count());
    }
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond);

void BM_FillHoursList(benchmark::State& state) {
    Setup();
    THoursFrm f;
    for (int i = 0; i < 1000; ++i) {
        TTimeArrayItem a;
        // A time is a fraction of a day: entry 90 is 90 / 1440 = 0.0625, or 01:30. With 1,000
        // entries the minutes do not wrap, so all times differ, from 00:00 to 16:39.
        a.Time = (i % 1440) / 1440.0;
        a.UseDays = i % 2 == 0;
        a.Days = {'0', '1', '1', '1', '1', '1', '0'};
        f.FTimeArr.append(a);
    }
    // The source array stays the same, so every pass after the first refills a list that already
    // has its entries.
    for (auto _ : state) f.FillTimeList();
}
BENCHMARK(BM_FillHoursList)->Unit(benchmark::kMillisecond);

void BM_EditSpecialItemTestOnly(benchmark::State& state) {
    const QString items[] = {QStringLiteral("/music/some folder/a track.mp3"), QStringLiteral("tts=Good morning"),
                             QStringLiteral("setvol 50"), QStringLiteral("http://radio.example/live")};
    QString n, t;
    int i = 0;
    for (auto _ : state) {
        // The mask steps through the four texts in turn; it works because their number is a power
        // of two, so adding a text means changing it.
        benchmark::DoNotOptimize(cv_editor::EditSpecialItem(items[i++ & 3], QString(), n, t, false, true));
    }
}
BENCHMARK(BM_EditSpecialItemTestOnly)->Unit(benchmark::kMicrosecond);

} // namespace
