# The M3U reader lives with the playlists (its writer side needs the playlist itself).
target_link_libraries(fuzz_m3u PRIVATE cv_audio)
