target_link_libraries(bench_frames_playlist PRIVATE cv_frames cv_sound Qt6::Widgets)
