// The real clock's local time without asking the C library for the time zone on every call
// (glibc looks at the zone file each time). The zone's offset from UTC is kept and looked up
// again at the zone's next transition, when the wall clock steps back before the moment it
// was looked up, and at least once a minute (so a change of the system's zone is seen).
#pragma once
#include "clock.h"

namespace platform {

// Local now of the real clock as the system's date-time type: the same value as
// toTDateTime(QDateTime::currentDateTime()). Any thread.
TDateTime realLocalNow();

} // namespace platform
