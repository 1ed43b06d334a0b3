# The stream servers' answers are read by the broadcast services and the casting layer.
target_link_libraries(${fuzz_target} PRIVATE cv_broadcast)
target_include_directories(${fuzz_target} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/sound/cast)
