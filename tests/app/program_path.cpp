#include "program_folder.h"

QString playerProgramPath() { return QStringLiteral(CV_PLAYER_PROGRAM); }
