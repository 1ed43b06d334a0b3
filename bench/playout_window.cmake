# The program runs use the program tests' helpers: the private PulseAudio server and the real
# player program.
target_sources(bench_playout_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/busy_machine_run.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/program_path.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/busy_machine.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/pulse_server.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/test_util.cpp)
target_include_directories(bench_playout_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/app ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(bench_playout_window PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>"
                           CV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
add_dependencies(bench_playout_window corvanta)
