# The head reader and the query scanner live with the remote-control server.
target_link_libraries(fuzz_remotehead PRIVATE cv_remote)
