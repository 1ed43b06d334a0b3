// The due check: a table over the timing rules, probing a millisecond either side of every
// window bound.
#include "scheduler_fixture.h"

using namespace schedtest;
using cv_scheduler::Events;
using cv_scheduler::kNoStart;

namespace {

// One second as a fraction of a day. Station times and IntTimeToStart count in days, so expected
// waits are written in seconds and multiplied by this, such as (3600 + 1) * kSec for one hour and
// one second.
constexpr double kSec = 1.0 / 86400;

// One row of the table: a schedule to build, a moment to check it at, and the expected answer.
// Every row starts from a fresh event, so init sets just the fields in which the row differs from
// what Add hands it.
struct DueCase {
    const char* name;
    std::function<void(TSchedule&)> init;
    platform::TDateTime clock; // station clock of the check
    bool due;
    // A wait is in days and has to be zero or more to be compared, because any negative value
    // switches the comparison off. The negative wait of an event already inside its window can
    // therefore not be checked through this field.
    double next = -1; // expected IntTimeToStart (days), -1: not checked
};

// The date part matters only when UseDate is set. A check in June 2025 finds such an event due by
// its time of day alone, so the rows about dates set q.Time themselves.
void Daily(TSchedule& q, int h, int m = 0, int s = 0) { q.Time = DT(2025, 1, 1, h, m, s); }
// A daily series from h o'clock, one start every `period` minutes.
void Series(TSchedule& q, int h, int period)
{
    // Without RepeatLimit the series runs on through the day. With h = 0 and a period of 7, 1440
    // minutes hold 205 whole periods, and the 205th start is 204 * 7 = 1428 minutes after
    // midnight, at 23:48.
    Daily(q, h);
    q.bRepeat = true;
    q.nRepeatPer = period;
}

class SchedulerDue : public SchedulerTest {};

// The wait is counted to one second after the start time, and an event is due while it lies
// between about 0.864 s and -4 s. For noon the target is 12:00:01, which gives 12:00:00.136 to
// 12:00:05. The ends of the day narrow this: a 00:00 event is not yet due at 00:00:00.999, and one
// at 23:59:59 is due only until about 00:00:01 of the next day, two seconds instead of five.
TEST_F(SchedulerDue, Table) {
    // 2025-06-02 is a Monday.
    const std::vector<DueCase> cases = {
        // Fixed time 12:00:00: due from 12:00:00.136 up to (not including) 12:00:05.
        {"noon 11:00", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 11), false, (3600 + 1) * kSec},
        {"noon .135", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 12, 0, 0, 135), false},
        {"noon .137", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 12, 0, 0, 137), true},
        {"noon 4.999", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 12, 0, 4, 999), true},
        {"noon 5.001", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 12, 0, 5, 1), false},
        {"noon passed: tomorrow", [](TSchedule& q) { Daily(q, 12); }, DT(2025, 6, 2, 13), false, (23 * 3600 + 1) * kSec},
        {"noon passed, tomorrow excluded",
         [](TSchedule& q) {
             Daily(q, 12);
             // Days starts with Sunday, so index 2 is Tuesday, the day after the checked Monday.
             // The search for the next start looks no further than tomorrow: Wednesday is allowed,
             // yet the result is kNoStart.
             q.Days = {'1', '1', '0', '1', '1', '1', '1'};
         },
         DT(2025, 6, 2, 13), false, kNoStart},
        {"weekday excluded today",
         [](TSchedule& q) {
             Daily(q, 12);
             // Index 1 is Monday, the checked day. The wait then runs to Tuesday's target of
             // 12:00:01, exactly 24 hours from the clock of this row.
             q.Days = {'1', '0', '1', '1', '1', '1', '1'};
         },
         DT(2025, 6, 2, 12, 0, 1), false, 24 * 3600 * kSec},
        {"weekday mask ignored without UseDaysOfWeek",
         [](TSchedule& q) {
             Daily(q, 12);
             q.Days = {'0', '0', '0', '0', '0', '0', '0'};
             // With the switch off even a mask that excludes every day does not stop the event.
             q.UseDaysOfWeek = false;
         },
         DT(2025, 6, 2, 12, 0, 1), true},
        // Midnight.
        {"00:00 at 00:00:00.999", [](TSchedule& q) { Daily(q, 0); }, DT(2025, 6, 2, 0, 0, 0, 999), false},
        {"00:00 at 00:00:01.000", [](TSchedule& q) { Daily(q, 0); }, DT(2025, 6, 2, 0, 0, 1), true},
        {"00:00 at 00:00:04.999", [](TSchedule& q) { Daily(q, 0); }, DT(2025, 6, 2, 0, 0, 4, 999), true},
        {"00:00 at 00:00:05.001", [](TSchedule& q) { Daily(q, 0); }, DT(2025, 6, 2, 0, 0, 5, 1), false},
        {"23:59:59 at .135", [](TSchedule& q) { Daily(q, 23, 59, 59); }, DT(2025, 6, 2, 23, 59, 59, 135), false},
        {"23:59:59 at .137", [](TSchedule& q) { Daily(q, 23, 59, 59); }, DT(2025, 6, 2, 23, 59, 59, 137), true},
        {"23:59:59 at 00:00:00.999", [](TSchedule& q) { Daily(q, 23, 59, 59); }, DT(2025, 6, 3, 0, 0, 0, 999), true},
        {"23:59:59 at 00:00:01.001", [](TSchedule& q) { Daily(q, 23, 59, 59); }, DT(2025, 6, 3, 0, 0, 1, 1), false},
        // Date gates.
        {"date: on the day",
         [](TSchedule& q) {
             q.Time = DT(2025, 6, 2, 12);
             q.UseDate = true;
             // With the weekdays off the date names a single day, so the day after has no start
             // left and the next row gives kNoStart.
             q.UseDaysOfWeek = false;
         },
         DT(2025, 6, 2, 12, 0, 1), true},
        {"date: day after",
         [](TSchedule& q) {
             q.Time = DT(2025, 6, 2, 12);
             q.UseDate = true;
             q.UseDaysOfWeek = false;
         },
         DT(2025, 6, 3, 12, 0, 1), false, kNoStart},
        {"date with weekdays: from the date on",
         [](TSchedule& q) {
             q.Time = DT(2025, 6, 2, 12);
             // UseDaysOfWeek stays on here, which turns the date into a lower bound: 9 June is the
             // Monday one week later and still starts.
             q.UseDate = true;
         },
         DT(2025, 6, 9, 12, 0, 1), true},
        {"date with weekdays: not before the date",
         [](TSchedule& q) {
             q.Time = DT(2025, 6, 2, 12);
             // The day before the bound is not due, but the look at tomorrow finds the date
             // itself: from 1 June 12:00:01 to 2 June 12:00:01 is 24 hours.
             q.UseDate = true;
         },
         DT(2025, 6, 1, 12, 0, 1), false, 24 * 3600 * kSec},
        // EveryYear of 29 February: the stored date in a common year, so never that year.
        {"every year 29.2. in 2024",
         [](TSchedule& q) {
             q.Time = DT(2024, 2, 29, 12);
             q.UseDate = q.EveryYear = true;
             q.UseDaysOfWeek = false;
         },
         DT(2024, 2, 29, 12, 0, 1), true},
        {"every year 29.2. in 2028",
         [](TSchedule& q) {
             q.Time = DT(2024, 2, 29, 12);
             // EveryYear drops the year of the stored date, so an event stored in 2024 comes again
             // on 29 February 2028.
             q.UseDate = q.EveryYear = true;
             q.UseDaysOfWeek = false;
         },
         DT(2028, 2, 29, 12, 0, 1), true},
        {"every year 29.2. on 28.2.2025",
         [](TSchedule& q) {
             q.Time = DT(2024, 2, 29, 12);
             // In a common year neither 28 February nor 1 March stands in for the missing day.
             // Both rows expect kNoStart, not just a check that is not due.
             q.UseDate = q.EveryYear = true;
             q.UseDaysOfWeek = false;
         },
         DT(2025, 2, 28, 12, 0, 1), false, kNoStart},
        {"every year 29.2. on 1.3.2025",
         [](TSchedule& q) {
             q.Time = DT(2024, 2, 29, 12);
             q.UseDate = q.EveryYear = true;
             q.UseDaysOfWeek = false;
         },
         DT(2025, 3, 1, 12, 0, 1), false, kNoStart},
        {"every year 6.3. in 2031",
         [](TSchedule& q) {
             q.Time = DT(2020, 3, 6, 12);
             q.UseDate = q.EveryYear = true;
             q.UseDaysOfWeek = false;
         },
         DT(2031, 3, 6, 12, 0, 1), true},
        // Week flags 00001: the fifth week and the last seven days of the month.
        {"week5 24.7.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 7, 24, 12, 0, 1), false},
        {"week5 25.7.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 7, 25, 12, 0, 1), true},
        {"week5 29.7.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 7, 29, 12, 0, 1), true},
        {"week5 31.7.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 7, 31, 12, 0, 1), true},
        {"week5 22.2.2024", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2024, 2, 22, 12, 0, 1), false},
        {"week5 23.2.2024", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2024, 2, 23, 12, 0, 1), true},
        {"week5 29.2.2024", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2024, 2, 29, 12, 0, 1), true},
        {"week5 21.2.2025", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 2, 21, 12, 0, 1), false},
        {"week5 22.2.2025", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 2, 22, 12, 0, 1), true},
        {"week5 28.2.2025", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '0', '0', '0', '1'}; },
         DT(2025, 2, 28, 12, 0, 1), true},
        {"week2 8.6.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '1', '0', '0', '0'}; },
         DT(2025, 6, 8, 12, 0, 1), true},
        {"week2 15.6.", [](TSchedule& q) { Daily(q, 12), q.UseWeeks = true, q.Weeks = {'0', '1', '0', '0', '0'}; },
         DT(2025, 6, 15, 12, 0, 1), false},
        // Time type 1: hour mask and minute list, plus seconds.
        {"type1 12:30:15 at .137",
         [](TSchedule& q) {
             q.TimeType = 1;
             // One character per hour, counted from 0: the only '1' is at index 12, so the event
             // runs in the hour from 12:00.
             q.Hours = QStringLiteral("000000000000100000000000");
             q.Minutes = QStringLiteral("0,30");
             q.Seconds = QStringLiteral("15");
         },
         DT(2025, 6, 2, 12, 30, 15, 137), true},
        {"type1 12:30:15 at .135",
         [](TSchedule& q) {
             q.TimeType = 1;
             q.Hours = QStringLiteral("000000000000100000000000");
             q.Minutes = QStringLiteral("0,30");
             // At .135 the target 12:30:16 is 0.865 s away, one millisecond more than the window
             // allows, so the event is not due and the wait is still reported.
             q.Seconds = QStringLiteral("15");
         },
         DT(2025, 6, 2, 12, 30, 15, 135), false, 0.865 / 86400},
        {"type1 next 12:00:15 from 11:00",
         [](TSchedule& q) {
             q.TimeType = 1;
             q.Hours = QStringLiteral("000000000000100000000000");
             // The minutes need not be sorted. From 11:00 the nearer start is 12:00:15, not
             // 12:30:15, and with the added second the wait is 3600 + 16 s.
             q.Minutes = QStringLiteral("30,0");
             q.Seconds = QStringLiteral("15");
         },
         DT(2025, 6, 2, 11), false, (3600 + 16) * kSec},
        {"type1 seconds not a number",
         [](TSchedule& q) {
             q.TimeType = 1;
             q.Hours = QStringLiteral("000000000000100000000000");
             q.Minutes = QStringLiteral("0");
             // Text that is no number does not spoil the event: it is due at 12:00:01 just as with
             // second 0. A bad minute list, in the next row, does spoil it.
             q.Seconds = QStringLiteral("x");
         },
         DT(2025, 6, 2, 12, 0, 1), true},
        {"type1 bad minutes", [](TSchedule& q) {
             q.TimeType = 1;
             q.Hours = QStringLiteral("111111111111111111111111");
             // One value out of range rejects the whole list. Minute 5 is valid and the clock
             // stands at 12:05:01, but the event has no start at all.
             q.Minutes = QStringLiteral("5,61");
         }, DT(2025, 6, 2, 12, 5, 1), false, kNoStart},
        {"type1 short hours", [](TSchedule& q) {
             q.TimeType = 1;
             // A mask of the wrong length is not used for the hours it does cover: index 1 is '1',
             // and 01:00:01 still gives no start.
             q.Hours = QStringLiteral("1111");
             q.Minutes = QStringLiteral("0");
         }, DT(2025, 6, 2, 1, 0, 1), false, kNoStart},
        // Time type 2: 08:00 Monday to Friday, 17:30 every day.
        {"type2 Monday 08:00",
         [](TSchedule& q) {
             q.TimeType = 2;
             // Entries are separated by '|' and each carries its own weekday mask, again from
             // Sunday, so 0111110 is Monday to Friday.
             q.AdditionalTime = QStringLiteral("2025-01-01 08:00:00;1;0111110|2025-01-01 17:30:00;0;1111111");
         },
         DT(2025, 6, 2, 8, 0, 1), true},
        {"type2 Saturday 08:00",
         [](TSchedule& q) {
             q.TimeType = 2;
             // On Saturday the first entry drops out and the second gives the wait: 08:00:01 to
             // 17:30:01 is 9.5 hours.
             q.AdditionalTime = QStringLiteral("2025-01-01 08:00:00;1;0111110|2025-01-01 17:30:00;0;1111111");
         },
         DT(2025, 6, 7, 8, 0, 1), false, 9.5 * 3600 * kSec},
        {"type2 Saturday 17:30",
         [](TSchedule& q) {
             q.TimeType = 2;
             q.AdditionalTime = QStringLiteral("2025-01-01 08:00:00;1;0111110|2025-01-01 17:30:00;0;1111111");
         },
         DT(2025, 6, 7, 17, 30, 1), true},
        {"type2 empty list", [](TSchedule& q) { q.TimeType = 2; }, DT(2025, 6, 2, 0, 0, 1), false, kNoStart},
        {"type 7 without repeat", [](TSchedule& q) { q.TimeType = 7; }, DT(2025, 6, 2, 0, 0, 1), false, kNoStart},
        // Repeat series.
        {"series from 23:00, 4 x 30 min, yesterday allowed, at 00:30",
         [](TSchedule& q) {
             Daily(q, 23);
             q.bRepeat = q.RepeatLimit = true;
             q.nRepeatPer = 30;
             // The four starts are 23:00, 23:30, 00:00 and 00:30. The weekday is tested against
             // the day on which the series began, so Monday's last start is still due on Tuesday.
             q.nRepeat = 4;
             q.Days = {'0', '1', '0', '0', '0', '0', '0'}; // Monday only; 3 June is a Tuesday
         },
         DT(2025, 6, 3, 0, 30, 1), true},
        {"series from 23:00 at 00:10: 20 min 1 s ahead",
         [](TSchedule& q) {
             // Starts of a series after the first are counted 0.432 s later than fixed times. At
             // 00:10 the wait for 00:30 is thus 20 minutes and 1.432 s, and the window in the
             // shifted rows below is .568 to 5.432 s instead of .136 to 5.
             Daily(q, 23);
             q.bRepeat = q.RepeatLimit = true;
             q.nRepeatPer = 30;
             q.nRepeat = 4;
             q.Days = {'0', '1', '0', '0', '0', '0', '0'};
         },
         DT(2025, 6, 3, 0, 10), false, (20 * 60 + 1.432) * kSec},
        {"series from 23:00 at 01:00: over",
         [](TSchedule& q) {
             Daily(q, 23);
             q.bRepeat = q.RepeatLimit = true;
             q.nRepeatPer = 30;
             // 01:00 would be the fifth start and the limit is four. Tuesday may not begin a
             // series of its own, so nothing is left to wait for.
             q.nRepeat = 4;
             q.Days = {'0', '1', '0', '0', '0', '0', '0'};
         },
         DT(2025, 6, 3, 1, 0, 1), false, kNoStart},
        {"series start shifted: .567 not due",
         [](TSchedule& q) { Series(q, 12, 60); },
         DT(2025, 6, 2, 15, 0, 0, 567), false},
        {"series start shifted: .569 due",
         [](TSchedule& q) { Series(q, 12, 60); },
         DT(2025, 6, 2, 15, 0, 0, 569), true},
        {"series start shifted: 5.431 due",
         [](TSchedule& q) { Series(q, 12, 60); },
         DT(2025, 6, 2, 15, 0, 5, 431), true},
        {"series start shifted: 5.433 not due",
         [](TSchedule& q) { Series(q, 12, 60); },
         DT(2025, 6, 2, 15, 0, 5, 433), false},
        {"series, period 7: 205 starts, the last at 23:48",
         [](TSchedule& q) { Series(q, 0, 7); },
         DT(2025, 6, 2, 23, 48, 1), true},
        {"series, period 0 runs every minute",
         [](TSchedule& q) { Series(q, 0, 0); },
         DT(2025, 6, 2, 9, 17, 2), true},
        {"series, count 0 with limit",
         [](TSchedule& q) {
             Daily(q, 0);
             q.bRepeat = q.RepeatLimit = true;
             // A limit of zero starts means none, not even the first one at q.Time.
             q.nRepeat = 0;
         },
         DT(2025, 6, 2, 0, 0, 2), false},
        // Run only before 18:00.
        {"before 18:00 at 17:30",
         [](TSchedule& q) {
             Series(q, 0, 30);
             q.DelTaskAction = 3;
             // Without DelTaskUseDate only the time of day counts, so the year 2020 does not end
             // the event and 17:30 still runs.
             q.DelTaskTime = DT(2020, 1, 1, 18);
         },
         DT(2025, 6, 2, 17, 30, 1), true},
        {"before 18:00 at 18:00",
         [](TSchedule& q) {
             Series(q, 0, 30);
             q.DelTaskAction = 3;
             q.DelTaskTime = DT(2020, 1, 1, 18);
         },
         DT(2025, 6, 2, 18, 0, 1), false, kNoStart},
        {"before 18:00 at 23:30",
         [](TSchedule& q) {
             Series(q, 0, 30);
             // Past the limit no next start is given either, although the series would begin again
             // at midnight.
             q.DelTaskAction = 3;
             q.DelTaskTime = DT(2020, 1, 1, 18);
         },
         DT(2025, 6, 2, 23, 30, 1), false, kNoStart},
        {"before a date",
         [](TSchedule& q) {
             Daily(q, 12);
             q.DelTaskAction = 3;
             q.DelTaskUseDate = true;
             // With DelTaskUseDate the limit is a moment: noon of 3 June lies after 3 June 00:00,
             // so the event is over.
             q.DelTaskTime = DT(2025, 6, 3, 0);
         },
         DT(2025, 6, 3, 12, 0, 1), false, kNoStart},
        {"before 29.2. every year: 28.2. in 2025",
         [](TSchedule& q) {
             Daily(q, 12);
             q.DelTaskAction = 3;
             q.DelTaskUseDate = q.DelTaskEveryYear = true;
             // In a common year this limit moves to 28 February 00:00, unlike a start date of 29
             // February, which is left out. Noon on the 27th still runs and noon on the 28th does
             // not.
             q.DelTaskTime = DT(2024, 2, 29, 0);
         },
         DT(2025, 2, 27, 12, 0, 1), true},
        {"before 29.2. every year: not on 28.2.2025 noon",
         [](TSchedule& q) {
             Daily(q, 12);
             q.DelTaskAction = 3;
             q.DelTaskUseDate = q.DelTaskEveryYear = true;
             q.DelTaskTime = DT(2024, 2, 29, 0);
         },
         DT(2025, 2, 28, 12, 0, 1), false},
        {"disabled", [](TSchedule& q) { Daily(q, 12), q.EnabledEvent = false; }, DT(2025, 6, 2, 12, 0, 1), false, kNoStart},
        // DTMF: the regular start moves DTMFPeriodAfter (5 min) later.
        {"dtmf at 12:00:01", [](TSchedule& q) { Daily(q, 12), q.DTMFOn = true; }, DT(2025, 6, 2, 12, 0, 1), false},
        {"dtmf at 12:05:01", [](TSchedule& q) { Daily(q, 12), q.DTMFOn = true; }, DT(2025, 6, 2, 12, 5, 1), true},
        {"dtmf next at 11:00", [](TSchedule& q) { Daily(q, 12), q.DTMFOn = true; }, DT(2025, 6, 2, 11), false,
         (3600 + 300 + 1) * kSec},
        // Start earlier: a 3-minute file starts at 11:57.
        {"earlier at 11:57:01",
         [](TSchedule& q) {
             Daily(q, 12);
             q.StartEarlier = true;
             // The duration is in milliseconds: 180000 is 3 minutes, which moves the start from
             // 12:00 to 11:57. The start then takes place only there, and 12:00:01 is not due.
             q.ItemDuration = 180000;
         },
         DT(2025, 6, 2, 11, 57, 1), true},
        {"earlier at 12:00:01",
         [](TSchedule& q) {
             Daily(q, 12);
             q.StartEarlier = true;
             q.ItemDuration = 180000;
         },
         DT(2025, 6, 2, 12, 0, 1), false},
        {"earlier not measured",
         [](TSchedule& q) {
             Daily(q, 12);
             // ItemDuration is not set, so there is nothing to subtract and the event starts at
             // its own time.
             q.StartEarlier = true;
         },
         DT(2025, 6, 2, 12, 0, 1), true},
    };
    // In minutes, and used by the rows with DTMFOn: noon becomes 12:05, and from 11:00 the wait is
    // 3600 + 300 + 1 s.
    Player().DTMFPeriodAfter = 5;
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list first, so that the event added next is number 0, the one checked below.
        cv_scheduler::Finalize();
        TSchedule* q = Add(c.init);
        SetNow(c.clock);
        // A second argument of 0 means a check against the station clock set above. This call also
        // writes IntTimeToStart, so it has to come before the comparison of the wait.
        EXPECT_EQ(cv_scheduler::IsEventDue(0, 0), c.due);
        if (c.next >= 0) {
            // kNoStart is a marker and must match exactly. Real waits come from sums of fractions
            // of a day and are compared in seconds, to within 2 ms.
            if (c.next == kNoStart)
                EXPECT_EQ(q->IntTimeToStart, kNoStart);
            else
                EXPECT_NEAR(q->IntTimeToStart * 86400, c.next * 86400, 0.002);
        }
    }
}

