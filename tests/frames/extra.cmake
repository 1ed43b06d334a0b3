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
add_dependencies(test_frames fake_track_editor)
cv_source_paths(CV_FAKE_TRACK_EDITOR $<TARGET_FILE:fake_track_editor> frames/trackeditor_test.cpp)
add_executable(fake_segue_editor ${CMAKE_CURRENT_SOURCE_DIR}/frames/fakes/fake_segue_editor.cpp)
target_link_libraries(fake_segue_editor PRIVATE cv_platform)
add_dependencies(test_frames fake_segue_editor)
cv_source_paths(CV_FAKE_SEGUE_EDITOR $<TARGET_FILE:fake_segue_editor> frames/segue_test.cpp)
add_executable(fake_converter ${CMAKE_CURRENT_SOURCE_DIR}/frames/fakes/fake_converter.cpp)
target_link_libraries(fake_converter PRIVATE cv_platform)
add_dependencies(test_frames fake_converter)
cv_source_paths(CV_FAKE_CONVERTER $<TARGET_FILE:fake_converter> frames/converter_test.cpp)
# The print templates shipped beside the program.
cv_source_paths(CV_SHIPPED_TEMPLATE_DIR ${PROJECT_SOURCE_DIR}/data/Templates frames/print_test.cpp)
# The look tests read the shipped style files.
cv_source_paths(CV_STYLE_DIR ${PROJECT_SOURCE_DIR}/data/Style frames/look_test.cpp)
# The converter's design texts are those of the shipped English language file.
cv_source_paths(CV_EN_LANG_FILE ${PROJECT_SOURCE_DIR}/data/Lang/En/lang.ini frames/converter_test.cpp)
