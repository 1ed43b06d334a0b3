# Sweepers and the teaser builder: the automation library.
target_link_libraries(bench_fillers PRIVATE cv_automation)
