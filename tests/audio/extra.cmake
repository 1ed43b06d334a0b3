# Audio fixtures made at test time by the sound layer's tests.
target_sources(test_audio PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_audio PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
