target_link_libraries(bench_recorder PRIVATE cv_recorder Qt6::Widgets)
