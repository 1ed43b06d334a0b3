# The main window in this process, and the real player started and closed.
target_link_libraries(bench_mainwindow PRIVATE cv_mainwindow)
add_dependencies(bench_mainwindow corvanta)
target_compile_definitions(bench_mainwindow PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>")
