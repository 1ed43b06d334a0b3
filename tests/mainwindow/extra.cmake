# A small program on the start-up routines (two of them meet over the instance lock and the
# bus); the bus tests' probe stands in for another program.
add_executable(instance_probe ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/probe/instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE cv_mainwindow)
add_dependencies(test_mainwindow instance_probe)
cv_source_paths(CV_INSTANCE_PROBE $<TARGET_FILE:instance_probe> mainwindow/instance_test.cpp mainwindow/crashreport_test.cpp)
# The window tests play tones made by the sound tests' fixtures on the memory device.
target_sources(test_mainwindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_mainwindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
# Clicks, keys and shortcuts go through Qt's own test input (QTest).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_mainwindow PRIVATE Qt6::Test)
# The look tests render the window with the shipped style files.
cv_source_paths(CV_STYLE_DIR ${PROJECT_SOURCE_DIR}/data/Style mainwindow/look_test.cpp mainwindow/onair_render_test.cpp)
# Another program of the system on the bus for the track hand-over tests (the recorder, the
# playlist generator, the track editor).
add_executable(handover_peer ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/probe/handover_peer.cpp)
target_link_libraries(handover_peer PRIVATE cv_platform)
add_dependencies(test_mainwindow handover_peer)
cv_source_paths(CV_HANDOVER_PEER $<TARGET_FILE:handover_peer> mainwindow/playlist_handover_test.cpp)
# The language tests start the window with the shipped language folders.
cv_source_paths(CV_SHIPPED_LANG_DIR ${PROJECT_SOURCE_DIR}/data/Lang mainwindow/lang_test.cpp)
# The track editor's stand-in (built with the frame tests) ends with the code the test gives.
add_dependencies(test_mainwindow fake_track_editor)
cv_source_paths(CV_FAKE_TRACK_EDITOR $<TARGET_FILE:fake_track_editor> mainwindow/playlist_handover_test.cpp)
# The close tests watch the guard stand-in of the program tests (a real process the window starts).
add_dependencies(test_mainwindow fake_guard)
cv_source_paths(CV_FAKE_GUARD $<TARGET_FILE:fake_guard> mainwindow/plmain_test.cpp)
# The window tests run on an offscreen screen larger than the platform's own (test_screen.cpp).
cv_source_paths(CV_TEST_SCREEN_FILE ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/screen.json mainwindow/test_screen.cpp)
