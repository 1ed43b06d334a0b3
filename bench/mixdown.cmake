target_link_libraries(bench_mixdown PRIVATE cv_settingsui Qt6::Widgets)
