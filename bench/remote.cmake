# The remote-control benchmark: the server library and its player; wrk is the load client.
target_link_libraries(bench_remote PRIVATE cv_remote Qt6::Widgets)
# The real-device run starts its own PulseAudio server with the test helpers.
target_sources(bench_remote PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/pulse_server.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp)
target_include_directories(bench_remote PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
