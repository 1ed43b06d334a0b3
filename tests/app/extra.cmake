# The program tests run the real player program.
add_dependencies(test_app corvanta)
# The recorder the player starts (Ctrl+R) from its program folder.
cv_source_paths(CV_CUEBOOTH_PROGRAM $<TARGET_FILE:cuebooth> app/window_program_test.cpp)
cv_source_paths(CV_PLAYER_PROGRAM $<TARGET_FILE:corvanta> app/program_path.cpp)
target_include_directories(test_app PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
target_link_libraries(test_app PRIVATE cv_platform)
# The guard tests run the real guard over the player, over the start-up probe of
# tests/mainwindow and over a player that crashes at once.
add_dependencies(test_app corvanta-guard instance_probe)
cv_source_paths(CV_GUARD_PROGRAM $<TARGET_FILE:corvanta-guard> app/guard_program_test.cpp app/window_program_test.cpp)
cv_source_paths(CV_INSTANCE_PROBE $<TARGET_FILE:instance_probe> app/guard_program_test.cpp)
# The watchdog test's guard: a stand-in that tells what it was given and what the player answers.
add_executable(fake_guard ${CMAKE_CURRENT_SOURCE_DIR}/app/probe/fake_guard.cpp)
target_link_libraries(fake_guard PRIVATE cv_platform)
add_dependencies(test_app fake_guard)
cv_source_paths(CV_FAKE_GUARD $<TARGET_FILE:fake_guard> app/program_test.cpp)
# The busy-machine tests keep every core busy themselves: they run alone. So does the one test
# that asks for an unbroken recorded tone over its whole run, which a sound server starved by
# heavy neighbours breaks.
set(CV_SERIAL_TESTS "BusyMachineRun.*:EventsProgram.EventsRunningEachOtherAreRefusedOnce")
# The conversion program's stand-in of the frame tests, copied into the program folder.
add_dependencies(test_app fake_converter)
cv_source_paths(CV_FAKE_CONVERTER $<TARGET_FILE:fake_converter> app/window_program_test.cpp)
