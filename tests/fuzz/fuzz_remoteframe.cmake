# The readers of the POST uploads live with the remote-control server.
target_link_libraries(fuzz_remoteframe PRIVATE cv_remote)
