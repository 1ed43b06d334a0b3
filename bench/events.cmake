# The scheduler commands and views: the automation library.
target_link_libraries(bench_events PRIVATE cv_automation)
