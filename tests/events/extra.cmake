# The scheduler's event start, commands, views, jobs and song requests: the automation library,
# the audio fixtures made at test time and the offline player set-up of the audio tests.
target_link_libraries(test_events PRIVATE cv_automation)
target_sources(test_events PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_events PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
