// The mixed events file of the 48-hour scheduler runs (test and benchmark).
#pragma once

namespace schedtest {

// The events file; %D1% and %D2% stand for the run's first and second day (yyyy-mm-dd).
//  FIX  06:00 daily                      HRS  02:30 and 14:30 (hour mask)
//  LST  08:00 Mon-Fri, 17:30 every day   SER  23:00 every 30 min, 4 times (past midnight)
//  WK5  12:00 in the last week           BEF  every 2 h from 01:00, only before 10:00
//  EX1  15:00, deleted after D1 18:00    EX2  07:15 and 20:15, disabled after D2 09:00
//  DTM  16:00 DTMF only                  ERL  19:00 ending there (180 s file)
//  E30  every 30 min all day             SM1, SM2  10:00 both
//  EDB  02:59:58                         EDN  01:59:58
inline const char* const kEvents = R"([event0]
TaskName=FIX
DateTime=2020-01-01 06:00:00
[event1]
TaskName=HRS
TimeType=1
Hours=001000000000001000000000
Minutes=30
[event2]
TaskName=LST
TimeType=2
AdditionalTime=2020-01-01 08:00:00;1;0111110|2020-01-01 17:30:00;0;1111111
[event3]
TaskName=SER
DateTime=2020-01-01 23:00:00
Repeat=1
RepeatPeriod=30
RepeatCount=4
RepeatLimit=1
[event4]
TaskName=WK5
DateTime=2020-01-01 12:00:00
UseWeeks=1
Weeks=00001
[event5]
TaskName=BEF
DateTime=2020-01-01 01:00:00
Repeat=1
RepeatPeriod=120
DelTask=3
DelTaskTime=2020-01-01 10:00:00
[event6]
TaskName=EX1
DateTime=2020-01-01 15:00:00
DelTask=1
DelTaskUseDate=1
DelTaskTime=%D1% 18:00:00
[event7]
TaskName=EX2
TimeType=1
Hours=000000010000000000001000
Minutes=15
DelTask=2
DelTaskUseDate=1
DelTaskTime=%D2% 09:00:00
[event8]
TaskName=DTM
DateTime=2020-01-01 16:00:00
DTMFOn=1
DTMFOnly=1
DTMFString=123
[event9]
TaskName=ERL
DateTime=2020-01-01 19:00:00
StartEarlier=1
FileName=/music/ending.mp3
[event10]
TaskName=E30
DateTime=2020-01-01 00:00:00
Repeat=1
RepeatPeriod=30
[event11]
TaskName=SM1
DateTime=2020-01-01 10:00:00
[event12]
TaskName=SM2
DateTime=2020-01-01 10:00:00
[event13]
TaskName=EDB
DateTime=2020-01-01 02:59:58
[event14]
TaskName=EDN
DateTime=2020-01-01 01:59:58
)";

} // namespace schedtest
