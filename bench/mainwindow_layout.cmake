# The main window in this process: rights, resize, top panel and logo.
target_link_libraries(bench_mainwindow_layout PRIVATE cv_mainwindow)
