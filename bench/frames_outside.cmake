target_link_libraries(bench_frames_outside PRIVATE cv_frames cv_sound Qt6::Widgets)
