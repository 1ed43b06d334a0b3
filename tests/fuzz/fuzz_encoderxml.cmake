# The encoder XML reader lives with the remote-control server.
target_link_libraries(fuzz_encoderxml PRIVATE cv_remote)
