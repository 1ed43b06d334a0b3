# The reports benchmark: the broadcast folder (event log, history, statistics, notifications).
target_link_libraries(bench_reports PRIVATE cv_broadcast)
