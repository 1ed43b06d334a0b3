# The program tests run the real player program.
cv_test_program(test_app CV_PLAYER_PROGRAM corvanta)
# The recorder the player starts (Ctrl+R) from its program folder.
cv_test_program(test_app CV_CUEBOOTH_PROGRAM cuebooth)
target_include_directories(test_app PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
target_link_libraries(test_app PRIVATE cv_platform)
# The guard tests run the real guard over the player, over the start-up probe of
# tests/mainwindow and over a player that crashes at once.
cv_test_program(test_app CV_GUARD_PROGRAM corvanta-guard)
cv_test_program(test_app CV_INSTANCE_PROBE instance_probe)
# The watchdog test's guard: a stand-in that tells what it was given and what the player answers.
add_executable(fake_guard ${CMAKE_CURRENT_SOURCE_DIR}/app/probe/fake_guard.cpp)
target_link_libraries(fake_guard PRIVATE cv_platform)
cv_test_program(test_app CV_FAKE_GUARD fake_guard)
# The busy-machine tests keep every core busy themselves: they run alone. So does the one test
# that asks for an unbroken recorded tone over its whole run, which a sound server starved by
# heavy neighbours breaks.
set(CV_SERIAL_TESTS "BusyMachineRun.*:EventsProgram.EventsRunningEachOtherAreRefusedOnce")
# The conversion program's stand-in of the frame tests, copied into the program folder.
cv_test_program(test_app CV_FAKE_CONVERTER fake_converter)
# The window tests' file drag from another program.
add_executable(drag_source ${CMAKE_CURRENT_SOURCE_DIR}/app/probe/drag_source.cpp)
target_link_libraries(drag_source PRIVATE Qt6::Widgets)
cv_test_program(test_app CV_DRAG_SOURCE drag_source)
# The window tests close a window as a window manager does (a WM_DELETE_WINDOW message).
find_library(CV_XCB_LIBRARY xcb REQUIRED)
target_link_libraries(test_app PRIVATE ${CV_XCB_LIBRARY})
# The program-folder names test runs the tag helper from the program folder.
cv_test_program(test_app CV_TAGHELPER_PROGRAM corvanta-taghelper)
# The screen-reader side of the window tests talks AT-SPI over D-Bus (accessibility_bus.h).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(test_app PRIVATE Qt6::DBus)
