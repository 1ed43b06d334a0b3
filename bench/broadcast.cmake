# The streaming benchmarks use the broadcasting unit and the tests' private icecast2.
target_sources(bench_broadcast PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/icecast_server.cpp)
target_include_directories(bench_broadcast PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
target_link_libraries(bench_broadcast PRIVATE cv_broadcast)
