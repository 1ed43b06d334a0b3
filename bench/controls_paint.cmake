target_link_libraries(bench_controls_paint PRIVATE cv_controls Qt6::Widgets)
