# The main window's on-air part in this process.
target_link_libraries(bench_mainwindow_onair PRIVATE cv_mainwindow)
