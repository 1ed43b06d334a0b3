# The event start, scheduler commands and views: the automation library, and the offline player
# set-up of the audio tests.
target_link_libraries(bench_events PRIVATE cv_automation)
target_include_directories(bench_events PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
