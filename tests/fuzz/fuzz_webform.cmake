# The form is read by the remote-control server's POST entry.
target_link_libraries(${fuzz_target} PRIVATE cv_remote)
