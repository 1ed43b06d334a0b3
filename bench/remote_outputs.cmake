# The output actions benchmark: the remote library with the broadcasting unit.
target_link_libraries(bench_remote_outputs PRIVATE cv_remote)
target_include_directories(bench_remote_outputs PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
