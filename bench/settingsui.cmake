target_link_libraries(bench_settingsui PRIVATE cv_settingsui Qt6::Widgets)
