# The encoder XML reader lives with the remote-control server.
target_link_libraries(${fuzz_target} PRIVATE cv_remote)
