# The head reader and the query scanner of the remote-control server need nothing else of its
# library.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_head.cpp ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_query.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/remote)
