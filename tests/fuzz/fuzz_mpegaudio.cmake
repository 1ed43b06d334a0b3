# The MPEG audio reader and the file decoder live in the sound layer.
target_link_libraries(${fuzz_target} PRIVATE cv_sound)
