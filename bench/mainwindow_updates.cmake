# The bug-report archive and the update download of the main window; the download is served
# by the tests' loopback HTTPS server with a test CA made by openssl.
target_link_libraries(bench_mainwindow_updates PRIVATE cv_mainwindow)
target_sources(bench_mainwindow_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/test_util.cpp)
target_include_directories(bench_mainwindow_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(bench_mainwindow_updates PRIVATE CV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
