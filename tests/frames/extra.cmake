# The frame tests watch the model with QAbstractItemModelTester and click with QTest; start
# times come from the real player (the offline set-up of the audio tests, with the audio
# fixtures made at test time).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_frames PRIVATE Qt6::Test)
target_sources(test_frames PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_frames PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
# The outside programs the frames start (segue editor, track editor, converter), as small
# stand-ins that speak their command lines and bus messages.
add_executable(fake_track_editor ${CMAKE_CURRENT_SOURCE_DIR}/frames/fakes/fake_track_editor.cpp)
target_link_libraries(fake_track_editor PRIVATE Qt6::Core)
cv_test_program(test_frames CV_FAKE_TRACK_EDITOR fake_track_editor)
add_executable(fake_segue_editor ${CMAKE_CURRENT_SOURCE_DIR}/frames/fakes/fake_segue_editor.cpp)
target_link_libraries(fake_segue_editor PRIVATE cv_platform)
cv_test_program(test_frames CV_FAKE_SEGUE_EDITOR fake_segue_editor)
add_executable(fake_converter ${CMAKE_CURRENT_SOURCE_DIR}/frames/fakes/fake_converter.cpp)
target_link_libraries(fake_converter PRIVATE cv_platform)
cv_test_program(test_frames CV_FAKE_CONVERTER fake_converter)
