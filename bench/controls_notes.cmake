target_link_libraries(bench_controls_notes PRIVATE cv_controls Qt6::Widgets)
