# The readers of the POST uploads live with the remote-control server.
target_link_libraries(${fuzz_target} PRIVATE cv_remote)
