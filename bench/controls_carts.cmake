target_link_libraries(bench_controls_carts PRIVATE cv_controls Qt6::Widgets)
