# The casting layer's address reader lives in the sound layer.
target_link_libraries(${fuzz_target} PRIVATE cv_sound)
target_include_directories(${fuzz_target} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/sound/cast)
