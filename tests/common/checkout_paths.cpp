// The checkout's own paths, given by the build to this source alone (see test_util.h).
namespace testutil {

const char* sourceRoot() { return CV_SOURCE_ROOT; }
const char* buildRoot() { return CV_BUILD_ROOT; }

} // namespace testutil
