# The scheduler benchmark: the automation folder, and the mixed events file of its tests.
target_link_libraries(bench_scheduler PRIVATE cv_automation)
target_include_directories(bench_scheduler PRIVATE ${PROJECT_SOURCE_DIR}/tests/automation)
