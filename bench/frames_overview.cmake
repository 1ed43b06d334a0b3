# The event overview benchmark: the frames folder (with the engine beneath it).
target_link_libraries(bench_frames_overview PRIVATE cv_frames Qt6::Widgets)
