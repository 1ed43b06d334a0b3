# The library and upload benchmark of the remote actions: the remote library with the music
# library and the scheduler.
target_link_libraries(bench_remote_actions PRIVATE cv_remote)
# The loopback port helper of the test fixtures.
target_include_directories(bench_remote_actions PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
