# The window tests run the real main window (its fixture lives with the main window's tests),
# press its keys through Qt's test input, and restart through the fake guard of the broadcast
# tests.
target_include_directories(test_settingsui PRIVATE ${PROJECT_SOURCE_DIR}/tests/mainwindow)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_settingsui PRIVATE Qt6::Test)
cv_test_program(test_settingsui CV_FAKE_GUARD cv_fake_guard)
# The priority test sets the nice value in a child process (a process cannot take it back).
add_executable(cv_nice_child ${CMAKE_CURRENT_SOURCE_DIR}/settingsui/helpers/nice_child.cpp)
target_link_libraries(cv_nice_child PRIVATE cv_settingsui)
cv_test_program(test_settingsui CV_NICE_CHILD cv_nice_child)
# The encoder editor's and wizard's forms are reached through their generated headers.
target_include_directories(test_settingsui PRIVATE ${PROJECT_BINARY_DIR}/src/settingsui)
# The on-air round uses the streaming tests' tone source and icecast2 helpers.
target_include_directories(test_settingsui PRIVATE ${PROJECT_SOURCE_DIR}/tests/broadcast)
# The mixdown's stand-in encoder: takes the input to its end, then ends as the test says.
add_executable(cv_standin_encoder ${CMAKE_CURRENT_SOURCE_DIR}/settingsui/helpers/standin_encoder.cpp)
cv_test_program(test_settingsui CV_STANDIN_ENCODER cv_standin_encoder)
