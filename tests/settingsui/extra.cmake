# The window tests run the real main window (its fixture lives with the main window's tests),
# press its keys through Qt's test input, and restart through the fake guard of the broadcast
# tests.
target_include_directories(test_settingsui PRIVATE ${PROJECT_SOURCE_DIR}/tests/mainwindow)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_settingsui PRIVATE Qt6::Test)
add_dependencies(test_settingsui cv_fake_guard)
cv_source_paths(CV_FAKE_GUARD $<TARGET_FILE:cv_fake_guard> settingsui/window_test.cpp)
# The priority test sets the nice value in a child process (a process cannot take it back).
add_executable(cv_nice_child ${CMAKE_CURRENT_SOURCE_DIR}/settingsui/helpers/nice_child.cpp)
target_link_libraries(cv_nice_child PRIVATE cv_settingsui)
add_dependencies(test_settingsui cv_nice_child)
cv_source_paths(CV_NICE_CHILD $<TARGET_FILE:cv_nice_child> settingsui/priority_test.cpp)
# The encoder editor's and wizard's forms are reached through their generated headers.
target_include_directories(test_settingsui PRIVATE ${PROJECT_BINARY_DIR}/src/settingsui)
# The on-air round uses the streaming tests' tone source and icecast2 helpers.
target_include_directories(test_settingsui PRIVATE ${PROJECT_SOURCE_DIR}/tests/broadcast)
# The View card's tests copy the shipped styles into their data folder.
cv_source_paths(CV_STYLE_DIR ${PROJECT_SOURCE_DIR}/data/Style settingsui/view_test.cpp settingsui/look_window_test.cpp)
# The rule dialog's list items are checked against the shipped English language file.
cv_source_paths(CV_SHIPPED_LANG_DIR ${PROJECT_SOURCE_DIR}/data/Lang settingsui/autointro_test.cpp)
# The mixdown's stand-in encoder: takes the input to its end, then ends as the test says.
add_executable(cv_standin_encoder ${CMAKE_CURRENT_SOURCE_DIR}/settingsui/helpers/standin_encoder.cpp)
add_dependencies(test_settingsui cv_standin_encoder)
cv_source_paths(CV_STANDIN_ENCODER $<TARGET_FILE:cv_standin_encoder> settingsui/mixdown_test.cpp)
