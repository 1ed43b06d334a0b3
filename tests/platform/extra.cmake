# A second program on the message bus (another executable than the test).
add_executable(bus_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/probe/bus_probe.cpp)
target_link_libraries(bus_probe PRIVATE cv_platform)
cv_test_program(test_platform CV_BUS_PROBE bus_probe)
