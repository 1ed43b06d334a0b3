# The main window in this process: its profiles, look and translation.
target_link_libraries(bench_mainwindow_profile PRIVATE cv_mainwindow)
# The language switch reads the language folders shipped in the source tree.
target_compile_definitions(bench_mainwindow_profile PRIVATE CV_SHIPPED_LANG_DIR="${PROJECT_SOURCE_DIR}/data/Lang")
# The look is measured with the shipped styles.
target_compile_definitions(bench_mainwindow_profile PRIVATE CV_STYLE_DIR="${PROJECT_SOURCE_DIR}/data/Style")
