/*
 * Resolves CV_PLAYER_PROGRAM through builtPath, giving each ProgramFolder the executable it
 * copies.
 */
#include "program_folder.h"
#include "test_util.h"

QString playerProgramPath() { return testutil::builtPath(CV_PLAYER_PROGRAM); }
