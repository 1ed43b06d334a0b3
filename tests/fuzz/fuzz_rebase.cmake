# The import of uploaded event sets lives with the remote-control server.
target_link_libraries(fuzz_rebase PRIVATE cv_remote)
