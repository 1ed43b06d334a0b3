// Run-time binding of the video library (libVLC 3). The library is loaded with dlopen from
// the video plug-in folder when it holds one, else from the system, and its entry points are
// resolved by name. An entry point that is missing marks the binding incomplete for the rest
// of the run. One instance of the library is made on first use and released at the end.
#pragma once
#include <QString>
#include <QStringList>

#include <vlc/vlc.h>

namespace libvlc {

// The entry points the program uses (the window of a player is an X11 window).
#define CV_VLC_ENTRY_POINTS(X)                                                                                       \
    X(libvlc_new)                                                                                                  \
    X(libvlc_release)                                                                                              \
    X(libvlc_clock)                                                                                                \
    X(libvlc_event_attach)                                                                                         \
    X(libvlc_event_detach)                                                                                         \
    X(libvlc_media_new_path)                                                                                       \
    X(libvlc_media_new_location)                                                                                   \
    X(libvlc_media_release)                                                                                        \
    X(libvlc_media_event_manager)                                                                                  \
    X(libvlc_media_get_duration)                                                                                   \
    X(libvlc_media_get_state)                                                                                      \
    X(libvlc_media_parse_with_options)                                                                             \
    X(libvlc_media_parse)                                                                                          \
    X(libvlc_media_get_parsed_status)                                                                              \
    X(libvlc_media_add_option)                                                                                     \
    X(libvlc_media_player_new_from_media)                                                                          \
    X(libvlc_media_player_set_xwindow)                                                                             \
    X(libvlc_media_player_play)                                                                                    \
    X(libvlc_media_player_stop)                                                                                    \
    X(libvlc_media_player_release)                                                                                 \
    X(libvlc_media_player_is_playing)                                                                              \
    X(libvlc_audio_set_format)                                                                                     \
    X(libvlc_audio_set_callbacks)                                                                                  \
    X(libvlc_audio_set_delay)                                                                                      \
    X(libvlc_audio_get_delay)                                                                                      \
    X(libvlc_media_player_get_position)                                                                            \
    X(libvlc_media_player_set_position)                                                                            \
    X(libvlc_media_player_get_state)                                                                               \
    X(libvlc_media_player_get_length)                                                                              \
    X(libvlc_media_player_get_time)                                                                                \
    X(libvlc_media_player_set_pause)                                                                               \
    X(libvlc_media_player_event_manager)                                                                           \
    X(libvlc_video_set_mouse_input)                                                                                \
    X(libvlc_video_set_key_input)

// libvlc_media_parse is deprecated in libVLC 3 and still resolved.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct TVLCApi {
#define CV_VLC_FIELD(name) decltype(&::name) name = nullptr;
    CV_VLC_ENTRY_POINTS(CV_VLC_FIELD)
#undef CV_VLC_FIELD
};
#pragma GCC diagnostic pop

// The resolved entry points (null until LoadVLC has found them).
const TVLCApi& Api();

// Loads "libvlccore.so.9" and "libvlc.so.5" from AFolder when it holds "libvlc.so.5", else
// the system's (unless switched off), once; resolves the entry points. True when the library
// is loaded and no entry point has ever been missing.
bool LoadVLC(const QString& AFolder);
// An entry point was missing at some load (never cleared).
bool IsIncomplete();
// Tests: whether the system's library may stand in for a missing plug-in folder (default on).
void SetSystemFallback(bool AOn);

// The program-wide instance, made on first use: 0 and AError 4001 when the library cannot be
// loaded from AFolder, 4002 when the instance cannot be made.
libvlc_instance_t* Instance(const QString& AFolder, int& AError);
// A new instance with the arguments of SetInstanceArgs (none in the program); the caller
// releases it. Null when the library is not loaded or refuses.
libvlc_instance_t* NewInstance();
// Tests: arguments given to every instance made from now on (e.g. "--vout=dummy").
void SetInstanceArgs(const QStringList& AArgs);
// Releases the program-wide instance (also done at the end of the run).
void ReleaseInstance();

} // namespace libvlc
