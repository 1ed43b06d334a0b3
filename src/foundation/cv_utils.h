// The player's own service routines (namespace cv_utils). The unit is split over several
// headers by topic; include this one to get all of them.
#pragma once
#include "cv_utils_items.h"
#include "cv_utils_macros.h"
#include "cv_utils_commands.h"
#include "cv_utils_devices.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_settings.h"
