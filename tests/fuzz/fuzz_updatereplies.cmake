# The update service's reply readers live with the main window.
target_link_libraries(${fuzz_target} PRIVATE cv_mainwindow)
