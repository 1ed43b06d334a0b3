# The M3U reader lives with the playlists (its writer side needs the playlist itself).
target_link_libraries(${fuzz_target} PRIVATE cv_audio)
