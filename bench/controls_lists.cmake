target_link_libraries(bench_controls_lists PRIVATE cv_controls Qt6::Widgets)
