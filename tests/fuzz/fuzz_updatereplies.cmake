# The update service's reply readers live with the main window.
target_link_libraries(fuzz_updatereplies PRIVATE cv_mainwindow)
