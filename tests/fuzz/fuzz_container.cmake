# Containers add rows to playlists of the audio library.
target_link_libraries(${fuzz_target} PRIVATE cv_audio)
