# The streaming benchmarks use the broadcasting unit and the tests' private icecast2.
target_sources(bench_broadcast PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/icecast_server.cpp)
# The sound-card run starts its own PulseAudio server with the test helpers.
target_sources(bench_broadcast PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/pulse_server.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp)
target_include_directories(bench_broadcast PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
target_link_libraries(bench_broadcast PRIVATE cv_broadcast)
# The station job through the real program.
target_compile_definitions(bench_broadcast PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>")
add_dependencies(bench_broadcast corvanta)
