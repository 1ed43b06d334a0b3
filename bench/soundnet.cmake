# The network-stream benchmarks serve their streams from the tests' loopback stream server.
target_compile_definitions(bench_soundnet PRIVATE CV_STREAM_TEST_SERVER="${PROJECT_SOURCE_DIR}/tests/data/stream_test_server.py")
