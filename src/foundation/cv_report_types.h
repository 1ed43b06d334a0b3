// Kinds of event-log entries.
#pragma once

enum TReportType { rtNone = 0, rtSystem = 1, rtBroadcast = 2, rtError = 3, rtScheduler = 4, rtPlayback = 5 };
