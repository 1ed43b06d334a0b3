# A second program on the message bus (another executable than the test).
add_executable(bus_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/probe/bus_probe.cpp)
target_link_libraries(bus_probe PRIVATE cv_platform)
add_dependencies(test_platform bus_probe)
cv_source_paths(CV_BUS_PROBE $<TARGET_FILE:bus_probe> platform/messagebus_test.cpp)
