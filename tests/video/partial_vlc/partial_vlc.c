/* A stand-in for the video library that exports only some of its entry points: the binding
   must mark itself incomplete. Nothing here is ever called. */
#define EXPORT __attribute__((visibility("default")))
EXPORT void* libvlc_new(int argc, const char* const* argv) { (void)argc; (void)argv; return 0; }
EXPORT void libvlc_release(void* p) { (void)p; }
EXPORT long long libvlc_clock(void) { return 0; }
