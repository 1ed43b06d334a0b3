// Kinds of notifications (the global ntError belongs to the error-callback kinds).
#pragma once

namespace cv_notify {
enum TCVNotifyType { ntServer = 0, ntSilence = 1, ntError = 2 };
}
