# The player library, and the audio fixtures made at test time by the sound layer's tests.
target_link_libraries(test_playerevents PRIVATE cv_audio)
target_sources(test_playerevents PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_playerevents PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
