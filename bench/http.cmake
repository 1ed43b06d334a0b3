# The HTTP benchmark serves its replies from the tests' loopback HTTP server.
target_compile_definitions(bench_http PRIVATE CV_HTTP_TEST_SERVER="${PROJECT_SOURCE_DIR}/tests/data/http_test_server.py")
