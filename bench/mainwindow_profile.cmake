# The main window in this process: its profiles, look and translation.
target_link_libraries(bench_mainwindow_profile PRIVATE cv_mainwindow)
