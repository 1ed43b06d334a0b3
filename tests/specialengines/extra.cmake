# Special engines: the audio library, and the audio fixtures of the sound-layer tests.
target_link_libraries(test_specialengines PRIVATE cv_audio)
target_sources(test_specialengines PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_specialengines PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
