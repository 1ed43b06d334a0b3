# The settings backup lives with the broadcast services.
target_link_libraries(bench_settings_backup PRIVATE cv_broadcast)
