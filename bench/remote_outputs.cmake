# The output actions benchmark: the remote library with the broadcasting unit.
target_link_libraries(bench_remote_outputs PRIVATE cv_remote)