// A period of 0 or -5 becomes 1 in the event itself, not just in the calculation. One event is
// checked against the station clock and the other at a given time, so this field is written in
// both modes.
TEST_F(SchedulerDue, RepeatPeriodBelowOneIsStoredBack) {
    TSchedule* a = Add([](TSchedule& q) { q.bRepeat = true, q.nRepeatPer = 0; });
    TSchedule* b = Add([](TSchedule& q) { q.bRepeat = true, q.nRepeatPer = -5; });
    cv_scheduler::IsEventDue(0, 0);
    cv_scheduler::IsEventDue(1, DT(2025, 6, 3, 10));
    EXPECT_EQ(a->nRepeatPer, 1);
    EXPECT_EQ(b->nRepeatPer, 1);
}

// A check with a time as the second argument is a question about that moment. It must leave alone
// what the running scheduler keeps in the event, or asking would disturb the real start.
TEST_F(SchedulerDue, TestCheckChangesNoRunTimeField) {
    TSchedule* q = Add([](TSchedule& q) {
        Daily(q, 12);
        q.StartEarlier = true;
        q.ItemDuration = 180000;
        q.UseFillers = true;
        q.TimeType = 2;
        q.AdditionalTime = QStringLiteral("2025-01-01 12:00:00;0;1111111");
    });
    int preloads = 0;
    // Counts preloads. Together with the player info below, a filler preload asked for by the
    // check would show up here.
    cv_scheduler::Hooks().StartSweeperPreload = [&](TSchedule*) { ++preloads; };
    cv_scheduler::Hooks().FillerPlayerInfo = [] { return cv_scheduler::TFillerPlayerInfo{true, 0, 0, 0, 0}; };
    // A value no check would arrive at for this event, so any write to the field is seen
    // afterwards.
    q->IntTimeToStart = 123.0;
    // In test mode a start-earlier event shows at its start time.
    EXPECT_FALSE(cv_scheduler::IsEventDue(0, DT(2025, 6, 2, 11, 57, 0)));
    // Due at exactly 12:00:00, where a check against the station clock would still wait for .136.
    EXPECT_TRUE(cv_scheduler::IsEventDue(0, DT(2025, 6, 2, 12, 0, 0)));
    EXPECT_EQ(q->IntTimeToStart, 123.0);
    EXPECT_EQ(q->FillerData.TS, 0.0);
    EXPECT_EQ(q->ItemDuration, 180000);
    EXPECT_FALSE(q->StartFlag);
    EXPECT_EQ(preloads, 0);
    // The list holds the one entry of AdditionalTime after two checks, so checking again does not
    // append it a second time.
    EXPECT_EQ(q->AdditionalTimeArr.size(), 1);
    EXPECT_FALSE(cv_scheduler::IsEventDue(0, DT(2025, 6, 2, 11, 0, 0)));
    // The test wait has a field of its own and goes to the plain start time: exactly one hour,
    // without the added second and without the 3 minutes of StartEarlier.
    EXPECT_NEAR(q->TestTimeToStart * 24, 1.0, 1e-9);
}

// The check runs again and again, so a broken event must not fill the log: the first check reports
// it and later ones stay silent until the events are loaded or edited anew.
TEST_F(SchedulerDue, EventWithoutStartTimeIsReportedOncePerLoad) {
    Add([](TSchedule& q) {
        q.TaskName = QStringLiteral("Broken");
        q.TimeType = 1;
        q.Hours = QStringLiteral("111111111111111111111111");
        q.Minutes = QStringLiteral("5,61");
    });
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(cv_scheduler::IsEventDue(0, 0));
    EXPECT_EQ(CountReports(QStringLiteral("Event has no valid start time: Broken")), 1);
    EXPECT_EQ(Reports.back().Kind, rtError);
    // This call makes the event reportable again. The next check adds one more line, and since
    // Reports is not cleared the count goes from 1 to 2.
    cv_scheduler::UpdateDurationThread(); // after an edit
    cv_scheduler::IsEventDue(0, 0);
    EXPECT_EQ(CountReports(QStringLiteral("Event has no valid start time: Broken")), 2);
}

} // namespace
