# Fillers, teaser builder and weather: the automation library, the audio fixtures made at
# test time (sox, lame) and the offline player set-up of the audio tests.
target_link_libraries(test_fillers PRIVATE cv_automation)
target_sources(test_fillers PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_fillers PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
