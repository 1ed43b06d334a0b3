# The M3U reader lives with the playlists; it needs nothing else of the audio library.
target_sources(fuzz_m3u PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/m3u_playlist.cpp)
target_include_directories(fuzz_m3u PRIVATE ${CMAKE_SOURCE_DIR}/src/audio)
