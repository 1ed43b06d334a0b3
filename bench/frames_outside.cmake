target_link_libraries(bench_frames_outside PRIVATE cv_frames cv_sound Qt6::Widgets)
target_compile_definitions(bench_frames_outside PRIVATE CV_SHIPPED_TEMPLATE_DIR="${PROJECT_SOURCE_DIR}/data/Templates")
