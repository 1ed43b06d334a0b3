# The main window in this process with the playlist frame on its pages.
target_link_libraries(bench_mainwindow_playlist PRIVATE cv_mainwindow)
