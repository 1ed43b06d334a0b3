# The remote-control benchmark: the server library and its player; wrk is the load client.
target_link_libraries(bench_remote PRIVATE cv_remote Qt6::Widgets)
