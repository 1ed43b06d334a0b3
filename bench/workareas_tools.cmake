target_link_libraries(bench_workareas_tools PRIVATE cv_workareas Qt6::Widgets)
# The output slots on the memory device (tests/audio/memory_audio.h).
target_include_directories(bench_workareas_tools PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
