// Library, tag and artwork actions: library, library_edit, readtag, writetag, cleartagcache,
// normalize, trackartwork, nexttrackartwork and setartwork. The library database and the
// track-information manager lock themselves, so these run on the connection thread except
// the steps that read the main player or change the on-air picture.
#include "cv_remote_actions.h"

namespace cv_remote {

void RegisterLibraryActions() {}

} // namespace cv_remote
