# The player library, the audio fixtures made at test time and the player set-up the audio tests share.
target_link_libraries(test_playerevents PRIVATE cv_audio)
target_sources(test_playerevents PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_playerevents PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
