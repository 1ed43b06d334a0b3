# The scheduler frame benchmark: the frames folder (with the engine beneath it).
target_link_libraries(bench_frames_scheduler PRIVATE cv_frames Qt6::Widgets)
