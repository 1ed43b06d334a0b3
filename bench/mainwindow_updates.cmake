# The bug-report archive and the update download of the main window; the download is served
# by the tests' loopback HTTPS server with a test CA made by openssl.
target_link_libraries(bench_mainwindow_updates PRIVATE cv_mainwindow)
cv_bench_test_util(bench_mainwindow_updates)
