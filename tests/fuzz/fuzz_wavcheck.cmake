# The WAV check lives in the sound layer's file decoder.
target_include_directories(fuzz_wavcheck PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/sound)
target_link_libraries(fuzz_wavcheck PRIVATE cv_sound)
