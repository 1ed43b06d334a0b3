// General utilities (namespace hv_utils). The unit is split over several
// headers by topic; include this one to get all of them.
#pragma once
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "hv_utils_thread.h"
#include "hv_utils_files.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_paths.h"
#include "hv_utils_persist.h"
#include "hv_utils_dpi.h"
