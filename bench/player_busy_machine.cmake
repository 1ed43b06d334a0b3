# The busy-machine runs use the program tests' helpers: the private PulseAudio server, the
# load processes and the real player program.
target_sources(bench_player_busy_machine PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/busy_machine_run.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/program_path.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/busy_machine.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/pulse_server.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/test_util.cpp)
target_include_directories(bench_player_busy_machine PRIVATE ${PROJECT_SOURCE_DIR}/tests/app ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(bench_player_busy_machine PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>"
                           CV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
add_dependencies(bench_player_busy_machine corvanta)
