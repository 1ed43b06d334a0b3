# The main window in this process: its level controls and quick jingles.
target_link_libraries(bench_mainwindow_controls PRIVATE cv_mainwindow)
