# A small program on the start-up routines (two of them meet over the instance lock and the
# bus); the bus tests' probe stands in for another program.
add_executable(instance_probe ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/probe/instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE cv_mainwindow)
cv_test_program(test_mainwindow CV_INSTANCE_PROBE instance_probe)
# The window tests play tones made by the sound tests' fixtures on the memory device.
target_sources(test_mainwindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_mainwindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
# Clicks, keys and shortcuts go through Qt's own test input (QTest).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_mainwindow PRIVATE Qt6::Test)
# Another program of the system on the bus for the track hand-over tests (the recorder, the
# playlist generator, the track editor).
add_executable(handover_peer ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/probe/handover_peer.cpp)
target_link_libraries(handover_peer PRIVATE cv_platform)
cv_test_program(test_mainwindow CV_HANDOVER_PEER handover_peer)
# The track editor's stand-in (built with the frame tests) ends with the code the test gives.
cv_test_program(test_mainwindow CV_FAKE_TRACK_EDITOR fake_track_editor)
# The close tests watch the guard stand-in of the program tests (a real process the window starts).
cv_test_program(test_mainwindow CV_FAKE_GUARD fake_guard)
