# The cue sheet reader lives with the audio units.
target_link_libraries(${fuzz_target} PRIVATE cv_audio)
