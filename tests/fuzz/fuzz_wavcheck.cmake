# The WAV check lives in the sound layer's file decoder.
target_link_libraries(${fuzz_target} PRIVATE cv_sound)
