target_link_libraries(bench_controls_vis PRIVATE cv_controls Qt6::Widgets)
