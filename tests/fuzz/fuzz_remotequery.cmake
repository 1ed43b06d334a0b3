# The query decoder of the remote-control server needs nothing else of its library.
target_sources(fuzz_remotequery PRIVATE ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_query.cpp ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_head.cpp)
target_include_directories(fuzz_remotequery PRIVATE ${CMAKE_SOURCE_DIR}/src/remote)
