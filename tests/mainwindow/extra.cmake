# A small program on the start-up routines (two of them meet over the instance lock and the
# bus); the bus tests' probe stands in for another program.
add_executable(instance_probe ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/probe/instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE cv_mainwindow)
add_dependencies(test_mainwindow instance_probe)
cv_source_paths(CV_INSTANCE_PROBE $<TARGET_FILE:instance_probe> mainwindow/instance_test.cpp mainwindow/crashreport_test.cpp)
