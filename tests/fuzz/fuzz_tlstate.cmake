# The track-list state lives with the library; it needs the M3U reader and the selector of
# the audio library beside the foundation.
target_sources(fuzz_tlstate PRIVATE ${CMAKE_SOURCE_DIR}/src/library/TrackListBase.cpp
               ${CMAKE_SOURCE_DIR}/src/audio/m3u_playlist.cpp ${CMAKE_SOURCE_DIR}/src/audio/cv_trackselector.cpp
               ${CMAKE_SOURCE_DIR}/src/audio/MT19937.cpp)
target_include_directories(fuzz_tlstate PRIVATE ${CMAKE_SOURCE_DIR}/src/library ${CMAKE_SOURCE_DIR}/src/audio)
