# The frame tests watch the model with QAbstractItemModelTester and click with QTest; start
# times come from the real player (the offline set-up of the audio tests, with the audio
# fixtures made at test time).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_frames PRIVATE Qt6::Test)
target_sources(test_frames PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_frames PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
