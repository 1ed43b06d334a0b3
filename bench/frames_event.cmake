target_link_libraries(bench_frames_event PRIVATE cv_frames Qt6::Widgets)
